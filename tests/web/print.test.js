// The six printouts of Core.kitParts: titles, pages, headers, rows, escaping and the credit line.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const Core = require("../../web/core.js");
const Stats = require("../../web/stats.js");
const { loadCore, at } = require("./support.js");

const CREDIT_BLOCK = '<div class="cr">' + Core.esc(Core.CREDIT) + "</div>";

// A small camp: two groups (one with a counsellor and phone, one without), kids in both, one kid
// without a group, one inactive kid; Sunday 6 July to Thursday 17 July 2025 (10 camp days).
function doc(extra = {}) {
  return {
    groups: [
      { id: "g1", name: "אריות", lead: "דנה", phone: "050-1111111", color: "#112233" },
      { id: "g2", name: "נמרים", color: "#445566" },
      { id: "g3", name: "ריקה", lead: "רון", color: "#778899" },
    ],
    kids: [
      { id: "k1", name: "שירה", cls: "ב׳", group: "g1", parent: "אמא של שירה", phone1: "052-1", phone2: "02-9", notes: "אלרגיה" },
      { id: "k2", name: "אבי", group: "g1", parent: "אבא", phone1: "053-2" },
      { id: "k3", name: "גלי", group: "g2", phone1: "054-3" },
      { id: "k4", name: "דור", phone1: "055-4" },
      { id: "k5", name: "בני", group: "g1", active: false },
    ],
    att: { "2025-07-06": { k1: "p", k2: "a" }, "2025-07-07": { k2: "p" } },
    pays: [],
    settings: { name: "קייטנת הים", from: "2025-07-06", to: "2025-07-17", price: 600, sib: 10 },
    ...extra,
  };
}

// The print markup of a phone and of an amount.
const tel = Core.kit.tel, cash = Core.kit.cash;

function kit(req) {
  return Core.kitParts(req);
}

// The page blocks of a body, each as its text.
function pages(body) {
  return body.split('<div class="pg"').slice(1).map((p) => '<div class="pg"' + p);
}

// The rows of every table body, each as a list of cell texts (markup kept).
function rows(html) {
  const out = [];
  for (const tb of html.match(/<tbody>[\s\S]*?<\/tbody>/g) || []) {
    for (const tr of tb.match(/<tr>[\s\S]*?<\/tr>/g) || []) {
      out.push([...tr.matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((m) => m[1]));
    }
  }
  return out;
}

function headCells(html) {
  return [...html.matchAll(/<th>([\s\S]*?)<\/th>/g)].map((m) => m[1]);
}

function heading(html) {
  return (/<h1>([\s\S]*?)<\/h1>/.exec(html) || [])[1];
}

function paragraph(html) {
  return (/<div class="hd"><h1>[\s\S]*?<\/h1><p>([\s\S]*?)<\/p><\/div>/.exec(html) || [])[1];
}

test("every kind: its title, the credit line at the end, the landscape rule only for the sheet", () => {
  const cases = [
    // kind, title
    [undefined, "רשימות קבוצות"],
    ["", "רשימות קבוצות"],
    ["lists", "רשימות קבוצות"],
    ["sheet", "דף נוכחות"],
    ["tags", "תגי שם"],
    ["emergency", "רשימת חירום"],
    ["debts", "יתרות לתשלום"],
    ["receipt", "אישור תשלום · שירה"],
    ["Lists", ""],
    ["toString", ""],
    ["__proto__", ""],
    [5, ""],
  ];
  for (const [kind, title] of cases) {
    const r = kit({ data: doc(), kind, kid: "k1" });
    assert.deepEqual(Object.keys(r), ["title", "css", "body"], String(kind));
    assert.equal(r.title, title, String(kind));
    assert.ok(r.body.endsWith(CREDIT_BLOCK), String(kind));
    assert.equal(r.body.split('class="cr"').length, 2, "one credit line: " + kind);
    // No page margin for a browser's header and footer; the body's padding, repeated on every page, is the margin.
    assert.match(r.css, /@page\{size:A4 portrait;margin:0\}/);
    assert.match(r.css, /@media print\{body\{padding:12mm 12mm 15mm;box-decoration-break:clone;-webkit-box-decoration-break:clone\}\}/);
    assert.doesNotMatch(r.css, /@page\{[^}]*margin:[1-9]/, "no page rule leaves a margin");
    // The landscape rule comes after the portrait one, so it wins; so does its page height.
    const landscape = r.css.indexOf("@page{size:A4 landscape;margin:0}@media print{body{padding:9mm 8mm 13mm}}");
    assert.equal(landscape > r.css.indexOf("@page{size:A4 portrait"), kind === "sheet", "landscape rule: " + kind);
    assert.equal(landscape > r.css.lastIndexOf(":root{--room:270mm}") && r.css.includes(":root{--room:188mm}"), kind === "sheet", "page height: " + kind);
    if (title === "") assert.equal(r.body, CREDIT_BLOCK, "an unknown kind prints only the credit: " + kind);
  }
});

test("the credit names the site address and stands on every page, 7 mm above the paper's edge", () => {
  assert.match(Core.CREDIT, /(https:\/\/\S+|@SITE_URL@)$/);
  const css = kit({}).css;
  // Fixed blocks repeat on every printed page; with no page margin the page is the whole paper.
  assert.match(css, /\.cr\{position:fixed;bottom:0;[^}]*\}/);
  const up = /@media print\{\.cr\{bottom:([\d.]+)mm\}\}/.exec(css);
  assert.ok(up && Number(up[1]) >= 6, "printers leave 3-5 mm blank");
  assert.doesNotMatch(css, /\.cr\{display:none\}/);
  assert.doesNotMatch(css, /@bottom-center/, "no margin box, since there is no margin");
});

