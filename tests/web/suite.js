// The browser suite: the web build in Debian's chromium on a phone's viewport (touch, DPR 2).
//   node tests/web/suite.js [--site DIR] [--shots DIR]
// Serves the site (build/web/site) with scripts/serve-web on a free port, runs a handful of flows
// that would catch a broken port, and exits non-zero when one fails. --shots writes the README's
// pictures of the menu, a level and the shop, portrait and landscape, and runs nothing else.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const lib = require("./lib");

const root = path.resolve(__dirname, "..", "..");
const argv = process.argv.slice(2);
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const site = path.resolve(opt("--site", path.join(root, "build", "web", "site")));
const shots = opt("--shots", null);

// Browser notices about the platform rather than the game: SDL's audio still uses the deprecated
// ScriptProcessorNode (the only path its 2.26 release has).
const KNOWN_NOTICES = [/ScriptProcessorNode is deprecated/];

function serve() {
  return new Promise((resolve, reject) => {
    const p = spawn(path.join(root, "scripts", "serve-web"), ["--port", "0", site], { stdio: ["ignore", "pipe", "inherit"] });
    p.stdout.on("data", (d) => {
      const m = /http:\/\/[^ ]+\//.exec(String(d));
      if (m) resolve({ url: m[0], stop: () => p.kill() });
    });
    p.on("exit", (code) => reject(new Error(`serve-web ended (${code})`)));
  });
}

function planScript(level) {
  const plan = JSON.parse(fs.readFileSync(path.join(root, "assets", "plans", `level${level}.json`)));
  const route = plan.routes.find((r) => r.relive === -1);
  const events = [];
  for (const [frame, hold] of route.presses) events.push([frame, "down"], [frame + hold, "up"]);
  events.sort((a, b) => a[0] - b[0]);
  const lines = [];
  let at = 0;
  for (const [frame, what] of events) {
    if (frame > at) lines.push(`wait ${frame - at}`);
    lines.push(what);
    at = frame;
  }
  return { script: lines.join("\n"), coins: route.coins };
}

function problemsOf(page) { return page.problems.filter((p) => !KNOWN_NOTICES.some((k) => k.test(p))); }

function check(cond, what) { if (!cond) throw new Error(what); }

async function state(page, extra = "") {
  const r = await lib.runScript(page, `${extra}\ndump /tmp/state.json`);
  check(r.rc === 0, `script failed (${r.rc}): ${page.problems.slice(-3).join(" | ")}`);
  return r.dumps[r.dumps.length - 1];
}

// Taps the centre of a button of the newest panel that has it, as a finger would.
async function tapButton(page, dump, name) {
  const panel = [...dump.panels].reverse().find((p) => p.buttons && p.buttons[name]);
  check(panel, `no button ${name} in ${dump.panels.map((p) => p.class).join(", ")}`);
  const [x, y, w, h] = panel.buttons[name].rect;
  const scale = await page.evaluate(() => document.getElementById("canvas").width / document.getElementById("canvas").clientWidth);
  await lib.tap(page, (x + w / 2) / scale, (y + h / 2) / scale);
  await new Promise((r) => setTimeout(r, 150));  // the next animation frames take the touch
}

async function openGame(browser, url, landscape) {
  const page = await lib.phonePage(browser, landscape);
  await page.goto(url, { waitUntil: "domcontentloaded", timeout: 120000 });
  await lib.waitForGame(page);
  return page;
}

