// The summary tab: the summer at a glance, for the whole camp or one group. Attendance per camp
// day as a chart (a line per group on demand; a bar opens its day on a click or with Enter), late
// arrivals, the afternoon, the absence report, the money (with a WhatsApp reminder beside each
// family that owes) and the groups, each chart with its figures as a table beside it for screen
// readers. The figures come from Stats.
App.screen("summary", function () {
  "use strict";

  var $ = Base.$, esc = Core.esc;
  var OVER = 3;        // the absence report's "more than N days in all", set in place
  var LINES = false;   // a line per group over the attendance bars
  var SHOWN = 100;     // rows of the absence report on screen before "show all"; the printout has all
  var ALL = false;
  var GROUP = "*";     // the group the summary is filtered to
  var LATE_DAYS = 14;  // days of the late arrivals' chart, the latest ones

  var wrap = document.querySelector(".pane[data-p=\"set\"]");
  wrap.insertAdjacentHTML("beforebegin", "<section id=\"sumPane\" class=\"pane box\" data-p=\"sum\" hidden aria-labelledby=\"sumT\">" +
    "<div class=\"row\"><h2 id=\"sumT\">📊 סיכום הקייטנה</h2><span class=\"sp\"></span>" +
    "<label class=\"sumG\" for=\"sumG\">קבוצה</label><select id=\"sumG\"></select></div>" +
    "<div id=\"sumCards\" class=\"cards mt\"></div>" +
    "<h3 id=\"sumAttT\">נוכחות לאורך הקייטנה</h3>" +
    "<div class=\"row\"><div class=\"legend\" aria-hidden=\"true\"><span><i class=\"lp\"></i>הגיעו</span>" +
    "<span><i class=\"la\"></i>לא הגיעו</span><span><i class=\"ln\"></i>לא סומנו</span><span><i class=\"lf\"></i>עוד לא הגיע</span></div>" +
    "<span class=\"sp\"></span><label class=\"check\"><input type=\"checkbox\" id=\"sumLines\"> קו לכל קבוצה</label></div>" +
    "<div id=\"sumAtt\" class=\"chart\"></div><p class=\"mini\">לוחצים על יום (או עוברים אליו בחצים ולוחצים Enter) כדי לפתוח אותו במסך הנוכחות.</p>" +
    "<table id=\"sumAttTbl\" class=\"sr\" aria-labelledby=\"sumAttT\"></table>" +
    "<div class=\"lazy\"><h3 id=\"sumLateT\">⏰ איחורים</h3><p id=\"sumLateN\" class=\"mini\"></p>" +
    "<div class=\"two\"><div><h4 id=\"sumLateDT\">איחורים בכל יום</h4><div id=\"sumLateD\" class=\"chart\"></div>" +
    "<table id=\"sumLateDTbl\" class=\"sr\" aria-labelledby=\"sumLateDT\"></table></div>" +
    "<div><h4 id=\"sumLateKT\">מי מאחר</h4><div class=\"tscroll\" tabindex=\"0\" aria-labelledby=\"sumLateKT\"><table class=\"tbl\" id=\"sumLateK\" aria-labelledby=\"sumLateKT\"></table></div></div></div>" +
    "</div><div class=\"lazy\"><h3 id=\"sumNoonT\">🏠 אחר הצהריים</h3><p id=\"sumNoonN\" class=\"mini\"></p>" +
    "<div class=\"two\"><div><h4 id=\"sumHereT\">מי עוד כאן</h4><div id=\"sumHere\" class=\"miss\"></div></div>" +
    "<div><h4 id=\"sumUnT\">נאספו ע״י מי שלא ברשימת המורשים</h4><div class=\"tscroll\" tabindex=\"0\" aria-labelledby=\"sumUnT\"><table class=\"tbl\" id=\"sumUn\" aria-labelledby=\"sumUnT\"></table></div></div></div>" +
    "</div><div class=\"lazy\"><h3 id=\"sumAbsT\">דוח היעדרויות</h3>" +
    "<div class=\"row\"><label for=\"sumOver\">נעדרו יומיים ברציפות, או יותר מ-</label><input type=\"number\" id=\"sumOver\" min=\"0\" max=\"99\" value=\"" + OVER + "\"><span>ימים בסך הכול</span>" +
    "<span class=\"sp\"></span><button type=\"button\" class=\"btn\" id=\"sumAbsPr\">🖨️ הדפסה</button>" +
    "<button type=\"button\" class=\"btn\" id=\"sumAbsPdf\">📄 PDF</button></div>" +
    "<p id=\"sumAbsN\" class=\"mini\"></p>" +
    "<div class=\"tscroll\" tabindex=\"0\" aria-labelledby=\"sumAbsT\"><table class=\"tbl\" id=\"sumAbs\" aria-labelledby=\"sumAbsT\"></table></div>" +
    "<button type=\"button\" class=\"btn mt\" id=\"sumAbsAll\" hidden></button>" +
    "</div><div class=\"lazy\"><h3 id=\"sumMoneyT\">כסף</h3>" +
    "<div class=\"row\"><span class=\"sp\"></span><button type=\"button\" class=\"btn\" id=\"sumMonPr\">🖨️ הדפסה</button>" +
    "<button type=\"button\" class=\"btn\" id=\"sumMonPdf\">📄 PDF</button></div>" +
    "<div id=\"sumMoneyCards\" class=\"cards mt\"></div>" +
    "<div class=\"two mt\"><div><h4 id=\"sumWeekT\">נגבה בכל שבוע</h4><div id=\"sumWeek\" class=\"chart\"></div>" +
    "<table id=\"sumWeekTbl\" class=\"sr\" aria-labelledby=\"sumWeekT\"></table></div>" +
    "<div><h4 id=\"sumMethT\">נגבה לפי אמצעי תשלום</h4><div id=\"sumMeth\" class=\"chart\"></div>" +
    "<table id=\"sumMethTbl\" class=\"sr\" aria-labelledby=\"sumMethT\"></table></div></div>" +
    "<h4 id=\"sumFamT\">המשפחות שחייבות הכי הרבה</h4>" +
    "<div class=\"tscroll\" tabindex=\"0\" aria-labelledby=\"sumFamT\"><table class=\"tbl\" id=\"sumFam\" aria-labelledby=\"sumFamT\"></table></div>" +
    "</div><div class=\"lazy\"><h3 id=\"sumGrpT\">קבוצות</h3>" +
    "<div class=\"two\"><div id=\"sumGrpChart\" class=\"chart\"></div>" +
    "<div class=\"tscroll\" tabindex=\"0\" aria-labelledby=\"sumGrpT\"><table class=\"tbl\" id=\"sumGrp\" aria-labelledby=\"sumGrpT\"></table></div></div>" +
    "</div></section>");
  var tabs = document.querySelector(".tabs");
  var setTab = tabs.querySelector("input[value=\"set\"]").closest("label");
  setTab.insertAdjacentHTML("beforebegin", "<label><input type=\"radio\" name=\"tab\" value=\"sum\">📊 סיכום</label>");
  tabs.querySelector("input[value=\"sum\"]").addEventListener("change", function () { if (this.checked) App.tab("sum"); });

  function card(label, value, note, id) {
    return "<div class=\"kd\"" + (id ? " id=\"" + id + "\"" : "") + "><div class=\"lb\">" + label + "</div><div class=\"vl\">" + value + "</div>" +
      (note ? "<div class=\"mini\">" + note + "</div>" : "") + "</div>";
  }

  function rowsOf(head, rows) {
    return "<thead><tr>" + head.map(function (h) { return "<th scope=\"col\">" + h + "</th>"; }).join("") + "</tr></thead><tbody>" +
      rows.map(function (r) { return "<tr>" + r.map(function (c) { return "<td>" + c + "</td>"; }).join("") + "</tr>"; }).join("") +
      "</tbody>";
  }

  function emptyRow(text) {
    return "<tbody><tr><td>" + text + "</td></tr></tbody>";
  }

  function phoneLinks(list, note, title) {
    return list.filter(Boolean).map(function (ph) {
      var wa = Core.waLink(ph, note);
      return "<span class=\"tel\"><span class=\"ph\" dir=\"ltr\">" + esc(ph) + "</span>" +
        (wa ? "<a class=\"wa\" href=\"" + esc(wa) + "\" title=\"" + title + "\">💬 וואטסאפ</a>" : "") + "</span>";
    }).join("");
  }

  function phones(k, note) {
    return phoneLinks([k.phone1, k.phone2], note, "הודעת וואטסאפ להורים");
  }

  function money(n) {
    return "<b class=\"amt\" dir=\"ltr\">" + esc(Core.money(n)) + "</b>";
  }

  function kids(n) {
    return Core.count(n, "ילד אחד", "ילדים");
  }

  // The group filter: every group, and "בלי קבוצה" while some kid has none.
  function drawFilter(d) {
    var sel = $("sumG"), gm = App.groupMap();
    App.groupOptions(sel, true, false);
    if (d.kids.some(function (k) { return k.active && !gm(k); })) {
      var o = document.createElement("option");
      o.value = "";
      o.textContent = Stats.NO_GROUP;
      sel.appendChild(o);
    }
    var ok = Array.prototype.some.call(sel.options, function (o) { return o.value === GROUP; });
    if (!ok) GROUP = "*";
    sel.value = GROUP;
  }

  function drawChart(d, att, today, late) {
    $("sumLines").checked = LINES;
    var byDay = {};
    if (late) late.days.forEach(function (x) { if (x.late) byDay[x.day] = x.late; });
    var focused = document.activeElement && $("sumAtt").contains(document.activeElement) ? document.activeElement.getAttribute("data-day") : null;
    $("sumAtt").innerHTML = att.days.length
      ? Stats.attChart(att, { today: today, lines: LINES, groups: GROUP === "*" ? d.groups : d.groups.filter(function (g) { return g.id === GROUP; }),
        width: 1300, height: 250, late: byDay, label: "נוכחות לאורך הקייטנה: יום בכל עמודה" })
      : "<p class=\"mini\">אין ימי קייטנה בתאריכים שבהגדרות.</p>";
    if (focused) focusBar($("sumAtt").querySelector(".bar[data-day=\"" + focused + "\"]"));
  }

  var LAST = null;     // the figures of the last drawing, for a redraw of the chart alone
  var REST = 0;        // the pending drawing of the sections below the first screen

  // The first screen (cards and chart) at once; the sections below it right after that frame,
  // so the tab shows without waiting for the lists further down.
  function draw() {
    var d = App.doc(), today = Core.today();
    drawFilter(d);
    var att = Stats.attendance(d, today, GROUP), late = Stats.late(d, GROUP);
    var t = att.today, lateToday = 0;
    late.days.forEach(function (x) { if (x.day === today) lateToday = x.late; });
    LAST = { d: d, att: att, today: today, late: late, group: GROUP };
    $("sumCards").innerHTML =
      card("🧒 ילדים", String(att.kids)) +
      card("✅ היום", t ? t.p + " הגיעו" : "—", t ? t.a + " לא הגיעו · " + t.none + " לא סומנו" +
        (lateToday ? " · " + Core.count(lateToday, "איחור אחד", "איחורים") : "") : "היום אינו יום קייטנה") +
      card("📈 ממוצע נוכחות", Stats.pct(att.average), att.rated ? Core.count(att.rated, "ביום אחד שסומן", "ב-# ימים שסומנו", "ביומיים שסומנו") : "עוד לא סומנה נוכחות") +
      card("⏳ נשאר לגבות", "…", "", "sumOwed");

    drawChart(d, att, today, late);
    // With a start hour in the settings, each day's late arrivals too.
    $("sumAttTbl").innerHTML = "<caption>נוכחות בכל יום קייטנה</caption>" +
      rowsOf(["יום", "הגיעו", "לא הגיעו", "לא סומנו"].concat(late.start ? ["איחורים"] : []), att.days.map(function (x, i) {
        return [Core.dShow(x.day), x.p, x.a, x.future ? "עוד לא הגיע" : x.none].concat(late.start ? [late.days[i].late] : []);
      }));
    if (REST) REST();
    REST = Base.afterPaint(function () { REST = 0; drawRest(d, att, today, late); });
  }

  function drawLate(late) {
    var some = late.days.filter(function (x) { return x.late; });
    $("sumLateN").textContent = !late.start ? "כדי לראות איחורים, כותבים בהגדרות את שעת ההתחלה של הקייטנה." :
      late.total ? "שעת ההתחלה " + late.start + " · " + Core.count(late.total, "איחור אחד", "איחורים") + " " +
        Core.count(some.length, "ביום אחד", "ב-# ימים", "ביומיים") + " · " + kids(late.kids.length) :
      "שעת ההתחלה " + late.start + " · אף ילד עוד לא איחר.";
    var shown = some.slice(-LATE_DAYS).reverse();
    $("sumLateD").innerHTML = shown.length ? Stats.barsChart(shown.map(function (x) {
      return { label: Core.DAYS[Core.parse(x.day).getDay()] + " " + Core.dShow(x.day), value: x.late, text: String(x.late), color: "#ffcf6b" };
    }), { labelWidth: 150 }) : "";
    $("sumLateD").hidden = !shown.length;
    $("sumLateDTbl").innerHTML = rowsOf(["יום", "איחורים"], shown.map(function (x) { return [Core.dShow(x.day), x.late]; }));
    $("sumLateK").innerHTML = late.kids.length ? rowsOf(["שם", "קבוצה", "פעמים", "האחרונה"], late.kids.slice(0, SHOWN).map(function (r) {
      return ["<b>" + esc(r.k.name) + "</b>", esc(r.group), r.count, Core.dShow(r.last) + " · <span dir=\"ltr\">" + esc(r.at) + "</span>"];
    })) : emptyRow(late.start ? "אין איחורים." : "אין שעת התחלה בהגדרות.");
  }

  function hereNote(d, k) {
    return "שלום, כאן " + (d.settings.name || "הקייטנה") + ". " + k.name + " עדיין אצלנו ומחכה לאיסוף. מי מגיע?";
  }

  function drawNoon(d, today) {
    var noon = Stats.afternoon(d, today, GROUP);
    $("sumNoonN").textContent = noon.came ? "היום " + noon.came + " הגיעו · " + noon.out + " נאספו · " + noon.here.count + " עוד כאן" :
      "היום אין ילדים שסומנו ✓ הגיעו.";
    var n = 0;
    $("sumHere").innerHTML = noon.here.count ? noon.here.groups.map(function (b) {
      return "<h5>" + esc(b.group ? b.group.name : Stats.NO_GROUP) + " (" + b.kids.length + ")</h5>" + b.kids.map(function (k) {
        if (n++ >= SHOWN) return "";
        return "<div class=\"who\"><b>" + esc(k.name) + "</b>" + (k.parent ? "<span class=\"sm\">" + esc(k.parent) + "</span>" : "") +
          phones(k, hereNote(d, k)) + "</div>";
      }).join("");
    }).join("") + (n > SHOWN ? "<p class=\"mini\">ועוד " + (n - SHOWN) + " במסך הנוכחות, במצב האיסוף.</p>" : "")
      : "<p class=\"mini\">" + (noon.came ? "כל הילדים שהגיעו היום נאספו." : "אין כאן אף ילד.") + "</p>";
    $("sumUn").innerHTML = noon.unlisted.length ? rowsOf(["יום", "שם", "קבוצה", "נאסף/ה ע״י", "שעה"], noon.unlisted.slice(0, SHOWN).map(function (u) {
      return [Core.dShow(u.day), "<b>" + esc(u.k.name) + "</b>", esc(u.group), "⚠️ " + esc(u.by), "<span dir=\"ltr\">" + esc(u.out) + "</span>"];
    })) : emptyRow("כל הילדים נאספו ע״י מורשים.");
  }

  // The money (its card among the first) and the sections below the first screen.
  function drawRest(d, att, today, late) {
    if (App.doc() !== d || !LAST || LAST.group !== GROUP) return;  // a newer drawing is on its way
    var mon = Stats.money(d, { today: today, group: GROUP }), grp = Stats.groups(d, att, GROUP);
    $("sumOwed").outerHTML =
      card("⏳ נשאר לגבות", money(mon.owed), kids(mon.open) + (mon.credit ? " · זיכוי " + esc(Core.money(mon.credit)) : ""), "sumOwed");

    drawLate(late);
    drawNoon(d, today);

    var abs = Stats.absences(d, OVER, GROUP), cut = ALL ? abs : abs.slice(0, SHOWN);
    $("sumAbsN").textContent = abs.length ? kids(abs.length) : "";
    $("sumAbsAll").hidden = cut.length === abs.length;
    $("sumAbsAll").textContent = "להראות את כל " + abs.length + " הילדים";
    $("sumAbs").innerHTML = abs.length ? rowsOf(["שם", "קבוצה", "טלפונים", "ימי היעדרות", "ברציפות", "היעדרות אחרונה"],
      cut.map(function (r) {
        return ["<b>" + esc(r.k.name) + "</b>", esc(r.group), phones(r.k, Core.absentNote(d, r.k, r.last || today)),
          r.total, r.run, r.last ? Core.dShow(r.last) : ""];
      })) : emptyRow("אין ילדים שנעדרו יומיים ברציפות או " + Stats.overText(OVER) + " בסך הכול.");

    $("sumMoneyCards").innerHTML =
      card("💰 צפוי", money(mon.due)) +
      card("✓ נגבה", money(mon.collected), mon.later ? "ועוד " + esc(Core.money(mon.later)) + " בתשלומים לתאריך מאוחר יותר" : "") +
      card("⏳ נשאר לגבות", money(mon.owed), kids(mon.open)) + card("↩️ זיכוי", money(mon.credit), kids(mon.credited));
    var later = function (r) { return r.later ? " · צפוי " + Core.money(r.later) : ""; };
    $("sumWeek").innerHTML = mon.byWeek.length ? Stats.barsChart(mon.byWeek.map(function (w) {
      return { label: "מ-" + Core.dShow(w.week), value: w.amount, later: w.later, text: Core.money(w.amount) + later(w) };
    }), { labelWidth: 100 }) : "<p class=\"mini\">עוד לא נרשמו תשלומים.</p>";
    $("sumWeekTbl").innerHTML = rowsOf(["שבוע מ-", "נגבה", "צפוי בתאריך מאוחר יותר"], mon.byWeek.map(function (w) {
      return [Core.dShow(w.week), esc(Core.money(w.amount)), w.later ? esc(Core.money(w.later)) : ""];
    }));
    $("sumMeth").innerHTML = mon.byMethod.length ? Stats.barsChart(mon.byMethod.map(function (m) {
      return { label: m.name, value: m.amount, later: m.later, text: Core.money(m.amount) + later(m), color: "#6e9cf0" };
    })) : "";
    $("sumMethTbl").innerHTML = rowsOf(["אמצעי תשלום", "נגבה", "צפוי בתאריך מאוחר יותר"], mon.byMethod.map(function (m) {
      return [esc(m.name), esc(Core.money(m.amount)), m.later ? esc(Core.money(m.later)) : ""];
    }));
    $("sumFam").innerHTML = mon.families.length ? rowsOf(["הורה", "ילדים", "טלפון ותזכורת", "חייבים"], mon.families.map(function (f) {
      return ["<b>" + esc(f.parent) + "</b>", esc(f.kids.join(", ")),
        phoneLinks([f.phone], Stats.oweNote(d, f), "תזכורת בוואטסאפ על היתרה"), money(f.owed)];
    })) : emptyRow("אף משפחה לא חייבת כסף.");

    $("sumGrpChart").innerHTML = grp.length ? Stats.barsChart(grp.map(function (g) {
      return { label: g.name, value: g.rate === null ? 0 : g.rate * 100, text: Stats.pct(g.rate), color: g.color };
    }), { labelWidth: 150 }) : "";
    $("sumGrp").innerHTML = rowsOf(["קבוצה", "ילדים", "נוכחות"], grp.map(function (g) {
      return [esc(g.name), g.kids, Stats.pct(g.rate)];
    }));
  }

  // The chart's bars are one stop of the tab order: the arrows move between the days (the days
  // run from the right, so → is the day before), Home and End to the first and last.
  function focusBar(bar) {
    if (!bar) return;
    $("sumAtt").querySelectorAll(".bar[tabindex=\"0\"]").forEach(function (b) { b.setAttribute("tabindex", "-1"); });
    bar.setAttribute("tabindex", "0");
    bar.focus();
  }

  $("sumAtt").addEventListener("click", function (e) {
    var bar = e.target instanceof Element ? e.target.closest("[data-day]") : null;
    if (bar) App.openDay(bar.getAttribute("data-day"));
  });
  $("sumAtt").addEventListener("keydown", function (e) {
    var bar = e.target instanceof Element ? e.target.closest(".bar[data-day]") : null;
    if (!bar) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      App.openDay(bar.getAttribute("data-day"));
      return;
    }
    var bars = Array.prototype.slice.call($("sumAtt").querySelectorAll(".bar[data-day]")), i = bars.indexOf(bar);
    var to = { ArrowLeft: i + 1, ArrowRight: i - 1, Home: 0, End: bars.length - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    focusBar(bars[Math.max(0, Math.min(bars.length - 1, to))]);
  });
  $("sumG").addEventListener("change", function () {
    GROUP = this.value;
    ALL = false;
    draw();
  });
  $("sumAbsAll").addEventListener("click", function () {
    ALL = true;
    draw();
  });
  $("sumLines").addEventListener("change", function () {
    LINES = this.checked;
    var d = App.doc(), today = Core.today(), same = LAST && LAST.d === d && LAST.today === today && LAST.group === GROUP;
    drawChart(d, same ? LAST.att : Stats.attendance(d, today, GROUP), today, same ? LAST.late : Stats.late(d, GROUP));
  });
  $("sumOver").addEventListener("change", function () {
    var n = Math.floor(Number(this.value));
    OVER = n >= 0 && n <= 99 ? n : OVER;
    this.value = OVER;
    draw();
  });
  function report(kind, name, pdf) {
    App.print({ data: App.doc(), kind: kind, over: OVER, group: GROUP }, name, pdf);
  }
  $("sumAbsPr").addEventListener("click", function () { report("absences", "דוח היעדרויות", false); });
  $("sumAbsPdf").addEventListener("click", function () { report("absences", "דוח היעדרויות", true); });
  $("sumMonPr").addEventListener("click", function () { report("money", "סיכום כספי", false); });
  $("sumMonPdf").addEventListener("click", function () { report("money", "סיכום כספי", true); });

  App.on("draw", function (t) { if (t === "sum") draw(); });
});
