#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer on
# everything, the framework included) in build-fuzz/ and runs it.
#   scripts/fuzz.sh TARGET [SECONDS]   fuzz for SECONDS (default 600)
#   scripts/fuzz.sh --list             the targets
# The corpus grows in build-fuzz/corpus/TARGET, starting from tests/fuzz/TARGET/seeds. Every input
# that crashes, hangs (-timeout) or runs out of memory (-rss_limit_mb) is written to
# tests/fuzz/TARGET/found/, where the normal test suite replays it (FuzzReplay.TARGET): commit it
# with the fix.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=(state preset bridge parameter-text audio-file render-arguments)

usage() { echo "usage: scripts/fuzz.sh TARGET [SECONDS]   (TARGET: ${targets[*]}; scripts/fuzz.sh --list)" >&2; exit 2; }

[ $# -ge 1 ] && [ $# -le 2 ] || usage
if [ "$1" = "--list" ]; then printf '%s\n' "${targets[@]}"; exit 0; fi
target="$1"
seconds="${2:-600}"
[[ " ${targets[*]} " == *" $target "* ]] || { echo "fuzz.sh: no target \"$target\"" >&2; usage; }
[[ "$seconds" =~ ^[1-9][0-9]{0,6}$ ]] || { echo "fuzz.sh: SECONDS must be a whole number from 1 to 9999999, not \"$seconds\"" >&2; exit 2; }

# The largest input each target is given: a saved state as large as a restore takes (1 MiB, and
# the framework's private record after it; the target checks that a restore's time grows with
# its size and no faster), a preset 2 KB, a page message a few hundred bytes; audio files need
# room for a few blocks of every codec.
case "$target" in
  state) maxLength=1200000 ;;
  preset) maxLength=16384 ;;
  audio-file) maxLength=65536 ;;
  *) maxLength=4096 ;;
esac

sudoIfNeeded() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
fuzzPackages=(clang-16 libfuzzer-16-dev libclang-rt-16-dev lld-16 llvm-16)
missing=()
for p in "${fuzzPackages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudoIfNeeded apt-get -o DPkg::Lock::Timeout=600 update -q
  sudoIfNeeded env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

"$root/scripts/setup.sh" --test

buildDir="${BUILD_DIR:-$root/build-fuzz}"
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DKESTRUNE_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$buildDir" --target "kestrune-fuzz-$target" --parallel "$(nproc)"

corpus="$buildDir/corpus/$target"
found="$root/tests/fuzz/$target/found"
mkdir -p "$corpus" "$found"
before="$(ls -1 "$found" | wc -l)"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Reports name functions and lines, not addresses.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
echo "fuzz.sh: fuzzing $target for $seconds s (corpus in ${corpus#$root/}, findings go to ${found#$root/})"
status=0
"$buildDir/tests/fuzz/kestrune-fuzz-$target" \
  -dict="$root/tests/fuzz/$target.dict" -max_len="$maxLength" -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$found/" \
  "$corpus" "$root/tests/fuzz/$target/seeds" "$found" || status=$?

after="$(ls -1 "$found" | wc -l)"
if [ "$after" -gt "$before" ]; then
  echo "fuzz.sh: $((after - before)) new input(s) in ${found#$root/}: fix what they show and commit them" >&2
fi
exit "$status"
