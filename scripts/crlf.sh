#!/usr/bin/env bash
# Rewrites the page's text files with CRLF line ends (the form they are served in).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
find "$root/Source/page" -type f \( -name '*.html' -o -name '*.js' -o -name '*.css' \) -print0 |
  xargs -0 -r sed -i 's/\r$//; s/$/\r/'
