#!/usr/bin/env bash
# One measurement for `bench.sh --editor`; runs under xvfb-run. Opens the editor of BUNDLE through
# the host program with the given editor options, waits until the page has settled and prints the
# CPU time used over SECONDS (a whole number) as a share of one core, in one line:
#   <web view processes> <host process> <X server>
# The web view processes are every descendant of the host program: the framework's helper that
# runs the browser and WebKit's web and network processes. The host process itself (its audio
# thread included) and the virtual display's X server, which draws what the browser sends it, are
# given apart.
#   editor-cpu.sh HOST BUNDLE SECONDS [editor options]...
set -euo pipefail

host="$1"
bundle="$2"
seconds="$3"
shift 3

startAllowance=10   # seconds in which the web process has to appear
settleSeconds=4     # after that: the page loads and draws its first frames
ticksPerSecond="$(getconf CLK_TCK)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Prints "pid ticks" (user + system CPU time in clock ticks) for every descendant of $1, then
# "host ticks" for $1 itself. The command name in /proc/PID/stat may hold blanks and parentheses,
# so the fields are counted after its last closing parenthesis. A process may end while the list is
# read, which makes cat fail; the others still count.
cpuTicks() {
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v root="$1" '
    {
      pid = $1
      rest = $0
      sub(/^[0-9]+ \(.*\) /, "", rest)
      split(rest, f, " ")
      parent[pid] = f[2]
      ticks[pid] = f[12] + f[13]
    }
    END {
      for (p in parent) {
        q = p
        for (depth = 0; q != root && (q in parent) && q > 1 && depth < 64; ++depth) q = parent[q]
        if (q == root && p != root) print p, ticks[p]
      }
      print "host", ((root in ticks) ? ticks[root] : 0)
    }'
}

# The X server of this display, started by xvfb-run as "Xvfb :N ...", or 0.
xServerPid() {
  local dir
  for dir in /proc/[0-9]*; do
    if [ "$(tr '\0' ' ' 2>/dev/null < "$dir/cmdline" | awk '{ print $1, $2 }')" = "Xvfb $DISPLAY" ]; then
      echo "${dir#/proc/}"
      return
    fi
  done
  echo 0
}

processTicks() {
  awk '{ rest = $0; sub(/^[0-9]+ \(.*\) /, "", rest); split(rest, f, " "); print f[12] + f[13] }' \
    "/proc/$1/stat" 2>/dev/null || echo 0
}

hasWebProcess() {
  local pid
  for pid in $(cpuTicks "$1" | awk '$1 != "host" { print $1 }'); do
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in WebKitWebProces*) return 0 ;; esac
  done
  return 1
}

# The host closes the view by itself once its show time is over, which also ends the browser's
# processes (a signal would leave them behind), so the measurement has to fit into that time.
showMilliseconds=$(( (startAllowance + settleSeconds + seconds + 2) * 1000 ))
"$host" editor "$bundle" --show-ms "$showMilliseconds" "$@" > "$log" 2>&1 &
hostPid=$!
launched=$SECONDS

until hasWebProcess "$hostPid"; do
  if ! kill -0 "$hostPid" 2>/dev/null || [ $(( SECONDS - launched )) -ge "$startAllowance" ]; then
    wait "$hostPid" 2>/dev/null || true
    echo "editor-cpu: the editor's web process did not start within $startAllowance s: $(tr '\n' ' ' < "$log")" >&2
    exit 1
  fi
  sleep 0.1
done
sleep "$settleSeconds"

xServer="$(xServerPid)"
before="$(cpuTicks "$hostPid")"
xBefore="$(processTicks "$xServer")"
start="$(date +%s%N)"
sleep "$seconds"
after="$(cpuTicks "$hostPid")"
xAfter="$(processTicks "$xServer")"
end="$(date +%s%N)"

status=0
wait "$hostPid" || status=$?
if [ "$status" -ne 0 ] || ! grep -q "^editor: " "$log"; then
  echo "editor-cpu: the editor failed (status $status): $(tr '\n' ' ' < "$log")" >&2
  exit 1
fi

# A process that appears during the measurement counts from zero; none of the browser's ends
# while the view is open.
printf '%s\n---\n%s\n' "$before" "$after" | awk -v ns=$(( end - start )) -v hz="$ticksPerSecond" \
    -v xb="$xBefore" -v xa="$xAfter" '
  $0 == "---" { afterPart = 1; next }
  !afterPart { was[$1] = $2; next }
  $1 == "host" { host = $2 - was["host"]; next }
  { web += $2 - (($1 in was) ? was[$1] : 0) }
  END {
    share = 100 / hz / (ns / 1e9)
    printf "%.1f %.1f %.1f\n", web * share, host * share, (xa - xb) * share
  }'
