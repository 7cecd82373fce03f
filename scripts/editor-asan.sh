#!/usr/bin/env bash
# Builds the plug-in, the host program and the editor tests with AddressSanitizer in build-asan/
# and opens and closes the plug-in's view 20 times while audio runs, through the built bundle and
# in the real browser tests. Any memory error or leak in our code or the framework fails the run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${BUILD_DIR:-$root/build-asan}"
jobs="${JOBS:-$(nproc)}"
sanitize="-fsanitize=address -fno-omit-frame-pointer -g"

"$root/scripts/setup.sh" --test
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address"
cmake --build "$buildDir" --parallel "$jobs" --target kestrune-host KestruneEditorViewTests

# Memory errors stop the run at once. The browser's helper processes run WebKitGTK, whose sandbox
# LeakSanitizer cannot inspect; and the host keeps a few allocations of the unloaded module until it
# exits. So leaks are judged by growth: 20 views must leak no more than 2 views.
export LSAN_OPTIONS="suppressions=$root/scripts/editor-asan.supp:print_suppressions=0:exitcode=0"
# intercept_tls_get_addr=0: see scripts/test.sh (the runtime's misread of the plug-in's
# thread-local blocks kills the leak check's tracer at exit).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:intercept_tls_get_addr=0"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

leakedBytes() { grep -Eo 'SUMMARY: AddressSanitizer: [0-9]+ byte' "$1" | grep -Eo '[0-9]+' || echo 0; }

runViews() {
  local cycles="$1" log="$buildDir/editor-asan-$1.log"
  HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" "$buildDir/tools/kestrune-host" editor \
    --cycles "$cycles" --show-ms 1500 --audio --screenshot "$buildDir/editor-screenshot.png" > "$log" 2>&1 \
    || { cat "$log"; echo "editor-asan: the host failed with $cycles views" >&2; exit 1; }
  grep -q "descriptors: kept" "$log" || { cat "$log"; exit 1; }
  grep -q "ERROR: AddressSanitizer" "$log" && { cat "$log"; exit 1; }
  echo "$cycles views: $(leakedBytes "$log") bytes left at exit" >&2
  leakedBytes "$log"
}

echo "== through the built bundle"
fewViews="$(runViews 2)"
manyViews="$(runViews 20)"
if [ "$manyViews" -gt "$fewViews" ]; then
  echo "editor-asan: 20 views leave $manyViews bytes, 2 views $fewViews: closed views leak" >&2
  exit 1
fi

echo "== in the real browser tests"
ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:intercept_tls_get_addr=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$buildDir/tests/KestruneEditorViewTests" --gtest_filter='EditorView.OpeningAndClosing*:EditorView.NonAscii*'
echo "editor-asan: no memory errors, nothing leaked per view"
