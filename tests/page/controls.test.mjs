// The editor page's controls, readouts and lamps in headless Chromium, against the bridge
// stand-in that speaks the framework's protocol.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shareServerAndBrowser, openPage, settle, eventually } from "./harness.mjs";

const shared = shareServerAndBrowser();

const readout = (page, param) => page.evaluate((id) => {
  const knob = document.querySelector(`.knob[data-param="${id}"]`);
  return knob.closest(".ctl, .swap-view, .mix-group").querySelector(".ro").textContent;
}, param);
const hostCall = (page, fn, ...args) => page.evaluate(([f, a]) => window.__kestruneHost[f](...a), [fn, args]);
const normalised = (page, id) => hostCall(page, "normalisedOf", id);
const relayLog = (page, id) => hostCall(page, "relayLog", id);
const setPlain = async (page, id, v) => { await hostCall(page, "setPlain", id, v); await settle(page, 30); };

async function knobCentre(page, id) {
  const box = await page.locator(`.knob[data-param="${id}"]`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function dragKnob(page, id, moves) {
  const c = await knobCentre(page, id);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  let y = c.y;
  for (const { dy, shift } of moves) {
    if (shift) await page.keyboard.down("Shift");
    const steps = Math.max(1, Math.round(Math.abs(dy) / 10));
    for (let i = 0; i < steps; ++i) {
      y += dy / steps;
      await page.mouse.move(c.x, y);
    }
    if (shift) await page.keyboard.up("Shift");
  }
  await page.mouse.up();
  await settle(page);
}

test("loads only the plug-in's own resources, never the network", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 300);
  assert.deepEqual(shared.server.missing, []);
  assert.deepEqual(shared.browser.offline, []);
  for (const p of ["/", "/css/eb-garamond.css", "/js/juce/index.js", "/js/juce/check_native_interop.js",
                   "/modules/preset-manager.js", "/js/i18n.js", "/img/paper.jpg", "/img/specimen.webp",
                   "/fonts/EBGaramond-Regular.woff2"])
    assert.ok(shared.server.requested.includes(p), `requested ${p}`);
  assert.ok(!shared.server.requested.includes("/index.html"));
  const fontsUsed = await page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded")
    .map((f) => f.family + " " + f.style + " " + f.weight));
  assert.ok(fontsUsed.includes("\"EB Garamond\" normal 400") || fontsUsed.includes("EB Garamond normal 400"), String(fontsUsed));
  // Every keyed text, tip target and relay the page asks for exists: nothing is warned about.
  assert.deepEqual(page.consoleLines.filter((l) => ["error", "pageerror", "warning"].includes(l.type)), []);
  await page.close();
});

test("every control draws what its relay reported", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 200);
  const expected = {
    TAPE_PROB: "25 %", TAPE_RAMP: "150 ms", CD_SEVERITY: "0.50", CD_SEGMENT: "100 ms",
    CRUSH_BITS: "16.0 bit", CRUSH_RATE: "20.0 kHz", CRUSH_ENV_AMT: "0 %", CRUSH_DITHER: "0.00 LSB",
    CLOCK_FREE_RATE: "2.0 Hz", MIX: "100 %", ROT_DEPTH: "50 %", VINYL_POP: "50 %"
  };
  for (const [id, text] of Object.entries(expected)) await eventually(() => readout(page, id), text, id);

  const state = await page.evaluate(() => ({
    on: ["tape", "cd", "vinyl", "packet", "codec", "crush", "rot"].map((f) =>
      document.getElementById("panel-" + f).classList.contains("on")),
    faces: [...document.querySelectorAll(".en")].map((b) => b.textContent),
    seed: document.getElementById("seedRo").textContent,
    rpm: document.querySelector('.seg[data-param="VINYL_RPM"] .sel').textContent,
    conceal: document.querySelector('select[data-param="PACKET_CONCEAL"]').selectedIndex,
    div: document.querySelector('select[data-param="CLOCK_SYNC_DIV"]').selectedIndex,
    sync: document.getElementById("viewSync").classList.contains("active"),
    stem: document.querySelector('.knob[data-param="MIX"] .stem').style.transform,
    fonts: ["diceBtn", "gear-btn", "preset-save", "tooltip"].map((id) =>
      getComputedStyle(document.getElementById(id)).fontFamily.includes("EB Garamond"))
  }));
  // Every button, drop-down, menu and the tooltip is set in the serif, except the die.
  assert.deepEqual(state.fonts, [false, true, true, true]);
  assert.deepEqual(state.on, [true, true, true, false, false, false, false]);
  assert.deepEqual(state.faces, ["On", "On", "On", "Off", "Off", "Off", "Off"]);
  assert.equal(state.seed, "0000");
  assert.equal(state.rpm, "33⅓");
  assert.equal(state.conceal, 2);
  assert.equal(state.div, 2);
  assert.equal(state.sync, true);
  assert.equal(state.stem, "rotate(135deg)");
  await page.close();
});

