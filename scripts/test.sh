#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test under ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${BUILD_DIR:-$root/build}"
jobs="$(nproc)"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$buildDir" --parallel "$jobs"
cd "$buildDir"
ctest --output-on-failure --parallel "$jobs" "$@"
