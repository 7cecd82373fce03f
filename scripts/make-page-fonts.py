#!/usr/bin/python3
"""Makes the editor page's three EB Garamond WOFF2 files from the font package's TTF files.

Usage: make-page-fonts.py SOURCE_DIR OUTPUT_DIR

SOURCE_DIR is the installed font package (the folder holding 400Regular/, 400Regular_Italic/
and 700Bold/). Each face is subset to the characters the page draws, given the vertical
metrics that the page's fixed line boxes are laid out on, and written as WOFF2. The glyphs
that the subsets leave out (the caret, thirds, mu, the gear) fall back through the page's
font stack.
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FACES = (
    ("400Regular/EBGaramond_400Regular.ttf", "EBGaramond-Regular.woff2"),
    ("400Regular_Italic/EBGaramond_400Regular_Italic.ttf", "EBGaramond-Italic.woff2"),
    ("700Bold/EBGaramond_700Bold.ttf", "EBGaramond-Bold.woff2"),
)

EXPECTED_VERSION = "Version 1.003"
UNITS_PER_EM = 1000
ASCENDER, DESCENDER, LINE_GAP = 891, -216, 42
USE_TYPO_METRICS = 1 << 7

UNICODES = (
    list(range(0x0020, 0x007F))      # Basic Latin
    + list(range(0x00A0, 0x0100))    # Latin-1 Supplement
    + list(range(0x0100, 0x0180))    # Latin Extended-A
    + [0x0192, 0x0218, 0x0219, 0x021A, 0x021B, 0x02C6, 0x02C7, 0x02D8, 0x02D9, 0x02DA,
       0x02DB, 0x02DC, 0x02DD, 0x1E9E]
    + list(range(0x2000, 0x2070))    # General Punctuation
    + [0x20AC, 0x2122]
    + list(range(0x2190, 0x2200))    # Arrows
    + [0x25B6, 0x25C0]               # the preset arrows
    + [0x2766, 0x2767]               # fleurons
    + list(range(0xFB00, 0xFB05))    # f-ligatures
)

LAYOUT_FEATURES = ["kern", "liga", "clig", "calt", "ccmp", "locl", "mark", "mkmk",
                   "smcp", "c2sc", "tnum", "pnum", "lnum", "onum", "case"]


def subset_options():
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = LAYOUT_FEATURES
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = False
    options.desubroutinize = True
    return options


def set_vertical_metrics(font):
    hhea, os2 = font["hhea"], font["OS/2"]
    hhea.ascent, hhea.descent, hhea.lineGap = ASCENDER, DESCENDER, LINE_GAP
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ASCENDER, DESCENDER, LINE_GAP
    if os2.version < 4:
        os2.version = 4
    os2.fsSelection |= USE_TYPO_METRICS


def make_face(source, target):
    font = TTFont(source)
    version = font["name"].getDebugName(5) or ""
    if not version.startswith(EXPECTED_VERSION):
        sys.exit(f"make-page-fonts: {source} is {version!r}, expected {EXPECTED_VERSION}")
    if font["head"].unitsPerEm != UNITS_PER_EM:
        sys.exit(f"make-page-fonts: {source} has {font['head'].unitsPerEm} units per em")

    subsetter = subset.Subsetter(options=subset_options())
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)
    set_vertical_metrics(font)

    partial = target + ".part"
    font.flavor = "woff2"
    font.save(partial)
    os.replace(partial, target)
    print(f"make-page-fonts: {os.path.basename(target)} {os.path.getsize(target)} bytes")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-page-fonts.py SOURCE_DIR OUTPUT_DIR")
    source_dir, output_dir = sys.argv[1], sys.argv[2]
    os.makedirs(output_dir, exist_ok=True)
    for source, target in FACES:
        make_face(os.path.join(source_dir, source), os.path.join(output_dir, target))


if __name__ == "__main__":
    main()
