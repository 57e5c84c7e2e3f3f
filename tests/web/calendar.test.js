// Date keys and their arithmetic, camp days, Hebrew numerals and dates, rounding and money.
// Holds in any local time zone; the daylight-saving cases run in child processes with their zone set.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const Core = require("../../web/core.js");
const { loadCore, inZone, at } = require("./support.js");

const GERESH = "\u05F3", GERSHAYIM = "\u05F4";

test("addDays moves by calendar days", () => {
  const cases = [
    ["2025-02-28", 1, "2025-03-01"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2024-02-29", 1, "2024-03-01"],
    ["2025-01-01", -1, "2024-12-31"],
    ["2024-12-31", 1, "2025-01-01"],
    ["2025-03-01", -1, "2025-02-28"],
    ["2025-01-31", 30, "2025-03-02"],
    ["2025-07-06", 0, "2025-07-06"],
    ["2025-07-06", 11, "2025-07-17"],
    ["2025-07-06", -3, "2025-07-03"],
    ["2024-01-01", 366, "2025-01-01"],
    ["2000-02-28", 1, "2000-02-29"],
    ["1900-02-28", 1, "1900-03-01"],
    // years below 100 are years, not 19xx, and keys keep four digits of year
    ["0050-01-01", 1, "0050-01-02"],
    ["0099-12-31", 1, "0100-01-01"],
    ["0999-12-31", 1, "1000-01-01"],
  ];
  for (const [k, n, want] of cases) assert.equal(Core.addDays(k, n), want, `${k} ${n}`);
});

test("parse gives local midnight and rolls over out-of-range fields", () => {
  const cases = [
    // key, the date it makes as year, month, day
    ["2025-07-06", [2025, 7, 6]],
    ["2025-13-01", [2026, 1, 1]],
    ["2025-02-30", [2025, 3, 2]],
    ["2025-00-10", [2024, 12, 10]],
    ["2025-01-00", [2024, 12, 31]],
    ["2025-13-40", [2026, 2, 9]],
    ["2025x07y06", [2025, 7, 6]], // the separators are not examined
    ["0025-03-04", [25, 3, 4]],
  ];
  for (const [k, [y, m, d]] of cases) {
    const dt = Core.parse(k);
    assert.deepEqual([dt.getFullYear(), dt.getMonth() + 1, dt.getDate()], [y, m, d], k);
    assert.deepEqual([dt.getHours(), dt.getMinutes(), dt.getSeconds(), dt.getMilliseconds()], [0, 0, 0, 0], k);
  }
  for (const k of ["", "2025-7-1", "abcd-ef-gh", "2025-07", " 2025-07-06", null, undefined]) {
    assert.ok(Number.isNaN(Core.parse(k).getTime()), JSON.stringify(k));
  }
});

test("key and today read the local calendar", () => {
  const cases = [
    // local wall clock, expected key
    [[2025, 7, 6, 0, 30], "2025-07-06"],
    [[2025, 7, 6, 23, 30], "2025-07-06"],
    [[2025, 1, 1, 0, 0], "2025-01-01"],
    [[2024, 12, 31, 23, 59], "2024-12-31"],
  ];
  for (const [[y, m, d, h, min], want] of cases) {
    assert.equal(Core.key(new Date(y, m - 1, d, h, min)), want);
    const { Core: C } = loadCore({ now: at(y, m, d, h, min) });
    assert.equal(C.today(), want);
  }
});

test("dShow writes day.month.year without leading zeros", () => {
  const cases = [
    ["2025-07-06", "6.7.2025"],
    ["2025-11-09", "9.11.2025"],
    ["2025-12-31", "31.12.2025"],
    ["2025-10-10", "10.10.2025"],
    ["", ""],
    [undefined, ""],
    [null, ""],
  ];
  for (const [k, want] of cases) assert.equal(Core.dShow(k), want, JSON.stringify(k));
});

test("weekday names", () => {
  assert.deepEqual(Core.DAYS, ["ראשון", "שני", "שלישי", "רביעי", "חמישי", "שישי", "שבת"]);
  assert.deepEqual(Core.DAYS1, ["א", "ב", "ג", "ד", "ה", "ו", "ש"].map((l) => l + GERESH));
});

function doc(settings) {
  return Core.normalize({ settings });
}

test("campDays lists the camp's weekdays from the first day, looking at 120 calendar days at most", () => {
  const all = [true, true, true, true, true, true, true];
  const cases = [
    // settings, expected length, first, last
    [{ from: "2025-07-04", to: "2025-07-04" }, 0], // a Friday
    [{ from: "2025-07-06", to: "2025-07-06" }, 1, "2025-07-06", "2025-07-06"],
    [{ from: "2025-07-06", to: "2025-07-17" }, 10, "2025-07-06", "2025-07-17"],
    [{ from: "2025-01-01", to: "2025-12-31", days: all }, 120, "2025-01-01", "2025-04-30"],
    [{ from: "2025-01-01", to: "2025-12-31" }, 86, "2025-01-01", "2025-04-30"],
    [{ from: "2025-01-01", to: "2025-04-30", days: all }, 120, "2025-01-01", "2025-04-30"],
    [{ from: "2025-01-01", to: "2025-04-29", days: all }, 119, "2025-01-01", "2025-04-29"],
    [{ from: "2025-07-01", to: "2025-07-31", days: [false, false, false, false, false, false, false] }, 0],
    [{ from: "2025-07-01", to: "2025-07-31", days: [false, false, false, false, false, false, true] }, 4, "2025-07-05", "2025-07-26"],
  ];
  for (const [s, n, first, last] of cases) {
    const days = Core.campDays(doc(s));
    assert.equal(days.length, n, JSON.stringify(s));
    if (n) assert.deepEqual([days[0], days[n - 1]], [first, last], JSON.stringify(s));
    assert.deepEqual([...days].sort(), days);
  }
  // settings are read as given, so a to before from gives nothing
  const d = doc({});
  d.settings.from = "2025-07-10";
  d.settings.to = "2025-07-09";
  assert.deepEqual(Core.campDays(d), []);
});

test("campDays of a blank document made on a Sunday is two weeks of Sunday to Thursday", () => {
  const { Core: C } = loadCore({ now: at(2025, 7, 6, 8, 0) });
  assert.deepEqual([...C.campDays(C.blank())], [
    "2025-07-06", "2025-07-07", "2025-07-08", "2025-07-09", "2025-07-10",
    "2025-07-13", "2025-07-14", "2025-07-15", "2025-07-16", "2025-07-17",
  ]);
});

// Each zone has nights where the clock jumps; some jump at midnight itself, so local midnight
// does not exist on that day.
const ZONES = ["Asia/Jerusalem", "America/Santiago", "America/Sao_Paulo", "Europe/London", "Australia/Lord_Howe", "America/New_York"];

// Days with a clock jump in one of the zones; their Hebrew date does not depend on the zone.
const HEB_DAYS = ["2024-09-08", "2025-04-06", "2018-11-04", "2019-02-17", "2025-03-28", "2025-10-26", "2025-03-30"];

test("daylight-saving nights never move a date", () => {
  const body = function (Core) {
    const bad = [];
    // The next day worked out in UTC, where no clock ever jumps.
    const next = (k, n) => new Date(Date.UTC(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10) + n)).toISOString().slice(0, 10);
    for (let k = "2017-01-01"; k < "2027-01-01"; k = next(k, 1)) {
      const d = Core.parse(k);
      if (Core.key(d) !== k) bad.push(["key(parse)", k, Core.key(d)]);
      for (const n of [1, -1, 7, 40]) {
        if (Core.addDays(k, n) !== next(k, n)) bad.push(["addDays", k, n, Core.addDays(k, n)]);
      }
    }
    // campDays steps like addDays(key, 1) from any first day, across every jump of the zone
    const every = [true, true, true, true, true, true, true];
    for (let from = "2017-01-01"; from < "2027-01-01"; from = next(from, 29)) {
      const chain = [];
      for (let k = from, i = 0; i < 120; i++, k = Core.addDays(k, 1)) chain.push(k);
      const got = Core.campDays({ settings: { from, to: "2099-12-31", days: every } });
      if (got.join() !== chain.join()) bad.push(["campDays", from]);
    }
    const named = {
      jerusalemSpring: [Core.addDays("2025-03-27", 1), Core.addDays("2025-03-28", 1), Core.addDays("2025-03-20", 14)],
      jerusalemAutumn: [Core.addDays("2025-10-25", 1), Core.addDays("2025-10-26", 1), Core.addDays("2025-10-30", -7)],
      santiagoMidnight: [Core.addDays("2024-09-07", 1), Core.addDays("2024-09-08", 1), Core.addDays("2025-04-05", 1), Core.addDays("2025-04-06", -1)],
      camp: Core.campDays({ settings: { from: "2025-03-23", to: "2025-04-05", days: [true, true, true, true, true, false, false] } }),
      autumnCamp: Core.campDays({ settings: { from: "2025-10-19", to: "2025-11-01", days: [true, true, true, true, true, false, false] } }),
      heb: HEB_DAYS.map((k) => Core.heb(k)),
    };
    return { tz: Intl.DateTimeFormat().resolvedOptions().timeZone, bad, named };
  }.toString().replace("HEB_DAYS", JSON.stringify(HEB_DAYS));

  for (const tz of ZONES) {
    const r = inZone(tz, body);
    assert.equal(r.tz, tz, "the child runs in the zone");
    assert.deepEqual(r.bad, [], tz);
    assert.deepEqual(r.named.jerusalemSpring, ["2025-03-28", "2025-03-29", "2025-04-03"], tz);
    assert.deepEqual(r.named.jerusalemAutumn, ["2025-10-26", "2025-10-27", "2025-10-23"], tz);
    assert.deepEqual(r.named.santiagoMidnight, ["2024-09-08", "2024-09-09", "2025-04-06", "2025-04-05"], tz);
    assert.deepEqual(r.named.camp, ["2025-03-23", "2025-03-24", "2025-03-25", "2025-03-26", "2025-03-27",
      "2025-03-30", "2025-03-31", "2025-04-01", "2025-04-02", "2025-04-03"], tz);
    assert.deepEqual(r.named.autumnCamp, ["2025-10-19", "2025-10-20", "2025-10-21", "2025-10-22", "2025-10-23",
      "2025-10-26", "2025-10-27", "2025-10-28", "2025-10-29", "2025-10-30"], tz);
    assert.deepEqual(r.named.heb, HEB_DAYS.map((k) => Core.heb(k)), tz);
    assert.ok(r.named.heb.every((h) => h !== ""), tz);
  }
});

