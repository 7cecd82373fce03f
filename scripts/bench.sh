#!/usr/bin/env bash
# Builds the plug-in and the host program, then prints real-time factors for 30 s of stereo noise
# at 48 kHz in 32-, 64- and 512-sample blocks (the fastest of five runs each): once with the
# default settings, once with tape wow and hiss at full, once with the telephone line (GSM) and
# the crusher on as well, and once with every event family (tape, CD, vinyl, rot) on at its
# default probability. Extra arguments go to the host program (e.g. --seconds 5).
#   scripts/bench.sh --stages   instead prints each engine stage's cost per frame, at the default
#                               setting and with everything on
#   scripts/bench.sh --editor [--runs N] [--seconds S]
#                               instead opens the editor through the built bundle on a virtual
#                               display and prints the CPU share of its processes over S seconds
#                               (default 10) in three states, next to the same with the page
#                               standing still as the floor; the median of N runs (default 3)
#                               with the lowest and highest
#   scripts/bench.sh --state [--bundle PATH] [--runs N] [--sizes KIB,...] [SHAPE...]
#                               instead restores saved states of every shape (--list shows them)
#                               at 64 KiB, 256 KiB and 1 MiB through the built bundle (or another
#                               one) and prints the time and the growth of resident memory of each
#                               restore, then the times of restores of new names one after another
#   scripts/bench.sh --presets [--host PATH] [--counts N,...] [--runs N]
#                               instead lists 2,000 and 20,000 user presets (or the counts given)
#                               with the host program's render --help and the plug-in's library (the
#                               list, the editor's grouped list, the next preset) and prints the
#                               times, then reads presets of every shape at 64 KiB, 256 KiB and 1 MiB
#                               with render --preset and prints the program's largest resident
#                               memory; --host measures another build of the host program
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh" > /dev/null
if [ "${1:-}" = "--stages" ]; then
  # The per-stage table is a program of the test tree.
  cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
  cmake --build "$buildDir" --target KestruneStageBench > /dev/null
  export HOME="$(mktemp -d)"
  trap 'rm -rf "$HOME"' EXIT
  "$buildDir/tests/KestruneStageBench"
  exit 0
fi

if [ "${1:-}" = "--state" ]; then
  shift
  # The state shapes are the tests' own.
  cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
  cmake --build "$buildDir" --target KestruneStateBench > /dev/null
  export HOME="$(mktemp -d)"
  trap 'rm -rf "$HOME"' EXIT
  "$buildDir/tests/KestruneStateBench" "$@"
  exit 0
fi

if [ "${1:-}" = "--presets" ]; then
  shift
  # The preset shapes are the tests' own.
  cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
  cmake --build "$buildDir" --target KestrunePresetBench > /dev/null
  export HOME="$(mktemp -d)"
  trap 'rm -rf "$HOME"' EXIT
  "$buildDir/tests/KestrunePresetBench" "$@"
  exit 0
fi

if [ "${1:-}" = "--editor" ]; then
  shift
  exec "$root/scripts/bench-editor.sh" "$@"
fi

cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$buildDir" --target kestrune-host > /dev/null

host="$buildDir/tools/kestrune-host"
export HOME="$(mktemp -d)"   # the plug-in writes its factory presets under HOME
trap 'rm -rf "$HOME"' EXIT

"$host" bench "$@"
echo
"$host" bench --set "Tape Wow/Flutter=100" --set "Tape Hiss=100" "$@"
echo
"$host" bench --set "Tape Wow/Flutter=100" --set "Tape Hiss=100" \
    --set "Packet Enable=On" --set "Concealment=Substitute" --set "Comfort Noise=100" \
    --set "Codec Enable=On" --set "Codec Mode=GSM" --set "Line Noise=100" \
    --set "Crush Enable=On" --set "Crush Bits=8" --set "Crush Jitter=50" --set "Crush Env Amount=50" \
    --set "Crush Dither=1" "$@"
echo
"$host" bench --set "Rot Enable=1" "$@"
