// Languages, hover help and the page's fixed geometry in headless Chromium. Saves one
// screenshot per language into PAGE_SCREENSHOT_DIR when that is set.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { mkdir } from "node:fs/promises";
import { shareServerAndBrowser, openPage, settle } from "./harness.mjs";

const shared = shareServerAndBrowser();

const LANGS = ["en", "fr", "zh-Hans"];
const calls = (page, name) => page.evaluate((n) => window.__kestruneHost.calls(n), name);

async function pageIn(lang, extra = {}) {
  const page = await openPage(shared.browser, shared.server, { settings: { language: lang }, ...extra });
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
  await page.waitForFunction(() => !document.getElementById("preset-select").disabled);
  await settle(page, 200);
  return page;
}

test("the stored language is applied when its answer arrives; unknown codes give English", async () => {
  const fr = await pageIn("fr");
  const texts = await fr.evaluate(() => ({
    tape: document.querySelector('[data-i18n="label.capTape"]').textContent,
    en: document.querySelector('.en[data-param="TAPE_ENABLE"]').textContent,
    off: document.querySelector('.en[data-param="ROT_ENABLE"]').textContent,
    save: document.getElementById("preset-save").textContent,
    plate: document.querySelector(".plate").textContent,
    aria: document.getElementById("lang-select").getAttribute("aria-label"),
    select: document.getElementById("lang-select").value,
    tip: document.querySelector('[data-param="TAPE_PROB"]').closest(".ctl").getAttribute("data-tip-title"),
    readout: document.querySelector('.knob[data-param="TAPE_RAMP"]').closest(".ctl").querySelector(".ro").textContent,
    number: document.querySelector(".caption .num").textContent,
    preset: document.getElementById("preset-name").textContent
  }));
  assert.deepEqual(texts, {
    tape: "— Bande", en: "Marche", off: "Arrêt", save: "Enreg.",
    plate: "Catalogue des supports défaillants · Pl. XLVII", aria: "Langue de l’interface", select: "fr",
    tip: "Probabilité", readout: "150 ms", number: "Tab. I", preset: "Default"
  });
  await fr.close();

  for (const stored of ["de", ""]) {
    const page = await openPage(shared.browser, shared.server, { settings: { language: stored } });
    await settle(page, 300);
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
    assert.equal(await page.evaluate(() => document.getElementById("lang-select").value), "en");
    assert.equal(await page.textContent('[data-i18n="label.capCd"]'), "— CD Skip");
    await page.close();
  }
});

test("switching the language rewrites every keyed text, keeps the rest and is written back", async () => {
  const page = await pageIn("en", { user: ["Mine"], current: "Mine" });
  await page.click("#preset-delete");   // armed face follows the language
  await page.click("#gear-btn");
  await page.selectOption("#lang-select", "fr");
  await settle(page);
  assert.deepEqual(await calls(page, "setUiLanguage"), [["fr"]]);
  assert.equal(await page.textContent("#preset-delete"), "Confirmer\u00A0?");
  assert.equal(await page.textContent('[data-i18n="label.capGlobal"]'), "— Global · Horloge et provenance");
  assert.equal(await page.textContent("#help-toggle"), "Arrêt");

  await page.selectOption("#lang-select", "zh-Hans");
  await settle(page);
  const zh = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    confirm: document.getElementById("preset-delete").textContent,
    jitter: document.querySelector('[data-i18n="label.jitter"]').textContent,
    dither: document.querySelector('[data-i18n="label.dither"]').textContent,
    on: document.querySelector('.en[data-param="CD_ENABLE"]').textContent,
    menuCategory: document.querySelector(".preset-menu-category").textContent,
    segFace: document.querySelector('.seg[data-param="CODEC_MODE"] button').textContent,
    preset: document.getElementById("preset-name").textContent
  }));
  assert.deepEqual(zh, { lang: "zh-Hans", confirm: "确认？", jitter: "时基抖动", dither: "抖动噪声", on: "开",
                         menuCategory: "Showcases", segFace: "μ-law", preset: "Mine" });

  // A key found only among the tips shows the tip's title; an unknown key shows itself.
  await page.evaluate(() => {
    const probe = document.createElement("span");
    probe.id = "probe";
    probe.setAttribute("data-i18n", "no.such.key");
    document.body.appendChild(probe);
  });
  await page.selectOption("#lang-select", "fr");
  await settle(page);
  assert.equal(await page.textContent('[data-i18n="MIX"]'), "Mélange");
  assert.equal(await page.textContent('[data-i18n="clockModeSeg"]'), "Horloge");
  assert.equal(await page.textContent("#probe"), "no.such.key");
  assert.ok(page.consoleLines.some((l) => l.type === "warning" && l.text === "i18n: missing label key no.such.key"));

  await page.selectOption("#lang-select", "en");
  await settle(page);
  assert.equal(await page.textContent('.en[data-param="CD_ENABLE"]'), "On");
  assert.deepEqual(await calls(page, "setUiLanguage"), [["fr"], ["zh-Hans"], ["fr"], ["en"]]);
  await page.close();
});

