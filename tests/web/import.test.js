// Registration lists from spreadsheet files: file kinds, text decoding, CSV records, header
// guessing, rows to kids through Core's limits, the workbook of the export, the CSV's guard.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const Core = require("../../web/core.js");
const Sheet = require("../../web/sheet.js");

const FIX = path.join(__dirname, "..", "fixtures", "import");
const bytes = (name) => new Uint8Array(fs.readFileSync(path.join(FIX, name)));
const enc = (s) => new TextEncoder().encode(s);

// What LibreOffice wrote from registration.fods (its first sheet), as a spreadsheet shows it.
const REGISTRATION = [
  ["שם פרטי", "שם משפחה", "כיתה", "קבוצה", "שם ההורה", "טלפון", "נייד", "הערות", "אלרגיות", "תאריך לידה"],
  ["נועה", "לוי", "ב׳", "אריות", "רונית לוי", "501234567", "052-7654321", "", "בוטנים", "05/03/2017"],
  ["איתי", "כהן", "ג׳", "אריות", "דני כהן", "050-2223333", "", "אוסף סבתא\nביום ראשון", "", "20/11/2016"],
  ["מאיה", "פרץ", "א׳", "דולפינים", "שירה פרץ", "+972-54-1112222", "", "", "", "31/01/2018"],
  ["יונתן", "אזולאי", "ב׳", "", "משה אזולאי", "39876543", "", "", "חלב", "07/07/2017"],
  ["נועה", "לוי", "ב׳", "אריות", "רונית לוי", "501234567", "", "", "", "05/03/2017"],
];

test("the spreadsheet program's text files read alike: UTF-8 with its mark, windows-1255, tabs", () => {
  const cases = [
    ["registration-utf8.csv", ","],
    ["registration-1255.csv", ";"],
    ["registration-tab.txt", "\t"],
  ];
  for (const [file, delim] of cases) {
    assert.equal(Sheet.kindOf(bytes(file), file), "text", file);
    const r = Sheet.readText(bytes(file));
    assert.equal(r.delim, delim, file);
    assert.deepEqual(r.rows, REGISTRATION, file);
  }
});

test("file kinds by their first bytes, whatever the name says", () => {
  const cases = [
    [[0x50, 0x4b, 0x03, 0x04, 1, 2], "a.csv", "xlsx"],
    [[0xd0, 0xcf, 0x11, 0xe0, 0xa1], "list.xls", "xls"],
    [[0xd0, 0xcf, 0x11, 0xe0, 0xa1], "with password.xlsx", "locked"],
    [[0x25, 0x50, 0x44, 0x46, 0x2d], "a.pdf", "other"],
    [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13], "photo.png", "other"],
    [[], "empty.csv", "empty"],
    [[...enc("שם,כיתה")], "list.xlsx", "damaged"],
    [[...enc("שם,כיתה")], "list.csv", "text"],
    [[0xff, 0xfe, 0x41, 0, 0x42, 0], "unicode.txt", "text"],
  ];
  for (const [b, name, kind] of cases) assert.equal(Sheet.kindOf(new Uint8Array(b), name), kind, name);
  // Every kind that is not read has a message of its own.
  for (const k of ["xls", "other", "damaged", "empty", "big", "part", "locked"]) assert.ok(Sheet.MSG[k], k);
});

test("decoding: marks, strict UTF-8, and windows-1255 for bytes that are no UTF-8", () => {
  const cases = [
    [[0xef, 0xbb, 0xbf, ...enc("שלום")], "שלום"],
    [[...enc("שלום")], "שלום"],
    [[0xf9, 0xec, 0xe5, 0xed], "שלום"],
    [[0xff, 0xfe, 0xe9, 0x05, 0xdc, 0x05], "של"],
    [[0xfe, 0xff, 0x05, 0xe9, 0x05, 0xdc], "של"],
  ];
  for (const [b, text] of cases) assert.equal(Sheet.decode(new Uint8Array(b)), text, JSON.stringify(b));
});

test("CSV records: quotes, doubled quotes, line breaks inside quotes, line ends, empty fields", () => {
  const cases = [
    ["a,b\r\nc,d\r\n", [["a", "b"], ["c", "d"]]],
    ["a,b\nc,d", [["a", "b"], ["c", "d"]]],
    ["a,b\rc,d\r", [["a", "b"], ["c", "d"]]],
    ['"x, y","say ""hi"""\n', [["x, y", 'say "hi"']]],
    ['"two\r\nlines",z\n', [["two\r\nlines", "z"]]],
    ["a,,\n,b,\n", [["a", "", ""], ["", "b", ""]]],
    ['ab"c,d\n', [['ab"c', "d"]]],
    ['"",x', [["", "x"]]],
  ];
  for (const [text, rows] of cases) assert.deepEqual(Sheet.parseCsv(text, ","), rows, JSON.stringify(text));
});