test("knob drags move the value by 0.005 per pixel, 0.001 with Shift, as one gesture", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);

  await dragKnob(page, "TAPE_PROB", [{ dy: -100 }]);
  await eventually(async () => Math.round(await normalised(page, "TAPE_PROB") * 1e6) / 1e6, 0.75);
  await eventually(() => readout(page, "TAPE_PROB"), "75 %");
  let log = await relayLog(page, "TAPE_PROB");
  assert.equal(log[0], "sliderDragStarted");
  assert.equal(log.at(-1), "sliderDragEnded");
  assert.equal(log.filter((e) => e === "sliderDragStarted").length, 1);

  await dragKnob(page, "TAPE_HISS", [{ dy: -100, shift: true }]);
  await eventually(async () => Math.round(await normalised(page, "TAPE_HISS") * 1e6) / 1e6, 0.1);

  // Shift pressed halfway slows only the rest of the drag.
  await dragKnob(page, "TAPE_WOW", [{ dy: -50 }, { dy: -50, shift: true }]);
  await eventually(async () => Math.round(await normalised(page, "TAPE_WOW") * 1e6) / 1e6, 0.3);

  // Past the top the value holds at 1; reversing moves it at once.
  await dragKnob(page, "VINYL_WEAR", [{ dy: -300 }, { dy: 20 }]);
  await eventually(async () => Math.round(await normalised(page, "VINYL_WEAR") * 1e6) / 1e6, 0.9);
  await page.close();
});

test("double-click returns a knob to its default through the reported skew", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);
  await setPlain(page, "CRUSH_ENABLE", 1);
  for (const [id, changed, text] of [["CRUSH_RATE", 900, "20.0 kHz"], ["CLOCK_FREE_RATE", 7, "2.0 Hz"],
                                      ["TAPE_RAMP", 300, "150 ms"]]) {
    await setPlain(page, id, changed);
    if (id === "CLOCK_FREE_RATE") await page.click("#clockModeSeg button[data-value='1']");
    await settle(page);
    await page.dblclick(`.knob[data-param="${id}"]`);
    await settle(page);
    await eventually(() => readout(page, id), text, id);
    // The two presses of a double-click open and close empty drags; the reset is its own gesture.
    const log = await relayLog(page, id);
    assert.deepEqual(log.slice(-3).map((e) => typeof e), ["string", "number", "string"], id);
    assert.equal(log.at(-3), "sliderDragStarted");
    assert.equal(log.at(-1), "sliderDragEnded");
  }
  await page.close();
});

test("each wheel event is one gesture of 0.02; no vertical movement lowers the value", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);
  const c = await knobCentre(page, "MIX");
  await page.mouse.move(c.x, c.y);
  await page.mouse.wheel(0, 0);
  await settle(page);
  await eventually(async () => Math.round(await normalised(page, "MIX") * 1e6) / 1e6, 0.98);
  await page.mouse.wheel(0, -120);
  await settle(page);
  await eventually(async () => Math.round(await normalised(page, "MIX") * 1e6) / 1e6, 1);
  const log = await relayLog(page, "MIX");
  assert.deepEqual(log, ["sliderDragStarted", 98, "sliderDragEnded", "sliderDragStarted", 100, "sliderDragEnded"]);
  const scrolled = await page.evaluate(() => document.scrollingElement.scrollTop);
  assert.equal(scrolled, 0);
  await page.close();
});