test("hover help: off by default except on the settings controls, then on every control", async () => {
  const page = await pageIn("en");
  const tip = () => page.evaluate(() => {
    const t = document.getElementById("tooltip");
    return t.classList.contains("visible")
      ? [t.querySelector(".tooltip-title")?.textContent, t.getAttribute("aria-hidden")] : null;
  });
  const shows = (title) => page.waitForFunction((want) => {
    const t = document.getElementById("tooltip");
    return t.classList.contains("visible") && t.querySelector(".tooltip-title")?.textContent === want;
  }, title, { timeout: 5000 });
  const hover = async (selector, ms = 0) => {
    const box = await page.locator(selector).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
    await settle(page, ms);
  };

  await hover('.knob[data-param="MIX"]', 500);
  assert.equal(await tip(), null);
  await hover("#gear-btn");
  await shows("Settings");
  assert.deepEqual(await tip(), ["Settings", "false"]);

  await page.click("#gear-btn");
  await settle(page, 400);
  assert.equal(await tip(), null);   // no tip over an open popup's control
  await page.click("#help-toggle");
  await settle(page);
  assert.deepEqual(await calls(page, "setTooltipsEnabled"), [[true]]);
  assert.deepEqual(await page.evaluate(() => {
    const b = document.getElementById("help-toggle");
    return [b.textContent, b.getAttribute("aria-pressed"), b.classList.contains("active")];
  }), ["On", "true", true]);
  await page.keyboard.press("Escape");

  await hover('.knob[data-param="TAPE_PROB"]', 200);
  assert.equal(await tip(), null);   // still dwelling
  await shows("Probability");
  // Moving to the caption of the same cell keeps the tip.
  await hover('.knob[data-param="TAPE_PROB"] >> xpath=.. >> .ctl-label', 50);
  assert.deepEqual(await tip(), ["Probability", "false"]);
  // A press hides it, and none shows during the drag.
  const box = await page.locator('.knob[data-param="TAPE_PROB"]').boundingBox();
  await page.mouse.move(box.x + 25, box.y + 25);
  await page.mouse.down();
  assert.equal(await tip(), null);
  await page.mouse.move(box.x + 25, box.y + 5);
  await settle(page, 450);
  assert.equal(await tip(), null);
  await page.mouse.up();
  await settle(page, 450);
  assert.equal(await tip(), null);

  // Leaving the cell hides at once.
  await hover('.knob[data-param="CD_PROB"]');
  await shows("Probability");
  await page.mouse.move(450, 300);
  await settle(page, 20);
  assert.equal(await tip(), null);
  await page.close();
});

test("tips near the edges open below or stay 8 px inside the view, the arrow on the control", async () => {
  const page = await pageIn("en", { settings: { language: "en", tooltips: true } });
  const place = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 2 });
    await page.waitForFunction(() => document.getElementById("tooltip").classList.contains("visible"));
    return page.evaluate((sel) => {
      const t = document.getElementById("tooltip");
      const r = t.getBoundingClientRect();
      const target = document.querySelector(sel).closest("[data-tip]").getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, placement: t.dataset.placement,
               arrow: parseFloat(t.style.getPropertyValue("--arrow-x")), centre: target.left + target.width / 2,
               targetTop: target.top, targetBottom: target.bottom, width: r.width };
    }, selector);
  };
  const gear = await place("#gear-btn");
  assert.equal(gear.placement, "below");
  assert.ok(Math.abs(gear.top - (gear.targetBottom + 8)) < 0.5);
  assert.ok(gear.right <= 900 - 8 + 0.5);
  assert.ok(gear.arrow >= 10 && gear.arrow <= gear.width - 10);
  assert.ok(Math.abs(gear.left + gear.arrow - gear.centre) < 1 || gear.arrow === gear.width - 10);

  // Near the left edge: held 8 px inside the view, the arrow still on the control's centre.
  const left = await place('.knob[data-param="TAPE_PROB"]');
  assert.equal(left.placement, "above");
  assert.ok(Math.abs(left.bottom - (left.targetTop - 8)) < 0.5);
  assert.ok(Math.abs(left.left - 8) < 0.5, JSON.stringify(left));
  assert.ok(Math.abs(left.left + left.arrow - left.centre) < 0.5);
  assert.ok(left.width <= 230);
  await page.close();
});

