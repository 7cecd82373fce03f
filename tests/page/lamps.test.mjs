// The lamps' glow in headless Chromium, on a clock the test moves: how it pulses, what it draws and
// what it leaves alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { createRequire } from "node:module";
import { shareServerAndBrowser, openPage } from "./harness.mjs";

const shared = shareServerAndBrowser();

const nodeModules = process.env.KESTRUNE_NODE_MODULES
  || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../third_party/node/node_modules");
const { PNG } = createRequire(path.join(nodeModules, "noop.js"))("playwright-core/lib/utilsBundle");

const LAMPS = ["tape", "cd", "vinyl", "packet", "codec", "crush", "rot"];
const PERIOD_MS = 3000;

// The page on a clock that stands still from the start but for the test's steps, however long
// the page takes to load. Its first two seconds pass before the test looks: the relays' first
// reports and the preset band's questions are answered.
async function pageOnClock() {
  const page = await openPage(shared.browser, shared.server, {}, async (p) => {
    await p.clock.install({ time: 0 });
    await p.clock.pauseAt(1000);
  });
  await page.clock.runFor(2000);
  return page;
}

const host = (page, fn, ...args) => page.evaluate(([f, a]) => window.__kestruneHost[f](...a), [fn, args]);
const report = (page, mask) => host(page, "ledUpdate", JSON.stringify({ mask }));

// The browser's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1).
function easeInOut(u) {
  const x = (s) => 3 * 0.42 * s * (1 - s) ** 2 + 3 * 0.58 * s * s * (1 - s) + s ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 50; ++i) {
    const mid = (low + high) / 2;
    if (x(mid) < u) low = mid;
    else high = mid;
  }
  const s = (low + high) / 2;
  return 3 * s * s - 2 * s ** 3;
}

// The pulse at a moment of the page's clock: 0 (3 px) at the period's start, 1 (8 px) half way.
function pulseAt(now) {
  const phase = (now % PERIOD_MS) / PERIOD_MS;
  return easeInOut(phase < 0.5 ? 2 * phase : 2 - 2 * phase);
}

// Each lamp's glow as [blur in px, alpha of its colour], or null when it has none, and the clock.
const readGlows = (page) => page.evaluate((lamps) => {
  const glows = {};
  for (const lamp of lamps) {
    const shadow = getComputedStyle(document.getElementById("led-" + lamp), "::before").boxShadow;
    const match = /^rgba?\(([^)]*)\) 0px 0px ([0-9.]+)px 0px, rgba\(107, 142, 53, 0\.9\) 0px 0px 2px 0px$/.exec(shadow);
    if (match === null) {
      glows[lamp] = shadow === "none" ? null : shadow;
      continue;
    }
    const channels = match[1].split(",").map(Number);
    glows[lamp] = { colour: channels.slice(0, 3).join(","), alpha: channels.length > 3 ? channels[3] : 1, blur: Number(match[2]) };
  }
  return { now: performance.now(), glows };
}, LAMPS);

// Samples the glows every 10 ms of the clock for `ms`, while reports keep the tape (its plate on)
// and packet (its plate off) lamps lit.
async function sampleGlows(page, ms) {
  const samples = [];
  for (let t = 0; t < ms; t += 10) {
    if (t % 30 === 0) await report(page, 1 | 8);
    await page.clock.runFor(10);
    samples.push(await readGlows(page));
  }
  return samples;
}