test("readouts format the reported plain value", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);
  const cases = [
    ["CRUSH_RATE", 999, "999 Hz"], ["CRUSH_RATE", 1000, "1.0 kHz"], ["CRUSH_RATE", 12345, "12.3 kHz"],
    ["CRUSH_ENV_AMT", 50, "+50 %"], ["CRUSH_ENV_AMT", -50, "-50 %"], ["CRUSH_ENV_AMT", 0, "0 %"],
    ["CRUSH_ENV_AMT", 0.1, "+0 %"], ["CRUSH_ENV_AMT", -0.4, "0 %"], ["TAPE_PROB", 12.5, "13 %"],
    ["CRUSH_BITS", 7.25, "7.3 bit"], ["CD_SEVERITY", 0.85, "0.85"], ["CRUSH_DITHER", 1.5, "1.50 LSB"]
  ];
  for (const [id, v, text] of cases) {
    await setPlain(page, id, v);
    await eventually(() => readout(page, id), text, `${id} ${v}`);
  }
  await setPlain(page, "SEED", 7);
  assert.equal(await page.textContent("#seedRo"), "0007");
  await setPlain(page, "SEED", 9999);
  assert.equal(await page.textContent("#seedRo"), "9999");
  await page.close();
});

test("enable buttons, Hard Edges, segments, drop-downs and the clock swap write and redraw", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);

  await page.click('.en[data-param="CODEC_ENABLE"]');
  await settle(page);
  await eventually(() => relayLog(page, "CODEC_ENABLE"), [true]);
  assert.equal(await page.evaluate(() => document.getElementById("panel-codec").className), "panel dense on");
  assert.equal(await page.textContent('.en[data-param="CODEC_ENABLE"]'), "On");
  assert.equal(await page.evaluate(() => document.getElementById("led-codec").classList.contains("lit")), true);

  await page.click('.en[data-param="TAPE_ENABLE"]');
  await settle(page);
  await eventually(() => hostCall(page, "plain", "TAPE_ENABLE"), 0);
  assert.equal(await page.evaluate(() => document.getElementById("panel-tape").classList.contains("off")), true);

  await page.click("#edgeBtn");
  await settle(page);
  await eventually(() => hostCall(page, "plain", "HARD_EDGES"), 1);
  assert.equal(await page.evaluate(() => document.getElementById("edgeBtn").classList.contains("on")), true);

  await page.click('.seg[data-param="VINYL_RPM"] button[data-value="2"]');
  await settle(page);
  await eventually(() => relayLog(page, "VINYL_RPM"), [1]);
  assert.equal(await page.textContent('.seg[data-param="VINYL_RPM"] .sel'), "78");

  await page.click('.en[data-param="PACKET_ENABLE"]');
  await settle(page);
  await page.selectOption('select[data-param="PACKET_CONCEAL"]', "1");
  await settle(page);
  await eventually(() => relayLog(page, "PACKET_CONCEAL"), [1 / 3]);
  await eventually(() => hostCall(page, "plain", "PACKET_CONCEAL"), 1);

  // The host switches the clock: the slot swaps with no page input.
  await setPlain(page, "CLOCK_MODE", 1);
  assert.deepEqual(await page.evaluate(() => ["viewSync", "viewFree"].map((id) =>
    document.getElementById(id).classList.contains("active"))), [false, true]);
  await setPlain(page, "CLOCK_SYNC_DIV", 6);
  assert.equal(await page.evaluate(() => document.querySelector('select[data-param="CLOCK_SYNC_DIV"]').selectedIndex), 6);
  await page.close();
});

