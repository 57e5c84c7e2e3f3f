// Families, fees, payments, balances, sorting and attendance counts.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");

// A document of the given kids (in order) with the camp price 600 and a 10% sibling discount.
function camp(kids, settings = {}, rest = {}) {
  return Core.normalize({ kids, settings: { price: 600, sib: 10, from: "2025-07-06", to: "2025-07-17", ...settings }, ...rest });
}

function fee(d, i) {
  const f = Core.due(d, d.kids[i]);
  return [f.base, f.sib, f.disc, f.total];
}

test("the worked examples of one family", () => {
  const d = camp([
    { id: "A", phone1: "050-1234567" },
    { id: "B", phone1: "050-1234567" },
    { id: "C", phone1: "050-1234567", price: 500, disc: 20 },
  ]);
  assert.deepEqual([fee(d, 0), fee(d, 1), fee(d, 2)], [
    [600, 0, 0, 600],
    [600, 60, 0, 540],
    [500, 50, 20, 430],
  ]);
  d.kids[0].active = false;
  assert.deepEqual([fee(d, 1), fee(d, 2)], [[600, 0, 0, 600], [500, 50, 20, 430]]);
  assert.equal(Core.due(d, d.kids[0]).sib, 0, "an inactive kid gets no sibling discount");
});

test("fees", () => {
  const P = "052-7654321";
  const cases = [
    // what is checked, kids, settings, index of the kid, expected [base, sib, disc, total]
    ["special price 333 as a later sibling", [{ phone1: P }, { phone1: P, price: 333 }], {}, 1, [333, 33.3, 0, 299.7]],
    ["a discount above the price owes nothing", [{ price: 50, disc: 100 }], {}, 0, [50, 0, 100, 0]],
    ["sib 12.5", [{ phone1: P }, { phone1: P }], { sib: 12.5 }, 1, [600, 75, 0, 525]],
    ["sib 0", [{ phone1: P }, { phone1: P }], { sib: 0 }, 1, [600, 0, 0, 600]],
    ["sib 100", [{ phone1: P }, { phone1: P }], { sib: 100 }, 1, [600, 600, 0, 0]],
    ["special price 0", [{ phone1: P }, { phone1: P, price: 0, disc: 0 }], {}, 1, [0, 0, 0, 0]],
    ["phones differing in hyphens and spaces", [{ phone1: "050-123-4567" }, { phone1: " 050 1234567 " }], {}, 1, [600, 60, 0, 540]],
    ["…and the first of them pays full", [{ phone1: "050-123-4567" }, { phone1: " 050 1234567 " }], {}, 0, [600, 0, 0, 600]],
    ["letters are not digits", [{ phone1: "tel 1234567" }, { phone1: "1234567 (home)" }], {}, 1, [600, 60, 0, 540]],
    ["exactly 7 digits make a family", [{ phone1: "1234567" }, { phone1: "123-4567" }], {}, 1, [600, 60, 0, 540]],
    ["6 digits never make a family", [{ phone1: "123456" }, { phone1: "123456" }], {}, 1, [600, 0, 0, 600]],
    ["no phone is no family", [{}, {}], {}, 1, [600, 0, 0, 600]],
    ["a country prefix is another key", [{ phone1: "+972-50-1234567" }, { phone1: "050-1234567" }], {}, 1, [600, 0, 0, 600]],
    ["the second phone is not compared", [{ phone2: P }, { phone2: P }], {}, 1, [600, 0, 0, 600]],
    ["an inactive sibling", [{ phone1: P, active: false }, { phone1: P }], {}, 1, [600, 0, 0, 600]],
    ["first of three inactive", [{ phone1: P, active: false }, { phone1: P }, { phone1: P }], {}, 2, [600, 60, 0, 540]],
    ["…the second pays full", [{ phone1: P, active: false }, { phone1: P }, { phone1: P }], {}, 1, [600, 0, 0, 600]],
    ["rounding of the discount", [{ phone1: P }, { phone1: P, price: 100.05 }], { sib: 10 }, 1, [100.05, 10.01, 0, 90.04]],
  ];
  for (const [what, kids, settings, i, want] of cases) {
    assert.deepEqual(fee(camp(kids, settings), i), want, what);
  }
});

