// The CSV text of the kids and the sample camp.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { loadCore, plain, at } = require("./support.js");

const HEADER = "שם,כיתה,קבוצה,הורה,טלפון,טלפון נוסף,הערות,מחיר,שולם,יתרה,ימי נוכחות,חיסורים";

test("csv of a camp without active kids is the header alone", () => {
  assert.equal(Core.csv(Core.blank()), HEADER);
  assert.equal(Core.csv(Core.normalize({ kids: [{ name: "x", active: false }] })), HEADER);
});

test("csv rows: columns, number forms, order and inactive kids", () => {
  const d = Core.normalize({
    groups: [{ id: "g", name: "אריות" }],
    kids: [
      { id: "b", name: "בני", cls: "ב׳", group: "g", parent: "רות", phone1: "050-1234567", phone2: "02-1234567", notes: "אלרגי" },
      { id: "a", name: "אבי", phone1: "050-1234567", price: 333 },
      { id: "z", name: "זיו", active: false },
    ],
    att: { "2025-07-06": { a: "p", b: "a" }, "2025-07-07": { a: "p" }, "2025-07-11": { a: "p" } },
    pays: [{ kid: "b", amount: 660 }, { kid: "a", amount: 0.1 }, { kid: "a", amount: 0.2 }, { kid: "z", amount: 5 }],
    settings: { from: "2025-07-06", to: "2025-07-17" },
  });
  assert.equal(Core.csv(d), [
    HEADER,
    // the later sibling in the document gets the discount on its special price
    "אבי,,,,050-1234567,,,299.7,0.3,299.4,2,0",
    "בני,ב׳,אריות,רות,050-1234567,02-1234567,אלרגי,600,660,-60,0,1",
  ].join("\r\n"));
});

test("csv quotes only fields with a double quote, a comma or a line feed", () => {
  const cases = [
    // field given as the kid's notes, as written in the row
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['"', '""""'],
    ["two\nlines", '"two\nlines"'],
    ["crlf\r\nline", '"crlf\r\nline"'],
    ["cr\ralone", "cr\ralone"],
    ["tab\there", "tab\there"],
    ["semi;colon", "semi;colon"],
    ["  spaced  ", "  spaced  "],
    ["", ""],
  ];
  for (const [notes, field] of cases) {
    const d = Core.normalize({ kids: [{ name: "ק", notes }] });
    const row = Core.csv(d).slice(HEADER.length + 2);
    assert.equal(row, `ק,,,,,,${field},600,0,600,0,0`, JSON.stringify(notes));
  }
  const d = Core.normalize({ kids: [{ name: 'כהן, "דני"' }], groups: [] });
  assert.ok(Core.csv(d).endsWith('\r\n"כהן, ""דני""",,,,,,,600,0,600,0,0'));
});

// The clock of the sample: Sunday 6 July 2025 unless a case says otherwise.
function sampleAt(y, m, d) {
  const { Core: C } = loadCore({ now: at(y, m, d, 9, 0) });
  return { C, s: C.sample() };
}

