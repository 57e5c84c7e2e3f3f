// The main window's files keep the shape the controller's contract asks of them: each screen
// wires itself through App.screen under its own name, none patches App (a second screen would
// silently replace the first), and no file outgrows one sitting.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const WEB = path.join(__dirname, "..", "..", "web");
const SCREENS = path.join(WEB, "screens");
const screenFiles = fs.readdirSync(SCREENS).filter((n) => n.endsWith(".js")).sort();
const read = (p) => fs.readFileSync(p, "utf8");

test("every screen opens with what it owns and wires itself once, under its own name", () => {
  assert.ok(screenFiles.length >= 10, screenFiles.join(" "));
  for (const n of screenFiles) {
    const text = read(path.join(SCREENS, n)), name = n.slice(0, -3);
    assert.match(text, /^\/\/ \S/, `${n} opens with a comment`);
    const calls = text.match(/^App\.screen\("[^"]*", function \(\) \{$/gm) || [];
    assert.deepEqual(calls, [`App.screen("${name}", function () {`], n);
    assert.ok(text.endsWith("\n});\n"), `${n} ends its setup`);
  }
});

test("no screen patches App or the window: screens meet only through App's calls and events", () => {
  const cases = [
    [/\bApp\.[A-Za-z_$][\w$]*\s*=[^=]/, "an App member set"],
    [/Object\.assign\(\s*(window\.)?App\b/, "App extended"],
    [/\bwindow\.[A-Za-z_$][\w$]*\s*=[^=]/, "a window global set"],
  ];
  for (const n of screenFiles) {
    const text = read(path.join(SCREENS, n));
    for (const [re, what] of cases) assert.doesNotMatch(text, re, `${n}: ${what}`);
  }
});

test("the controller names no screen's own record fields", () => {
  const app = read(path.join(WEB, "app.js"));
  // The pickup screen's fields of a kid and of a day, and its settings field.
  for (const re of [/\bpickups\b/, /\.alone\b/, /\.times\b/, /settings\.start\b/, /\bkidMore\b/, /\bcardMore\b/]) {
    assert.doesNotMatch(app, re);
  }
});

test("no file of the pages is over about 800 lines", () => {
  const files = fs.readdirSync(WEB).filter((n) => /\.(js|html|css)$/.test(n)).map((n) => path.join(WEB, n))
    .concat(fs.readdirSync(SCREENS).map((n) => path.join(SCREENS, n)));
  assert.ok(files.some((f) => f.endsWith("core.js")) && files.some((f) => f.endsWith("main.html")), files.join(" "));
  for (const f of files) {
    const lines = read(f).split("\n").length;
    assert.ok(lines <= 850, `${path.relative(WEB, f)}: ${lines} lines`);
  }
});

test("every script and style sheet of the pages opens with what it owns", () => {
  for (const n of fs.readdirSync(WEB)) {
    const open = n.endsWith(".js") ? /^\/\/ \S/ : n.endsWith(".css") ? /^\/\* \S/ : null;
    if (open) assert.match(read(path.join(WEB, n)), open, n);
  }
});

// The element ids each screen owns: its prefixes of main.html's key, and what it makes itself.
const OWN = {
  attendance: /^([ad][A-Z]|all[PA]$)/,
  backups: /^bk[A-Z]/,
  groups: /^g[A-Z]/,
  import: /^(imp[A-Z]|kImp$|kXlsx$)/, // its two buttons stand in the kids' toolbar
  kids: /^[kf][A-Z]/,
  payments: /^(p[A-Z]|pay[A-Z]|y[A-Z])/,
  pickup: /^pu[A-Z]/,
  printouts: /^pr[A-Z]/,
  settings: /^s[A-Z]/,
  summary: /^sum[A-Z]/,
};

test("a screen reaches only its own elements, and another's only through the slots main.html offers", () => {
  const html = read(path.join(WEB, "main.html"));
  const slots = [...html.matchAll(/<\w+ id="(\w+)" class="slot">/g)].map((m) => m[1]);
  assert.deepEqual(slots.sort(), ["aModes", "aMore", "fMore", "prMore", "sMore"]);
  assert.deepEqual(Object.keys(OWN), screenFiles.map((n) => n.slice(0, -3)));
  for (const n of screenFiles) {
    const text = read(path.join(SCREENS, n)), own = OWN[n.slice(0, -3)];
    const made = new Set([...text.matchAll(/id=\\"(\w+)\\"/g)].map((m) => m[1]));
    for (const [, id] of text.matchAll(/\$\("(\w+)"\)/g)) {
      assert.ok(own.test(id) || made.has(id) || slots.includes(id), `${n} reaches ${id}`);
    }
  }
});
