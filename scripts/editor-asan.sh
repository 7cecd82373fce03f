#!/usr/bin/env bash
# Builds the plug-in, the host program and the editor tests with AddressSanitizer in build-asan/
# and opens and closes the plug-in's view 20 times while audio runs, through the built bundle and
# in the real browser tests. Any memory error or leak in our code or the framework fails the run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${BUILD_DIR:-$root/build-asan}"
jobs="${JOBS:-$(nproc)}"
sanitize="-fsanitize=address -fno-omit-frame-pointer -g"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address"
cmake --build "$buildDir" --parallel "$jobs" --target kestrune-host KestruneEditorViewTests

# The browser's helper process runs WebKitGTK, whose own allocations live until the process ends;
# only leaks in our code and the framework count.
export LSAN_OPTIONS="suppressions=$root/scripts/editor-asan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

echo "== through the built bundle"
HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" "$buildDir/tools/kestrune-host" editor \
  --cycles 20 --show-ms 1500 --audio --screenshot "$buildDir/editor-screenshot.png"

echo "== in the real browser tests"
xvfb-run -a -s "-screen 0 1280x1024x24" "$buildDir/tests/KestruneEditorViewTests" \
  --gtest_filter='EditorView.OpeningAndClosing*:EditorView.NonAscii*'