test("the separator is the one that splits the lines alike; a sep= line names it", () => {
  const cases = [
    ["a,b,c\n1,2,3\n", ","],
    ["a;b;c\n1,5;2;3\n", ";"],
    ["a\tb\n1\t2\n", "\t"],
    ['"x;y",b\n"1;2",3\n', ","],
    ["name\nדני\n", ","],
    ["רשימת הרשמה\n\nשם;כיתה;קבוצה\nדני;ב;אריות\n", ";"],
    ["title\r\na\tb\r\n1\t2", "\t"],
  ];
  for (const [text, d] of cases) assert.equal(Sheet.delimiter(text), d, JSON.stringify(text));
  const r = Sheet.readText(enc("sep=;\nשם;כיתה\nדני;ב\n"));
  assert.deepEqual(r.rows, [["שם", "כיתה"], ["דני", "ב"]]);
});

test("headers in Hebrew and English name their field", () => {
  const cases = [
    ["שם", "name"], ["שם הילד/ה", "name"], ["שם מלא", "name"], ["Name", "name"], ["שם החניך", "name"],
    ["שם פרטי", "first"], ["First name", "first"], ["שם משפחה", "last"], ["Surname", "last"],
    ["כיתה", "cls"], ["גיל", "cls"], ["Grade", "cls"], ["קבוצה", "group"],
    ["שם ההורה", "parent"], ["הורה", "parent"], ["שם האם", "parent"], ["Parent", "parent"],
    ["טלפון", "phone1"], ["נייד", "phone1"], ["Phone", "phone1"], ["טלפון נוסף", "phone2"], ["טלפון 2", "phone2"],
    ["הערות", "notes"], ["אלרגיות", "notes"], ["רגישויות", "notes"], ["Allergies", "notes"],
    ["מחיר מיוחד", "price"], ["הנחה", "disc"],
    ["יתרה", ""], ["תאריך לידה", ""], ["Timestamp", ""],
    ["מספר נעליים", undefined], ["", undefined],
  ];
  for (const [h, f] of cases) assert.equal(Sheet.guess(h), f, h);
});

test("one column per field; the second phone column is the second phone; our own price is left out", () => {
  assert.deepEqual(Sheet.guessAll(["שם", "טלפון", "נייד", "טלפון אמא", "הערות", "אלרגיות", "שם"]),
    ["name", "phone1", "phone2", "", "notes", "notes", ""]);
  // The CSV this program writes: its price is after discounts, so it is no special price.
  const ours = Core.csv(Core.sample()).split("\r\n")[0].split(",");
  assert.deepEqual(Sheet.guessAll(ours),
    ["name", "cls", "group", "parent", "phone1", "phone2", "notes", "", "", "", "", ""]);
  assert.deepEqual(Sheet.guessAll(["שם", "מחיר"]), ["name", "price"]);
});

test("the header row is found under a title; files without rows are refused", () => {
  const t = Sheet.table([["רשימת הרשמה 2025"], [], ["שם", "כיתה"], ["דני", "ב"], ["", ""], ["רות", "ג"]]);
  assert.deepEqual(t.headers, ["שם", "כיתה"]);
  assert.deepEqual(t.rows, [["דני", "ב"], ["רות", "ג"]]);
  assert.deepEqual(t.map, ["name", "cls"]);
  // Without known headers every row is data and nothing is mapped until the user says so; a
  // note further down that reads like a header does not make its row one.
  const bare = Sheet.table([["דני", "ב"], ["רות", "ג"], ["מאיה", "אלרגית לחלב"]]);
  assert.deepEqual(bare.headers, ["עמודה 1", "עמודה 2"]);
  assert.equal(bare.rows.length, 3);
  assert.deepEqual(bare.map, ["", ""]);
  // Columns end at the last one with a value, and at most 100 are taken.
  const wide = Sheet.table([["שם", "", "", ""], ["דני", "", "x", " "], [...Array(150).fill(""), "far"]]);
  assert.deepEqual(wide.headers, ["שם", "עמודה 2", "עמודה 3"]);
  assert.deepEqual(Sheet.table([["שם", ...Array(120).fill("הערות")], ["דני"]]).headers.length, 100);
  for (const rows of [[], [[""], [" "]], [["שם", "כיתה"]]]) {
    assert.throws(() => Sheet.table(rows), (e) => e.kind === "empty" && e.message === Sheet.MSG.empty);
  }
});

