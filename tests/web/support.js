// Shared helpers for the Core tests: a Core loaded as a page would load it (a plain script in its
// own global scope) with the clock or the platform replaced, and a Core run in another time zone.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { spawnSync } = require("node:child_process");

const CORE_PATH = path.join(__dirname, "..", "..", "web", "core.js");
const CORE_SRC = fs.readFileSync(CORE_PATH, "utf8");
// The files that add the rest of Core's members, in the order the pages load them after core.js.
const CORE_MORE = ["round.js", "print.js"].map((n) => {
  const file = path.join(__dirname, "..", "..", "web", n);
  return { file, src: fs.readFileSync(file, "utf8") };
});

// Loads core.js and the files that complete Core as browser scripts into a fresh context. `now` fixes the clock (ms since 1970);
// `setup(context)` runs before the script, to replace platform pieces such as Intl.
function loadCore({ now, setup } = {}) {
  const context = vm.createContext({});
  if (now !== undefined) {
    context.NOW = now;
    vm.runInContext(`
      (function () {
        const RealDate = Date;
        class FixedDate extends RealDate {
          constructor(...a) { if (a.length === 0) super(NOW); else super(...a); }
          static now() { return NOW; }
        }
        globalThis.Date = FixedDate;
      })();`, context);
  }
  if (setup) setup(context);
  vm.runInContext(CORE_SRC, context, { filename: CORE_PATH });
  for (const m of CORE_MORE) vm.runInContext(m.src, context, { filename: m.file });
  return { Core: context.Core, context };
}

// Values from a vm context carry that context's prototypes; compare them as JSON.
function plain(v) {
  return JSON.parse(JSON.stringify(v));
}

// Runs `body` (the text of a function of Core returning JSON-able data) in a child node whose
// local time zone is `tz`.
function inZone(tz, body) {
  const script = `
    const Core = require(${JSON.stringify(CORE_PATH)});
    const out = (${body})(Core);
    process.stdout.write(JSON.stringify(out));`;
  const r = spawnSync(process.execPath, ["-e", script], {
    env: { ...process.env, TZ: tz },
    encoding: "utf8",
  });
  if (r.status !== 0) throw new Error(`child in ${tz} failed: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// Local-time date key written independently of Core, for expectations.
function localKey(y, m, d) {
  const dt = new Date(y, m - 1, d);
  return [dt.getFullYear(), dt.getMonth() + 1, dt.getDate()]
    .map((n, i) => String(n).padStart(i ? 2 : 4, "0")).join("-");
}

// The clock at a local wall-clock time.
function at(y, m, d, h = 12, min = 0) {
  return new Date(y, m - 1, d, h, min).getTime();
}

module.exports = { CORE_PATH, CORE_SRC, CORE_MORE, loadCore, plain, inZone, localKey, at };