// Fixed boxes of the layout, the same in every language.
async function geometry(page) {
  return page.evaluate(() => {
    const size = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.width * 10) / 10, Math.round(r.height * 10) / 10]; };
    const all = (sel) => [...document.querySelectorAll(sel)];
    const knobSizes = {};
    for (const k of all(".knob[data-param]")) knobSizes[k.dataset.param] = size(k)[0];
    return {
      frame: size(document.querySelector(".plugin")),
      plates: all(".grid > .panel").map(size),
      rot: size(document.getElementById("panel-rot")),
      global: size(document.querySelector(".global")),
      header: size(document.querySelector(".hdr")),
      knobs: knobSizes,
      cells: [...new Set(all(".ctl.kcell").map((c) => size(c)[0]))],
      enable: [...new Set(all(".en").map((c) => size(c)[0]))],
      presetButtons: [...new Set(all(".preset-btn").map((c) => size(c)[0]))],
      trigger: size(document.getElementById("preset-select"))[0],
      imprint: size(document.querySelector(".hdr-right"))[0],
      clock: size(document.getElementById("clockModeSeg"))[0],
      edge: size(document.getElementById("edgeBtn"))[0],
      swap: size(document.querySelector(".swap-slot")),
      mixText: [...new Set(all(".mix-text").map((c) => size(c)[0]))],
      selects: all("select.field").map((s) => size(s)[0]),
      // Positions of every control: a language change must move none of them.
      positions: all(".knob, .seg, select.field, .en, .preset-btn, #edgeBtn, #seedRo, #diceBtn, #gear-btn")
        .map((el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)]; })
    };
  });
}

// Every text that must fit its box: no overflow in any language.
async function overflowing(page) {
  return page.evaluate(() => {
    const issues = [];
    const fits = (el, box) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const t = range.getBoundingClientRect();
      const b = box.getBoundingClientRect();
      return t.width === 0 || (t.left >= b.left - 0.5 && t.right <= b.right + 0.5);
    };
    const check = (selector, boxOf) => {
      for (const el of document.querySelectorAll(selector)) {
        if (el.offsetParent === null && getComputedStyle(el).position !== "fixed") continue;
        const box = boxOf(el);
        if (!fits(el, box) || el.scrollWidth > el.clientWidth + 0.5)
          issues.push(`${selector}: "${el.textContent}"`);
      }
    };
    check(".ctl-label", (el) => el.closest(".ctl.kcell") || el.closest(".mix-text") || el.closest(".ctl"));
    check(".p-head .caption", (el) => el);
    check(".en, .preset-btn, .edge-btn, #clockModeSeg button, .settings-toggle", (el) => el);
    check(".annot", (el) => el.closest(".ctl") || el.closest(".g-group") || el);
    check(".rot-plate .annot-head", (el) => el);
    check(".plate, .brand", (el) => el.closest(".hdr-right"));
    check(".g-label", (el) => el.closest(".g-group"));
    check(".settings-label", (el) => el.closest(".settings-row"));
    check(".seg button", (el) => el);
    check(".ro", (el) => el.closest(".ctl.kcell") || el.closest(".mix-text") || el);
    for (const select of document.querySelectorAll("select.field, #lang-select")) {
      if (select.offsetParent === null) continue;
      const probe = document.createElement("span");
      const cs = getComputedStyle(select);
      probe.style.cssText = `position:absolute;visibility:hidden;white-space:nowrap;font:${cs.font};letter-spacing:${cs.letterSpacing}`;
      let widest = 0;
      for (const option of select.options) {
        probe.textContent = option.textContent;
        document.body.appendChild(probe);
        widest = Math.max(widest, probe.getBoundingClientRect().width);
        probe.remove();
      }
      const room = select.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (widest > room + 0.5) issues.push(`select ${select.dataset.param || select.id}: ${widest} > ${room}`);
    }
    return issues;
  });
}

