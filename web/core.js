// Core: the camp's data model and rules, shared by the main page, the print page and the Node tests.
// Plain functions over the one JSON document; the only thing it keeps is the Hebrew-calendar formatter.
var Core = (function () {
  "use strict";

  var own = Object.prototype.hasOwnProperty;

  // ---- text, numbers and small helpers ----

  // Text form of any value. A JSON object can carry its own "toString"/"valueOf" keys, which makes
  // the standard conversion throw; such a value is garbage and reads as empty text.
  function text(v) {
    try { return String(v); } catch (e) { return ""; }
  }

  function toNumber(v) {
    try { return Number(v); } catch (e) { return NaN; }
  }

  // An own field of an object; anything else has no fields (keeps inherited names such as "constructor" out).
  function field(o, k) {
    return o !== null && typeof o === "object" && own.call(o, k) ? o[k] : undefined;
  }

  // Assign even a key that an object inherits an accessor for, so a kid id like the prototype key still lands.
  function put(o, k, v) {
    if (k in o && !own.call(o, k)) Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
    else o[k] = v;
  }

  // Directional marks, embeddings, overrides and isolates: a name typed or pasted with them can
  // turn the text around it on a list or a printout.
  var STRICT_DROP = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
  var LINE_CTRL = /[\u0000-\u001F\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
  var SPACES = /\s+/g; // JS white space: Unicode spaces, line breaks, U+2028/2029, U+FEFF

  // Strict text: only real text survives; controls and directional overrides are taken out, nothing trimmed.
  function str(v, max) {
    if (typeof v !== "string") return "";
    return v.replace(STRICT_DROP, "").slice(0, max === undefined ? 200 : max);
  }

  // One-line text: any value in its text form, squeezed to single spaces; the cut comes after the trim.
  function clean(v, max) {
    if (v === null || v === undefined) return "";
    var s = text(v).replace(LINE_CTRL, " ").replace(SPACES, " ").trim();
    return s.slice(0, max === undefined ? 80 : max);
  }

  function num(v, lo, hi, def) {
    var x = toNumber(v);
    if (!isFinite(x)) return def;
    return x < lo ? lo : x > hi ? hi : x;
  }

  // Only the two JSON booleans count; "false" written as text is not false.
  function bool(v, def) {
    return v === true || v === false ? v : def;
  }

  var ESC = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" };

  function esc(v) {
    if (v === null || v === undefined) return "";
    return text(v).replace(/[&<>"']/g, function (c) { return ESC[c]; });
  }

  function uid() {
    return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
  }

  // The first record with that id; duplicate ids are allowed and the earlier one wins.
  function byId(list, id) {
    if (!Array.isArray(list)) return null;
    for (var i = 0; i < list.length; i++) {
      if (list[i] && list[i].id === id) return list[i];
    }
    return null;
  }

  // ---- calendar ----

  function pad(n) {
    var s = String(n);
    return s.length < 2 ? "0" + s : s;
  }

  // A date key in local time. Years below 1000 keep four digits so keys still compare as text.
  function key(date) {
    var y = date.getFullYear();
    var ys = y >= 0 && y < 1000 ? ("000" + y).slice(-4) : String(y);
    return ys + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
  }

  function today() {
    return key(new Date());
  }

  var KEY_PARTS = /^(\d{4})[\s\S](\d{2})[\s\S](\d{2})/;

  // Local midnight of the key's date; out-of-range months and days roll over. Anything without the
  // digits in their places is an invalid date (the separators are not looked at).
  function parse(k) {
    var m = KEY_PARTS.exec(k);
    if (!m) return new Date(NaN);
    var y = +m[1], mo = +m[2] - 1, d = +m[3];
    var dt = new Date(y, mo, d);
    // The Date constructor maps years 0 to 99 onto 1900 to 1999.
    if (y < 100) dt.setFullYear(y, mo, d);
    return dt;
  }

  // Moves the calendar day, not 24-hour steps, so a daylight-saving night never shifts the date.
  function addDays(k, n) {
    var dt = parse(k);
    dt.setDate(dt.getDate() + n);
    return key(dt);
  }

  function isKey(v) {
    return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v);
  }

  // Half-up to cents in doubles on purpose: 1.005 is just below 1.005 and gives 1.
  function r2(n) {
    var x = toNumber(n);
    if (!x) return 0;
    return Math.round(x * 100) / 100;
  }

  // The number formatter is made per call: the module keeps no state but the calendar formatter.
  function money(n) {
    n = r2(n);
    var a = Math.abs(n);
    var opts = a % 1 === 0
      ? { maximumFractionDigits: 0 }
      : { minimumFractionDigits: 2, maximumFractionDigits: 2 };
    // A no-break space: the sign never wraps onto a line of its own.
    return (n < 0 ? "\u2212" : "") + a.toLocaleString("he-IL", opts) + "\u00A0\u20AA";
  }

  // A count in Hebrew: `one` for 1 ("ילד אחד", "ביום אחד"), `two` when given for 2 ("יומיים"),
  // else the number with `many`, where a "#" in `many` stands for the number ("ב-# ימים").
  function count(n, one, many, two) {
    if (n === 1) return one;
    if (n === 2 && two) return two;
    return many.indexOf("#") >= 0 ? many.replace("#", String(n)) : n + " " + many;
  }

  function dShow(k) {
    if (!k) return "";
    return Number(k.slice(8, 10)) + "." + Number(k.slice(5, 7)) + "." + k.slice(0, 4);
  }

  var GEM_V = [400, 300, 200, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1];
  var GEM_L = "תשרקצפעסנמלכיטחזוהדגבא";

  // Hebrew numeral without thousands; 15 and 16 are written ט״ו and ט״ז, never with the divine name.
  function gem(n) {
    var r = n % 1000, out = "";
    for (var i = 0; i < GEM_V.length && r > 0;) {
      if (r === 15) { out += "טו"; break; }
      if (r === 16) { out += "טז"; break; }
      if (r >= GEM_V[i]) { out += GEM_L[i]; r -= GEM_V[i]; } else i++;
    }
    if (out.length >= 2) return out.slice(0, -1) + "\u05F4" + out.slice(-1);
    return out + "\u05F3";
  }

  var hebFmt = null;

  function hebParts(k) {
    if (!hebFmt) {
      var f = new Intl.DateTimeFormat("he-u-ca-hebrew", { day: "numeric", month: "long", year: "numeric" });
      // An engine without the Hebrew calendar silently falls back to the Gregorian one.
      if (f.resolvedOptions().calendar !== "hebrew") throw new Error("no Hebrew calendar");
      hebFmt = f;
    }
    var parts = hebFmt.formatToParts(parse(k)), day = NaN, month = null, year = NaN;
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      if (p.type === "day") day = /^\d+$/.test(p.value) ? Number(p.value) : NaN;
      else if (p.type === "month") month = p.value;
      else if (p.type === "year") year = /^\d+$/.test(p.value) ? Number(p.value) : NaN;
    }
    if (!(day > 0) || !(year > 0) || !month) throw new Error("no Hebrew date");
    return { day: day, month: month, year: year };
  }

  // Screens show this beside every date, so it must never throw: failure is empty text.
  function heb(k) {
    try {
      var h = hebParts(k);
      return gem(h.day) + " ב" + h.month + " " + gem(h.year);
    } catch (e) {
      return "";
    }
  }

  var DAYS = ["ראשון", "שני", "שלישי", "רביעי", "חמישי", "שישי", "שבת"];
  var DAYS1 = ["א׳", "ב׳", "ג׳", "ד׳", "ה׳", "ו׳", "ש׳"];

  // ---- records ----

  var COLORS = ["#2c6be0", "#2fa66a", "#d99a0c", "#8a5bd8", "#e0473f", "#14a3a8", "#c25a8a", "#6f8b2a", "#b0662f", "#4b5fd1"];

  var METHODS = { cash: "מזומן", card: "אשראי", transfer: "העברה", check: "צ׳ק", app: "אפליקציה" };

  // What a stored camp keeps; more would vanish at the next start. The one place these are written:
  // the screens and the spreadsheet reader take them from Core.LIMITS.
  var LIMIT_KIDS = 3000, LIMIT_GROUPS = 100, LIMIT_PAYS = 20000;
  var LIMITS = Object.freeze({ kids: LIMIT_KIDS, groups: LIMIT_GROUPS, pays: LIMIT_PAYS });

  function cents(v, lo, hi, def) {
    return r2(num(v, lo, hi, def));
  }

  function group(input, i) {
    var color = field(input, "color");
    var pos = typeof i === "number" && i > 0 && isFinite(i) ? Math.floor(i) : 0;
    return {
      id: str(field(input, "id"), 30) || uid(),
      name: clean(field(input, "name"), 40) || "קבוצה",
      lead: clean(field(input, "lead"), 50),
      phone: clean(field(input, "phone"), 30),
      color: typeof color === "string" && /^#[0-9a-fA-F]{6}$/.test(color) ? color : COLORS[pos % 10],
      place: clean(field(input, "place"), 40)
    };
  }

  function kid(input) {
    var price = field(input, "price");
    var k = {
      id: str(field(input, "id"), 30) || uid(),
      name: clean(field(input, "name"), 60) || "ילד",
      cls: clean(field(input, "cls"), 20),
      group: str(field(input, "group"), 30),
      parent: clean(field(input, "parent"), 60),
      phone1: clean(field(input, "phone1"), 30),
      phone2: clean(field(input, "phone2"), 30),
      notes: str(field(input, "notes"), 300),
      // Empty means "the camp price"; anything else is a price, even text that reads as 0.
      price: price === undefined || price === null || price === "" ? null : cents(price, 0, 1000000, 0),
      disc: cents(field(input, "disc"), 0, 1000000, 0),
      active: bool(field(input, "active"), true)
    };
    // Who may collect the kid, and whether the kid goes home alone: written only when given, so a
    // kid without them stays exactly as older copies write it.
    var pk = pickupList(field(input, "pickups"));
    if (pk.length) k.pickups = pk;
    if (field(input, "alone") === true) k.alone = true;
    return k;
  }

  var LIMIT_PICKUPS = 6;

  // Up to six adults besides the parents, each with a name; one without a name is dropped.
  function pickupList(v) {
    var out = [];
    if (!Array.isArray(v)) return out;
    for (var i = 0; i < v.length && out.length < LIMIT_PICKUPS; i++) {
      var name = clean(field(v[i], "name"), 60);
      if (!name) continue;
      out.push({ name: name, relation: clean(field(v[i], "relation"), 30), phone: clean(field(v[i], "phone"), 30) });
    }
    return out;
  }

  // A clock time as "HH:MM" (an hour of one digit is padded), or empty text for anything else.
  function hhmm(v) {
    var m = typeof v === "string" ? /^\s*(\d{1,2})[:.](\d{2})\s*$/.exec(v) : null;
    if (!m || +m[1] > 23 || +m[2] > 59) return "";
    return pad(+m[1]) + ":" + m[2];
  }

  function payment(input) {
    var date = field(input, "date"), method = field(input, "method");
    return {
      id: str(field(input, "id"), 30) || uid(),
      kid: str(field(input, "kid"), 30),
      date: isKey(date) ? date : today(),
      amount: cents(field(input, "amount"), -1000000, 1000000, 0),
      method: typeof method === "string" && own.call(METHODS, method) ? method : "cash",
      note: clean(field(input, "note"), 120)
    };
  }

  function defaultDays() {
    return [true, true, true, true, true, false, false];
  }

  function blank() {
    var t = today();
    return {
      kids: [],
      groups: [],
      att: {},
      pays: [],
      settings: { name: "", from: t, to: addDays(t, 11), days: defaultDays(), price: 600, sib: 10, hours: "" }
    };
  }

  function settingsOf(s, from0, to0) {
    var days = field(s, "days"), from = field(s, "from"), to = field(s, "to");
    var out = {
      name: clean(field(s, "name"), 80),
      from: isKey(from) ? from : from0,
      to: isKey(to) ? to : to0,
      days: defaultDays(),
      price: cents(field(s, "price"), 0, 1000000, 600),
      sib: cents(field(s, "sib"), 0, 100, 10),
      hours: clean(field(s, "hours"), 40)
    };
    if (Array.isArray(days) && days.length === 7) {
      for (var i = 0; i < 7; i++) out.days[i] = !!days[i];
    }
    if (out.to < out.from) out.to = out.from;
    // Extra camp days (a trip on a Friday): written only when there are some, so a file without
    // them stays exactly as older copies write it, and older copies still read a file with them.
    var extra = extraDays(field(s, "extra"));
    if (extra.length) out.extra = extra;
    // The hour the camp starts, for late arrivals; absent in older files.
    var start = hhmm(field(s, "start"));
    if (start) out.start = start;
    // The organiser's name, number and address for the receipts, and the last receipt number
    // given: written only when set, so a file without them stays as older copies write it.
    var org = orgText(field(s, "org"));
    if (org) out.org = org;
    var last = receiptNo(field(s, "receiptNo"));
    if (last) out.receiptNo = last;
    return out;
  }

  var LIMIT_EXTRA = 120;
  var LIMIT_ORG_LINES = 4, LIMIT_RECEIPT_NO = 1e9;

  // The receipt's running number as the request gives it: a whole number from 1, else none.
  function receiptNo(v) {
    return typeof v === "number" && isFinite(v) && v >= 1 && v <= LIMIT_RECEIPT_NO && Math.floor(v) === v ? v : 0;
  }

  // Up to four lines of up to 80 characters each, empty lines left out.
  function orgText(v) {
    if (typeof v !== "string") return "";
    return v.split(/\r\n?|\n/).map(function (l) { return clean(l, 80); }).filter(Boolean)
      .slice(0, LIMIT_ORG_LINES).join("\n");
  }

  // The extra days as an ascending list of distinct date keys; anything else is dropped.
  function extraDays(v) {
    if (!Array.isArray(v)) return [];
    var seen = new Set();
    for (var i = 0; i < v.length; i++) if (isKey(v[i])) seen.add(v[i]);
    return Array.from(seen).sort().slice(0, LIMIT_EXTRA);
  }

  // Brings any value into one valid document: references repaired, junk dropped, limits applied.
  function normalize(input) {
    var d = blank();
    if (input === null || typeof input !== "object") return d;
    var i, n, list;

    list = field(input, "groups");
    list = Array.isArray(list) ? list : [];
    var groupIds = new Set();
    for (i = 0, n = Math.min(list.length, LIMIT_GROUPS); i < n; i++) {
      var g = group(list[i], i);
      d.groups.push(g);
      groupIds.add(g.id);
    }

    list = field(input, "kids");
    list = Array.isArray(list) ? list : [];
    var kidIds = new Set();
    for (i = 0, n = Math.min(list.length, LIMIT_KIDS); i < n; i++) {
      var k = kid(list[i]);
      if (!groupIds.has(k.group)) k.group = "";
      d.kids.push(k);
      kidIds.add(k.id);
    }

    var att = field(input, "att");
    if (att !== null && typeof att === "object") {
      var days = Object.keys(att);
      for (i = 0; i < days.length; i++) {
        var dk = days[i], day = att[dk];
        // A day record is an object of marks; a text or a list has no marks to keep.
        if (!isKey(dk) || !day || typeof day !== "object" || Array.isArray(day)) continue;
        var ids = Object.keys(day), out = null;
        for (var j = 0; j < ids.length; j++) {
          var mark = day[ids[j]];
          if ((mark === "p" || mark === "a") && kidIds.has(ids[j])) {
            if (!out) out = {};
            put(out, ids[j], mark);
          }
        }
        if (out) d.att[dk] = out;
      }
    }

    // The day's arrival and pick-up times, beside the marks: only for kids marked present that
    // day, and written only when there are some, so a file without them stays as it was.
    var times = timesOf(field(input, "times"), d.att);
    if (times) d.times = times;

    list = field(input, "pays");
    list = Array.isArray(list) ? list : [];
    for (i = 0, n = Math.min(list.length, LIMIT_PAYS); i < n; i++) {
      var p = payment(list[i]);
      if (p.amount !== 0 && kidIds.has(p.kid)) d.pays.push(p);
    }

    var s = field(input, "settings");
    d.settings = settingsOf(s || {}, d.settings.from, d.settings.to);
    return d;
  }

  var LIMIT_TIME_DAYS = 400;

  // One kid's entry of a day: arrival, leaving, and who collected; null when nothing is left.
  function timeEntry(v) {
    if (!v || typeof v !== "object" || Array.isArray(v)) return null;
    var e = {}, tin = hhmm(field(v, "in")), tout = hhmm(field(v, "out")), by = clean(field(v, "by"), 60);
    if (tin) e.in = tin;
    if (tout) e.out = tout;
    if (by && tout) e.by = by;
    // Collected by someone not on the kid's list (confirmed at the gate): only with who and when.
    if (e.by && field(v, "unlisted") === true) e.unlisted = true;
    return tin || tout ? e : null;
  }

  function timesOf(v, att) {
    if (!v || typeof v !== "object" || Array.isArray(v)) return null;
    var out = null, days = Object.keys(v), n = 0;
    for (var i = 0; i < days.length && n < LIMIT_TIME_DAYS; i++) {
      var dk = days[i], day = v[dk], marks = own.call(att, dk) ? att[dk] : null;
      if (!isKey(dk) || !marks || !day || typeof day !== "object" || Array.isArray(day)) continue;
      var ids = Object.keys(day), kept = null;
      for (var j = 0; j < ids.length; j++) {
        if (!own.call(marks, ids[j]) || marks[ids[j]] !== "p") continue;
        var e = timeEntry(day[ids[j]]);
        if (!e) continue;
        if (!kept) kept = {};
        put(kept, ids[j], e);
      }
      if (kept) { if (!out) out = {}; out[dk] = kept; n++; }
    }
    return out;
  }

  // A print request comes in as the host embedded it; kept as a seam for the print page.
  function unpack(v) {
    return v;
  }

  // At most 120 calendar days from the first day are looked at. One date walks day by day, which is
  // addDays(k, 1) at each step without parsing every key again (screens ask for this per kid).
  function campDays(d) {
    var s = d.settings, out = [], k = s.from, dt = parse(k);
    for (var step = 0; step < 120 && k <= s.to; step++) {
      if (s.days[dt.getDay()] === true) out.push(k);
      dt.setDate(dt.getDate() + 1);
      k = key(dt);
    }
    // Days the director added by hand count wherever they fall, in date order with the rest.
    var extra = s.extra;
    if (Array.isArray(extra) && extra.length) {
      var have = new Set(out);
      for (var i = 0; i < extra.length; i++) if (isKey(extra[i]) && !have.has(extra[i])) { have.add(extra[i]); out.push(extra[i]); }
      out.sort();
    }
    return out;
  }

  // ---- families, fees, balances, attendance ----

  function phoneKey(p) {
    return p === null || p === undefined ? "" : text(p).replace(/[^0-9]/g, "");
  }

  function groupOf(d, k) {
    return k.group ? byId(d.groups, k.group) : null;
  }

  // Hebrew collation; ties keep the given order whatever the engine's sort does.
  function sortKids(list) {
    var cmp = new Intl.Collator("he").compare;
    var rows = list.map(function (k, i) { return { k: k, i: i }; });
    rows.sort(function (a, b) { return cmp(a.k.name, b.k.name) || a.i - b.i; });
    return rows.map(function (r) { return r.k; });
  }

  // A class as its place among the grades: the nursery years first (פעוטון, טרום חובה, גן), then
  // the grades א to י״ב written in letters (with or without ׳ or ״, "כיתה" before them) or as
  // 1 to 12, and parallel classes of a grade by their number or letter (ג1 before ג2, ד׳ א before
  // ד׳ ב). A text that names no grade comes after every grade. Gives [grade, parallel].
  var GRADE_OF = { "א": 1, "ב": 2, "ג": 3, "ד": 4, "ה": 5, "ו": 6, "ז": 7, "ח": 8, "ט": 9, "י": 10, "יא": 11, "יב": 12 };
  var NO_GRADE = 100;

  function classRank(c) {
    var t = clean(c, 20).replace(/^כיתה\s*/, "").replace(/[\u05F3\u05F4'"`\u2019\u201D]/g, "");
    if (/^(פעוטון|מעון)/.test(t)) return [-3, 0];
    if (/טרום/.test(t)) return [-2, 0];
    if (/^(גן|חובה)/.test(t)) return [-1, 0];
    var m = /^(\d{1,2}|[\u05D0-\u05D9]{1,2})(?=$|[\s\-.\/\d])[\s\-.\/]*(\d+|[\u05D0-\u05D9])?$/.exec(t) || /^(\d{1,2}|[\u05D0-\u05D9]{1,2})(?=$|[\s\-.\/\d])/.exec(t);
    var g = m ? (/\d/.test(m[1]) ? Number(m[1]) : GRADE_OF[m[1]]) : 0;
    if (!(g >= 1 && g <= 12)) return [NO_GRADE, 0];
    var par = m[2] ? (/\d/.test(m[2]) ? Number(m[2]) : GRADE_OF[m[2]]) : 0;
    return [g, par];
  }

  // Classes in their order (see classRank), ties in Hebrew collation; the given list is not changed.
  function sortClasses(list) {
    var cmp = new Intl.Collator("he", { numeric: true }).compare;
    var rows = list.map(function (c) { return { c: c, r: classRank(c) }; });
    rows.sort(function (a, b) { return a.r[0] - b.r[0] || a.r[1] - b.r[1] || cmp(text(a.c), text(b.c)); });
    return rows.map(function (x) { return x.c; });
  }

  function kidsOf(d, gid) {
    return sortKids(d.kids.filter(function (k) {
      return k.active && (gid === "*" || k.group === gid);
    }));
  }

  // Siblings share the digits of the first phone (7 or more); only active kids, in document order.
  function families(d) {
    var fam = new Map();
    for (var i = 0; i < d.kids.length; i++) {
      var k = d.kids[i];
      if (!k.active) continue;
      var fk = phoneKey(k.phone1);
      if (fk.length < 7) continue;
      var l = fam.get(fk);
      if (l) l.push(k); else fam.set(fk, [k]);
    }
    return fam;
  }

  // The key under which families() lists kid k, or empty text when the kid belongs to no family.
  function familyKey(k) {
    var fk = phoneKey(k.phone1);
    return k.active && fk.length >= 7 ? fk : "";
  }

  function due(d, k, fam) {
    if (!fam) fam = families(d);
    var base = k.price !== null && k.price !== undefined ? k.price : d.settings.price;
    var list = fam.get(phoneKey(k.phone1)) || [];
    // The very record, not its id: a copy or an inactive kid is no later sibling.
    var sib = list.length > 1 && list.indexOf(k) > 0 ? r2(base * d.settings.sib / 100) : 0;
    return { base: base, sib: sib, disc: k.disc, total: r2(Math.max(0, base - sib - k.disc)) };
  }

  // Summed in stored order and rounded once, so 0.1 + 0.2 gives 0.3.
  function paid(d, k) {
    var s = 0;
    for (var i = 0; i < d.pays.length; i++) {
      if (d.pays[i].kid === k.id) s += d.pays[i].amount;
    }
    return r2(s);
  }

  // One pass over the payments instead of one per kid; each kid's sum is added in the same order
  // as paid() adds it, so the totals are the same to the bit.
  function paidAll(d) {
    var sums = new Map();
    for (var i = 0; i < d.pays.length; i++) {
      var p = d.pays[i], s = sums.get(p.kid);
      sums.set(p.kid, (s === undefined ? 0 : s) + p.amount);
    }
    return sums;
  }

  function balances(d) {
    var fam = families(d), sums = paidAll(d);
    return sortKids(d.kids.filter(function (k) { return k.active; })).map(function (k) {
      var fee = due(d, k, fam), got = r2(sums.get(k.id) || 0);
      return { k: k, due: fee, paid: got, left: r2(fee.total - got) };
    });
  }

  function countOn(d, days, k) {
    var c = { p: 0, a: 0 };
    for (var i = 0; i < days.length; i++) {
      var day = d.att[days[i]], m = day ? day[k.id] : undefined;
      if (m === "p") c.p++;
      else if (m === "a") c.a++;
    }
    return c;
  }

  function attCount(d, k) {
    return countOn(d, campDays(d), k);
  }

  // Whether a day counts: a weekday of the camp inside its dates, or an extra day added by hand.
  function isCampDay(d, k) {
    return campDays(d).indexOf(k) >= 0;
  }

  // The extra days with one more (or one less) day; the settings are not changed.
  function addExtra(s, k) {
    return extraDays((Array.isArray(s.extra) ? s.extra : []).concat([k]));
  }

  function dropExtra(s, k) {
    return extraDays(Array.isArray(s.extra) ? s.extra.filter(function (x) { return x !== k; }) : []);
  }

  // ---- the maker's credit, on every printout and Word document ----

  // The maker's site: a build setting, written into the page texts when they are embedded.
  var SITE = "@SITE_URL@";
  var CREDIT = "נבנה ע״י Halvesk · לכל התוכנות החינמיות: " + SITE;

  // ---- CSV and the sample camp ----

  // A spreadsheet runs a cell that starts with = + - @ (or a tab or CR before one) as a formula;
  // such text from outside (a parent's form) gets an apostrophe in front, which the spreadsheet
  // shows as plain text. Numbers, a phone written "+972 …" and a number written as text stay.
  function csvGuard(s) {
    if (!/^[=+\-@\t\r]/.test(s)) return s;
    if (/^\+[0-9][0-9 ().\-]*$/.test(s) || /^-?[0-9]+(\.[0-9]+)?$/.test(s)) return s;
    return "'" + s;
  }

  function csvField(v) {
    var s = v === null || v === undefined ? "" : typeof v === "number" ? String(v) : csvGuard(text(v));
    return /[",\n]/.test(s) ? "\"" + s.replace(/"/g, "\"\"") + "\"" : s;
  }

  function csv(d) {
    var rows = [["שם", "כיתה", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות", "מחיר", "שולם", "יתרה", "ימי נוכחות", "חיסורים"]];
    var days = campDays(d);
    balances(d).forEach(function (b) {
      var k = b.k, g = groupOf(d, k), c = countOn(d, days, k);
      rows.push([k.name, k.cls, g ? g.name : "", k.parent, k.phone1, k.phone2, k.notes,
        b.due.total, b.paid, b.left, c.p, c.a]);
    });
    return rows.map(function (r) { return r.map(csvField).join(","); }).join("\r\n");
  }

  var SAMPLE_FIRST = ["משה", "יוסף", "אברהם", "יעקב", "שמואל", "דוד", "אהרן", "נתן", "מנחם", "בנימין", "אליעזר", "יהודה", "שלמה", "חיים", "ישראל", "מאיר", "נחמן", "צבי"];
  var SAMPLE_FAMILY = ["כהן", "לוי", "פרידמן", "גולדשטיין", "רוזנברג", "שטרן", "ויס", "קליין", "ברגר"];
  var SAMPLE_CLS = ["גן", "א׳", "ב׳", "ג׳", "ד׳", "ה׳"];
  var SAMPLE_GROUPS = [
    ["גן–א׳ ״כוכבים״", "יוסי לוי", "#2c6be0"],
    ["ב׳–ג׳ ״ענבים״", "מוטי כהן", "#2fa66a"],
    ["ד׳–ה׳ ״אריות״", "שמוליק גולד", "#d99a0c"]
  ];

  // An example camp that started three days ago: the past days marked, some payments in.
  function sample() {
    var d = blank(), t = today(), s = d.settings, i, j;
    s.name = "קייטנת ״שמחת הקיץ״";
    s.hours = "8:30–13:00";
    s.from = addDays(t, -3);
    s.to = addDays(t, 10);

    for (i = 0; i < 3; i++) {
      var G = SAMPLE_GROUPS[i];
      d.groups.push(group({ name: G[0], lead: G[1], phone: "050-7" + (310000 + 4417 * i), color: G[2] }, i));
    }

    for (i = 0; i < 18; i++) {
      var f = i % 9, c = i % 6;
      d.kids.push(kid({
        name: SAMPLE_FIRST[i] + " " + SAMPLE_FAMILY[f],
        cls: SAMPLE_CLS[c],
        group: d.groups[Math.floor(c / 2)].id,
        parent: "משפחת " + SAMPLE_FAMILY[f],
        phone1: "05" + (2 + f % 6) + "-" + (5200000 + 31337 * f),
        phone2: i % 3 === 0 ? "02-" + (5800000 + 1111 * f) : "",
        notes: i === 4 ? "רגיש לבוטנים" : i === 9 ? "לוקח תרופה ב-10:00" : ""
      }));
    }

    var days = campDays(d);
    for (j = 0; j < days.length && days[j] <= t; j++) {
      var day = {};
      for (i = 0; i < d.kids.length; i++) put(day, d.kids[i].id, (5 * i + 3 * j) % 17 === 0 ? "a" : "p");
      d.att[days[j]] = day;
    }

    var fam = families(d);
    for (i = 0; i < d.kids.length; i++) {
      var u = due(d, d.kids[i], fam).total, m = i % 4;
      if (m === 3) continue;
      d.pays.push(payment({
        kid: d.kids[i].id,
        date: s.from,
        amount: m === 1 ? r2(u / 2) : u,
        method: m === 0 ? "transfer" : m === 1 ? "cash" : "card"
      }));
    }
    return d;
  }

  // The members that are null here are filled in by round.js (the day's rules) and print.js (the
  // printouts), which load after this file; their places are kept so Core's members stand in one list.
  return {
    esc: esc, clean: clean, num: num, uid: uid, byId: byId,
    today: today, key: key, parse: parse, addDays: addDays, r2: r2, money: money, dShow: dShow, heb: heb,
    DAYS: DAYS, DAYS1: DAYS1,
    COLORS: COLORS, METHODS: METHODS, LIMITS: LIMITS, group: group, kid: kid, payment: payment, blank: blank, normalize: normalize, orgText: orgText,
    campDays: campDays,
    groupOf: groupOf, kidsOf: kidsOf, sortKids: sortKids, families: families, due: due, paid: paid,
    balances: balances, attCount: attCount,
    kitParts: null, kitDoc: null,
    pageRows: null,
    csv: csv, sample: sample,
    unpack: unpack,
    CREDIT: CREDIT,
    // the printouts' shared parts, for printouts drawn outside Core (the summary's reports)
    kit: null,
    // the morning round and the money: extra camp days, totals, refunds, phone search, messages, dates
    isCampDay: isCampDay, addExtra: addExtra, dropExtra: dropExtra,
    totals: null, afterPay: null, priceFor: null,
    phoneDigits: null, found: null, mobile: null, absentNote: null, waLink: null, dateIn: null,
    // the afternoon: times of the day, late arrivals, who may collect, who is still here
    hhmm: hhmm, clock: null, startOf: null, timeOf: null, isLate: null, setTime: null,
    pickupsOf: null, authorised: null, stillHere: null,
    // classes in their order, counts in Hebrew, the family a kid is counted in
    classRank: classRank, sortClasses: sortClasses, count: count, familyKey: familyKey,
    // the gate's check, the marks of many kids at once, whom to call, refunds, kids of one name
    collector: null, timesCheck: null, arrival: null, markRest: null, unmarkRest: null,
    unmarkedDue: null, refundAsk: null, sharedNames: null, whoIs: null,
    // small pieces the day's rules and the printouts build on
    text: text, field: field, isKey: isKey, pad: pad, put: put, timeEntry: timeEntry, phoneKey: phoneKey, receiptNo: receiptNo
  };
})();

if (typeof module === "object" && module && module.exports) {
  module.exports = Core;
  // The page loads these as scripts of their own; each adds its members to this Core.
  require("./round.js");
  require("./print.js");
}