test("a plate that is off cannot be operated, but its enable button works", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);
  const c = await knobCentre(page, "CRUSH_BITS");
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x, c.y - 60);
  await page.mouse.up();
  await page.click('.seg[data-param="CODEC_MODE"] button[data-value="1"]', { force: true });
  await settle(page);
  await eventually(() => relayLog(page, "CRUSH_BITS"), []);
  await eventually(() => relayLog(page, "CODEC_MODE"), []);
  await page.click('.en[data-param="CRUSH_ENABLE"]');
  await settle(page);
  await eventually(() => hostCall(page, "plain", "CRUSH_ENABLE"), 1);
  await page.close();
});

test("the die reseeds in one gesture and pulses the readout", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);
  await page.click("#diceBtn");
  await settle(page);
  const log = await relayLog(page, "SEED");
  assert.equal(log.length, 3);
  assert.equal(log[0], "sliderDragStarted");
  assert.equal(log[2], "sliderDragEnded");
  assert.ok(Number.isInteger(log[1]) && log[1] >= 0 && log[1] <= 9999);
  assert.equal(await page.textContent("#seedRo"), String(log[1]).padStart(4, "0"));
  const face = await page.textContent("#diceBtn");
  assert.ok(face.codePointAt(0) >= 0x2680 && face.codePointAt(0) <= 0x2685);
  assert.equal(await page.evaluate(() => document.getElementById("seedRo").classList.contains("pulse")), true);
  await page.close();
});

test("lamps light for at least 120 ms per report, then go dark; bad payloads are ignored", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 200);
  // Samples the lamps on every frame for 400 ms after the page handled one report.
  const sample = (payload) => page.evaluate((p) => new Promise((resolve) => {
    const samples = [];
    let handledAt = null;
    window.__JUCE__.backend.addEventListener("ledUpdate", () => { if (handledAt === null) handledAt = performance.now(); });
    window.__kestruneHost.ledUpdate(p);
    const poll = () => {
      if (handledAt !== null)
        samples.push([performance.now() - handledAt, ["tape", "cd", "vinyl", "packet", "rot"]
          .filter((f) => document.getElementById("led-" + f).classList.contains("lit")).join(",")]);
      if (handledAt === null || performance.now() - handledAt < 400) requestAnimationFrame(poll);
      else resolve(samples);
    };
    poll();
  }), payload);
  const dark = () => page.waitForFunction(() => document.querySelectorAll(
    "#led-tape.lit, #led-cd.lit, #led-vinyl.lit, #led-packet.lit, #led-rot.lit").length === 0);

  const samples = await sample('{"mask":17}');
  assert.ok(samples.length > 0);
  for (const [dt, lit] of samples) if (dt < 120) assert.equal(lit, "tape,rot", `at ${dt} ms`);
  await dark();

  for (const payload of ["not json", '{"other":1}', "{}"]) {
    const quiet = await sample(payload);
    assert.ok(quiet.every(([, lit]) => lit === ""), payload);
  }
  const parsed = await sample({ mask: 2 });
  assert.equal(parsed[0][1], "cd");
  await dark();
  // Packet lights even with its plate off, at the plate's dimmed opacity.
  const packet = await sample('{"mask":8}');
  assert.equal(packet[0][1], "packet");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("led-packet")).opacity), "0.3");
  await page.close();
});

test("no lamp lights at load before any report, however early the page starts", async () => {
  // The page's clock is held at 0 for its first 5 s (as if the page started at once) and
  // every lamp is watched from the first moment of the document: a lamp whose last activity
  // started at 0 rather than at "never" would light there.
  const page = await openPage(shared.browser, shared.server, {}, (p) => p.addInitScript(() => {
    const realNow = performance.now.bind(performance);
    performance.now = () => (realNow() < 5000 ? 0 : realNow());
    window.__litAtLoad = [];
    new MutationObserver((records) => {
      for (const r of records) if (r.target.classList?.contains("lit")) window.__litAtLoad.push(r.target.id);
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["class"] });
  }));
  await page.waitForFunction(() => window.__kestruneHost.log.length > 0);
  await settle(page, 250);   // several renders of the 50 ms lamp timer
  const held = await page.evaluate(() => performance.now() === 0);
  const lit = await page.evaluate(() => window.__litAtLoad.filter((id) => !["led-codec", "led-crush"].includes(id)));
  assert.ok(held, "the page started within the held clock");
  assert.deepEqual(lit, []);
  await page.close();
});

