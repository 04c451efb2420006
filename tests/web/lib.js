// Shared by the browser suite and the web benchmark: Debian's chromium driven by puppeteer-core,
// SwiftShader for WebGL, a phone's viewport and touch, and the page's console collected.
"use strict";
const puppeteer = require("puppeteer-core");
const fs = require("fs");
const os = require("os");
const path = require("path");

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

async function launch(profileDir) {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profileDir || fs.mkdtempSync(path.join(os.tmpdir(), "runner-chromium-")),
    args: ["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-sandbox",
           "--autoplay-policy=no-user-gesture-required", "--disable-dev-shm-usage", "--mute-audio"],
  });
}

// A phone held upright (390 x 844) or on its side, at device pixel ratio 2, with touch.
async function phonePage(browser, landscape) {
  const page = await browser.newPage();
  const [w, h] = landscape ? [844, 390] : [390, 844];
  await page.setViewport({ width: w, height: h, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: !!landscape });
  page.consoleLines = [];
  page.problems = [];
  page.on("console", (m) => {
    const text = m.text();
    page.consoleLines.push(text);
    if (m.type() === "error" || m.type() === "warning" || m.type() === "warn") page.problems.push(`${m.type()}: ${text}`);
  });
  page.on("pageerror", (e) => page.problems.push(`pageerror: ${e.message}`));
  return page;
}

// Waits for a console line that starts with `prefix` (and passes `test`, when given) and was logged
// after `from` lines; returns it.
async function consoleLine(page, prefix, from = 0, timeoutMs = 60000, test = null) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    for (let i = from; i < page.consoleLines.length; ++i) {
      const line = page.consoleLines[i];
      if (line.startsWith(prefix) && (!test || test(line))) return line;
    }
    if (Date.now() > end) throw new Error(`no console line "${prefix}" within ${timeoutMs} ms; last lines:\n` +
                                          page.consoleLines.slice(-15).join("\n"));
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Runs a script through the page's seam; returns { rc, dumps } with the parsed state dumps.
async function runScript(page, text, timeoutMs = 240000) {
  const from = page.consoleLines.length;
  const rc = await page.evaluate((t) => window.runnerScript(t), text);
  await consoleLine(page, "runner:script-end", from, timeoutMs);
  const dumps = page.consoleLines.slice(from).filter((l) => l.startsWith("runner:dump "))
    .map((l) => JSON.parse(l.slice("runner:dump ".length)));
  return { rc, dumps };
}

async function waitForGame(page, timeoutMs = 120000) {
  await page.waitForFunction(() => document.body.classList.contains("done"), { timeout: timeoutMs });
}

// A tap as a phone makes it: a touch down and up at a point of the viewport (CSS pixels).
async function tap(page, x, y) {
  await page.touchscreen.tap(x, y);
}

module.exports = { launch, phonePage, consoleLine, runScript, waitForGame, tap };
