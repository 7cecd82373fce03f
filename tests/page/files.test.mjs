// The page's files as the plug-in embeds them: encodings, line ends, picture and font formats,
// and the text tables' completeness and typography.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { repoRoot } from "./harness.mjs";
import { LANGUAGES, I18N, LABELS, TIP_BINDINGS, tr } from "../../Source/page/js/i18n.js";

const page = (p) => path.join(repoRoot, "Source/page", p);
const TEXT_FILES = ["index.html", "js/i18n.js", "modules/preset-manager.js", "css/eb-garamond.css"];

test("text files are UTF-8 without a byte-order mark, with CRLF line ends", async () => {
  for (const file of TEXT_FILES) {
    const bytes = await readFile(page(file));
    assert.notDeepEqual([...bytes.subarray(0, 3)], [0xEF, 0xBB, 0xBF], file);
    assert.doesNotThrow(() => new TextDecoder("utf-8", { fatal: true }).decode(bytes), file);
    const text = bytes.toString("utf8");
    assert.ok(text.endsWith("\r\n"), file);
    assert.equal(text.replace(/\r\n/g, "").search(/[\r\n]/), -1, `${file} has a bare CR or LF`);
  }
  const html = (await readFile(page("index.html"))).toString("latin1");
  assert.equal(html.indexOf('<meta charset="UTF-8">'), 43);
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<title>Kestrune<\/title>/);
  assert.doesNotMatch(html, /(src|href)="(https?:)?\/\//, "every reference is relative");
});

test("the paper is 800 x 600 RGBA PNG bytes; the specimen is 876 x 1400 lossy WebP with alpha", async () => {
  const paper = await readFile(page("img/paper.jpg"));
  assert.deepEqual([...paper.subarray(0, 8)], [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
  assert.equal(paper.toString("latin1", 12, 16), "IHDR");
  assert.deepEqual([paper.readUInt32BE(16), paper.readUInt32BE(20), paper[24], paper[25]], [800, 600, 8, 6]);

  const webp = await readFile(page("img/specimen.webp"));
  assert.equal(webp.toString("latin1", 0, 4), "RIFF");
  assert.equal(webp.toString("latin1", 8, 16), "WEBPVP8X");
  const flags = webp[20];
  assert.ok(flags & 0x10, "alpha flag");
  const width = 1 + webp.readUIntLE(24, 3), height = 1 + webp.readUIntLE(27, 3);
  assert.deepEqual([width, height], [876, 1400]);
  const chunks = [];
  for (let at = 12; at + 8 <= webp.length;) {
    const size = webp.readUInt32LE(at + 4);
    chunks.push(webp.toString("latin1", at, at + 4));
    at += 8 + size + (size & 1);
  }
  assert.ok(chunks.includes("ALPH") && chunks.includes("VP8 "), chunks.join());
  for (const picture of [paper, webp]) assert.ok(picture.length < 600 * 1024, "small enough to embed");
});

test("the three font files are EB Garamond 1.003 subsets with the page's vertical metrics", () => {
  const script = `
import sys, json
from fontTools.ttLib import TTFont
out = []
for name in ("Regular", "Italic", "Bold"):
    f = TTFont(sys.argv[1] + "/EBGaramond-" + name + ".woff2")
    cmap = f.getBestCmap()
    os2, hhea = f["OS/2"], f["hhea"]
    out.append(dict(flavor=f.flavor, version=f["name"].getDebugName(5), upm=f["head"].unitsPerEm,
        hhea=[hhea.ascent, hhea.descent, hhea.lineGap],
        typo=[os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap],
        useTypo=bool(os2.fsSelection & 128), weight=os2.usWeightClass, italic=bool(os2.fsSelection & 1),
        has=[c in cmap for c in (0x41, 0xE9, 0x153, 0x2014, 0x2019, 0x25C0, 0x25B6, 0x2766, 0x2767, 0xFB01)],
        lacks=[c in cmap for c in (0x25BE, 0x2153, 0x3BC, 0x2699)]))
print(json.dumps(out))
`;
  const fonts = JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, path.join(repoRoot, "third_party/page-fonts")]));
  assert.deepEqual(fonts.map((f) => [f.weight, f.italic]), [[400, false], [400, true], [700, false]]);
  for (const f of fonts) {
    assert.equal(f.flavor, "woff2");
    assert.match(f.version, /^Version 1\.003/);
    assert.equal(f.upm, 1000);
    assert.deepEqual(f.hhea, [891, -216, 42]);
    assert.deepEqual(f.typo, [891, -216, 42]);
    assert.equal(f.useTypo, true);
    assert.ok(f.has.every(Boolean), JSON.stringify(f.has));
    assert.ok(f.lacks.every((x) => !x), JSON.stringify(f.lacks));
  }
});

