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
  const bars = [...svg.matchAll(/<g class="bar(?: future)?" data-day="([0-9-]+)"/g)].map((m) => m[1]);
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

// The payments screen's own sums: the balances of the active kids.
function screenSums(d) {
  return Core.totals(Core.balances(d));
}

test("money by week and by method adds up to what the payments screen says was paid", () => {
  const cases = [
    // what is added to the camp, what it shows
    ["a kid who left, with payments", (d) => { d.pays.push(Core.payment({ kid: "x", date: "2026-07-06", amount: 1050, method: "cash" })); }],
    ["a payment of no kid at all", (d) => { d.pays.push(Core.payment({ kid: "gone", date: "2026-07-06", amount: 70, method: "app" })); }],
    ["a kid made inactive after paying", (d) => { d.kids.find((k) => k.id === "c").active = false; }],
    ["nothing", () => {}],
  ];
  for (const [what, change] of cases) {
    const d = camp();
    change(d);
    const m = Stats.money(d, { today: "2026-07-31" });
    const t = screenSums(d);
    assert.equal(m.paid, t.paid, what);
    assert.equal(m.collected, t.paid, `${what}: nothing is post-dated`);
    assert.equal(Core.r2(m.byWeek.reduce((s, w) => s + w.amount, 0)), t.paid, `${what}: by week`);
    assert.equal(Core.r2(m.byMethod.reduce((s, w) => s + w.amount, 0)), t.paid, `${what}: by method`);
    assert.ok(!m.byMethod.some((r) => r.method === "app"), `${what}: no method that only a stray payment used`);
  }
});

test("a post-dated payment is expected on its date, not collected yet", () => {
  const d = camp();
  d.pays.push(Core.payment({ kid: "b", date: "2026-07-20", amount: 400, method: "check" }));
  d.pays.push(Core.payment({ kid: "b", date: "2026-07-14", amount: 100, method: "check" }));
  const cases = [
    // today, collected by cheque, expected by cheque, expected in the week of 19 Jul
    ["2026-07-13", 0, 500, 400],
    ["2026-07-14", 100, 400, 400],
    ["2026-07-20", 500, 0, 0],
  ];
  for (const [today, got, later, week19] of cases) {
    const m = Stats.money(d, { today });
    const t = screenSums(d);
    assert.equal(m.paid, t.paid, "the balances still count the cheque as paid");
    assert.equal(Core.r2(m.collected + m.later), m.paid, today);
    assert.equal(m.later, later, today);
    const check = m.byMethod.find((r) => r.method === "check");
    assert.deepEqual([check.amount, check.later], [got, later], today);
    const w = m.byWeek.find((r) => r.week === "2026-07-19");
    assert.equal(w.later, week19, today);
    assert.equal(w.amount, 400 - week19, today);
    assert.equal(Core.r2(m.byWeek.reduce((s, r) => s + r.amount, 0)), m.collected, today);
  }
  const body = Stats.kitParts({ kind: "money", data: d }).body;
  assert.ok(body.includes("נגבה"));
});

test("the families that owe are the sibling discount's families", () => {
  const d = Core.normalize({
    settings: { from: "2026-07-05", to: "2026-07-16", price: 100, sib: 10 },
    kids: [
      // Two unrelated kids whose short phones are the same digits: two families.
      { id: "s1", name: "שקד", phone1: "123", parent: "הורה ש" },
      { id: "s2", name: "תמר", phone1: "1-2-3", parent: "הורה ת" },
      // The same phone, with and without the country prefix: not siblings, by the fee's rule.
      { id: "i1", name: "נועה", phone1: "050-7777777", parent: "הורה נ" },
      { id: "i2", name: "עמית", phone1: "+972-50-7777777", parent: "הורה ע" },
      // Siblings, written differently.
      { id: "b1", name: "אלון", phone1: "052 888 8888", parent: "משפחת ב" },
      { id: "b2", name: "בתיה", phone1: "052-8888888", parent: "" },
      // A sibling who left the camp is no family member.
      { id: "b3", name: "גיל", phone1: "0528888888", active: false },
    ],
  });
  const m = Stats.money(d, { today: "2026-07-31" });
  const fam = Core.families(d);
  for (const f of m.families) {
    const key = Core.familyKey(f.members[0]);
    const want = key && fam.has(key) ? fam.get(key) : [f.members[0]];
    assert.deepEqual(f.members.map((k) => k.id).sort(), want.map((k) => k.id).sort(), f.kids.join());
    const owed = f.members.reduce((s, k) => s + Core.due(d, k).total - Core.paid(d, k), 0);
    assert.equal(f.owed, Core.r2(owed));
  }
  assert.equal(m.families.length, 5);
  const b = m.families.find((f) => f.kids.includes("אלון"));
  assert.deepEqual(b.kids, ["אלון", "בתיה"]);
  assert.equal(b.owed, 190, "the second sibling's discount");
  assert.equal(b.parent, "משפחת ב");
  assert.equal(Stats.oweNote(d, b), "שלום, כאן הקייטנה. לתשלום הקייטנה של אלון ובתיה נשארה יתרה של " + Core.money(190) + ". תודה!");
  assert.deepEqual([[], ["א"], ["א", "ב"], ["א", "ב", "ג"]].map(Stats.andList), ["", "א", "א וב", "א, ב וג"]);
});

