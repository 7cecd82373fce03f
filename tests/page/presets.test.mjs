// The preset band in headless Chromium: enabling, stepping, the grouped menu, the armed
// delete, the file dialogs and names that look like mark-up.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shareServerAndBrowser, openPage, settle, eventually } from "./harness.mjs";

const shared = shareServerAndBrowser();

const host = (page, expression) => page.evaluate(`window.__kestruneHost.${expression}`);
const shown = (page) => page.textContent("#preset-name");
const BAND = ["preset-prev", "preset-next", "preset-select", "preset-save", "preset-load", "preset-delete"];
const disabled = (page) => page.evaluate((ids) => ids.map((id) => document.getElementById(id).disabled), BAND);

async function ready(page) {
  await page.waitForFunction(() => !document.getElementById("preset-select").disabled
    && document.querySelectorAll(".preset-menu-item").length > 0);
}

test("the band stays disabled until the first refresh is answered, then asks in order", async () => {
  const page = await openPage(shared.browser, shared.server, { overrides: { getCurrentPreset: "hold" } });
  await settle(page, 300);
  assert.deepEqual(await disabled(page), BAND.map(() => true));
  await page.click("#preset-select", { force: true });
  assert.equal(await page.getAttribute("#preset-select", "aria-expanded"), "false");
  await page.close();

  const fresh = await openPage(shared.browser, shared.server);
  await ready(fresh);
  assert.deepEqual(await disabled(fresh), BAND.map(() => false));
  await eventually(() => shown(fresh), "Default");
  const order = await fresh.evaluate(() => window.__kestruneHost.log
    .filter((m) => m.eventId === "__juce__invoke").map((m) => m.payload.name));
  assert.deepEqual(order.slice(0, 5), ["getUiLanguage", "getTooltipsEnabled", "getCurrentPreset", "getPresetList",
                                       "getPresetListGrouped"]);
  assert.ok(!order.includes("selectNextPreset") && !order.includes("selectPreviousPreset"));
  await fresh.close();
});

test("the menu groups the presets by category in order, marks the current one and loads a pick", async () => {
  const page = await openPage(shared.browser, shared.server, { user: ["My Mix", "aardvark"] });
  await ready(page);
  const menu = await page.evaluate(() => [...document.querySelectorAll(".preset-menu-category")].map((h) => [
    h.textContent, [...h.nextElementSibling.querySelectorAll(".preset-menu-item")].map((i) => i.textContent)]));
  assert.deepEqual(menu.map(([c, n]) => [c, n.length]),
    [["Showcases", 9], ["Tape", 4], ["Vinyl", 3], ["CD", 2], ["Phone & Network", 3], ["Rot", 3],
     ["Disintegration", 4], ["User", 2]]);
  assert.deepEqual(menu.at(-1)[1], ["aardvark", "My Mix"]);

  await page.click("#preset-select");
  assert.equal(await page.getAttribute("#preset-select", "aria-expanded"), "true");
  assert.ok(await page.isVisible("#preset-menu"));
  await page.click('.preset-menu-item[data-name="Dusty 45"]');
  await settle(page);
  assert.equal(await page.isVisible("#preset-menu"), false);
  await eventually(() => shown(page), "Dusty 45");
  await eventually(() => host(page, "loads"), ["Dusty 45"]);
  const marked = await page.evaluate(() => [...document.querySelectorAll(".preset-menu-item.active")]
    .map((i) => [i.dataset.name, i.getAttribute("aria-selected")]));
  assert.deepEqual(marked, [["Dusty 45", "true"]]);

  // Clicking elsewhere, or Escape, closes the menu.
  await page.click("#preset-select");
  await page.mouse.click(450, 600);
  assert.equal(await page.isVisible("#preset-menu"), false);
  await page.click("#preset-select");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#preset-menu"), false);
  await page.close();
});