test("one geometry in every language, with no text overflowing its box", async () => {
  let reference = null;
  for (const lang of LANGS) {
    const page = await pageIn(lang);
    const g = await geometry(page);
    assert.deepEqual(g.frame, [900, 740]);
    assert.deepEqual(g.plates, Array(6).fill([282, 206]));
    assert.deepEqual(g.rot, [866, 110]);
    assert.deepEqual(g.global, [866, 100]);
    assert.equal(g.header[1], 46);
    assert.deepEqual(Object.entries(g.knobs).filter(([, w]) => w !== 50).sort(),
      [["CD_PROB", 58], ["CD_SEGMENT", 58], ["CD_SEVERITY", 58], ["CLOCK_FREE_RATE", 40], ["MIX", 56]]);
    assert.equal(Object.keys(g.knobs).length, 30);
    assert.deepEqual(g.cells, [64]);
    assert.deepEqual(g.enable, [62]);
    assert.deepEqual(g.presetButtons, [55]);
    assert.equal(g.trigger, 140);
    assert.equal(g.imprint, 224);
    assert.equal(g.clock, 112);
    assert.equal(g.edge, 118);
    assert.deepEqual(g.swap, [122, 44]);
    assert.deepEqual(g.mixText, [76]);
    assert.deepEqual(g.selects, [82, 66]);
    const freeKnob = await page.evaluate(() => document.querySelector('.knob[data-param="CLOCK_FREE_RATE"]').offsetWidth);
    assert.equal(freeKnob, 40);
    if (reference) assert.deepEqual(g.positions, reference, `controls moved in ${lang}`);
    reference = reference || g.positions;

    assert.deepEqual(await overflowing(page), [], lang);
    await page.click("#preset-delete");
    await page.click("#gear-btn");
    await page.click("#help-toggle");
    assert.deepEqual(await overflowing(page), [], lang + " (armed delete, settings open)");

    if (process.env.PAGE_SCREENSHOT_DIR) {
      await mkdir(process.env.PAGE_SCREENSHOT_DIR, { recursive: true });
      await page.click("#help-toggle");
      await page.keyboard.press("Escape");
      await page.evaluate(() => document.activeElement.blur());
      await page.mouse.move(0, 0);
      await settle(page, 2800);
      await page.screenshot({ path: path.join(process.env.PAGE_SCREENSHOT_DIR, `page-${lang}.png`) });
    }
    await page.close();
  }
});

test("no tip over the preset trigger while its menu is open; turning help off hides a tip", async () => {
  const page = await pageIn("en", { settings: { language: "en", tooltips: true } });
  const visible = () => page.evaluate(() => document.getElementById("tooltip").classList.contains("visible"));
  await page.click("#preset-select");
  await settle(page, 600);
  assert.equal(await page.getAttribute("#preset-select", "aria-expanded"), "true");
  assert.equal(await visible(), false);

  await page.keyboard.press("Escape");
  const box = await page.locator("#preset-save").boundingBox();
  await page.mouse.move(box.x + 10, box.y + 5, { steps: 2 });
  await page.waitForFunction(() => document.getElementById("tooltip").classList.contains("visible"));
  await page.evaluate(() => {   // the setting turned off from the page's own switch
    document.getElementById("help-toggle").click();
  });
  assert.equal(await visible(), false);
  await page.close();
});

test("a choice made before the stored value's answer arrives wins over that late answer", async () => {
  const pageState = (page) => page.evaluate(() => ({
    lang: document.documentElement.lang,
    select: document.getElementById("lang-select").value,
    help: document.getElementById("help-toggle").getAttribute("aria-pressed")
  }));
  const cases = [
    // name, the stored settings, the late function, what the user does first, what the page shows after
    ["language", { language: "fr", tooltips: false }, "getUiLanguage",
     async (page) => { await page.click("#gear-btn"); await page.selectOption("#lang-select", "zh-Hans"); },
     { lang: "zh-Hans", select: "zh-Hans", help: "false" }, { language: "zh-Hans", tooltips: false }],
    ["hover help", { language: "en", tooltips: false }, "getTooltipsEnabled",
     async (page) => { await page.click("#gear-btn"); await page.click("#help-toggle"); },
     { lang: "en", select: "en", help: "true" }, { language: "en", tooltips: true }],
    // Without a choice of the user's the late answer is applied as it comes.
    ["language, untouched", { language: "fr", tooltips: false }, "getUiLanguage", async () => {},
     { lang: "fr", select: "fr", help: "false" }, { language: "fr", tooltips: false }],
    ["hover help, untouched", { language: "en", tooltips: true }, "getTooltipsEnabled", async () => {},
     { lang: "en", select: "en", help: "true" }, { language: "en", tooltips: true }]
  ];
  for (const [name, settings, late, choose, shown, kept] of cases) {
    const page = await openPage(shared.browser, shared.server, { settings, overrides: { [late]: "defer" } });
    await page.waitForFunction(() => !document.getElementById("preset-select").disabled);
    await choose(page);
    assert.equal(await page.evaluate((fn) => window.__kestruneHost.release(fn), late), 1, name);
    assert.deepEqual(await pageState(page), shown, name);
    assert.deepEqual(await page.evaluate(() => window.__kestruneHost.settings), kept, name);
    await page.close();
  }
});

