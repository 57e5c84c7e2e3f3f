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

  // ---- the afternoon: arrival and pick-up times, who may collect a kid ----

  // The clock of a Date as "HH:MM".
  function clock(dt) {
    return pad(dt.getHours()) + ":" + pad(dt.getMinutes());
  }

  // The hour the camp starts: the settings' own, else the first time written in the daily hours
  // ("8:30–13:00" starts at 08:30); empty when neither says.
  function startOf(s) {
    if (s && s.start) return s.start;
    var m = s && typeof s.hours === "string" ? /(\d{1,2})[:.](\d{2})/.exec(s.hours) : null;
    return m ? hhmm(m[1] + ":" + m[2]) : "";
  }

  // The kid's entry of day k, or null.
  function timeOf(d, k, id) {
    var day = d.times && own.call(d.times, k) ? d.times[k] : null;
    return day && own.call(day, id) ? day[id] : null;
  }

  // Arrived after the start hour (times compare as text, both being HH:MM).
  function isLate(d, k, id) {
    var e = timeOf(d, k, id), st = startOf(d.settings);
    return !!(e && e.in && st && e.in > st);
  }

  // Sets (or with null removes) the kid's entry of day k, dropping emptied days and the map.
  function setTime(d, k, id, e) {
    var entry = e ? timeEntry(e) : null;
    if (entry) {
      if (!d.times) d.times = {};
      if (!own.call(d.times, k)) d.times[k] = {};
      put(d.times[k], id, entry);
      return;
    }
    if (!d.times || !own.call(d.times, k)) return;
    delete d.times[k][id];
    if (!Object.keys(d.times[k]).length) delete d.times[k];
    if (!Object.keys(d.times).length) delete d.times;
  }

  // Everyone who may collect the kid: the parent first (with both phones), then the kid's list.
  function pickupsOf(k) {
    var out = [];
    if (k.parent || k.phone1 || k.phone2) {
      out.push({ name: k.parent || "הורה", relation: "הורה", phone: k.phone1, phone2: k.phone2, parent: true });
    }
    var list = Array.isArray(k.pickups) ? k.pickups : [];
    for (var i = 0; i < list.length; i++) out.push({ name: list[i].name, relation: list[i].relation, phone: list[i].phone });
    return out;
  }

  // Whether name is one of the kid's authorised adults (compared as one-line text).
  function authorised(k, name) {
    var n = clean(name, 60);
    if (!n) return false;
    var list = pickupsOf(k);
    for (var i = 0; i < list.length; i++) if (clean(list[i].name, 60) === n) return true;
    return false;
  }

  var ALONE = "לבד";

  // Who collected kid k, as the gate's check sees it: the name cleaned, and whether it is one of
  // the authorised adults (or "לבד" for a kid whose parents let it go home alone). null for no name.
  function collector(k, name) {
    var by = clean(name, 60);
    if (!by) return null;
    return { by: by, listed: authorised(k, by) || (k.alone === true && by === ALONE) };
  }

  // The times typed for kid k on a day, checked as the gate checks them: clock times, the leaving
  // not before the arriving, and a leaving always with who collected. Gives {error, field} or
  // {entry, ask}: ask is true when the collector is not authorised and was not confirmed before
  // (prev is the kid's entry as it stands). A time removed takes the check-out with it.
  function timesCheck(k, f, prev) {
    var vin = clean(f.in, 10), vout = clean(f.out, 10), tin = hhmm(vin), tout = hhmm(vout);
    if (vin && !tin) return { error: "שעה כותבים כך: 08:15", field: "in" };
    if (vout && !tout) return { error: "שעה כותבים כך: 08:15", field: "out" };
    if (tin && tout && tout < tin) return { error: "שעת היציאה מוקדמת משעת ההגעה.", field: "out" };
    var who = collector(k, f.by);
    if (tout && !who) return { error: "מי אסף? כותבים את שמו, כמו באיסוף.", field: "by" };
    if (who && !tout) return { error: "כותבים גם את שעת היציאה.", field: "out" };
    var entry = {};
    if (tin) entry.in = tin;
    if (tout) {
      entry.out = tout;
      entry.by = who.by;
      if (!who.listed) entry.unlisted = true;
    }
    var known = !!(prev && prev.unlisted && prev.by === (who && who.by));
    return { entry: tin || tout ? entry : null, ask: !!(who && !who.listed && !known) };
  }

  // The arrival time a mark records: the clock now for one kid marked present today, nothing for
  // a mark of many at once or on another day (the moment of such a mark is not when anyone came).
  function arrival(day, single, now) {
    return single && day === key(now) ? clock(now) : "";
  }

  // Marks every kid of the list that has no mark on day k with mark m ("p" or "a"); gives the ids
  // marked, so the same marks can be taken back. Records no times.
  function markRest(d, k, kids, m) {
    var day = own.call(d.att, k) ? d.att[k] : (d.att[k] = {}), ids = [];
    for (var i = 0; i < kids.length; i++) {
      if (own.call(day, kids[i].id)) continue;
      put(day, kids[i].id, m);
      ids.push(kids[i].id);
    }
    return ids;
  }

  // Takes back marks that markRest gave: each kid of ids still marked m on day k loses the mark
  // and its times; a mark changed since stays. Gives how many were taken back.
  function unmarkRest(d, k, ids, m) {
    var day = own.call(d.att, k) ? d.att[k] : null, n = 0;
    if (!day) return 0;
    for (var i = 0; i < ids.length; i++) {
      if (!own.call(day, ids[i]) || day[ids[i]] !== m) continue;
      delete day[ids[i]];
      setTime(d, k, ids[i], null);
      n++;
    }
    if (!Object.keys(day).length) delete d.att[k];
    return n;
  }

  // Whether the kids not marked yet on day k are parents to call at the moment now: on a day
  // gone by, or today from the camp's start hour (08:30 when the settings name none).
  function unmarkedDue(d, k, now) {
    var t = key(now);
    if (k !== t) return k < t;
    return clock(now) >= (startOf(d.settings) || "08:30");
  }

  // The refund question: a refund (negative amount) that returns no more than the kid's credit
  // only gives back an overpayment, and asks nothing (null). Beyond the credit, the difference
  // may also come off the charge: {diff, from, to, price}; null when the price cannot go down.
  function refundAsk(d, k, amount) {
    var a = r2(amount);
    if (!(a < 0)) return null;
    var fee = due(d, k), left = r2(fee.total - paid(d, k)), credit = left < 0 ? -left : 0;
    var diff = r2(Math.min(-a - credit, fee.total));
    if (!(diff > 0)) return null;
    var to = r2(fee.total - diff), price = priceFor(d, k, to);
    return price === null ? null : { diff: diff, from: fee.total, to: to, price: price };
  }

  // Names that two or more of the kids share (compared as one-line text).
  function sharedNames(kids) {
    var seen = new Set(), twice = new Set();
    for (var i = 0; i < kids.length; i++) {
      var n = clean(kids[i].name, 60);
      if (seen.has(n)) twice.add(n); else seen.add(n);
    }
    return twice;
  }

  // What tells kid k apart from another of the same name: group, class and parent, as a line.
  function whoIs(d, k) {
    var g = groupOf(d, k);
    return [g ? g.name : "", k.cls, k.parent].filter(Boolean).join(" · ");
  }

  // The kids of group gid (or "*") marked present on day k and not yet collected, by group in the
  // groups' stored order (kids with no group last), in name order within a group.
  function stillHere(d, k, gid) {
    var marks = d.att[k] || {}, order = new Map(), buckets = [];
    for (var i = 0; i < d.groups.length; i++) order.set(d.groups[i].id, i);
    var kids = kidsOf(d, gid), n = 0;
    for (i = 0; i < kids.length; i++) {
      var kd = kids[i];
      if (!own.call(marks, kd.id) || marks[kd.id] !== "p") continue;
      var e = timeOf(d, k, kd.id);
      if (e && e.out) continue;
      var at = order.has(kd.group) ? order.get(kd.group) : d.groups.length;
      if (!buckets[at]) buckets[at] = { group: at < d.groups.length ? d.groups[at] : null, kids: [] };
      buckets[at].kids.push(kd);
      n++;
    }
    return { count: n, groups: buckets.filter(Boolean) };
  }

  // ---- money: what is still owed, credits and refunds ----

  // Sums over balances. What families still owe is the sum of the positive balances alone: one
  // family's overpayment is money the camp owes back (a credit), never less debt for another.
  function totals(list) {
    var due = 0, got = 0, owed = 0, credit = 0, open = 0, credited = 0;
    for (var i = 0; i < list.length; i++) {
      var b = list[i];
      due += b.due.total;
      got += b.paid;
      if (b.left > 0) { owed += b.left; open++; } else if (b.left < 0) { credit -= b.left; credited++; }
    }
    return { due: r2(due), paid: r2(got), owed: r2(owed), credit: r2(credit), open: open, credited: credited };
  }

  // The kid's sibling discount as a share of its base price (0 for a first child or no family).
  function sibShare(d, k, fam) {
    var list = (fam || families(d)).get(phoneKey(k.phone1)) || [];
    return list.length > 1 && list.indexOf(k) > 0 ? d.settings.sib / 100 : 0;
  }

  // What recording `amount` for kid k would leave: left now, left after, and the credit it would
  // make (0 when the payment stays within what is owed), with what the kid's siblings still owe.
  function afterPay(d, k, amount) {
    var fam = families(d), left = r2(due(d, k, fam).total - paid(d, k)), after = r2(left - r2(amount));
    var sibs = fam.get(phoneKey(k.phone1)) || [], others = 0;
    for (var i = 0; i < sibs.length; i++) {
      if (sibs[i] === k) continue;
      var l = r2(due(d, sibs[i], fam).total - paid(d, sibs[i]));
      if (l > 0) others += l;
    }
    return { left: left, after: after, credit: r2(amount) > 0 && after < 0 ? -after : 0, siblings: r2(others) };
  }

  // The special price that makes kid k owe `want` after its discounts, so a refund can lower the
  // charge by the refunded amount. The sibling discount is a share of the price rounded to cents,
  // so the price found first is moved by cents until the total is exactly `want`. null when no
  // price can do it (a sibling discount of 100% already makes the total 0).
  function priceFor(d, k, want) {
    want = r2(Math.max(0, want));
    if (want === 0) return 0;
    var f = sibShare(d, k), disc = k.disc;
    if (f >= 1) return null;
    var total = function (x) { return r2(Math.max(0, x - (f ? r2(x * d.settings.sib / 100) : 0) - disc)); };
    var p = r2((want + disc) / (1 - f));
    for (var i = 0; i < 4 && total(p) > want; i++) p = r2(p - 0.01);
    for (i = 0; i < 4 && total(p) < want; i++) p = r2(p + 0.01);
    if (total(p) !== want || p > 1000000) return null;
    return p;
  }

  // ---- search, phones and the morning's messages ----

  // The digits of a phone in the local form: an international +972 (or 00972) becomes the leading 0.
  function phoneDigits(p) {
    var s = phoneKey(p);
    if (s.indexOf("00972") === 0) s = s.slice(5);
    else if (s.indexOf("972") === 0 && s.length >= 11) s = s.slice(3);
    else return s;
    return s.charAt(0) === "0" ? s : "0" + s;
  }

  var PHONE_Q = /^\+?[\d\s()\-.]+$/;

  // A search: the text as typed anywhere in the texts, or a text of digits (with dashes, spaces,
  // brackets or a leading +972) anywhere in one of the phones, however the phone was written.
  function found(q, texts, phones) {
    if (!q) return true;
    if (texts.join(" ").indexOf(q) >= 0) return true;
    if (!PHONE_Q.test(q)) return false;
    var dq = phoneDigits(q);
    if (dq.length < 3) return false;
    for (var i = 0; i < phones.length; i++) if (phoneDigits(phones[i]).indexOf(dq) >= 0) return true;
    return false;
  }

  // The international number (972 and nine digits) of an Israeli mobile phone: the first number
  // written in the field, so "052-1234567 אמא" still counts. Empty for any other phone.
  function mobile(p) {
    var m = /\+?\d[\d\s()\-.]*\d/.exec(p === null || p === undefined ? "" : text(p));
    var ds = m ? phoneDigits(m[0]) : "";
    return /^05\d{8}$/.test(ds) ? "972" + ds.slice(1) : "";
  }

  // A short message to the parents of a kid marked absent on day k, naming the kid and the day.
  function absentNote(d, kd, k) {
    var when = (k === today() ? "היום, " : "ב") + "יום " + DAYS[parse(k).getDay()] + " " + dShow(k);
    return "שלום, כאן " + (d.settings.name || "הקייטנה") + ". " + kd.name + " לא הגיע/ה " + when + ". הכל בסדר?";
  }

  // A WhatsApp link with that message, or empty text when the phone is no mobile number.
  function waLink(phone, message) {
    var m = mobile(phone);
    return m ? "https://wa.me/" + m + "?text=" + encodeURIComponent(message) : "";
  }

  // A date as people here type it: D.M.YYYY (points, slashes or hyphens between, a two-digit year
  // meaning 20YY), or a date key. The date key, or empty text when it names no real date.
  function dateIn(v) {
    if (typeof v !== "string") return "";
    var t = v.trim(), m, y, mo, da;
    if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t))) { y = +m[1]; mo = +m[2]; da = +m[3]; }
    else if ((m = /^(\d{1,2})\s*[./-]\s*(\d{1,2})\s*[./-]\s*(\d{4}|\d{2})$/.exec(t))) {
      da = +m[1]; mo = +m[2]; y = m[3].length === 2 ? 2000 + +m[3] : +m[3];
    } else return "";
    if (y < 1900 || mo < 1 || mo > 12 || da < 1 || da > 31) return "";
    var dt = new Date(y, mo - 1, da);
    return dt.getMonth() === mo - 1 && dt.getDate() === da ? key(dt) : "";
  }

  // ---- printouts ----

  // The maker's site: a build setting, written into the page texts when they are embedded.
  var SITE = "@SITE_URL@";
  var CREDIT = "נבנה ע״י Halvesk · לכל התוכנות החינמיות: " + SITE;

  // A CSS string literal of any text.
  function cssString(v) {
    return "\"" + v.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, "\\a ") + "\"";
  }

  var KIT_CSS =
    // No page margin at all: a browser printing with its header and footer on has nowhere to put
    // its date, title and address. The body's padding, repeated on every page (clone), keeps the
    // content's margins instead.
    "@page{size:A4 portrait;margin:0}" +
    "*{box-sizing:border-box}" +
    "html,body{margin:0;background:#fff;color:#18213d;font-family:'Segoe UI',Arial,sans-serif;font-size:10.5pt;" +
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}" +
    "@media print{body{padding:12mm 12mm 15mm;box-decoration-break:clone;-webkit-box-decoration-break:clone}}" +
    ".pg+.pg,.pgx{break-before:page}" +
    ".hd{display:flex;justify-content:space-between;align-items:flex-end;gap:6mm;" +
    "border-bottom:2.5px solid var(--c,#0b1d49);padding-bottom:3mm;margin-bottom:4mm}" +
    ".hd h1{margin:0;font-size:18pt;color:var(--c,#0b1d49)}" +
    ".hd p{margin:0;color:#5a6788;text-align:left}" +
    ".hd h1,.hd p{min-width:0;overflow-wrap:anywhere}" +
    ".hd p{flex:0 1 auto;max-width:45%}" +
    // Fixed column shares: one long value wraps in its own cell instead of squeezing the others
    // or pushing the table past the paper's edge; a word longer than its cell breaks anywhere.
    "table{width:100%;border-collapse:collapse;table-layout:fixed}" +
    "th,td{overflow-wrap:anywhere}" +
    "th{background:var(--c,#0b1d49);color:#fff;padding:1.6mm 2mm;text-align:right;font-weight:600;font-size:9.5pt}" +
    "td{padding:1.6mm 2mm;border-bottom:1px solid #e3e7f0;vertical-align:top}" +
    "tr{break-inside:avoid}" +
    "td.n{text-align:left;direction:ltr}" +
    // A phone as typed takes its own direction (dir=auto), so "052-1234567 אמא בעבודה" reads
    // number first; a number never breaks at its hyphens, and a long one gets smaller type to fit.
    "td.ph{text-align:right}" +
    ".nb{white-space:nowrap}.nb.sm{font-size:85%}" +
    // An amount reads the same everywhere, left to right with "₪" after it, and never wraps.
    ".cash{white-space:nowrap}" +
    ".nt{color:#b3261e;font-weight:600}" +
    ".dense td{font-size:9pt}.dense th{font-size:8.5pt}" +
    ".grid{width:auto}" +
    ".grid th,.grid td{border:1px solid #c9d0e0;text-align:center;padding:1.2mm .8mm}" +
    ".grid th{font-size:8.5pt}" +
    ".grid td.nm{text-align:right;padding-right:2mm}" +
    ".grid td{height:8mm}" +
    ".tags{display:grid;grid-template-columns:1fr 1fr;gap:5mm}" +
    // The content starts below the colour band; what does not fit overflows downwards, never
    // into the band (safe centring), and the print page shrinks a name that would.
    ".tag{position:relative;overflow:hidden;height:58mm;border:2px solid var(--c,#0b1d49);border-radius:5mm;padding:11mm 5mm 4mm;" +
    "display:flex;flex-direction:column;align-items:center;justify-content:safe center;text-align:center;break-inside:avoid}" +
    ".tag::before{content:\"\";position:absolute;top:0;left:0;right:0;height:9mm;background:var(--c,#0b1d49)}" +
    ".tag b{font-size:24pt;color:#0b1d49;line-height:1.15;overflow-wrap:anywhere;max-width:100%}" +
    ".tag b.m{font-size:18pt}.tag b.s{font-size:14pt}" +
    ".tag .g,.tag small{overflow-wrap:anywhere;max-width:100%}" +
    ".tag .g{font-size:13pt;color:var(--c,#0b1d49);font-weight:700;margin-top:2mm}" +
    ".tag small{color:#5a6788;margin-top:1.5mm}" +
    ".rc{border:2px solid #0b1d49;border-radius:4mm;padding:7mm 8mm;max-width:150mm;margin:0 auto}" +
    ".rc h1{font-size:18pt;color:#0b1d49;text-align:center;margin:0 0 4mm}" +
    ".rc .org{color:#5a6788;font-size:9pt;margin-bottom:3mm;overflow-wrap:anywhere}" +
    ".rc td{border-bottom:1px dotted #c9d0e0}" +
    ".rc table{table-layout:auto}" +
    ".rc+.rc{break-before:page}" +
    ".big{font-size:15pt;font-weight:800}" +
    // Fixed blocks repeat on every printed page; the page has no margin, so the credit stands on
    // the paper itself, its line ending 7 mm above the edge, clear of the 3-5 mm printers leave blank.
    ".cr{position:fixed;bottom:0;left:0;right:0;text-align:center;color:#8a93ab;font-size:8pt;direction:rtl}" +
    "@media print{.cr{bottom:7mm}}" +
    // The print page splits long tables into pages of this height (the page's content area); on
    // screen the body has the printed width, so what it measures is what the paper will hold.
    ":root{--room:270mm}@media screen{body{width:186mm;margin:0 auto}}";

  // The attendance sheet is wide: landscape, with its own margins.
  var SHEET_PAGE = "@page{size:A4 landscape;margin:0}@media print{body{padding:9mm 8mm 13mm}}" +
    ":root{--room:188mm}@media screen{body{width:281mm}}";

  // Day columns of one attendance block, at most; a longer camp prints its days in further blocks
  // of even size (16 days as one block, 21 as 11 and 10), each column of a fixed width.
  var SHEET_DAYS = 20;
  var SHEET_NAME_MM = 65, SHEET_DAY_MM = 10.8;
  var TAGS_PER_PAGE = 8;

  var NO_GROUP = "בלי קבוצה";
  // Twelve underscores to sign on (built, since runs of underscores look like page placeholders).
  var SIGN_LINE = "_".repeat(12);

  function cells(tag, list) {
    var out = "";
    for (var i = 0; i < list.length; i++) out += "<" + tag + ">" + list[i] + "</" + tag + ">";
    return out;
  }

  function head(list) {
    return "<thead><tr>" + cells("th", list) + "</tr></thead>";
  }

  // A run of digits and hyphens (a phone number, "+972-52-..." too): kept on one line; from 12
  // characters in smaller type so it still fits its column, and past 15 (no real number) free to
  // break, so it never runs out of its cell.
  var NUMBER_RUN = /\+?\d[\d-]*\d/g;

  // A phone field as typed, maybe with words ("052-1234567 אמא בעבודה עד 16"): isolated in its own
  // direction, so the number stays where it was written in the text's reading order.
  function tel(v) {
    var s = v === null || v === undefined ? "" : text(v);
    if (!s) return "";
    var out = "", at = 0, m;
    NUMBER_RUN.lastIndex = 0;
    while ((m = NUMBER_RUN.exec(s))) {
      var run = m[0];
      out += esc(s.slice(at, m.index)) + (run.length > 15 ? esc(run) :
        "<span class=\"nb" + (run.length > 11 ? " sm" : "") + "\">" + esc(run) + "</span>");
      at = m.index + run.length;
    }
    return "<span dir=\"auto\">" + out + esc(s.slice(at)) + "</span>";
  }

  // Notes keep the lines they were written in; empty lines between them are left out.
  function noteText(v) {
    return text(v === null || v === undefined ? "" : v).split(/\r\n?|\n/).map(function (l) { return l.trim(); })
      .filter(Boolean).map(esc).join("<br>");
  }

  // An amount as one left-to-right piece ("−250.50 ₪"), never wrapped; only a sum beyond any real
  // camp's (ten million) may wrap rather than run out of its cell.
  function cash(n) {
    return "<span dir=\"ltr\"" + (Math.abs(n) < 1e7 ? " class=\"cash\"" : "") + ">" + money(n) + "</span>";
  }

  // Column shares in percent, so the longest values wrap inside their cells.
  function cols(shares) {
    var out = "<colgroup>";
    for (var i = 0; i < shares.length; i++) out += "<col" + (shares[i] ? " style=\"width:" + shares[i] + "%\"" : "") + ">";
    return out + "</colgroup>";
  }

  // A phone column holds a number of 11 digits on one line; notes get the widest share.
  var LIST_COLS = [6, 17, 7, 18, 15, 15, 22];
  // The whole camp on few pages: smaller type, and the notes get near a third of the width, so a
  // long note takes fewer lines; a group's name up to three.
  var EMERGENCY_COLS = [15, 15, 13, 13, 13, 31];
  // Amount columns hold "999,999.99 ₪" in bold on one line.
  var DEBT_COLS = [19, 17, 15, 16, 16, 17];

  // Rows per page for rows of the given heights on pages that hold room: the fewest pages, then
  // each page takes its even share of what is left (a row counts as in when its middle is), so no
  // page is left with one lonely row that a balanced split avoids. A row taller than a page gets a
  // page to itself.
  function pageRows(heights, room) {
    var n = heights.length;
    function pagesFrom(at) {
      var pages = 0, used = 0;
      for (var j = at; j < n; j++) {
        if (j === at || used + heights[j] > room) { pages++; used = 0; }
        used += heights[j];
      }
      return pages;
    }
    var left = pagesFrom(0), out = [], at = 0, rest = 0, i;
    for (i = 0; i < n; i++) rest += heights[i];
    while (at < n) {
      var target = rest / left, used = 0, count = 0;
      // Rows that fit on this page, then as many of them as its share wants, but never so few
      // that what remains needs more pages than are left.
      var most = 0;
      for (i = at; i < n && (most === 0 || used + heights[i] <= room); i++) { used += heights[i]; most++; }
      used = 0;
      while (count < most && (count === 0 || used + heights[at + count] / 2 <= target)) used += heights[at + count++];
      while (count < most && pagesFrom(at + count) > left - 1) used += heights[at + count++];
      out.push(count);
      at += count;
      rest -= used;
      left--;
    }
    return out;
  }

  // Heading at the start, a two-line paragraph at the end.
  function header(title, line1, line2) {
    return "<div class=\"hd\"><h1>" + title + "</h1><p>" + line1 + "<br>" + line2 + "</p></div>";
  }

  function page(color, inner) {
    return "<div class=\"pg\" style=\"--c:" + color + "\">" + inner + "</div>";
  }

  // The groups in stored order, then the grey no-group entry when some active child has none;
  // one named group alone (or nothing when no group has that id).
  function groupsToPrint(d, want) {
    if (typeof want === "string" && want !== "" && want !== "*") {
      var g = byId(d.groups, want);
      return g ? [g] : [];
    }
    if (want !== undefined && want !== null && typeof want !== "string") return [];
    var out = d.groups.slice();
    for (var i = 0; i < d.kids.length; i++) {
      if (d.kids[i].active && !d.kids[i].group) {
        out.push({ id: "", name: NO_GROUP, lead: "", phone: "", color: "#5a6788", place: "" });
        break;
      }
    }
    return out;
  }

  // The counsellor (with the phone only where asked for), else the camp's dates.
  function leadLine(g, withPhone, range) {
    if (!g.lead) return range;
    return "מדריך: " + esc(g.lead) + (withPhone && g.phone ? " · " + tel(g.phone) : "");
  }

  function kitLists(c) {
    var out = "";
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), rows = "";
      for (var j = 0; j < kids.length; j++) {
        var k = kids[j];
        rows += "<tr><td>" + (j + 1) + "</td><td><b>" + esc(k.name) + "</b></td><td>" + esc(k.cls) + "</td><td>" +
          esc(k.parent) + "</td><td class=\"ph\">" + tel(k.phone1) + "</td><td class=\"ph\">" + tel(k.phone2) +
          "</td><td class=\"nt\">" + noteText(k.notes) + "</td></tr>";
      }
      out += page(g.color,
        header(esc(g.name) + " · " + count(kids.length, "ילד אחד", "ילדים"), c.camp, leadLine(g, true, c.range)) +
        "<table>" + cols(LIST_COLS) + head(["#", "שם", "כיתה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"]) +
        "<tbody>" + rows + "</tbody></table>");
    }
    return out;
  }

  // The camp days in blocks of at most SHEET_DAYS, as even as they go: a short last block would
  // cost every group a page of its own.
  function dayBlocks(days) {
    var n = Math.ceil(days.length / SHEET_DAYS), out = [];
    for (var i = 0, at = 0; i < n; i++) {
      var size = Math.ceil((days.length - at) / (n - i));
      out.push(days.slice(at, at + size));
      at += size;
    }
    return out.length ? out : [[]];
  }

  // Every camp day; each group prints its blocks one after another, every block on a page of its
  // own with the group's heading. Columns have a fixed width, so a short block is a narrow table.
  function kitSheet(c) {
    var blocks = dayBlocks(c.days), i, j, b;
    var tops = blocks.map(function (days) {
      var top = ["שם"];
      for (var x = 0; x < days.length; x++) {
        var dk = days[x];
        top.push(DAYS1[parse(dk).getDay()] + "<br>" + Number(dk.slice(8, 10)) + "." + Number(dk.slice(5, 7)));
      }
      return head(top);
    });
    var widths = blocks.map(function (days) {
      if (!days.length) return { table: "", cols: cols([0]) };
      var out = "<colgroup><col style=\"width:" + SHEET_NAME_MM + "mm\">";
      for (var x = 0; x < days.length; x++) out += "<col style=\"width:" + SHEET_DAY_MM + "mm\">";
      var total = Math.round((SHEET_NAME_MM + SHEET_DAY_MM * days.length) * 10) / 10;
      return { table: " style=\"width:" + total + "mm\"", cols: out + "</colgroup>" };
    });
    var out = "";
    for (var gi = 0; gi < c.groups.length; gi++) {
      var g = c.groups[gi], kids = kidsOf(c.d, g.id);
      for (b = 0; b < blocks.length; b++) {
        var days = blocks[b], marks = [], rows = "";
        for (i = 0; i < days.length; i++) marks.push(c.d.att[days[i]] || null);
        for (j = 0; j < kids.length; j++) {
          var k = kids[j], row = "<tr><td class=\"nm\">" + esc(k.name) + "</td>";
          for (i = 0; i < days.length; i++) {
            var m = marks[i] && own.call(marks[i], k.id) ? marks[i][k.id] : "";
            row += "<td>" + (m === "p" ? "✓" : m === "a" ? "✗" : "") + "</td>";
          }
          rows += row + "</tr>";
        }
        out += page(g.color,
          header("דף נוכחות · " + esc(g.name), c.camp, leadLine(g, false, c.range)) +
          "<table class=\"grid\"" + widths[b].table + ">" + widths[b].cols + tops[b] + "<tbody>" + rows + "</tbody></table>");
      }
    }
    return out;
  }

  // The name on a tag: smaller type for a long name, so it stays inside the tag.
  function tagName(name) {
    var n = name.length;
    return (n > 30 ? "<b class=\"s\">" : n > 16 ? "<b class=\"m\">" : "<b>") + esc(name) + "</b>";
  }

  // Every group starts on a sheet of its own, so each counsellor gets their own group's tags.
  function kitTags(c) {
    var out = "";
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), tags = [];
      for (var j = 0; j < kids.length; j++) {
        tags.push("<div class=\"tag\" style=\"--c:" + g.color + "\">" + tagName(kids[j].name) + "<div class=\"g\">" +
          esc(g.name) + "</div><small>" + c.camp + "</small></div>");
      }
      for (var p = 0; p < tags.length; p += TAGS_PER_PAGE) {
        out += "<div class=\"pg\"><div class=\"tags\">" + tags.slice(p, p + TAGS_PER_PAGE).join("") + "</div></div>";
      }
    }
    return out;
  }

  function kitEmergency(c) {
    var kids = kidsOf(c.d, "*"), rows = "";
    for (var i = 0; i < kids.length; i++) {
      var k = kids[i], g = groupOf(c.d, k);
      rows += "<tr><td><b>" + esc(k.name) + "</b></td><td>" + (g ? esc(g.name) : "") + "</td><td>" + esc(k.parent) +
        "</td><td class=\"ph\">" + tel(k.phone1) + "</td><td class=\"ph\">" + tel(k.phone2) +
        "</td><td class=\"nt\">" + noteText(k.notes) + "</td></tr>";
    }
    return header("רשימת חירום · כל הילדים", c.camp, c.range) +
      "<table class=\"dense\">" + cols(EMERGENCY_COLS) + head(["שם", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"]) +
      "<tbody>" + rows + "</tbody></table>";
  }

  function kitDebts(c) {
    var list = balances(c.d), rows = "", n = 0, sum = 0, back = "", m = 0, credit = 0;
    for (var i = 0; i < list.length; i++) {
      var b = list[i];
      if (b.left < 0) {
        m++;
        credit -= b.left;
        back += "<tr><td><b>" + esc(b.k.name) + "</b></td><td>" + esc(b.k.parent) + "</td><td class=\"ph\">" +
          tel(b.k.phone1) + "</td><td class=\"n\">" + cash(b.due.total) + "</td><td class=\"n\">" + cash(b.paid) +
          "</td><td class=\"n\"><b>" + cash(-b.left) + "</b></td></tr>";
      }
      if (!(b.left > 0)) continue;
      n++;
      sum += b.left;
      rows += "<tr><td><b>" + esc(b.k.name) + "</b></td><td>" + esc(b.k.parent) + "</td><td class=\"ph\">" +
        tel(b.k.phone1) + "</td><td class=\"n\">" + cash(b.due.total) + "</td><td class=\"n\">" + cash(b.paid) +
        "</td><td class=\"n\"><b>" + cash(b.left) + "</b></td></tr>";
    }
    // What families owe is the positive balances alone; an overpayment is money owed back to
    // its family, listed apart as a credit and never netted against another family's debt.
    var out = header("יתרות לתשלום · " + count(n, "ילד אחד", "ילדים"), c.camp,
      "סה״כ " + cash(r2(sum)) + (m ? " · זיכוי " + cash(r2(credit)) : "")) +
      "<table>" + cols(DEBT_COLS) + head(["שם", "הורה", "טלפון", "מחיר", "שולם", "יתרה"]) + "<tbody>" + rows +
      "</tbody></table>";
    if (m) {
      out += header("זיכוי · " + count(m, "ילד אחד", "ילדים"), c.camp, "סה״כ זיכוי " + cash(r2(credit))) +
        "<table>" + cols(DEBT_COLS) + head(["שם", "הורה", "טלפון", "מחיר", "שולם", "זיכוי"]) + "<tbody>" + back +
        "</tbody></table>";
    }
    return out;
  }

  function receiptKid(c, id) {
    var k = typeof id === "string" ? byId(c.d.kids, id) : null;
    return k || kid();
  }

  // The receipt's running number as the request gives it: a whole number from 1, else none.
  function receiptNo(v) {
    return typeof v === "number" && isFinite(v) && v >= 1 && v <= LIMIT_RECEIPT_NO && Math.floor(v) === v ? v : 0;
  }

  // One framed block; the print page fits it on one page (smaller type for many payments), or,
  // past what any type size holds, repeats its heading and the child's name on the next.
  function kitReceipt(c, k, no) {
    var d = c.d, fee = due(d, k), got = paid(d, k), left = r2(fee.total - got);
    var rows = [["שם הילד", "<b>" + esc(k.name) + "</b>"], ["הורה", esc(k.parent)], ["מחיר הקייטנה", cash(fee.base), 1]];
    if (fee.sib !== 0) rows.push(["הנחת אחים", cash(-fee.sib), 1]);
    if (fee.disc !== 0) rows.push(["הנחה", cash(-fee.disc), 1]);
    for (var i = 0; i < d.pays.length; i++) {
      var p = d.pays[i];
      if (p.kid !== k.id) continue;
      // A negative payment is money given back, and the receipt says so.
      rows.push([(p.amount < 0 ? "החזר " : "שולם ") + dShow(p.date) + " · " + METHODS[p.method] + (p.note ? " · " + esc(p.note) : ""),
        cash(p.amount), 1]);
    }
    var body = "";
    for (i = 0; i < rows.length; i++) {
      body += "<tr><td>" + rows[i][0] + "</td><td" + (rows[i][2] ? " class=\"n\"" : "") + ">" + rows[i][1] + "</td></tr>";
    }
    body += left > 0
      ? "<tr><td class=\"big\">נשאר לשלם</td><td class=\"big n\">" + cash(left) + "</td></tr>"
      : left < 0
        ? "<tr><td class=\"big\">זיכוי</td><td class=\"big n\">" + cash(-left) + "</td></tr>"
        : "<tr><td class=\"big\">שולם במלואו</td><td class=\"big n\">✓</td></tr>";
    var org = d.settings.org ? "<div class=\"org\">" + noteText(d.settings.org) + "</div>" : "";
    return "<div class=\"rc\">" + org + "<h1>אישור תשלום" + (no ? " מס׳ " + no : "") + "</h1>" +
      "<div class=\"sub\" style=\"text-align:center;color:#5a6788;margin-bottom:5mm\">" + c.camp + " · " + c.range + "</div>" +
      "<table>" + body + "</table>" +
      "<div class=\"sign\" style=\"display:flex;justify-content:space-between;margin-top:12mm\"><span>תאריך: " + dShow(today()) +
      "</span><span>חתימה: " + SIGN_LINE + "</span></div></div>";
  }

  var PICKUP_COLS = [20, 26, 40, 14];
  var LOG_COLS = [34, 14, 14, 38];

  // For the gate: per group, every kid with the adults who may collect it.
  function kitPickups(c) {
    var out = "";
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), rows = "";
      for (var j = 0; j < kids.length; j++) {
        var k = kids[j], parent = esc(k.parent) + [k.phone1, k.phone2].filter(Boolean).map(function (ph) {
          return "<br>" + tel(ph);
        }).join("");
        var others = (k.pickups || []).map(function (p) {
          return esc(p.name) + (p.relation ? " (" + esc(p.relation) + ")" : "") +
            (p.phone ? " " + tel(p.phone) : "");
        }).join("<br>");
        rows += "<tr><td><b>" + esc(k.name) + "</b></td><td>" + parent + "</td><td>" + others + "</td><td>" +
          (k.alone ? "<b>הולך/ת לבד</b>" : "") + "</td></tr>";
      }
      out += page(g.color,
        header("מורשים לאסוף · " + esc(g.name), c.camp, leadLine(g, true, c.range)) +
        "<table>" + cols(PICKUP_COLS) + head(["שם", "הורה", "מורשים נוספים לאסוף", "הולך/ת לבד"]) +
        "<tbody>" + rows + "</tbody></table>");
    }
    return out;
  }

  // One day's round: per group, each kid marked present, when it came, when it left and with whom.
  function kitLog(c, day) {
    var out = "", marks = c.d.att[day] || {}, title = "יום " + DAYS[parse(day).getDay()] + " " + dShow(day);
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), rows = "", n = 0, left = 0;
      for (var j = 0; j < kids.length; j++) {
        var k = kids[j];
        if (!own.call(marks, k.id) || marks[k.id] !== "p") continue;
        var e = timeOf(c.d, day, k.id) || {};
        n++;
        if (e.out) left++;
        rows += "<tr><td><b>" + esc(k.name) + "</b></td><td class=\"ph\">" + (e.in || "") + "</td><td class=\"ph\">" +
          (e.out || "") + "</td><td>" + esc(e.by || (e.out ? "" : "עוד לא נאסף")) +
          (e.unlisted ? " <span class=\"nt\">⚠️ לא ברשימת המורשים</span>" : "") + "</td></tr>";
      }
      out += page(g.color,
        header("הגעה ואיסוף · " + esc(g.name), c.camp + " · " + title, "הגיעו " + n + " · נאספו " + left) +
        "<table>" + cols(LOG_COLS) + head(["שם", "הגיע", "יצא", "נאסף ע״י"]) +
        "<tbody>" + rows + "</tbody></table>");
    }
    return out;
  }

  var KIT_TITLES = {
    lists: "רשימות קבוצות", sheet: "דף נוכחות", tags: "תגי שם",
    emergency: "רשימת חירום", debts: "יתרות לתשלום", pickups: "מורשים לאסוף", log: "הגעה ואיסוף"
  };

  // One printout of a print request: its window title, style sheet and body. Reads only the
  // request and the clock; every text from the document goes through esc.
  function kitParts(request) {
    var req = request !== null && typeof request === "object" ? request : {};
    var d = normalize(field(req, "data"));
    var kind = field(req, "kind");
    if (kind === undefined || kind === null || kind === "") kind = "lists";
    var s = d.settings;
    var c = {
      d: d,
      camp: esc(s.name || "הקייטנה"),
      range: dShow(s.from) + " עד " + dShow(s.to),
      days: campDays(d),
      groups: groupsToPrint(d, field(req, "group"))
    };
    var title = "", body = "", css = KIT_CSS;
    if (kind === "lists") body = kitLists(c);
    else if (kind === "sheet") { body = kitSheet(c); css += SHEET_PAGE; }
    else if (kind === "tags") body = kitTags(c);
    else if (kind === "emergency") body = kitEmergency(c);
    else if (kind === "debts") body = kitDebts(c);
    else if (kind === "pickups") body = kitPickups(c);
    else if (kind === "log") {
      var day = field(req, "day");
      body = kitLog(c, isKey(day) ? day : today());
    }
    else if (kind === "receipt") {
      var k = receiptKid(c, field(req, "kid"));
      title = "אישור תשלום · " + k.name;
      body = kitReceipt(c, k, receiptNo(field(req, "no")));
    }
    if (typeof kind === "string" && own.call(KIT_TITLES, kind)) title = KIT_TITLES[kind];
    return { title: title, css: css, body: body + "<div class=\"cr\">" + esc(CREDIT) + "</div>" };
  }

  // ---- the same printouts as Word documents ----

  var DOC_KINDS = { lists: 1, emergency: 1, debts: 1 };
  // Word's cells keep wider margins than the print page's: the phones take a little more.
  var EMERGENCY_DOC_COLS = [14, 13, 13, 15, 15, 30];
  var INK = "0B1D49", GREY = "5A6788", NOTE = "B3261E";

  function docHex(color) {
    return color.replace("#", "").toUpperCase();
  }

  function docCell(text, opts) {
    var o = opts || {};
    // 10 points: a phone's number fits its column on one line.
    return { paras: [[{ text: text === null || text === undefined ? "" : String(text), b: !!o.b, color: o.color || "", size: 10 }]], shade: o.shade || "" };
  }

  // A heading, the camp's lines under it, and a table whose first row is its header row.
  function docSection(blocks, color, title, lines, heads, widths, rows) {
    var c = docHex(color);
    blocks.push({ t: "h1", runs: [{ text: title, color: c }] });
    blocks.push({ t: "p", runs: [{ text: lines.join("\n"), color: GREY }], space: 6 });
    blocks.push({ t: "table", head: true, widths: widths,
      rows: [heads.map(function (h) { return docCell(h, { b: true, color: "FFFFFF", shade: c }); })].concat(rows) });
  }

  // The group lists, the emergency list and the open balances as a Doc for /api/docx, for a
  // director to edit before printing: the same records in the same order as the print page's
  // (the same groups, kids and balances), as plain text; Word keeps a note's lines.
  function kitDoc(request) {
    var req = request !== null && typeof request === "object" ? request : {};
    var d = normalize(field(req, "data"));
    var kind = field(req, "kind");
    if (kind === undefined || kind === null || kind === "") kind = "lists";
    if (typeof kind !== "string" || !own.call(DOC_KINDS, kind)) return { title: "", credit: CREDIT, blocks: [] };
    var s = d.settings, camp = s.name || "הקייטנה", range = dShow(s.from) + " עד " + dShow(s.to), blocks = [];
    if (kind === "lists") {
      groupsToPrint(d, field(req, "group")).forEach(function (g, i) {
        var kids = kidsOf(d, g.id);
        if (i) blocks.push({ t: "break" });
        docSection(blocks, g.color, g.name + " · " + count(kids.length, "ילד אחד", "ילדים"),
          [camp, g.lead ? "מדריך: " + g.lead + (g.phone ? " · " + g.phone : "") : range],
          ["#", "שם", "כיתה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"], LIST_COLS,
          kids.map(function (k, j) {
            return [docCell(j + 1), docCell(k.name, { b: true }), docCell(k.cls), docCell(k.parent), docCell(k.phone1),
              docCell(k.phone2), docCell(k.notes, { b: true, color: NOTE })];
          }));
      });
    } else if (kind === "emergency") {
      docSection(blocks, "#" + INK, "רשימת חירום · כל הילדים", [camp, range],
        ["שם", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"], EMERGENCY_DOC_COLS,
        kidsOf(d, "*").map(function (k) {
          var g = groupOf(d, k);
          return [docCell(k.name, { b: true }), docCell(g ? g.name : ""), docCell(k.parent), docCell(k.phone1),
            docCell(k.phone2), docCell(k.notes, { b: true, color: NOTE })];
        }));
    } else {
      var owe = [], back = [], sum = 0, credit = 0;
      balances(d).forEach(function (b) {
        var row = function (left) {
          return [docCell(b.k.name, { b: true }), docCell(b.k.parent), docCell(b.k.phone1), docCell(money(b.due.total)),
            docCell(money(b.paid)), docCell(money(left), { b: true })];
        };
        if (b.left > 0) { owe.push(row(b.left)); sum += b.left; }
        if (b.left < 0) { back.push(row(-b.left)); credit -= b.left; }
      });
      docSection(blocks, "#" + INK, "יתרות לתשלום · " + count(owe.length, "ילד אחד", "ילדים"),
        [camp, "סה״כ " + money(r2(sum)) + (back.length ? " · זיכוי " + money(r2(credit)) : "")],
        ["שם", "הורה", "טלפון", "מחיר", "שולם", "יתרה"], DEBT_COLS, owe);
      if (back.length) {
        docSection(blocks, "#" + INK, "זיכוי · " + count(back.length, "ילד אחד", "ילדים"), [camp, "סה״כ זיכוי " + money(r2(credit))],
          ["שם", "הורה", "טלפון", "מחיר", "שולם", "זיכוי"], DEBT_COLS, back);
      }
    }
    return { title: KIT_TITLES[kind] + " · " + camp, credit: CREDIT, blocks: blocks };
  }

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

  return {
    esc: esc, clean: clean, num: num, uid: uid, byId: byId,
    today: today, key: key, parse: parse, addDays: addDays, r2: r2, money: money, dShow: dShow, heb: heb,
    DAYS: DAYS, DAYS1: DAYS1,
    COLORS: COLORS, METHODS: METHODS, LIMITS: LIMITS, group: group, kid: kid, payment: payment, blank: blank, normalize: normalize, orgText: orgText,
    campDays: campDays,
    groupOf: groupOf, kidsOf: kidsOf, sortKids: sortKids, families: families, due: due, paid: paid,
    balances: balances, attCount: attCount,
    kitParts: kitParts, kitDoc: kitDoc,
    pageRows: pageRows,
    csv: csv, sample: sample,
    unpack: unpack,
    CREDIT: CREDIT,
    // the printouts' shared parts, for printouts drawn outside Core (the summary's reports)
    kit: { css: KIT_CSS, header: header, cols: cols, head: head, tel: tel, cash: cash, note: noteText, dayBlocks: dayBlocks },
    // the morning round and the money: extra camp days, totals, refunds, phone search, messages, dates
    isCampDay: isCampDay, addExtra: addExtra, dropExtra: dropExtra,
    totals: totals, afterPay: afterPay, priceFor: priceFor,
    phoneDigits: phoneDigits, found: found, mobile: mobile, absentNote: absentNote, waLink: waLink, dateIn: dateIn,
    // the afternoon: times of the day, late arrivals, who may collect, who is still here
    hhmm: hhmm, clock: clock, startOf: startOf, timeOf: timeOf, isLate: isLate, setTime: setTime,
    pickupsOf: pickupsOf, authorised: authorised, stillHere: stillHere,
    // classes in their order, counts in Hebrew, the family a kid is counted in
    classRank: classRank, sortClasses: sortClasses, count: count, familyKey: familyKey,
    // the gate's check, the marks of many kids at once, whom to call, refunds, kids of one name
    collector: collector, timesCheck: timesCheck, arrival: arrival, markRest: markRest, unmarkRest: unmarkRest,
    unmarkedDue: unmarkedDue, refundAsk: refundAsk, sharedNames: sharedNames, whoIs: whoIs
  };
})();

if (typeof module === "object" && module && module.exports) module.exports = Core;
