// The afternoon's records: authorised pickups, going home alone, the day's arrival and pick-up
// times beside the marks, the start hour, and the two printouts built from them.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");

const DAY = "2025-07-06";

// A small camp: two kids in one group, one marked present and one absent on DAY.
function camp(extra) {
  return Object.assign({
    groups: [{ id: "g1", name: "אריות" }],
    kids: [
      { id: "k1", name: "דן", group: "g1", parent: "רות", phone1: "050-1234567" },
      { id: "k2", name: "גל", group: "g1" }
    ],
    att: { [DAY]: { k1: "p", k2: "a" } },
    settings: { from: DAY, to: "2025-07-17" }
  }, extra);
}

test("pickups on a kid are kept, cleaned and bounded", () => {
  const cases = [
    ["absent field stays absent", undefined, undefined],
    ["not a list", "סבתא", undefined],
    ["empty list is not written", [], undefined],
    ["fields cleaned to one line", [{ name: "  סבתא\u200F  רחל ", relation: "סבתא\n", phone: " 052-1 " }],
      [{ name: "סבתא רחל", relation: "סבתא", phone: "052-1" }]],
    ["an entry without a name is dropped", [{ relation: "דוד" }, { name: "" }, 5, null, { name: "יוסי" }],
      [{ name: "יוסי", relation: "", phone: "" }]],
    ["at most six", Array.from({ length: 9 }, (_, i) => ({ name: "א" + i })),
      Array.from({ length: 6 }, (_, i) => ({ name: "א" + i, relation: "", phone: "" }))],
    ["long fields cut", [{ name: "ש".repeat(90), relation: "ק".repeat(50), phone: "1".repeat(40) }],
      [{ name: "ש".repeat(60), relation: "ק".repeat(30), phone: "1".repeat(30) }]],
    ["unknown keys dropped", [{ name: "אבי", id: "x", note: "y" }], [{ name: "אבי", relation: "", phone: "" }]]
  ];
  for (const [what, input, want] of cases) {
    const k = Core.kid({ name: "דן", pickups: input });
    assert.deepEqual(k.pickups, want, what);
    assert.equal("pickups" in k, want !== undefined, what);
  }
});

test("going home alone is kept only as the boolean true", () => {
  for (const [input, want] of [[true, true], [false, undefined], ["true", undefined], [1, undefined], [undefined, undefined]]) {
    const k = Core.normalize({ kids: [{ id: "a", alone: input }] }).kids[0];
    assert.equal(k.alone, want, JSON.stringify(input));
    assert.equal("alone" in k, want !== undefined);
  }
});

test("the start hour is kept when it is a clock time", () => {
  const cases = [["08:00", "08:00"], ["8:30", "08:30"], ["7.45", "07:45"], ["24:00", undefined], ["08:60", undefined],
    ["שמונה", undefined], [800, undefined], ["", undefined], [undefined, undefined]];
  for (const [input, want] of cases) {
    const s = Core.normalize({ settings: { start: input } }).settings;
    assert.equal(s.start, want, String(input));
    assert.equal("start" in s, want !== undefined);
  }
});

test("the start hour falls back to the first time in the daily hours", () => {
  const cases = [[{ hours: "8:30–13:00" }, "08:30"], [{ hours: "מ-9 בבוקר" }, ""], [{ hours: "" }, ""],
    [{ hours: "8:30–13:00", start: "08:00" }, "08:00"]];
  for (const [s, want] of cases) assert.equal(Core.startOf(Core.normalize({ settings: s }).settings), want, JSON.stringify(s));
});

