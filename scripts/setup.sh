#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (with --test, also what the tests need) and
# unpacks JUCE 8.0.6 from Debian's trixie source package into third_party/.
# Idempotent and non-interactive; safe to run again.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
juceVersion="8.0.6"
juceDir="$root/third_party/juce-$juceVersion"
export DEBIAN_FRONTEND=noninteractive

# What building the plug-in and the host program needs (the page's fonts are made from an npm
# package, so Node.js belongs here too).
packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
  libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libpng-dev libjpeg-dev zlib1g-dev libgsm1-dev libsndfile1-dev
  debian-archive-keyring patch
  fonttools python3-brotli
)
# What only the tests need: the test framework, the virtual display, the browser, the fonts the
# editor's pictures are drawn with, GTK 2 with the X test extension for the test host that stands
# for a GTK DAW, and the FUSE file systems (exFAT, FAT) whose own name rules the host program's
# tests meet.
testPackages=(
  libgtest-dev libexpat1-dev xvfb xauth
  chromium fonts-noto-cjk python3-pil
  libgtk2.0-dev libxtst-dev
  fuse3 exfat-fuse exfatprogs fusefat dosfstools
)

case "${1:-}" in
  --test) packages+=("${testPackages[@]}") ;;
  "") ;;
  *) echo "usage: setup.sh [--test]" >&2; exit 2 ;;
esac
# Node.js may already come from elsewhere (with its own npm); only then leave it alone.
command -v npm > /dev/null 2>&1 || packages+=(nodejs npm)

sudoIfNeeded() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missingPackages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

installPackages() {
  local missing
  missing="$(missingPackages)"
  [ -z "$missing" ] && return 0
  # A fresh machine often runs its own upgrade at boot: wait for apt's locks instead of failing.
  # The lock timeout covers dpkg's lock; the package lists' lock is waited for by trying again.
  local deadline=$((SECONDS + 600))
  until sudoIfNeeded apt-get -o DPkg::Lock::Timeout=600 update -q; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "setup: apt-get update kept failing" >&2; exit 1; }
    echo "setup: apt is busy, trying again in 10 s" >&2
    sleep 10
  done
  # shellcheck disable=SC2086
  sudoIfNeeded apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $missing
}

# The Debian archive this machine already uses, read from its own apt sources.
debianArchive() {
  local uri
  uri="$(grep -hs -E '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)"
  if [ -z "$uri" ]; then
    uri="$(grep -hs -E '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | sed -E 's/\[[^]]*\]//' | awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)"
  fi
  [ -n "$uri" ] || { echo "setup: no Debian archive found in the apt sources" >&2; exit 1; }
  echo "${uri%/}"
}

state="$root/third_party/.apt-trixie"
patchDir="$root/patches/juce"
patchStamp="$juceDir/.kestrune-patches"

# Names and contents of the framework patches: the unpacked tree is rebuilt whenever they change.
patchSetDigest() {
  (cd "$patchDir" 2>/dev/null && for f in $(ls -1 -- *.patch 2>/dev/null | LC_ALL=C sort); do
    echo "$f"; cat "$f"; done) | sha256sum | cut -d' ' -f1
}

downloadJuceSource() {
  ls "$state/src"/juce_*.dsc > /dev/null 2>&1 && return 0
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/empty" "$state/src"
  cat > "$state/trixie.sources" <<SOURCES
Types: deb deb-src
URIs: $(debianArchive)
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local aptOptions=(
    -o "Dir::Etc::sourcelist=$state/trixie.sources"
    -o "Dir::Etc::sourceparts=$state/empty"
    -o "Dir::Etc::preferencesparts=$state/empty"
    -o "Dir::State::Lists=$state/lists"
    -o "Dir::Cache=$state/cache"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${aptOptions[@]}" -q update
  (cd "$state/src" && rm -rf ./* && apt-get "${aptOptions[@]}" -q source --download-only juce)
}

applyPatches() {
  local tree="$1" p
  for p in $(ls -1 "$patchDir"/*.patch 2>/dev/null | LC_ALL=C sort); do
    if ! patch -d "$tree" -p1 --forward --batch --silent < "$p" > /dev/null; then
      echo "setup: patch $(basename "$p") does not apply to JUCE $juceVersion; fix or remove it" >&2
      exit 1
    fi
    echo "setup: applied $(basename "$p")"
  done
}

fetchJuce() {
  local digest
  digest="$(patchSetDigest)"
  [ -f "$juceDir/CMakeLists.txt" ] && [ "$(cat "$patchStamp" 2>/dev/null)" = "$digest" ] && return 0
  downloadJuceSource
  local dsc
  dsc="$(ls "$state/src"/juce_*.dsc)"
  case "$(basename "$dsc")" in
    "juce_$juceVersion"*) ;;
    *) echo "setup: expected JUCE $juceVersion, the archive offers $(basename "$dsc")" >&2; exit 1 ;;
  esac
  rm -rf "$juceDir.tmp"
  dpkg-source --no-check -x "$dsc" "$juceDir.tmp" > /dev/null
  # dpkg-source leaves a copy of the upstream tarball beside the tree.
  rm -f "$root/third_party/"juce_*.orig.tar.*
  applyPatches "$juceDir.tmp"
  echo "$digest" > "$juceDir.tmp/.kestrune-patches"
  rm -rf "$juceDir"
  mv "$juceDir.tmp" "$juceDir"
}

# The page tests' npm packages (the browser driver and the font package the page's fonts are
# made from), installed from the committed lock file into a git-ignored folder.
nodeDir="$root/third_party/node"
pageFontDir="$root/third_party/page-fonts"

installNodePackages() {
  local stamp="$nodeDir/.kestrune-lock"
  local digest
  digest="$(sha256sum "$root/tests/page/package-lock.json" | cut -d' ' -f1)"
  [ -d "$nodeDir/node_modules" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$digest" ] && return 0
  mkdir -p "$nodeDir"
  cp "$root/tests/page/package.json" "$root/tests/page/package-lock.json" "$nodeDir/"
  (cd "$nodeDir" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$digest" > "$stamp"
}

# The page's three WOFF2 faces, made from the font package; redone when the generator or
# the package changes.
makePageFonts() {
  local stamp="$pageFontDir/.kestrune-fonts"
  local digest
  digest="$(cat "$root/scripts/make-page-fonts.py" "$root/tests/page/package-lock.json" | sha256sum | cut -d' ' -f1)"
  [ -f "$pageFontDir/EBGaramond-Bold.woff2" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$digest" ] && return 0
  /usr/bin/python3 "$root/scripts/make-page-fonts.py" \
    "$nodeDir/node_modules/@expo-google-fonts/eb-garamond" "$pageFontDir"
  cp "$nodeDir/node_modules/@expo-google-fonts/eb-garamond/LICENSE_FONT" "$pageFontDir/OFL.txt"
  echo "$digest" > "$stamp"
}

installPackages
fetchJuce
installNodePackages
makePageFonts
echo "setup: ready (JUCE in ${juceDir#$root/}, page fonts in ${pageFontDir#$root/})"