test("the settings popover opens from the gear and closes on an outside press or Escape", async () => {
  const page = await openPage(shared.browser, shared.server);
  await settle(page, 150);
  const open = () => page.evaluate(() => [!document.getElementById("settings-popover").hidden,
    document.getElementById("gear-btn").getAttribute("aria-expanded")]);
  assert.deepEqual(await open(), [false, "false"]);
  await page.click("#gear-btn");
  assert.deepEqual(await open(), [true, "true"]);
  const c = await knobCentre(page, "MIX");
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  assert.deepEqual(await open(), [false, "false"]);
  await page.mouse.up();
  await page.click("#gear-btn");
  await page.keyboard.press("Escape");
  assert.deepEqual(await open(), [false, "false"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "gear-btn");
  await page.close();
});

// Starts and ends of one parameter's host gestures, in order, and every value sent outside one.
function gestureShape(log) {
  const shape = { gestures: 0, unbalanced: [], outside: [] };
  let open = false;
  log.forEach((entry, i) => {
    if (entry === "sliderDragStarted") {
      if (open) shape.unbalanced.push(`second start at ${i}`);
      else shape.gestures += 1;
      open = true;
    } else if (entry === "sliderDragEnded") {
      if (!open) shape.unbalanced.push(`end without start at ${i}`);
      open = false;
    } else if (!open) {
      shape.outside.push(entry);
    }
  });
  if (open) shape.unbalanced.push("left open");
  return shape;
}

// Drives one knob with pointer, wheel and double-click events as the browser delivers them, two
// pointers included (the mouse is pointer 1, a second finger or pen pointer 2).
const playOnKnob = (page, id, steps) => page.evaluate(([param, script]) => {
  const knob = document.querySelector(`.knob[data-param="${param}"]`);
  const r = knob.getBoundingClientRect();
  const x = r.left + r.width / 2;
  let y = r.top + r.height / 2;
  for (const [kind, pointerId = 1, dy = 0] of script) {
    y += dy;
    const pointer = (type) => knob.dispatchEvent(new PointerEvent(type, { pointerId, clientX: x, clientY: y,
      bubbles: true, cancelable: true, isPrimary: pointerId === 1, pointerType: pointerId === 1 ? "mouse" : "touch" }));
    if (kind === "wheel") knob.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    else if (kind === "dblclick") knob.dispatchEvent(new MouseEvent("dblclick", { clientX: x, clientY: y, bubbles: true }));
    else pointer("pointer" + kind);
  }
}, [id, steps]);

test("one gesture start and one end per gesture, whatever pointers, wheel and double-click overlap", async () => {
  const page = await openPage(shared.browser, shared.server);
  await eventually(() => readout(page, "MIX"), "100 %");
  const cases = [
    // name, events on the knob, gestures the host sees
    ["a wheel turn during a drag", [["down"], ["move", 1, -20], ["wheel"], ["move", 1, -20], ["up"]], 1],
    ["a second pointer pressed and lifted during a drag", [["down"], ["down", 2], ["move", 1, -10], ["up", 2], ["move", 1, -10], ["up"]], 1],
    ["the first pointer lifted before the second", [["down"], ["down", 2], ["up"], ["move", 2, -30], ["up", 2]], 1],
    ["a double-click during a drag", [["down"], ["dblclick"], ["move", 1, -10], ["up"]], 1],
    ["a cancelled press, then a new press", [["down"], ["move", 1, -10], ["cancel"], ["down"], ["up"]], 2],
    ["a press whose release never reached the knob, then another", [["down"], ["down"], ["up"]], 2],
    ["two wheel turns", [["wheel"], ["wheel"]], 2],
    ["a release and a cancel with no press", [["up"], ["cancel"], ["up", 2]], 0],
    ["a double-click alone", [["dblclick"]], 1]
  ];
  for (const [name, steps, gestures] of cases) {
    const before = (await relayLog(page, "MIX")).length;
    await playOnKnob(page, "MIX", steps);
    const log = (await relayLog(page, "MIX")).slice(before);
    assert.deepEqual(gestureShape(log), { gestures, unbalanced: [], outside: [] }, `${name}: ${JSON.stringify(log)}`);
  }
  await page.close();
});

test("a wheel turn during a real mouse drag stays inside its one gesture", async () => {
  const page = await openPage(shared.browser, shared.server);
  await eventually(() => readout(page, "TAPE_PROB"), "25 %");
  const c = await knobCentre(page, "TAPE_PROB");
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x, c.y - 20);
  await page.mouse.wheel(0, -100);
  await page.mouse.move(c.x, c.y - 40);
  await page.mouse.up();
  // Value: 0.25 + 20 px × 0.005 + one wheel step + 20 px × 0.005 = 0.47.
  await eventually(async () => Math.round(await normalised(page, "TAPE_PROB") * 1e6) / 1e6, 0.47);
  const log = await relayLog(page, "TAPE_PROB");
  assert.deepEqual(gestureShape(log), { gestures: 1, unbalanced: [], outside: [] }, JSON.stringify(log));
  await page.close();
});