test("the times map keeps only clock times of kids marked present", () => {
  const cases = [
    ["absent map stays absent", undefined, undefined],
    ["a list is no map", [1], undefined],
    ["kept and padded", { [DAY]: { k1: { in: "8:05", out: "13:10", by: "סבתא" } } },
      { [DAY]: { k1: { in: "08:05", out: "13:10", by: "סבתא" } } }],
    ["a kid marked absent has no times", { [DAY]: { k2: { in: "08:00" } } }, undefined],
    ["an unknown kid is dropped", { [DAY]: { zz: { in: "08:00" } } }, undefined],
    ["a day without marks is dropped", { "2025-07-07": { k1: { in: "08:00" } } }, undefined],
    ["a bad date key is dropped", { "2025-7-6": { k1: { in: "08:00" } } }, undefined],
    ["bad times dropped, the entry with them", { [DAY]: { k1: { in: "25:00", out: "x" } } }, undefined],
    ["a collector without a leaving time is dropped", { [DAY]: { k1: { in: "08:00", by: "אבא" } } },
      { [DAY]: { k1: { in: "08:00" } } }],
    ["the collector cut to one line of 60", { [DAY]: { k1: { out: "13:00", by: "א\n".repeat(80) } } },
      { [DAY]: { k1: { out: "13:00", by: ("א ".repeat(30)).slice(0, 60) } } }],
    ["unknown keys in an entry dropped", { [DAY]: { k1: { in: "08:00", who: 1 } } }, { [DAY]: { k1: { in: "08:00" } } }],
    ["an entry that is text is dropped", { [DAY]: { k1: "08:00" } }, undefined]
  ];
  for (const [what, times, want] of cases) {
    const d = Core.normalize(camp({ times }));
    assert.deepEqual(d.times, want, what);
    assert.equal("times" in d, want !== undefined, what);
  }
});

test("a document without the new fields comes out exactly as before", () => {
  const d = Core.normalize(camp());
  const text = JSON.stringify(d);
  assert.ok(!/pickups|alone|times|"start"/.test(text), text);
  assert.equal(JSON.stringify(Core.normalize(JSON.parse(text))), text);
  // and one with them passes normalisation unchanged, its marks untouched
  const full = Core.normalize(camp({
    kids: [{ id: "k1", name: "דן", group: "g1", pickups: [{ name: "סבתא", relation: "סבתא", phone: "052" }], alone: true },
      { id: "k2", name: "גל", group: "g1" }],
    times: { [DAY]: { k1: { in: "08:40", out: "13:00", by: "סבתא" } } },
    settings: { from: DAY, to: "2025-07-17", start: "08:30" }
  }));
  const t2 = JSON.stringify(full);
  assert.equal(JSON.stringify(Core.normalize(JSON.parse(t2))), t2);
  assert.deepEqual(full.att, { [DAY]: { k1: "p", k2: "a" } });
});

test("late arrivals are those after the start hour", () => {
  const d = Core.normalize(camp({ settings: { from: DAY, to: DAY, start: "08:30" } }));
  const cases = [[null, false], [{ in: "08:29" }, false], [{ in: "08:30" }, false], [{ in: "08:31" }, true], [{ out: "09:00" }, false]];
  for (const [e, want] of cases) {
    Core.setTime(d, DAY, "k1", e);
    assert.equal(Core.isLate(d, DAY, "k1"), want, JSON.stringify(e));
  }
  delete d.settings.start;
  Core.setTime(d, DAY, "k1", { in: "11:00" });
  assert.equal(Core.isLate(d, DAY, "k1"), false, "no start hour, nobody is late");
});

test("setting and clearing times leaves no empty day or map behind", () => {
  const d = Core.normalize(camp());
  Core.setTime(d, DAY, "k1", { in: "8:00" });
  assert.deepEqual(d.times, { [DAY]: { k1: { in: "08:00" } } });
  Core.setTime(d, DAY, "k1", { in: "08:00", out: "13:00", by: "רות" });
  assert.deepEqual(Core.timeOf(d, DAY, "k1"), { in: "08:00", out: "13:00", by: "רות" });
  Core.setTime(d, DAY, "k1", { in: "bad" });
  assert.equal("times" in d, false);
  Core.setTime(d, DAY, "k1", null);
  assert.equal("times" in d, false);
});

