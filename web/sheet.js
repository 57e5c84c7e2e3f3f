// Sheet: turns the rows of a registration list (read by SheetRead from a CSV, .xlsx or .ods file)
// into kids through Core's records and limits, and the camp into an Excel workbook's sheets.
var Sheet = (function (Core, reader) {
  "use strict";

  var MAX_KIDS = Core.LIMITS.kids, MAX_GROUPS = Core.LIMITS.groups; // what a stored camp keeps

  var R = reader(), fail = R.fail;

  // The worker's script: the reader made from its own function text, answering the page's messages.
  function workerSource() {
    return "var R = (" + reader.toString() + ")();\n" +
      "self.onmessage = (function (handle) { return function (ev) { handle(ev.data); }; })" +
      "(R.serve(function (m) { self.postMessage(m); }));\n";
  }

  // ---- rows to kids ----

  // Fields a column can fill, in the order the mapping lists them; "" leaves the column out.
  var FIELDS = [
    ["name", "שם הילד/ה"], ["first", "שם פרטי"], ["last", "שם משפחה"], ["cls", "כיתה"], ["group", "קבוצה"],
    ["parent", "שם ההורה"], ["phone1", "טלפון"], ["phone2", "טלפון נוסף"], ["notes", "הערות"],
    ["price", "מחיר מיוחד"], ["disc", "הנחה"], ["", "— לא לייבא —"]
  ];

  // Header words match whole words only, and a Hebrew word may carry one or two of the letters
  // that join in front (ה, ו, ב, ל, מ, ש, כ): "לילד" is "ילד", while "האם" inside a question
  // ("האם יש…") is no mother. A stem with "*" takes any ending.
  function words(list) {
    var alts = list.split(" ").map(function (w) {
      return w.replace(/\*$/, "\\S*").replace(/_/g, " ");
    });
    return new RegExp("(?:^| )[והבלמשכ]{0,2}(?:" + alts.join("|") + ")(?= |$)");
  }

  var PHONE = words("טלפון* נייד פלאפון* סלולרי* phone* mobile cell* tel");
  var SECOND = words("נוסף נוספת שני שנייה אחר 2 second other alt* additional");
  var HEALTH = words("אלרגי* רגיש* רפואי* רפואה תרופ* בריאות* מחלה מחלות מחלת רופא* allerg* medic* health");
  // A school's or kindergarten's name is no child's name.
  var SCHOOL = words("בית_ספר בית_הספר ביהס גן school kindergarten");
  var PARENT = words("הורה הורים אבא אמא אם אב איש_קשר אפוטרופוס* parent* guardian* mother father mom dad contact");
  var ORDER = [
    ["last", words("משפחה last surname family")],
    ["first", words("פרטי first given forename")],
    ["group", words("קבוצה קבוצת קבוצות group team")],
    ["cls", words("כיתה שכבה גיל class grade age")],
    ["notes", words("הער* מידע_חשוב איסוף אוסף note* comment* remarks pickup")],
    ["price", words("מחיר עלות price fee cost")],
    ["disc", words("הנחה הנחות discount")],
    ["name", words("שם שמות name ילד ילדה ילדים חניך חניכה חניכים תלמיד תלמידה child kid student camper")]
  ];
  var SKIP = /^(שולם|יתרה|ימי נוכחות|חיסורים|נוכחות|#|מס|מספר|מס סידורי|תאריך.*|timestamp|חותמת זמן)$/;
  // A yes-or-no question of a form: its answers are no name, phone or group.
  var YESNO = /^(האם|is|does|do|are|has|have|can|will) /;

  function norm(h) {
    return String(h || "").toLowerCase().replace(/["'`׳״’:*()\[\]?!.]/g, "").replace(/[\/\\\-_,]+/g, " ")
      .replace(/\s+/g, " ").trim();
  }

  // The field a header names, or "" (undefined when nothing fits, so the header row can be found).
  // First match wins: health before phones (a doctor's phone is a note), phones and parents
  // before names ("שם ההורה" is no child's name).
  function guess(h) {
    var n = norm(h);
    if (!n) return undefined;
    if (SKIP.test(n)) return "";
    if (HEALTH.test(n)) return "notes";
    if (YESNO.test(n)) return undefined;
    if (PHONE.test(n)) return SECOND.test(n) ? "phone2" : "phone1";
    // "אם כן, פרטו": a leading "if" of a longer header is no mother.
    var p = n.split(" ").length > 2 ? n.replace(/^ה?אם /, "") : n;
    if (PARENT.test(p)) return "parent";
    if (SCHOOL.test(n)) return "";
    for (var i = 0; i < ORDER.length; i++) if (ORDER[i][1].test(n)) return ORDER[i][0];
    return undefined;
  }

  // A field for every column. Each field is filled by one column, the first visible one that
  // names it, except the notes; a second phone column is the second phone. A hidden column is
  // left out unless the user picks it. The price of our own export is after discounts, so it is
  // left out.
  function guessAll(headers, hidCols) {
    var taken = {}, ours = headers.some(function (h) { return norm(h) === "יתרה"; });
    return headers.map(function (h, i) {
      if (hidCols && hidCols[i]) return "";
      var f = guess(h) || "";
      if (f === "price" && ours) return "";
      if (f === "phone1" && taken.phone1) f = "phone2";
      if (f && f !== "notes" && taken[f]) return "";
      taken[f] = true;
      return f;
    });
  }

  function within(whole, part) {
    return (" " + whole + " ").indexOf(" " + part + " ") >= 0;
  }

  // A full name beside its parts (a secretary's formula column beside first and family names)
  // is one name, not three: the full name is kept and its parts left out. A "name" column beside
  // a family name alone is the first name, unless its cells already hold the family name.
  function nameCols(map, rows) {
    var at = function (f) { return map.indexOf(f); };
    var n = at("name"), fi = at("first"), la = at("last");
    if (n < 0 || (fi < 0 && la < 0)) return map;
    var m = map.slice();
    if (fi >= 0 && la >= 0) {
      m[fi] = "";
      m[la] = "";
      return m;
    }
    var part = fi >= 0 ? fi : la, both = 0, holds = 0;
    rows.forEach(function (r) {
      var whole = Core.clean(r[n], 60), p = Core.clean(r[part], 60);
      if (!whole || !p) return;
      both++;
      if (within(whole, p) && whole !== p) holds++;
    });
    if (both && holds * 2 >= both) m[part] = "";
    else m[n] = fi >= 0 ? "last" : "first";
    return m;
  }

  // The header row among the first ten: the one with the most known names (-1 when none has any).
  // Below the first row it takes two, since a child's note ("אלרגי ל…") alone reads like a header.
  function headerAt(rows) {
    var best = -1, most = 0;
    for (var i = 0; i < rows.length && i < 10; i++) {
      var n = 0;
      for (var j = 0; j < rows[i].length; j++) if (guess(rows[i][j]) !== undefined) n++;
      if (n > most && (i === 0 || n >= 2)) { most = n; best = i; }
    }
    return best;
  }

  function blankRow(r) {
    for (var i = 0; i < r.length; i++) if (String(r[i]).trim()) return false;
    return true;
  }

  // The table the preview shows, from a reader's sheet ({rows, nums, hid, hidCols, more…}) or
  // plain rows: {headers, rows (after the header), nums, hid, hidCols, map, hidden (how many
  // rows the sheet hides), withHidden (whether they are imported), more, moreFrom, moreTo}.
  function table(src) {
    var s = Array.isArray(src) ? { rows: src } : src, keep = [], nums = [], hid = [];
    s.rows.forEach(function (r, i) {
      if (blankRow(r)) return;
      keep.push(r);
      nums.push(s.nums ? s.nums[i] : i + 1);
      hid.push(!!(s.hid && s.hid[i]));
    });
    if (!keep.length) throw fail("empty");
    var at = headerAt(keep), width = 0;
    keep.forEach(function (r) {
      for (var j = Math.min(r.length, 100) - 1; j >= width; j--) {
        if (String(r[j]).trim()) { width = j + 1; break; }
      }
    });
    var headers = [], hidCols = [];
    for (var i = 0; i < width; i++) {
      var h = at >= 0 ? Core.clean(keep[at][i], 60) : "";
      headers.push(h || "עמודה " + (i + 1));
      hidCols.push(!!(s.hidCols && s.hidCols[i]));
    }
    var body = keep.slice(at + 1);
    if (!body.length) throw fail("empty");
    var t = {
      headers: headers, rows: body, nums: nums.slice(at + 1), hid: hid.slice(at + 1), hidCols: hidCols,
      map: at >= 0 ? nameCols(guessAll(headers, hidCols), body) : headers.map(function () { return ""; }),
      withHidden: false, more: s.more || 0, moreFrom: s.moreFrom || 0, moreTo: s.moreTo || 0
    };
    t.hidden = t.hid.filter(Boolean).length;
    return t;
  }

  // A form's "no" to a question of the notes says nothing to keep.
  var NO_NOTE = /^(לא|אין|no|none|n\/a|-|–|—)$/i;

  // A cell as it was typed: our own CSV export guards formula-like cells with an apostrophe.
  function cell(v) {
    var s = v === undefined || v === null ? "" : String(v);
    return /^'[=+\-@\t\r]/.test(s) ? s.slice(1) : s;
  }

  // A phone that a spreadsheet kept as a number has lost its leading zero (Israeli numbers have
  // 9 or 10 digits with it).
  function phone(v) {
    var s = Core.clean(v, 30);
    return /^[1-9][0-9]{7,8}$/.test(s) ? "0" + s : s;
  }

  // Amounts as people type them: "₪ 1,200", "600 ש״ח". Anything else is no amount.
  function amount(v) {
    var s = String(v).replace(/₪|ש"ח|ש״ח|שח|nis|ils|[\s,]/gi, "");
    if (!s) return null;
    var n = Number(s);
    return isFinite(n) ? n : null;
  }

  function digits(p) {
    var d = String(p || "").replace(/[^0-9]/g, "");
    return d.indexOf("972") === 0 ? "0" + d.slice(3) : d;
  }

  // Same child: the same full name and the same phone digits. Without a phone there is nothing
  // to tell two children of one name apart, so neither is taken for the other (null).
  function dupKey(name, phone1) {
    var d = digits(phone1);
    return d ? Core.clean(name, 60) + "|" + d : null;
  }

  // A row's name: a full name as it is, and the first and family names joined, each only when the
  // name does not hold it already.
  function nameOf(parts) {
    var whole = "";
    ["name", "first", "last"].forEach(function (f) {
      parts.forEach(function (x) {
        if (x.f !== f) return;
        var s = Core.clean(x.s, 60);
        if (s && !within(whole, s)) whole = whole ? whole + " " + s : s;
      });
    });
    return Core.clean(whole, 60);
  }

  // What importing the rows into document d would add, without changing d: {kids, groups (new),
  // skips: [{n (the row's number), why ("camp", "file", "noName", "hidden", "over"), name, phone,
  // of (the earlier row of a repeat)}], dup, over, noName, hidden, noGroup, more, moreFrom, moreTo}.
  function plan(d, t) {
    var map = t.map, seen = new Map(), byName = new Map();
    var out = { kids: [], groups: [], skips: [], dup: 0, over: 0, noName: 0, hidden: 0, noGroup: 0, more: t.more || 0, moreFrom: t.moreFrom || 0, moreTo: t.moreTo || 0 };
    d.kids.forEach(function (k) { var key = dupKey(k.name, k.phone1); if (key) seen.set(key, 0); });
    for (var g = d.groups.length - 1; g >= 0; g--) byName.set(Core.clean(d.groups[g].name, 40), d.groups[g].id);
    var room = Math.max(0, MAX_KIDS - d.kids.length), groupRoom = Math.max(0, MAX_GROUPS - d.groups.length);
    for (var i = 0; i < t.rows.length; i++) {
      var r = t.rows[i], num = t.nums ? t.nums[i] : i + 1, v = { name: [], notes: [] }, any = false;
      for (var j = 0; j < map.length; j++) {
        var f = map[j], s = cell(r[j]);
        if (!f || !s.trim()) continue;
        any = true;
        if (f === "name" || f === "first" || f === "last") v.name.push({ f: f, s: s });
        else if (f === "notes") { if (!NO_NOTE.test(s.trim())) v.notes.push(s.trim()); }
        else v[f] = s;
      }
      if (!any) continue;
      var name = nameOf(v.name), ph1 = v.phone1 === undefined ? "" : phone(v.phone1);
      var skip = { n: num, why: "", name: name, phone: ph1 };
      if (t.hid && t.hid[i] && !t.withHidden) { skip.why = "hidden"; out.hidden++; out.skips.push(skip); continue; }
      if (!name) { skip.why = "noName"; out.noName++; out.skips.push(skip); continue; }
      var key = dupKey(name, ph1);
      if (key && seen.has(key)) {
        var of = seen.get(key);
        skip.why = of ? "file" : "camp";
        if (of) skip.of = of;
        out.dup++;
        out.skips.push(skip);
        continue;
      }
      if (out.kids.length >= room) { skip.why = "over"; out.over++; out.skips.push(skip); continue; }
      var gid = "", gname = v.group === undefined ? "" : Core.clean(v.group, 40);
      if (gname) {
        if (byName.has(gname)) gid = byName.get(gname);
        else if (out.groups.length < groupRoom) {
          var ng = Core.group({ name: gname }, d.groups.length + out.groups.length);
          out.groups.push(ng);
          byName.set(gname, ng.id);
          gid = ng.id;
        } else out.noGroup++;
      }
      if (key) seen.set(key, num);
      out.kids.push(Core.kid({
        id: Core.uid() + i.toString(36),
        name: name,
        cls: v.cls === undefined ? "" : v.cls,
        group: gid,
        parent: v.parent === undefined ? "" : v.parent,
        phone1: ph1,
        phone2: v.phone2 === undefined ? "" : phone(v.phone2),
        notes: v.notes.join("; "),
        price: v.price === undefined ? null : amount(v.price),
        disc: v.disc === undefined ? 0 : amount(v.disc) || 0
      }));
    }
    return out;
  }

  function count(n, one, many) {
    return n === 1 ? one : n + " " + many;
  }

  // The summary the user reads before saving, and again after.
  function summary(p) {
    var parts = [(p.kids.length === 1 ? "נוסף " : "נוספו ") + count(p.kids.length, "ילד אחד", "ילדים")];
    if (p.dup) parts.push(count(p.dup, "ילד אחד כבר היה", "כבר היו"));
    if (p.groups.length) parts.push(count(p.groups.length, "קבוצה חדשה אחת", "קבוצות חדשות"));
    var s = parts.join(", ");
    if (p.hidden) s += ". " + count(p.hidden, "שורה מוסתרת אחת לא נוספה", "שורות מוסתרות לא נוספו");
    if (p.noName) s += ". " + count(p.noName, "שורה אחת בלי שם לא נוספה", "שורות בלי שם לא נוספו");
    if (p.over) s += ". " + count(p.over, "ילד אחד לא נוסף", "ילדים לא נוספו") + ": אפשר עד " + MAX_KIDS + " ילדים בקייטנה";
    if (p.more) s += ". " + count(p.more, "שורה אחת נוספת לא נקראה", "שורות נוספות לא נקראו") + ": אפשר עד " + MAX_KIDS + " ילדים בקייטנה";
    if (p.noGroup) s += ". " + count(p.noGroup, "ילד אחד נשאר", "ילדים נשארו") + " בלי קבוצה: אפשר עד " + MAX_GROUPS + " קבוצות";
    return s + ".";
  }

  var WHY = {
    camp: "כבר בקייטנה (אותו שם ואותו טלפון)",
    hidden: "שורה מוסתרת בגיליון",
    noName: "אין בה שם",
    over: "אין מקום: אפשר עד " + MAX_KIDS + " ילדים בקייטנה"
  };

  // Every row the import leaves out, and why, one line each; a run of rows past the camp's room
  // shares a line.
  function skipLines(p) {
    var out = [], run = null;
    var close = function () {
      if (!run) return;
      out.push((run.from === run.to ? "שורה " + run.from : "שורות " + run.from + "–" + run.to) + ": " + WHY[run.why]);
      run = null;
    };
    p.skips.forEach(function (s) {
      if (s.why === "over") {
        if (run && run.why === s.why && s.n === run.to + 1) { run.to = s.n; return; }
        close();
        run = { why: s.why, from: s.n, to: s.n };
        return;
      }
      close();
      var who = [s.name, s.phone].filter(Boolean).join(", ");
      out.push("שורה " + s.n + (who ? " (" + who + ")" : "") + ": " + (s.why === "file" ? "כמו שורה " + s.of + " בקובץ" : WHY[s.why]));
    });
    close();
    if (p.more) out.push((p.moreFrom === p.moreTo ? "שורה " + p.moreFrom : "שורות " + p.moreFrom + "–" + p.moreTo) + ": לא נקראו, " + WHY.over.slice(WHY.over.indexOf(":") + 2));
    return out;
  }

  // Adds the plan to d in place (the groups first, so every kid's group exists).
  function apply(d, p) {
    p.groups.forEach(function (g) { d.groups.push(g); });
    p.kids.forEach(function (k) { d.kids.push(k); });
    return d;
  }

  // ---- the camp to an Excel workbook ----

  var KIDS_HEAD = ["שם", "כיתה", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות", "מחיר", "שולם", "יתרה", "ימי נוכחות", "חיסורים"];
  var PAYS_HEAD = ["תאריך", "ילד/ה", "סכום", "אמצעי תשלום", "הערה"];

  // The sheets the host writes: the active kids with the CSV's columns (texts stay texts, so a
  // phone keeps its leading zero; money and counts are numbers), and their payments by date, so
  // that the payments add up to the kids' "שולם". When some kids are not active, both sheets'
  // names say the file holds the active ones. {sheets, left: how many kids are left out}.
  function workbook(d) {
    var kids = [KIDS_HEAD.slice()], names = new Map();
    Core.balances(d).forEach(function (b) {
      var k = b.k, g = Core.groupOf(d, k), c = Core.attCount(d, k);
      if (!names.has(k.id)) names.set(k.id, k.name);
      kids.push([k.name, k.cls, g ? g.name : "", k.parent, k.phone1, k.phone2, k.notes,
        b.due.total, b.paid, b.left, c.p, c.a]);
    });
    var pays = [];
    d.pays.forEach(function (p, at) { if (names.has(p.kid)) pays.push({ p: p, at: at }); });
    pays.sort(function (a, b) { return a.p.date < b.p.date ? -1 : a.p.date > b.p.date ? 1 : a.at - b.at; });
    var rows = [PAYS_HEAD.slice()].concat(pays.map(function (x) {
      var p = x.p;
      return [{ date: p.date }, names.get(p.kid), p.amount, Core.METHODS[p.method] || p.method, p.note];
    }));
    var left = d.kids.length - (kids.length - 1), some = left > 0;
    return {
      sheets: [{ name: some ? "ילדים פעילים" : "ילדים", rows: kids }, { name: some ? "תשלומי ילדים פעילים" : "תשלומים", rows: rows }],
      left: left
    };
  }

  return {
    MSG: R.MSG, FIELDS: FIELDS, fail: R.fail,
    kindOf: R.kindOf, decode: R.decode, delimiter: R.delimiter, parseCsv: R.parseCsv, readText: R.readText,
    zipEntries: R.zipEntries, xmlReader: R.xmlReader, openXlsx: R.openXlsx, colOf: R.colOf, serialDate: R.serialDate,
    serve: R.serve, workerSource: workerSource,
    guess: guess, guessAll: guessAll, headerAt: headerAt, table: table, phone: phone, amount: amount,
    dupKey: dupKey, plan: plan, summary: summary, skipLines: skipLines, apply: apply, workbook: workbook
  };
})(typeof Core === "object" ? Core : require("./core.js"),
  typeof SheetRead === "function" ? SheetRead : require("./sheetread.js"));

if (typeof module === "object" && module && module.exports) module.exports = Sheet;
