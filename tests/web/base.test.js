// Base.api without a browser: base.js runs as a page script in its own global scope, with the
// page's request facility replaced by a table of answers.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const BASE_PATH = path.join(__dirname, "..", "..", "web", "base.js");
const BASE_SRC = fs.readFileSync(BASE_PATH, "utf8");

// A Base whose fetch answers with answer(path, init); sent collects every request.
function loadBase(answer) {
  const sent = [];
  const context = vm.createContext({
    setTimeout, clearTimeout, setInterval, clearInterval,
    fetch: (p, init) => {
      sent.push({ path: p, ...init });
      return answer(p, init);
    },
  });
  vm.runInContext(BASE_SRC, context, { filename: BASE_PATH });
  return { Base: vm.runInContext("Base", context), sent };
}

// A fetch answer with a status and a body text; broken makes reading the body fail.
function reply(status, text, broken) {
  return Promise.resolve({
    status,
    text: () => (broken ? Promise.reject(new TypeError("network error")) : Promise.resolve(text)),
  });
}

// Values made in the script's own global scope, brought into this one for comparing.
const outcome = (p) => p.then((v) => ({ ok: JSON.parse(JSON.stringify(v)) }), (e) => ({ fail: e.message }));
const GONE = "התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.";
const FAILED = "משהו לא הצליח. נסו שוב.";

test("requests: GET without a body, POST with one, always the token and the JSON type", async () => {
  const { Base, sent } = loadBase(() => reply(200, '{"ok":true}'));
  await Base.api("/api/state");
  await Base.api("/api/data", null);
  await Base.api("/api/accept", {});
  await Base.api("/api/link", { url: "https://x.example/" });
  assert.deepEqual(sent.map((r) => [r.path, r.method, r.body]), [
    ["/api/state", "GET", undefined],
    ["/api/data", "POST", "null"],
    ["/api/accept", "POST", "{}"],
    ["/api/link", "POST", '{"url":"https://x.example/"}'],
  ]);
  for (const r of sent) assert.deepEqual({ ...r.headers }, { "X-Token": "__TOKEN__", "Content-Type": "application/json" });
});

test("answers: the parsed body, or a Hebrew message for each way of failing", async () => {
  const cases = [
    ["200 with JSON", () => reply(200, '{"a":[1,2]}'), { ok: { a: [1, 2] } }],
    ["204 without a body", () => reply(204, ""), { ok: {} }],
    ["200 that is not JSON", () => reply(200, "<html>"), { ok: {} }],
    ["200 with a list", () => reply(200, "[]"), { ok: [] }],
    ["200 with null", () => reply(200, "null"), { ok: null }],
    ["400 with an error text", () => reply(400, '{"error":"השמירה לא הצליחה"}'), { fail: "השמירה לא הצליחה" }],
    ["400 with an empty error text", () => reply(400, '{"error":""}'), { fail: FAILED }],
    ["400 with an error that is no text", () => reply(400, '{"error":5}'), { fail: FAILED }],
    ["400 with null", () => reply(400, "null"), { fail: FAILED }],
    ["403 in plain text (a refused token)", () => reply(403, "forbidden\n"), { fail: FAILED }],
    ["405 in plain text", () => reply(405, "method\n"), { fail: FAILED }],
    ["500 without a body", () => reply(500, ""), { fail: FAILED }],
    ["301", () => reply(301, ""), { fail: FAILED }],
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch")), { fail: GONE }],
    ["the answer breaks off", () => reply(200, "", true), { fail: GONE }],
  ];
  for (const [what, answer, want] of cases) {
    const { Base } = loadBase(answer);
    assert.deepEqual(await outcome(Base.api("/api/x", {})), want, what);
  }
});

test("a body that cannot be written as JSON fails with the general message and sends nothing", async () => {
  const { Base, sent } = loadBase(() => reply(200, "{}"));
  const loop = {};
  loop.self = loop;
  assert.deepEqual(await outcome(Base.api("/api/data", loop)), { fail: FAILED });
  assert.deepEqual(await outcome(Base.api("/api/data", { n: 10n })), { fail: FAILED });
  assert.equal(sent.length, 0);
});

test("without the page's elements Base loads and offers its members", () => {
  const { Base } = loadBase(() => reply(200, "{}"));
  assert.deepEqual(Object.keys(Base), ["$", "api", "toast", "busy", "open", "close", "ask", "showAbout", "supportText", "afterPaint", "start"]);
});

test("the support details are the version, the browser and the log's lines, whatever the answer holds", () => {
  const { Base } = loadBase(() => reply(200, "{}"));
  const text = Base.supportText({ version: "Tavlinor 1.0.0", log: "2027-01-02 10:00:00 start: version 1.0.0, port 47952\n" });
  const lines = text.split("\n");
  assert.equal(lines[0], "Tavlinor 1.0.0");
  assert.equal(lines[2], "");
  assert.equal(lines[3], "2027-01-02 10:00:00 start: version 1.0.0, port 47952");
  // Anything but texts (a broken answer) leaves its part empty instead of "undefined".
  for (const broken of [null, {}, { version: 5, log: { a: 1 } }]) {
    const t = Base.supportText(broken);
    assert.ok(!t.includes("undefined") && !t.includes("[object"), t);
    assert.equal(t.split("\n")[0], "");
  }
});