test("the authorised list has the parent first, then the kid's own list", () => {
  const k = Core.kid({ parent: "רות", phone1: "050-1", phone2: "02-5", pickups: [{ name: "סבתא רחל", relation: "סבתא" }] });
  const list = Core.pickupsOf(k);
  assert.deepEqual(list.map((p) => [p.name, p.relation, !!p.parent]), [["רות", "הורה", true], ["סבתא רחל", "סבתא", false]]);
  assert.equal(list[0].phone2, "02-5");
  assert.deepEqual(Core.pickupsOf(Core.kid({ name: "x" })), [], "no parent details, no parent entry");
  for (const [name, want] of [["רות", true], [" סבתא  רחל ", true], ["שכנה", false], ["", false]]) {
    assert.equal(Core.authorised(k, name), want, name);
  }
});

test("who is still here: present and not collected, by group in stored order", () => {
  const d = Core.normalize({
    groups: [{ id: "g1", name: "א" }, { id: "g2", name: "ב" }],
    kids: [{ id: "a", name: "זיו", group: "g2" }, { id: "b", name: "אור", group: "g1" }, { id: "c", name: "בר" },
      { id: "e", name: "גיל", group: "g1" }, { id: "f", name: "דור", group: "g1", active: false }],
    att: { [DAY]: { a: "p", b: "p", c: "p", e: "a", f: "p" } },
    times: { [DAY]: { b: { in: "08:00", out: "12:00", by: "אמא" } } }
  });
  const all = Core.stillHere(d, DAY, "*");
  assert.equal(all.count, 2);
  assert.deepEqual(all.groups.map((g) => [g.group && g.group.id, g.kids.map((k) => k.id)]), [["g2", ["a"]], [null, ["c"]]]);
  assert.equal(Core.stillHere(d, DAY, "g1").count, 0);
  assert.equal(Core.stillHere(d, "2025-07-07", "*").count, 0);
});

test("the gate list and the day's log print the afternoon's records", () => {
  const d = camp({
    kids: [{ id: "k1", name: "דן", group: "g1", parent: "רות", phone1: "050-1234567",
      pickups: [{ name: "סבתא <רחל>", relation: "סבתא", phone: "052-7654321" }], alone: true },
    { id: "k2", name: "גל", group: "g1" }, { id: "k3", name: "שי", group: "g1" }],
    att: { [DAY]: { k1: "p", k2: "a", k3: "p" } },
    times: { [DAY]: { k1: { in: "08:10", out: "13:05", by: "סבתא <רחל>" }, k3: { in: "09:02" } } }
  });
  const gate = Core.kitParts({ data: d, kind: "pickups", group: "g1" });
  assert.equal(gate.title, "מורשים לאסוף");
  for (const t of ["מורשים לאסוף · אריות", "סבתא &lt;רחל&gt; (סבתא)", "052-7654321", "הולך/ת לבד", "050-1234567", "גל"]) {
    assert.ok(gate.body.includes(t), t);
  }
  assert.ok(!gate.body.includes("<רחל>"), "names are escaped");

  const log = Core.kitParts({ data: d, kind: "log", day: DAY });
  assert.equal(log.title, "הגעה ואיסוף");
  assert.ok(log.body.includes("יום ראשון 6.7.2025"));
  assert.ok(log.body.includes("הגיעו 2 · נאספו 1"));
  assert.match(log.body, /דן<\/b><\/td><td class="ph">08:10<\/td><td class="ph">13:05<\/td><td>סבתא &lt;רחל&gt;/);
  assert.match(log.body, /שי<\/b><\/td><td class="ph">09:02<\/td><td class="ph"><\/td><td>עוד לא נאסף/);
  assert.ok(!log.body.includes("גל"), "an absent kid is not in the log");
  // another day has nobody in it
  assert.ok(Core.kitParts({ data: d, kind: "log", day: "2025-07-07" }).body.includes("הגיעו 0 · נאספו 0"));
});