test("rows become kids: names joined, phones mended, groups made once, repeated rows skipped", () => {
  const d = Core.blank();
  const p = Sheet.plan(d, Sheet.table(REGISTRATION));
  assert.deepEqual(p.kids.map((k) => [k.name, k.cls, k.parent, k.phone1, k.phone2, k.notes]), [
    ["נועה לוי", "ב׳", "רונית לוי", "0501234567", "052-7654321", "בוטנים"],
    ["איתי כהן", "ג׳", "דני כהן", "050-2223333", "", "אוסף סבתא\nביום ראשון"],
    ["מאיה פרץ", "א׳", "שירה פרץ", "+972-54-1112222", "", ""],
    ["יונתן אזולאי", "ב׳", "משה אזולאי", "039876543", "", "חלב"],
  ]);
  assert.deepEqual(p.groups.map((g) => g.name), ["אריות", "דולפינים"]);
  assert.deepEqual(p.groups.map((g) => g.color), [Core.COLORS[0], Core.COLORS[1]]);
  assert.deepEqual(p.kids.map((k) => k.group), [p.groups[0].id, p.groups[0].id, p.groups[1].id, ""]);
  assert.equal(p.dup, 1);
  assert.equal(new Set(p.kids.map((k) => k.id)).size, 4);
  // Planning changes nothing; applying adds groups and kids, and the result is a stored camp's shape.
  assert.equal(d.kids.length, 0);
  Sheet.apply(d, p);
  assert.deepEqual(Core.normalize(JSON.parse(JSON.stringify(d))), JSON.parse(JSON.stringify(d)));
  assert.equal(Sheet.summary(p), "נוספו 4 ילדים, ילד אחד כבר היה, 2 קבוצות חדשות.");
});

test("a kid already in the camp (same name, same phone digits) is counted, an existing group is reused", () => {
  const d = Core.normalize({
    groups: [{ id: "g1", name: "אריות" }],
    kids: [{ name: "נועה  לוי", phone1: "050-123-4567", group: "g1" }, { name: "מאיה פרץ", phone1: "054-1112222" }],
  });
  const p = Sheet.plan(d, Sheet.table(REGISTRATION));
  // נועה twice (the camp's and the file's second row); מאיה's +972 number is the same line.
  assert.equal(p.dup, 3);
  assert.deepEqual(p.kids.map((k) => k.name), ["איתי כהן", "יונתן אזולאי"]);
  assert.deepEqual(p.groups, []);
  assert.equal(p.kids[0].group, "g1");
  assert.equal(Sheet.summary(p), "נוספו 2 ילדים, 3 כבר היו.");
});

test("limits: rows past 3,000 kids and groups past 100 are refused with the count", () => {
  const d = Core.normalize({ kids: Array.from({ length: 2998 }, (_, i) => ({ name: "ילד " + i })) });
  const rows = [["שם", "קבוצה"], ...Array.from({ length: 7 }, (_, i) => ["חדש " + i, "ק"])];
  const p = Sheet.plan(d, Sheet.table(rows));
  assert.equal(p.kids.length, 2);
  assert.equal(p.over, 5);
  assert.match(Sheet.summary(p), /^נוספו 2 ילדים, קבוצה חדשה אחת\. 5 ילדים לא נוספו: אפשר עד 3000 ילדים בקייטנה\.$/);

  const g = Core.normalize({ groups: Array.from({ length: 99 }, (_, i) => ({ name: "ק" + i })) });
  const pg = Sheet.plan(g, Sheet.table([["שם", "קבוצה"], ["א", "חדשה 1"], ["ב", "חדשה 2"], ["ג", "חדשה 1"]]));
  assert.deepEqual(pg.groups.map((x) => x.name), ["חדשה 1"]);
  assert.deepEqual(pg.kids.map((k) => k.group !== ""), [true, false, true]);
  assert.equal(pg.noGroup, 1);
});

