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

  // Groups by id, so a big camp's kids find theirs without a search each.
  function groupMap(d) {
    var m = new Map();
    for (var i = 0; i < d.groups.length; i++) if (!m.has(d.groups[i].id)) m.set(d.groups[i].id, d.groups[i]);
    return m;
  }

  // Present, absent and unmarked per camp day, in all and per group; today's day when it is a
  // camp day; the average share of present kids over the camp days so far that have marks.
  function attendance(d, today) {
    var days = Core.campDays(d), kids = activeKids(d), gm = groupMap(d);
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
      out.push({ day: days[i], p: p, a: a, none: kids.length - p - a, groups: by });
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
  function absences(d, over) {
    var days = Core.campDays(d), limit = Math.max(0, Math.floor(Number(over) || 0)), rows = [], gm = groupMap(d);
    var marks = days.map(function (k) { return d.att[k] || {}; });
    activeKids(d).forEach(function (k) {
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

  // Expected, collected, still owed and credits by the balances' rule; what came in per week and
  // per method (refunds count against them); the families that owe the most.
  function moneyFigures(d, top) {
    var list = Core.balances(d), t = Core.totals(list), weeks = new Map(), methods = {};
    for (var i = 0; i < d.pays.length; i++) {
      var p = d.pays[i], w = weekOf(p.date);
      weeks.set(w, (weeks.get(w) || 0) + p.amount);
      methods[p.method] = (methods[p.method] || 0) + p.amount;
    }
    var byWeek = Array.from(weeks.keys()).sort().map(function (w) { return { week: w, amount: r2(weeks.get(w)) }; });
    var byMethod = Object.keys(Core.METHODS).filter(function (m) { return own(methods, m); })
      .map(function (m) { return { method: m, name: Core.METHODS[m], amount: r2(methods[m]) }; });
    // A family is the kids under one first phone, as the sibling discount counts them.
    var fams = new Map();
    list.forEach(function (b) {
      if (!(b.left > 0)) return;
      var key = Core.phoneDigits(b.k.phone1) || ("#" + b.k.id);
      var f = fams.get(key);
      if (!f) fams.set(key, f = { parent: b.k.parent, phone: b.k.phone1, kids: [], owed: 0 });
      f.kids.push(b.k.name);
      f.owed += b.left;
    });
    var families = Array.from(fams.values()).map(function (f) { f.owed = r2(f.owed); return f; })
      .sort(function (x, y) { return y.owed - x.owed; }).slice(0, top || 10);
    return { due: t.due, paid: t.paid, owed: t.owed, credit: t.credit, open: t.open, credited: t.credited,
      byWeek: byWeek, byMethod: byMethod, families: families };
  }

  // Kids per group and each group's share of present kids among its marks on the camp days.
  function groupFigures(d, ready) {
    var att = ready || attendance(d, "9999-12-31");
    var rows = d.groups.map(function (g) { return { id: g.id, name: g.name, color: g.color, kids: 0, p: 0, a: 0 }; });
    var none = { id: "", name: NO_GROUP, color: "", kids: 0, p: 0, a: 0 };
    var at = Object.create(null);
    rows.forEach(function (r) { at[r.id] = r; });
    activeKids(d).forEach(function (k) { (k.group && at[k.group] ? at[k.group] : none).kids++; });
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

  // Stacked bars per camp day (present, absent, unmarked), optionally a line per group of its
  // present kids. Each bar carries data-day for a click, and a title with its figures.
  function attChart(att, opts) {
    var o = opts || {}, w = o.width || 900, h = o.height || 240, padL = 34, padB = 28, padT = 10;
    var n = att.days.length, max = Math.max(1, att.kids);
    var iw = w - padL - 8, ih = h - padT - padB, bw = n ? iw / n : iw;
    var y = function (v) { return padT + ih - (v / max) * ih; };
    var svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h + "\" width=\"100%\" role=\"img\" aria-hidden=\"true\" direction=\"ltr\">";
    for (var t = 0; t <= 4; t++) {
      var v = Math.round(max * t / 4), gy = num(y(v));
      svg += "<line x1=\"" + padL + "\" x2=\"" + (w - 8) + "\" y1=\"" + gy + "\" y2=\"" + gy + "\" stroke=\"" + GRID + "\" stroke-width=\"1\"/>" +
        "<text x=\"" + (padL - 4) + "\" y=\"" + num(gy + 4) + "\" font-size=\"11\" text-anchor=\"end\" fill=\"" + INK + "\">" + v + "</text>";
    }
    // Days run from the right, as the Hebrew calendar is read.
    var x = function (i) { return padL + iw - (i + 1) * bw; };
    var every = Math.max(1, Math.ceil(n / 15));
    for (var i = 0; i < n; i++) {
      var day = att.days[i], bx = num(x(i) + bw * 0.12), bwid = num(Math.max(1, bw * 0.76));
      var tip = Core.dShow(day.day) + ": " + day.p + " הגיעו, " + day.a + " לא הגיעו, " + day.none + " לא סומנו";
      var base = padT + ih, hp = (day.p / max) * ih, ha = (day.a / max) * ih, hn = (day.none / max) * ih;
      svg += "<g class=\"bar\" data-day=\"" + day.day + "\"" + (o.today === day.day ? " data-today=\"1\"" : "") + "><title>" + esc(tip) + "</title>" +
        "<rect x=\"" + bx + "\" y=\"" + num(base - hp) + "\" width=\"" + bwid + "\" height=\"" + num(hp) + "\" fill=\"" + P_COLOR + "\"/>" +
        "<rect x=\"" + bx + "\" y=\"" + num(base - hp - ha) + "\" width=\"" + bwid + "\" height=\"" + num(ha) + "\" fill=\"" + A_COLOR + "\"/>" +
        "<rect x=\"" + bx + "\" y=\"" + num(base - hp - ha - hn) + "\" width=\"" + bwid + "\" height=\"" + num(hn) + "\" fill=\"" + N_COLOR + "\"/>" +
        "<rect x=\"" + num(x(i)) + "\" y=\"" + padT + "\" width=\"" + num(bw) + "\" height=\"" + ih + "\" fill=\"transparent\"/></g>";
      if (i % every === 0) {
        var p = Core.parse(day.day);
        svg += "<text x=\"" + num(x(i) + bw / 2) + "\" y=\"" + (h - 10) + "\" font-size=\"11\" text-anchor=\"middle\" fill=\"" + INK + "\">" +
          p.getDate() + "." + (p.getMonth() + 1) + "</text>";
      }
      if (o.today === day.day) {
        svg += "<rect x=\"" + num(x(i)) + "\" y=\"" + padT + "\" width=\"" + num(bw) + "\" height=\"" + ih + "\" fill=\"none\" stroke=\"" + INK + "\" stroke-width=\"2\" stroke-dasharray=\"4 3\"/>";
      }
    }
    if (o.lines && n) {
      (o.groups || []).forEach(function (g) {
        var pts = att.days.map(function (day, i) {
          var c = day.groups[g.id] || { p: 0 };
          return num(x(i) + bw / 2) + "," + num(y(c.p));
        }).join(" ");
        svg += "<polyline class=\"gline\" points=\"" + pts + "\" fill=\"none\" stroke=\"" + esc(g.color || INK) + "\" stroke-width=\"2.5\"><title>" + esc(g.name) + "</title></polyline>";
      });
    }
    return svg + "</svg>";
  }

  // Horizontal bars of named amounts, longest first as given; negative amounts draw no bar.
  function barsChart(rows, opts) {
    var o = opts || {}, w = o.width || 420, rowH = 26, labelW = o.labelWidth || 110, h = rows.length * rowH + 8;
    var max = 1;
    rows.forEach(function (r) { if (r.value > max) max = r.value; });
    var svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + Math.max(h, 20) + "\" width=\"100%\" role=\"img\" aria-hidden=\"true\" direction=\"ltr\">";
    rows.forEach(function (r, i) {
      var len = Math.max(0, (r.value / max) * (w - labelW - 90)), top = 4 + i * rowH;
      // Right to left: the label at the right edge, the bar growing leftwards from it.
      svg += "<text x=\"" + (w - 4) + "\" y=\"" + (top + 17) + "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + INK + "\">" + esc(r.label) + "</text>" +
        "<rect x=\"" + num(w - labelW - len) + "\" y=\"" + (top + 4) + "\" width=\"" + num(len) + "\" height=\"18\" rx=\"3\" fill=\"" + esc(r.color || "#c8a24a") + "\"/>" +
        "<text x=\"" + num(w - labelW - len - 6) + "\" y=\"" + (top + 17) + "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + INK + "\">" + esc(r.text) + "</text>";
    });
    return svg + "</svg>";
  }

  // ---- the summary's printouts ----

  var ABS_COLS = [24, 16, 22, 12, 12, 14];
  var FAM_COLS = [26, 30, 22, 22];

  function absencePrint(d, over) {
    var rows = absences(d, over), body = "";
    rows.forEach(function (r) {
      body += "<tr><td><b>" + esc(r.k.name) + "</b></td><td>" + esc(r.group) + "</td><td class=\"ph\">" +
        esc([r.k.phone1, r.k.phone2].filter(Boolean).join(" · ")) + "</td><td class=\"n\">" + r.total +
        "</td><td class=\"n\">" + r.run + "</td><td>" + (r.last ? Core.dShow(r.last) : "") + "</td></tr>";
    });
    return Core.kit.header("דוח היעדרויות · " + rows.length + " ילדים", esc(d.settings.name || "הקייטנה"),
      "נעדרו יומיים ברציפות או יותר, או יותר מ-" + Math.max(0, Math.floor(Number(over) || 0)) + " ימים בסך הכול") +
      "<table>" + Core.kit.cols(ABS_COLS) + Core.kit.head(["שם", "קבוצה", "טלפונים", "ימי היעדרות", "ברציפות", "היעדרות אחרונה"]) +
      "<tbody>" + body + "</tbody></table>";
  }

  function moneyPrint(d) {
    var m = moneyFigures(d, 20), body = "";
    var sums = [["צפוי", m.due], ["נגבה", m.paid], ["נשאר לגבות", m.owed], ["זיכוי", m.credit]];
    var out = Core.kit.header("סיכום כספי", esc(d.settings.name || "הקייטנה"),
      "נשאר לגבות " + money(m.owed) + " מ-" + m.open + " ילדים" + (m.credit ? " · זיכוי " + money(m.credit) : "")) +
      "<table>" + Core.kit.cols([50, 50]) + Core.kit.head(["", "סכום"]) + "<tbody>" +
      sums.map(function (s) { return "<tr><td><b>" + s[0] + "</b></td><td class=\"n\">" + money(s[1]) + "</td></tr>"; }).join("") +
      "</tbody></table>";
    out += "<table>" + Core.kit.cols([50, 50]) + Core.kit.head(["אמצעי תשלום", "נגבה"]) + "<tbody>" +
      m.byMethod.map(function (r) { return "<tr><td>" + esc(r.name) + "</td><td class=\"n\">" + money(r.amount) + "</td></tr>"; }).join("") +
      "</tbody></table>";
    out += "<table>" + Core.kit.cols([50, 50]) + Core.kit.head(["שבוע מ-", "נגבה"]) + "<tbody>" +
      m.byWeek.map(function (r) { return "<tr><td>" + Core.dShow(r.week) + "</td><td class=\"n\">" + money(r.amount) + "</td></tr>"; }).join("") +
      "</tbody></table>";
    m.families.forEach(function (f) {
      body += "<tr><td><b>" + esc(f.parent) + "</b></td><td>" + esc(f.kids.join(", ")) + "</td><td class=\"ph\">" +
        esc(f.phone) + "</td><td class=\"n\"><b>" + money(f.owed) + "</b></td></tr>";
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
    var body = request.kind === "absences" ? absencePrint(d, request.over) : moneyPrint(d);
    return { title: KINDS[request.kind], css: Core.kit.css, body: body + "<div class=\"cr\">" + esc(Core.CREDIT) + "</div>" };
  }

  return {
    attendance: attendance, absences: absences, money: moneyFigures, groups: groupFigures, weekOf: weekOf,
    attChart: attChart, barsChart: barsChart, pct: pct,
    owns: owns, kitParts: kitParts, KINDS: KINDS, NO_GROUP: NO_GROUP
  };
})(typeof Core === "object" ? Core : require("./core.js"));

if (typeof module === "object" && module && module.exports) module.exports = Stats;
