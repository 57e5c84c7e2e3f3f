// The gate and the morning: who collected a kid and whether that adult was authorised, the times
// dialog's check, which marks record an arrival time, marks of many kids at once and their undo,
// when the kids not marked yet are parents to call, the refund question, kids of one name.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { at } = require("./support.js");

const DAY = "2025-07-06";

function camp(extra) {
  return Core.normalize(Object.assign({
    groups: [{ id: "g1", name: "אריות" }, { id: "g2", name: "נמרים" }],
    kids: [
      { id: "k1", name: "דן כהן", cls: "ג׳", group: "g1", parent: "רות", phone1: "050-1234567",
        pickups: [{ name: "סבתא רחל", relation: "סבתא" }] },
      { id: "k2", name: "גל לוי", group: "g1", parent: "משה", alone: true },
      { id: "k3", name: "דן כהן", cls: "ה׳", group: "g2", parent: "יעל" },
      { id: "k4", name: "שי", group: "g2" }
    ],
    att: { [DAY]: { k1: "p", k2: "p", k3: "p" } },
    settings: { from: DAY, to: "2025-07-17", start: "08:30" }
  }, extra));
}

test("the collector of a check-out is cleaned and checked against the kid's list", () => {
  const d = camp(), [k1, k2] = d.kids;
  const cases = [
    [k1, "רות", { by: "רות", listed: true }],
    [k1, "  סבתא \u200F רחל ", { by: "סבתא רחל", listed: true }],
    [k1, "דוד זר", { by: "דוד זר", listed: false }],
    [k1, "לבד", { by: "לבד", listed: false }],
    [k2, "לבד", { by: "לבד", listed: true }],
    [k1, "  ", null],
    [k1, undefined, null]
  ];
  for (const [k, name, want] of cases) assert.deepEqual(Core.collector(k, name), want, `${k.id} ${name}`);
});

test("an unlisted pick-up is kept only as true, with who and when", () => {
  const cases = [
    ["kept", { in: "08:00", out: "13:00", by: "דוד זר", unlisted: true }, { in: "08:00", out: "13:00", by: "דוד זר", unlisted: true }],
    ["only the boolean true", { out: "13:00", by: "דוד זר", unlisted: "true" }, { out: "13:00", by: "דוד זר" }],
    ["false is not written", { out: "13:00", by: "רות", unlisted: false }, { out: "13:00", by: "רות" }],
    ["no collector, no flag", { in: "08:00", out: "13:00", unlisted: true }, { in: "08:00", out: "13:00" }],
    ["no leaving time, no flag", { in: "08:00", by: "דוד זר", unlisted: true }, { in: "08:00" }]
  ];
  for (const [what, e, want] of cases) {
    const d = camp({ times: { [DAY]: { k1: e } } });
    assert.deepEqual(d.times[DAY].k1, want, what);
    // and a stored document with it passes normalisation unchanged
    const text = JSON.stringify(d);
    assert.equal(JSON.stringify(Core.normalize(JSON.parse(text))), text, what);
  }
});

