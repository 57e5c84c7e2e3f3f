// How core.js loads: as a page script defining the global Core (round.js and print.js, loaded after
// it, adding their members), and through require, which brings those two along.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { loadCore, CORE_SRC, CORE_MORE } = require("./support.js");

// Every member in its place; the printouts' two members join later in theirs.
const ORDER = [
  "esc", "clean", "num", "uid", "byId",
  "today", "key", "parse", "addDays", "r2", "money", "dShow", "heb", "DAYS", "DAYS1",
  "COLORS", "METHODS", "LIMITS", "group", "kid", "payment", "blank", "normalize", "orgText",
  "campDays",
  "groupOf", "kidsOf", "sortKids", "families", "due", "paid", "balances", "attCount",
  "kitParts", "kitDoc", "pageRows",
  "csv", "sample",
  "unpack",
  "CREDIT",
  "kit",
  "isCampDay", "addExtra", "dropExtra", "totals", "afterPay", "priceFor",
  "phoneDigits", "found", "mobile", "absentNote", "waLink", "dateIn",
  "hhmm", "clock", "startOf", "timeOf", "isLate", "setTime", "pickupsOf", "authorised", "stillHere",
  "classRank", "sortClasses", "count", "familyKey",
  "collector", "timesCheck", "arrival", "markRest", "unmarkRest", "unmarkedDue", "refundAsk", "sharedNames", "whoIs",
  "text", "field", "isKey", "pad", "put", "timeEntry", "phoneKey", "receiptNo",
];
const LATER = ["kitParts", "kitDoc", "pageRows", "CREDIT", "kit"];

test("Core offers its members in order", () => {
  const keys = Object.keys(Core);
  assert.deepEqual(keys.filter((k) => !LATER.includes(k)), ORDER.filter((k) => !LATER.includes(k)));
  assert.deepEqual(keys, ORDER.filter((k) => keys.includes(k)));
  // A place kept in core.js that round.js or print.js did not fill stays null.
  for (const k of keys) assert.ok(Core[k] !== undefined && Core[k] !== null, k);
});

test("as a page script it defines the global Core", () => {
  const { Core: C, context } = loadCore();
  assert.equal(typeof C, "object");
  assert.deepEqual(Object.keys(C), Object.keys(Core));
  assert.equal(context.module, undefined);
  assert.equal(C.unpack(context), context);
});

test("the text can be inlined into a page the host fills in", () => {
  // The host replaces capitals between double underscores, and a script element ends at "</script".
  for (const src of [CORE_SRC, ...CORE_MORE.map((m) => m.src)]) {
    assert.doesNotMatch(src, /__[A-Z0-9_]+__/);
    assert.doesNotMatch(src, /<\/script/i);
  }
});