test("a kid is found in its family as that very record", () => {
  const d = camp([{ id: "a", phone1: "0501234567" }, { id: "b", phone1: "0501234567" }]);
  const fam = Core.families(d);
  assert.equal(Core.due(d, d.kids[1], fam).sib, 60);
  assert.deepEqual(Core.due(d, d.kids[1], fam), Core.due(d, d.kids[1]));
  // a copy with the same id stands nowhere in the family lists
  assert.equal(Core.due(d, { ...d.kids[1] }, fam).sib, 0);
});

test("families group active kids by the digits of the first phone, in document order", () => {
  const d = camp([
    { id: "k1", phone1: "050-111-1111" },
    { id: "k2", phone1: "02-5555555" },
    { id: "k3", phone1: "0501111111" },
    { id: "k4", phone1: "050 111 1111", active: false },
    { id: "k5", phone1: "12345" },
    { id: "k6", phone1: "" },
  ]);
  const fam = Core.families(d);
  const plain = [...fam].map(([key, list]) => [key, list.map((k) => k.id)]);
  assert.deepEqual(plain, [["0501111111", ["k1", "k3"]], ["025555555", ["k2"]]]);
  assert.equal(fam.get("0501111111")[0], d.kids[0], "the lists hold the document's records");
});

test("paid adds the kid's payments in stored order and rounds once", () => {
  const kids = [{ id: "k1" }, { id: "k2" }];
  const cases = [
    // amounts of k1's payments, expected paid
    [[0.1, 0.2], 0.3],
    [[100, -25], 75],
    [[-30], -30],
    [[], 0],
    [[0.07, 0.07, 0.07], 0.21],
    [[1e6, 1e6], 2e6],
  ];
  for (const [amounts, want] of cases) {
    const pays = amounts.map((amount) => ({ kid: "k1", amount }));
    pays.splice(1, 0, { kid: "k2", amount: 999 });
    const d = camp(kids, {}, { pays });
    assert.equal(Core.paid(d, d.kids[0]), want, JSON.stringify(amounts));
  }
});

// Deterministic pseudo-random numbers so a failure can be reproduced.
function lcg(seed) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

test("balances give each active kid its fee, the exact sum of paid and what is left", () => {
  const rnd = lcg(7);
  const kids = Array.from({ length: 60 }, (_, i) => ({
    id: "k" + (i % 55), // a few shared ids: every kid with the id counts the same payments
    name: "ילד " + (i % 13),
    phone1: "05" + (i % 9) + "-1234567",
    active: i % 11 !== 5,
    price: i % 7 === 0 ? 123.45 : null,
  }));
  const pays = Array.from({ length: 3000 }, () => ({
    kid: "k" + Math.floor(rnd() * 60),
    amount: Math.round((rnd() * 600 - 100) * 100) / 100,
  }));
  const d = camp(kids, {}, { pays });
  const b = Core.balances(d);
  assert.deepEqual(b.map((x) => x.k), Core.sortKids(d.kids.filter((k) => k.active)));
  const fam = Core.families(d);
  for (const x of b) {
    const p = Core.paid(d, x.k);
    assert.ok(Object.is(x.paid, p), `${x.k.id}: ${x.paid} vs ${p}`);
    assert.deepEqual(x.due, Core.due(d, x.k, fam));
    assert.ok(Object.is(x.left, Core.r2(x.due.total - p)));
  }
});

test("balance cases", () => {
  const P = "050-7777777";
  const d = camp([
    { id: "over", name: "א", phone1: P },
    { id: "off", name: "ב", active: false },
    { id: "sib", name: "ג", phone1: P },
  ], {}, { pays: [
    { kid: "over", amount: 700 },
    { kid: "off", amount: 100 },
    { kid: "sib", amount: 500.5 },
  ] });
  const b = Core.balances(d);
  assert.deepEqual(b.map((x) => [x.k.id, x.due.total, x.paid, x.left]), [
    ["over", 600, 700, -100],
    ["sib", 540, 500.5, 39.5],
  ]);
  assert.equal(b[0].k, d.kids[0], "the balance holds the kid record itself");
});