const flows = {
  async "portrait: menu, tutorial and level 1 by touch; a tap jumps; a hidden page pauses"(browser, url) {
    const page = await openGame(browser, url, false);
    let s = await state(page, "until scene MainScene\nwait 30");
    await tapButton(page, s, "btn_start");
    s = await state(page, "until panel NoviceguideBox 600\nwait 40");
    await tapButton(page, s, "btn_next");
    s = await state(page, "until scene GameScene 1200\nuntil panel GuideBox 600\nwait 40");
    await tapButton(page, s, "btn_next");
    s = await state(page, "until runner running 1200\nwait 30");
    check(s.runner && s.runner.startGo && !s.runner.isDie, "the runner does not run: " + JSON.stringify(s.runner));
    const x0 = s.runner.position[0];
    await lib.tap(page, 195, 600);
    s = await state(page, "wait 4");
    check(s.runner.playName === "jump" || s.runner.jumpNum > 0, "a tap did not jump: " + JSON.stringify(s.runner));
    check(s.runner.position[0] > x0, "the runner did not move on");
    // The page hidden (another tab, the phone's home screen): the run pauses as on a lost focus.
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
    await setHidden(true);
    await new Promise((r) => setTimeout(r, 300));
    s = await state(page, "wait 2");
    check(s.paused === true, "a hidden page did not pause the run: paused=" + s.paused);
    const away = s.runner.position[0];
    await new Promise((r) => setTimeout(r, 300));
    s = await state(page, "wait 2");
    check(s.runner.position[0] === away, "the run went on while the page was hidden");
    await setHidden(false);
    await new Promise((r) => setTimeout(r, 300));
    check(problemsOf(page).length === 0, problemsOf(page).join("\n"));
  },

  async "a stored plan reaches the reward panel; the gold survives a reload and a killed tab"(browser, url) {
    const page = await openGame(browser, url, true);
    const plan = planScript(1);
    let s = await state(page, ["until scene MainScene", "press onStart", "until panel NoviceguideBox", "press nextClick",
      "until scene GameScene", "press nextClick", "until runner running", plan.script,
      "until scene GameOverScene 1200", "until panel GameEndBox 600"].join("\n"));
    // The run starts at whatever step phase the page's real-time frames left, so a coin more or less
    // than the stored plan's count is fair; what the reward panel shows must be what is credited.
    const shown = s.panels.find((p) => p.class === "GameEndBox").labels.txt_gold;
    check(s.progress._leve === 2 && s.progress.gold === s.run.addGold && shown === `+${s.run.addGold}` &&
          Math.abs(s.run.addGold - plan.coins) <= 3,
          `the plan's ${plan.coins} coins were not credited: ${shown} shown, ${JSON.stringify(s.progress)}`);
    const gold = s.progress.gold;
    await page.reload({ waitUntil: "domcontentloaded", timeout: 120000 });
    await lib.waitForGame(page);
    s = await state(page, "until scene MainScene");
    check(s.progress.gold === gold && s.progress._leve === 2, "the reload lost the progress: " + JSON.stringify(s.progress));
    // A save, and the tab killed the moment the game says it is done (no page-hide flush to lean on).
    s = await state(page, "press onMusic\nwait 2");
    check(s.switches.music === false, "the music switch did not turn off");
    const session = await page.createCDPSession();
    // The renderer dies at once; the protocol never answers the call, so it is not waited for.
    await Promise.race([session.send("Page.crash").catch(() => {}), new Promise((r) => setTimeout(r, 1000))]);
    const again = await openGame(browser, url, true);
    s = await state(again, "until scene MainScene");
    check(s.switches.music === false && s.progress.gold === gold, "the killed tab lost the save: " + JSON.stringify(s));
    check(problemsOf(page).length === 0 && problemsOf(again).length === 0, problemsOf(page).concat(problemsOf(again)).join("\n"));
  },

  async "offline: a second visit starts from the service worker"(browser, url) {
    const page = await openGame(browser, url, false);
    await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.ready;
      for (let i = 0; i < 200 && !(reg.active && reg.active.state === "activated"); ++i) await new Promise((r) => setTimeout(r, 50));
    });
    await page.reload({ waitUntil: "domcontentloaded", timeout: 120000 });  // now controlled by the worker, whose install cached the game
    await lib.waitForGame(page);
    await page.setOfflineMode(true);
    await page.reload({ waitUntil: "domcontentloaded", timeout: 120000 });
    await lib.waitForGame(page);
    const s = await state(page, "until scene MainScene\nwait 10");
    check(s.scene === "MainScene", "offline start did not reach the menu");
    check(problemsOf(page).length === 0, problemsOf(page).join("\n"));
  },

  async "bad input: no WebGL 2, a corrupt saved record, an unreadable script"(browser, url) {
    const noGl = await lib.phonePage(browser, false);
    await noGl.evaluateOnNewDocument(() => {
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) { return kind === "webgl2" ? null : real.call(this, kind, ...rest); };
    });
    await noGl.goto(url, { waitUntil: "domcontentloaded", timeout: 120000 });
    await noGl.waitForFunction(() => /WebGL 2/.test(document.getElementById("message").textContent), { timeout: 60000 })
      .catch(() => {});
    const words = await noGl.$eval("#message", (e) => e.textContent);
    check(/WebGL 2/.test(words), "no words about WebGL 2 on the page: " + words);
    await new Promise((r) => setTimeout(r, 500));
    check(!(await noGl.evaluate(() => document.body.classList.contains("done"))), "the game started without WebGL 2");

    const page = await openGame(browser, url, false);
    await state(page, "until scene MainScene\npress onMusic\nwait 2");
    await page.evaluate(() => new Promise((resolve) => {
      FS.writeFile("/data/sdk_runer_userinfo", "{\"gold\": 12, broken");
      FS.syncfs(false, resolve);
    }));
    await page.reload({ waitUntil: "domcontentloaded", timeout: 120000 });
    await lib.waitForGame(page);
    const s = await state(page, "until scene MainScene");
    check(s.progress.gold === 0 && s.progress._leve === 1, "a corrupt record did not start a new player: " + JSON.stringify(s.progress));
    const kept = await page.evaluate(() => FS.readdir("/data").filter((f) => f.startsWith("sdk_runer_userinfo.corrupt-")));
    check(kept.length === 1, "the corrupt record was not kept aside: " + kept);
    check(problemsOf(page).length === 0, problemsOf(page).join("\n"));

    // IndexedDB refuses the copy (a full quota): the player is told, as for a full disk.
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = function () { throw new DOMException("the quota is full", "QuotaExceededError"); };
    });
    await state(page, "press onMusic\nwait 2");  // the copy fails once the script has given the page back
    const told = await state(page, "wait 5");
    check(told.panels.some((p) => p.class === "SysTips" && p.labels.txt_info === "Progress could not be saved"),
          "a save IndexedDB refused was not told: " + JSON.stringify(told.panels.map((p) => p.class)));

    for (const bad of ["no-such-script.txt", "../runner.html", "/etc/passwd"]) {
      const p = await lib.phonePage(browser, false);
      await p.goto(url + "runner.html?script=" + encodeURIComponent(bad));
      await lib.consoleLine(p, "", 0, 60000, (l) => l.includes(": cannot read script "));
      await new Promise((r) => setTimeout(r, 300));
      check(!p.consoleLines.some((l) => l.startsWith("runner:script-end")), "a script that cannot be read ran: " + bad);
      await p.close();
    }
  },
};

