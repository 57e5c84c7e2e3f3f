// SheetRead: turns a spreadsheet file's bytes into rows (CSV and text, Excel .xlsx, .ods). It uses
// nothing of Core or of the page, so the page runs this very function's text in a worker (see
// Sheet.workerSource) and stays answering while a long sheet is unpacked and read.
function SheetRead() {
  "use strict";

  var MAX_BYTES = 20 * 1024 * 1024;     // a registration list is far smaller; more would only stall the window
  var MAX_PART = 200 * 1024 * 1024;     // an unpacked part of a workbook, against archives that unpack without end
  var MAX_COLS = 100;                    // a registration form has far fewer; cells further out are left out
  var MAX_ROWS = 10000;                  // rows with a value that are read; the camp holds 3,000 kids
  var MAX_TEXT = 4 * 1024 * 1024;        // one text or tag of a part without its end: no workbook has such
  var SLICE = 8192;                      // packed bytes given to the inflater at a time

  var MSG = {
    other: "אפשר לייבא רק קובץ Excel ‏(xlsx), גיליון של LibreOffice ‏(ods) או CSV. את הקובץ הזה אי אפשר לקרוא.",
    xls: "זה קובץ Excel ישן (xls). שומרים אותו ב-Excel בשם, כ״חוברת עבודה של Excel״ (xlsx) או כ-CSV, ומייבאים שוב.",
    damaged: "הקובץ פגום ואי אפשר לקרוא אותו.",
    locked: "הקובץ מוגן בסיסמה. שומרים אותו בלי סיסמה ומייבאים שוב.",
    empty: "אין בקובץ שורות לייבא.",
    big: "הקובץ גדול מדי לייבוא (עד 20MB).",
    part: "גיליון בקובץ גדול מדי לייבוא (עד 200MB כשהוא פתוח). שומרים בקובץ חדש רק את רשימת הילדים, ומייבאים אותו."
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
    if (b[0] === 0xD0 && b[1] === 0xCF && b[2] === 0x11 && b[3] === 0xE0) return oleKind(b, ext);
    if (b[0] === 0x25 && b[1] === 0x50 && b[2] === 0x44 && b[3] === 0x46) return "other"; // %PDF
    if (ext === "xlsx" || ext === "xlsm") return "damaged"; // a workbook that is no archive
    var utf16 = (b[0] === 0xFF && b[1] === 0xFE) || (b[0] === 0xFE && b[1] === 0xFF);
    if (!utf16) {
      // Text has no NUL bytes; images, documents and programs do, early on.
      for (var i = 0, n = Math.min(b.length, 8192); i < n; i++) if (b[i] === 0) return "other";
    }
    return "text";
  }

  // The older container holds an old workbook (its stream "Workbook", or "Book" before 1997), a
  // new workbook with a password ("EncryptedPackage"), or a Word document. Its directory names
  // are UTF-16; finding them is enough to tell these apart, whatever the file's name says.
  function oleKind(b, ext) {
    var has = function (name) {
      var n = name.length, i, j;
      for (i = 512; i + n * 2 <= b.length; i += 128) {
        for (j = 0; j < n && b[i + j * 2] === name.charCodeAt(j) && b[i + j * 2 + 1] === 0; j++);
        if (j === n && b[i + n * 2] === 0) return true;
      }
      return false;
    };
    if (has("EncryptedPackage")) return "locked";
    if (has("Workbook") || has("Book")) return "xls";
    if (has("WordDocument")) return "other";
    return ext === "xlsx" ? "locked" : "xls";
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

  // {rows, nums (each row's number as a spreadsheet shows the file), delim}.
  function readText(bytes) {
    var text = decode(bytes), delim, first = 1;
    // Excel honours a first line "sep=;" naming the separator, and so do we.
    var sep = /^sep=(.)\r?\n/.exec(text);
    if (sep) {
      delim = sep[1];
      text = text.slice(sep[0].length);
      first = 2;
    } else {
      delim = delimiter(text);
    }
    var rows = parseCsv(text, delim);
    return { rows: rows, nums: rows.map(function (r, i) { return i + first; }), delim: delim };
  }

  // ---- the archive ----
  //
  // The archive's directory is read here (its layout is small and fixed); every part is unpacked
  // by the browser's own DecompressionStream.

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

  // Unpacks one part piece by piece into sink(text, last), as UTF-8 text. The part's declared size
  // is the limit: a crafted part that unpacks far beyond it is stopped as soon as it passes,
  // before it can take the memory or the time. onBytes(n) hears of every piece unpacked.
  function unpack(b, e, sink, onBytes) {
    if (e.flags & 1) return Promise.reject(fail("locked"));
    if (e.size > MAX_PART) return Promise.reject(fail("part"));
    if (e.method !== 0 && e.method !== 8) return Promise.reject(fail("damaged"));
    var raw = b.subarray(e.at, e.at + e.csize), utf8 = new TextDecoder("utf-8");
    if (e.method === 0) {
      if (raw.length !== e.size) return Promise.reject(fail("damaged"));
      try { sink(utf8.decode(raw), true); } catch (x) { return Promise.reject(x); }
      if (onBytes) onBytes(raw.length);
      return Promise.resolve();
    }
    // Fed in small slices, one at a time as the output is read: a slice of packed bytes unpacks
    // to at most about a thousand times its size, so no more than that is ever out at once.
    var ds = new DecompressionStream("deflate-raw"), wr = ds.writable.getWriter(), rd = ds.readable.getReader(), got = 0;
    var feed = function (o) {
      if (o >= raw.length) return wr.close();
      return wr.write(raw.subarray(o, o + SLICE)).then(function () { return feed(o + SLICE); });
    };
    feed(0).catch(function () {}); // a failure shows on the reading side
    function stop(err) {
      rd.cancel().catch(function () {});
      throw err;
    }
    function step() {
      return rd.read().then(function (r) {
        if (r.done) {
          if (got !== e.size) throw fail("damaged");
          sink(utf8.decode(), true);
          return undefined;
        }
        got += r.value.length;
        if (got > e.size) stop(fail("damaged"));
        try { sink(utf8.decode(r.value, { stream: true }), false); } catch (x) { stop(x); }
        if (onBytes) onBytes(r.value.length);
        return step();
      }, function (x) {
        throw x && x.kind ? x : fail("damaged");
      });
    }
    return step();
  }

  // ---- XML, piece by piece ----
  //
  // Written here because a worker has no DOMParser, and a tree of an 85 MB sheet would take
  // many times its size: this reads start and end tags, attributes and text (with the five
  // named and the numeric character references) as they come. A part with a document type
  // declaration is refused: no workbook has one, and it is how entity expansion gets in.

  var ENT = { lt: "<", gt: ">", amp: "&", quot: "\"", apos: "'" };

  function unesc(s) {
    if (s.indexOf("&") < 0) return s;
    return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, function (m, k) {
      if (k.charAt(0) === "#") {
        var c = k.charAt(1) === "x" ? parseInt(k.slice(2), 16) : parseInt(k.slice(1), 10);
        return c > 0 && c <= 0x10FFFF ? String.fromCodePoint(c) : "";
      }
      if (!Object.prototype.hasOwnProperty.call(ENT, k)) throw fail("damaged");
      return ENT[k];
    });
  }

  // The attributes of a start tag's text, by full and by local name.
  function attrs(raw) {
    var out = {}, re = /([^\s=]+)\s*=\s*("([^"]*)"|'([^']*)')/g, m;
    while ((m = re.exec(raw))) {
      var v = unesc(m[3] !== undefined ? m[3] : m[4]), local = m[1].slice(m[1].indexOf(":") + 1);
      out[m[1]] = v;
      if (!Object.prototype.hasOwnProperty.call(out, local)) out[local] = v;
    }
    return out;
  }

  // A start or end tag: "/" of an end tag, the name, the attributes' text, "/" of an empty tag.
  var TAG = /<(\/?)([^\s\/>!?"'=<]+)((?:\s+[^\s=\/>"']+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>/y;

  // One attribute of a start tag's text, quickly (a sheet has millions of cells).
  function attr(raw, key) {
    if (!raw) return null;
    if (/\s=|=\s/.test(raw)) { var all = attrs(raw); return all[key] === undefined ? null : all[key]; }
    var k = key + "=", at = raw.indexOf(k);
    while (at >= 0) {
      if (at === 0 || raw.charCodeAt(at - 1) <= 32) {
        var q = raw.charAt(at + k.length), e = raw.indexOf(q, at + k.length + 1);
        return e < 0 ? null : unesc(raw.slice(at + k.length + 1, e));
      }
      at = raw.indexOf(k, at + 1);
    }
    return null;
  }

  // A reader that on.open(localName, rawAttributes) and on.close(localName) and on.text(text)
  // hear of; feed it with push(text, last). Tags must nest.
  function xmlReader(on) {
    var rest = "", stack = [], started = false, ended = false, skip = null;
    function push(chunk, last) {
      var s = rest ? rest + chunk : chunk, i = 0, n = s.length;
      while (i < n) {
        if (skip) {
          // Passing over the rest of an element: straight to its end tag.
          var k = s.indexOf(skip, i), after = s.charCodeAt(k + skip.length);
          if (k < 0 || k + skip.length >= n) { i = Math.max(i, n - skip.length - 1); break; }
          if (after !== 62 && after > 32) { i = k + 1; continue; }
          i = k;
          skip = null;
        }
        var lt = s.indexOf("<", i);
        if (lt < 0) break;
        if (lt > i) {
          if (on.text && stack.length) on.text(unesc(s.slice(i, lt)));
          else if (!started && /\S/.test(s.slice(i, lt).replace(/^\uFEFF/, ""))) throw fail("damaged");
        }
        i = lt;
        var c = s.charCodeAt(lt + 1), end;
        if (c === 33) { // <!
          if (s.startsWith("<!--", lt)) {
            end = s.indexOf("-->", lt + 4);
            if (end < 0) break;
            i = end + 3;
          } else if (s.startsWith("<![CDATA[", lt)) {
            end = s.indexOf("]]>", lt + 9);
            if (end < 0) break;
            if (on.text && stack.length) on.text(s.slice(lt + 9, end));
            i = end + 3;
          } else if (n - lt < 9) {
            break;
          } else {
            throw fail("damaged");
          }
          continue;
        }
        if (c === 63) { // <?
          end = s.indexOf("?>", lt + 2);
          if (end < 0) break;
          i = end + 2;
          continue;
        }
        TAG.lastIndex = lt;
        var m = TAG.exec(s);
        // No whole tag here: its end is still to come (or, at the end, never does).
        if (!m) break;
        started = true;
        var name = m[2], local = name.slice(name.indexOf(":") + 1);
        i = TAG.lastIndex;
        if (m[1]) { // </
          if (m[3] || m[4] || stack.pop() !== name) throw fail("damaged");
          if (on.close) on.close(local);
          if (!stack.length) ended = true;
        } else {
          if (!local || ended) throw fail("damaged");
          stack.push(name);
          // on.open gives true when the rest of the enclosing element holds nothing it wants.
          var pass = on.open ? on.open(local, m[3]) : false;
          if (m[4]) {
            stack.pop();
            if (on.close) on.close(local);
          } else if (pass) {
            stack.pop();
          }
          if (!stack.length) ended = true;
          if (pass && stack.length) skip = "</" + stack[stack.length - 1];
        }
      }
      rest = s.slice(i);
      if (rest.length > MAX_TEXT) throw fail("damaged");
      if (last) {
        if (!started || stack.length || /\S/.test(rest)) throw fail("damaged");
      }
    }
    return { push: push };
  }

  // Reads one part through a reader made of handlers; resolves with done() of the handlers, or
  // null when the part is missing.
  function readPart(b, entries, name, h, onBytes) {
    var e = entries.get(name);
    if (!e) return Promise.resolve(null);
    var x = xmlReader(h);
    return unpack(b, e, x.push, onBytes).then(function () { return h.done(); });
  }

  // ---- the workbook's parts ----

  // Excel writes characters XML cannot carry (a line's CR) as _xHHHH_.
  function xstr(s) {
    return s.indexOf("_x") < 0 ? s : s.replace(/_x([0-9A-Fa-f]{4})_/g, function (m, h) { return String.fromCharCode(parseInt(h, 16)); });
  }

  function relId(a) {
    if (a["r:id"] !== undefined) return a["r:id"];
    for (var k in a) if (/:id$/.test(k)) return a[k];
    return "";
  }

  function workbookPart() {
    var sheets = [], d1904 = false;
    return {
      open: function (n, raw) {
        if (n === "sheet") {
          var a = attrs(raw);
          sheets.push({ name: a.name || "", state: a.state || "", rid: relId(a) });
        } else if (n === "workbookPr") {
          d1904 = /^(1|true)$/.test(attrs(raw).date1904 || "");
        }
      },
      done: function () { return { sheets: sheets, d1904: d1904 }; }
    };
  }

  function relsPart() {
    var target = {};
    return {
      open: function (n, raw) {
        if (n !== "Relationship") return;
        var a = attrs(raw);
        if (a.Id) target[a.Id] = a.Target || "";
      },
      done: function () { return target; }
    };
  }

  // String items: their runs' texts, without the phonetic guides.
  function stringsPart() {
    var list = [], cur = null, inT = false, ph = 0;
    return {
      open: function (n) { if (n === "si") cur = ""; else if (n === "t") inT = true; else if (n === "rPh") ph++; },
      close: function (n) {
        if (n === "si") { list.push(xstr(cur || "")); cur = null; } else if (n === "t") inT = false; else if (n === "rPh") ph--;
      },
      text: function (s) { if (inT && !ph && cur !== null) cur += s; },
      done: function () { return list; }
    };
  }

  var DATE_IDS = { 14: 1, 15: 1, 16: 1, 17: 1, 22: 1, 27: 1, 30: 1, 36: 1, 50: 1, 57: 1 };

  // Styles (by position) whose number format shows a date.
  function stylesPart() {
    var custom = {}, ids = [], inXfs = false;
    return {
      open: function (n, raw) {
        if (n === "numFmt") {
          var a = attrs(raw), code = (a.formatCode || "").replace(/"[^"]*"|\[[^\]]*\]|\\./g, "");
          custom[a.numFmtId] = /[dy]/i.test(code);
        } else if (n === "cellXfs") {
          inXfs = true;
        } else if (n === "xf" && inXfs) {
          ids.push(attrs(raw).numFmtId || "0");
        }
      },
      close: function (n) { if (n === "cellXfs") inXfs = false; },
      done: function () {
        return ids.map(function (id) { return Object.prototype.hasOwnProperty.call(custom, id) ? custom[id] : DATE_IDS[id] === 1; });
      }
    };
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

  function yes(v) { return v === "1" || v === "true"; }

  // The rows that hold a value, in order, with their row numbers and whether the sheet hides
  // them, and which columns it hides: empty rows and cells are left out, since a sheet formatted
  // down to its last row lists a million of them. Past MAX_ROWS rows are only counted.
  function sheetPart(strings, dates, d1904) {
    var out = { rows: [], nums: [], hid: [], hidCols: [], more: 0, moreFrom: 0, moreTo: 0 };
    var row = null, num = 0, rowHid = false, next = 0, inCols = false;
    var col = 0, cRaw = "", v = null, inV = false, inIs = 0, inT = false, ph = 0, is = "";
    return {
      open: function (n, raw) {
        if (n === "c") {
          var r0 = attr(raw, "r"), ref = r0 ? colOf(r0) : -1;
          col = ref < 0 ? next : ref;
          cRaw = raw;
          v = null;
          is = "";
          // Cells go left to right: past the last column read, the rest of the row is passed over.
          return col >= MAX_COLS;
        } else if (n === "v") {
          inV = true;
          v = "";
        } else if (n === "row") {
          var r = attrs(raw), rn = Number(r.r);
          num = rn >= 1 && rn % 1 === 0 ? rn : num + 1;
          rowHid = yes(r.hidden);
          row = [];
          next = 0;
        } else if (n === "is") inIs++;
        else if (n === "t") inT = true;
        else if (n === "rPh") ph++;
        else if (n === "cols") inCols = true;
        else if (n === "col" && inCols) {
          var c = attrs(raw);
          if (!yes(c.hidden)) return;
          var to = Math.min(Number(c.max) || 0, MAX_COLS);
          while (out.hidCols.length < to) out.hidCols.push(false);
          for (var k = Math.max(1, Number(c.min) || 1); k <= to; k++) out.hidCols[k - 1] = true;
        }
      },
      close: function (n) {
        if (n === "v") inV = false;
        else if (n === "c") {
          next = col + 1;
          if (!row || col >= MAX_COLS || (v === null && !is)) return;
          var s = "", t = attr(cRaw, "t") || "n", st = Number(attr(cRaw, "s") || 0);
          if (t === "s") s = strings[Number(v)] || "";
          else if (t === "inlineStr") s = xstr(is);
          else if (t === "str") s = xstr(v || "");
          else if (t === "b") s = v === "1" ? "TRUE" : v === "0" ? "FALSE" : "";
          else if (t === "e") s = "";
          else if (v !== null && v !== "") {
            var x = Number(v);
            s = !isFinite(x) ? v : dates[st] ? serialDate(x, d1904) : String(x);
          }
          if (s === "") return;
          while (row.length < col) row.push("");
          row[col] = s;
        } else if (n === "row") {
          if (row && row.length) {
            if (out.rows.length < MAX_ROWS) {
              out.rows.push(row);
              out.nums.push(num);
              out.hid.push(rowHid);
            } else {
              if (!out.more) out.moreFrom = num;
              out.more++;
              out.moreTo = num;
            }
          }
          row = null;
        } else if (n === "is") inIs--;
        else if (n === "t") inT = false;
        else if (n === "rPh") ph--;
        else if (n === "cols") inCols = false;
      },
      text: function (s) {
        if (inV) v += s;
        else if (inIs && inT && !ph) is += s;
      },
      done: function () { return out; }
    };
  }

  // A LibreOffice or Google Sheets workbook (.ods): every sheet is a table of content.xml, its
  // rows and cells repeated by count, hidden ones marked "collapse" (or "filter", rows a filter
  // hides). Gives [{name, sheet (as sheetPart gives it)}].
  function odsPart() {
    var list = [], cur = null, row = null, rowRep = 1, rowHid = false, num = 0, col = 0, cols = 0;
    var text = null, val = null, rep = 1, paras = 0, inP = 0, note = 0;
    var many = function (a, k) { var x = Number(a[k]); return x >= 1 && x % 1 === 0 ? x : 1; };
    var hides = function (a) { return a.visibility === "collapse" || a.visibility === "filter"; };
    return {
      open: function (n, raw) {
        if (note) { if (n === "annotation") note++; return; }
        var a;
        if (n === "table-cell" || n === "covered-table-cell") {
          a = attrs(raw);
          rep = many(a, "number-columns-repeated");
          var type = a["value-type"];
          val = type === "float" || type === "percentage" || type === "currency" ? String(Number(a.value)) :
            type === "date" && /^\d{4}-\d\d-\d\d/.test(a["date-value"] || "") ? a["date-value"].slice(8, 10) + "/" + a["date-value"].slice(5, 7) + "/" + a["date-value"].slice(0, 4) :
            type === "boolean" ? (a["boolean-value"] === "true" ? "TRUE" : "FALSE") : null;
          text = "";
          paras = 0;
        } else if (n === "p" || n === "h") {
          if (text !== null && paras++) text += "\n";
          inP++;
        } else if (text !== null && inP) {
          if (n === "s") text += " ".repeat(Math.min(many(attrs(raw), "c"), 100));
          else if (n === "tab") text += "\t";
          else if (n === "line-break") text += "\n";
        }
        if (n === "annotation") note = 1;
        else if (n === "table-row") {
          a = attrs(raw);
          rowRep = many(a, "number-rows-repeated");
          rowHid = hides(a);
          row = [];
          col = 0;
        } else if (n === "table-column" && cur) {
          a = attrs(raw);
          for (var k = many(a, "number-columns-repeated"); k > 0 && cols < MAX_COLS; k--) cur.sheet.hidCols[cols++] = hides(a);
        } else if (n === "table") {
          cur = { name: attrs(raw).name || "", sheet: { rows: [], nums: [], hid: [], hidCols: [], more: 0, moreFrom: 0, moreTo: 0 } };
          num = 0;
          cols = 0;
        }
      },
      close: function (n) {
        if (note) { if (n === "annotation") note--; return; }
        if (n === "p" || n === "h") inP--;
        else if (n === "table-cell" || n === "covered-table-cell") {
          var v = val !== null ? val : text;
          if (row && v !== "" && v !== null) {
            for (var k = 0; k < rep && col < MAX_COLS; k++) {
              while (row.length < col) row.push("");
              row[col++] = v;
            }
          } else {
            col = Math.min(col + rep, MAX_COLS);
          }
          text = null;
          val = null;
        } else if (n === "table-row") {
          if (row && row.length && cur) {
            var o = cur.sheet;
            for (var r = 0; r < rowRep; r++) {
              if (o.rows.length < MAX_ROWS) {
                o.rows.push(row.slice());
                o.nums.push(num + r + 1);
                o.hid.push(rowHid);
              } else {
                if (!o.more) o.moreFrom = num + r + 1;
                o.more++;
                o.moreTo = num + r + 1;
              }
            }
          }
          num += rowRep;
          row = null;
        } else if (n === "table" && cur) {
          list.push(cur);
          cur = null;
        }
      },
      text: function (s) { if (text !== null && inP && !note) text += s; },
      done: function () { return list; }
    };
  }

  function openOds(bytes, entries, onProgress) {
    var e = entries.get("content.xml"), man = entries.get("META-INF/manifest.xml");
    if (!e) return Promise.reject(fail("damaged"));
    var got = 0, count = function (n) { got += n; if (onProgress) onProgress(Math.min(1, got / e.size)); };
    var locked = man ? readPart(bytes, entries, "META-INF/manifest.xml", {
      enc: false,
      open: function (n) { if (n === "encryption-data") this.enc = true; },
      done: function () { return this.enc; }
    }) : Promise.resolve(false);
    return locked.then(function (enc) {
      if (enc) throw fail("locked");
      return readPart(bytes, entries, "content.xml", odsPart(), count);
    }).then(function (list) {
      if (!list.length) throw fail("empty");
      return {
        sheets: list.map(function (x, i) { return x.name || "גיליון " + (i + 1); }),
        read: function (n) { return Promise.resolve(list[n].sheet); },
        first: function () {}
      };
    });
  }

  // An archive of LibreOffice's own kind (.ods) names itself in its first, unpacked part.
  function isOds(b, entries) {
    var m = entries.get("mimetype");
    if (!m || m.method !== 0) return false;
    return /spreadsheet/.test(new TextDecoder("utf-8").decode(b.subarray(m.at, m.at + Math.min(m.csize, 100))));
  }

  // A workbook: gives {sheets: [names of the visible sheets], read(i) -> Promise of a sheet's
  // rows (see sheetPart)}. onProgress(fraction) hears how far the reading of the workbook and
  // its first sheet has come, and then of each other sheet read.
  function openXlsx(bytes, onProgress) {
    var entries;
    try { entries = zipEntries(bytes); } catch (e) { return Promise.reject(e); }
    if (!entries.has("xl/workbook.xml")) {
      if (isOds(bytes, entries)) return openOds(bytes, entries, onProgress);
      // An archive of another kind: a Word document, a folder zipped.
      return Promise.reject(fail("other"));
    }
    var size = function (name) { var e = entries.get(name); return e ? e.size : 0; };
    var heads = ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/styles.xml"];
    var total = 0, got = 0;
    var count = function (n) {
      got += n;
      if (onProgress && total) onProgress(Math.min(1, got / total));
    };
    heads.forEach(function (h) { total += size(h); });
    return readPart(bytes, entries, heads[0], workbookPart(), count).then(function (wb) {
      return Promise.all([
        readPart(bytes, entries, heads[1], relsPart(), count),
        readPart(bytes, entries, heads[2], stringsPart(), count),
        readPart(bytes, entries, heads[3], stylesPart(), count)
      ]).then(function (parts) { return [wb].concat(parts); });
    }).then(function (parts) {
      var wb = parts[0], target = parts[1] || {}, strings = parts[2] || [], dates = parts[3] || [];
      var sheets = [];
      wb.sheets.forEach(function (s, j) {
        if (s.state === "hidden" || s.state === "veryHidden") return;
        var path = Object.prototype.hasOwnProperty.call(target, s.rid) ? target[s.rid] : "worksheets/sheet" + (j + 1) + ".xml";
        path = path.charAt(0) === "/" ? path.slice(1) : "xl/" + path;
        sheets.push({ name: s.name || "גיליון " + (j + 1), path: path });
      });
      if (!sheets.length) throw fail("empty");
      return {
        sheets: sheets.map(function (s) { return s.name; }),
        read: function (n) {
          if (n > 0) { total = size(sheets[n].path); got = 0; }
          if (!entries.has(sheets[n].path)) return Promise.reject(fail("damaged"));
          return readPart(bytes, entries, sheets[n].path, sheetPart(strings, dates, wb.d1904), count);
        },
        // what reading sheet 0 adds to the progress, known before it starts
        first: function () { total += size(sheets[0].path); }
      };
    });
  }

  // What a page asks of a file and what it hears back, the same in a worker and without one:
  // {file, name} gives {sheets} for a workbook and then the first sheet, {sheet: n} another
  // sheet; a sheet comes as {rows, nums, hid, hidCols, more, moreFrom, moreTo}, a failure as
  // {error: kind}, and {progress: fraction} comes now and then on the way.
  function serve(post) {
    var book = null, last = 0; // progress is told at most every 100 ms, and not for a short read
    var oops = function (e) { post({ error: e && e.kind ? e.kind : "damaged" }); };
    var progress = function (f) {
      var now = Date.now();
      if (now - last < 100) return;
      last = now;
      post({ progress: f });
    };
    var read = function (n) {
      last = Date.now();
      return book.read(n).then(function (r) { r.sheet = n; post(r); }, oops);
    };
    return function (m) {
      if (m.sheet !== undefined) {
        if (book) read(m.sheet);
        return;
      }
      last = Date.now();
      var bytes = new Uint8Array(m.file), kind = kindOf(bytes, m.name);
      if (kind === "text") {
        try {
        var t = readText(bytes);
        t.sheet = 0;
        post(t);
      } catch (e) { oops(e); }
        return;
      }
      if (kind !== "xlsx") {
        post({ error: kind });
        return;
      }
      openXlsx(bytes, progress).then(function (b) {
        book = b;
        post({ sheets: b.sheets });
        b.first();
        return read(0);
      }, oops);
    };
  }

  return {
    MSG: MSG, fail: fail, kindOf: kindOf, decode: decode, delimiter: delimiter, parseCsv: parseCsv,
    readText: readText, zipEntries: zipEntries, xmlReader: xmlReader, openXlsx: openXlsx,
    colOf: colOf, serialDate: serialDate, serve: serve
  };
}

if (typeof module === "object" && module && module.exports) module.exports = SheetRead;