// Hebrew numerals come out of heb; a stand-in formatter lets any day and year through it.
function stubHeb(parts, opts = {}) {
  const seen = { made: 0, args: null };
  const { Core: C } = loadCore({
    setup(ctx) {
      ctx.PARTS = parts;
      ctx.SEEN = seen;
      ctx.CAL = opts.calendar || "hebrew";
      ctx.THROW = !!opts.throws;
      vm.runInContext(`
        Intl.DateTimeFormat = function (locale, options) {
          if (THROW) throw new RangeError("no such calendar");
          SEEN.made++;
          SEEN.args = JSON.stringify([locale, options]);
          this.resolvedOptions = () => ({ calendar: CAL });
          this.formatToParts = (d) => {
            if (isNaN(d.getTime())) throw new RangeError("Invalid time value");
            return PARTS.value;
          };
        };`, ctx);
    },
  });
  return { C, seen };
}

function dayYear(day, year, month = "תמוז") {
  return [
    { type: "day", value: String(day) }, { type: "literal", value: " ב" },
    { type: "month", value: month }, { type: "literal", value: " " },
    { type: "year", value: String(year) },
  ];
}

test("Hebrew numerals", () => {
  const cases = [
    [1, "א׳"],
    [5, "ה׳"],
    [11, "י״א"],
    [15, "ט״ו"],
    [16, "ט״ז"],
    [20, "כ׳"],
    [29, "כ״ט"],
    [30, "ל׳"],
    [115, "קט״ו"],
    [116, "קט״ז"],
    [270, "ר״ע"],
    [415, "תט״ו"],
    [800, "ת״ת"],
    [900, "תת״ק"],
    [999, "תתקצ״ט"],
    [1000, "׳"],
    [5000, "׳"],
    [5784, "תשפ״ד"],
    [5785, "תשפ״ה"],
    [5800, "ת״ת"],
    [5815, "תתט״ו"],
  ].map(([n, s]) => [n, s.replaceAll("׳", GERESH).replaceAll("״", GERSHAYIM)]);
  const parts = { value: null };
  const { C } = stubHeb(parts);
  for (const [n, want] of cases) {
    parts.value = dayYear(1, n);
    assert.equal(C.heb("2025-07-06"), `א${GERESH} בתמוז ${want}`, `year ${n}`);
    if (n < 1000) {
      parts.value = dayYear(n, 5785);
      assert.equal(C.heb("2025-07-06"), `${want} בתמוז תשפ${GERSHAYIM}ה`, `day ${n}`);
    }
  }
});

