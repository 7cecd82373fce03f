// Serves the editor page the way the plug-in's resource provider does (the same eleven paths,
// MIME types and nothing else) on 127.0.0.1, and opens it in Debian's headless Chromium with
// the bridge stand-in injected ahead of the page's own scripts.
import { before, after } from "node:test";
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
const pageDir = path.join(repoRoot, "Source/page");
const juceScripts = path.join(repoRoot, "third_party/juce-8.0.6/modules/juce_gui_extra/native/javascript");
const fontDir = path.join(repoRoot, "third_party/page-fonts");

const nodeModules = process.env.KESTRUNE_NODE_MODULES || path.join(repoRoot, "third_party/node/node_modules");
const require = createRequire(path.join(nodeModules, "noop.js"));
const { chromium } = require("playwright-core");

// Path, file, MIME type: what the plug-in serves.
export const RESOURCES = [
  ["/", path.join(pageDir, "index.html"), "text/html"],
  ["/index.html", path.join(pageDir, "index.html"), "text/html"],
  ["/js/i18n.js", path.join(pageDir, "js/i18n.js"), "application/javascript; charset=utf-8"],
  ["/js/juce/index.js", path.join(juceScripts, "index.js"), "application/javascript"],
  ["/js/juce/check_native_interop.js", path.join(juceScripts, "check_native_interop.js"), "application/javascript"],
  ["/modules/preset-manager.js", path.join(pageDir, "modules/preset-manager.js"), "application/javascript"],
  ["/img/paper.jpg", path.join(pageDir, "img/paper.jpg"), "image/jpeg"],
  ["/img/specimen.webp", path.join(pageDir, "img/specimen.webp"), "image/webp"],
  ["/css/eb-garamond.css", path.join(pageDir, "css/eb-garamond.css"), "text/css; charset=utf-8"],
  ["/fonts/EBGaramond-Regular.woff2", path.join(fontDir, "EBGaramond-Regular.woff2"), "font/woff2"],
  ["/fonts/EBGaramond-Italic.woff2", path.join(fontDir, "EBGaramond-Italic.woff2"), "font/woff2"],
  ["/fonts/EBGaramond-Bold.woff2", path.join(fontDir, "EBGaramond-Bold.woff2"), "font/woff2"]
];

export async function startServer() {
  const table = new Map(RESOURCES.map(([p, file, mime]) => [p, { file, mime }]));
  const requested = [];
  const missing = [];
  const server = createServer(async (req, res) => {
    const urlPath = req.url.split("?")[0];
    // The browser asks for a site icon on its own; the page itself never refers to one.
    if (urlPath === "/favicon.ico") {
      res.writeHead(204);
      res.end();
      return;
    }
    requested.push(urlPath);
    const entry = table.get(urlPath);
    if (!entry) {
      missing.push(urlPath);
      res.writeHead(404);
      res.end();
      return;
    }
    const bytes = await readFile(entry.file);
    res.writeHead(200, { "Content-Type": entry.mime, "Content-Length": bytes.length, "Cache-Control": "no-store" });
    res.end(bytes);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requested,
    missing,
    close: () => new Promise((resolve) => server.close(resolve))
  };
}

export async function launchBrowser() {
  const userDataDir = await mkdtemp(path.join(tmpdir(), "kestrune-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 900, height: 740 },
    deviceScaleFactor: 1,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--font-render-hinting=none"]
  });
  // Every request that is not for the local server is recorded: the page must make none.
  const offline = [];
  context.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith("http://127.0.0.1:") && !url.startsWith("data:")) offline.push(url);
  });
  return {
    context,
    offline,
    close: async () => {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    }
  };
}

// One page server and one browser for all the tests of a file: started before the first test,
// closed after the last.
export function shareServerAndBrowser() {
  const shared = {};
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

let injected;
async function bridgeScripts() {
  if (!injected) {
    injected = {
      standIn: await readFile(path.join(here, "bridge-stand-in.js"), "utf8"),
      interop: await readFile(path.join(juceScripts, "check_native_interop.js"), "utf8")
    };
  }
  return injected;
}

// Opens the page with the bridge stand-in; config presets the plug-in's side (settings,
// user presets, functions that never answer).
export async function openPage(browser, server, config = {}, beforeLoad = null) {
  const { standIn, interop } = await bridgeScripts();
  const page = await browser.context.newPage();
  if (beforeLoad) await beforeLoad(page);
  const consoleLines = [];
  page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
  page.on("pageerror", (e) => consoleLines.push({ type: "pageerror", text: String(e) }));
  await page.addInitScript({
    content: [
      `window.__kestruneConfig = ${JSON.stringify(config)};`,
      "window.__JUCE__ = { postMessage: (message) => window.__kestruneHost.receive(message) };",
      standIn,
      interop,
      "Object.assign(window.__JUCE__.initialisationData, window.__kestruneBridgeNames,"
        + " { __juce__platform: ['linux'], __juce__registeredGlobalEventIds: [] });"
    ].join("\n")
  });
  await page.goto(server.url);
  await page.evaluate(() => document.fonts.ready);
  page.consoleLines = consoleLines;
  return page;
}

export async function settle(page, ms = 60) {
  await page.waitForTimeout(ms);
}

// Waits until an asynchronous reading equals the expected value (deeply), so that checks of
// what arrives through the bridge do not depend on how fast a loaded machine delivers it.
export async function eventually(read, expected, message, timeoutMs = 5000) {
  const { isDeepStrictEqual } = await import("node:util");
  const deadline = Date.now() + timeoutMs;
  let value;
  for (;;) {
    value = await read();
    if (isDeepStrictEqual(value, expected) || Date.now() > deadline) break;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  const assert = (await import("node:assert/strict")).default;
  assert.deepEqual(value, expected, message);
}