test("a cancelled press ends the press: hover help comes back on the next rest", async () => {
  const page = await pageIn("en", { settings: { language: "en", tooltips: true } });
  for (const end of ["pointercancel", "pointerup"]) {
    await page.mouse.move(450, 736);   // below the last strip, on no tip target
    await page.evaluate((type) => {
      const knob = document.querySelector('.knob[data-param="MIX"]');
      for (const t of ["pointerdown", type])
        knob.dispatchEvent(new PointerEvent(t, { pointerId: 1, bubbles: true, cancelable: true, isPrimary: true }));
    }, end);
    const box = await page.locator('.knob[data-param="TAPE_PROB"]').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
    await page.waitForFunction(() => {
      const t = document.getElementById("tooltip");
      return t.classList.contains("visible") && t.querySelector(".tooltip-title")?.textContent === "Probability";
    }, null, { timeout: 5000 });
  }
  await page.close();
});

// Every control, its caption and its readout or note, with its box in the frame.
async function controlBoxes(page) {
  return page.evaluate(() => {
    const boxes = {};
    const selector = [".knob", ".seg", ".seg button", "select.field", ".en", ".preset-nav", ".preset-btn", ".preset-select",
      "#edgeBtn", "#seedRo", "#diceBtn", "#gear-btn", ".ctl", ".g-group", ".swap-slot", ".led", ".p-head", ".p-body",
      ".ro", ".annot", ".ctl-label", ".g-label", ".p-head .caption", ".mix-text"].join(", ");
    const seen = new Map();
    for (const el of document.querySelectorAll(selector)) {
      const base = el.id ? "#" + el.id : (el.dataset.param ? `${el.tagName}.${el.className}[${el.dataset.param}]`
        : `${el.closest("[id]")?.id} ${el.tagName}.${el.className}`);
      const n = (seen.get(base) || 0) + 1;
      seen.set(base, n);
      const r = el.getBoundingClientRect();
      // Texts that size to their words (captions, notes, readouts) keep their line and the edge or
      // centre they are aligned on.
      const text = el.matches(".ro, .annot, .ctl-label, .g-label");
      boxes[`${base} #${n}`] = text ? { top: r.top, height: r.height, anchor: [r.left, r.left + r.width / 2, r.right] }
        : { left: r.left, top: r.top, width: r.width, height: r.height };
    }
    return boxes;
  });
}

test("every control box is the English one within 0.5 px in each language, Delete armed or not", async () => {
  const differences = (boxes, reference) => {
    const out = [];
    for (const [key, box] of Object.entries(reference))
      for (const [side, value] of Object.entries(box)) {
        const now = boxes[key]?.[side];
        const same = side === "anchor" ? now !== undefined && now.some((x, i) => Math.abs(x - value[i]) <= 0.5)
          : now !== undefined && Math.abs(now - value) <= 0.5;
        if (!same) out.push(`${key} ${side}: ${JSON.stringify(now)} vs ${JSON.stringify(value)}`);
      }
    return out;
  };
  const reference = {};
  for (const lang of LANGS) {
    const page = await pageIn(lang, { user: ["Mine"], current: "Mine" });
    const resting = await controlBoxes(page);
    // Clicked from script, so that no hover lifts the button while it is measured.
    await page.evaluate(() => document.getElementById("preset-delete").click());
    await page.waitForFunction(() => document.getElementById("preset-delete").dataset.armed === "1");
    const armed = await controlBoxes(page);
    const face = await page.evaluate(() => {
      const b = document.getElementById("preset-delete");
      return { text: b.textContent, variant: getComputedStyle(b).fontVariantCaps, fits: b.scrollWidth <= b.clientWidth,
               oneBar: document.querySelector('select[data-param="CLOCK_SYNC_DIV"] option[value="6"]').textContent };
    });
    if (lang === "en") {
      Object.assign(reference, { resting, armed });
      assert.deepEqual(differences(armed, resting), [], "arming Delete moves nothing");
    } else {
      assert.deepEqual(differences(resting, reference.resting), [], lang);
      assert.deepEqual(differences(armed, reference.armed), [], lang + ", Delete armed");
    }
    // Small capitals on the armed face, except where they would overflow the button.
    assert.deepEqual(face, {
      en: { text: "Confirm?", variant: "small-caps", fits: true, oneBar: "1 bar" },
      fr: { text: "Confirmer\u00A0?", variant: "normal", fits: true, oneBar: "1 mes." },
      "zh-Hans": { text: "确认？", variant: "small-caps", fits: true, oneBar: "1 小节" }
    }[lang], lang);
    await page.close();
  }
});