test("heb uses one Hebrew-calendar formatter and gives empty text whenever it cannot", () => {
  const parts = { value: dayYear(5, 5787, "טבת") };
  const { C, seen } = stubHeb(parts);
  assert.equal(C.heb("2026-12-15"), `ה${GERESH} בטבת תשפ${GERSHAYIM}ז`);
  for (let i = 0; i < 5; i++) C.heb("2026-12-16");
  assert.equal(seen.made, 1);
  assert.equal(seen.args, JSON.stringify(["he-u-ca-hebrew", { day: "numeric", month: "long", year: "numeric" }]));

  const failing = [
    // parts the platform gives, why it fails
    [dayYear("x", 5785), "day no number"],
    [dayYear(5, "٥٧٨٥"), "year in other digits"],
    [dayYear(5, 5785).filter((p) => p.type !== "month"), "no month"],
    [dayYear(5, 5785).filter((p) => p.type !== "year"), "no year"],
    [[], "nothing"],
  ];
  for (const [p, why] of failing) {
    parts.value = p;
    assert.equal(C.heb("2025-07-06"), "", why);
  }
  parts.value = dayYear(5, 5785);
  assert.equal(C.heb("2025-7-6"), "", "not a date key");
  assert.equal(C.heb(""), "", "empty key");
  assert.equal(C.heb(null), "", "null");

  // an engine that quietly falls back to the Gregorian calendar, or has no such calendar at all
  assert.equal(stubHeb(parts, { calendar: "gregory" }).C.heb("2025-07-06"), "");
  assert.equal(stubHeb(parts, { throws: true }).C.heb("2025-07-06"), "");
});

