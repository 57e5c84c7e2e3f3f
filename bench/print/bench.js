// Printouts: Core.kitParts on the largest camp, and PDF export through the real host beside the
// browser printing a static page of the same printout (the floor no export can beat).
"use strict";

// Run: TZ=Asia/Jerusalem node --expose-gc bench/print/bench.js [runs]
//      scripts/isolated.sh node bench/print/bench.js --pdf build/tavlinor [runs]

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, spawnSync } = require("node:child_process");
const { performance } = require("node:perf_hooks");
const Core = require("../../web/core.js");

const args = process.argv.slice(2);
const pdfMode = args[0] === "--pdf";
const exe = pdfMode ? path.resolve(args[1] || "build/tavlinor") : "";
const RUNS = Number(args[pdfMode ? 2 : 0]) || (pdfMode ? 5 : 11);
const CHROMIUM = "/usr/bin/chromium";

const { random, FIRST, FAMILY } = require("../names.js");
const { rnd, pick } = random(4242);

// 3,000 kids in 100 groups, 65 camp days (the sheet prints them in five blocks) with every kid marked, 20,000 payments.
function largest() {
  const groups = Array.from({ length: 100 }, (_, i) => ({
    id: "g" + i, name: "קבוצה " + (i + 1), lead: pick(FIRST) + " " + pick(FAMILY), phone: "050-" + (1000000 + i),
    color: Core.COLORS[i % 10],
  }));
  const kids = Array.from({ length: 3000 }, (_, i) => ({
    id: "k" + i, name: pick(FIRST) + " " + pick(FAMILY), cls: ["גן", "א׳", "ב׳", "ג׳"][i % 4], group: "g" + (i % 100),
    parent: "משפחת " + pick(FAMILY), phone1: "05" + (i % 8) + "-" + (5200000 + i), phone2: i % 4 ? "" : "02-" + (5800000 + i),
    notes: i % 9 ? "" : "רגיש לבוטנים", active: i % 50 !== 0,
  }));
  const settings = { name: "קייטנת הקיץ הגדולה", from: "2025-06-01", to: "2025-08-30", price: 600, sib: 10 };
  const d = Core.normalize({ groups, kids, settings });
  const att = {};
  for (const day of Core.campDays(d)) {
    const marks = {};
    for (const k of kids) marks[k.id] = rnd() < 0.1 ? "a" : "p";
    att[day] = marks;
  }
  const pays = Array.from({ length: 20000 }, (_, i) => ({
    kid: "k" + (i % 3000), amount: 40 + (i % 7) * 10, date: "2025-06-0" + (1 + (i % 9)), method: "cash",
  }));
  return { groups, kids, att, pays, settings };
}

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function benchKit() {
  const data = largest();
  const kinds = ["lists", "sheet", "tags", "emergency", "debts", "receipt"];
  console.log(`kitParts on 3,000 kids, 100 groups, 20,000 payments; median of ${RUNS} runs after 2 warm-ups`);
  console.log("| kind | time | body |");
  console.log("|---|---|---|");
  for (const kind of kinds) {
    const req = { data, kind, group: "*", kid: "k7" };
    let body = 0;
    for (let i = 0; i < 2; i++) Core.kitParts(req);
    if (global.gc) global.gc();
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      body = Core.kitParts(req).body.length;
      times.push(performance.now() - t0);
    }
    console.log(`| ${kind} | ${median(times).toFixed(1)} ms | ${(body / 1e6).toFixed(2)} M chars |`);
  }
  // normalize alone is part of every call: the floor of each row above.
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    Core.normalize(data);
    times.push(performance.now() - t0);
  }
  console.log(`| (normalize alone) | ${median(times).toFixed(1)} ms | |`);
}

// ---- PDF export through the real host ----

