// Core's rules of the camp day and its money, added to Core after core.js: arrival and pick-up
// times and who may collect a kid, the marks of many kids at once, the sums of the balances, refunds
// and the prices behind them, search by name or phone, and the messages to parents.
(function (Core) {
  "use strict";

  var own = Object.prototype.hasOwnProperty;
  var DAYS = Core.DAYS, clean = Core.clean, dShow = Core.dShow, due = Core.due, families = Core.families,
    groupOf = Core.groupOf, hhmm = Core.hhmm, key = Core.key, kidsOf = Core.kidsOf, pad = Core.pad, paid = Core.paid,
    parse = Core.parse, phoneKey = Core.phoneKey, put = Core.put, r2 = Core.r2, text = Core.text,
    timeEntry = Core.timeEntry, today = Core.today;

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

  Core.clock = clock;
  Core.startOf = startOf;
  Core.timeOf = timeOf;
  Core.isLate = isLate;
  Core.setTime = setTime;
  Core.pickupsOf = pickupsOf;
  Core.authorised = authorised;
  Core.stillHere = stillHere;
  Core.collector = collector;
  Core.timesCheck = timesCheck;
  Core.arrival = arrival;
  Core.markRest = markRest;
  Core.unmarkRest = unmarkRest;
  Core.unmarkedDue = unmarkedDue;
  Core.refundAsk = refundAsk;
  Core.sharedNames = sharedNames;
  Core.whoIs = whoIs;
  Core.totals = totals;
  Core.afterPay = afterPay;
  Core.priceFor = priceFor;
  Core.phoneDigits = phoneDigits;
  Core.found = found;
  Core.mobile = mobile;
  Core.absentNote = absentNote;
  Core.waLink = waLink;
  Core.dateIn = dateIn;
  // The page's global Core; under Node, the exports core.js has set before requiring this file (a
  // script that declares Core by requiring core.js could not even ask typeof Core meanwhile).
})(typeof module === "object" && module && module.exports ? require("./core.js") : Core);
