// The web benchmark: serves the browser build and prints its figures in Chromium on this machine.
//   tools/bench/web/run            (sets up, builds, then runs this)
//   node tools/bench/web/bench.js [--site DIR] [--runs N]
// - download: the files a first visit fetches, gzip as served (goal <= 2.0 MB)
// - first frame: navigation to the game's first frame on screen, fresh profile, median of N (<= 0.8 s)
// - level 1 at 390x844, DPR 2: frames per second and main-thread milliseconds per frame (60 fps, <= 4 ms)
// - wasm memory after the menu and level 1 (<= 40 MB)
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const root = path.resolve(__dirname, "..", "..", "..");
const lib = require(path.join(root, "tests", "web", "lib.js"));
const argv = process.argv.slice(2);
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const site = path.resolve(opt("--site", path.join(root, "build", "web", "site")));
const runs = Number(opt("--runs", "5"));

function serve() {
  return new Promise((resolve, reject) => {
    const p = spawn(path.join(root, "scripts", "serve-web"), ["--port", "0", site], { stdio: ["ignore", "pipe", "inherit"] });
    p.stdout.on("data", (d) => { const m = /http:\/\/[^ ]+\//.exec(String(d)); if (m) resolve({ url: m[0], stop: () => p.kill() }); });
    p.on("exit", (c) => reject(new Error(`serve-web ended (${c})`)));
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const mb = (bytes) => (bytes / 1e6).toFixed(2);

async function download() {
  const sw = fs.readFileSync(path.join(site, "sw.js"), "utf8");
  const files = JSON.parse(/var FILES = (\[[^\]]*\])/.exec(sw)[1]).filter((f) => f !== "./").concat(["sw.js"]);
  let total = 0;
  const rows = [];
  for (const f of files) {
    const gz = path.join(site, f + ".gz");
    const size = fs.existsSync(gz) ? fs.statSync(gz).size : fs.statSync(path.join(site, f)).size;
    total += size;
    rows.push(`${f} ${fs.statSync(path.join(site, f)).size} raw, ${size} gzip`);
  }
  return { total, rows };
}

async function firstFrame(url, profiles) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const browser = await lib.launch(path.join(profiles, `first-${i}`));
    try {
      const page = await lib.phonePage(browser, false);
      await page.goto(url, { waitUntil: "domcontentloaded", timeout: 120000 });
      await page.waitForFunction(() => window.runnerFirstFrame !== undefined, { timeout: 120000, polling: 10 });
      times.push(await page.evaluate(() => window.runnerFirstFrame));  // from the navigation's start
    } finally {
      await browser.close();
    }
  }
  return times;
}

async function level(url, profiles) {
  const browser = await lib.launch(path.join(profiles, "level"));
  try {
    const page = await lib.phonePage(browser, false);
    await page.goto(url, { waitUntil: "domcontentloaded", timeout: 120000 });
    await lib.waitForGame(page);
    await lib.runScript(page, "until scene MainScene\npress onStart\nuntil panel NoviceguideBox\npress nextClick\n" +
                              "until scene GameScene\npress nextClick\nuntil runner running\ndump /tmp/bench.json");
    const cdp = await page.createCDPSession();
    await cdp.send("Performance.enable");
    const metric = async () => {
      const m = (await cdp.send("Performance.getMetrics")).metrics;
      return Object.fromEntries(m.map((x) => [x.name, x.value]));
    };
    // Real-time frames of the run: the runner runs (and jumps now and then, as a player's would).
    await page.evaluate(() => { window.benchFrames = 0; const f = () => { ++window.benchFrames; requestAnimationFrame(f); }; requestAnimationFrame(f); });
    const before = await metric();
    const t0 = Date.now();
    for (let i = 0; i < 8; ++i) { await new Promise((r) => setTimeout(r, 500)); await lib.tap(page, 195, 600); }
    const after = await metric();
    const seconds = (Date.now() - t0) / 1000;
    const frames = await page.evaluate(() => window.benchFrames);
    const busyMs = ((after.TaskDuration - before.TaskDuration) * 1000) / Math.max(1, frames);
    const memory = await page.evaluate(() => Module.HEAP8.length);
    const state = await lib.runScript(page, "dump /tmp/bench.json");
    return { fps: frames / seconds, busyMs, memory, scene: state.dumps[0].scene };
  } finally {
    await browser.close();
  }
}

(async () => {
  if (!fs.existsSync(path.join(site, "runner.html"))) throw new Error(`no web build in ${site} (scripts/build web)`);
  const server = await serve();
  const profiles = fs.mkdtempSync(path.join(os.tmpdir(), "runner-bench-"));
  try {
    const d = await download();
    d.rows.forEach((r) => console.log(`  ${r}`));
    console.log(`download_gzip_mb ${mb(d.total)}   (goal <= 2.0)`);
    const ff = await firstFrame(server.url, profiles);
    console.log(`first_frame_s ${(median(ff) / 1000).toFixed(3)}   (median of ${ff.length}: ${ff.map((t) => (t / 1000).toFixed(3)).join(" ")}; goal <= 0.8)`);
    const l = await level(server.url, profiles);
    console.log(`level1_390x844_dpr2_fps ${l.fps.toFixed(1)}   (goal 60)`);
    console.log(`level1_main_thread_ms_per_frame ${l.busyMs.toFixed(2)}   (goal <= 4)`);
    console.log(`wasm_memory_mb ${mb(l.memory)}   (${(l.memory / 1048576).toFixed(1)} MiB; goal <= 40)`);
  } finally {
    server.stop();
    fs.rmSync(profiles, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