test("days still to come are not unmarked, and every bar is a button of the keyboard", () => {
  const d = camp();
  const today = "2026-07-09";
  // The days to come hold no marks, but one marked ahead.
  for (const k of Object.keys(d.att)) if (k > today) delete d.att[k];
  d.att["2026-07-14"] = { a: "a" };
  const att = Stats.attendance(d, today);
  for (const day of att.days) assert.equal(day.future, day.day > today, day.day);
  const svg = Stats.attChart(att, { today, label: "נוכחות" });
  const bars = [...svg.matchAll(/<g class="bar( future)?" data-day="([0-9-]+)"[^>]*tabindex="(-?\d)"[^>]*>([\s\S]*?)<\/g>/g)];
  assert.equal(bars.length, att.days.length);
  for (const [, fut, day, , inner] of bars) {
    assert.equal(Boolean(fut), day > today, day);
    assert.equal(/class="mn"/.test(inner), day <= today, `${day}: an unmarked part only on a day that has come`);
    if (day > today && day !== "2026-07-14") assert.match(inner, /יום שעוד לא הגיע/);
    if (day === "2026-07-14") assert.match(inner, /0 הגיעו, 1 לא הגיעו</);
  }
  assert.deepEqual(bars.filter((b) => b[3] === "0").map((b) => b[2]), [today], "one bar in the tab order: today's");
  assert.match(svg, /role="group" aria-label="נוכחות"/);
  // Before the camp began no day has come: the first one takes the tab stop.
  const before = Stats.attChart(Stats.attendance(d, "2026-06-01"), {});
  assert.equal((before.match(/tabindex="0"/g) || []).length, 1);
  assert.match(before, /data-day="2026-07-05"[^>]*tabindex="0"/);
});

test("late arrivals per day and per kid, after the camp's start hour", () => {
  const d = camp();
  const days = Core.campDays(d);
  d.settings.start = "08:30";
  d.times = {
    [days[0]]: { a: { in: "08:45" }, c: { in: "08:30" } },        // a late; c on time
    [days[1]]: { a: { in: "09:10", out: "13:00" }, b: { in: "08:31" } },  // b was absent that day: no late
    [days[4]]: { a: { in: "08:20" }, c: { in: "10:00" } },
    "2026-07-11": { a: { in: "11:00" } },                            // a Saturday: no camp day
  };
  d.att[days[1]].b = "a";
  d.att["2026-07-11"].a = "p";
  const l = Stats.late(d);
  assert.equal(l.start, "08:30");
  assert.deepEqual(l.days.filter((x) => x.late).map((x) => [x.day, x.late]), [[days[0], 1], [days[1], 1], [days[4], 1]]);
  assert.equal(l.days.length, days.length);
  assert.equal(l.total, 3);
  assert.deepEqual(l.kids.map((r) => [r.k.id, r.count, r.last, r.at]), [["a", 2, days[1], "09:10"], ["c", 1, days[4], "10:00"]]);
  // Each counted day is one Core.isLate says.
  for (const r of l.kids) {
    assert.equal(days.filter((k) => d.att[k] && d.att[k][r.k.id] === "p" && Core.isLate(d, k, r.k.id)).length, r.count, r.k.id);
  }
  assert.deepEqual(Stats.late(d, "g2").kids.map((r) => r.k.id), ["c"], "filtered to a group");
  d.settings.start = "";
  d.settings.hours = "";
  assert.deepEqual(Stats.late(d), { start: "", total: 0, days: [], kids: [] }, "no start hour, no late arrivals");
});