test("tables keep to the printable width: fixed column shares that add up to the whole", () => {
  const cases = [
    // kind, columns
    ["lists", 7],
    ["emergency", 6],
    ["debts", 6],
  ];
  const css = kit({}).css;
  assert.match(css, /table\{width:100%;border-collapse:collapse;table-layout:fixed\}/);
  assert.match(css, /th,td\{overflow-wrap:anywhere\}/, "a word longer than its cell breaks");
  assert.match(css, /td\.ph\{text-align:right\}/, "a phone cell takes the direction of its text");
  // Only a number and an amount refuse to wrap, never a whole cell.
  assert.deepEqual([...css.matchAll(/([^{}]*)\{[^}]*nowrap/g)].map((m) => m[1]), [".nb", ".cash"]);
  for (const [kind, n] of cases) {
    const body = kit({ data: doc({ pays: [{ kid: "k2", amount: 1, date: "2025-07-06" }] }), kind }).body;
    for (const t of body.match(/<table( class="dense")?>[\s\S]*?<\/table>/g)) {
      const shares = [.../<colgroup>([\s\S]*?)<\/colgroup>/.exec(t)[1].matchAll(/<col style="width:(\d+)%">/g)].map((m) => Number(m[1]));
      assert.equal(shares.length, n, kind);
      assert.equal(shares.reduce((a, b) => a + b, 0), 100, kind);
      assert.equal(headCells(t).length, n, kind);
    }
  }
  // The sheet's columns have fixed widths: a short block is a narrow table, never one day 200 mm wide.
  const sheet = kit({ data: doc(), kind: "sheet" }).body;
  assert.match(sheet, new RegExp('<table class="grid" style="width:173mm"><colgroup><col style="width:65mm">(<col style="width:10.8mm">){10}</colgroup><thead>'));
  assert.match(css, /\.grid\{width:auto\}/);
});

test("rows per page: the fewest pages, rows spread evenly, never one lonely row that a balanced split avoids", () => {
  const cases = [
    // what, heights, room, rows per page
    ["nothing", [], 100, []],
    ["all on one page", [10, 10, 10], 30, [3]],
    ["21 rows where 20 fit: 11 and 10, not 20 and 1", Array(21).fill(10), 200, [11, 10]],
    ["41 rows where 20 fit: three even pages", Array(41).fill(10), 200, [14, 14, 13]],
    ["tall rows count by height", [50, 50, 10, 10, 10, 10, 10], 100, [2, 5]],
    ["a balanced split by height", [30, 30, 30, 30, 30], 100, [3, 2]],
    ["a row taller than a page has a page to itself", [10, 150, 10], 100, [1, 1, 1]],
    ["one row alone still gets its page", [10], 5, [1]],
  ];
  for (const [what, heights, room, want] of cases) {
    const got = Core.pageRows(heights, room);
    assert.deepEqual(got, want, what);
    assert.equal(got.reduce((a, b) => a + b, 0), heights.length, what + ": every row once");
  }
  // Over many sizes: no more pages than filling each to the brim, and no page holds one row when
  // the pages could share them evenly.
  for (let n = 1; n <= 60; n++) {
    for (const room of [35, 100, 205]) {
      const got = Core.pageRows(Array(n).fill(10), room);
      const fits = Math.floor(room / 10);
      assert.equal(got.length, Math.ceil(n / fits), n + " rows, room " + room);
      assert.ok(Math.max(...got) - Math.min(...got) <= 1, n + " rows, room " + room + ": " + got);
    }
  }
});

test("bad requests render the group lists of an empty camp, never throw", () => {
  const bad = [undefined, null, "lists", 7, [], [1, 2], {}, { data: null }, { data: "x" }, { data: [] },
    { data: { kids: "no", groups: 5, settings: [] } }, { kind: null }, JSON.parse('{"__proto__":{"kind":"x"}}')];
  for (const req of bad) {
    const r = kit(req);
    assert.equal(r.title, "רשימות קבוצות", JSON.stringify(req));
    assert.equal(r.body, CREDIT_BLOCK, JSON.stringify(req));
  }
  // Every kind over an empty camp, and over junk data, still gives three strings.
  for (const kind of ["lists", "sheet", "tags", "emergency", "debts", "receipt"]) {
    for (const data of [undefined, 0, { kids: [null, 3, "x", { group: {} }], pays: [{ kid: {} }] }]) {
      const r = kit({ data, kind, group: { id: "x" }, kid: ["k1"] });
      for (const k of ["title", "css", "body"]) assert.equal(typeof r[k], "string", kind + " " + k);
    }
  }
});