test("a lit lamp pulses every 3 s, eased in and out from 3 to 8 px, in a few steps, every lit lamp alike", async () => {
  const page = await pageOnClock();
  await host(page, "setPlain", "CODEC_ENABLE", 1);
  await host(page, "setPlain", "CRUSH_ENABLE", 1);
  const samples = await sampleGlows(page, 2 * PERIOD_MS);
  const lit = ["tape", "packet", "codec", "crush"];

  const levels = samples.map(({ now, glows }) => {
    for (const lamp of lit) assert.deepEqual(glows[lamp], glows.codec, `${lamp} at ${now} ms`);
    for (const lamp of ["cd", "vinyl", "rot"]) assert.equal(glows[lamp], null, `${lamp} is dark`);
    const { colour, alpha, blur } = glows.codec;
    const level = (blur - 3) / 5;
    assert.equal(colour, "139,168,112");
    assert.ok(level >= 0 && level <= 1, `blur ${blur} px at ${now} ms`);
    assert.ok(Math.abs(alpha - (0.5 + 0.45 * level)) < 1 / 255, `alpha ${alpha} at blur ${blur} px`);
    // Within one step of the eased pulse: a step is a sixth of the way up or down, and a new
    // step shows at the next render, at most 50 ms late.
    assert.ok(Math.abs(level - pulseAt(now)) < 0.25, `level ${level} at ${now} ms, the pulse ${pulseAt(now)}`);
    return level;
  });

  const perPeriod = PERIOD_MS / 10;
  const steps = new Set(levels.slice(0, perPeriod)).size;
  assert.ok(steps >= 8 && steps <= 16, `${steps} steps in a period`);
  assert.ok(Math.min(...levels) < 0.05 && Math.max(...levels) > 0.95, "the glow runs from 3 to 8 px");
  for (let i = 0; i < perPeriod; ++i) {
    assert.equal(levels[i + perPeriod], levels[i], `a period after ${samples[i].now} ms`);
    assert.notEqual(levels[i + perPeriod / 2], levels[i], `half a period after ${samples[i].now} ms`);
  }
  await page.close();
});

test("pictures of a lit lamp half a period apart always differ", async () => {
  const page = await pageOnClock();
  await host(page, "setPlain", "CODEC_ENABLE", 1);
  await page.clock.runFor(100);
  const box = await page.locator("#led-codec").boundingBox();
  const clip = { x: box.x - 14, y: box.y - 14, width: box.width + 28, height: box.height + 28 };
  const shots = [];
  for (let t = 0; t <= PERIOD_MS * 1.5; t += 100) {
    shots.push(await page.screenshot({ clip }));
    await page.clock.runFor(100);
  }
  const halfPeriod = PERIOD_MS / 2 / 100;
  for (let i = 0; i + halfPeriod < shots.length; ++i)
    assert.notDeepEqual(shots[i + halfPeriod], shots[i], `pictures at ${i * 100} and ${i * 100 + PERIOD_MS / 2} ms`);
  await page.close();
});

// The lamps as one box each, drawn the way the lamp's look is written down: grey at 0.3 when dark,
// the green disk with the glow's shadow on the box itself when lit, the whole lamp at 0.3 on a
// plate that is off. The box stays positioned as the lamp is, so both are drawn at the same point
// of the page's order (after the plate's inner rule, which the glow's faint edge reaches).
const DRAWN_ON_THE_BOX = `
  .led::before, .led::after { display: none; }
  .led { position: relative; background: var(--brown-border); opacity: 0.3; }
  .led.lit { background: radial-gradient(circle at 38% 32%, #b3cc97, var(--green-light) 55%, var(--green-mid) 95%);
             box-shadow: var(--glow-as-drawn); opacity: 1; }
  .panel.off .led, .panel.off .led.lit { opacity: 0.3; }`;

function largestDifference(a, b) {
  const [x, y] = [PNG.sync.read(a), PNG.sync.read(b)];
  let largest = 0;
  for (let i = 0; i < x.data.length; ++i) largest = Math.max(largest, Math.abs(x.data[i] - y.data[i]));
  return largest;
}