test("the times dialog: a leaving always names who collected, through the gate's check", () => {
  const d = camp(), k1 = d.kids[0], k2 = d.kids[1];
  const stranger = { out: "13:00", by: "דוד זר", unlisted: true };
  const cases = [
    // what, kid, fields typed, the entry as it stands, the answer
    ["arrival alone", k1, { in: "8:05", out: "", by: "" }, null, { entry: { in: "08:05" }, ask: false }],
    ["all cleared", k1, { in: "", out: "", by: "" }, null, { entry: null, ask: false }],
    ["bad arrival", k1, { in: "25:00", out: "", by: "" }, null, { error: "שעה כותבים כך: 08:15", field: "in" }],
    ["bad leaving", k1, { in: "", out: "1300", by: "רות" }, null, { error: "שעה כותבים כך: 08:15", field: "out" }],
    ["leaving before arriving", k1, { in: "09:00", out: "08:00", by: "רות" }, null, { error: "שעת היציאה מוקדמת משעת ההגעה.", field: "out" }],
    ["a leaving without who", k1, { in: "08:00", out: "13:00", by: " " }, null, { error: "מי אסף? כותבים את שמו, כמו באיסוף.", field: "by" }],
    ["who without a leaving", k1, { in: "08:00", out: "", by: "רות" }, null, { error: "כותבים גם את שעת היציאה.", field: "out" }],
    ["a parent", k1, { in: "08:00", out: "13:00", by: "רות" }, null, { entry: { in: "08:00", out: "13:00", by: "רות" }, ask: false }],
    ["going home alone", k2, { in: "", out: "13:00", by: "לבד" }, null, { entry: { out: "13:00", by: "לבד" }, ask: false }],
    ["someone not on the list asks", k1, { in: "08:00", out: "13:00", by: "דוד זר" }, null,
      { entry: { in: "08:00", out: "13:00", by: "דוד זר", unlisted: true }, ask: true }],
    ["confirmed at the gate before: no second question", k1, { in: "08:10", out: "13:00", by: "דוד זר" }, stranger,
      { entry: { in: "08:10", out: "13:00", by: "דוד זר", unlisted: true }, ask: false }],
    ["another stranger asks again", k1, { in: "", out: "13:00", by: "דודה זרה" }, stranger,
      { entry: { out: "13:00", by: "דודה זרה", unlisted: true }, ask: true }],
    ["an authorised name loses the flag", k1, { in: "", out: "13:00", by: "רות" }, stranger,
      { entry: { out: "13:00", by: "רות" }, ask: false }]
  ];
  for (const [what, k, f, prev, want] of cases) assert.deepEqual(Core.timesCheck(k, f, prev), want, what);
});

test("only one kid marked present today gets the clock as its arrival", () => {
  const now = new Date(at(2025, 7, 6, 14, 5));
  const cases = [
    ["one tap today", DAY, true, "14:05"],
    ["all the rest at once, today", DAY, false, ""],
    ["one tap on yesterday", "2025-07-05", true, ""],
    ["one tap on tomorrow", "2025-07-07", true, ""]
  ];
  for (const [what, day, single, want] of cases) assert.equal(Core.arrival(day, single, now), want, what);
});

test("marks of the rest at once: only the unmarked, no times, and taken back exactly", () => {
  const d = camp({ att: { [DAY]: { k1: "a" } } });
  const kids = Core.kidsOf(d, "*");
  const ids = Core.markRest(d, DAY, kids, "p");
  assert.deepEqual(ids.slice().sort(), ["k2", "k3", "k4"]);
  assert.deepEqual(d.att[DAY], { k1: "a", k2: "p", k3: "p", k4: "p" }, "the absent kid stays absent");
  assert.equal("times" in d, false, "no arrival time is made up");
  // A time added by hand and a mark changed since: the undo takes back what it gave, nothing else.
  Core.setTime(d, DAY, "k2", { in: "08:20" });
  d.att[DAY].k3 = "a";
  assert.equal(Core.unmarkRest(d, DAY, ids, "p"), 2);
  assert.deepEqual(d.att[DAY], { k1: "a", k3: "a" });
  assert.equal("times" in d, false, "the undone kid's time goes with its mark");

  // On a day without marks: the day's map is made, and taken away again by the undo.
  const e = camp({ att: {} });
  const got = Core.markRest(e, "2025-07-07", Core.kidsOf(e, "g2"), "a");
  assert.deepEqual(e.att, { "2025-07-07": { k3: "a", k4: "a" } });
  Core.unmarkRest(e, "2025-07-07", got, "a");
  assert.deepEqual(e.att, {});
  assert.equal(Core.unmarkRest(e, "2025-07-08", got, "a"), 0, "a day with no marks has nothing to take back");
});