test("sortKids sorts by Hebrew name, keeps ties in their order and leaves its input alone", () => {
  const names = ["תמר", "אבי", "נועה", "בני", "אבי", "גיל", "אביגיל", "דן"];
  const kids = names.map((name, i) => ({ id: "k" + i, name }));
  const copy = [...kids];
  const sorted = Core.sortKids(kids);
  assert.deepEqual(kids, copy);
  assert.notEqual(sorted, kids);
  assert.deepEqual(sorted.map((k) => k.id), ["k1", "k4", "k6", "k3", "k5", "k7", "k2", "k0"]);

  // ties in larger lists too, where an engine may switch sorting methods
  const many = Array.from({ length: 500 }, (_, i) => ({ id: i, name: ["שרה", "רבקה", "לאה"][i % 3] }));
  const out = Core.sortKids(many);
  for (let i = 1; i < out.length; i++) {
    if (out[i].name === out[i - 1].name) assert.ok(out[i].id > out[i - 1].id);
  }
  assert.deepEqual([...new Set(out.map((k) => k.name))], ["לאה", "רבקה", "שרה"]);
});

test("kidsOf and groupOf", () => {
  const d = Core.normalize({
    groups: [{ id: "g1", name: "ראשונה" }, { id: "g2", name: "שנייה" }, { id: "g1", name: "כפולה" }],
    kids: [
      { id: "a", name: "תמר", group: "g1" },
      { id: "b", name: "אבי", group: "g1" },
      { id: "c", name: "גיל", group: "g2", active: false },
      { id: "d", name: "דן" },
      { id: "e", name: "בני" },
      { id: "f", name: "זיו", active: false },
    ],
  });
  const cases = [
    ["g1", ["b", "a"]],
    ["g2", []],
    ["", ["e", "d"]],
    ["*", ["b", "e", "d", "a"]],
    ["nothing", []],
  ];
  for (const [gid, want] of cases) assert.deepEqual(Core.kidsOf(d, gid).map((k) => k.id), want, gid);

  assert.equal(Core.groupOf(d, d.kids[0]).name, "ראשונה", "the first of two groups with one id");
  assert.equal(Core.groupOf(d, d.kids[3]), null);
  assert.equal(Core.groupOf(d, { group: "gone" }), null);
});

test("attCount counts marks on camp days only", () => {
  const att = {
    "2025-07-03": { k: "p" }, // before the camp
    "2025-07-06": { k: "p" }, // Sunday
    "2025-07-07": { k: "a" },
    "2025-07-08": { x: "p" }, // k unmarked
    "2025-07-09": { k: "p" },
    "2025-07-11": { k: "p" }, // Friday
    "2025-07-12": { k: "a" }, // Saturday
    "2025-07-20": { k: "a" }, // after the camp
  };
  const d = camp([{ id: "k" }, { id: "x" }], { from: "2025-07-06", to: "2025-07-17" }, { att });
  const k = d.kids[0];
  assert.deepEqual(Core.attCount(d, k), { p: 2, a: 1 });
  d.settings.days[5] = true;
  assert.deepEqual(Core.attCount(d, k), { p: 3, a: 1 });
  d.settings.days = [true, true, true, true, true, true, true];
  assert.deepEqual(Core.attCount(d, k), { p: 3, a: 2 });
  d.settings.to = "2025-07-31";
  assert.deepEqual(Core.attCount(d, k), { p: 3, a: 3 });
  assert.deepEqual(Core.attCount(d, d.kids[1]), { p: 1, a: 0 });

  // beyond the first 120 calendar days nothing counts
  const long = camp([{ id: "k" }], { from: "2025-01-01", to: "2025-12-31", days: [1, 1, 1, 1, 1, 1, 1] },
    { att: { "2025-04-30": { k: "p" }, "2025-05-01": { k: "p" } } });
  assert.deepEqual(Core.attCount(long, long.kids[0]), { p: 1, a: 0 });
});