test("opening the menu scrolls the current preset to the middle of the menu", async () => {
  const many = Array.from({ length: 40 }, (_, i) => "Take " + String(i).padStart(2, "0"));
  const page = await openPage(shared.browser, shared.server, { user: many, current: "Take 10" });
  await ready(page);
  await page.click("#preset-select");
  const geometry = await page.evaluate(() => {
    const menu = document.getElementById("preset-menu");
    const item = menu.querySelector(".preset-menu-item.active");
    return { scroll: menu.scrollTop, height: menu.clientHeight,
             itemTop: item.getBoundingClientRect().top - menu.getBoundingClientRect().top - menu.clientTop };
  });
  assert.ok(geometry.scroll > 0);
  assert.ok(Math.abs(geometry.itemTop - geometry.height / 2) <= 1, JSON.stringify(geometry));
  await page.close();
});

test("the arrows walk the menu order, wrap, and enter from a name outside it", async () => {
  const page = await openPage(shared.browser, shared.server, { user: ["Zed", "Alpha"] });
  await ready(page);
  await page.click("#preset-next");
  await settle(page);
  await eventually(() => shown(page), "Worn Cassette");
  await page.click("#preset-prev");
  await settle(page);
  assert.equal(await shown(page), "Zed");   // wraps to the last name of the menu (User, sorted)
  await page.click("#preset-prev");
  await settle(page);
  await eventually(() => shown(page), "Alpha");
  await page.click("#preset-prev");
  await settle(page);
  assert.equal(await shown(page), "Disintegration Loop IV");   // menu order, not alphabetical
  await page.click("#preset-next");
  await settle(page);
  await eventually(() => shown(page), "Alpha");
  await eventually(() => host(page, "loads"), ["Worn Cassette", "Zed", "Alpha", "Disintegration Loop IV", "Alpha"]);

  const fresh = await openPage(shared.browser, shared.server);
  await ready(fresh);
  await fresh.click("#preset-prev");
  await settle(fresh);
  await eventually(() => shown(fresh), "Disintegration Loop IV");
  await fresh.close();
  await page.close();
});

test("a refused load leaves the readout and the mark alone", async () => {
  const page = await openPage(shared.browser, shared.server);
  await ready(page);
  await page.evaluate(() => window.__kestruneHost.refuseLoads.add("Worn Cassette"));
  await page.click("#preset-next");
  await settle(page);
  await eventually(() => shown(page), "Default");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".preset-menu-item.active").length), 0);
  await page.close();
});

test("delete arms on the first click, deletes on the second, and disarms after 2.5 s", async () => {
  const page = await openPage(shared.browser, shared.server, { user: ["Mine", "Other"], current: "Mine" });
  await ready(page);
  const face = () => page.evaluate(() => {
    const b = document.getElementById("preset-delete");
    return [b.textContent, b.getAttribute("data-armed")];
  });
  await page.click("#preset-delete");
  await settle(page);
  assert.deepEqual(await face(), ["Confirm?", "1"]);
  await eventually(() => host(page, "deleted"), []);
  await page.click("#preset-delete");
  await settle(page, 100);
  assert.deepEqual(await face(), ["Delete", "0"]);
  await eventually(() => host(page, "deleted"), ["Mine"]);
  await eventually(() => shown(page), "Default");
  assert.equal(await page.locator('.preset-menu-item[data-name="Mine"]').count(), 0);

  // Armed and left alone, it disarms; the next click arms again.
  await page.click("#preset-delete");
  await page.waitForTimeout(2600);
  assert.deepEqual(await face(), ["Delete", "0"]);
  await page.click("#preset-delete");
  assert.deepEqual(await face(), ["Confirm?", "1"]);
  await page.close();
});

test("a factory preset arms too, and its second click deletes nothing", async () => {
  const page = await openPage(shared.browser, shared.server, { current: "Dusty 45" });
  await ready(page);
  await page.click("#preset-delete");
  await page.click("#preset-delete");
  await settle(page, 100);
  await eventually(() => host(page, "deleted"), []);
  assert.ok(page.consoleLines.some((l) => l.type === "warning" && l.text === "[PresetManager] Cannot delete factory presets"));
  await eventually(() => shown(page), "Dusty 45");
  await page.close();
});