test("cells as people type them: amounts, names cut to the limit, rows without a name", () => {
  const rows = [
    ["שם", "מחיר מיוחד", "הנחה", "הערות"],
    ["א", "₪ 1,200", "50 ש״ח", "'=HYPERLINK(\"x\")"],
    ["ב", "חינם", "", ""],
    ["ג".repeat(80), "", "abc", ""],
    ["", "", "", "רק הערה"],
    ["", "", "", ""],
  ];
  const p = Sheet.plan(Core.blank(), Sheet.table(rows));
  assert.deepEqual(p.kids.map((k) => [k.name.length, k.price, k.disc, k.notes]), [
    [1, 1200, 50, "=HYPERLINK(\"x\")"],
    [1, null, 0, ""],
    [60, null, 0, ""],
  ]);
  assert.equal(p.noName, 1);
  const cases = [["501234567", "0501234567"], ["21234567", "021234567"], ["0501234567", "0501234567"],
    ["1234567", "1234567"], ["+972501234567", "+972501234567"], ["050-1234567", "050-1234567"]];
  for (const [inp, out] of cases) assert.equal(Sheet.phone(inp), out, inp);
});

test("the Excel archive's directory is read; a cut archive is damaged", () => {
  const b = bytes("registration.xlsx");
  assert.equal(Sheet.kindOf(b, "registration.xlsx"), "xlsx");
  const names = [...Sheet.zipEntries(b).keys()];
  for (const n of ["xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml"]) {
    assert.ok(names.includes(n), n);
  }
  for (const cut of [b.subarray(0, b.length - 30), b.subarray(0, 200)]) {
    assert.throws(() => Sheet.zipEntries(cut), (e) => e.kind === "damaged");
  }
});

test("Excel's day numbers and cell references", () => {
  const days = [[1, false, "01/01/1900"], [59, false, "28/02/1900"], [61, false, "01/03/1900"],
    [45000, false, "15/03/2023"], [45000.75, false, "15/03/2023"], [0, true, "01/01/1904"], [43538, true, "15/03/2023"]];
  for (const [v, d1904, s] of days) assert.equal(Sheet.serialDate(v, d1904), s, String(v));
  const refs = [["A1", 0], ["Z9", 25], ["AA1", 26], ["az3", 51], ["XFD1", 16383], ["12", -1]];
  for (const [r, c] of refs) assert.equal(Sheet.colOf(r), c, r);
});

test("the workbook's kids sheet holds the CSV's rows, numbers as numbers; payments by date", () => {
  const d = Core.sample();
  d.pays.push(Core.payment({ kid: d.kids[5].id, date: Core.addDays(d.settings.from, -1), amount: -25, method: "app", note: "החזר" }));
  const book = Sheet.workbook(d);
  const [kids, pays] = book.sheets;
  assert.equal(kids.name, "ילדים");
  assert.equal(book.left, 0);
  const csv = Sheet.parseCsv(Core.csv(d), ",");
  assert.deepEqual(kids.rows.map((r) => r.map(String)), csv);
  assert.equal(typeof kids.rows[1][7], "number");
  assert.equal(typeof kids.rows[1][4], "string");
  assert.deepEqual(pays.rows[0], ["תאריך", "ילד/ה", "סכום", "אמצעי תשלום", "הערה"]);
  assert.equal(pays.rows.length, d.pays.length + 1);
  assert.deepEqual(pays.rows[1], [{ date: Core.addDays(d.settings.from, -1) }, d.kids[5].name, -25, "אפליקציה", "החזר"]);
  assert.equal(pays.rows[2][3], Core.METHODS[d.pays[0].method]);
});

test("the workbook's two sheets add up alike: payments only of the active kids it lists", () => {
  const d = Core.normalize({
    kids: [{ id: "a", name: "פעיל" }, { id: "b", name: "עזב", active: false }, { id: "c", name: "גם עזב", active: false }],
    pays: [{ kid: "a", amount: 1465.5, date: "2026-06-01" }, { kid: "b", amount: 100, date: "2026-06-02" }, { kid: "zz", amount: 7, date: "2026-06-03" }],
  });
  const book = Sheet.workbook(d);
  const [kids, pays] = book.sheets;
  const paid = kids.rows.slice(1).reduce((s, r) => s + r[8], 0);
  const listed = pays.rows.slice(1).reduce((s, r) => s + r[2], 0);
  assert.equal(paid, 1465.5);
  assert.equal(listed, paid);
  assert.deepEqual(pays.rows.slice(1).map((r) => r[1]), ["פעיל"]);
  assert.equal(book.left, 2);
  assert.deepEqual(book.sheets.map((x) => x.name), ["ילדים פעילים", "תשלומי ילדים פעילים"]);
});

