// How core.js loads: as a page script defining the global Core, and through require.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { loadCore, CORE_SRC } = require("./support.js");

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
];
const LATER = ["kitParts", "kitDoc", "pageRows", "CREDIT", "kit"];

test("Core offers its members in order", () => {
  const keys = Object.keys(Core);
  assert.deepEqual(keys.filter((k) => !LATER.includes(k)), ORDER.filter((k) => !LATER.includes(k)));
  assert.deepEqual(keys, ORDER.filter((k) => keys.includes(k)));
  for (const k of keys) assert.ok(Core[k] !== undefined, k);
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
  assert.doesNotMatch(CORE_SRC, /__[A-Z0-9_]+__/);
  assert.doesNotMatch(CORE_SRC, /<\/script/i);
});