test("every lamp, lit or dark, on a plate on or off, looks as one box drawn as written", async () => {
  const page = await pageOnClock();
  await host(page, "setPlain", "CODEC_ENABLE", 1);
  // Each lamp with as much around it as its glow reaches: the corners of the plate nearby are
  // redrawn with their edges smoothed a little differently from one picture to the next.
  const pictures = async () => {
    const result = {};
    for (const lamp of LAMPS) {
      const box = await page.locator("#led-" + lamp).boundingBox();
      result[lamp] = await page.screenshot({ clip: { x: box.x - 10, y: box.y - 10, width: box.width + 20, height: box.height + 20 } });
    }
    return result;
  };

  // A step of the pulse each time, through a whole period.
  for (let t = 0; t < PERIOD_MS; t += 250) {
    await report(page, 1 | 8);   // tape lit on its plate, packet lit on a plate that is off
    await page.clock.runFor(20);
    const shown = await pictures();
    const reference = await page.addStyleTag({ content: DRAWN_ON_THE_BOX });
    await page.evaluate(() => {
      for (const led of document.querySelectorAll(".led"))
        led.style.setProperty("--glow-as-drawn", getComputedStyle(led, "::before").boxShadow);
    });
    const drawn = await pictures();
    await reference.evaluate((tag) => tag.remove());
    for (const lamp of LAMPS)
      assert.ok(largestDifference(shown[lamp], drawn[lamp]) <= 1, `${lamp} at ${t} ms`);
    await page.clock.runFor(230);
  }
  await page.close();
});

test("lamps never change their own box, and change nothing while they are dark", async () => {
  const page = await pageOnClock();
  const boxes = () => page.evaluate((lamps) => lamps.map((lamp) => {
    const led = document.getElementById("led-" + lamp);
    const style = getComputedStyle(led);
    return [lamp, led.classList.contains("lit"), style.width, style.height, style.opacity, style.boxShadow,
            style.backgroundColor, style.backgroundImage, style.position];
  }), LAMPS);
  const asOwnBox = (rows) => rows.map(([lamp, , ...box]) => [lamp, ...box]);

  // The plates as the parameters start: tape, CD and vinyl on, the others off.
  const dark = await boxes();
  assert.deepEqual(dark.map(([, lit]) => lit), LAMPS.map(() => false));
  await host(page, "setPlain", "CODEC_ENABLE", 1);
  await report(page, 1 | 8);
  await page.clock.runFor(20);
  const lit = await boxes();
  assert.deepEqual(lit.map(([lamp, isLit]) => [lamp, isLit]),
                   LAMPS.map((lamp) => [lamp, ["tape", "packet", "codec"].includes(lamp)]));
  const codecOn = (rows) => rows.map((row) => (row[0] === "codec" ? [...row.slice(0, 4), "1", ...row.slice(5)] : row));
  assert.deepEqual(asOwnBox(lit), asOwnBox(codecOn(dark)));
  for (const [lamp, , width, height, opacity, shadow, background, image, position] of lit) {
    assert.deepEqual([width, height, shadow, background, image, position],
                     ["9px", "9px", "none", "rgba(0, 0, 0, 0)", "none", "relative"], lamp);
    assert.equal(opacity, ["packet", "crush", "rot"].includes(lamp) ? "0.3" : "1", lamp);
  }

  // Dark again, with reports that light nothing: not one change anywhere in the page.
  await host(page, "setPlain", "CODEC_ENABLE", 0);
  await page.clock.runFor(500);
  await page.evaluate(() => {
    window.__changes = [];
    new MutationObserver((records) => window.__changes.push(...records.map((r) => r.type + " " + (r.target.id || r.target.nodeName))))
      .observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
  });
  for (let t = 0; t < PERIOD_MS; t += 33) {
    await report(page, 0);
    await page.clock.runFor(33);
  }
  assert.deepEqual(await page.evaluate(() => window.__changes), []);

  // One steady lamp lit: its glow changes once per step, and nothing else changes.
  await host(page, "setPlain", "CRUSH_ENABLE", 1);
  await page.clock.runFor(100);
  await page.evaluate(() => { window.__changes = []; });
  for (let t = 0; t < PERIOD_MS; t += 33) {
    await report(page, 0);
    await page.clock.runFor(33);
  }
  const changes = await page.evaluate(() => window.__changes);
  assert.ok(changes.every((change) => change === "attributes led-crush"), String(changes));
  assert.ok(changes.length >= 8 && changes.length <= 16, `${changes.length} changes in a period`);
  await page.close();
});