test("the text tables are complete in every language", () => {
  assert.deepEqual([...LANGUAGES], ["en", "fr", "zh-Hans"]);
  assert.equal(Object.keys(I18N).length, 55);
  assert.equal(Object.keys(LABELS).length, 62);
  assert.ok(Object.isFrozen(I18N) && Object.isFrozen(LABELS));
  const prefixes = Object.keys(LABELS).map((k) => k.split(".")[0]);
  assert.deepEqual(["label", "ui", "aria"].map((p) => prefixes.filter((x) => x === p).length), [55, 3, 4]);
  assert.deepEqual(TIP_BINDINGS.map((row) => row[1]), Object.keys(I18N));
  for (const lang of LANGUAGES) {
    for (const [key, entry] of Object.entries(I18N)) {
      assert.ok(entry[lang]?.t && entry[lang]?.b, `${key} ${lang}`);
    }
    for (const [key, entry] of Object.entries(LABELS)) assert.ok(entry[lang]?.t, `${key} ${lang}`);
  }
});

test("quoted texts and each language's typography", () => {
  assert.deepEqual(tr("settings", "fr"), { t: "Réglages",
    b: "Choisir la langue de ces infobulles et les activer ou les désactiver. Les deux choix sont conservés avec la session." });
  assert.equal(tr("help-toggle", "zh-Hans").b, "当指针停在某个控件上时显示一段简短说明。该设置会随会话一起保存。");
  assert.deepEqual(tr("nope", "en"), { t: "nope", b: "" });
  assert.deepEqual(tr("TAPE_PROB", "xx"), tr("TAPE_PROB", "en"));
  const rows = { "ui.confirm": ["Confirm?", "Confirmer\u00A0?", "确认？"], "label.plate": ["A Catalogue of Failing Media · Plate XLVII",
    "Catalogue des supports défaillants · Pl. XLVII", "失效媒介图录 · 图版 XLVII"], "label.oneBar": ["1 bar", "1 mes.", "1 小节"],
    "label.jitter": ["Jitter", "Gigue", "时基抖动"], "label.dither": ["Dither", "Dither", "抖动噪声"],
    "aria.helpToggle": ["Toggle hover help", "Activer ou désactiver les infobulles", "开关悬停帮助"] };
  for (const [key, texts] of Object.entries(rows))
    assert.deepEqual(LANGUAGES.map((l) => LABELS[key][l].t), texts, key);

  const all = (lang) => [...Object.values(I18N).flatMap((e) => [e[lang].t, e[lang].b]),
                         ...Object.values(LABELS).map((e) => e[lang].t)];
  for (const text of all("fr")) {
    assert.doesNotMatch(text, / [?:;!]/, `plain blank before punctuation: ${text}`);
    assert.doesNotMatch(text, /'/, `straight apostrophe: ${text}`);
    assert.doesNotMatch(text, /\d (ms|Hz|bits?)\b/, `plain blank before a unit: ${text}`);
  }
  for (const text of all("zh-Hans")) {
    assert.doesNotMatch(text, /\u00A0/, text);
    assert.doesNotMatch(text, /[\u4E00-\u9FFF][A-Za-z0-9]|[A-Za-z0-9][\u4E00-\u9FFF]/, `no blank between Latin and Han: ${text}`);
    assert.doesNotMatch(text, /[\u4E00-\u9FFF][,.;?]|[,;?]$/, `half-width punctuation: ${text}`);
  }
  // Captions of one plate never repeat in Chinese.
  assert.notEqual(LABELS["label.jitter"]["zh-Hans"].t, LABELS["label.dither"]["zh-Hans"].t);
});
