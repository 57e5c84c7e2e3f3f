// Money as a director reads it: what families still owe against credits, what a payment would
// leave, and the price that lowers a kid's charge by a refund.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");

const FAM = "050-1234567";

// A camp of price 600 with a 10% sibling discount; pays are [kid id, amount].
function camp(kids, pays = [], settings = {}) {
  return Core.normalize({
    kids,
    pays: pays.map(([kid, amount], i) => ({ id: "p" + i, kid, amount, date: "2025-07-06" })),
    settings: { price: 600, sib: 10, from: "2025-07-06", to: "2025-07-17", ...settings },
  });
}

test("totals: owed is the sum of positive balances, credits apart", () => {
  const cases = [
    // what, kids, payments, expected totals
    ["nobody paid", [{ id: "a" }, { id: "b" }], [], { due: 1200, paid: 0, owed: 1200, credit: 0, open: 2, credited: 0 }],
    ["one overpaid never lowers another's debt", [{ id: "a" }, { id: "b" }], [["a", 745], ["b", 100]],
      { due: 1200, paid: 845, owed: 500, credit: 145, open: 1, credited: 1 }],
    ["paid exactly counts in neither", [{ id: "a" }], [["a", 600]], { due: 600, paid: 600, owed: 0, credit: 0, open: 0, credited: 0 }],
    ["a refund beyond the payments is a debt again", [{ id: "a" }], [["a", 600], ["a", -500]],
      { due: 600, paid: 100, owed: 500, credit: 0, open: 1, credited: 0 }],
    ["cents add up without float dust", [{ id: "a", price: 0.1 }, { id: "b", price: 0.2 }], [],
      { due: 0.3, paid: 0, owed: 0.3, credit: 0, open: 2, credited: 0 }],
    ["an inactive kid's payment counts nowhere", [{ id: "a" }, { id: "x", active: false }], [["x", 900]],
      { due: 600, paid: 0, owed: 600, credit: 0, open: 1, credited: 0 }],
  ];
  for (const [what, kids, pays, want] of cases) {
    assert.deepEqual(Core.totals(Core.balances(camp(kids, pays))), want, what);
  }
});

test("afterPay: the credit a payment would make, and what the siblings still owe", () => {
  const d = camp([{ id: "a", phone1: FAM }, { id: "b", phone1: FAM }, { id: "c" }], [["a", 600], ["b", 100], ["c", 100]]);
  const cases = [
    // kid, amount, expected
    ["c", 500, { left: 500, after: 0, credit: 0, siblings: 0 }],
    ["c", 14500, { left: 500, after: -14000, credit: 14000, siblings: 0 }],
    ["a", 145, { left: 0, after: -145, credit: 145, siblings: 440 }], // b owes 540 - 100
    ["b", 440, { left: 440, after: 0, credit: 0, siblings: 0 }],
    ["c", -100, { left: 500, after: 600, credit: 0, siblings: 0 }], // a refund is never a credit
  ];
  for (const [id, amount, want] of cases) {
    assert.deepEqual(Core.afterPay(d, Core.byId(d.kids, id), amount), want, `${id} ${amount}`);
  }
});

test("priceFor: the special price that gives the wanted total, sibling discount included", () => {
  const cases = [
    // what, kids, settings, index, wanted total, expected price (null: none can)
    ["a first child", [{ phone1: FAM }], {}, 0, 950, 950],
    ["with a personal discount", [{ disc: 50 }], {}, 0, 100, 150],
    ["a later sibling, exact to the cent", [{ phone1: FAM }, { phone1: FAM }], {}, 1, 40, 44.44],
    ["a later sibling at 12.5%", [{ phone1: FAM }, { phone1: FAM }], { sib: 12.5 }, 1, 333.33, 380.95],
    ["nothing left to owe", [{ phone1: FAM }, { phone1: FAM }], {}, 1, 0, 0],
    ["below zero is nothing", [{}], {}, 0, -20, 0],
    ["a 100% sibling discount leaves no price to find", [{ phone1: FAM }, { phone1: FAM }], { sib: 100 }, 1, 10, null],
  ];
  for (const [what, kids, settings, i, want, price] of cases) {
    const d = camp(kids, [], settings), k = d.kids[i];
    const got = Core.priceFor(d, k, want);
    assert.equal(got, price, what);
    if (got !== null) {
      k.price = got;
      assert.equal(Core.due(d, k).total, Math.max(0, want), `${what}: the total`);
    }
  }
});

test("a refund that lowers the charge leaves a family that left owing nothing", () => {
  const d = camp([{ id: "a", phone1: FAM }, { id: "b", phone1: FAM }], [["a", 600], ["b", 540]]);
  const b = Core.byId(d.kids, "b");
  const total = Core.due(d, b).total;
  b.price = Core.priceFor(d, b, total - 500);
  d.pays.push(Core.payment({ kid: "b", amount: -500 }));
  const bal = Core.balances(d).find((x) => x.k === b);
  assert.equal(bal.left, 0);
  assert.equal(Core.totals(Core.balances(d)).owed, 0);
});