test("groups to print for lists, sheet and tags", () => {
  const noGroupKid = (d) => { d.kids[3].active = false; return d; };
  const cases = [
    // what, data, group, expected colours of the page blocks (lists and sheet)
    ["all groups in stored order, then the grey no-group page", doc(), "*", ["#112233", "#445566", "#778899", "#5a6788"]],
    ["missing group means all", doc(), undefined, ["#112233", "#445566", "#778899", "#5a6788"]],
    ["empty group means all", doc(), "", ["#112233", "#445566", "#778899", "#5a6788"]],
    ["no no-group page when every active kid has a group", noGroupKid(doc()), "*", ["#112233", "#445566", "#778899"]],
    ["one group alone, never the no-group page", doc(), "g2", ["#445566"]],
    ["an unknown id prints no page", doc(), "nope", []],
    ["a group that is no text matches none", doc(), 5, []],
    ["an empty camp has no page", {}, "*", []],
  ];
  for (const [what, data, group, colours] of cases) {
    for (const kind of ["lists", "sheet"]) {
      const body = kit({ data, kind, group }).body;
      assert.deepEqual(pages(body).map((p) => /--c:(#[0-9a-f]{6})/.exec(p)[1]), colours, kind + ": " + what);
      if (!colours.length) assert.equal(body, CREDIT_BLOCK, kind + ": " + what);
    }
  }
  const lists = pages(kit({ data: doc() }).body);
  assert.equal(heading(lists[3]), "בלי קבוצה · ילד אחד");
  assert.deepEqual(rows(lists[3]).map((r) => r[1]), ["<b>דור</b>"]);
});

test("lists: heading, the counsellor or the dates, the columns and one row per active kid by name", () => {
  const p = pages(kit({ data: doc(), kind: "lists" }).body);
  assert.equal(heading(p[0]), "אריות · 2 ילדים");
  assert.equal(paragraph(p[0]), "קייטנת הים<br>מדריך: דנה · " + tel("050-1111111"));
  assert.equal(paragraph(p[1]), "קייטנת הים<br>6.7.2025 עד 17.7.2025", "no counsellor: the dates");
  assert.equal(paragraph(p[2]), "קייטנת הים<br>מדריך: רון", "a counsellor without a phone");
  assert.deepEqual(headCells(p[0]), ["#", "שם", "כיתה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"]);
  assert.deepEqual(rows(p[0]), [
    ["1", "<b>אבי</b>", "", "אבא", tel("053-2"), "", ""],
    ["2", "<b>שירה</b>", "ב׳", "אמא של שירה", tel("052-1"), tel("02-9"), "אלרגיה"],
  ], "sorted by name; the inactive kid is left out");
  assert.ok(p[0].includes('<td class="ph">' + tel("052-1") + '</td><td class="ph">' + tel("02-9") + '</td><td class="nt">אלרגיה</td>'));
  // A group without active kids still gets its page: a zero heading and the header row only.
  assert.equal(heading(p[2]), "ריקה · 0 ילדים");
  assert.equal(headCells(p[2]).length, 7);
  assert.deepEqual(rows(p[2]), []);
});

test("sheet: weekday letters and dates, marks and blanks", () => {
  const p = pages(kit({ data: doc(), kind: "sheet" }).body);
  assert.equal(heading(p[0]), "דף נוכחות · אריות");
  assert.equal(paragraph(p[0]), "קייטנת הים<br>מדריך: דנה", "never the phone on the sheet");
  assert.equal(paragraph(p[1]), "קייטנת הים<br>6.7.2025 עד 17.7.2025");
  assert.match(p[0], /<table class="grid" style="width:[\d.]+mm">/);
  const top = headCells(p[0]);
  assert.equal(top.length, 11);
  assert.deepEqual(top.slice(0, 7), ["שם", "א׳<br>6.7", "ב׳<br>7.7", "ג׳<br>8.7", "ד׳<br>9.7", "ה׳<br>10.7", "א׳<br>13.7"]);
  const r = rows(p[0]);
  assert.deepEqual(r.map((x) => x[0]), ["אבי", "שירה"]);
  assert.deepEqual(r[0].slice(1, 4), ["✗", "✓", ""]);
  assert.deepEqual(r[1].slice(1, 4), ["✓", "", ""]);
  assert.match(p[0], /<td class="nm">אבי<\/td>/);
  assert.deepEqual(rows(p[2]), [], "a group without kids: header row only");

  const none = { from: "2025-07-06", to: "2025-07-17", days: [false, false, false, false, false, false, false] };
  const blank = pages(kit({ data: doc({ settings: none }), kind: "sheet" }).body);
  assert.equal(blank.length, 4, "no camp days: one page a group");
  assert.equal(headCells(blank[0]).length, 1, "no camp days: the name column alone");
  assert.deepEqual(rows(blank[0]), [["אבי"], ["שירה"]]);
});

test("sheet: every camp day, in even blocks of at most 20 columns, each block a page with the group's heading", () => {
  const week = [true, true, true, true, true, false, false];
  const all = [true, true, true, true, true, true, true];
  const cases = [
    // what, settings, day columns per block
    ["ten days: one block", { from: "2025-07-06", to: "2025-07-17", days: week }, [10]],
    ["16: one block, never a second of one day", { from: "2025-07-06", to: "2025-07-21", days: all }, [16]],
    ["four weeks of five days", { from: "2025-07-06", to: "2025-07-31", days: week }, [20]],
    ["21: 11 and 10, not 20 and 1", { from: "2025-07-06", to: "2025-07-26", days: all }, [11, 10]],
    ["13 weeks of five days", { from: "2025-06-01", to: "2025-08-30", days: week }, [17, 16, 16, 16]],
    ["the longest camp: 120 days", { from: "2025-06-01", to: "2025-12-31", days: all }, [20, 20, 20, 20, 20, 20]],
  ];
  for (const [what, settings, sizes] of cases) {
    const days = Core.campDays(Core.normalize(doc({ settings })));
    const d = doc({ settings, att: { [days[days.length - 1]]: { k1: "p" } } });
    const p = pages(kit({ data: d, kind: "sheet" }).body);
    // Four groups to print (three and the no-group page), each with its blocks in turn.
    assert.equal(p.length, 4 * sizes.length, what);
    for (let g = 0; g < 4; g++) {
      const mine = p.slice(g * sizes.length, (g + 1) * sizes.length);
      assert.deepEqual(mine.map((x) => headCells(x).length - 1), sizes, what);
      assert.equal(new Set(mine.map(heading)).size, 1, what + ": one heading on every block");
      assert.equal(new Set(mine.map((x) => /--c:(#\w+)/.exec(x)[1])).size, 1, what + ": the group's colour");
      // The blocks together show every camp day once, in order.
      const shown = mine.flatMap((x) => headCells(x).slice(1)).map((h) => h.split("<br>")[1]);
      assert.deepEqual(shown, days.map((k) => Number(k.slice(8)) + "." + Number(k.slice(5, 7))), what);
      // Every block lists the group's kids.
      for (const x of mine) assert.equal(rows(x).length, [2, 1, 0, 1][g], what);
    }
    // The last day's mark lands in the last block of the first group, in its last column.
    const last = rows(p[sizes.length - 1]);
    assert.equal(last[1][last[1].length - 1], "✓", what);
  }
});

test("tags: a long name gets smaller type so it stays inside the tag", () => {
  const cases = [
    // name length, class of the name
    [16, ""],
    [17, ' class="m"'],
    [30, ' class="m"'],
    [31, ' class="s"'],
    [60, ' class="s"'],
  ];
  for (const [n, cls] of cases) {
    const name = "א".repeat(n);
    const body = kit({ data: doc({ kids: [{ name, group: "g1" }] }), kind: "tags" }).body;
    assert.ok(body.includes("<b" + cls + ">" + name + "</b>"), n + " letters");
  }
  assert.match(kit({}).css, /\.tag b\.m\{font-size:18pt\}\.tag b\.s\{font-size:14pt\}/);
});

test("tags: pages of eight, group by group and by name, no header", () => {
  const many = (n, group) => Array.from({ length: n }, (_, i) => ({ id: "t" + i, name: "ילד " + String(i).padStart(2, "0"), group }));
  const cases = [
    // what, kids, group, tags per page
    ["nine kids make two pages", many(9, "g1"), "*", [8, 1]],
    ["eight kids fill one page", many(8, "g1"), "*", [8]],
    ["seventeen", many(17, "g2"), "g2", [8, 8, 1]],
    ["no kids, no pages", [], "*", []],
    ["only inactive kids, no pages", many(3, "g1").map((k) => ({ ...k, active: false })), "*", []],
    ["a group without kids contributes nothing", many(3, "g1"), "g3", []],
    // Each group starts a sheet of its own, so a counsellor takes their own group's tags.
    ["every group on sheets of its own", many(3, "g1").concat(many(10, "g2").map((k) => ({ ...k, id: "u" + k.id }))), "*", [3, 8, 2]],
  ];
  for (const [what, kids, group, sizes] of cases) {
    const body = kit({ data: doc({ kids }), kind: "tags", group }).body;
    assert.deepEqual(pages(body).map((p) => p.split('<div class="tag"').length - 1), sizes, what);
    assert.doesNotMatch(body, /class="hd"/, what);
    for (const p of pages(body)) assert.ok(p.startsWith('<div class="pg"><div class="tags">'), what);
  }
  const body = kit({ data: doc(), kind: "tags" }).body;
  const tags = [...body.matchAll(/<div class="tag" style="--c:(#\w+)"><b>(.*?)<\/b><div class="g">(.*?)<\/div><small>(.*?)<\/small><\/div>/g)]
    .map((m) => [m[1], m[2], m[3], m[4]]);
  assert.deepEqual(tags, [
    ["#112233", "אבי", "אריות", "קייטנת הים"],
    ["#112233", "שירה", "אריות", "קייטנת הים"],
    ["#445566", "גלי", "נמרים", "קייטנת הים"],
    ["#5a6788", "דור", "בלי קבוצה", "קייטנת הים"],
  ]);
});

test("emergency: every active kid by name with the group, whatever group is asked", () => {
  for (const group of ["*", "g2", "nope"]) {
    const body = kit({ data: doc(), kind: "emergency", group }).body;
    assert.doesNotMatch(body, /class="pg"/);
    assert.equal(heading(body), "רשימת חירום · כל הילדים");
    assert.equal(paragraph(body), "קייטנת הים<br>6.7.2025 עד 17.7.2025");
    assert.deepEqual(headCells(body), ["שם", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"]);
    assert.deepEqual(rows(body), [
      ["<b>אבי</b>", "אריות", "אבא", tel("053-2"), "", ""],
      ["<b>גלי</b>", "נמרים", "", tel("054-3"), "", ""],
      ["<b>דור</b>", "", "", tel("055-4"), "", ""],
      ["<b>שירה</b>", "אריות", "אמא של שירה", tel("052-1"), tel("02-9"), "אלרגיה"],
    ]);
  }
});

test("debts: only what is left above zero, the count and the sum", () => {
  const pays = [
    { kid: "k1", amount: 600, date: "2025-07-06" },
    { kid: "k2", amount: 100.5, date: "2025-07-06" },
    { kid: "k3", amount: 700, date: "2025-07-06" },
    { kid: "k5", amount: 1, date: "2025-07-06" },
  ];
  const body = kit({ data: doc({ pays }), kind: "debts" }).body;
  assert.equal(heading(body), "יתרות לתשלום · 2 ילדים");
  // What is owed is the positive balances alone; the overpaid kid is a credit, listed apart.
  assert.equal(paragraph(body), "קייטנת הים<br>סה״כ " + cash(499.5 + 600) + " · זיכוי " + cash(100));
  assert.deepEqual(headCells(body), ["שם", "הורה", "טלפון", "מחיר", "שולם", "יתרה", "שם", "הורה", "טלפון", "מחיר", "שולם", "זיכוי"]);
  assert.deepEqual(rows(body), [
    ["<b>אבי</b>", "אבא", tel("053-2"), cash(600), cash(100.5), "<b>" + cash(499.5) + "</b>"],
    ["<b>דור</b>", "", tel("055-4"), cash(600), cash(0), "<b>" + cash(600) + "</b>"],
    ["<b>גלי</b>", "", tel("054-3"), cash(600), cash(700), "<b>" + cash(100) + "</b>"],
  ], "paid in full and inactive kids are left out; the overpaid one stands in the credits");
  assert.deepEqual([...body.matchAll(/<h1>([^<]*)<\/h1>/g)].map((m) => m[1]), ["יתרות לתשלום · 2 ילדים", "זיכוי · ילד אחד"]);
  assert.match(body, /<td class="n">/);

  const none = kit({ data: doc({ kids: [{ price: 0 }] }), kind: "debts" }).body;
  assert.equal(heading(none), "יתרות לתשלום · 0 ילדים");
  assert.equal(paragraph(none), 'קייטנת הים<br>סה״כ <span dir="ltr" class="cash">0\u00a0₪</span>');
  assert.equal(headCells(none).length, 6);
  assert.deepEqual(rows(none), []);
});

test("receipt: the rows in order, discounts only when there are any, and the last line", () => {
  const { Core: C } = loadCore({ now: at(2025, 7, 9, 10) });
  const tbl = (r) => [...r.body.matchAll(/<tr><td( class="big")?>(.*?)<\/td><td( class="[^"]*")?>(.*?)<\/td><\/tr>/g)]
    .map((m) => [m[2], m[4]]);
  const sibs = doc({
    kids: [
      { id: "a", name: "רז", phone1: "050-7777777" },
      { id: "b", name: "טל", phone1: "050-7777777", parent: "משפחת כץ", disc: 20, active: false },
      { id: "c", name: "טל", phone1: "050-7777777", parent: "משפחת כץ", disc: 20 },
    ],
    pays: [
      { kid: "c", amount: 200, date: "2025-07-06", method: "card", note: "מקדמה" },
      { kid: "a", amount: 50, date: "2025-07-06" },
      { kid: "c", amount: 100, date: "2025-07-08", method: "check" },
    ],
  });
  const r = C.kitParts({ data: sibs, kind: "receipt", kid: "c" });
  assert.equal(r.title, "אישור תשלום · טל");
  assert.deepEqual(tbl(r), [
    ["שם הילד", "<b>טל</b>"],
    ["הורה", "משפחת כץ"],
    ["מחיר הקייטנה", C.kit.cash(600)],
    ["הנחת אחים", '<span dir="ltr" class="cash">−60\u00a0₪</span>'],
    ["הנחה", '<span dir="ltr" class="cash">−20\u00a0₪</span>'],
    ["שולם 6.7.2025 · אשראי · מקדמה", C.kit.cash(200)],
    ["שולם 8.7.2025 · צ׳ק", C.kit.cash(100)],
    ["נשאר לשלם", C.kit.cash(220)],
  ]);
  assert.match(r.body, /^<div class="rc"><h1>אישור תשלום<\/h1>/);
  assert.match(r.body, />קייטנת הים · 6\.7\.2025 עד 17\.7\.2025</);
  assert.match(r.body, /<span>תאריך: 9\.7\.2025<\/span><span>חתימה: _{12}<\/span>/);
  assert.match(r.body, /<td class="big">נשאר לשלם<\/td><td class="big n">/);

  // An inactive kid asked for by id, paid more than the price: the rest is a credit, named so;
  // no discount rows when there are none.
  const paidUp = C.kitParts({ data: doc({ pays: [{ kid: "k5", amount: 650, date: "2025-07-07", method: "transfer" }] }), kind: "receipt", kid: "k5" });
  assert.deepEqual(tbl(paidUp), [
    ["שם הילד", "<b>בני</b>"], ["הורה", ""], ["מחיר הקייטנה", C.kit.cash(600)],
    ["שולם 7.7.2025 · העברה", C.kit.cash(650)], ["זיכוי", C.kit.cash(50)],
  ]);
  assert.match(paidUp.body, /<td class="big">זיכוי<\/td><td class="big n"><span dir="ltr" class="cash">50\u00a0₪<\/span><\/td><\/tr><\/table>/);
  // Paid in full and then part given back: the refund is named as one.
  const back = C.kitParts({ data: doc({ pays: [{ kid: "k5", amount: 600, date: "2025-07-07", method: "cash" }, { kid: "k5", amount: -600, date: "2025-07-08", method: "cash" }], kids: [{ id: "k5", name: "בני", price: 0 }] }), kind: "receipt", kid: "k5" });
  assert.deepEqual(tbl(back).slice(-3), [["שולם 7.7.2025 · מזומן", C.kit.cash(600)], ["החזר 8.7.2025 · מזומן", '<span dir="ltr" class="cash">−600\u00a0₪</span>'], ["שולם במלואו", "✓"]]);

  // An unknown id: a blank kid owing the camp's price, no payment rows.
  for (const kid of ["nope", undefined, 5]) {
    const blank = C.kitParts({ data: doc({ settings: { ...doc().settings, price: 450 } }), kind: "receipt", kid });
    assert.equal(blank.title, "אישור תשלום · ילד");
    assert.deepEqual(tbl(blank), [["שם הילד", "<b>ילד</b>"], ["הורה", ""], ["מחיר הקייטנה", C.kit.cash(450)], ["נשאר לשלם", C.kit.cash(450)]]);
  }
  // Nothing owed at all: fully paid with no payments.
  const free = C.kitParts({ data: doc({ kids: [{ id: "z", price: 0 }] }), kind: "receipt", kid: "z" });
  assert.deepEqual(tbl(free).slice(-1), [["שולם במלואו", "✓"]]);
});

test("the camp name: escaped, or הקייטנה when empty, in every printout", () => {
  for (const [name, shown] of [["", "הקייטנה"], ["  ", "הקייטנה"], ['ים & "שמש"', "ים &amp; &quot;שמש&quot;"]]) {
    const data = doc({ settings: { ...doc().settings, name } });
    for (const kind of ["lists", "sheet", "emergency", "debts"]) {
      const p = paragraph(kit({ data, kind }).body);
      assert.ok(p.startsWith(shown + "<br>"), kind + ": " + name);
    }
    assert.match(kit({ data, kind: "tags" }).body, new RegExp("<small>" + shown + "</small>"));
    assert.ok(kit({ data, kind: "receipt", kid: "k1" }).body.includes(">" + shown + " · "), "receipt: " + name);
  }
});

test("hostile text from the document prints as text, never as markup", () => {
  const evil = '<img src=x onerror="alert(1)">&\'';
  const shown = "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;&#39;";
  const data = {
    groups: [{ id: "g", name: evil, lead: evil, phone: evil, color: '#000000" onmouseover="x' }],
    kids: [
      { id: "a", name: evil, cls: evil, group: "g", parent: evil, phone1: evil, phone2: evil, notes: evil },
      { id: "b", name: evil + "2", parent: evil, phone1: evil, notes: evil },
    ],
    pays: [{ kid: "a", amount: 5, note: evil, date: "2025-07-06" }],
    settings: { name: evil, from: "2025-07-06", to: "2025-07-10" },
  };
  for (const kind of ["lists", "sheet", "tags", "emergency", "debts", "receipt"]) {
    const r = kit({ data, kind, kid: "a" });
    assert.doesNotMatch(r.body, /<img|onerror="|onmouseover/, kind);
    assert.ok(r.body.includes(shown), kind);
    // Every tag in the body is one the printouts make.
    for (const m of r.body.matchAll(/<\/?([a-z0-9]+)/g)) {
      assert.ok(["div", "h1", "p", "br", "table", "colgroup", "col", "thead", "tbody", "tr", "th", "td", "b", "small", "span"].includes(m[1]), kind + ": " + m[1]);
    }
    if (kind === "lists" || kind === "sheet") assert.match(r.body, /--c:#2c6be0/, "a bad colour falls back to the palette");
  }
  // The receipt's title is plain text for the window, so it is not escaped.
  assert.equal(kit({ data, kind: "receipt", kid: "a" }).title, "אישור תשלום · " + evil);
});

// ---- the print page's own script, run against a stand-in window ----

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { CORE_SRC, CORE_MORE } = require("./support.js");

const KIT_HTML = fs.readFileSync(path.join(__dirname, "..", "..", "web", "kit.html"), "utf8");
const STATS_SRC = fs.readFileSync(path.join(__dirname, "..", "..", "web", "stats.js"), "utf8");

// The kit page as the host fills it: the body script with the job's request in place.
function kitScript(request) {
  const scripts = [...KIT_HTML.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  assert.equal(scripts.length, 2, "the Core and Stats script in the head and one script in the body");
  assert.equal(scripts[0].trim(), "__CORE__\n__ROUND__\n__PRINT__\n__STATS__");
  const safe = (json) => json.replace(/</g, "\\u003c").replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029");
  return scripts[1].replace("__DATA__", safe(JSON.stringify(request === undefined ? null : request))).replace("__PARTS__", "[]");
}

// A window with a clock of its own: timers run only when the test moves the clock.
function openKit(search, request) {
  const timers = [];
  let now = 0;
  const win = {
    listeners: {}, printed: 0, closed: 0, pings: [],
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); },
    print() { this.printed++; },
    close() { this.closed++; },
  };
  const style = { textContent: "" };
  // Without layout nothing measures: a printout that cannot be measured is left whole.
  const element = () => ({ style: {}, getBoundingClientRect: () => ({ top: 0, height: 0 }) });
  const body = { innerHTML: "<script></script>", appendChild() {}, removeChild() {} };
  const context = vm.createContext({
    window: win,
    location: { search },
    document: {
      title: "Tavlinor", body, getElementById: (id) => (id === "kitcss" ? style : null),
      createElement: element, querySelectorAll: () => [],
    },
    fetch: (url, opts) => { win.pings.push([now, url, opts && opts.cache]); return Promise.reject(new Error("offline")); },
    setTimeout: (fn, ms) => timers.push({ at: now + ms, fn }),
    setInterval: (fn, ms) => timers.push({ at: now + ms, fn, every: ms }),
  });
  vm.runInContext(CORE_SRC, context);
  for (const m of CORE_MORE) vm.runInContext(m.src, context);
  vm.runInContext(STATS_SRC, context);
  vm.runInContext(kitScript(request), context);
  const fire = (type) => (win.listeners[type] || []).forEach((fn) => fn({}));
  const advance = (ms) => {
    const end = now + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const t = timers[0];
      if (!t || t.at > end) break;
      now = t.at;
      if (t.every) t.at += t.every; else timers.shift();
      t.fn();
    }
    now = end;
  };
  return { win, style, document: context.document, fire, advance };
}

test("the print page renders its job on load, and prints and closes only with auto=1", () => {
  const cases = [
    // query string, prints by itself
    ["?auto=1&job=0123456789abcdef0123", true],
    ["?job=0123456789abcdef0123&auto=1", true],
    ["?job=0123456789abcdef0123", false],
    ["?job=0123456789abcdef0123&xauto=1", false],
    ["?job=0123456789abcdef0123&auto=0", false],
    ["", false],
  ];
  // The summary's reports are drawn by Stats, in the same window.
  const report = openKit("", { kind: "absences", over: 0, data: doc() });
  report.fire("load");
  assert.equal(report.document.title, "דוח היעדרויות");
  assert.equal(report.document.body.innerHTML, Stats.kitParts({ kind: "absences", over: 0, data: doc() }).body);
  for (const [search, auto] of cases) {
    const k = openKit(search, { kind: "tags", data: doc() });
    assert.equal(k.document.title, "Tavlinor", "nothing happens before load: " + search);
    k.fire("load");
    const want = Core.kitParts({ kind: "tags", data: doc() });
    assert.equal(k.document.title, want.title, search);
    assert.equal(k.style.textContent, want.css, search);
    assert.equal(k.document.body.innerHTML, want.body, search);

    k.advance(499);
    assert.equal(k.win.printed, 0, "not before 500 ms: " + search);
    k.advance(1);
    assert.equal(k.win.printed, auto ? 1 : 0, search);
    k.fire("afterprint");
    k.advance(199);
    assert.equal(k.win.closed, 0, "not before 200 ms after printing: " + search);
    k.advance(1);
    assert.equal(k.win.closed, auto ? 1 : 0, search);
    k.advance(60000);
    assert.equal(k.win.printed, auto ? 1 : 0, "the dialogue opens once: " + search);
  }
});

test("the print page keeps the host awake every 5 seconds and ignores failed pings", async () => {
  const k = openKit("?job=1", undefined);
  k.fire("load");
  assert.equal(k.document.title, "רשימות קבוצות", "no data: the group lists of an empty camp");
  assert.equal(k.document.body.innerHTML, CREDIT_BLOCK);
  k.advance(4999);
  assert.deepEqual(k.win.pings, []);
  k.advance(10001);
  assert.deepEqual(k.win.pings.map((p) => p.slice(0, 2)), [[5000, "/alive"], [10000, "/alive"], [15000, "/alive"]]);
  // The rejected pings were caught: no unhandled rejection reaches the page.
  await new Promise((r) => setImmediate(r));
});

test("phones: the number kept whole and in its place, the text in its own direction", () => {
  const cases = [
    // typed, markup
    ["052-1234567", '<span dir="auto"><span class="nb">052-1234567</span></span>'],
    ["052-1234000 אמא בעבודה עד 16", '<span dir="auto"><span class="nb">052-1234000</span> אמא בעבודה עד <span class="nb">16</span></span>'],
    ["אבא 03-7654017", '<span dir="auto">אבא <span class="nb">03-7654017</span></span>'],
    // From 12 characters in smaller type; past 15 no real number, free to break.
    ["+972-52-1234567", '<span dir="auto"><span class="nb sm">+972-52-1234567</span></span>'],
    ["0521234567890123", '<span dir="auto">0521234567890123</span>'],
    ["5", '<span dir="auto">5</span>'],
    ["", ""],
    [null, ""],
    // Escaped around and inside, never split inside an entity.
    ["<b>052-1</b> & 'x'", '<span dir="auto">&lt;b&gt;<span class="nb">052-1</span>&lt;/b&gt; &amp; &#39;x&#39;</span>'],
  ];
  for (const [typed, want] of cases) assert.equal(tel(typed), want, String(typed));
  // The same phone twice in a row gives the same markup (no state left between calls).
  assert.equal(tel("050-1"), tel("050-1"));
});

test("notes keep their lines; amounts are one left-to-right piece that never wraps", () => {
  const notes = [
    ["אלרגיה\nאפיפן בתיק", "אלרגיה<br>אפיפן בתיק"],
    ["א\r\n\r\n  ב  \rג", "א<br>ב<br>ג"],
    ["<i>", "&lt;i&gt;"],
    ["", ""],
  ];
  for (const [typed, want] of notes) assert.equal(Core.kit.note(typed), want, JSON.stringify(typed));
  const body = kit({ data: doc({ kids: [{ id: "n", name: "נועה", group: "g1", notes: "שורה אחת\nשורה שתיים" }] }), kind: "emergency" }).body;
  assert.ok(body.includes('<td class="nt">שורה אחת<br>שורה שתיים</td>'));
  const amounts = [
    [-250.5, '<span dir="ltr" class="cash">−250.50\u00a0₪</span>'],
    [999999.99, '<span dir="ltr" class="cash">' + Core.money(999999.99) + "</span>"],
    [12345678, '<span dir="ltr">' + Core.money(12345678) + "</span>"],
  ];
  for (const [n, want] of amounts) assert.equal(cash(n), want, String(n));
});

test("receipt: its running number and the organiser's details when there are some", () => {
  const org = "עמותת הקיץ\n\nע״ר 580000000\nרחוב <הים> 5";
  const cases = [
    // what, settings, request number, heading, organiser block
    ["neither", {}, undefined, "אישור תשלום", ""],
    ["a number", {}, 17, "אישור תשלום מס׳ 17", ""],
    ["no number that is not a whole number from 1", {}, 1.5, "אישור תשלום", ""],
    ["no number from text", {}, "17", "אישור תשלום", ""],
    ["no number below 1", {}, 0, "אישור תשלום", ""],
    ["the organiser", { org }, 3, "אישור תשלום מס׳ 3", '<div class="org">עמותת הקיץ<br>ע״ר 580000000<br>רחוב &lt;הים&gt; 5</div>'],
  ];
  for (const [what, extra, no, h1, block] of cases) {
    const body = kit({ data: doc({ settings: { ...doc().settings, ...extra } }), kind: "receipt", kid: "k1", no }).body;
    assert.equal(heading(body), h1, what);
    assert.ok(body.startsWith('<div class="rc">' + block + "<h1>"), what);
  }
});

test("the organiser's details and the last receipt number are kept with the camp, only when set", () => {
  const cases = [
    // settings given, org kept, receiptNo kept
    [{}, undefined, undefined],
    [{ org: "  עמותה  \n\n\nרחוב 5\nא\nב\nג", receiptNo: 41 }, "עמותה\nרחוב 5\nא\nב", 41],
    [{ org: "\n ", receiptNo: 0 }, undefined, undefined],
    [{ org: 5, receiptNo: "7" }, undefined, undefined],
    [{ org: "x".repeat(90), receiptNo: 2.5 }, "x".repeat(80), undefined],
  ];
  for (const [given, org, no] of cases) {
    const s = Core.normalize({ settings: given }).settings;
    assert.equal(s.org, org, JSON.stringify(given));
    assert.equal(s.receiptNo, no, JSON.stringify(given));
    assert.equal("org" in s, org !== undefined);
    assert.equal("receiptNo" in s, no !== undefined);
    // What normalize gives it keeps again.
    assert.deepEqual(Core.normalize({ settings: s }).settings, s);
  }
});

test("the Word versions: the same records as the printouts, as plain text, for the three that offer it", () => {
  const pays = [{ kid: "k1", amount: 600, date: "2025-07-06" }, { kid: "k3", amount: 700, date: "2025-07-06" }];
  const data = doc({ pays, kids: [...doc().kids, { id: "k6", name: "הדס & <בן>", group: "g2", phone1: "052-1234567 אמא", notes: "שורה\nשנייה" }] });
  // The cell texts of a Doc's tables (header rows left out) and of a printout's tables, markup taken away.
  const docRows = (x) => x.blocks.filter((b) => b.t === "table").flatMap((b) => b.rows.slice(1).map((r) => r.map((c) => c.paras[0][0].text)));
  const text = (h) => h.replace(/<br>/g, "\n").replace(/<[^>]*>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
  const cases = [
    // kind, group, title, headings
    ["lists", "*", "רשימות קבוצות · קייטנת הים", ["אריות · 2 ילדים", "נמרים · 2 ילדים", "ריקה · 0 ילדים", "בלי קבוצה · ילד אחד"]],
    ["lists", "g2", "רשימות קבוצות · קייטנת הים", ["נמרים · 2 ילדים"]],
    ["emergency", "g2", "רשימת חירום · קייטנת הים", ["רשימת חירום · כל הילדים"]],
    ["debts", "*", "יתרות לתשלום · קייטנת הים", ["יתרות לתשלום · 3 ילדים", "זיכוי · ילד אחד"]],
  ];
  for (const [kind, group, title, headings] of cases) {
    const x = Core.kitDoc({ data, kind, group });
    assert.equal(x.title, title, kind);
    assert.equal(x.credit, Core.CREDIT);
    assert.deepEqual(x.blocks.filter((b) => b.t === "h1").map((b) => b.runs[0].text), headings, kind);
    const printed = rows(kit({ data, kind, group }).body).map((r) => r.map(text));
    assert.deepEqual(docRows(x), printed, kind + ": the printout's rows");
    // Group lists: one group a page.
    assert.equal(x.blocks.filter((b) => b.t === "break").length, Math.max(0, headings.length - 1) * (kind === "lists"), kind);
    for (const t of x.blocks.filter((b) => b.t === "table")) {
      assert.equal(t.head, true);
      assert.equal(t.widths.reduce((a, b) => a + b, 0), 100);
      assert.equal(t.rows[0].length, t.widths.length);
      assert.ok(t.rows[0].every((c) => /^[0-9A-F]{6}$/.test(c.shade) && c.paras[0][0].b), kind + ": a header row in the group's colour");
    }
  }
  // The lists' headings in the group's colour; a note keeps its line break; text stays as typed.
  const lists = Core.kitDoc({ data, kind: "lists", group: "g2" });
  assert.equal(lists.blocks[0].runs[0].color, "445566");
  assert.deepEqual(docRows(lists)[1], ["2", "הדס & <בן>", "", "", "052-1234567 אמא", "", "שורה\nשנייה"]);
  for (const kind of ["sheet", "tags", "receipt", "Lists", 5]) assert.deepEqual(Core.kitDoc({ data, kind }).blocks, [], String(kind));
});
