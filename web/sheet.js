// Sheet: reads a registration list from a spreadsheet file (CSV or text, Excel .xlsx) and turns its
// rows into kids through Core's records and limits. Pure functions over bytes, text and rows.
var Sheet = (function (Core) {
  "use strict";

  var MAX_BYTES = 20 * 1024 * 1024;     // a registration list is far smaller; more would only stall the window
  var MAX_PART = 200 * 1024 * 1024;     // an unpacked part of a workbook, against archives that unpack without end
  var MAX_KIDS = 3000, MAX_GROUPS = 100; // what a stored camp keeps
  var MAX_COLS = 100;                    // a registration form has far fewer; cells further out are left out

  var MSG = {
    other: "אפשר לייבא רק קובץ Excel ‏(xlsx) או CSV. את הקובץ הזה אי אפשר לקרוא.",
    xls: "זה קובץ Excel ישן (xls). שומרים אותו ב-Excel בשם, כ״חוברת עבודה של Excel״ (xlsx) או כ-CSV, ומייבאים שוב.",
    damaged: "הקובץ פגום ואי אפשר לקרוא אותו.",
    locked: "הקובץ מוגן בסיסמה. שומרים אותו בלי סיסמה ומייבאים שוב.",
    empty: "אין בקובץ שורות לייבא.",
    big: "הקובץ גדול מדי לייבוא (עד 20MB)."
  };

  // An error whose message the screen shows to the user as it is.
  function fail(key) {
    var e = new Error(MSG[key]);
    e.kind = key;
    return e;
  }

  // ---- what kind of file ----

  function kindOf(bytes, name) {
    var b = bytes, ext = /\.([^.\/\\]+)$/.exec(String(name || "").toLowerCase());
    ext = ext ? ext[1] : "";
    if (!b.length) return "empty";
    if (b.length > MAX_BYTES) return "big";
    if (b[0] === 0x50 && b[1] === 0x4B && b[2] === 0x03 && b[3] === 0x04) return "xlsx";
    // Excel keeps a workbook with a password in this older container too.
    if (b[0] === 0xD0 && b[1] === 0xCF && b[2] === 0x11 && b[3] === 0xE0) return ext === "xlsx" ? "locked" : "xls";
    if (b[0] === 0x25 && b[1] === 0x50 && b[2] === 0x44 && b[3] === 0x46) return "other"; // %PDF
    if (ext === "xlsx" || ext === "xlsm") return "damaged"; // a workbook that is no archive
    var utf16 = (b[0] === 0xFF && b[1] === 0xFE) || (b[0] === 0xFE && b[1] === 0xFF);
    if (!utf16) {
      // Text has no NUL bytes; images, documents and programs do, early on.
      for (var i = 0, n = Math.min(b.length, 8192); i < n; i++) if (b[i] === 0) return "other";
    }
    return "text";
  }

  // ---- text files ----

  // UTF-8 with or without its mark, UTF-16 with its mark (Excel's "Unicode text"), and otherwise
  // windows-1255, which Excel on a Hebrew Windows writes when it saves "CSV".
  function decode(bytes) {
    var b = bytes;
    if (b[0] === 0xEF && b[1] === 0xBB && b[2] === 0xBF) return new TextDecoder("utf-8").decode(b.subarray(3));
    if (b[0] === 0xFF && b[1] === 0xFE) return new TextDecoder("utf-16le").decode(b.subarray(2));
    if (b[0] === 0xFE && b[1] === 0xFF) return new TextDecoder("utf-16be").decode(b.subarray(2));
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(b);
    } catch (e) {
      return new TextDecoder("windows-1255").decode(b);
    }
  }

  var DELIMS = [",", ";", "\t"];

  // The separator that splits the first lines (outside quotes) into the same number of fields.
  function delimiter(text) {
    var lines = [], cur = { ",": 0, ";": 0, "\t": 0 }, q = false, n = Math.min(text.length, 65536);
    for (var i = 0; i < n && lines.length < 20; i++) {
      var c = text[i];
      if (c === "\"") q = !q;
      else if (!q && (c === "\n" || c === "\r")) {
        if (c === "\r" && text[i + 1] === "\n") i++;
        lines.push(cur);
        cur = { ",": 0, ";": 0, "\t": 0 };
      } else if (!q && (c === "," || c === ";" || c === "\t")) cur[c]++;
    }
    if (lines.length < 20) lines.push(cur);
    // A title line above the table (no separator in it) says nothing about the separator.
    lines = lines.filter(function (l) { return l[","] || l[";"] || l["\t"]; });
    var best = ",", bestScore = -1;
    DELIMS.forEach(function (d) {
      if (!lines.length || !lines[0][d]) return;
      var same = 0, total = 0;
      lines.forEach(function (l) { if (l[d] === lines[0][d]) same++; total += l[d]; });
      var score = same * 1e6 + total;
      if (score > bestScore) { best = d; bestScore = score; }
    });
    return best;
  }

  // RFC 4180 records: quoted fields may hold separators, doubled quotes and line breaks.
  function parseCsv(text, delim) {
    var rows = [], row = [], f = "", i = 0, n = text.length, q = false, start = 0;
    while (i < n) {
      var c = text.charCodeAt(i);
      if (q) {
        if (c === 34) {
          if (text.charCodeAt(i + 1) === 34) { f += text.slice(start, i + 1); i += 2; start = i; continue; }
          f += text.slice(start, i);
          q = false;
          i++;
          start = i;
          continue;
        }
        i++;
        continue;
      }
      var ch = text[i];
      if (ch === delim) {
        row.push(f + text.slice(start, i));
        f = "";
        start = ++i;
      } else if (c === 10 || c === 13) {
        row.push(f + text.slice(start, i));
        rows.push(row);
        row = [];
        f = "";
        if (c === 13 && text.charCodeAt(i + 1) === 10) i++;
        start = ++i;
      } else if (c === 34 && i === start && f === "") {
        q = true;
        start = ++i;
      } else {
        i++;
      }
    }
    if (start < n || f || row.length) {
      row.push(f + text.slice(start, n));
      rows.push(row);
    }
    return rows;
  }

  function readText(bytes) {
    var text = decode(bytes), delim;
    // Excel honours a first line "sep=;" naming the separator, and so do we.
    var sep = /^sep=(.)\r?\n/.exec(text);
    if (sep) {
      delim = sep[1];
      text = text.slice(sep[0].length);
    } else {
      delim = delimiter(text);
    }
    return { rows: parseCsv(text, delim), delim: delim };
  }

  // ---- Excel workbooks ----
  //
  // The archive's directory is read here (its layout is small and fixed); every part is unpacked
  // by the browser's own DecompressionStream and read by its own XML parser, so no inflater or
  // XML reader is written by hand or carried.

  function u16(b, o) { return b[o] | b[o + 1] << 8; }
  function u32(b, o) { return (b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24) >>> 0; }

  // Name to {method, flags, at (the data's offset), csize, size}.
  function zipEntries(b) {
    var end = -1;
    for (var i = b.length - 22; i >= 0 && i >= b.length - 65557; i--) {
      if (u32(b, i) === 0x06054B50) { end = i; break; }
    }
    if (end < 0) throw fail("damaged");
    var count = u16(b, end + 10), at = u32(b, end + 16), out = new Map(), utf8 = new TextDecoder("utf-8");
    for (var k = 0; k < count; k++) {
      if (at + 46 > b.length || u32(b, at) !== 0x02014B50) throw fail("damaged");
      var nameLen = u16(b, at + 28), extra = u16(b, at + 30), comment = u16(b, at + 32);
      var local = u32(b, at + 42), name = utf8.decode(b.subarray(at + 46, at + 46 + nameLen));
      if (local + 30 > b.length || u32(b, local) !== 0x04034B50) throw fail("damaged");
      var data = local + 30 + u16(b, local + 26) + u16(b, local + 28);
      var e = { method: u16(b, at + 10), flags: u16(b, at + 8), at: data, csize: u32(b, at + 20), size: u32(b, at + 24) };
      if (data + e.csize > b.length) throw fail("damaged");
      out.set(name, e);
      at += 46 + nameLen + extra + comment;
    }
    return out;
  }

  function unzip(b, e) {
    if (e.flags & 1) return Promise.reject(fail("locked"));
    if (e.size > MAX_PART) return Promise.reject(fail("big"));
    var raw = b.subarray(e.at, e.at + e.csize);
    if (e.method === 0) return Promise.resolve(raw);
    if (e.method !== 8) return Promise.reject(fail("damaged"));
    var stream = new Blob([raw]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
    return new Response(stream).arrayBuffer().then(function (buf) {
      if (buf.byteLength !== e.size) throw fail("damaged");
      return new Uint8Array(buf);
    }, function () { throw fail("damaged"); });
  }

  function partText(b, entries, name) {
    var e = entries.get(name);
    if (!e) return Promise.resolve(null);
    return unzip(b, e).then(function (x) { return new TextDecoder("utf-8").decode(x); });
  }

  function xml(parse, text) {
    var doc;
    try { doc = parse(text); } catch (e) { throw fail("damaged"); }
    if (!doc || doc.getElementsByTagName("parsererror").length) throw fail("damaged");
    return doc;
  }

  function all(node, local) {
    return node.getElementsByTagNameNS("*", local);
  }

  // The text of a string item: its runs' texts, without the phonetic guides.
  function itemText(si) {
    var ts = all(si, "t"), s = "";
    for (var i = 0; i < ts.length; i++) {
      if (ts[i].parentNode && ts[i].parentNode.localName === "rPh") continue;
      s += ts[i].textContent;
    }
    return s;
  }

  // "AB12" -> 27 (columns from 0), -1 without letters.
  function colOf(ref) {
    var n = 0, i = 0;
    for (; i < ref.length; i++) {
      var c = ref.charCodeAt(i);
      if (c >= 65 && c <= 90) n = n * 26 + c - 64;
      else if (c >= 97 && c <= 122) n = n * 26 + c - 96;
      else break;
    }
    return i ? n - 1 : -1;
  }

  // Excel's day numbers: days since 30 December 1899 (its 1900 leap-year slip is kept by counting
  // from the 31st below day 60), or since 1 January 1904 in workbooks of that system.
  function serialDate(v, d1904) {
    var days = Math.floor(v + 1e-9);
    if (d1904) days += 1462;
    if (!d1904 && days < 60) days += 1;
    var t = new Date(Date.UTC(1899, 11, 30) + days * 86400000);
    if (isNaN(t.getTime())) return String(v);
    var p = function (n) { return n < 10 ? "0" + n : String(n); };
    return p(t.getUTCDate()) + "/" + p(t.getUTCMonth() + 1) + "/" + t.getUTCFullYear();
  }

  var DATE_IDS = { 14: 1, 15: 1, 16: 1, 17: 1, 22: 1, 27: 1, 30: 1, 36: 1, 50: 1, 57: 1 };

  // Styles (by position) whose number format shows a date.
  function dateStyles(doc) {
    var custom = {}, out = [];
    if (!doc) return out;
    var fmts = all(doc, "numFmt");
    for (var i = 0; i < fmts.length; i++) {
      var code = (fmts[i].getAttribute("formatCode") || "").replace(/"[^"]*"|\[[^\]]*\]|\\./g, "");
      custom[fmts[i].getAttribute("numFmtId")] = /[dy]/i.test(code);
    }
    var xfs = all(doc, "cellXfs");
    if (!xfs.length) return out;
    var list = xfs[0].children;
    for (var j = 0; j < list.length; j++) {
      var id = list[j].getAttribute("numFmtId") || "0";
      out.push(own(custom, id) ? custom[id] : DATE_IDS[id] === 1);
    }
    return out;
  }

  function own(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }

  // The rows that hold a value, in order: empty rows and cells are left out, since a sheet
  // formatted down to its last row lists a million of them.
  function sheetRows(doc, strings, dates, d1904) {
    var rows = [], list = all(doc, "row");
    for (var i = 0; i < list.length; i++) {
      var r = list[i], row = [], next = 0;
      for (var c = r.firstElementChild; c; c = c.nextElementSibling) {
        if (c.localName !== "c") continue;
        var ref = c.getAttribute("r"), col = ref ? colOf(ref) : -1;
        if (col < 0) col = next;
        next = col + 1;
        var t = c.getAttribute("t") || "n", v = null, s = "";
        for (var x = c.firstElementChild; x; x = x.nextElementSibling) if (x.localName === "v") v = x.textContent;
        if (t === "s") s = strings[Number(v)] || "";
        else if (t === "inlineStr") {
          var is = all(c, "is");
          s = is.length ? itemText(is[0]) : "";
        } else if (t === "str") s = v || "";
        else if (t === "b") s = v === "1" ? "TRUE" : v === "0" ? "FALSE" : "";
        else if (t === "e") s = "";
        else if (v !== null && v !== "") {
          var num = Number(v);
          s = !isFinite(num) ? v : dates[Number(c.getAttribute("s") || 0)] ? serialDate(num, d1904) : String(num);
        }
        if (s === "" || col >= MAX_COLS) continue;
        while (row.length < col) row.push("");
        row[col] = s;
      }
      if (row.length) rows.push(row);
    }
    return rows;
  }

  // A workbook: gives {sheets: [names of the visible sheets], read(i) -> Promise of rows}.
  // parse(text) gives an XML document (the page passes DOMParser's).
  function openXlsx(bytes, parse) {
    var entries;
    try { entries = zipEntries(bytes); } catch (e) { return Promise.reject(e); }
    // An archive of another kind: a Word document, a LibreOffice sheet (.ods), a folder zipped.
    if (!entries.has("xl/workbook.xml")) return Promise.reject(fail("other"));
    return Promise.all([
      partText(bytes, entries, "xl/workbook.xml"),
      partText(bytes, entries, "xl/_rels/workbook.xml.rels"),
      partText(bytes, entries, "xl/sharedStrings.xml"),
      partText(bytes, entries, "xl/styles.xml")
    ]).then(function (parts) {
      var wb = xml(parse, parts[0]), rels = parts[1] ? xml(parse, parts[1]) : null;
      var target = {};
      if (rels) {
        var rl = all(rels, "Relationship");
        for (var i = 0; i < rl.length; i++) target[rl[i].getAttribute("Id")] = rl[i].getAttribute("Target") || "";
      }
      var sheets = [], sl = all(wb, "sheet");
      for (var j = 0; j < sl.length; j++) {
        var st = sl[j].getAttribute("state");
        if (st === "hidden" || st === "veryHidden") continue;
        var rid = sl[j].getAttributeNS("http://schemas.openxmlformats.org/officeDocument/2006/relationships", "id") ||
          sl[j].getAttribute("r:id");
        var path = own(target, rid) ? target[rid] : "worksheets/sheet" + (j + 1) + ".xml";
        path = path.charAt(0) === "/" ? path.slice(1) : "xl/" + path;
        sheets.push({ name: sl[j].getAttribute("name") || "גיליון " + (j + 1), path: path });
      }
      if (!sheets.length) throw fail("empty");
      var pr = all(wb, "workbookPr"), d1904 = pr.length > 0 && /^(1|true)$/.test(pr[0].getAttribute("date1904") || "");
      var strings = [];
      if (parts[2]) {
        var si = all(xml(parse, parts[2]), "si");
        for (var k = 0; k < si.length; k++) strings.push(itemText(si[k]));
      }
      var dates = dateStyles(parts[3] ? xml(parse, parts[3]) : null);
      return {
        sheets: sheets.map(function (s) { return s.name; }),
        read: function (n) {
          return partText(bytes, entries, sheets[n].path).then(function (t) {
            if (t === null) throw fail("damaged");
            return sheetRows(xml(parse, t), strings, dates, d1904);
          });
        }
      };
    });
  }

  // ---- rows to kids ----

  // Fields a column can fill, in the order the mapping lists them; "" leaves the column out.
  var FIELDS = [
    ["name", "שם הילד/ה"], ["first", "שם פרטי"], ["last", "שם משפחה"], ["cls", "כיתה"], ["group", "קבוצה"],
    ["parent", "שם ההורה"], ["phone1", "טלפון"], ["phone2", "טלפון נוסף"], ["notes", "הערות"],
    ["price", "מחיר מיוחד"], ["disc", "הנחה"], ["", "— לא לייבא —"]
  ];

  // First match wins: the more particular names come before the ones they contain ("שם ההורה" before "שם").
  var GUESS = [
    ["", /^(שולם|יתרה|ימי נוכחות|חיסורים|נוכחות|#|מס|מספר|מס סידורי|תאריך.*|timestamp|חותמת זמן)$/],
    ["phone2", /(טלפון|נייד|פלאפון|סלולרי|phone|mobile|cell|tel).*(נוסף|שני|אחר|2|second|other|alt)/],
    ["phone1", /(טלפון|נייד|פלאפון|סלולרי|phone|mobile|cell|tel)/],
    ["parent", /(הורה|הורים|אבא|אמא|האם|האב|parent|guardian|mother|father|איש קשר|contact|אפוטרופוס)|^(אם|אב)$/],
    ["last", /(משפחה|last|surname|family)/],
    ["first", /(שם פרטי|first)/],
    ["group", /(קבוצה|קבוצת|group|team)/],
    ["cls", /(כיתה|שכבה|גיל|class|grade|age)/],
    ["notes", /(הער|אלרגי|רגיש|רפוא|תרופ|מידע חשוב|note|allerg|medical|comment)/],
    ["price", /(מחיר|price|fee|עלות)/],
    ["disc", /(הנחה|discount)/],
    ["name", /(שם|name|ילד|חניך|תלמיד|child|kid|student|camper)/]
  ];

  function norm(h) {
    return String(h || "").toLowerCase().replace(/["'`׳״’:*()\[\]?!.]/g, "").replace(/[\/\\\-_,]+/g, " ")
      .replace(/\s+/g, " ").trim();
  }

  // The field a header names, or "" (undefined when nothing fits, so the header row can be found).
  function guess(h) {
    var n = norm(h);
    if (!n) return undefined;
    for (var i = 0; i < GUESS.length; i++) if (GUESS[i][1].test(n)) return GUESS[i][0];
    return undefined;
  }

  // A field for every column. Each field is filled by one column, except the notes; a second phone
  // column is the second phone. The price of our own export is after discounts, so it is left out.
  function guessAll(headers) {
    var taken = {}, ours = headers.some(function (h) { return norm(h) === "יתרה"; });
    return headers.map(function (h) {
      var f = guess(h) || "";
      if (f === "price" && ours) return "";
      if (f === "phone1" && taken.phone1) f = "phone2";
      if (f && f !== "notes" && taken[f]) return "";
      taken[f] = true;
      return f;
    });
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

  // {headers, rows (after the header), map}: the table the preview shows.
  function table(rows) {
    var all = rows.filter(function (r) { return !blankRow(r); });
    if (!all.length) throw fail("empty");
    var at = headerAt(all), width = 0;
    all.forEach(function (r) {
      for (var j = Math.min(r.length, MAX_COLS) - 1; j >= width; j--) {
        if (String(r[j]).trim()) { width = j + 1; break; }
      }
    });
    var headers = [];
    for (var i = 0; i < width; i++) {
      var h = at >= 0 ? Core.clean(all[at][i], 60) : "";
      headers.push(h || "עמודה " + (i + 1));
    }
    var body = all.slice(at + 1);
    if (!body.length) throw fail("empty");
    return { headers: headers, rows: body, map: at >= 0 ? guessAll(headers) : headers.map(function () { return ""; }) };
  }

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

  // Same child: same name and same phone digits.
  function dupKey(name, phone1) {
    return Core.clean(name, 60) + "|" + digits(phone1);
  }

  // What importing the rows into document d would add, without changing d:
  // {kids, groups (new), dup, over, noName, noGroup}.
  function plan(d, t) {
    var map = t.map, seen = new Set(), byName = new Map(), out = { kids: [], groups: [], dup: 0, over: 0, noName: 0, noGroup: 0 };
    d.kids.forEach(function (k) { seen.add(dupKey(k.name, k.phone1)); });
    for (var g = d.groups.length - 1; g >= 0; g--) byName.set(Core.clean(d.groups[g].name, 40), d.groups[g].id);
    var room = Math.max(0, MAX_KIDS - d.kids.length), groupRoom = Math.max(0, MAX_GROUPS - d.groups.length);
    for (var i = 0; i < t.rows.length; i++) {
      var r = t.rows[i], v = { name: [], notes: [] }, any = false;
      for (var j = 0; j < map.length; j++) {
        var f = map[j], s = cell(r[j]);
        if (!f || !s.trim()) continue;
        any = true;
        if (f === "name" || f === "first" || f === "last") v.name.push({ f: f, s: s });
        else if (f === "notes") v.notes.push(s.trim());
        else v[f] = s;
      }
      if (!any) continue;
      var order = { name: 0, first: 1, last: 2 };
      v.name.sort(function (a, b) { return order[a.f] - order[b.f]; });
      var name = Core.clean(v.name.map(function (x) { return x.s; }).join(" "), 60);
      if (!name) { out.noName++; continue; }
      var ph1 = v.phone1 === undefined ? "" : phone(v.phone1), key = dupKey(name, ph1);
      if (seen.has(key)) { out.dup++; continue; }
      if (out.kids.length >= room) { out.over++; continue; }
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
      seen.add(key);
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
    if (p.noName) s += ". " + count(p.noName, "שורה אחת בלי שם לא נוספה", "שורות בלי שם לא נוספו");
    if (p.over) s += ". " + count(p.over, "ילד אחד לא נוסף", "ילדים לא נוספו") + ": אפשר עד " + MAX_KIDS + " ילדים בקייטנה";
    if (p.noGroup) s += ". " + count(p.noGroup, "ילד אחד נשאר", "ילדים נשארו") + " בלי קבוצה: אפשר עד " + MAX_GROUPS + " קבוצות";
    return s + ".";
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

  // The sheets the host writes: the kids with the CSV's columns (texts stay texts, so a phone
  // keeps its leading zero; money and counts are numbers), and every payment by date.
  function workbook(d) {
    var kids = [KIDS_HEAD.slice()];
    Core.balances(d).forEach(function (b) {
      var k = b.k, g = Core.groupOf(d, k), c = Core.attCount(d, k);
      kids.push([k.name, k.cls, g ? g.name : "", k.parent, k.phone1, k.phone2, k.notes,
        b.due.total, b.paid, b.left, c.p, c.a]);
    });
    var names = new Map();
    for (var i = d.kids.length - 1; i >= 0; i--) names.set(d.kids[i].id, d.kids[i].name);
    var pays = d.pays.map(function (p, at) { return { p: p, at: at }; });
    pays.sort(function (a, b) { return a.p.date < b.p.date ? -1 : a.p.date > b.p.date ? 1 : a.at - b.at; });
    var rows = [PAYS_HEAD.slice()].concat(pays.map(function (x) {
      var p = x.p;
      return [{ date: p.date }, names.get(p.kid) || "", p.amount, Core.METHODS[p.method] || p.method, p.note];
    }));
    return [{ name: "ילדים", rows: kids }, { name: "תשלומים", rows: rows }];
  }

  return {
    MSG: MSG, FIELDS: FIELDS, fail: fail,
    kindOf: kindOf, decode: decode, delimiter: delimiter, parseCsv: parseCsv, readText: readText,
    zipEntries: zipEntries, openXlsx: openXlsx, colOf: colOf, serialDate: serialDate,
    guess: guess, guessAll: guessAll, headerAt: headerAt, table: table, phone: phone, amount: amount,
    dupKey: dupKey, plan: plan, summary: summary, apply: apply, workbook: workbook
  };
})(typeof Core === "object" ? Core : require("./core.js"));

if (typeof module === "object" && module && module.exports) module.exports = Sheet;