test("save and load dialogs: success shows the name and lists it, cancel changes nothing", async () => {
  const page = await openPage(shared.browser, shared.server);
  await ready(page);
  await page.click("#preset-save");   // cancelled by default
  await settle(page, 100);
  await eventually(() => shown(page), "Default");

  await page.evaluate(() => { window.__kestruneHost.nextDialog.save = { success: true, name: "Warm" }; });
  await page.click("#preset-save");
  await settle(page, 150);
  await eventually(() => shown(page), "Warm");
  const userGroup = await page.evaluate(() => {
    const headers = [...document.querySelectorAll(".preset-menu-category")];
    const user = headers.find((h) => h.textContent === "User");
    return user ? [...user.nextElementSibling.children].map((i) => [i.textContent, i.classList.contains("active")]) : null;
  });
  assert.deepEqual(userGroup, [["Warm", true]]);

  await page.evaluate(() => { window.__kestruneHost.nextDialog.load = { success: true, name: "Elsewhere" }; });
  await page.click("#preset-load");
  await settle(page, 150);
  await eventually(() => shown(page), "Elsewhere");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".preset-menu-item.active").length), 0);
  await page.click("#preset-next");
  await settle(page);
  await eventually(() => shown(page), "Worn Cassette");
  await page.close();
});

test("names with mark-up in them are shown as text, never run as mark-up", async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';
  const page = await openPage(shared.browser, shared.server, { user: [evil], current: evil });
  await ready(page);
  await settle(page, 100);
  await eventually(() => shown(page), evil);
  assert.equal(await page.evaluate(() => document.querySelector("#preset-name").children.length), 0);
  assert.equal(await page.evaluate(() => document.querySelectorAll("#preset-menu img, #preset-menu b").length), 0);
  assert.equal(await page.evaluate((n) => [...document.querySelectorAll(".preset-menu-item")]
    .filter((i) => i.textContent === n && i.classList.contains("active")).length, evil), 1);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.close();
});

const armedFace = (page) => page.evaluate(() => {
  const b = document.getElementById("preset-delete");
  return [b.textContent, b.getAttribute("data-armed")];
});

test("armed on one preset, Delete never deletes another: a change of the current preset disarms it", async () => {
  const cases = [
    // name, how the current preset changes after Delete was armed on "Mine", the preset then current
    ["a pick from the menu", async (page) => {
      await page.click("#preset-select");
      await page.click('.preset-menu-item[data-name="Other"]');
    }, "Other"],
    ["the forward arrow", async (page) => { await page.click("#preset-next"); }, "Other"],
    ["the back arrow", async (page) => { await page.click("#preset-prev"); }, "Disintegration Loop IV"],
    ["a save under a new name", async (page) => {
      await page.evaluate(() => { window.__kestruneHost.nextDialog.save = { success: true, name: "Fresh" }; });
      await page.click("#preset-save");
    }, "Fresh"],
    ["a state restored by the host", async (page) => {
      await page.evaluate(() => window.__kestruneHost.restoreState({ current: "Third" }));
    }, "Third"]
  ];
  for (const [name, change, now] of cases) {
    const page = await openPage(shared.browser, shared.server, { user: ["Mine", "Other", "Third"], current: "Mine" });
    await ready(page);
    await page.click("#preset-delete");
    assert.deepEqual(await armedFace(page), ["Confirm?", "1"], name);
    await change(page);
    await eventually(() => shown(page), now, name);
    assert.deepEqual(await armedFace(page), ["Delete", "0"], name);

    // The next click only arms, on the preset now current; the one after deletes that one.
    await page.click("#preset-delete");
    assert.deepEqual(await armedFace(page), ["Confirm?", "1"], name);
    await page.click("#preset-delete");
    const deletable = now !== "Disintegration Loop IV";
    await eventually(() => host(page, "calls('deletePreset')"), deletable ? [[now]] : [], name);
    await eventually(() => host(page, "deleted"), deletable ? [now] : [], name);
    await page.close();
  }
});

