// Stats: the summer at a glance. Figures of attendance, absences, money and groups counted by the
// same rules as the lists and printouts (Core's camp days, marks and balances), the charts drawn
// from them as SVG markup, and the two printouts of the summary tab. Pure functions, data in and
// text out, so the node tests reach every figure a chart shows.
var Stats = (function (Core) {
  "use strict";

  var esc = Core.esc, money = Core.money, r2 = Core.r2;
  var NO_GROUP = "ללא קבוצה";

  // The kids the camp counts: the active ones, as the attendance screen and the printouts do.
  function activeKids(d) {
    return d.kids.filter(function (k) { return k.active; });
  }

  // Whether kid k is in the group the summary is filtered to: any group for "*" or none given,
  // and for the empty id the kids whose group is no group of the camp.
  function inGroup(k, gid, gm) {
    if (gid === undefined || gid === null || gid === "*") return true;
    var g = k.group && gm.has(k.group) ? k.group : "";
    return g === gid;
  }

  function kidsIn(d, gid, gm) {
    return d.kids.filter(function (k) { return k.active && inGroup(k, gid, gm); });
  }

  // Groups by id, so a big camp's kids find theirs without a search each.
  function groupMap(d) {
    var m = new Map();
    for (var i = 0; i < d.groups.length; i++) if (!m.has(d.groups[i].id)) m.set(d.groups[i].id, d.groups[i]);
    return m;
  }

  // Present, absent and unmarked per camp day, in all and per group; today's day when it is a
  // camp day; the average share of present kids over the camp days so far that have marks. A day
  // after today is `future`: its kids are not unmarked yet, the day has not come. gid: the
  // group the figures are filtered to ("*" or none for all).
  function attendance(d, today, gid) {
    var days = Core.campDays(d), gm = groupMap(d), kids = kidsIn(d, gid, gm);
    var gids = d.groups.map(function (g) { return g.id; }).concat([""]);
    var slot = new Map();
    gids.forEach(function (id, i) { if (!slot.has(id)) slot.set(id, i); });
    var at = kids.map(function (k) { return slot.get(k.group && gm.has(k.group) ? k.group : ""); });
    var ids = kids.map(function (k) { return k.id; });
    var out = [], sumRate = 0, rated = 0;
    for (var i = 0; i < days.length; i++) {
      var marks = d.att[days[i]] || {}, p = 0, a = 0;
      var gp = new Array(gids.length).fill(0), ga = new Array(gids.length).fill(0), gn = new Array(gids.length).fill(0);
      for (var j = 0; j < ids.length; j++) {
        var m = marks[ids[j]];
        if (m === "p") { p++; gp[at[j]]++; } else if (m === "a") { a++; ga[at[j]]++; } else gn[at[j]]++;
      }
      var by = Object.create(null);
      slot.forEach(function (n, id) { by[id] = { p: gp[n], a: ga[n], none: gn[n] }; });
      out.push({ day: days[i], p: p, a: a, none: kids.length - p - a, future: days[i] > today, groups: by });
      if (days[i] <= today && p + a > 0) {
        sumRate += p / (p + a);
        rated++;
      }
    }
    var t = days.indexOf(today);
    return {
      kids: kids.length,
      days: out,
      today: t >= 0 ? out[t] : null,
      average: rated ? sumRate / rated : null,   // share of present kids among the marked
      rated: rated
    };
  }

  // Kids absent two or more camp days running, or on more than `over` camp days in all: the
  // longest run of absences, the number of absent days, the last one. An unmarked day ends a run.
  // Most absent first, then in the lists' order of names.
  function absences(d, over, gid) {
    var days = Core.campDays(d), limit = Math.max(0, Math.floor(Number(over) || 0)), rows = [], gm = groupMap(d);
    var marks = days.map(function (k) { return d.att[k] || {}; });
    kidsIn(d, gid, gm).forEach(function (k) {
      var total = 0, run = 0, longest = 0, last = -1;
      for (var i = 0; i < marks.length; i++) {
        if (marks[i][k.id] === "a") {
          total++;
          run++;
          last = i;
          if (run > longest) longest = run;
        } else run = 0;
      }
      if (longest >= 2 || total > limit) {
        var g = k.group ? gm.get(k.group) : null;
        rows.push({ k: k, group: g ? g.name : NO_GROUP, total: total, run: longest, last: last >= 0 ? days[last] : "" });
      }
    });
    var named = Core.sortKids(rows.map(function (r) { return r.k; })), place = new Map();
    named.forEach(function (k, i) { place.set(k, i); });
    rows.sort(function (x, y) { return y.total - x.total || y.run - x.run || place.get(x.k) - place.get(y.k); });
    return rows;
  }

  // The Sunday that starts the week of a day (weeks in Israel start on Sunday).
  function weekOf(k) {
    return Core.addDays(k, -Core.parse(k).getDay());
  }

  // The sums of the payments screen, by its rules: the balances of the active kids (so a kid who
  // left counts nowhere, nor do the payments made for them), what is still owed being the positive
  // balances alone. Of what was paid, a payment dated after `today` (a post-dated cheque) is
  // `later`: expected on its date, not collected yet. What came in per week and per method
  // (refunds count against them), each split so; the families that owe the most, a family being
  // the siblings of the sibling discount (Core.families), every other kid a family of its own.
  // opts: top (families listed, 10), today (Core.today()), group (the filter, as attendance's).
  function moneyFigures(d, opts) {
    var o = opts || {}, today = o.today || Core.today(), gm = groupMap(d);
    var list = Core.balances(d).filter(function (b) { return inGroup(b.k, o.group, gm); });
    var t = Core.totals(list), counted = new Set(), weeks = new Map(), methods = {}, later = 0, got = 0;
    list.forEach(function (b) { counted.add(b.k.id); });
    for (var i = 0; i < d.pays.length; i++) {
      var p = d.pays[i];
      if (!counted.has(p.kid)) continue;
      var w = weekOf(p.date), wk = weeks.get(w), m = methods[p.method], ahead = p.date > today;
      if (!wk) weeks.set(w, wk = { amount: 0, later: 0 });
      if (!m) methods[p.method] = m = { amount: 0, later: 0 };
      if (ahead) { wk.later += p.amount; m.later += p.amount; later += p.amount; }
      else { wk.amount += p.amount; m.amount += p.amount; got += p.amount; }
    }
    var byWeek = Array.from(weeks.keys()).sort().map(function (w) {
      var x = weeks.get(w);
      return { week: w, amount: r2(x.amount), later: r2(x.later) };
    });
    var byMethod = Object.keys(Core.METHODS).filter(function (m) { return own(methods, m); })
      .map(function (m) { return { method: m, name: Core.METHODS[m], amount: r2(methods[m].amount), later: r2(methods[m].later) }; });
    var fams = new Map();
    list.forEach(function (b) {
      if (!(b.left > 0)) return;
      var key = Core.familyKey(b.k) || ("#" + b.k.id);
      var f = fams.get(key);
      if (!f) fams.set(key, f = { parent: b.k.parent, phone: b.k.phone1, kids: [], members: [], owed: 0 });
      if (!f.parent) f.parent = b.k.parent;
      f.kids.push(b.k.name);
      f.members.push(b.k);
      f.owed += b.left;
    });
    var families = Array.from(fams.values()).map(function (f) { f.owed = r2(f.owed); return f; }).sort(function (x, y) { return y.owed - x.owed; }).slice(0, o.top || 10);
    return { due: t.due, paid: t.paid, collected: r2(got), later: r2(later), owed: t.owed, credit: t.credit,
      open: t.open, credited: t.credited, byWeek: byWeek, byMethod: byMethod, families: families };
  }

  // Names as a Hebrew list: "דן", "דן ורות", "דן, רות ומיכל".
  function andList(names) {
    if (names.length < 2) return names.join("");
    return names.slice(0, -1).join(", ") + " ו" + names[names.length - 1];
  }

  // A reminder to a family that owes: the camp, the kids and the amount left.
  function oweNote(d, f) {
    return "שלום, כאן " + (d.settings.name || "הקייטנה") + ". לתשלום הקייטנה של " + andList(f.kids) +
      " נשארה יתרה של " + money(f.owed) + ". תודה!";
  }

  // Late arrivals: kids marked present whose arrival is after the camp's start hour, per camp day
  // and per kid (most often late first, then in name order). No start hour, no figures.
  function lateFigures(d, gid) {
    var start = Core.startOf(d.settings), days = Core.campDays(d), gm = groupMap(d);
    var kids = new Map(), per = new Map(), out = [], total = 0;
    kidsIn(d, gid, gm).forEach(function (k) { if (!kids.has(k.id)) kids.set(k.id, k); });
    for (var i = 0; start && i < days.length; i++) {
      var day = days[i], marks = d.att[day] || {}, times = d.times && own(d.times, day) ? d.times[day] : null, n = 0;
      if (times) {
        var ids = Object.keys(times);
        for (var j = 0; j < ids.length; j++) {
          var k = kids.get(ids[j]), e = times[ids[j]];
          if (!k || marks[k.id] !== "p" || !e || !e.in || !(e.in > start)) continue;
          n++;
          var r = per.get(k);
          if (!r) per.set(k, r = { k: k, group: groupName(k, gm), count: 0, last: "", at: "" });
          r.count++;
          r.last = day;
          r.at = e.in;
        }
      }
      total += n;
      out.push({ day: day, late: n });
    }
    var rows = Array.from(per.values()), place = new Map();
    Core.sortKids(rows.map(function (r) { return r.k; })).forEach(function (k, n) { place.set(k, n); });
    rows.sort(function (x, y) { return y.count - x.count || place.get(x.k) - place.get(y.k); });
    return { start: start, total: total, days: out, kids: rows };
  }

  function groupName(k, gm) {
    var g = k.group ? gm.get(k.group) : null;
    return g ? g.name : NO_GROUP;
  }

  // The afternoon of day k: how many came and how many were collected, who is still here (by
  // group, as Core.stillHere lists them); and over the whole camp every pick-up by someone not on
  // the kid's list of authorised adults, the latest first.
  function afternoon(d, k, gid) {
    var gm = groupMap(d), marks = d.att[k] || {}, came = 0, out = 0, here = { count: 0, groups: [] };
    kidsIn(d, gid, gm).forEach(function (kd) {
      if (marks[kd.id] !== "p") return;
      came++;
      var e = Core.timeOf(d, k, kd.id);
      if (e && e.out) out++;
    });
    Core.stillHere(d, k, "*").groups.forEach(function (b) {
      var kids = b.kids.filter(function (kd) { return inGroup(kd, gid, gm); });
      if (!kids.length) return;
      here.groups.push({ group: b.group, kids: kids });
      here.count += kids.length;
    });
    var byId = new Map(), unlisted = [];
    d.kids.forEach(function (kd) { if (!byId.has(kd.id) && inGroup(kd, gid, gm)) byId.set(kd.id, kd); });
    Object.keys(d.times || {}).forEach(function (day) {
      var times = d.times[day];
      Object.keys(times).forEach(function (id) {
        var e = times[id], kd = byId.get(id);
        if (!kd || !e || e.unlisted !== true || !e.out) return;
        unlisted.push({ day: day, k: kd, group: groupName(kd, gm), by: e.by || "", out: e.out });
      });
    });
    unlisted.sort(function (x, y) { return x.day < y.day ? 1 : x.day > y.day ? -1 : x.out < y.out ? 1 : x.out > y.out ? -1 : 0; });
    return { day: k, came: came, out: out, here: here, unlisted: unlisted };
  }

  // Kids per group and each group's share of present kids among its marks on the camp days.
  function groupFigures(d, ready, gid) {
    var att = ready || attendance(d, "9999-12-31", gid);
    var rows = d.groups.map(function (g) { return { id: g.id, name: g.name, color: g.color, kids: 0, p: 0, a: 0 }; });
    var none = { id: "", name: NO_GROUP, color: "", kids: 0, p: 0, a: 0 };
    var at = Object.create(null);
    rows.forEach(function (r) { at[r.id] = r; });
    activeKids(d).forEach(function (k) { (k.group && at[k.group] ? at[k.group] : none).kids++; });
    if (gid !== undefined && gid !== null && gid !== "*") {
      rows = rows.filter(function (r) { return r.id === gid; });
      if (gid !== "") none.kids = 0;
    }
    att.days.forEach(function (day) {
      rows.concat([none]).forEach(function (r) {
        var c = day.groups[r.id];
        r.p += c.p;
        r.a += c.a;
      });
    });
    if (none.kids) rows.push(none);
    rows.forEach(function (r) { r.rate = r.p + r.a ? r.p / (r.p + r.a) : null; });
    return rows;
  }

  function own(o, k) {
    return Object.prototype.hasOwnProperty.call(o, k);
  }

  function pct(x) {
    return x === null || x === undefined ? "—" : Math.round(x * 100) + "%";
  }

  // ---- charts: SVG markup, drawn by hand (a few bar and line shapes need no library) ----

  var INK = "#18213d", GRID = "#c9cfdd", P_COLOR = "#2e9e5b", A_COLOR = "#d9534f", N_COLOR = "#b8bfcf";

  function num(x) {
    return Math.round(x * 10) / 10;
  }

  // What a day's bar says: its figures, or that the day has not come.
  function dayTip(day, late) {
    var tip = Core.dShow(day.day) + ": ";
    if (day.future && !day.p && !day.a) return tip + "יום שעוד לא הגיע";
    tip += day.p + " הגיעו, " + day.a + " לא הגיעו" + (day.future ? "" : ", " + day.none + " לא סומנו");
    return tip + (late ? ", " + Core.count(late, "איחור אחד", "איחורים") : "");
  }

  // Stacked bars per camp day (present, absent, unmarked; a day still to come has no unmarked
  // part, only its outline), optionally a line per group of its present kids. Each bar carries
  // data-day and is a button of the keyboard (one bar in the tab order, the arrows move between
  // them), named by its figures. opts.late: late arrivals by day key, for the bars' names.
  function attChart(att, opts) {
    var o = opts || {}, w = o.width || 900, h = o.height || 240, padL = 34, padB = 28, padT = 10;
    var n = att.days.length, max = Math.max(1, att.kids), late = o.late || {};
    var iw = w - padL - 8, ih = h - padT - padB, bw = n ? iw / n : iw;
    var y = function (v) { return padT + ih - (v / max) * ih; };
    // The bar in the tab order: today's, else the last day that has come, else the first.
    var stop = 0;
    for (var s = 0; s < n; s++) if (!att.days[s].future) stop = s;
    var svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h + "\" width=\"100%\" role=\"group\"" +
      (o.label ? " aria-label=\"" + esc(o.label) + "\"" : "") + " direction=\"ltr\">";
    for (var t = 0; t <= 4; t++) {
      var v = Math.round(max * t / 4), gy = num(y(v));
      svg += "<line class=\"grid\" x1=\"" + padL + "\" x2=\"" + (w - 8) + "\" y1=\"" + gy + "\" y2=\"" + gy + "\" stroke=\"" + GRID + "\" stroke-width=\"1\"/>" +
        "<text class=\"ax\" x=\"" + (padL - 4) + "\" y=\"" + num(gy + 4) + "\" font-size=\"11\" text-anchor=\"end\" fill=\"" + INK + "\" aria-hidden=\"true\">" + v + "</text>";
    }
    // Days run from the right, as the Hebrew calendar is read.
    var x = function (i) { return padL + iw - (i + 1) * bw; };
    var every = Math.max(1, Math.ceil(n / 15));
    for (var i = 0; i < n; i++) {
      var day = att.days[i], bx = num(x(i) + bw * 0.12), bwid = num(Math.max(1, bw * 0.76));
      var tip = dayTip(day, late[day.day] || 0);
      var base = padT + ih, hp = (day.p / max) * ih, ha = (day.a / max) * ih, hn = day.future ? 0 : (day.none / max) * ih;
      svg += "<g class=\"bar" + (day.future ? " future" : "") + "\" data-day=\"" + day.day + "\"" + (o.today === day.day ? " data-today=\"1\"" : "") +
        " role=\"button\" tabindex=\"" + (i === stop ? "0" : "-1") + "\" aria-label=\"" + esc(tip) + "\"><title>" + esc(tip) + "</title>";
      if (day.future) {
        svg += "<rect class=\"ahead\" x=\"" + bx + "\" y=\"" + padT + "\" width=\"" + bwid + "\" height=\"" + ih + "\" fill=\"none\" stroke=\"" + N_COLOR + "\" stroke-width=\"1\" stroke-dasharray=\"3 3\"/>";
      }
      svg += "<rect class=\"mp\" x=\"" + bx + "\" y=\"" + num(base - hp) + "\" width=\"" + bwid + "\" height=\"" + num(hp) + "\" fill=\"" + P_COLOR + "\"/>" +
        "<rect class=\"ma\" x=\"" + bx + "\" y=\"" + num(base - hp - ha) + "\" width=\"" + bwid + "\" height=\"" + num(ha) + "\" fill=\"" + A_COLOR + "\"/>" +
        (day.future ? "" : "<rect class=\"mn\" x=\"" + bx + "\" y=\"" + num(base - hp - ha - hn) + "\" width=\"" + bwid + "\" height=\"" + num(hn) + "\" fill=\"" + N_COLOR + "\"/>") +
        "<rect class=\"hit\" x=\"" + num(x(i)) + "\" y=\"" + padT + "\" width=\"" + num(bw) + "\" height=\"" + ih + "\" fill=\"transparent\"/></g>";
      if (i % every === 0) {
        var p = Core.parse(day.day);
        svg += "<text class=\"ax\" x=\"" + num(x(i) + bw / 2) + "\" y=\"" + (h - 10) + "\" font-size=\"11\" text-anchor=\"middle\" fill=\"" + INK + "\" aria-hidden=\"true\">" +
          p.getDate() + "." + (p.getMonth() + 1) + "</text>";
      }
      if (o.today === day.day) {
        svg += "<rect class=\"now\" x=\"" + num(x(i)) + "\" y=\"" + padT + "\" width=\"" + num(bw) + "\" height=\"" + ih + "\" fill=\"none\" stroke=\"" + INK + "\" stroke-width=\"2\" stroke-dasharray=\"4 3\" pointer-events=\"none\"/>";
      }
    }
    if (o.lines && n) {
      (o.groups || []).forEach(function (g) {
        var pts = att.days.map(function (day, i) {
          var c = day.groups[g.id] || { p: 0 };
          return num(x(i) + bw / 2) + "," + num(y(c.p));
        }).join(" ");
        svg += "<polyline class=\"gline\" points=\"" + pts + "\" fill=\"none\" stroke=\"" + esc(g.color || INK) + "\" stroke-width=\"2.5\" pointer-events=\"none\" aria-hidden=\"true\"><title>" + esc(g.name) + "</title></polyline>";
      });
    }
    return svg + "</svg>";
  }

  // Horizontal bars of named amounts, longest first as given; negative amounts draw no bar. A
  // row's `later` (money expected on a date still to come) continues its bar, hollow.
  function barsChart(rows, opts) {
    var o = opts || {}, w = o.width || 420, rowH = 26, labelW = o.labelWidth || 110, h = rows.length * rowH + 8;
    var max = 1;
    rows.forEach(function (r) { var all = Math.max(0, r.value) + Math.max(0, r.later || 0); if (all > max) max = all; });
    var svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + Math.max(h, 20) + "\" width=\"100%\" role=\"img\" aria-hidden=\"true\" direction=\"ltr\">";
    rows.forEach(function (r, i) {
      var room = w - labelW - 90, len = Math.max(0, (r.value / max) * room), top = 4 + i * rowH;
      var more = Math.max(0, ((r.later || 0) / max) * room), end = w - labelW - len - more;
      // Right to left: the label at the right edge, the bar growing leftwards from it.
      svg += "<text class=\"ax\" x=\"" + (w - 4) + "\" y=\"" + (top + 17) + "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + INK + "\">" + esc(r.label) + "</text>" +
        "<rect x=\"" + num(w - labelW - len) + "\" y=\"" + (top + 4) + "\" width=\"" + num(len) + "\" height=\"18\" rx=\"3\" fill=\"" + esc(r.color || "#c8a24a") + "\"/>" +
        (more ? "<rect class=\"later\" x=\"" + num(end) + "\" y=\"" + (top + 5) + "\" width=\"" + num(more) + "\" height=\"16\" rx=\"3\" fill=\"none\" stroke=\"" +
          esc(r.color || "#c8a24a") + "\" stroke-width=\"1.5\" stroke-dasharray=\"4 2\"/>" : "") +
        "<text class=\"ax\" x=\"" + num(end - 6) + "\" y=\"" + (top + 17) + "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + INK + "\">" + esc(r.text) + "</text>";
    });
    return svg + "</svg>";
  }

  // ---- the summary's printouts ----

  var ABS_COLS = [24, 16, 22, 12, 12, 14];
  var FAM_COLS = [26, 30, 22, 22];

  var cash = Core.kit.cash;

  // The camp's name, and the group when the summary is filtered to one.
  function campLine(d, gid) {
    var camp = esc(d.settings.name || "הקייטנה");
    if (gid === undefined || gid === null || gid === "*") return camp;
    var g = gid ? groupMap(d).get(gid) : null;
    return camp + " · " + esc(g ? g.name : NO_GROUP);
  }

  function absencePrint(d, over, gid) {
    var rows = absences(d, over, gid), body = "", n = Math.max(0, Math.floor(Number(over) || 0));
    rows.forEach(function (r) {
      body += "<tr><td><b>" + esc(r.k.name) + "</b></td><td>" + esc(r.group) + "</td><td class=\"ph\">" +
        [r.k.phone1, r.k.phone2].filter(Boolean).map(Core.kit.tel).join(" · ") + "</td><td class=\"n\">" + r.total +
        "</td><td class=\"n\">" + r.run + "</td><td>" + (r.last ? Core.dShow(r.last) : "") + "</td></tr>";
    });
    return Core.kit.header("דוח היעדרויות · " + Core.count(rows.length, "ילד אחד", "ילדים"), campLine(d, gid),
      "נעדרו יומיים ברציפות או יותר, או " + overText(n) + " בסך הכול") +
      "<table>" + Core.kit.cols(ABS_COLS) + Core.kit.head(["שם", "קבוצה", "טלפונים", "ימי היעדרות", "ברציפות", "היעדרות אחרונה"]) +
      "<tbody>" + body + "</tbody></table>";
  }

  // "more than N days", as Hebrew says it.
  function overText(n) {
    return Core.count(n, "יותר מיום אחד", "יותר מ-# ימים", "יותר מיומיים");
  }

  function moneyPrint(d, gid, today) {
    var m = moneyFigures(d, { top: 20, group: gid, today: today }), body = "";
    var sums = [["צפוי", m.due], ["נגבה", m.collected]];
    if (m.later) sums.push(["בתשלומים לתאריך מאוחר יותר", m.later]);
    sums.push(["נשאר לגבות", m.owed], ["זיכוי", m.credit]);
    var split = function (r) {
      return cash(r.amount) + (r.later ? " · ועוד " + cash(r.later) + " צפוי" : "");
    };
    var out = Core.kit.header("סיכום כספי", campLine(d, gid),
      "נשאר לגבות " + cash(m.owed) + " מ" + Core.count(m.open, "ילד אחד", "-# ילדים") + (m.credit ? " · זיכוי " + cash(m.credit) : "")) +
      "<table>" + Core.kit.cols([50, 50]) + Core.kit.head(["", "סכום"]) + "<tbody>" +
      sums.map(function (s) { return "<tr><td><b>" + s[0] + "</b></td><td class=\"n\">" + cash(s[1]) + "</td></tr>"; }).join("") +
      "</tbody></table>";
    out += "<table>" + Core.kit.cols([50, 50]) + Core.kit.head(["אמצעי תשלום", "נגבה"]) + "<tbody>" +
      m.byMethod.map(function (r) { return "<tr><td>" + esc(r.name) + "</td><td class=\"n\">" + split(r) + "</td></tr>"; }).join("") +
      "</tbody></table>";
    out += "<table>" + Core.kit.cols([50, 50]) + Core.kit.head(["שבוע מ-", "נגבה"]) + "<tbody>" +
      m.byWeek.map(function (r) { return "<tr><td>" + Core.dShow(r.week) + "</td><td class=\"n\">" + split(r) + "</td></tr>"; }).join("") +
      "</tbody></table>";
    m.families.forEach(function (f) {
      body += "<tr><td><b>" + esc(f.parent) + "</b></td><td>" + esc(f.kids.join(", ")) + "</td><td class=\"ph\">" +
        Core.kit.tel(f.phone) + "</td><td class=\"n\"><b>" + cash(f.owed) + "</b></td></tr>";
    });
    return out + Core.kit.header("המשפחות שחייבות הכי הרבה", "", "") + "<table>" + Core.kit.cols(FAM_COLS) +
      Core.kit.head(["הורה", "ילדים", "טלפון", "חייבים"]) + "<tbody>" + body + "</tbody></table>";
  }

  var KINDS = { absences: "דוח היעדרויות", money: "סיכום כספי" };

  // Whether a print request is one of the summary's printouts.
  function owns(request) {
    return request !== null && typeof request === "object" && typeof request.kind === "string" && own(KINDS, request.kind);
  }

  // The printout of a request, in the form Core.kitParts gives: title, style and body.
  function kitParts(request) {
    var d = Core.normalize(request.data);
    var gid = typeof request.group === "string" ? request.group : "*";
    var body = request.kind === "absences" ? absencePrint(d, request.over, gid) : moneyPrint(d, gid, Core.today());
    return { title: KINDS[request.kind], css: Core.kit.css, body: body + "<div class=\"cr\">" + esc(Core.CREDIT) + "</div>" };
  }

  return {
    attendance: attendance, absences: absences, money: moneyFigures, groups: groupFigures, weekOf: weekOf,
    late: lateFigures, afternoon: afternoon, oweNote: oweNote, andList: andList, overText: overText,
    attChart: attChart, barsChart: barsChart, pct: pct,
    owns: owns, kitParts: kitParts, KINDS: KINDS, NO_GROUP: NO_GROUP
  };
})(typeof Core === "object" ? Core : require("./core.js"));

if (typeof module === "object" && module && module.exports) module.exports = Stats;