// The platform decides the month names; the expectations take them from it.
const PLATFORM = new Intl.DateTimeFormat("he-u-ca-hebrew", { day: "numeric", month: "long", year: "numeric" });
function platformParts(k) {
  const [y, m, d] = k.split("-").map(Number);
  const out = {};
  for (const p of PLATFORM.formatToParts(new Date(y, m - 1, d, 12))) out[p.type] = p.value;
  return out;
}

test("Hebrew dates of known days", () => {
  const cases = [
    // key, Hebrew day, day in letters, year in letters
    ["2025-04-13", 15, "ט״ו", "תשפ״ה"], // Passover
    ["2025-10-07", 15, "ט״ו", "תשפ״ו"], // Sukkot
    ["2025-10-06", 14, "י״ד", "תשפ״ו"],
    ["2025-02-13", 15, "ט״ו", "תשפ״ה"], // 15 Shevat
    ["2024-02-10", 1, "א׳", "תשפ״ד"], // Adar I of a leap year
    ["2024-03-11", 1, "א׳", "תשפ״ד"], // Adar II
    ["2024-03-24", 14, "י״ד", "תשפ״ד"], // Purim in Adar II
    ["2025-03-01", 1, "א׳", "תשפ״ה"], // the one Adar of a common year
    ["2026-12-15", 5, "ה׳", "תשפ״ז"], // 5 Tevet 5787
  ];
  for (const [k, day, dayL, yearL] of cases) {
    const p = platformParts(k);
    assert.equal(Number(p.day), day, `${k} is day ${day} on this platform`);
    const want = `${dayL} ב${p.month} ${yearL}`.replaceAll("׳", GERESH).replaceAll("״", GERSHAYIM);
    assert.equal(Core.heb(k), want, k);
  }
  // the leap year's two Adars and the common year's Adar are three different names
  const names = new Set(["2024-02-10", "2024-03-11", "2025-03-01"].map((k) => platformParts(k).month));
  assert.equal(names.size, 3);
  assert.equal(Core.heb("2024-02-10") === Core.heb("2024-03-11"), false);
  for (const k of ["", "2025-7-1", "garbage", undefined, null, 20250706]) assert.equal(Core.heb(k), "", String(k));
});