test("the afternoon: who is still here, and pick-ups by someone not authorised", () => {
  const d = camp();
  const days = Core.campDays(d);
  const day = days[4];   // a, c present; b absent
  d.times = {
    [day]: { a: { in: "08:00", out: "13:10", by: "משפחת א" } },
    [days[0]]: { a: { in: "08:00", out: "12:30", by: "שכן", unlisted: true }, b: { in: "08:00", out: "12:40", by: "משפחת א" } },
    [days[2]]: { c: { in: "08:00", out: "14:00", by: "דוד רחוק", unlisted: true } },
  };
  const noon = Stats.afternoon(d, day);
  assert.equal(noon.came, 2);
  assert.equal(noon.out, 1);
  assert.equal(noon.here.count, Core.stillHere(d, day, "*").count);
  assert.deepEqual(noon.here.groups.flatMap((g) => g.kids.map((k) => k.id)), ["c"]);
  assert.deepEqual(noon.unlisted.map((u) => [u.day, u.k.id, u.by, u.out]), [[days[2], "c", "דוד רחוק", "14:00"], [days[0], "a", "שכן", "12:30"]]);
  assert.equal(noon.unlisted[0].group, "<b>אריות</b>");
  assert.deepEqual(Stats.afternoon(d, day, "g1").unlisted.map((u) => u.k.id), ["a"]);
  assert.equal(Stats.afternoon(d, day, "g1").here.count, 0);
  // An older document has no such field: no pick-up is reported as unauthorised.
  for (const e of Object.values(d.times).flatMap((x) => Object.values(x))) delete e.unlisted;
  assert.deepEqual(Stats.afternoon(d, day).unlisted, []);
});

test("the summary filtered to a group counts that group's kids alone", () => {
  const d = camp();
  const all = Stats.attendance(d, "2026-07-16");
  for (const gid of ["g1", "g2", ""]) {
    const att = Stats.attendance(d, "2026-07-16", gid);
    const kids = d.kids.filter((k) => k.active && (k.group || "") === gid);
    assert.equal(att.kids, kids.length, gid);
    att.days.forEach((x, i) => {
      assert.equal(x.p, all.days[i].groups[gid].p, `${gid} ${x.day}`);
      assert.equal(x.a, all.days[i].groups[gid].a, `${gid} ${x.day}`);
    });
    assert.ok(Stats.absences(d, 0, gid).every((r) => (r.k.group || "") === gid));
    const m = Stats.money(d, { group: gid, today: "2026-07-31" });
    const b = Core.balances(d).filter((x) => (x.k.group || "") === gid);
    assert.equal(m.due, Core.totals(b).due, gid);
    assert.equal(Core.r2(m.byWeek.reduce((s, w) => s + w.amount, 0)), Core.totals(b).paid, gid);
    assert.deepEqual(Stats.groups(d, null, gid).map((r) => r.id), [gid]);
  }
  // The sibling discount is the whole camp's: a family split over groups keeps it.
  d.kids.find((k) => k.id === "b").group = "g2";
  const g2 = Stats.money(d, { group: "g2", today: "2026-07-31" });
  assert.equal(g2.due, Core.r2(Core.due(d, d.kids[1]).total + Core.due(d, d.kids[2]).total));
  assert.equal(Core.due(d, d.kids[1]).sib, 100);
  const print = Stats.kitParts({ kind: "absences", over: 0, group: "g1", data: d }).body;
  assert.ok(print.includes("דולפינים"), "the printout names its group");
  assert.ok(!print.includes(">גל<"), "and lists no kid of another");
});

test("counts in the summary's printouts are grammatical", () => {
  const d = camp();
  d.att = {};
  d.att["2026-07-05"] = { a: "a" };
  d.att["2026-07-06"] = { a: "a" };
  const one = Stats.kitParts({ kind: "absences", over: 1, data: d }).body;
  assert.match(one, /דוח היעדרויות · ילד אחד/);
  assert.match(one, /או יותר מיום אחד בסך הכול/);
  assert.ok(!/\b1 ימים|\b1 ילדים/.test(one), one);
  assert.deepEqual([0, 1, 2, 5].map(Stats.overText), ["יותר מ-0 ימים", "יותר מיום אחד", "יותר מיומיים", "יותר מ-5 ימים"]);
});