test("the kids not marked yet are parents to call from the camp's start hour", () => {
  const d = camp(), none = camp({ settings: { from: DAY, to: DAY } }), hours = camp({ settings: { from: DAY, to: DAY, hours: "9:00-13:00" } });
  const cases = [
    ["today before the start", d, DAY, at(2025, 7, 6, 8, 29), false],
    ["today at the start", d, DAY, at(2025, 7, 6, 8, 30), true],
    ["a day gone by, early in the morning", d, "2025-07-05", at(2025, 7, 6, 7, 0), true],
    ["a day to come", d, "2025-07-07", at(2025, 7, 6, 15, 0), false],
    ["no start hour: half past eight", none, DAY, at(2025, 7, 6, 8, 15), false],
    ["no start hour, later", none, DAY, at(2025, 7, 6, 8, 45), true],
    ["the daily hours' first time", hours, DAY, at(2025, 7, 6, 8, 45), false]
  ];
  for (const [what, doc, day, now, want] of cases) assert.equal(Core.unmarkedDue(doc, day, new Date(now)), want, what);
});

test("a refund asks about the price only beyond the credit, for the difference", () => {
  // Camp price 600; k4 pays in the cases below.
  const pays = (list) => list.map((a, i) => ({ id: "p" + i, kid: "k4", date: DAY, amount: a, method: "cash" }));
  // what, payments so far, the refund, the question, what the kid owes after taking its offer
  const cases = [
    ["a positive payment asks nothing", [600], 100, null],
    ["returning an overpayment asks nothing", [700], -100, null],
    ["returning a double payment asks nothing", [600, 600], -600, null],
    ["beyond the credit: only the difference", [700], -300, { diff: 200, from: 600, to: 400, price: 400 }, 0],
    ["no credit: all of it", [600], -500, { diff: 500, from: 600, to: 100, price: 100 }, 0],
    // more back than was ever paid: the price goes to 0, and the rest is still owed back
    ["more than the charge: down to 0 at most", [600], -900, { diff: 600, from: 600, to: 0, price: 0 }, 300]
  ];
  for (const [what, list, amount, want, owes] of cases) {
    const d = camp({ pays: pays(list) });
    const k = Core.byId(d.kids, "k4");
    const got = Core.refundAsk(d, k, amount);
    assert.deepEqual(got, want, what);
    if (!got) continue;
    // Taking the offer leaves no made-up credit behind.
    k.price = got.price;
    d.pays.push(Core.payment({ kid: "k4", amount, date: DAY }));
    assert.equal(Core.r2(Core.due(d, k).total - Core.paid(d, k)), owes, what);
  }
  // A kid that already costs nothing has no price to lower.
  const free = camp({ pays: pays([0.5]) });
  Core.byId(free.kids, "k4").price = 0;
  assert.equal(Core.refundAsk(free, Core.byId(free.kids, "k4"), -10), null);
});

test("kids of one name are told apart by group, class and parent", () => {
  const d = camp();
  assert.deepEqual([...Core.sharedNames(d.kids)], ["דן כהן"]);
  assert.deepEqual([...Core.sharedNames([{ name: "דן  כהן" }, { name: "דן כהן " }])], ["דן כהן"], "as one-line text");
  assert.equal(Core.sharedNames(d.kids.slice(1)).size, 0);
  assert.deepEqual(d.kids.map((k) => Core.whoIs(d, k)), ["אריות · ג׳ · רות", "אריות · משה", "נמרים · ה׳ · יעל", "נמרים"]);
});

test("the day's log marks a pick-up by someone not authorised", () => {
  const d = camp({ times: { [DAY]: { k1: { in: "08:10", out: "13:05", by: "דוד <זר>", unlisted: true }, k3: { out: "13:00", by: "יעל" } } } });
  const body = Core.kitParts({ data: d, kind: "log", day: DAY }).body;
  assert.match(body, /<td>דוד &lt;זר&gt; <span class="nt">⚠️ לא ברשימת המורשים<\/span><\/td>/);
  assert.equal(body.split("לא ברשימת המורשים").length - 1, 1, "only the unlisted pick-up is marked");
});