test("r2 rounds to cents in double precision with halves going up", () => {
  const cases = [
    [0.125, 0.13],
    [-0.125, -0.12],
    [1.005, 1], // 1.005 * 100 is just below 100.5
    [1.015, 1.01],
    [1.255, 1.25],
    [2.675, 2.68], // 267.5 exactly: up, even though 2.675 is stored below it
    [0.615, 0.62],
    [8.345, 8.35],
    [4.35, 4.35],
    [-2.5, -2.5],
    [0.1 + 0.2, 0.3],
    [99.999, 100],
    ["12.345", 12.35],
    ["  7.125 ", 7.13],
    [[3.335], 3.34],
    [true, 1],
    ["", 0],
    [null, 0],
    [undefined, 0],
    ["abc", 0],
    [{}, 0],
    [0, 0],
    [1e6, 1e6],
  ];
  for (const [v, want] of cases) assert.equal(Core.r2(v), want, JSON.stringify(v));
  assert.equal(Core.r2(-0.004) + 0, 0);
});

test("money shows shekels through the he-IL number format", () => {
  const whole = (n) => new Intl.NumberFormat("he-IL", { maximumFractionDigits: 0 }).format(n);
  const frac = (n) => new Intl.NumberFormat("he-IL", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n);
  // A no-break space before the sign, so that it never wraps onto a line alone.
  const MINUS = "\u2212", SIGN = "\u00A0\u20AA";
  const cases = [
    [600, whole(600) + SIGN],
    [1234.5, frac(1234.5) + SIGN],
    [2.5, frac(2.5) + SIGN],
    [1000000, whole(1000000) + SIGN],
    [-50, MINUS + whole(50) + SIGN],
    [-1234.567, MINUS + frac(1234.57) + SIGN],
    [0.004, whole(0) + SIGN],
    [-0.004, whole(0) + SIGN],
    [-0.005, whole(0) + SIGN], // rounds up to zero: no minus sign
    [0.125, frac(0.13) + SIGN],
    [299.7, frac(299.7) + SIGN],
    ["abc", whole(0) + SIGN],
    [null, whole(0) + SIGN],
  ];
  for (const [v, want] of cases) assert.equal(Core.money(v), want, JSON.stringify(v));
  // what the platform's format must give for the cases above to mean what they say
  assert.notEqual(whole(1000000), "1000000", "grouped thousands");
  assert.ok(frac(2.5).endsWith("50") && frac(1234.5).endsWith("50"));
  assert.ok(!/[-\u2212]/.test(Core.money(-0.004)));
});
