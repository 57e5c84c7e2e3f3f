// The summary's figures: they count what the lists and printouts count (Core's camp days,
// marks and balances), the absence report's rule, money per week and method, and the charts.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const Stats = require("../../web/stats.js");

// A camp of two groups over two weeks (Sunday to Thursday), with marks and payments.
function camp() {
  const d = Core.normalize({
    settings: { name: "קייטנת בדיקה", from: "2026-07-05", to: "2026-07-16", price: 1000, sib: 10 },
    groups: [{ id: "g1", name: "דולפינים", color: "#2c6be0" }, { id: "g2", name: "<b>אריות</b>", color: "#d99a0c" }],
    kids: [
      { id: "a", name: "אור", group: "g1", phone1: "050-1111111", parent: "משפחת א" },
      { id: "b", name: "בר", group: "g1", phone1: "050-1111111", parent: "משפחת א" },
      { id: "c", name: "גל", group: "g2", phone1: "052-2222222", parent: "משפחת ג" },
      { id: "e", name: "דן", group: "", phone1: "03-5555555", parent: "משפחת ד" },
      { id: "x", name: "יצא", group: "g2", phone1: "054-9999999", active: false },
    ],
    pays: [
      { kid: "a", date: "2026-07-05", amount: 500, method: "cash" },
      { kid: "c", date: "2026-07-09", amount: 1200, method: "card" },   // 200 over: a credit
      { kid: "c", date: "2026-07-12", amount: -100, method: "card" },   // a refund, the next week
      { kid: "e", date: "2026-07-13", amount: 300, method: "transfer" },
    ],
  });
  const days = Core.campDays(d);
  const marks = {
    a: "pppppppppp", b: "aappa-pppa", c: "pa-apa-apa", e: "----------", x: "aaaaaaaaaa",
  };
  for (const [id, row] of Object.entries(marks)) {
    [...row].forEach((m, i) => {
      if (m === "-") return;
      (d.att[days[i]] = d.att[days[i]] || {})[id] = m;
    });
  }
  // A mark on a day that is no camp day counts nowhere.
  d.att["2026-07-11"] = { a: "a", b: "a" };
  return d;
}

test("attendance per day counts what each kid's own count counts", () => {
  const d = camp();
  const att = Stats.attendance(d, "2026-07-08");
  assert.equal(att.days.length, Core.campDays(d).length);
  assert.equal(att.kids, 4, "the kid who left is not counted");
  for (const key of ["p", "a"]) {
    const byDays = att.days.reduce((s, x) => s + x[key], 0);
    const byKids = d.kids.filter((k) => k.active).reduce((s, k) => s + Core.attCount(d, k)[key], 0);
    assert.equal(byDays, byKids, key);
  }
  for (const x of att.days) {
    assert.equal(x.p + x.a + x.none, 4);
    const inGroups = Object.values(x.groups).reduce((s, c) => s + c.p + c.a + c.none, 0);
    assert.equal(inGroups, 4, "every kid in exactly one group, or none");
  }
  assert.deepEqual(att.today && { p: att.today.p, a: att.today.a, none: att.today.none }, { p: 2, a: 1, none: 1 });
  // The average runs over the camp days so far that have marks: 5 Jul to 8 Jul.
  const so = att.days.filter((x) => x.day <= "2026-07-08" && x.p + x.a);
  const mean = so.reduce((s, x) => s + x.p / (x.p + x.a), 0) / so.length;
  assert.equal(att.rated, so.length);
  assert.ok(Math.abs(att.average - mean) < 1e-12);
  assert.equal(Stats.attendance(d, "2026-07-11").today, null, "a Saturday is no camp day");
});

test("the absence report: two days running, or more than N in all", () => {
  const d = camp();
  // Marks per kid over the ten camp days: "-" unmarked.
  const cases = [
    // marks, N, listed, total, longest run
    ["pp--aa----", 5, true, 2, 2],
    ["a-a-a-a---", 5, false, 4, 1],
    ["a-a-a-a---", 3, true, 4, 1],
    ["apapapapap", 4, true, 5, 1],
    ["a-ap------", 2, false, 2, 1],
    ["a-ap------", 1, true, 2, 1],
    ["----------", 0, false, 0, 0],
  ];
  for (const [row, over, listed, total, run] of cases) {
    const days = Core.campDays(d);
    d.att = {};
    [...row].forEach((m, i) => { if (m !== "-") d.att[days[i]] = { a: m }; });
    const found = Stats.absences(d, over).find((r) => r.k.id === "a");
    assert.equal(Boolean(found), listed, `${row} N=${over}`);
    if (found) {
      assert.equal(found.total, total, row);
      assert.equal(found.run, run, row);
      assert.equal(found.group, "דולפינים");
    }
  }
  // A kid who left is never listed; a kid without a group is listed as such.
  d.att = {};
  for (const day of Core.campDays(d)) d.att[day] = { x: "a", e: "a" };
  const rows = Stats.absences(d, 3);
  assert.deepEqual(rows.map((r) => r.k.id), ["e"]);
  assert.equal(rows[0].group, Stats.NO_GROUP);
});

