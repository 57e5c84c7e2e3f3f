// Speed of Core on the largest camp its limits allow: 3,000 kids, 100 groups, 20,000 payments and
// 120 camp days with every kid marked.
"use strict";

const assert = require("node:assert/strict");
const { performance } = require("node:perf_hooks");
const Core = require("../../web/core.js");

const RUNS = Number(process.argv[2]) || 11;

// Run: node --expose-gc bench/core/bench.js [runs]

const { random, FIRST, FAMILY } = require("../names.js");
const { rnd, pick } = random(12345);
const METHODS = Object.keys(Core.METHODS);

function largest() {
  const from = "2025-06-01";
  const groups = Array.from({ length: 100 }, (_, i) => ({
    id: "g" + i.toString(36) + "x" + Math.floor(rnd() * 1e9).toString(36),
    name: "קבוצה " + (i + 1), lead: pick(FIRST) + " " + pick(FAMILY), phone: "050-" + (1000000 + i),
    color: Core.COLORS[i % 10], place: "אולם " + (i % 7),
  }));
  const kids = Array.from({ length: 3000 }, (_, i) => ({
    id: Core.uid() + i.toString(36),
    name: pick(FIRST) + " " + pick(FAMILY),
    cls: ["גן", "א׳", "ב׳", "ג׳", "ד׳", "ה׳"][i % 6],
    group: groups[i % 100].id,
    parent: "משפחת " + pick(FAMILY),
    // about a third of the kids share a first phone with another kid
    phone1: "05" + (i % 8) + "-" + (5200000 + Math.floor(i / 3) * 7 + (i % 3 === 2 ? i : 0)),
    phone2: i % 4 === 0 ? "02-" + (5800000 + i) : "",
    notes: i % 10 === 0 ? "רגיש לבוטנים\nאיסוף בשעה 13:00" : "",
    price: i % 25 === 0 ? 450 : null,
    disc: i % 40 === 0 ? 50 : 0,
    active: i % 50 !== 7,
  }));
  const pays = Array.from({ length: 20000 }, (_, i) => ({
    id: Core.uid() + i.toString(36),
    kid: kids[Math.floor(rnd() * kids.length)].id,
    date: Core.addDays(from, Math.floor(rnd() * 120)),
    amount: Math.round((rnd() * 400 - 20) * 100) / 100 || 1,
    method: pick(METHODS),
    note: i % 5 === 0 ? "תשלום " + (i % 3 + 1) + " מתוך 3" : "",
  }));
  const att = {};
  for (let j = 0; j < 120; j++) {
    const day = {};
    for (const k of kids) day[k.id] = rnd() < 0.06 ? "a" : "p";
    att[Core.addDays(from, j)] = day;
  }
  const settings = { name: "קייטנת הבדיקה", from, to: Core.addDays(from, 119), days: [true, true, true, true, true, true, true], price: 600, sib: 10, hours: "8:00–16:00" };
  return { kids, groups, att, pays, settings };
}

// Median of RUNS timed calls after two warm-up calls, in milliseconds. With --expose-gc the heap
// is collected first, so one series does not pay for the garbage of the one before.
function time(fn) {
  if (global.gc) global.gc();
  fn();
  fn();
  const t = [];
  for (let i = 0; i < RUNS; i++) {
    const a = performance.now();
    fn();
    t.push(performance.now() - a);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

// The balances as the rule reads: every kid's paid() walks all payments.
function balancesPerKid(d) {
  const fam = Core.families(d);
  return Core.sortKids(d.kids.filter((k) => k.active)).map((k) => {
    const due = Core.due(d, k, fam), paid = Core.paid(d, k);
    return { k, due, paid, left: Core.r2(due.total - paid) };
  });
}

const text = JSON.stringify(largest());
const d = Core.normalize(JSON.parse(text));
assert.equal(d.kids.length, 3000);
assert.equal(d.groups.length, 100);
assert.equal(d.pays.length, 20000);
assert.equal(Object.keys(d.att).length, 120);
assert.equal(Core.campDays(d).length, 120);
assert.equal(JSON.stringify(d), text, "the generated document is already normal");

// Both ways must agree to the bit, sums before rounding included.
const fast = Core.balances(d), slow = balancesPerKid(d);
assert.equal(fast.length, slow.length);
const raw = new Map();
for (const p of d.pays) raw.set(p.kid, (raw.get(p.kid) || 0) + p.amount);
for (let i = 0; i < fast.length; i++) {
  const k = slow[i].k;
  let s = 0;
  for (const p of d.pays) if (p.kid === k.id) s += p.amount;
  assert.ok(Object.is(s, raw.get(k.id) || 0), "raw sums of " + k.id);
  assert.equal(fast[i].k, k);
  assert.ok(Object.is(fast[i].paid, slow[i].paid) && Object.is(fast[i].left, slow[i].left), "balance of " + k.id);
  assert.deepEqual(fast[i].due, slow[i].due);
}

const parse = time(() => JSON.parse(text));
const parsed = JSON.parse(text);
const normalize = time(() => Core.normalize(parsed));
const rows = [
  ["document size", (text.length / 1e6).toFixed(1) + " M characters"],
  ["JSON.parse of the text", parse.toFixed(1) + " ms"],
  ["normalize of the parsed value", normalize.toFixed(1) + " ms (" + (normalize / parse).toFixed(2) + "× JSON.parse; goal ≤ 3×)"],
  ["balances, one pass over payments", time(() => Core.balances(d)).toFixed(1) + " ms (goal < 20 ms)"],
  ["balances, paid() per kid", time(() => balancesPerKid(d)).toFixed(1) + " ms"],
  ["csv", time(() => Core.csv(d)).toFixed(1) + " ms"],
  ["attCount for every kid", time(() => { for (const k of d.kids) Core.attCount(d, k); }).toFixed(1) + " ms"],
  ["money × 9,000", time(() => { for (let i = 0; i < 9000; i++) Core.money(i * 1.37); }).toFixed(1) + " ms"],
  ["heb × 120 days", time(() => { for (const k of Core.campDays(d)) Core.heb(k); }).toFixed(1) + " ms"],
];
console.log(`Core on the largest camp (median of ${RUNS} runs, node ${process.version})`);
for (const [what, v] of rows) console.log("  " + what.padEnd(36) + v);
console.log("  balances both ways: identical to the bit (" + fast.length + " kids)");