async function takeShots(browser, url, dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const landscape of [false, true]) {
    const tag = landscape ? "landscape" : "portrait";
    const page = await openGame(browser, url, landscape);
    await state(page, "until scene MainScene\nwait 60");
    await page.screenshot({ path: path.join(dir, `web-menu-${tag}.png`) });
    await state(page, "press onShop\nuntil panel ShopBox 600\nwait 60");
    await page.screenshot({ path: path.join(dir, `web-shop-${tag}.png`) });
    await state(page, "press hideBox\nuntil gone ShopBox\nwait 10\npress onStart\nuntil panel NoviceguideBox\npress nextClick\nuntil scene GameScene\n" +
                      "press nextClick\nuntil runner running\nwait 150");
    await page.screenshot({ path: path.join(dir, `web-level-${tag}.png`) });
    await page.close();
  }
}

(async () => {
  check(fs.existsSync(path.join(site, "runner.html")), `no web build in ${site}`);
  const server = await serve();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "runner-web-"));
  let failed = 0;
  try {
    if (shots) {
      const browser = await lib.launch(path.join(profile, "shots"));
      try { await takeShots(browser, server.url, path.resolve(shots)); } finally { await browser.close(); }
      console.log(`web screenshots in ${shots}`);
      return;
    }
    let n = 0;
    for (const [name, flow] of Object.entries(flows)) {
      const browser = await lib.launch(path.join(profile, String(++n)));  // a fresh profile per flow
      const t0 = Date.now();
      try {
        await flow(browser, server.url);
        console.log(`ok   ${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
      } catch (e) {
        ++failed;
        console.log(`FAIL ${name}: ${e.message}`);
      } finally {
        await browser.close().catch(() => {});
      }
    }
  } finally {
    server.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (failed) {
    console.log(`${failed} browser flow(s) failed`);
    process.exit(1);
  }
  console.log("browser suite passed");
})().catch((e) => { console.error(e); process.exit(1); });