// A stand-in for the app window's browser that runs the real one under /usr/bin/time, so the
// figures include the peak resident memory of the largest browser process.
function wrapper(bin, stats) {
  const s = `#!/bin/sh\nexec /usr/bin/time -a -o '${stats}' -f '%e %M' ${CHROMIUM} "$@"\n`;
  fs.writeFileSync(path.join(bin, "microsoft-edge"), s, { mode: 0o755 });
  fs.writeFileSync(path.join(bin, "xdg-open"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
}

function lastStats(file) {
  const lines = fs.readFileSync(file, "utf8").trim().split("\n");
  const [sec, kb] = lines[lines.length - 1].trim().split(/\s+/).map(Number);
  return { sec, mb: kb / 1024 };
}

// The host's own peak resident memory so far (it holds every print job for two hours).
function hostPeak(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? (Number(m[1]) / 1024).toFixed(1) + " MB" : "?";
}

async function startHost(home, env) {
  const child = spawn(exe, [], { env, stdio: "ignore" });
  for (let i = 0; i < 100; i++) {
    try {
      const text = await (await fetch("http://127.0.0.1:47952/")).text();
      const m = /var TOKEN = "([0-9a-f]{48})"/.exec(text);
      if (m) return { child, token: m[1] };
    } catch (e) { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill();
  throw new Error("the host did not start");
}

// The same printout as a plain page with nothing to run: what the browser alone costs.
function staticPage(file, req) {
  const kit = Core.kitParts(req);
  const css = kit.css.replace(/@SITE_URL@/g, "https://example.org");
  const body = kit.body.replace(/@SITE_URL@/g, "https://example.org");
  fs.writeFileSync(file, `<!DOCTYPE html><html lang="he" dir="rtl"><head><meta charset="utf-8"><title>${kit.title}</title>` +
    `<style>${css}</style></head><body>${body}</body></html>`);
}

function printStatic(file, out, profile, stats) {
  const a = ["--headless=new", "--disable-gpu", "--no-first-run", "--no-pdf-header-footer", "--user-data-dir=" + profile,
    "--run-all-compositor-stages-before-draw", "--virtual-time-budget=8000", "--print-to-pdf=" + out];
  if (process.getuid && process.getuid() === 0) a.push("--no-sandbox");
  a.push("file://" + file);
  const t0 = performance.now();
  spawnSync("/usr/bin/time", ["-a", "-o", stats, "-f", "%e %M", CHROMIUM, ...a], { stdio: "ignore" });
  return { ms: performance.now() - t0, ...lastStats(stats) };
}

async function benchPdf() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavlinor-bench-print-"));
  const bin = path.join(home, "bin");
  fs.mkdirSync(bin);
  const stats = path.join(home, "stats.txt");
  wrapper(bin, stats);
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_CACHE_HOME: path.join(home, ".cache"),
    PATH: `${bin}:/usr/bin:/bin`, DISPLAY: "", WAYLAND_DISPLAY: "",
  };
  const { child, token } = await startHost(home, env);
  const camps = [["sample camp (18 kids)", Core.sample()], ["3,000 kids", largest()]];
  console.log(`PDF of the group lists, median of ${RUNS} runs after 1 warm-up`);
  console.log("| camp | pages | export (host) | browser peak RSS | host peak RSS | static page (floor) | floor peak RSS |");
  console.log("|---|---|---|---|---|---|---|");
  try {
    for (const [label, data] of camps) {
      const req = { kind: "lists", group: "*", data };
      const body = JSON.stringify({ name: "bench", data: req, parts: [] });
      const exp = [], flo = [];
      let pages = 0;
      for (let i = 0; i <= RUNS; i++) {
        const t0 = performance.now();
        const r = await fetch("http://127.0.0.1:47952/api/pdf", { method: "POST", headers: { "X-Token": token }, body });
        const answer = await r.json();
        const ms = performance.now() - t0;
        if (!answer.path) throw new Error("export failed: " + JSON.stringify(answer));
        const info = spawnSync("pdfinfo", [answer.path], { encoding: "utf8" }).stdout;
        pages = Number((/Pages:\s+(\d+)/.exec(info) || [])[1]);
        fs.rmSync(answer.path);
        const browser = lastStats(stats);  // the headless run the host started
        const page = path.join(home, "static.html");
        staticPage(page, req);
        const f = printStatic(page, path.join(home, "static.pdf"), path.join(home, "floor-profile"), stats);
        if (i === 0) continue;
        exp.push({ ms, mb: browser.mb });
        flo.push(f);
      }
      console.log(`| ${label} | ${pages} | ${(median(exp.map((x) => x.ms)) / 1000).toFixed(2)} s | ` +
        `${median(exp.map((x) => x.mb)).toFixed(0)} MB | ${hostPeak(child.pid)} | ${(median(flo.map((x) => x.ms)) / 1000).toFixed(2)} s | ` +
        `${median(flo.map((x) => x.mb)).toFixed(0)} MB |`);
    }
    // Every printout of the largest camp once: the print page splits long tables into pages by
    // measuring them, so the time includes that.
    console.log("\nEvery printout of the 3,000-kid camp, one run each");
    console.log("| kind | pages | export (host) | browser peak RSS |");
    console.log("|---|---|---|---|");
    const big = camps[1][1];
    for (const kind of ["lists", "sheet", "tags", "emergency", "debts", "receipt"]) {
      const body = JSON.stringify({ name: "bench", data: { kind, group: "*", kid: "k7", data: big }, parts: [] });
      const t0 = performance.now();
      const r = await fetch("http://127.0.0.1:47952/api/pdf", { method: "POST", headers: { "X-Token": token }, body });
      const answer = await r.json();
      const ms = performance.now() - t0;
      if (!answer.path) throw new Error("export failed: " + JSON.stringify(answer));
      const info = spawnSync("pdfinfo", [answer.path], { encoding: "utf8" }).stdout;
      fs.rmSync(answer.path);
      console.log(`| ${kind} | ${(/Pages:\s+(\d+)/.exec(info) || [])[1]} | ${(ms / 1000).toFixed(2)} s | ${lastStats(stats).mb.toFixed(0)} MB |`);
    }
  } finally {
    child.kill();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

if (pdfMode) benchPdf().catch((e) => { console.error(e); process.exit(1); });
else benchKit();
