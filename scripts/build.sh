#!/usr/bin/env bash
# Sets the machine up, builds the plug-in and the host program (build/tools/kestrune-host) and
# installs Kestrune.vst3 into ~/.vst3 (or $VST3_DIR).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${BUILD_DIR:-$root/build}"
installDir="${VST3_DIR:-$HOME/.vst3}"

"$root/scripts/setup.sh"
# The tests are configured by scripts/test.sh, which installs what they need.
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$buildDir" --target Kestrune_VST3 kestrune-host

bundle="$(find "$buildDir/Source/Kestrune_artefacts" -maxdepth 3 -type d -name Kestrune.vst3 | head -n 1)"
mkdir -p "$installDir"
rm -rf "$installDir/Kestrune.vst3"
cp -R "$bundle" "$installDir/"
echo "build: installed $installDir/Kestrune.vst3; the host program is $buildDir/tools/kestrune-host"
