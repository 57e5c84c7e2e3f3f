// Text, number and boolean rules, escaping, identifiers and lookups.
"use strict";

const test = require("node:test");
const vm = require("node:vm");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const { loadCore, at } = require("./support.js");

// A JSON object may carry these keys; the standard conversions then throw.
const HOSTILE = JSON.parse('{"toString": 1, "valueOf": 1}');

test("one-line text", () => {
  const cases = [
    // value, max, expected
    [" a\u200Fb\t\tc ", undefined, "a b c"],
    [null, undefined, ""],
    [undefined, undefined, ""],
    [5, undefined, "5"],
    [true, undefined, "true"],
    [[1, 2], undefined, "1,2"],
    ["x\u00A0\u2003\u3000\u2028\u2029\uFEFFy", undefined, "x y"],
    ["a\r\nb\u000Bc\u0000d\u001Fe", undefined, "a b c d e"],
    ["a\u200Eb\u202Ac\u202Bd\u202Ce\u202Df\u202Eg", undefined, "a b c d e f g"],
    ["a\u2066b\u2067c\u2068d\u2069e", undefined, "a b c d e"],
    ["   padded   ", undefined, "padded"],
    ["abcdef", 3, "abc"],
    // the cut comes after the trim, so a cut text can end in a space
    ["  ab   cd", 3, "ab "],
    ["x".repeat(100), undefined, "x".repeat(80)],
    ["שלום  עולם", undefined, "שלום עולם"],
    [HOSTILE, undefined, ""],
  ];
  for (const [v, max, want] of cases) {
    assert.equal(Core.clean(v, max), want, JSON.stringify(v));
  }
});

test("strict text keeps only text, drops controls and directional marks, trims nothing", () => {
  // Strict text is the rule of ids, group references and notes; reached through the kid builder.
  const cases = [
    ["a\u200Fb", "ab"],
    ["line1\nline2\r\n\tend", "line1\nline2\r\n\tend"],
    ["  spaced  ", "  spaced  "],
    ["a\u0000\u0007\u0008\u000B\u000C\u000E\u001Fb", "ab"],
    ["a\u200E\u202A\u202B\u202C\u202D\u202Eb", "ab"],
    ["a\u2066\u2067\u2068\u2069b", "ab"],
    ["y".repeat(500), "y".repeat(300)],
    [5, ""],
    [true, ""],
    [["x"], ""],
    [{ a: 1 }, ""],
    [null, ""],
  ];
  for (const [v, want] of cases) {
    assert.equal(Core.kid({ notes: v }).notes, want, JSON.stringify(v));
  }
  // Not converted: a number id is no id and a number group names no group.
  const k = Core.kid({ id: 7, group: 3 });
  assert.notEqual(k.id, "7");
  assert.match(k.id, /^[0-9a-z]+$/);
  assert.equal(k.group, "");
  assert.equal(Core.kid({ id: "x".repeat(40) }).id, "x".repeat(30));
});

test("number rule uses the standard conversion, clamps finite values, defaults the rest", () => {
  const cases = [
    // value, lo, hi, default, expected
    [12.5, 0, 100, 7, 12.5],
    [" 12.5\n", 0, 100, 7, 12.5],
    ["", 0, 100, 7, 0],
    ["   ", 0, 100, 7, 0],
    ["abc", 0, 100, 7, 7],
    ["12abc", 0, 100, 7, 7],
    ["0x10", 0, 100, 7, 16],
    ["1e1", 0, 100, 7, 10],
    [true, 0, 100, 7, 1],
    [false, 5, 100, 7, 5],
    [null, 0, 100, 7, 0],
    [[], 0, 100, 7, 0],
    [["42"], 0, 100, 7, 42],
    [[1, 2], 0, 100, 7, 7],
    [undefined, 0, 100, 7, 7],
    [{}, 0, 100, 7, 7],
    [HOSTILE, 0, 100, 7, 7],
    [Infinity, 0, 100, 7, 7],
    ["-Infinity", 0, 100, 7, 7],
    [NaN, 0, 100, 7, 7],
    [-5, 0, 100, 7, 0],
    [2e6, 0, 1e6, 7, 1e6],
    [-2e6, -1e6, 1e6, 7, -1e6],
  ];
  for (const [v, lo, hi, def, want] of cases) {
    assert.equal(Core.num(v, lo, hi, def), want, JSON.stringify(v));
  }
});

test("boolean rule takes only true and false", () => {
  const cases = [
    [undefined, true],
    [true, true],
    [false, false],
    ["false", true],
    ["true", true],
    [0, true],
    [1, true],
    [null, true],
    [[], true],
  ];
  for (const [v, want] of cases) {
    assert.equal(Core.kid({ active: v }).active, want, JSON.stringify(v));
  }
});

test("esc replaces the five markup characters", () => {
  const cases = [
    [`<a href="x" title='y'>&</a>`, "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;"],
    ["&amp;", "&amp;amp;"],
    ["שלום", "שלום"],
    [null, ""],
    [undefined, ""],
    [0, "0"],
    [12.5, "12.5"],
    [false, "false"],
  ];
  for (const [v, want] of cases) assert.equal(Core.esc(v), want, JSON.stringify(v));
});

test("uid is the time in base 36 followed by up to six random base-36 digits", () => {
  const now = at(2025, 7, 6, 9, 30);
  const stamp = now.toString(36);
  const cases = [
    // the random fraction, the expected suffix
    [0.5, "i"], // 0.5 is 0.i in base 36: a shorter expansion gives fewer digits
    [0, ""],
    [1 / 3, "c"],
    // a long expansion is cut to its first six digits
    [(((((1 * 36 + 2) * 36 + 3) * 36 + 4) * 36 + 5) * 36 + 6.5) / 36 ** 6, "123456"],
  ];
  for (const [r, suffix] of cases) {
    const { Core: C } = loadCore({
      now,
      setup(ctx) { ctx.R = r; vm.runInContext("Math.random = () => R;", ctx); },
    });
    assert.equal(C.uid(), stamp + suffix, String(r));
  }
  const { Core: C } = loadCore({ now });
  const ids = new Set();
  for (let i = 0; i < 200; i++) {
    const id = C.uid();
    assert.ok(id.startsWith(stamp) && id.length <= stamp.length + 6, id);
    assert.match(id, /^[0-9a-z]+$/);
    ids.add(id);
  }
  assert.ok(ids.size > 190, "random parts differ");
});

test("byId finds the first record with exactly that id", () => {
  const a = { id: "k1", n: 1 }, b = { id: "k1", n: 2 }, c = { id: "7" };
  const list = [a, b, c];
  assert.equal(Core.byId(list, "k1"), a);
  assert.equal(Core.byId(list, "7"), c);
  assert.equal(Core.byId(list, 7), null);
  assert.equal(Core.byId(list, "K1"), null);
  assert.equal(Core.byId([], "k1"), null);
});
