#!/usr/bin/env bash
# `bench.sh --editor`: what the open editor costs the machine. Opens the editor through the built
# bundle and the host program on a virtual display and prints the CPU share of one core over
# S seconds in three states: nothing lit; two steady LEDs (Crush and Codec on, no audio); audio at
# the default settings. Each state is measured with the page as built and with a copy of the bundle
# whose page stands still (no CSS animation, the lamps' glow at rest): the floor the page's motion
# adds to.
# Columns: the web view's processes (everything the host program starts for the browser), the host
# process itself (its audio thread included) and the virtual display's X server. Each figure is the
# median of N runs, with the lowest and highest in brackets.
#   scripts/bench-editor.sh [--runs N] [--seconds S]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${BUILD_DIR:-$root/build}"
runs=3
seconds=10

usageText="usage: bench.sh --editor [--runs N (1 to 20)] [--seconds S (1 to 40)]"
refuse() { echo "bench: $1 ($usageText)" >&2; exit 2; }
help() { echo "$usageText"; exit 0; }
wholeNumberIn() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) wholeNumberIn "${2:-}" 1 20 || refuse "--runs takes a whole number from 1 to 20"; runs="$2"; shift 2 ;;
    --seconds) wholeNumberIn "${2:-}" 1 40 || refuse "--seconds takes a whole number from 1 to 40"; seconds="$2"; shift 2 ;;
    --help|-h) help ;;
    *) refuse "unknown option $(printf '%q' "$1")" ;;
  esac
done

command -v xvfb-run > /dev/null || { echo "bench: the editor needs xvfb-run (scripts/setup.sh --test installs it)" >&2; exit 1; }

# The build folder keeps whatever else it was configured with (a test build stays one).
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$buildDir" --target kestrune-host > /dev/null

host="$buildDir/tools/kestrune-host"
bundle="$(find "$buildDir" -path '*/VST3/Kestrune.vst3' -type d -print -quit)"
[ -n "$bundle" ] || { echo "bench: no built Kestrune.vst3 under $buildDir" >&2; exit 1; }

work="$(mktemp -d)"
export HOME="$work/home"   # the plug-in writes its factory presets under HOME
mkdir -p "$HOME"
trap 'rm -rf "$work"' EXIT

# The floor: a copy of the bundle whose page stands still. The page is compiled into the module as
# it is written, so its text is there to change, byte for byte the same length so that nothing else
# moves: every CSS animation declaration, and the lamps' glow level in the style, are renamed to
# something the browser does not know. The glow then stays at its lowest, and everything else
# (reports, lamps lighting and going dark, the page's timers) runs as before.
still="$work/still/Kestrune.vst3"
mkdir -p "$work/still"
cp -a "$bundle" "$still"
module="$(find "$still/Contents" -name 'Kestrune.so' -print -quit)"
# grep finds nothing in a page without one of them: a count of 0, not a failure.
animations="$( (grep -a -o 'animation:' "$module" || true) | wc -l)"
glows="$( (grep -a -o 'var(--glow' "$module" || true) | wc -l)"
[ $((animations + glows)) -gt 0 ] || { echo "bench: nothing that moves found in the page" >&2; exit 1; }
perl -0777 -pi -e 's/animation:/xnimation:/g; s/var\(--glow/var(--glxw/g' "$module"

states=("nothing lit" "two steady LEDs" "audio, defaults")
stateOptions=("" "--set|Crush Enable=On|--set|Codec Enable=On" "--audio")
variants=("as built" "standing still")
variantBundles=("$bundle" "$still")

# One measurement under its own virtual display: "web host xserver".
measure() {
  local bundleToOpen="$1" options="$2"
  local -a args=()
  [ -z "$options" ] || IFS='|' read -r -a args <<< "$options"
  # Two virtual displays started at the same moment may pick the same number, and one then fails:
  # that run is tried again.
  local attempts=3
  while [ "$attempts" -gt 0 ]; do
    xvfb-run -a -s "-screen 0 1280x1024x24" "$root/scripts/editor-cpu.sh" "$host" "$bundleToOpen" "$seconds" "${args[@]}" \
      && return 0
    attempts=$((attempts - 1))
    sleep 1
  done
  echo "bench: the editor could not be measured, three times" >&2
  exit 1
}

# "median [lowest-highest]" of the numbers given.
summary() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f [%.1f-%.1f]", m, v[1], v[NR] }'
}

echo "editor CPU, % of one core over $seconds s, median [lowest-highest] of $runs runs"
echo "(page standing still: $animations CSS animations and $glows uses of the glow level switched off;"
echo " load now: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-16s %-15s %-20s %-20s %-20s\n' "state" "page" "web view" "host process" "X server"

for s in "${!states[@]}"; do
  declare -a web=() hostCpu=() xServer=()
  declare -A results=()
  # The two pages take turns, so that a change in the machine's load touches both alike.
  for ((run = 0; run < runs; ++run)); do
    for v in "${!variants[@]}"; do
      results["$v,$run"]="$(measure "${variantBundles[$v]}" "${stateOptions[$s]}")"
    done
  done
  for v in "${!variants[@]}"; do
    web=() hostCpu=() xServer=()
    for ((run = 0; run < runs; ++run)); do
      read -r w h x <<< "${results["$v,$run"]}"
      web+=("$w"); hostCpu+=("$h"); xServer+=("$x")
    done
    printf '%-16s %-15s %-20s %-20s %-20s\n' "${states[$s]}" "${variants[$v]}" \
      "$(summary "${web[@]}")" "$(summary "${hostCpu[@]}")" "$(summary "${xServer[@]}")"
  done
  unset results
done
echo "(load now: $(cut -d' ' -f1-3 /proc/loadavg))"