test("money: the balances' totals, per week from Sunday and per method, families that owe most", () => {
  const d = camp();
  const m = Stats.money(d);
  const t = Core.totals(Core.balances(d));
  for (const k of ["due", "paid", "owed", "credit"]) assert.equal(m[k], t[k], k);
  assert.ok(m.credit > 0, "the overpaid kid is a credit, not less debt for the others");
  const all = d.pays.reduce((s, p) => s + p.amount, 0);
  assert.equal(Core.r2(m.byWeek.reduce((s, w) => s + w.amount, 0)), Core.r2(all));
  assert.equal(Core.r2(m.byMethod.reduce((s, w) => s + w.amount, 0)), Core.r2(all));
  assert.deepEqual(m.byWeek.map((w) => w.week), ["2026-07-05", "2026-07-12"]);
  assert.deepEqual(m.byMethod.map((x) => [x.method, x.amount]), [["cash", 500], ["card", 1100], ["transfer", 300]]);
  // Weeks start on Sunday, across a night the clocks change.
  for (const [day, week] of [["2026-03-27", "2026-03-22"], ["2026-03-29", "2026-03-29"], ["2026-10-24", "2026-10-18"]]) {
    assert.equal(Stats.weekOf(day), week, day);
  }
  // Siblings under one phone are one family; the family that owes most comes first.
  const fam = m.families[0];
  assert.deepEqual(fam.kids.sort(), ["אור", "בר"]);
  const owedA = Core.balances(d).filter((b) => b.k.phone1 === "050-1111111").reduce((s, b) => s + b.left, 0);
  assert.equal(fam.owed, Core.r2(owedA));
  assert.ok(m.families.every((f) => f.owed > 0));
});

test("groups: kids and the share present among each group's marks", () => {
  const d = camp();
  const rows = Stats.groups(d);
  const g1 = rows.find((r) => r.id === "g1");
  assert.equal(g1.kids, 2);
  const a = Core.attCount(d, d.kids[0]), b = Core.attCount(d, d.kids[1]);
  assert.equal(g1.rate, (a.p + b.p) / (a.p + a.a + b.p + b.a));
  const none = rows.find((r) => r.id === "");
  assert.equal(none.kids, 1);
  assert.equal(none.rate, null, "no marks: no rate");
});

test("charts: a bar per camp day carrying its day and figures, texts escaped", () => {
  const d = camp();
  const att = Stats.attendance(d, "2026-07-08");
  const svg = Stats.attChart(att, { today: "2026-07-08", lines: true, groups: d.groups });
  const bars = [...svg.matchAll(/<g class="bar" data-day="([0-9-]+)"/g)].map((m) => m[1]);
  assert.deepEqual(bars, Core.campDays(d));
  assert.equal((svg.match(/data-today="1"/g) || []).length, 1);
  assert.equal((svg.match(/<polyline class="gline"/g) || []).length, 2);
  assert.ok(!svg.includes("<b>"), "a group's name is text, not markup");
  assert.ok(svg.includes("&lt;b&gt;אריות&lt;/b&gt;"));
  const bars2 = Stats.barsChart([{ label: "<i>x</i>", value: 10, text: "10" }, { label: "y", value: -5, text: "-5" }]);
  assert.ok(!bars2.includes("<i>"));
  assert.ok(!/width="-/.test(bars2), "a negative amount draws no bar");
});

test("the summary's printouts: the report's kids, and what families owe as the balances list says", () => {
  const d = camp();
  assert.equal(Stats.owns({ kind: "money" }), true);
  assert.equal(Stats.owns({ kind: "lists" }), false);
  assert.equal(Stats.owns({ kind: "toString" }), false);
  assert.equal(Stats.owns(null), false);
  const abs = Stats.kitParts({ kind: "absences", over: 2, data: d });
  assert.equal(abs.title, "דוח היעדרויות");
  for (const r of Stats.absences(d, 2)) assert.ok(abs.body.includes(Core.esc(r.k.name)), r.k.name);
  assert.ok(abs.body.includes(Core.CREDIT));
  const mon = Stats.kitParts({ kind: "money", data: d });
  const debts = Core.kitParts({ kind: "debts", data: d }).body;
  const total = /סה״כ ([^<·]+?)(?: ·|<)/.exec(debts)[1];
  assert.ok(mon.body.includes(total), `the money printout owes ${total} as the balances list does`);
  assert.ok(mon.body.includes("זיכוי"));
});
