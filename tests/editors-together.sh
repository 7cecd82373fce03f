#!/usr/bin/env bash
# Opens and closes the editor in several host processes at once on one display. Under load a
# browser helper can outlive the framework's grace period and be ended by a signal; the host must
# still close the view and exit.
#   editors-together.sh HOST [COUNT]
set -u
host="$1"
count="${2:-6}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

pids=()
for i in $(seq "$count"); do
  mkdir -p "$work/home$i"
  HOME="$work/home$i" timeout 100 "$host" editor > "$work/log$i" 2>&1 &
  pids+=($!)
done

status=0
for i in $(seq "$count"); do
  if ! wait "${pids[$((i - 1))]}"; then
    echo "host $i failed or hung:"
    cat "$work/log$i"
    status=1
  fi
done

[ "$status" = 0 ] && echo "editors: $count opened and closed together"
exit "$status"
