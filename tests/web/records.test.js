// Record builders, the blank document and normalisation of whatever comes from outside.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { loadCore, plain, at } = require("./support.js");

// Sunday 6 July 2025 at 10:00 local time.
const NOW = at(2025, 7, 6, 10, 0);
const { Core: C } = loadCore({ now: NOW });
const TODAY = "2025-07-06";
const IN_11 = "2025-07-17";

const KID_FIELDS = ["id", "name", "cls", "group", "parent", "phone1", "phone2", "notes", "price", "disc", "active"];
const GROUP_FIELDS = ["id", "name", "lead", "phone", "color", "place"];
const PAY_FIELDS = ["id", "kid", "date", "amount", "method", "note"];
const SET_FIELDS = ["name", "from", "to", "days", "price", "sib", "hours"];
const KEY = /^\d{4}-\d{2}-\d{2}$/;

const isText = (v, max) => typeof v === "string" && v.length <= max;
const isCents = (v, lo, hi) => typeof v === "number" && v >= lo && v <= hi && Math.round(v * 100) / 100 === v;

// Everything a valid document promises to the rest of the program.
function assertValid(d) {
  assert.deepEqual(Object.keys(d), ["kids", "groups", "att", "pays", "settings"]);
  assert.ok(Array.isArray(d.groups) && d.groups.length <= 100);
  assert.ok(Array.isArray(d.kids) && d.kids.length <= 3000);
  assert.ok(Array.isArray(d.pays) && d.pays.length <= 20000);
  const gids = new Set(d.groups.map((g) => g.id));
  const kids = new Set(d.kids.map((k) => k.id));
  for (const g of d.groups) {
    assert.deepEqual(Object.keys(g), GROUP_FIELDS);
    assert.ok(isText(g.id, 30) && g.id !== "");
    assert.ok(isText(g.name, 40) && g.name !== "");
    assert.ok(isText(g.lead, 50) && isText(g.phone, 30) && isText(g.place, 40));
    assert.match(g.color, /^#[0-9a-fA-F]{6}$/);
  }
  for (const k of d.kids) {
    assert.deepEqual(Object.keys(k), KID_FIELDS);
    assert.ok(isText(k.id, 30) && k.id !== "");
    assert.ok(isText(k.name, 60) && k.name !== "");
    assert.ok(isText(k.cls, 20) && isText(k.parent, 60) && isText(k.phone1, 30) && isText(k.phone2, 30));
    assert.ok(isText(k.notes, 300));
    assert.ok(k.group === "" || gids.has(k.group));
    assert.ok(k.price === null || isCents(k.price, 0, 1e6));
    assert.ok(isCents(k.disc, 0, 1e6));
    assert.equal(typeof k.active, "boolean");
  }
  for (const [day, marks] of Object.entries(d.att)) {
    assert.match(day, KEY);
    assert.ok(Object.keys(marks).length > 0);
    for (const [id, m] of Object.entries(marks)) {
      assert.ok(kids.has(id));
      assert.ok(m === "p" || m === "a");
    }
  }
  for (const p of d.pays) {
    assert.deepEqual(Object.keys(p), PAY_FIELDS);
    assert.ok(isText(p.id, 30) && p.id !== "");
    assert.ok(kids.has(p.kid));
    assert.match(p.date, KEY);
    assert.ok(isCents(p.amount, -1e6, 1e6) && p.amount !== 0);
    assert.ok(Object.hasOwn(Core.METHODS, p.method));
    assert.ok(isText(p.note, 120));
  }
  const s = d.settings;
  assert.deepEqual(Object.keys(s), SET_FIELDS);
  assert.ok(isText(s.name, 80) && isText(s.hours, 40));
  assert.match(s.from, KEY);
  assert.match(s.to, KEY);
  assert.ok(s.to >= s.from);
  assert.ok(Array.isArray(s.days) && s.days.length === 7 && s.days.every((b) => typeof b === "boolean"));
  assert.ok(isCents(s.price, 0, 1e6) && isCents(s.sib, 0, 100));
}

function deepFreeze(v) {
  if (v && typeof v === "object") {
    Object.values(v).forEach(deepFreeze);
    Object.freeze(v);
  }
  return v;
}

const BLANK = {
  kids: [], groups: [], att: {}, pays: [],
  settings: { name: "", from: TODAY, to: IN_11, days: [true, true, true, true, true, false, false], price: 600, sib: 10, hours: "" },
};

test("constants", () => {
  assert.deepEqual(Object.entries(Core.METHODS), [
    ["cash", "מזומן"], ["card", "אשראי"], ["transfer", "העברה"], ["check", "צ\u05F3ק"], ["app", "אפליקציה"],
  ]);
  assert.deepEqual(Core.COLORS, ["#2c6be0", "#2fa66a", "#d99a0c", "#8a5bd8", "#e0473f",
    "#14a3a8", "#c25a8a", "#6f8b2a", "#b0662f", "#4b5fd1"]);
});

test("group builder", () => {
  const g = Core.group({ id: "g1", name: "  אריות  ", lead: "דנה", phone: "050", color: "#AbCdEf", place: "אולם", extra: 1 }, 3);
  assert.deepEqual(Object.keys(g), GROUP_FIELDS);
  assert.deepEqual(g, { id: "g1", name: "אריות", lead: "דנה", phone: "050", color: "#AbCdEf", place: "אולם" });

  const colors = [
    // colour, position, expected
    ["#AABBCC", 5, "#AABBCC"],
    ["#abc", 13, Core.COLORS[3]],
    ["#aabbcc ", 2, Core.COLORS[2]],
    ["#aabbc", 0, Core.COLORS[0]],
    ["#gggggg", 1, Core.COLORS[1]],
    ["aabbcc", 9, Core.COLORS[9]],
    [0xaabbcc, 10, Core.COLORS[0]],
    [undefined, undefined, Core.COLORS[0]],
    [undefined, 27, Core.COLORS[7]],
  ];
  for (const [color, i, want] of colors) {
    assert.equal(Core.group({ color }, i).color, want, `${color} at ${i}`);
  }

  for (const input of [null, undefined, "text", 5, [], [1, 2], true]) {
    const d = Core.group(input);
    assert.equal(d.name, "קבוצה");
    assert.equal(d.lead + d.phone + d.place, "");
    assert.equal(d.color, Core.COLORS[0]);
    assert.match(d.id, /^[0-9a-z]+$/);
  }
  assert.equal(Core.group({ name: "א".repeat(50) }).name.length, 40);
  assert.equal(Core.group({ lead: "ב".repeat(60) }).lead.length, 50);
});

test("kid builder", () => {
  const input = { id: "k1", name: "נועה", cls: "ג׳", group: "g1", parent: "רות", phone1: "050-1234567",
    phone2: "", notes: "אלרגיה\nלאגוזים", price: "450", disc: 25.5, active: false, other: "x" };
  const snapshot = JSON.stringify(input);
  const k = Core.kid(input);
  assert.equal(JSON.stringify(input), snapshot, "input not changed");
  assert.deepEqual(Object.keys(k), KID_FIELDS);
  assert.deepEqual(k, { id: "k1", name: "נועה", cls: "ג׳", group: "g1", parent: "רות", phone1: "050-1234567",
    phone2: "", notes: "אלרגיה\nלאגוזים", price: 450, disc: 25.5, active: false });

  const d = Core.kid(null);
  assert.equal(d.name, "ילד");
  assert.deepEqual([d.cls, d.group, d.parent, d.phone1, d.phone2, d.notes, d.price, d.disc, d.active],
    ["", "", "", "", "", "", null, 0, true]);

  const prices = [
    // special price, expected
    [undefined, null],
    [null, null],
    ["", null],
    ["abc", 0],
    [" ", 0],
    [2e6, 1e6],
    [99.999, 100],
    ["12.345", 12.35],
    [-3, 0],
    [0, 0],
    [[], 0],
  ];
  for (const [price, want] of prices) {
    assert.equal(Core.kid(price === undefined ? {} : { price }).price, want, JSON.stringify(price));
  }
  const discs = [[-5, 0], ["7.5", 7.5], [null, 0], ["x", 0], [1.005, 1], [3e6, 1e6]];
  for (const [disc, want] of discs) assert.equal(Core.kid({ disc }).disc, want, JSON.stringify(disc));

  const limits = [["name", 60], ["cls", 20], ["parent", 60], ["phone1", 30], ["phone2", 30], ["group", 30]];
  for (const [f, max] of limits) {
    assert.equal(Core.kid({ [f]: "ש".repeat(max + 10) })[f].length, max, f);
  }
  assert.equal(Core.kid({ name: " \t " }).name, "ילד");
});

test("payment builder", () => {
  const p = C.payment({ id: "p1", kid: "k1", date: "2025-06-30", amount: "120.5", method: "card", note: "  מקדמה ", x: 1 });
  assert.deepEqual(Object.keys(p), PAY_FIELDS);
  assert.deepEqual(plain(p), { id: "p1", kid: "k1", date: "2025-06-30", amount: 120.5, method: "card", note: "מקדמה" });

  const dates = [
    ["2025-07-01", "2025-07-01"],
    ["2025-13-40", "2025-13-40"],
    ["1/7/2025", TODAY],
    ["2025-7-1", TODAY],
    ["2025-07-01 ", TODAY],
    ["٢٠٢٥-٠٧-٠١", TODAY],
    [20250701, TODAY],
    [undefined, TODAY],
  ];
  for (const [date, want] of dates) assert.equal(C.payment({ date }).date, want, JSON.stringify(date));

  const amounts = [[-25, -25], [0.004, 0], ["abc", 0], [2e6, 1e6], [-2e6, -1e6], ["-12.345", -12.34], [0.125, 0.13]];
  for (const [amount, want] of amounts) {
    assert.equal(C.payment({ amount }).amount + 0, want, JSON.stringify(amount)); // + 0 folds -0 into 0
  }

  for (const m of Object.keys(Core.METHODS)) assert.equal(Core.payment({ method: m }).method, m);
  for (const m of ["CASH", "bit", "", null, 1, "constructor", "toString", "hasOwnProperty"]) {
    assert.equal(Core.payment({ method: m }).method, "cash", JSON.stringify(m));
  }
  assert.equal(Core.payment({ note: "n".repeat(130) }).note.length, 120);
});

test("blank is a new empty document of a twelve-day camp from today", () => {
  const a = C.blank(), b = C.blank();
  assert.deepEqual(plain(a), BLANK);
  assert.notEqual(a, b);
  assert.notEqual(a.settings.days, b.settings.days);
});

test("normalize of a value that is no document gives the blank document", () => {
  for (const v of [null, undefined, "text", 42, true, false, [], [1, 2], {}]) {
    assert.deepEqual(plain(C.normalize(v)), BLANK, JSON.stringify(v));
  }
});

test("normalize never returns or changes its input", () => {
  const input = deepFreeze({
    kids: [{ id: "k1", name: "A", phone1: "050-1234567" }, { id: "k2", name: "B", group: "zz" }],
    groups: [{ id: "g1" }],
    att: { "2025-07-06": { k1: "p", k2: "P", nobody: "a" } },
    pays: [{ kid: "k1", amount: 10 }, { kid: "k2", amount: 0 }],
    settings: { days: [1, 1, 1, 1, 1, 1, 1] },
    extra: "dropped",
  });
  const snapshot = JSON.stringify(input);
  const d = C.normalize(input);
  assert.equal(JSON.stringify(input), snapshot);
  assert.notEqual(d, input);
  assert.notEqual(d.kids[0], input.kids[0]);
  assert.notEqual(d.settings.days, input.settings.days);
  assert.equal(d.extra, undefined);
  assertValid(d);
});

test("normalize keeps the first records up to the limits", () => {
  const groups = Array.from({ length: 150 }, (_, i) => ({ id: "g" + i }));
  const kids = Array.from({ length: 3500 }, (_, i) => ({ id: "k" + i, group: "g" + (i % 150) }));
  const pays = Array.from({ length: 20005 }, (_, i) => ({ kid: "k" + (i % 3000), amount: 1 }));
  const d = Core.normalize({ groups, kids, pays });
  assert.equal(d.groups.length, 100);
  assert.equal(d.groups[99].id, "g99");
  assert.equal(d.kids.length, 3000);
  assert.equal(d.kids[0].id, "k0");
  assert.equal(d.kids[2999].id, "k2999");
  assert.equal(d.pays.length, 20000);
  // kids of the 50 groups beyond the limit are left with no group
  assert.equal(d.kids[99].group, "g99");
  assert.equal(d.kids[100].group, "");
  assert.equal(d.kids[149].group, "");
  assert.equal(d.kids[150].group, "g0");
  // positions carry on past the palette
  assert.equal(d.groups[13].color, Core.COLORS[3]);

  // payments for kids cut off by the limit go too
  const late = Core.normalize({ kids, pays: [{ kid: "k3200", amount: 5 }, { kid: "k2999", amount: 5 }] });
  assert.deepEqual(late.pays.map((p) => p.kid), ["k2999"]);
});

test("normalize repairs the attendance", () => {
  const kids = [{ id: "k1" }, { id: "k2" }, { id: "constructor" }, { id: "0" }, { id: "1" }];
  const att = {
    "2025-07-01": { k1: "p", k2: "a", ghost: "p" },
    "2025-07-02": { k1: "P", k2: "x" }, // no mark left: the day goes
    "2025-7-3": { k1: "p" }, // not a date key
    "2025-13-40": { k1: "a" }, // the form is tested, not the date
    "2025-07-04": null,
    "2025-07-05": false,
    "2025-07-06": 0,
    "2025-07-07": "pa", // a text or a list holds no marks, even for kids whose ids look like indexes
    "2025-07-08": ["p", "a"],
    "2025-07-09": { k1: "p ", k2: ["p"], constructor: "p" },
    "2025-07-10": {},
    "2025-07-10T": { k1: "p" },
    " 2025-07-11": { k1: "p" },
  };
  const d = Core.normalize({ kids, att });
  assert.deepEqual(d.att, {
    "2025-07-01": { k1: "p", k2: "a" },
    "2025-13-40": { k1: "a" },
    "2025-07-09": { constructor: "p" },
  });
});

test("a kid id that is also an inherited key keeps its marks", () => {
  const doc = JSON.parse('{"kids":[{"id":"__proto__"},{"id":"k2"}],"att":{"2025-07-01":{"__proto__":"p","k2":"a"}}}');
  const d = Core.normalize(doc);
  const day = d.att["2025-07-01"];
  assert.ok(Object.hasOwn(day, "__proto__"));
  assert.equal(Object.getPrototypeOf(day), Object.prototype);
  assert.equal(JSON.stringify(d.att), '{"2025-07-01":{"__proto__":"p","k2":"a"}}');
});

test("normalize repairs the payments", () => {
  const kids = [{ id: "k1" }, { id: "k2", active: false }];
  const pays = [
    { id: "p1", kid: "k1", amount: 100, date: "2025-07-01", method: "card" },
    { id: "p2", kid: "k1", amount: 0 },
    { id: "p3", kid: "k1", amount: 0.004 },
    { id: "p4", kid: "k1", amount: "abc" },
    { id: "p5", kid: "nobody", amount: 50 },
    { id: "p6", kid: "k1", amount: -25 },
    { id: "p7", kid: "k1", amount: 10, method: "bogus", date: "1/7/2025" },
    { id: "p8", kid: "k2", amount: 30 },
    { id: "p9", kid: "", amount: 30 },
    { id: "p10", kid: 1, amount: 30 },
    "junk",
    null,
  ];
  const d = C.normalize({ kids, pays });
  assert.deepEqual(plain(d.pays), [
    { id: "p1", kid: "k1", date: "2025-07-01", amount: 100, method: "card", note: "" },
    { id: "p6", kid: "k1", date: TODAY, amount: -25, method: "cash", note: "" },
    { id: "p7", kid: "k1", date: TODAY, amount: 10, method: "cash", note: "" },
    { id: "p8", kid: "k2", date: TODAY, amount: 30, method: "cash", note: "" },
  ]);
});

test("normalize rebuilds the settings", () => {
  const cases = [
    // settings given, fields expected to differ from the blank settings
    [undefined, {}],
    [null, {}],
    [false, {}],
    [0, {}],
    ["text", {}],
    [[], {}],
    [{ days: [true, true, true, true, true, true] }, {}],
    [{ days: [1, 0, "", null, "x", 0, 0] }, { days: [true, false, false, false, true, false, false] }],
    [{ days: [{}, [], "0", -1, NaN, false, true] }, { days: [true, true, true, true, false, false, true] }],
    [{ from: "2025-07-10", to: "2025-07-01" }, { from: "2025-07-10", to: "2025-07-10" }],
    // a from a month ahead with no to: the default to is before it, so a one-day camp
    [{ from: "2025-08-06" }, { from: "2025-08-06", to: "2025-08-06" }],
    [{ from: "2025-07-01" }, { from: "2025-07-01" }],
    [{ to: "2025-07-30" }, { to: "2025-07-30" }],
    [{ from: "6/7/2025", to: "2025-7-30" }, {}],
    [{ sib: 150 }, { sib: 100 }],
    [{ sib: "12.5" }, { sib: 12.5 }],
    [{ sib: -1 }, { sib: 0 }],
    [{ price: "abc" }, {}],
    [{ price: "" }, { price: 0 }],
    [{ price: 99.999 }, { price: 100 }],
    [{ price: 5e6 }, { price: 1e6 }],
    [{ name: "  קייטנת\nהקיץ  ", hours: "8:00\t-\t13:00" }, { name: "קייטנת הקיץ", hours: "8:00 - 13:00" }],
    [{ name: "n".repeat(90), hours: "h".repeat(50) }, { name: "n".repeat(80), hours: "h".repeat(40) }],
  ];
  for (const [settings, diff] of cases) {
    const want = { ...BLANK.settings, ...diff };
    assert.deepEqual(plain(C.normalize({ settings }).settings), want, JSON.stringify(settings));
  }
});

test("normalize of junk in every place gives a valid document", () => {
  const hostile = JSON.parse('{"toString": 1, "valueOf": 1}');
  const junk = [null, true, false, 0, -1, 1e308, "", "x", [], [[[]]], {}, hostile, [hostile], { id: hostile }];
  for (const j of junk) {
    const doc = {
      kids: [j, { id: j, name: j, cls: j, group: j, parent: j, phone1: j, phone2: j, notes: j, price: j, disc: j, active: j }],
      groups: [j, { id: j, name: j, lead: j, phone: j, color: j, place: j }],
      att: { "2025-07-01": j, "2025-07-02": { k: j } },
      pays: [j, { id: j, kid: j, date: j, amount: j, method: j, note: j }],
      settings: { name: j, from: j, to: j, days: j, price: j, sib: j, hours: j },
    };
    const d = Core.normalize(doc);
    assertValid(d);
    for (const v of [j, doc.kids, doc.groups, doc.att, doc.pays, doc.settings]) assertValid(Core.normalize(v));
  }
});

test("normalize keeps records with the same id, and notes with their line breaks", () => {
  const d = Core.normalize({
    kids: [{ id: "same", name: "ראשון", notes: "שורה\nשנייה" }, { id: "same", name: "שני", notes: "x".repeat(500) }],
  });
  assert.equal(d.kids.length, 2);
  assert.equal(Core.byId(d.kids, "same").name, "ראשון");
  assert.equal(d.kids[0].notes, "שורה\nשנייה");
  assert.equal(d.kids[1].notes, "x".repeat(300));
});

test("a normalised document passes normalisation unchanged", () => {
  const docs = [
    Core.sample(),
    Core.normalize({
      kids: [{ id: "k1", name: " a  b ", price: "12.345", group: "g1" }, { id: 5 }],
      groups: [{ id: "g1", color: "#ABCDEF" }, {}],
      att: { "2025-07-01": { k1: "p" } },
      pays: [{ kid: "k1", amount: 10.005, date: "x" }],
      settings: { from: "2025-07-01", to: "2025-06-01", days: [0, 1, 0, 1, 0, 1, 0] },
    }),
  ];
  for (const d of docs) {
    const text = JSON.stringify(d);
    assert.equal(JSON.stringify(Core.normalize(JSON.parse(text))), text);
  }
});

test("classes sort in their order, not as typed", () => {
  const cases = [
    // as typed, in their order
    [["ג׳", "א׳", "ב׳"], ["א׳", "ב׳", "ג׳"]],
    [["ב", "כיתה א", "גן", "טרום חובה", "פעוטון"], ["פעוטון", "טרום חובה", "גן", "כיתה א", "ב"]],
    [["י״ב", "ט'", "יא", "י"], ["ט'", "י", "יא", "י״ב"]],
    [["ד2", "ד׳ 1", "ד"], ["ד", "ד׳ 1", "ד2"]],
    [["ה׳ ב", "ה׳ א"], ["ה׳ א", "ה׳ ב"]],
    [["3", "12", "1", "ב"], ["1", "ב", "3", "12"]],
    [["מעורבת", "גל", "ו׳", "13"], ["ו׳", "13", "גל", "מעורבת"]],
  ];
  for (const [typed, want] of cases) {
    assert.deepEqual(Core.sortClasses(typed), want, typed.join(" "));
  }
  const given = ["ב", "א"];
  Core.sortClasses(given);
  assert.deepEqual(given, ["ב", "א"], "the given list is not changed");
});

test("counts read as Hebrew says them", () => {
  const cases = [
    [1, "ילד אחד", "ילדים", undefined, "ילד אחד"],
    [3, "ילד אחד", "ילדים", undefined, "3 ילדים"],
    [0, "ילד אחד", "ילדים", undefined, "0 ילדים"],
    [1, "ביום אחד", "ב-# ימים", "ביומיים", "ביום אחד"],
    [2, "ביום אחד", "ב-# ימים", "ביומיים", "ביומיים"],
    [2, "ילד אחד", "ילדים", undefined, "2 ילדים"],
    [11, "ביום אחד", "ב-# ימים", "ביומיים", "ב-11 ימים"],
  ];
  for (const [n, one, many, two, want] of cases) assert.equal(Core.count(n, one, many, two), want, `${n} ${many}`);
});
