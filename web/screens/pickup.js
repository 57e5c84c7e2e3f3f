// The afternoon: the arrival time of each kid marked present (late ones flagged on the card), who
// may collect each kid (kid dialog), the attendance screen's pick-up mode with "who is still
// here", and the gate list and the day's log among the printouts. Rules live in Core.
App.screen("pickup", function () {
  "use strict";

  var $ = Base.$, esc = Core.esc;
  var PM = false;      // the attendance screen in its afternoon (pick-up) mode
  var UNDO = [];       // check-outs of this session, last one last: {day, id, prev}
  var CUR = null;      // the kid whose pick-up or times dialog is open
  var ROWS = 6;        // authorised adults besides the parents
  var CHUNK = 60;      // cards per block of the pick-up grid

  // ---- the kid dialog: who may collect, going home alone ----

  var rows = "";
  for (var r = 0; r < ROWS; r++) {
    rows += "<div class=\"pkrow\"><input type=\"text\" data-pk=\"name\" maxlength=\"60\" aria-label=\"שם המורשה " + (r + 1) + "\" placeholder=\"שם\">" +
      "<input type=\"text\" data-pk=\"relation\" maxlength=\"30\" aria-label=\"קרבה " + (r + 1) + "\" placeholder=\"קרבה\">" +
      "<input type=\"text\" data-pk=\"phone\" maxlength=\"30\" dir=\"ltr\" aria-label=\"טלפון המורשה " + (r + 1) + "\" placeholder=\"טלפון\"></div>";
  }
  $("fMore").insertAdjacentHTML("beforeend",
    "<details id=\"fPk\" class=\"mt\"><summary>🏠 מורשים לאסוף <span class=\"mini\">(ההורים תמיד מורשים)</span></summary>" +
    "<div id=\"fPkRows\" hidden>" + rows + "</div></details>" +
    "<label class=\"check mt\"><input type=\"checkbox\" id=\"fAlone\"> הולך/ת לבד (ההורים אישרו)</label>");

  function kidShow(k) {
    var list = k && Array.isArray(k.pickups) ? k.pickups : [], lines = $("fPk").querySelectorAll(".pkrow");
    for (var i = 0; i < lines.length; i++) {
      var p = list[i] || {};
      lines[i].querySelector("[data-pk=name]").value = p.name || "";
      lines[i].querySelector("[data-pk=relation]").value = p.relation || "";
      lines[i].querySelector("[data-pk=phone]").value = p.phone || "";
    }
    $("fPk").open = list.length > 0;
    $("fPkRows").hidden = list.length === 0;
    $("fAlone").checked = !!(k && k.alone);
  }

  // A closed details element still lays out its content (only unpainted); hidden takes the rows
  // out of the layout, so nothing measures them as being under the dialog's message line.
  $("fPk").addEventListener("toggle", function () { $("fPkRows").hidden = !this.open; });

  // The kid dialog is saved: the pickup fields of the new record come from this screen's rows.
  function kidSave(fields) {
    var out = [], lines = $("fPk").querySelectorAll(".pkrow");
    for (var i = 0; i < lines.length; i++) {
      out.push({
        name: lines[i].querySelector("[data-pk=name]").value,
        relation: lines[i].querySelector("[data-pk=relation]").value,
        phone: lines[i].querySelector("[data-pk=phone]").value
      });
    }
    fields.pickups = out;
    fields.alone = $("fAlone").checked;
  }

  // ---- the morning: the arrival time comes with the mark ----

  function now() {
    return Core.clock(new Date());
  }

  function timeLine(d, day, k) {
    var e = Core.timeOf(d, day, k.id);
    if (!e) return "";
    var late = e.in && Core.isLate(d, day, k.id);
    return "<span class=\"tm\">" + (e.in ? "🕗 " + e.in : "") + (late ? " <span class=\"late\">⏰ איחור</span>" : "") +
      (e.out ? " · 🏠 " + e.out + (e.by ? " " + esc(e.by) : "") : "") +
      (e.unlisted ? " <span class=\"late\">⚠️ לא ברשימת המורשים</span>" : "") + "</span>";
  }

  // A present kid's card shows the arrival time.
  function cardMore(k, m, parts) {
    if (m === "p") parts.push(timeLine(App.doc(), App.day(), k));
  }

  // One kid tapped present today gets the time now (kept when one is there already); a mark of
  // many at once or on another day records none, since its moment is not when anyone came (the
  // time can be written by hand). Any other mark takes the times away: they belong to a present kid.
  function marked(ids, next, bulk) {
    var d = App.doc(), day = App.day(), t = Core.arrival(day, !bulk && ids.length === 1, new Date());
    for (var i = 0; i < ids.length; i++) {
      var e = Core.timeOf(d, day, ids[i]);
      if (next === "p") { if (t && (!e || !e.in)) Core.setTime(d, day, ids[i], Object.assign({}, e, { in: t })); }
      else Core.setTime(d, day, ids[i], null);
    }
  }

  // ---- the afternoon mode ----

  $("aModes").insertAdjacentHTML("beforeend",
    "<button type=\"button\" id=\"puMode\" class=\"btn sbtn\" aria-pressed=\"false\">🏠 איסוף</button>");
  $("aMore").insertAdjacentHTML("beforeend",
    "<div id=\"puBody\" hidden>" +
    "<div class=\"row mt\"><span class=\"mini\">לוחצים על ילד כשאוספים אותו, ובוחרים מי אסף.</span><span class=\"sp\"></span>" +
    "<input type=\"search\" id=\"puQ\" placeholder=\"🔍 חיפוש שם או טלפון\" aria-label=\"חיפוש בילדים שהגיעו\">" +
    "<label class=\"check\"><input type=\"checkbox\" id=\"puOnly\"> רק מי שעוד כאן</label>" +
    "<button type=\"button\" id=\"puUndo\" class=\"btn sbtn\" disabled>↩️ ביטול האיסוף האחרון</button>" +
    "<button type=\"button\" id=\"puLog\" class=\"btn sbtn\">🖨️ יומן הגעה ואיסוף</button></div>" +
    "<div class=\"attbody\"><div id=\"puKids\" class=\"kids\"></div>" +
    "<aside class=\"side\" aria-label=\"מי עוד כאן\"><div id=\"puHere\" class=\"miss\"></div></aside></div></div>");

  document.body.insertAdjacentHTML("beforeend",
    "<div id=\"puDlg\" class=\"overlay\" hidden><div class=\"dlg\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"puT\">" +
    "<button type=\"button\" class=\"x\" data-close=\"puDlg\" aria-label=\"סגירה\">×</button>" +
    "<h2 id=\"puT\"></h2><p id=\"puInfo\" class=\"mini\"></p><div id=\"puWho\"></div>" +
    // A form, so an on-screen keyboard's Enter (which may come as the form being sent) takes the
    // same road as a key's.
    "<form id=\"puForm\" class=\"row mt\" novalidate><div class=\"field\" style=\"flex:1\"><label for=\"puOther\">אחר: שם מי שאוסף</label>" +
    "<input type=\"text\" id=\"puOther\" maxlength=\"60\" enterkeyhint=\"done\"></div>" +
    "<button type=\"submit\" id=\"puOtherGo\" class=\"btn\">אחר</button></form>" +
    "<div class=\"foot\"><button type=\"button\" id=\"puBack\" class=\"btn\" hidden>↩️ ביטול האיסוף</button>" +
    "<button type=\"button\" id=\"puEdit\" class=\"btn\">🕗 עריכת השעות</button>" +
    "<button type=\"button\" class=\"btn\" data-close=\"puDlg\">סגירה</button></div></div></div>" +
    "<div id=\"puTDlg\" class=\"overlay\" hidden><div class=\"dlg\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"puTT\">" +
    "<button type=\"button\" class=\"x\" data-close=\"puTDlg\" aria-label=\"סגירה\">×</button><h2 id=\"puTT\"></h2>" +
    "<div class=\"three\"><div class=\"field\"><label for=\"puIn\">שעת הגעה</label><input type=\"text\" id=\"puIn\" dir=\"ltr\" maxlength=\"5\" placeholder=\"08:00\"></div>" +
    "<div class=\"field\"><label for=\"puOut\">שעת יציאה</label><input type=\"text\" id=\"puOut\" dir=\"ltr\" maxlength=\"5\" placeholder=\"13:00\"></div>" +
    "<div class=\"field\"><label for=\"puBy\">נאסף ע״י</label><input type=\"text\" id=\"puBy\" maxlength=\"60\" list=\"puByList\"></div></div>" +
    "<datalist id=\"puByList\"></datalist>" +
    "<p id=\"puTErr\" class=\"mini\" role=\"alert\"></p>" +
    "<div class=\"foot\"><button type=\"button\" id=\"puTSave\" class=\"btn btn--gold\">💾 שמירה</button>" +
    "<button type=\"button\" class=\"btn\" data-close=\"puTDlg\">ביטול</button></div></div></div>");

  // The views are swapped before the screen draws, so it draws the one that shows.
  function setMode(pm) {
    PM = pm;
    $("puMode").textContent = pm ? "☀️ חזרה לבוקר" : "🏠 איסוף";
    $("puMode").setAttribute("aria-pressed", pm ? "true" : "false");
    showMode();
    App.draw();
  }

  var ASIDE = false;    // the morning's cards stood aside for the mode at the last drawing

  function showMode() {
    var kids = App.doc().kids.length > 0;
    $("puMode").hidden = !kids;
    var pm = PM && kids;
    ASIDE = pm;
    App.emit("attAside", pm);
    $("puBody").hidden = !pm;
    return pm;
  }

  // Runs after every drawing of the attendance screen.
  function attDrawn() {
    var was = ASIDE;
    if (showMode()) drawPm();
    // The morning's cards, left out while the mode stood in their place, come back with it.
    else if (was) App.draw();
  }

  // The cards of the pick-up mode: the kids marked present, narrowed by the search and, when
  // asked, to those not collected yet.
  function presentKids() {
    var d = App.doc(), day = App.day(), marks = d.att[day] || {}, q = $("puQ").value.trim(), only = $("puOnly").checked;
    return Core.kidsOf(d, App.group()).filter(function (k) {
      if (!Object.prototype.hasOwnProperty.call(marks, k.id) || marks[k.id] !== "p") return false;
      if (only) { var e = Core.timeOf(d, day, k.id); if (e && e.out) return false; }
      return Core.found(q, [k.name, k.parent, k.phone1, k.phone2], [k.phone1, k.phone2]);
    });
  }

  var twins = new Set(); // names two registered kids share: their cards say group, class and parent

  function pmCard(d, day, k, gOf) {
    var e = Core.timeOf(d, day, k.id), g = gOf(k), out = !!(e && e.out);
    var small = twins.has(Core.clean(k.name, 60)) ? Core.whoIs(d, k) : [k.cls, g ? g.name : ""].filter(Boolean).join(" · ");
    return "<div class=\"pc" + (out ? " out" : "") + "\" data-id=\"" + esc(k.id) + "\">" +
      "<button type=\"button\" class=\"kc p\" data-act=\"out\" style=\"--c:" + esc(g ? g.color : "#5a6788") + "\">" +
      "<span class=\"st\">" + (out ? "🏠" : "✓") + "</span><span class=\"nm\">" + esc(k.name) + "</span>" +
      "<span class=\"sm\">" + esc(small) + "</span>" +
      (k.alone ? "<span class=\"sm\">🚶 הולך/ת לבד</span>" : "") +
      (k.notes ? "<span class=\"nt\">⚠️ " + esc(k.notes) + "</span>" : "") + timeLine(d, day, k) + "</button>" +
      "<button type=\"button\" class=\"tmb\" data-act=\"time\" aria-label=\"עריכת השעות של " + esc(k.name) + "\" title=\"עריכת השעות\">🕗</button></div>";
  }

  function groupMap(d) {
    var m = new Map();
    for (var i = 0; i < d.groups.length; i++) if (!m.has(d.groups[i].id)) m.set(d.groups[i].id, d.groups[i]);
    return function (k) { return k.group ? m.get(k.group) || null : null; };
  }

  // The mode's first screenful (cards and list) at once, the rest right after that frame, in
  // blocks as on the morning screen, each standing in at its height until it is in view.
  var PM_STEP = 120;   // cards, and rows of the list, drawn before the first frame
  var pmT = 0;         // the pending rest

  function drawPm() {
    var d = App.doc(), day = App.day(), gOf = groupMap(d), list = presentKids(), box = $("puKids");
    if (pmT) pmT();
    pmT = 0;
    twins = Core.sharedNames(Core.kidsOf(d, "*"));
    if (!list.length) {
      box.innerHTML = "<div class=\"empty\">" + ($("puQ").value.trim() ? "<b>לא נמצא</b>"
        : $("puOnly").checked && Core.stillHere(d, day, App.group()).count === 0 && Object.keys(d.att[day] || {}).length ? "כל הילדים שהגיעו נאספו."
        : "אין היום ילדים שסומנו ✓ הגיעו.") + "</div>";
    } else {
      var cols = Math.max(1, Math.floor((box.clientWidth + 10) / 210));
      var blocks = function (from, to) {
        var out = [];
        for (var c = from; c < to; c += CHUNK) {
          var part = list.slice(c, Math.min(c + CHUNK, to));
          out.push("<div class=\"chunk\" style=\"--h:" + (Math.ceil(part.length / cols) * 98 - 10) + "px\">" +
            part.map(function (k) { return pmCard(d, day, k, gOf); }).join("") + "</div>");
        }
        return out.join("");
      };
      // A screenful: as many rows of cards as the window is high, and one more.
      var first = Math.min(list.length, PM_STEP, cols * (Math.ceil(window.innerHeight / 98) + 1));
      box.innerHTML = blocks(0, first);
      if (first < list.length) {
        pmT = Base.afterPaint(function () {
          pmT = 0;
          if (App.doc() === d && App.day() === day && PM) box.insertAdjacentHTML("beforeend", blocks(first, list.length));
        });
      }
    }
    drawHere();
    $("puUndo").disabled = !UNDO.length;
  }

  function phoneLine(phone, note) {
    var wa = Core.waLink(phone, note);
    return "<span class=\"tel\"><span class=\"ph\">" + esc(phone) + "</span>" +
      (wa ? "<a class=\"wa\" href=\"" + esc(wa) + "\" title=\"הודעת וואטסאפ להורים\">💬 וואטסאפ</a>" : "") + "</span>";
  }

  function hereNote(d, k) {
    return "שלום, כאן " + (d.settings.name || "הקייטנה") + ". " + k.name + " עדיין אצלנו ומחכה לאיסוף. מי מגיע?";
  }

  function hereRow(d, k) {
    var note = hereNote(d, k);
    return "<div class=\"who\" data-id=\"" + esc(k.id) + "\"><button type=\"button\" class=\"go\" title=\"איסוף\"><b>" + esc(k.name) + "</b></button>" +
      (k.parent ? "<span class=\"sm\">" + esc(k.parent) + "</span>" : "") +
      (k.phone1 ? phoneLine(k.phone1, note) : "") + (k.phone2 ? phoneLine(k.phone2, note) : "") + "</div>";
  }

  function hereBlock(d, b) {
    return "<div data-g=\"" + esc(b.group ? b.group.id : "") + "\" style=\"--h:" + (30 + b.kids.length * 62) + "px\"><h4>" + esc(b.group ? b.group.name : "בלי קבוצה") +
      " (<span class=\"gn\">" + b.kids.length + "</span>)</h4>" +
      b.kids.map(function (k) { return hereRow(d, k); }).join("") + "</div>";
  }

  var hereT = 0;       // the pending rest of the list

  // "Who is still here": the groups of its first rows at once, the others right after the frame;
  // after one check-out or undo only that row goes or comes (see collected, uncollected).
  function drawHere() {
    var d = App.doc(), day = App.day(), here = Core.stillHere(d, day, App.group());
    if (hereT) hereT();
    hereT = 0;
    var n = 0, cut = here.groups.length;
    for (var i = 0; i < here.groups.length; i++) {
      n += here.groups[i].kids.length;
      if (n >= Math.min(PM_STEP, Math.ceil(window.innerHeight / 62) + 1)) { cut = i + 1; break; }
    }
    $("puHere").innerHTML = "<h3>🏠 מי עוד כאן (<span id=\"puN\">" + here.count + "</span>)</h3>" +
      (here.count ? here.groups.slice(0, cut).map(function (b) { return hereBlock(d, b); }).join("") : "<p class=\"mini\">כל הילדים שהגיעו נאספו.</p>");
    if (cut < here.groups.length) {
      hereT = Base.afterPaint(function () {
        hereT = 0;
        if (App.doc() === d && App.day() === day) $("puHere").insertAdjacentHTML("beforeend", here.groups.slice(cut).map(function (b) { return hereBlock(d, b); }).join(""));
      });
    }
  }

  // One kid back in the list (a check-out undone): its row in its place, the counts up by one.
  // The whole list is drawn again only when its rest is still on its way or the kid's group or
  // the list were empty.
  function uncollected(k) {
    var d = App.doc(), day = App.day(), gm = groupMap(d), g = gm(k), gid = g ? g.id : "";
    var box = $("puHere").querySelector("div[data-g=\"" + CSS.escape(gid) + "\"]");
    if (hereT || !box || !$("puN")) { drawHere(); return; }
    var order = Core.stillHere(d, day, g ? g.id : "").groups;
    var kids = order.length ? order[0].kids : [], at = kids.indexOf(k), next = null;
    for (var i = at + 1; i < kids.length && !next; i++) next = box.querySelector(".who[data-id=\"" + CSS.escape(kids[i].id) + "\"]");
    var html = hereRow(d, k);
    if (next) next.insertAdjacentHTML("beforebegin", html); else box.insertAdjacentHTML("beforeend", html);
    box.style.setProperty("--h", (30 + box.querySelectorAll(".who").length * 62) + "px");
    var gn = box.querySelector(".gn");
    if (gn) gn.textContent = String(Number(gn.textContent) + 1);
    $("puN").textContent = String(Number($("puN").textContent) + 1);
  }

  function cardOf(id) {
    return $("puKids").querySelector(".pc[data-id=\"" + CSS.escape(id) + "\"]");
  }

  // The kid's card drawn again; a card that had the focus (or whose dialog just closed onto it)
  // keeps it. When only who is still here is shown, a collected kid's card goes and the focus
  // moves to the next card.
  function redrawCard(id, focus) {
    var d = App.doc(), k = Core.byId(d.kids, id), el = cardOf(id);
    if (!k || !el) return;
    focus = focus || el.contains(document.activeElement);
    var e = Core.timeOf(d, App.day(), id);
    if ($("puOnly").checked && e && e.out) {
      var next = el.nextElementSibling || el.previousElementSibling;
      el.remove();
      if (focus && next && next.querySelector(".kc")) next.querySelector(".kc").focus();
      return;
    }
    el.outerHTML = pmCard(d, App.day(), k, groupMap(d));
    if (focus) focusCard(id);
  }

  function focusCard(id) {
    var el = cardOf(id), b = el && el.querySelector(".kc");
    if (b) b.focus();
  }

  // One kid collected: its card, its row of the list and the counts change, nothing else.
  function collected(id) {
    redrawCard(id, true);
    var row = $("puHere").querySelector(".who[data-id=\"" + CSS.escape(id) + "\"]");
    if (!row) { drawHere(); return; }
    var box = row.parentNode, n = $("puN");
    row.remove();
    n.textContent = String(Number(n.textContent) - 1);
    var gn = box.querySelector(".gn");
    if (gn) gn.textContent = String(Number(gn.textContent) - 1);
    if (!box.querySelector(".who")) box.remove();
    if (n.textContent === "0") drawHere();
  }

  // unlisted: collected by someone not on the kid's list, confirmed at the warning.
  function checkOut(k, by, unlisted) {
    var d = App.doc(), day = App.day(), prev = Core.timeOf(d, day, k.id), t = now();
    App.change(function () { Core.setTime(d, day, k.id, Object.assign({}, prev, { out: t, by: by, unlisted: unlisted === true })); }, { draw: false });
    UNDO.push({ day: day, id: k.id, prev: prev ? Object.assign({}, prev) : null });
    Base.close("puDlg");
    collected(k.id);
    $("puUndo").disabled = false;
    Base.toast("✓ " + k.name + " יצא/ה ב-" + t + " · " + by, [{ label: "↩️ ביטול", run: undo }]);
  }

  function undo() {
    var u = UNDO.pop();
    if (!u) return;
    var d = App.doc(), k = Core.byId(d.kids, u.id);
    // The kid may have been unmarked since; the times belong to a present kid only.
    var marks = d.att[u.day];
    // On the day shown, with the kid's card in view, only its card and its row change: the
    // whole screen drawn again for one kid was the slowest tap of a big camp.
    var here = PM && u.day === App.day() && k && $("puKids").querySelector(".pc[data-id=\"" + CSS.escape(u.id) + "\"]");
    App.change(function () { Core.setTime(d, u.day, u.id, marks && marks[u.id] === "p" ? u.prev : null); }, { draw: !here });
    if (here) {
      redrawCard(u.id, true);
      if (!(u.prev && u.prev.out)) uncollected(k);
      $("puUndo").disabled = !UNDO.length;
    } else if (PM) focusCard(u.id);
    if (k) Base.toast("↩️ " + k.name + " חזר/ה לרשימת מי עוד כאן");
  }

  function openOut(k) {
    var d = App.doc(), e = Core.timeOf(d, App.day(), k.id), done = !!(e && e.out);
    CUR = k;
    $("puT").textContent = done ? "🏠 " + k.name + " נאסף/ה" : "🏠 מי אוסף את " + k.name + "?";
    $("puInfo").textContent = done ? "יצא/ה ב-" + e.out + (e.by ? " עם " + e.by : "") + "." :
      k.alone ? "🚶 ההורים אישרו שהולך/ת לבד." : "";
    var html = "";
    if (!done) {
      html = Core.pickupsOf(k).map(function (p, i) {
        return "<button type=\"button\" class=\"btn\" data-i=\"" + i + "\">" + (p.parent ? "👪 " : "👤 ") + "<b>" + esc(p.name) + "</b>" +
          (p.relation ? " · " + esc(p.relation) : "") + (p.phone ? " · <span dir=\"ltr\">" + esc(p.phone) + "</span>" : "") + "</button>";
      }).join("");
      if (k.alone) html += "<button type=\"button\" class=\"btn\" data-alone=\"1\">🚶 הלך/ה לבד</button>";
      if (!html) html = "<p id=\"puWarn\">⚠️ לא נרשמו מורשים לאסוף. אפשר לרשום אותם בכרטיס הילד.</p>";
    }
    $("puWho").innerHTML = html;
    $("puOther").value = "";
    $("puOther").closest(".row").hidden = done;
    $("puBack").hidden = !done;
    Base.open("puDlg");
  }

  // Someone not on the list: said plainly, and recorded only on a second, deliberate click. Runs
  // only from the open pick-up dialog, so no second Enter can run it again under the warning.
  function other() {
    var k = CUR, f = $("puOther"), who = Core.collector(k, f.value);
    if (!k || $("puDlg").hidden) return;
    if (!who) {
      f.classList.add("bad");
      f.setAttribute("aria-invalid", "true");
      f.focus();
      return;
    }
    f.classList.remove("bad");
    f.removeAttribute("aria-invalid");
    if (who.listed) { checkOut(k, who.by); return; }
    Base.close("puDlg");
    warn(k, who.by, function () { checkOut(k, who.by, true); });
  }

  // The warning about someone not on the kid's list (Base puts a question above any open dialog).
  function warn(k, name, run) {
    Base.ask("⚠️ " + name + " לא ברשימת המורשים",
      name + " לא ברשימת המורשים לאסוף את " + k.name + ". כדאי לוודא עם ההורים לפני שהילד/ה יוצא/ת.",
      "✓ וידאתי, לאסוף", run);
  }

  function openTimes(k) {
    var e = Core.timeOf(App.doc(), App.day(), k.id) || {};
    CUR = k;
    $("puTT").textContent = "🕗 השעות של " + k.name;
    $("puIn").value = e.in || "";
    $("puOut").value = e.out || "";
    ["puIn", "puOut"].forEach(function (id) { $(id).classList.remove("bad"); $(id).removeAttribute("aria-invalid"); });
    $("puBy").value = e.by || "";
    $("puTErr").textContent = "";
    ["puIn", "puOut", "puBy"].forEach(function (id) { bad($(id), false); });
    $("puByList").innerHTML = Core.pickupsOf(k).map(function (p) { return "<option value=\"" + esc(p.name) + "\">"; }).join("") +
      (k.alone ? "<option value=\"לבד\">" : "");
    Base.open("puTDlg");
  }

  function bad(f, on) {
    f.classList.toggle("bad", on);
    if (on) f.setAttribute("aria-invalid", "true");
    else f.removeAttribute("aria-invalid");
  }

  // The times as typed, through the same check as the gate: a leaving names who collected, and
  // someone not on the list is warned of (once: a pick-up confirmed before keeps its mark).
  function saveTimes() {
    var k = CUR;
    if (!k) return;
    var d = App.doc(), day = App.day(), prev = Core.timeOf(d, day, k.id);
    var c = Core.timesCheck(k, { in: $("puIn").value, out: $("puOut").value, by: $("puBy").value }, prev);
    var fields = { in: $("puIn"), out: $("puOut"), by: $("puBy") };
    Object.keys(fields).forEach(function (n) { bad(fields[n], !!c.error && c.field === n); });
    if (c.error) {
      $("puTErr").textContent = c.error;
      fields[c.field].focus();
      return;
    }
    $("puTErr").textContent = "";
    var apply = function () {
      App.change(function (doc) { Core.setTime(doc, day, k.id, c.entry); }, { draw: false });
      Base.close("puTDlg");
      App.draw();
      if (PM) focusCard(k.id);
    };
    if (c.ask) warn(k, c.entry.by, apply);
    else apply();
  }

  // ---- printouts: the gate list and the day's log ----

  var NAMES = { pickups: "מורשים לאסוף", log: "הגעה ואיסוף" };
  $("prMore").insertAdjacentHTML("beforeend",
    "<button type=\"button\" data-pk=\"pickups\">🏠 מורשים לאסוף: רשימה לשער, לפי קבוצה</button>" +
    "<button type=\"button\" data-pk=\"log\" id=\"prLog\">🕗 יומן הגעה ואיסוף</button>");

  function printLog(kind, group, pdf) {
    var day = App.day();
    App.print({ data: App.doc(), kind: kind, group: group, day: day },
      NAMES[kind] + (kind === "log" ? " " + Core.dShow(day) : ""), pdf);
  }

  App.on("printOpen", function () {
    $("prLog").textContent = "🕗 יומן הגעה ואיסוף של " + Core.dShow(App.day());
  });
  App.on("printChosen", function (b, group, pdf) {
    var kind = b.getAttribute("data-pk");
    if (kind) printLog(kind, group, pdf);
  });

  // ---- settings: the hour the camp starts, for late arrivals ----

  $("sMore").insertAdjacentHTML("beforeend",
    "<div class=\"field\"><label for=\"sStart\">שעת התחלה (מי שמגיע אחריה: איחור)</label>" +
    "<input type=\"text\" id=\"sStart\" dir=\"ltr\" maxlength=\"5\"></div>");

  function setDrawn() {
    var s = App.doc().settings, f = $("sStart");
    if (document.activeElement !== f) f.value = s.start || "";
    f.classList.remove("bad");
    // Without an hour of its own, the first time written in the daily hours counts.
    f.placeholder = Core.startOf({ hours: s.hours }) || "08:30";
  }

  $("sStart").addEventListener("input", function () {
    var v = this.value.trim(), t = Core.hhmm(v);
    this.classList.toggle("bad", !!v && !t);
    if (v && !t) this.setAttribute("aria-invalid", "true"); else this.removeAttribute("aria-invalid");
    if (v && !t) return;
    App.change(function (d) {
      if (t) d.settings.start = t; else delete d.settings.start;
    }, { draw: false });
  });
  $("sStart").addEventListener("blur", setDrawn);
  App.on("setTyped", function (field) { if (field === "hours") setDrawn(); });

  // ---- wiring ----

  $("puMode").addEventListener("click", function () { setMode(!PM); });
  $("puKids").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-act]"), card = b && b.closest(".pc[data-id]");
    if (!card) return;
    var k = Core.byId(App.doc().kids, card.getAttribute("data-id"));
    if (!k) return;
    if (b.getAttribute("data-act") === "time") openTimes(k);
    else openOut(k);
  });
  $("puWho").addEventListener("click", function (e) {
    var b = e.target.closest("button"), k = CUR;
    if (!b || !k) return;
    if (b.hasAttribute("data-alone")) { checkOut(k, "לבד"); return; }
    var p = Core.pickupsOf(k)[Number(b.getAttribute("data-i"))];
    if (p) checkOut(k, p.name);
  });
  // Every Enter of the field, a key's or an on-screen keyboard's, and the form sent: one road,
  // and none of them goes on to press anything else.
  $("puForm").addEventListener("submit", function (e) { e.preventDefault(); other(); });
  $("puOther").addEventListener("keydown", function (e) {
    if (e.key !== "Enter" && e.keyCode !== 13) return;
    e.preventDefault();
    if (!e.repeat) other();
  });
  $("puOther").addEventListener("beforeinput", function (e) {
    if (e.inputType !== "insertLineBreak" && e.inputType !== "insertParagraph") return;
    e.preventDefault();
    other();
  });
  $("puQ").addEventListener("input", drawPm);
  $("puOnly").addEventListener("change", drawPm);
  $("puHere").addEventListener("click", function (e) {
    var row = e.target.closest(".who[data-id]");
    if (!row || e.target.closest("a")) return;
    var k = Core.byId(App.doc().kids, row.getAttribute("data-id"));
    if (k) openOut(k);
  });
  $("puBack").addEventListener("click", function () {
    var k = CUR;
    if (!k) return;
    var d = App.doc(), day = App.day(), e = Core.timeOf(d, day, k.id);
    App.change(function () { Core.setTime(d, day, k.id, e && e.in ? { in: e.in } : null); }, { draw: false });
    Base.close("puDlg");
    App.draw();
    focusCard(k.id);
  });
  $("puEdit").addEventListener("click", function () {
    var k = CUR;
    Base.close("puDlg");
    if (k) openTimes(k);
  });
  $("puTSave").addEventListener("click", saveTimes);
  $("puUndo").addEventListener("click", undo);
  $("puLog").addEventListener("click", function () { printLog("log", App.group(), false); });

  App.on("setDrawn", setDrawn);
  App.on("kidShow", kidShow);
  App.on("kidSave", kidSave);
  App.on("card", cardMore);
  App.on("marked", marked);
  App.on("attDrawn", attDrawn);
  // The day's times go with the marks they belong to.
  App.on("marksCleared", function (d) { delete d.times; });
});