test("a load answered between arming and confirming disarms; the confirming click deletes nothing", async () => {
  const page = await openPage(shared.browser, shared.server, { user: ["Mine", "Other"], current: "Mine" });
  await ready(page);
  await page.evaluate(() => { window.__kestruneHost.overrides.loadPreset = "defer"; });
  await page.click("#preset-next");                 // asks to load "Other"; the answer is held back
  await eventually(() => host(page, "calls('loadPreset')"), [["Other"]]);
  await page.click("#preset-delete");               // arms on "Mine", still current
  assert.deepEqual(await armedFace(page), ["Confirm?", "1"]);
  assert.equal(await page.evaluate(() => window.__kestruneHost.release("loadPreset")), 1);
  await eventually(() => shown(page), "Other");
  assert.deepEqual(await armedFace(page), ["Delete", "0"]);
  await page.click("#preset-delete");
  assert.deepEqual(await armedFace(page), ["Confirm?", "1"]);
  assert.deepEqual(await host(page, "calls('deletePreset')"), []);
  assert.deepEqual(await host(page, "deleted"), []);
  await page.close();
});

test("a language change keeps Delete armed, and the confirmation deletes the armed preset", async () => {
  const page = await openPage(shared.browser, shared.server, { user: ["Mine"], current: "Mine" });
  await ready(page);
  await page.click("#preset-delete");
  await page.click("#gear-btn");
  await page.selectOption("#lang-select", "fr");
  assert.deepEqual(await armedFace(page), ["Confirmer\u00A0?", "1"]);
  await page.keyboard.press("Escape");
  await page.click("#preset-delete");
  await eventually(() => host(page, "deleted"), ["Mine"]);
  await page.close();
});

test("the menu does not open before the grouped list has arrived", async () => {
  const page = await openPage(shared.browser, shared.server, { overrides: { getPresetListGrouped: "defer" } });
  await page.waitForFunction(() => !document.getElementById("preset-select").disabled);
  await eventually(() => host(page, "calls('getPresetListGrouped')"), [[]]);
  await page.click("#preset-select");
  assert.equal(await page.getAttribute("#preset-select", "aria-expanded"), "false");
  assert.equal(await page.isVisible("#preset-menu"), false);

  assert.equal(await page.evaluate(() => window.__kestruneHost.release("getPresetListGrouped")), 1);
  await page.waitForFunction(() => document.querySelectorAll(".preset-menu-item").length > 0);
  await page.click("#preset-select");
  assert.equal(await page.getAttribute("#preset-select", "aria-expanded"), "true");
  assert.ok(await page.isVisible("#preset-menu"));
  const height = await page.evaluate(() => document.getElementById("preset-menu").getBoundingClientRect().height);
  assert.ok(height > 100, String(height));
  await page.close();
});

test("after a state restore the page reads the language, hover help and current preset again", async () => {
  const page = await openPage(shared.browser, shared.server, { user: ["Mine", "Kept"], current: "Mine" });
  await ready(page);
  const pageState = () => page.evaluate(() => ({
    lang: document.documentElement.lang,
    help: document.getElementById("help-toggle").getAttribute("aria-pressed"),
    preset: document.getElementById("preset-name").textContent,
    marked: [...document.querySelectorAll(".preset-menu-item.active")].map((i) => i.dataset.name),
    mix: document.querySelector('.knob[data-param="MIX"]').closest(".mix-group").querySelector(".ro").textContent
  }));
  await eventually(pageState, { lang: "en", help: "false", preset: "Mine", marked: ["Mine"], mix: "100 %" });
  const asked = async () => page.evaluate(() => ["getUiLanguage", "getTooltipsEnabled", "getCurrentPreset"]
    .map((n) => window.__kestruneHost.calls(n).length));
  const before = await asked();

  await page.evaluate(() => window.__kestruneHost.restoreState({ settings: { language: "fr", tooltips: true },
                                                                current: "Kept", values: { MIX: 37 } }));
  await eventually(pageState, { lang: "fr", help: "true", preset: "Kept", marked: ["Kept"], mix: "37 %" });
  assert.deepEqual((await asked()).map((n, i) => n - before[i]), [1, 1, 1]);

  // A restore of a preset loaded from outside the library: nothing in the menu is marked.
  await page.evaluate(() => window.__kestruneHost.restoreState({ settings: { language: "zh-Hans", tooltips: false },
                                                                current: "From Elsewhere" }));
  await eventually(pageState, { lang: "zh-Hans", help: "false", preset: "From Elsewhere", marked: [], mix: "37 %" });
  await page.close();
});
