// The morning round's rules: extra camp days, phone search by digits, WhatsApp links to the
// parents of absent kids, and dates typed as D.M.YYYY.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { loadCore, plain } = require("./support.js");

// Sunday 6 July 2025 to Thursday 17 July: ten camp days on the default weekdays.
function camp(settings = {}, rest = {}) {
  return Core.normalize({ settings: { from: "2025-07-06", to: "2025-07-17", ...settings }, ...rest });
}

test("extra camp days: kept through normalisation, only when there are some", () => {
  const cases = [
    // extra as stored, as kept (undefined: no field at all)
    [undefined, undefined],
    [[], undefined],
    ["2025-07-11", undefined],
    [["2025-07-11"], ["2025-07-11"]],
    [["2025-07-18", "2025-07-11", "2025-07-11", "11.7.2025", 5, null, "2025-7-1"], ["2025-07-11", "2025-07-18"]],
  ];
  for (const [extra, want] of cases) {
    const s = camp(extra === undefined ? {} : { extra }).settings;
    const again = Core.normalize(JSON.parse(JSON.stringify(camp({ extra })))).settings;
    if (want === undefined) {
      assert.deepEqual(Object.keys(s), ["name", "from", "to", "days", "price", "sib", "hours"], JSON.stringify(extra));
      assert.equal(again.extra, undefined);
    } else {
      assert.deepEqual(plain(s.extra), want, JSON.stringify(extra));
      assert.deepEqual(plain(again.extra), want, "once more through normalisation: the same");
    }
  }
  const many = Array.from({ length: 200 }, (_, i) => Core.addDays("2025-01-01", i));
  assert.equal(camp({ extra: many }).settings.extra.length, 120);
});

test("extra camp days count wherever camp days count", () => {
  const kids = [{ id: "a", name: "אבי" }];
  const att = { "2025-07-11": { a: "p" }, "2025-07-07": { a: "a" }, "2025-07-25": { a: "p" } };
  const cases = [
    // extra days, camp days count, isCampDay of Friday 11.7, attendance count
    [[], 10, false, { p: 0, a: 1 }],
    [["2025-07-11"], 11, true, { p: 1, a: 1 }],
    [["2025-07-11", "2025-07-25"], 12, true, { p: 2, a: 1 }], // after the last day, still counted
    [["2025-07-07"], 10, false, { p: 0, a: 1 }], // already a camp day: not twice
  ];
  for (const [extra, n, friday, count] of cases) {
    const d = camp({ extra }, { kids, att });
    const days = Core.campDays(d);
    assert.equal(days.length, n, JSON.stringify(extra));
    assert.deepEqual(days, [...days].sort(), "in date order");
    assert.equal(Core.isCampDay(d, "2025-07-11"), friday);
    assert.deepEqual(plain(Core.attCount(d, d.kids[0])), count);
    const row = Core.csv(d).split("\r\n")[1].split(",");
    assert.deepEqual(row.slice(-2), [String(count.p), String(count.a)], "the CSV counts them too");
  }
});

test("addExtra and dropExtra give new lists and leave the settings alone", () => {
  const s = camp({ extra: ["2025-07-18"] }).settings;
  assert.deepEqual(plain(Core.addExtra(s, "2025-07-11")), ["2025-07-11", "2025-07-18"]);
  assert.deepEqual(plain(Core.addExtra(s, "2025-07-18")), ["2025-07-18"]);
  assert.deepEqual(plain(Core.dropExtra(s, "2025-07-18")), []);
  assert.deepEqual(plain(Core.addExtra(camp().settings, "2025-07-11")), ["2025-07-11"]);
  assert.deepEqual(plain(s.extra), ["2025-07-18"]);
});

test("phone search by digits, whatever the dashes, spaces or +972", () => {
  const texts = ["רון כהן", "דנה כהן"];
  const cases = [
    // query, phones, found
    ["053-7158380", ["053-7158380"], true],
    ["0537158380", ["053-7158380"], true],
    ["053 715 8380", ["053-7158380"], true],
    ["+972 53-7158380", ["053-7158380"], true],
    ["972537158380", ["053-7158380"], true],
    ["0537158380", ["+972-53-7158380"], true],
    ["7158380", ["053-7158380"], true],
    ["0537158380", ["", "053-7158380"], true], // the second phone too
    ["0537158381", ["053-7158380"], false],
    ["05", ["053-7158380"], true], // as typed
    ["כהן", ["053-7158380"], true],
    ["רון 053", ["053-7158380"], false], // words and digits together: as typed only
    ["12", ["1-2"], false], // two digits are too few to look inside phones
    ["", ["053-7158380"], true],
  ];
  for (const [q, phones, want] of cases) {
    assert.equal(Core.found(q, texts.concat(phones), phones), want, `${q} in ${phones}`);
  }
});

test("WhatsApp links only for Israeli mobile numbers", () => {
  const cases = [
    ["053-7158380", "972537158380"],
    ["+972 53 715 8380", "972537158380"],
    ["00972-537158380", "972537158380"],
    ["052-1234567 אמא בעבודה עד 16", "972521234567"],
    ["02-5800000", ""], // a landline
    ["077-1234567", ""],
    ["053-715838", ""], // a digit short
    ["", ""],
    [null, ""],
  ];
  for (const [phone, want] of cases) assert.equal(Core.mobile(phone), want, String(phone));
  const url = Core.waLink("053-7158380", "שלום & להת׳");
  assert.equal(url, "https://wa.me/972537158380?text=" + encodeURIComponent("שלום & להת׳"));
  assert.equal(Core.waLink("02-5800000", "x"), "");
});

test("the message to an absent kid's parents names the kid and the day", () => {
  const { Core: C } = loadCore({ now: new Date(2025, 6, 8, 9, 0).getTime() });
  const d = C.normalize({ settings: { name: "קייטנת הקיץ" } });
  const k = { name: "רון כהן" };
  assert.equal(C.absentNote(d, k, "2025-07-08"), "שלום, כאן קייטנת הקיץ. רון כהן לא הגיע/ה היום, יום שלישי 8.7.2025. הכל בסדר?");
  assert.equal(C.absentNote(C.blank(), k, "2025-07-06"), "שלום, כאן הקייטנה. רון כהן לא הגיע/ה ביום ראשון 6.7.2025. הכל בסדר?");
});

test("dates typed as D.M.YYYY", () => {
  const cases = [
    ["6.7.2025", "2025-07-06"],
    ["06.07.2025", "2025-07-06"],
    [" 6/7/2025 ", "2025-07-06"],
    ["6-7-25", "2025-07-06"],
    ["2025-07-06", "2025-07-06"],
    ["29.2.2024", "2024-02-29"],
    ["29.2.2025", ""], // no such day
    ["31.4.2025", ""],
    ["7/6/2025x", ""],
    ["6.13.2025", ""],
    ["0.7.2025", ""],
    ["6.7", ""],
    ["", ""],
    [null, ""],
  ];
  for (const [text, want] of cases) assert.equal(Core.dateIn(text), want, String(text));
  // what dShow writes reads back as the same day
  for (const k of ["2025-01-01", "2025-12-31", "2026-07-06"]) assert.equal(Core.dateIn(Core.dShow(k)), k);
});