test("a plate that is off is out of the tab order and ignores keys; on again, it is reachable", async () => {
  const page = await openPage(shared.browser, shared.server);
  await page.waitForFunction(() => document.getElementById("panel-tape").classList.contains("on")
    && document.getElementById("panel-codec").classList.contains("off"));
  // Every element the Tab key reaches, from the top of the page round to the top again.
  const tabWalk = async () => {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const reached = [];
    for (let i = 0; i < 80; ++i) {
      await page.keyboard.press("Tab");
      const where = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const plate = el.closest(".panel");
        return { plate: plate ? plate.id : "", body: el.closest(".p-body") !== null, off: el.closest(".panel.off") !== null,
                 what: el.dataset.value !== undefined ? el.closest("[data-param]").dataset.param + ":" + el.dataset.value
                   : (el.dataset.param || el.id || el.className) };
      });
      if (where === null) break;
      if (reached.some((r) => r.what === where.what)) break;
      reached.push(where);
    }
    return reached;
  };
  const before = await tabWalk();
  assert.ok(before.some((r) => r.what === "VINYL_RPM:1"), "a plate that is on is reachable");
  assert.deepEqual(before.filter((r) => r.body && r.off).map((r) => r.what), []);

  // Keys sent to a control of an off plate that has the focus anyway change nothing.
  const keyCases = [
    ['.seg[data-param="CODEC_MODE"] button[data-value="1"]', ["Enter", " "], "CODEC_MODE"],
    ['.seg[data-param="CODEC_MAINS"] button[data-value="1"]', ["Enter", " "], "CODEC_MAINS"],
    ['select[data-param="PACKET_CONCEAL"]', ["ArrowDown", "End", "Home"], "PACKET_CONCEAL"]
  ];
  for (const [selector, keys, id] of keyCases) {
    await page.focus(selector);
    for (const key of keys) await page.keyboard.press(key);
    await eventually(() => relayLog(page, id), [], selector);
  }
  assert.equal(await page.evaluate(() => document.querySelector('select[data-param="PACKET_CONCEAL"]').selectedIndex), 2);

  // Turned on, the Codec plate's controls are in the tab order and answer keys.
  await page.click('.en[data-param="CODEC_ENABLE"]');
  await page.waitForFunction(() => document.getElementById("panel-codec").classList.contains("on"));
  const after = await tabWalk();
  assert.ok(after.some((r) => r.what === "CODEC_MODE:1"), JSON.stringify(after.map((r) => r.what)));
  await page.focus('.seg[data-param="CODEC_MODE"] button[data-value="1"]');
  await page.keyboard.press("Enter");
  await eventually(() => relayLog(page, "CODEC_MODE"), [1]);
  await page.close();
});