test("the CSV guards cells a spreadsheet would run as formulas; phones and amounts stay", () => {
  const cases = [
    ["=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""],
    ["+1+2", "'+1+2"],
    ["-2+3", "'-2+3"],
    ["@SUM(A1)", "'@SUM(A1)"],
    ["\t=1", "'\t=1"],
    ["\r=1", "'\r=1"],
    ["+972-50-1234567", "+972-50-1234567"],
    ["+972 (50) 123 4567", "+972 (50) 123 4567"],
    ["-60", "-60"],
    ["a=b", "a=b"],
  ];
  for (const [notes, field] of cases) {
    const d = Core.normalize({ kids: [{ name: "ק", notes, disc: 700 }] });
    const row = Core.csv(d).split("\r\n")[1];
    assert.equal(row, `ק,,,,,,${field},0,0,0,0,0`, JSON.stringify(notes));
  }
  const phone = Core.normalize({ kids: [{ name: "ק", phone1: "+972-50-1234567", phone2: "=1" }], pays: [] });
  assert.equal(Core.csv(phone).split("\r\n")[1], "ק,,,,+972-50-1234567,'=1,,600,0,600,0,0");
  // A paid-up-and-over balance is a number and keeps its minus sign.
  const over = Core.normalize({ kids: [{ id: "k", name: "ק" }], pays: [{ kid: "k", amount: 700 }] });
  assert.ok(Core.csv(over).endsWith(",600,700,-100,0,0"));
  // Read back, the guard's apostrophe is gone again.
  const back = Sheet.plan(Core.blank(), Sheet.table(Sheet.readText(enc(Core.csv(Core.normalize({ kids: [{ name: "ק", notes: "=1+1" }] })))).rows));
  assert.equal(back.kids[0].notes, "=1+1");
});

// ---- what secretaries' and forms' files hold ----

const sheetOf = async (name) => {
  const book = await Sheet.openXlsx(bytes(name));
  book.first();
  return book.read(0);
};
const textOf = (name) => Sheet.readText(bytes(name));
const planOf = (src, d = Core.blank()) => {
  const t = Sheet.table(src);
  return { t, p: Sheet.plan(d, t) };
};
const people = (p) => p.kids.map((k) => [k.name, k.parent, k.phone1, k.notes]);

test("headers as forms and secretaries write them: short, long, questions, words as words", () => {
  const cases = [
    ["פרטי", "first"], ["משפחה", "last"], ["Given name", "first"], ["Last name", "last"], ["Family", "last"],
    ["שם הילד/ה", "name"], ["מה שם הילד?", "name"], ["שם מלא", "name"],
    ["האם יש לילד/ה אלרגיות או רגישויות?", "notes"], ["האם הילד/ה נוטל/ת תרופות?", "notes"],
    ["מגבלות רפואיות", "notes"], ["מי אוסף את הילד?", "notes"],
    ["האם הילד/ה יודע/ת לשחות?", undefined], ["אם כן, פרטו", undefined],
    ["שם האם", "parent"], ["האם", "parent"], ["אמא", "parent"], ["שם פרטי של ההורה", "parent"],
    ["טלפון ישן", "phone1"], ["טלפון האם", "phone1"], ["נייד נוסף", "phone2"],
    ["שמונה", undefined], ["משמרת", undefined], ["שם בית הספר", ""], ["שם הגן", ""], ["ביה״ס", ""],
    ["שם מלא של הילד/ה", "name"], ["שם מלא של ההורה", "parent"], ["מספר טלפון של ההורה", "phone1"], ["קבוצת גיל", "group"],
    ["האם יש לילד/ה אחים בקייטנה?", undefined],
  ];
  for (const [h, f] of cases) assert.equal(Sheet.guess(h), f, h);
});

test("a form's allergies question goes to the notes in either order, and the parents' names stay", () => {
  for (const file of ["form-utf16.txt", "form-utf8.csv"]) {
    const { t, p } = planOf(textOf(file));
    assert.equal(t.map.filter((f) => f === "parent").length, 1, file);
    assert.deepEqual(people(p), [
      ["נועה כהן", "רחל כהן", "050-1234567", "בוטנים"],
      ["אורי לוי", "דנה לוי", "052-7654321", ""],
    ], file);
  }
});

test("siblings under short headers are two children; only a full name and phone together repeat one", () => {
  const camp = Core.normalize({ kids: [{ name: "מאיה פרץ", phone1: "054-111-2222" }, { name: "אורי לוי" }] });
  const { t, p } = planOf(textOf("siblings-1255.csv"), camp);
  assert.deepEqual(t.map, ["first", "last", "cls", "phone1", "parent"]);
  // אורי is in the camp without a phone, so nothing says the file's אורי is the same child.
  assert.deepEqual(people(p), [
    ["נועה כהן", "רחל כהן", "050-1234567", ""],
    ["יואב כהן", "רחל כהן", "050-1234567", ""],
    ["אורי לוי", "דנה לוי", "052-7654321", ""],
  ]);
  assert.deepEqual(p.skips.map((x) => [x.n, x.why]), [[5, "file"], [6, "noName"], [7, "camp"]]);
  assert.equal(Sheet.summary(p), "נוספו 3 ילדים, 2 כבר היו. שורה אחת בלי שם לא נוספה.");
  assert.deepEqual(Sheet.skipLines(p), [
    "שורה 5 (נועה כהן, 050-1234567): כמו שורה 2 בקובץ",
    "שורה 6 (053-1111111): אין בה שם",
    "שורה 7 (מאיה פרץ, 054-1112222): כבר בקייטנה (אותו שם ואותו טלפון)",
  ]);
  // One name with no phone twice: two children, neither taken for the other.
  const twice = Sheet.plan(Core.blank(), Sheet.table([["שם"], ["דני"], ["דני"]]));
  assert.equal(twice.kids.length, 2);
});

test("a full name beside its parts is one name: the formula column of a secretary's workbook", async () => {
  const { t, p } = planOf(await sheetOf("fullname.xlsx"));
  assert.deepEqual(t.headers, ["שם פרטי", "שם משפחה", "שם מלא", "טלפון"]);
  assert.deepEqual(t.map, ["", "", "name", "phone1"]);
  assert.deepEqual(p.kids.map((k) => k.name), ["נועה כהן", "יואב כהן", "אורי לוי"]);
  // Picked by hand, the parts are still not joined to a name that holds them.
  const all = Sheet.plan(Core.blank(), { ...t, map: ["first", "last", "name", "phone1"] });
  assert.deepEqual(all.kids.map((k) => k.name), ["נועה כהן", "יואב כהן", "אורי לוי"]);
  const cases = [
    // a name column beside a family name: the first name, unless it holds the family name already
    [[["שם", "משפחה"], ["נועה", "כהן"]], ["first", "last"], "נועה כהן"],
    [[["שם", "שם משפחה"], ["נועה כהן", "כהן"]], ["name", ""], "נועה כהן"],
    [[["שם הילד/ה", "שם פרטי"], ["נועה כהן", "נועה"]], ["name", ""], "נועה כהן"],
    [[["שם", "שם פרטי"], ["כהן", "נועה"]], ["last", "first"], "נועה כהן"],
  ];
  for (const [rows, map, name] of cases) {
    const x = planOf(rows);
    assert.deepEqual(x.t.map, map, rows[0].join());
    assert.equal(x.p.kids[0].name, name, rows[0].join());
  }
});

test("hidden columns and rows of a workbook are left out unless picked; the visible phone wins", async () => {
  const sheet = await sheetOf("hidden.xlsx");
  assert.deepEqual(sheet.hidCols, [false, false, true]);
  assert.deepEqual(sheet.nums.filter((n, i) => sheet.hid[i]), [7]);
  const { t, p } = planOf(sheet);
  assert.deepEqual(t.map, ["first", "last", "", "phone1", "group"]);
  assert.equal(p.kids.length, 12);
  assert.equal(new Set(p.kids.map((k) => k.phone1)).size, 11);
  assert.ok(p.kids.every((k) => k.phone2 === ""));
  assert.equal(Sheet.summary(p), "נוספו 12 ילדים, קבוצה חדשה אחת. שורה מוסתרת אחת לא נוספה.");
  assert.deepEqual(Sheet.skipLines(p), ["שורה 7 (רון בוטל, 050-1000099): שורה מוסתרת בגיליון"]);
  // Only the two real siblings share a phone: one sibling discount, eleven families.
  const d = Sheet.apply(Core.blank(), p);
  assert.equal(Core.families(d).size, 11);
  assert.equal(d.kids.filter((k) => Core.due(d, k).sib > 0).length, 1);
  const chosen = Sheet.plan(Core.blank(), { ...t, withHidden: true, map: ["first", "last", "phone2", "phone1", "group"] });
  assert.equal(chosen.kids.length, 13);
  assert.equal(chosen.kids[5].name, "רון בוטל");
  assert.equal(chosen.kids[0].phone2, "03-5551234");
  assert.equal(d.kids.length, 12);
});

test("old and other workbooks are told apart and named", () => {
  const cfb = (name) => {
    const b = new Uint8Array(1024);
    b.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
    for (let i = 0; i < name.length; i++) b[512 + 128 + i * 2] = name.charCodeAt(i);
    return b;
  };
  const cases = [
    [bytes("registration.xls"), "registration.xls", "xls"],
    [bytes("registration.xls"), "renamed.xlsx", "xls"],
    [cfb("EncryptedPackage"), "with password.xlsx", "locked"],
    [cfb("EncryptedPackage"), "with password.xls", "locked"],
    [cfb("WordDocument"), "letter.xlsx", "other"],
  ];
  for (const [b, name, kind] of cases) assert.equal(Sheet.kindOf(b, name), kind, name);
  for (const k of ["xls", "locked"]) assert.match(Sheet.MSG[k], /שומרים אותו/, k);
});

test("LibreOffice's own workbooks (.ods) read as its .xlsx do: sheets, cells, hidden columns and rows", async () => {
  const book = await Sheet.openXlsx(bytes("registration.ods"));
  assert.deepEqual(book.sheets, ["הרשמה", "מדריכים"]);
  assert.deepEqual((await book.read(0)).rows, REGISTRATION);
  assert.deepEqual((await book.read(1)).rows, [["מדריך", "טלפון"], ["יוסי", "050-1000000"]]);
  const [ods, xlsx] = [await sheetOf("hidden.ods"), await sheetOf("hidden.xlsx")];
  assert.deepEqual(ods.rows, xlsx.rows);
  assert.deepEqual(ods.hid, xlsx.hid);
  const hidden = (x) => ods.rows[0].map((_, i) => !!x.hidCols[i]);
  assert.deepEqual(hidden(ods), [false, false, true, false, false]);
  assert.deepEqual(hidden(xlsx), hidden(ods));
  assert.deepEqual(ods.nums, xlsx.nums);
});

test("a part that unpacks past the size its directory declares is refused as damaged", async () => {
  // LibreOffice's workbook with the declared size of its first sheet made small, as a crafted
  // archive declares 5,000 bytes for gigabytes.
  const b = bytes("registration.xlsx").slice();
  const e = Sheet.zipEntries(b).get("xl/worksheets/sheet1.xml");
  const dir = Buffer.from(b.buffer).indexOf("xl/worksheets/sheet1.xml", b.length - 2000);
  const at = dir - 46;
  assert.equal(new DataView(b.buffer).getUint32(at + 24, true), e.size);
  new DataView(b.buffer).setUint32(at + 24, 5000, true);
  const book = await Sheet.openXlsx(b);
  book.first();
  await assert.rejects(book.read(0), (x) => x.kind === "damaged");
});

test("the XML reader: pieces cut anywhere read alike; references, CDATA; broken parts refused", () => {
  const text = '<?xml version="1.0"?>\n<a x="1 &amp; 2" y=\'>\'><!-- c --><b>t&lt;&#x5D0;&#1488;</b><c/><![CDATA[<z>]]></a>';
  const events = (chunks) => {
    const out = [];
    let text = "";
    const tag = (s) => { if (text) out.push(text); text = ""; out.push(s); };
    const x = Sheet.xmlReader({
      open: (n, raw) => tag("<" + n + raw),
      close: (n) => tag("/" + n),
      text: (s) => { text += s; },
    });
    chunks.forEach((c, i) => x.push(c, i === chunks.length - 1));
    return out.join("|");
  };
  const whole = events([text]);
  assert.equal(whole, "<a x=\"1 &amp; 2\" y='>'|<b|t<אא|/b|<c|/c|<z>|/a");
  for (let cut = 1; cut < text.length; cut++) assert.equal(events([text.slice(0, cut), text.slice(cut)]), whole, String(cut));
  // A handler may pass over the rest of the enclosing element (a row's cells past the last column).
  const rows = '<s><r><c/><c x="skip"><v>1</v></c><c><v>2</v></c></r ><r><c/></r><r><c x="skip"/><c/></r></s>';
  const passed = (chunks) => {
    const out = [];
    const x = Sheet.xmlReader({ open: (n, raw) => { out.push("<" + n); return raw.includes("skip"); }, close: (n) => out.push("/" + n) });
    chunks.forEach((c, i) => x.push(c, i === chunks.length - 1));
    return out.join("");
  };
  assert.equal(passed([rows]), "<s<r<c/c<c/r<r<c/c/r<r<c/c/r/s");
  for (let cut = 1; cut < rows.length; cut++) assert.equal(passed([rows.slice(0, cut), rows.slice(cut)]), passed([rows]), String(cut));
  const bad = ["<a><b></a>", "<a>", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<a>&e;</a>", "text", "<a/><b/>"];
  for (const t of bad) assert.throws(() => events([t]), (e) => e.kind === "damaged", t);
});

test("an .ods saved with a password is named as locked", async () => {
  // LibreOffice marks every encrypted part in its manifest; the workbook is rewritten with one
  // such mark by Python's zipfile.
  const { spawnSync } = require("node:child_process");
  const script = "import re, sys, zipfile\n" +
    "src = zipfile.ZipFile(sys.argv[1]); out = zipfile.ZipFile(sys.stdout.buffer, 'w')\n" +
    "for i in src.infolist():\n" +
    "    b = src.read(i.filename)\n" +
    "    if i.filename == 'META-INF/manifest.xml':\n" +
    "        b, n = re.subn(rb'(<manifest:file-entry manifest:full-path=\"content.xml\"[^>]*)/>', " +
    "rb'\\1><manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/></manifest:file-entry>', b)\n" +
    "        assert n == 1\n" +
    "    out.writestr(i, b)\n" +
    "out.close()\n";
  const r = spawnSync("python3", ["-c", script, path.join(FIX, "registration.ods")]);
  assert.equal(r.status, 0, String(r.stderr));
  await assert.rejects(Sheet.openXlsx(new Uint8Array(r.stdout)), (e) => e.kind === "locked");
  await Sheet.openXlsx(bytes("registration.ods"));
});

test("a part declared larger than any list is refused before it is unpacked, with its own message", async () => {
  const b = bytes("registration.xlsx").slice();
  const dir = Buffer.from(b.buffer).indexOf("xl/worksheets/sheet1.xml", b.length - 2000);
  new DataView(b.buffer).setUint32(dir - 46 + 24, 300 * 1024 * 1024, true);
  const book = await Sheet.openXlsx(b);
  book.first();
  await assert.rejects(book.read(0), (x) => x.kind === "part" && x.message === Sheet.MSG.part);
});

test("the reader's messages, as a worker and the page without one hear them", async () => {
  // The answers other than progress, in order; until(n) resolves once n of them have come.
  const reader = () => {
    const out = [];
    const waits = [];
    const serve = Sheet.serve((m) => {
      if (m.progress !== undefined) return;
      out.push(m);
      waits.filter((w) => out.length >= w.n).forEach((w) => w.done());
    });
    const until = (n) => new Promise((done) => { if (out.length >= n) done(); else waits.push({ n, done }); });
    return { out, serve, until };
  };
  const file = (name) => { const b = bytes(name); return b.buffer.slice(b.byteOffset, b.byteOffset + b.length); };
  // A workbook: its sheets, then the first sheet; another sheet on asking.
  const w = reader();
  w.serve({ file: file("registration.xlsx"), name: "registration.xlsx" });
  await w.until(2);
  w.serve({ sheet: 1 });
  await w.until(3);
  assert.deepEqual(w.out[0], { sheets: ["הרשמה", "מדריכים"] });
  assert.deepEqual([w.out[1].sheet, w.out[1].rows], [0, REGISTRATION]);
  assert.deepEqual([w.out[2].sheet, w.out[2].rows[1]], [1, ["יוסי", "050-1000000"]]);
  const cases = [
    ["registration-1255.csv", { sheet: 0, rows: REGISTRATION }],
    ["registration.xls", { error: "xls" }],
    ["cut.xlsx", { error: "damaged" }, new Uint8Array(10).fill(1)],
    ["empty.csv", { error: "empty" }, new Uint8Array(0)],
  ];
  for (const [name, want, b] of cases) {
    const x = reader();
    x.serve({ file: b ? b.buffer : file(name), name });
    await x.until(1);
    for (const k of Object.keys(want)) assert.deepEqual(x.out[0][k], want[k], name + " " + k);
  }
});

test("rows past what is read are counted and named as one run", () => {
  const t = Sheet.table({ rows: [["שם"], ["דני"]], nums: [1, 2], more: 40, moreFrom: 10003, moreTo: 10042 });
  const p = Sheet.plan(Core.blank(), t);
  assert.equal(Sheet.summary(p), "נוסף ילד אחד. 40 שורות נוספות לא נקראו: אפשר עד 3000 ילדים בקייטנה.");
  assert.deepEqual(Sheet.skipLines(p), ["שורות 10003–10042: לא נקראו, אפשר עד 3000 ילדים בקייטנה"]);
  const full = Core.normalize({ kids: Array.from({ length: 2999 }, (_, i) => ({ name: "ילד " + i })) });
  const over = Sheet.plan(full, Sheet.table([["שם"], ["א"], ["ב"], ["ג"], ["ד"]]));
  assert.deepEqual(Sheet.skipLines(over), ["שורות 3–5: אין מקום: אפשר עד 3000 ילדים בקייטנה"]);
});
