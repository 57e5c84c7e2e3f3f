// The settings tab: the camp's name, dates, hours, price, sibling discount, the organiser's details
// for receipts, weekdays and extra camp days, each field written into the camp as it is typed. It
// owns the markup s… of main.html and the camp's settings; other screens put their fields of the
// settings into sMore and hear "setDrawn" and "setTyped".
App.screen("settings", function () {
  "use strict";

  var $ = Base.$;

  function s() {
    return App.doc().settings;
  }

  function drawSet() {
    var D = App.doc(), st = D.settings;
    $("sName").value = st.name;
    $("sFrom").value = Core.dShow(st.from);
    $("sTo").value = Core.dShow(st.to);
    $("sHours").value = st.hours;
    $("sOrg").value = st.org || "";
    App.emit("setDrawn");
    $("sPrice").value = String(st.price);
    $("sSib").value = String(st.sib);
    var box = $("sDays");
    box.textContent = "";
    for (var i = 0; i < 7; i++) {
      var l = document.createElement("label"), c = document.createElement("input");
      l.className = "check";
      c.type = "checkbox";
      c.setAttribute("data-d", String(i));
      c.checked = st.days[i] === true;
      l.appendChild(c);
      l.appendChild(document.createTextNode(" " + Core.DAYS[i]));
      box.appendChild(l);
    }
    var ex = st.extra || [], xb = $("sExtra");
    xb.innerHTML = ex.length ? ex.map(function (k) {
      return "<span class=\"xd\">" + Core.esc(Core.DAYS[Core.parse(k).getDay()] + " " + Core.dShow(k)) +
        "<button type=\"button\" data-x=\"" + Core.esc(k) + "\" aria-label=\"להוריד את " + Core.esc(Core.dShow(k)) +
        " מימי הקייטנה\" title=\"להוריד\">✕</button></span>";
    }).join("") : "<span class=\"mini\">אין</span>";
    $("sInfo").textContent = Core.count(Core.campDays(D).length, "יום קייטנה אחד", "ימי קייטנה") + ", מ-" + Core.dShow(st.from) + " (" + Core.heb(st.from) + ")" +
      " עד " + Core.dShow(st.to) + " (" + Core.heb(st.to) + ").";
  }

  // The camp's name in the header and in the window's title (which names the program too, so
  // two camps' windows or a window among others are told apart).
  var PRODUCT = document.title;
  function drawName() {
    var name = s().name, line = $("sCamp");
    line.textContent = name;
    line.hidden = !name;
    document.title = name ? name + " · " + PRODUCT : PRODUCT;
  }

  // A field that writes itself into the settings as it is typed: saved, and not drawn again, so
  // it keeps its focus and what the user is typing.
  function typed(fn, field) {
    App.change(function () { fn(s()); }, { draw: false });
    if (field) App.emit("setTyped", field);
  }

  // ---- wiring ----

  $("sName").addEventListener("input", function () {
    var v = Core.clean(this.value, 80);
    typed(function (st) { st.name = v; });
    drawName();
  });
  $("sHours").addEventListener("input", function () { var v = Core.clean(this.value, 40); typed(function (st) { st.hours = v; }, "hours"); });
  // Kept only when filled, as Core.normalize keeps it.
  $("sOrg").addEventListener("input", function () {
    var v = Core.orgText(this.value);
    typed(function (st) { if (v) st.org = v; else delete st.org; });
  });
  App.dateField($("sFrom"), function (v) {
    if (App.isDay(v)) {
      typed(function (st) {
        st.from = v;
        if (st.to < v) st.to = v;
      });
    }
    drawSet();
  });
  App.dateField($("sTo"), function (v) {
    if (App.isDay(v) && v >= s().from) {
      typed(function (st) { st.to = v; });
    } else if (v) {
      Base.toast("היום האחרון לא יכול להיות לפני היום הראשון (" + Core.dShow(s().from) + ").", null, true);
    }
    drawSet();
  });
  $("sPrice").addEventListener("input", function () {
    var v = Core.r2(Core.num(this.value, 0, 1000000, 0));
    typed(function (st) { st.price = v; });
  });
  $("sSib").addEventListener("input", function () {
    var v = Core.r2(Core.num(this.value, 0, 100, 0));
    typed(function (st) { st.sib = v; });
  });
  // Once the user leaves a number field it shows what was kept, so a bounded "-5" reads "0".
  $("sPrice").addEventListener("change", function () { this.value = String(s().price); });
  $("sSib").addEventListener("change", function () { this.value = String(s().sib); });
  $("sDays").addEventListener("change", function (e) {
    var c = e.target.closest("input[data-d]");
    if (!c) return;
    var d = c.getAttribute("data-d"), had = document.activeElement === c;
    typed(function (st) { st.days[Number(d)] = c.checked; });
    drawSet();
    // The boxes are made anew; a box ticked from the keyboard keeps the focus.
    if (had) $("sDays").querySelector("input[data-d=\"" + d + "\"]").focus();
  });
  var addExtra = function () {
    var f = $("sExtraIn"), v = Core.dateIn(f.value);
    if (!v) {
      App.markBad(f, true);
      f.focus();
      Base.toast(App.DATE_HELP, null, true);
      return;
    }
    App.markBad(f, false);
    f.value = "";
    typed(function (st) { st.extra = Core.addExtra(st, v); });
    drawSet();
  };
  $("sExtraAdd").addEventListener("click", addExtra);
  $("sExtraIn").addEventListener("keydown", function (e) { if (e.key === "Enter") addExtra(); });
  $("sExtra").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-x]");
    if (!b) return;
    typed(function (st) {
      var left = Core.dropExtra(st, b.getAttribute("data-x"));
      // No list at all rather than an empty one, as a camp without extra days is stored.
      if (left.length) st.extra = left;
      else delete st.extra;
    });
    drawSet();
    $("sExtraIn").focus();
  });

  App.on("draw", function (t) {
    drawName();
    if (t === "set") drawSet();
  });
});