test("the sample camp: settings, groups and kids", () => {
  const { C, s } = sampleAt(2025, 7, 6);
  assert.deepEqual(plain(s.settings), {
    name: "קייטנת ״שמחת הקיץ״", from: "2025-07-03", to: "2025-07-16",
    days: [true, true, true, true, true, false, false], price: 600, sib: 10, hours: "8:30–13:00",
  });
  assert.equal(s.settings.hours.charAt(4), "\u2013");
  assert.equal(s.groups.length, 3);
  assert.deepEqual(plain(s.groups.map((g) => [g.name, g.lead, g.phone, g.color, g.place])), [
    ["גן–א׳ ״כוכבים״", "יוסי לוי", "050-7310000", "#2c6be0", ""],
    ["ב׳–ג׳ ״ענבים״", "מוטי כהן", "050-7314417", "#2fa66a", ""],
    ["ד׳–ה׳ ״אריות״", "שמוליק גולד", "050-7318834", "#d99a0c", ""],
  ]);
  assert.equal(s.kids.length, 18);
  const g = (k) => s.groups.findIndex((x) => x.id === k.group);
  const named = [
    // kid number, name, class, group position, parent, phone1, phone2, notes
    [0, "משה כהן", "גן", 0, "משפחת כהן", "052-5200000", "02-5800000", ""],
    [4, "שמואל רוזנברג", "ד׳", 2, "משפחת רוזנברג", "056-5325348", "", "רגיש לבוטנים"],
    [5, "דוד שטרן", "ה׳", 2, "משפחת שטרן", "057-5356685", "", ""],
    [6, "אהרן ויס", "גן", 0, "משפחת ויס", "052-5388022", "02-5806666", ""],
    [8, "מנחם ברגר", "ב׳", 1, "משפחת ברגר", "054-5450696", "", ""],
    [9, "בנימין כהן", "ג׳", 1, "משפחת כהן", "052-5200000", "02-5800000", "לוקח תרופה ב-10:00"],
    [17, "צבי ברגר", "ה׳", 2, "משפחת ברגר", "054-5450696", "", ""],
  ];
  for (const [i, name, cls, gi, parent, phone1, phone2, notes] of named) {
    const k = s.kids[i];
    assert.deepEqual([k.name, k.cls, g(k), k.parent, k.phone1, k.phone2, k.notes], [name, cls, gi, parent, phone1, phone2, notes], `kid ${i}`);
    assert.deepEqual([k.price, k.disc, k.active], [null, 0, true]);
  }
  // nine families of two, the later one of each with the discount
  assert.equal(C.families(s).size, 9);
  const totals = plain(C.balances(s).map((b) => [s.kids.indexOf(b.k), b.due.total])).sort((a, b) => a[0] - b[0]);
  assert.deepEqual(totals.map((t) => t[1]), [...Array(9).fill(600), ...Array(9).fill(540)]);
  // it is already a valid document
  assert.equal(JSON.stringify(C.normalize(JSON.parse(JSON.stringify(s)))), JSON.stringify(s));
});

test("the sample's payments by kid number modulo 4", () => {
  const { s } = sampleAt(2025, 7, 6);
  const byKid = plain(s.pays.map((p) => [s.kids.findIndex((k) => k.id === p.kid), p.amount, p.method, p.date]));
  assert.deepEqual(byKid, [
    [0, 600, "transfer"], [1, 300, "cash"], [2, 600, "card"],
    [4, 600, "transfer"], [5, 300, "cash"], [6, 600, "card"],
    [8, 600, "transfer"], [9, 270, "cash"], [10, 540, "card"],
    [12, 540, "transfer"], [13, 270, "cash"], [14, 540, "card"],
    [16, 540, "transfer"], [17, 270, "cash"],
  ].map((r) => [...r, "2025-07-03"]));
  const ids = new Set(s.pays.map((p) => p.id));
  assert.equal(ids.size, s.pays.length);
});

test("the sample marks every kid on the past camp days and today", () => {
  const absent = (s, day) => Object.entries(s.att[day]).filter(([, m]) => m === "a")
    .map(([id]) => s.kids.findIndex((k) => k.id === id));
  const cases = [
    // made on, the days marked
    [[2025, 7, 6], ["2025-07-03", "2025-07-06"]], // Sunday: Thursday and today
    [[2025, 7, 12], ["2025-07-09", "2025-07-10"]], // Saturday: Wednesday and Thursday, not today
    [[2025, 7, 9], ["2025-07-06", "2025-07-07", "2025-07-08", "2025-07-09"]], // Wednesday
  ];
  for (const [[y, m, d], days] of cases) {
    const { s } = sampleAt(y, m, d);
    assert.deepEqual(Object.keys(s.att), days, `made ${y}-${m}-${d}`);
    for (const day of days) assert.equal(Object.keys(s.att[day]).length, 18);
  }
  const { s } = sampleAt(2025, 7, 9);
  assert.deepEqual(["2025-07-06", "2025-07-07", "2025-07-08", "2025-07-09"].map((day) => absent(s, day)),
    [[0, 17], [13], [9], [5]]);
});

test("the sample's CSV", () => {
  const { C, s } = sampleAt(2025, 7, 6);
  const rows = C.csv(s).split("\r\n");
  assert.equal(rows.length, 19);
  const row = rows.find((r) => r.startsWith("בנימין כהן,"));
  assert.equal(row, "בנימין כהן,ג׳,ב׳–ג׳ ״ענבים״,משפחת כהן,052-5200000,02-5800000,לוקח תרופה ב-10:00,540,270,270,2,0");
  const kid3 = rows.find((r) => r.startsWith("יעקב גולדשטיין,"));
  assert.ok(kid3.includes(",600,0,600,"), kid3);
});
