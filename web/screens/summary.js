// The summary tab: the summer at a glance. Attendance per camp day as a chart (a line per group
// on demand; a click opens the day), the absence report, the money and the groups, each chart
// with its figures as a table beside it for screen readers. The figures come from Stats.
App.screen("summary", function () {
  "use strict";

  var $ = Base.$, esc = Core.esc;
  var OVER = 3;        // the absence report's "more than N days in all", set in place
  var LINES = false;   // a line per group over the attendance bars
  var SHOWN = 100;     // rows of the absence report on screen before "show all"; the printout has all
  var ALL = false;

  var wrap = document.querySelector(".pane[data-p=\"set\"]");
  wrap.insertAdjacentHTML("beforebegin", "<section id=\"sumPane\" class=\"pane box\" data-p=\"sum\" hidden aria-labelledby=\"sumT\">" +
    "<h2 id=\"sumT\">📊 סיכום הקייטנה</h2>" +
    "<div id=\"sumCards\" class=\"cards\"></div>" +
    "<h3 id=\"sumAttT\">נוכחות לאורך הקייטנה</h3>" +
    "<div class=\"row\"><div class=\"legend\" aria-hidden=\"true\"><span><i style=\"background:#2e9e5b\"></i>הגיעו</span>" +
    "<span><i style=\"background:#d9534f\"></i>לא הגיעו</span><span><i style=\"background:#b8bfcf\"></i>לא סומנו</span></div>" +
    "<span class=\"sp\"></span><label><input type=\"checkbox\" id=\"sumLines\"> קו לכל קבוצה</label></div>" +
    "<div id=\"sumAtt\" class=\"chart\"></div><p class=\"mini\">לוחצים על יום כדי לפתוח אותו במסך הנוכחות.</p>" +
    "<table id=\"sumAttTbl\" class=\"sr\" aria-labelledby=\"sumAttT\"></table>" +
    "<div class=\"lazy\"><h3 id=\"sumAbsT\">דוח היעדרויות</h3>" +
    "<div class=\"row\"><label>נעדרו יומיים ברציפות, או יותר מ- <input type=\"number\" id=\"sumOver\" min=\"0\" max=\"99\" value=\"" + OVER + "\"> ימים בסך הכול</label>" +
    "<span class=\"sp\"></span><button type=\"button\" class=\"btn\" id=\"sumAbsPr\">🖨️ הדפסה</button>" +
    "<button type=\"button\" class=\"btn\" id=\"sumAbsPdf\">📄 PDF</button></div>" +
    "<p id=\"sumAbsN\" class=\"mini\"></p>" +
    "<div class=\"tscroll\" tabindex=\"0\"><table class=\"tbl\" id=\"sumAbs\" aria-labelledby=\"sumAbsT\"></table></div>" +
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
    "<div class=\"tscroll\" tabindex=\"0\"><table class=\"tbl\" id=\"sumFam\" aria-labelledby=\"sumFamT\"></table></div>" +
    "</div><div class=\"lazy\"><h3 id=\"sumGrpT\">קבוצות</h3>" +
    "<div class=\"two\"><div id=\"sumGrpChart\" class=\"chart\"></div>" +
    "<div class=\"tscroll\" tabindex=\"0\"><table class=\"tbl\" id=\"sumGrp\" aria-labelledby=\"sumGrpT\"></table></div></div>" +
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

  function phones(k, note) {
    return [k.phone1, k.phone2].filter(Boolean).map(function (ph) {
      var wa = Core.waLink(ph, note);
      return "<span class=\"tel\"><span class=\"ph\" dir=\"ltr\">" + esc(ph) + "</span>" +
        (wa ? "<a class=\"wa\" href=\"" + esc(wa) + "\" title=\"הודעת וואטסאפ להורים\">💬 וואטסאפ</a>" : "") + "</span>";
    }).join("");
  }

  function money(n) {
    return "<b dir=\"ltr\">" + esc(Core.money(n)) + "</b>";
  }

  function drawChart(d, att, today) {
    $("sumLines").checked = LINES;
    $("sumAtt").innerHTML = att.days.length
      ? Stats.attChart(att, { today: today, lines: LINES, groups: d.groups, width: 1300, height: 250 })
      : "<p class=\"mini\" style=\"color:#18213d\">אין ימי קייטנה בתאריכים שבהגדרות.</p>";
  }

  var LAST = null;     // the figures of the last drawing, for a redraw of the chart alone
  var REST = 0;        // the pending drawing of the sections below the first screen

  // The first screen (cards and chart) at once; the sections below it right after that frame,
  // so the tab shows without waiting for the lists further down.
  function draw() {
    var d = App.doc(), today = Core.today();
    var att = Stats.attendance(d, today);
    var t = att.today;
    LAST = { d: d, att: att, today: today };
    $("sumCards").innerHTML =
      card("🧒 ילדים", String(att.kids)) +
      card("✅ היום", t ? t.p + " הגיעו" : "—", t ? t.a + " לא הגיעו · " + t.none + " לא סומנו" : "היום אינו יום קייטנה") +
      card("📈 ממוצע נוכחות", Stats.pct(att.average), att.rated ? "ב-" + att.rated + " ימים שסומנו" : "עוד לא סומנה נוכחות") +
      card("⏳ נשאר לגבות", "…", "", "sumOwed");

    drawChart(d, att, today);
    $("sumAttTbl").innerHTML = "<caption>נוכחות בכל יום קייטנה</caption>" + rowsOf(["יום", "הגיעו", "לא הגיעו", "לא סומנו"],
      att.days.map(function (x) { return [Core.dShow(x.day), x.p, x.a, x.none]; }));
    clearTimeout(REST);
    REST = setTimeout(function () { requestAnimationFrame(function () { drawRest(d, att, today); }); }, 0);
  }

  // The money (its card among the first) and the sections below the first screen.
  function drawRest(d, att, today) {
    if (App.doc() !== d) return;  // a newer drawing is on its way
    var mon = Stats.money(d), grp = Stats.groups(d, att);
    $("sumOwed").outerHTML =
      card("⏳ נשאר לגבות", money(mon.owed), mon.open + " ילדים" + (mon.credit ? " · זיכוי " + esc(Core.money(mon.credit)) : ""), "sumOwed");

    var abs = Stats.absences(d, OVER), cut = ALL ? abs : abs.slice(0, SHOWN);
    $("sumAbsN").textContent = abs.length ? abs.length + " ילדים" : "";
    $("sumAbsAll").hidden = cut.length === abs.length;
    $("sumAbsAll").textContent = "להראות את כל " + abs.length + " הילדים";
    $("sumAbs").innerHTML = abs.length ? rowsOf(["שם", "קבוצה", "טלפונים", "ימי היעדרות", "ברציפות", "היעדרות אחרונה"],
      cut.map(function (r) {
        return ["<b>" + esc(r.k.name) + "</b>", esc(r.group), phones(r.k, Core.absentNote(d, r.k, r.last || today)),
          r.total, r.run, r.last ? Core.dShow(r.last) : ""];
      })) : "<tbody><tr><td>אין ילדים שנעדרו יומיים ברציפות או יותר מ-" + OVER + " ימים.</td></tr></tbody>";

    $("sumMoneyCards").innerHTML =
      card("💰 צפוי", money(mon.due)) + card("✓ נגבה", money(mon.paid)) +
      card("⏳ נשאר לגבות", money(mon.owed), mon.open + " ילדים") + card("↩️ זיכוי", money(mon.credit), mon.credited + " ילדים");
    $("sumWeek").innerHTML = mon.byWeek.length ? Stats.barsChart(mon.byWeek.map(function (w) {
      return { label: "מ-" + Core.dShow(w.week), value: w.amount, text: Core.money(w.amount) };
    })) : "<p class=\"mini\" style=\"color:#18213d\">עוד לא נרשמו תשלומים.</p>";
    $("sumWeekTbl").innerHTML = rowsOf(["שבוע מ-", "נגבה"], mon.byWeek.map(function (w) { return [Core.dShow(w.week), esc(Core.money(w.amount))]; }));
    $("sumMeth").innerHTML = mon.byMethod.length ? Stats.barsChart(mon.byMethod.map(function (m) {
      return { label: m.name, value: m.amount, text: Core.money(m.amount), color: "#2c6be0" };
    })) : "";
    $("sumMethTbl").innerHTML = rowsOf(["אמצעי תשלום", "נגבה"], mon.byMethod.map(function (m) { return [esc(m.name), esc(Core.money(m.amount))]; }));
    $("sumFam").innerHTML = mon.families.length ? rowsOf(["הורה", "ילדים", "טלפון", "חייבים"], mon.families.map(function (f) {
      return ["<b>" + esc(f.parent) + "</b>", esc(f.kids.join(", ")), "<span dir=\"ltr\">" + esc(f.phone) + "</span>", money(f.owed)];
    })) : "<tbody><tr><td>אף משפחה לא חייבת כסף.</td></tr></tbody>";

    $("sumGrpChart").innerHTML = grp.length ? Stats.barsChart(grp.map(function (g) {
      return { label: g.name, value: g.rate === null ? 0 : g.rate * 100, text: Stats.pct(g.rate), color: g.color };
    }), { labelWidth: 150 }) : "";
    $("sumGrp").innerHTML = rowsOf(["קבוצה", "ילדים", "נוכחות"], grp.map(function (g) {
      return [esc(g.name), g.kids, Stats.pct(g.rate)];
    }));
  }

  $("sumAtt").addEventListener("click", function (e) {
    var bar = e.target instanceof Element ? e.target.closest("[data-day]") : null;
    if (bar) App.openDay(bar.getAttribute("data-day"));
  });
  $("sumAbsAll").addEventListener("click", function () {
    ALL = true;
    draw();
  });
  $("sumLines").addEventListener("change", function () {
    LINES = this.checked;
    var d = App.doc(), today = Core.today();
    drawChart(d, LAST && LAST.d === d && LAST.today === today ? LAST.att : Stats.attendance(d, today), today);
  });
  $("sumOver").addEventListener("change", function () {
    var n = Math.floor(Number(this.value));
    OVER = n >= 0 && n <= 99 ? n : OVER;
    this.value = OVER;
    draw();
  });
  function report(kind, name, pdf) {
    App.print({ data: App.doc(), kind: kind, over: OVER }, name, pdf);
  }
  $("sumAbsPr").addEventListener("click", function () { report("absences", "דוח היעדרויות", false); });
  $("sumAbsPdf").addEventListener("click", function () { report("absences", "דוח היעדרויות", true); });
  $("sumMonPr").addEventListener("click", function () { report("money", "סיכום כספי", false); });
  $("sumMonPdf").addEventListener("click", function () { report("money", "סיכום כספי", true); });

  App.on("draw", function (t) { if (t === "sum") draw(); });
});
