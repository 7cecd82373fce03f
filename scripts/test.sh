#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test under ctest.
#   scripts/test.sh [ctest options]              the normal build, in build/
#   scripts/test.sh --sanitize [ctest options]   the same suite built with AddressSanitizer and
#                                                UndefinedBehaviorSanitizer, in build-sanitize/
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi

"$root/scripts/setup.sh" --test

if [ "$sanitize" = 1 ]; then
  buildDir="${BUILD_DIR:-$root/build-sanitize}"
  # Leak detection stays on; the suppressions name only leaks inside system libraries.
  # intercept_tls_get_addr=0: this compiler's sanitizer runtime (GCC 12) takes any thread-local
  # block of a library loaded at run time that starts 16 bytes into a page for one with an old
  # glibc header, keeps two words of the allocator's chunk header as that block's address range,
  # and at exit the leak check's tracer dies reading it ("Tracer caught signal 11"). The plug-in is
  # such a library, so whether a host test died depended only on where its blocks landed. With
  # this glibc the interception records no other range, so the leak check loses nothing.
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:intercept_tls_get_addr=0"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/leaks.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE=ON -DBUILD_TESTING=ON
else
  buildDir="${BUILD_DIR:-$root/build}"
  cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
fi

cmake --build "$buildDir" --parallel "$jobs"
cd "$buildDir"
ctest --output-on-failure --parallel "$jobs" "$@"
