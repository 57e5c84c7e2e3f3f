// The attendance tab: the day bar, the group filter, a card per kid marked with a click (present,
// absent, none), the counters and the list of absent kids with their parents' phones. It owns the
// markup a… and d… of main.html and the day's marks of the camp (att); the day and the group
// filter themselves are the controller's (App.day(), App.group()). Other screens put their own
// markup into aModes and aMore, and may ask it to step aside ("attAside").
App.screen("attendance", function () {
  "use strict";

  var $ = Base.$, esc = Core.esc;
  var own = Object.prototype.hasOwnProperty;

  var shown = []; // the kids of the group filter, in order: the counters and lists count them
  var cards = []; // the kids whose cards are drawn: those shown, narrowed by the search
  var twins = new Set(); // names two registered kids share: their cards say group, class and parent

  function isCampDay(k) {
    return Core.isCampDay(App.doc(), k);
  }

  // Marks on a day that is no camp day would count nowhere, so the first one asks whether the
  // day joins the camp (an extra day of the settings); otherwise the day stays unmarked.
  function askCampDay(then) {
    var day = App.day(), wd = Core.parse(day).getDay();
    Base.ask("להוסיף את יום " + Core.DAYS[wd] + " " + Core.dShow(day) + " לימי הקייטנה?",
      "היום הזה הוא לא יום קייטנה לפי ההגדרות, ולכן סימונים בו לא נספרים בשום מקום: לא בספירות, לא בדף הנוכחות ולא באקסל. " +
      "אפשר להוסיף אותו כיום קייטנה נוסף (למשל טיול), או להשאיר אותו בלי סימון.",
      "➕ להוסיף ולסמן", function () {
        App.change(function (d) { d.settings.extra = Core.addExtra(d.settings, day); }, { draw: false });
        if (App.day() !== day) return;
        drawAtt();
        then();
      }, { label: "להשאיר בלי סימון", run: function () {} });
  }

  function markOf(day, id) {
    return day && own.call(day, id) ? day[id] : "";
  }

  function drawAtt() {
    var D = App.doc(), DAY = App.day(), wd = Core.parse(DAY).getDay();
    $("dTitle").textContent = "יום " + Core.DAYS[wd] + ", " + Core.dShow(DAY);
    $("dHeb").textContent = Core.heb(DAY) + (!isCampDay(DAY) ? " · לא יום קייטנה"
      : D.settings.extra && D.settings.extra.indexOf(DAY) >= 0 ? " · יום קייטנה נוסף" : "");
    $("dPick").value = Core.dShow(DAY);
    App.markBad($("dPick"), false);
    $("dToday").disabled = DAY === Core.today();

    if (App.group() !== "*" && !Core.byId(D.groups, App.group())) App.setGroup("*");
    var focusG = document.activeElement && $("aGroups").contains(document.activeElement)
      ? document.activeElement.getAttribute("data-g") : null;
    App.groupChips($("aGroups"), App.group(), true);
    if (focusG !== null) {
      var chips = $("aGroups").children;
      for (var c = 0; c < chips.length; c++) if (chips[c].getAttribute("data-g") === focusG) chips[c].focus();
    }

    var box = $("aKids");
    if (!D.kids.length) {
      shown = [];
      box.innerHTML = "<div class=\"empty\" style=\"grid-column:1/-1\"><b>עוד אין ילדים</b>" +
        "מוסיפים קבוצות וילדים, ואז מסמנים כאן נוכחות בכל בוקר." +
        "<div class=\"row mt\" style=\"justify-content:center\">" +
        "<button type=\"button\" id=\"e1\" class=\"btn btn--gold\">➕ ילד ראשון</button>" +
        "<button type=\"button\" id=\"e2\" class=\"btn\">🧪 לראות דוגמה</button></div></div>";
      $("e1").addEventListener("click", function () { App.tab("kids"); App.emit("openKid", null); });
      $("e2").addEventListener("click", App.loadSample);
      $("aCnt").textContent = "";
      $("aMiss").hidden = true;
      $("aUn").hidden = true;
      $("aSide").hidden = true;
      App.emit("attDrawn");
      return;
    }
    $("aSide").hidden = false;

    shown = Core.kidsOf(D, App.group());
    twins = Core.sharedNames(Core.kidsOf(D, "*"));
    var q = $("aQ").value.trim();
    cards = q ? shown.filter(function (k) { return Core.found(q, [k.name, k.parent, k.phone1, k.phone2], [k.phone1, k.phone2]); }) : shown;
    if (cardT) cardT();
    cardT = 0;
    cardsIn = 0;
    // While another view stands in the cards' place (the afternoon's pick-up mode), they are
    // drawn when they show again, not behind it.
    if (cards.length && $("aBody").hidden) {
      box.textContent = "";
    } else if (cards.length) {
      box.textContent = "";
      moreCards();
    } else {
      box.innerHTML = "<div class=\"empty\" style=\"grid-column:1/-1\">" + (shown.length ? "<b>לא נמצא</b>" : "אין ילדים בקבוצה הזו.") + "</div>";
    }
    drawCounts();
    App.emit("attDrawn");
  }

  // ---- a kid's card: drawn by cardBody alone, whether the whole screen or one mark changed ----

  function cardClass(m) {
    return "kc" + (m ? " " + m : "");
  }

  // What a card shows inside: the mark, the name, class and group, the notes, and what other
  // screens add (the arrival time).
  function cardBody(k, m, g) {
    var small = twins.has(Core.clean(k.name, 60)) ? Core.whoIs(App.doc(), k) : [k.cls, g ? g.name : ""].filter(Boolean).join(" · ");
    var more = [];
    App.emit("card", k, m, more);
    return "<span class=\"st\">" + (m === "p" ? "✓" : m === "a" ? "✗" : "") + "</span>" +
      "<span class=\"nm\">" + esc(k.name) + "</span>" +
      "<span class=\"sm\">" + esc(small) + "</span>" +
      (k.notes ? "<span class=\"nt\">⚠️ " + esc(k.notes) + "</span>" : "") + more.join("");
  }

  function cardHtml(k, m, g) {
    return "<button type=\"button\" class=\"" + cardClass(m) + "\" data-id=\"" + esc(k.id) +
      "\" style=\"--c:" + esc(g ? g.color : App.NO_GROUP) + "\">" + cardBody(k, m, g) + "</button>";
  }

  // The cards of kid id drawn again in place, so the one clicked keeps the keyboard focus. Two
  // kids of one id have a card each, in the order of the kids shown.
  function redrawCards(id) {
    var D = App.doc(), day = D.att[App.day()], gOf = App.groupMap(), m = markOf(day, id);
    var els = $("aKids").querySelectorAll(".kc[data-id=\"" + CSS.escape(id) + "\"]"), n = 0;
    for (var i = 0; i < cards.length && n < els.length; i++) {
      if (cards[i].id !== id) continue;
      els[n].className = cardClass(m);
      els[n].innerHTML = cardBody(cards[i], m, gOf(cards[i]));
      n++;
    }
  }

  // The first screenful of cards goes in at once and the rest in one step right after it is
  // shown: 3,000 cards in one go keep the screen from showing for a third of a second, and more
  // steps cost more, since each one lays out the whole grid again. The second step is made from
  // the marks as they are then, so a click in between is never drawn over.
  var CARD_STEP = 240, CHUNK = 60;
  var cardsIn = 0, cardT = 0;

  function moreCards() {
    cardT = 0;
    var to = Math.min(cards.length, cardsIn ? cards.length : CARD_STEP), day = App.doc().att[App.day()], gOf = App.groupMap(), h = [];
    for (var i = cardsIn; i < to; i++) {
      var k = cards[i];
      h.push(cardHtml(k, markOf(day, k.id), gOf(k)));
    }
    // Blocks of CHUNK cards; until a block is first shown it stands in at the height its rows
    // would take at the present width.
    var box = $("aKids"), cols = Math.max(1, Math.floor((box.clientWidth + 10) / 210)), out = [];
    for (var c = 0; c < h.length; c += CHUNK) {
      var n = Math.min(CHUNK, h.length - c), rows = Math.ceil(n / cols);
      out.push("<div class=\"chunk\" style=\"--h:" + (rows * 88 - 10) + "px\">" + h.slice(c, c + n).join("") + "</div>");
    }
    box.insertAdjacentHTML("beforeend", out.join(""));
    cardsIn = to;
    if (cardsIn < cards.length) cardT = Base.afterPaint(moreCards);
  }

  // Counters and the lists of parents to call, from the marks of the kids shown: those marked
  // absent, and from the camp's start hour those not marked yet.
  function drawCounts(id) {
    var day = App.doc().att[App.day()], p = 0, a = 0, miss = [], un = [];
    for (var i = 0; i < shown.length; i++) {
      var m = markOf(day, shown[i].id);
      if (m === "p") p++;
      else if (m === "a") { a++; miss.push(shown[i]); }
      else un.push(shown[i]);
    }
    var none = shown.length - p - a;
    drawUnmarked(un, id);
    $("aCnt").innerHTML =
      "<span class=\"cnt\">🧒 <b>" + shown.length + "</b></span>" +
      "<span class=\"cnt\" style=\"color:#7ee2a8\">✓ הגיעו <b>" + p + "</b></span>" +
      "<span class=\"cnt\" style=\"color:#ffb3a8\">✗ לא הגיעו <b>" + a + "</b></span>" +
      (none ? "<span class=\"cnt\">לא סומנו <b>" + none + "</b></span>" : "");
    var box = $("aMiss");
    $("aNone").hidden = a > 0;
    if (!a) {
      box.hidden = true;
      box.textContent = "";
      missOf = null;
      return;
    }
    // After one mark only that kid's row comes or goes: a day with hundreds absent would
    // otherwise write and lay out the whole list again on every click.
    if (id !== undefined && missOf === shown && !box.hidden && oneRow(box, miss, id)) {
      box.querySelector("h3").textContent = "✗ לא הגיעו היום (" + a + ")";
      return;
    }
    // The details element stays, so a list the user folded stays folded through the round.
    var gOf = App.groupMap();
    box.innerHTML = "<summary><h3>✗ לא הגיעו היום (" + a + ")</h3></summary>" +
      miss.map(function (k) { return missRow(k, gOf); }).join("");
    box.hidden = false;
    missOf = shown;
  }

  var missOf = null; // the list of kids shown when the absent list was last written whole
  var unOf = null, unT = 0; // the same for the unmarked list; the timer that shows it at the start hour

  // The kids not marked yet, as parents to call: on a day gone by, or today from the start hour
  // (a timer brings the list up at that hour when the screen is left open).
  function drawUnmarked(un, id) {
    var box = $("aUn"), now = new Date(), D = App.doc(), DAY = App.day();
    clearTimeout(unT);
    unT = 0;
    if (!un.length || !Core.unmarkedDue(D, DAY, now)) {
      if (un.length && DAY === Core.key(now)) {
        var st = (Core.startOf(D.settings) || "08:30").split(":"), at = new Date(now);
        at.setHours(+st[0], +st[1], 0, 0);
        unT = setTimeout(function () { if (App.tabName() === "att") drawCounts(); }, Math.max(1000, at - now));
      }
      box.hidden = true;
      box.textContent = "";
      unOf = null;
      return;
    }
    if (id !== undefined && unOf === shown && !box.hidden && oneRow(box, un, id)) {
      box.querySelector("h3").textContent = "לא סומנו (" + un.length + ")";
      return;
    }
    var gOf = App.groupMap();
    box.innerHTML = "<summary><h3>לא סומנו (" + un.length + ")</h3></summary>" +
      un.map(function (k) { return missRow(k, gOf); }).join("");
    box.hidden = false;
    unOf = shown;
  }

  function missRow(k, gOf) {
    var g = gOf(k), note = Core.absentNote(App.doc(), k, App.day());
    return "<div class=\"who\" data-id=\"" + esc(k.id) + "\"><b>" + esc(k.name) + "</b>" +
      "<span class=\"sm\">" + esc([g ? g.name : "בלי קבוצה", k.parent].filter(Boolean).join(" · ")) + "</span>" +
      (k.phone1 ? phoneLine(k.phone1, note) : "") + (k.phone2 ? phoneLine(k.phone2, note) : "") + "</div>";
  }

  // Puts in or takes out the row of kid id so the list matches miss; false when it cannot tell
  // (two kids of one id), and the list is then written whole.
  function oneRow(box, miss, id) {
    var sel = ".who[data-id=\"" + CSS.escape(id) + "\"]", rows = box.querySelectorAll(sel), at = -1, n = 0;
    for (var i = 0; i < miss.length; i++) if (miss[i].id === id) { at = i; n++; }
    if (n > 1 || rows.length > 1) return false;
    if (at < 0) {
      if (rows.length) rows[0].remove();
      return true;
    }
    if (rows.length) return true;
    var next = at + 1 < miss.length ? box.querySelector(".who[data-id=\"" + CSS.escape(miss[at + 1].id) + "\"]") : null;
    if (at + 1 < miss.length && !next) return false;
    var holder = document.createElement("div");
    holder.innerHTML = missRow(miss[at], App.groupMap());
    box.insertBefore(holder.firstChild, next);
    return true;
  }

  // A parent's phone: the number as written, to copy, and a WhatsApp link with a short message
  // when it is a mobile number. The link opens in the user's browser through the link route.
  function phoneLine(phone, note) {
    var wa = Core.waLink(phone, note);
    return "<span class=\"tel\"><span class=\"ph\">" + esc(phone) + "</span>" +
      (wa ? "<a class=\"wa\" href=\"" + esc(wa) + "\" title=\"הודעת וואטסאפ להורים\">💬 וואטסאפ</a>" : "") + "</span>";
  }

  // One click: unmarked, then present, then absent, then unmarked again. Only the card and the
  // counters change on screen, so a card keeps the keyboard focus through a morning round.
  function mark(card) {
    var id = card.getAttribute("data-id"), DAY = App.day(), m = markOf(App.doc().att[DAY], id), next;
    if (!m && !isCampDay(DAY)) {
      askCampDay(function () {
        var again = $("aKids").querySelector(".kc[data-id=\"" + CSS.escape(id) + "\"]");
        if (!again) return;
        mark(again);
        again.focus(); // the cards were drawn anew: a round by keyboard goes on from this one
      });
      return;
    }
    App.change(function (D) {
      var day = D.att[DAY];
      if (!m) {
        if (!day) day = D.att[DAY] = {};
        App.setKey(day, id, next = "p");
      } else if (m === "p") {
        day[id] = next = "a";
      } else {
        delete day[id];
        next = "";
        if (!Object.keys(day).length) delete D.att[DAY];
      }
      App.emit("marked", [id], next);
    }, { draw: false });
    redrawCards(id);
    drawCounts(id);
  }

  // "✓ כל השאר הגיעו" and "✗ כל השאר לא הגיעו": every kid whose card is shown and has no mark
  // gets mark m; marks already given stay. Such a mark records no arrival time (its moment is not
  // when anyone came), and its message can take it back, as a check-out or an import can.
  function markRest(m) {
    var DAY = App.day(), rest = cards.filter(function (k) { return !markOf(App.doc().att[DAY], k.id); }), ids = [];
    if (!isCampDay(DAY) && rest.length) {
      askCampDay(function () { markRest(m); });
      return;
    }
    App.change(function (D) {
      ids = Core.markRest(D, DAY, rest, m);
      App.emit("marked", ids, m, true);
    }, { draw: false });
    drawAtt();
    if (!ids.length) return;
    var what = (ids.length === 1 ? "ילד אחד סומן " : ids.length + " ילדים סומנו ") + (m === "p" ? "✓ הגיעו" : "✗ לא הגיעו");
    Base.toast("✓ " + what, [{ label: "↩️ ביטול", run: function () {
      App.change(function (D) { Core.unmarkRest(D, DAY, ids, m); }, { draw: false });
      if (App.day() === DAY) drawAtt();
      $(m === "p" ? "allP" : "allA").focus();
      Base.toast("↩️ בוטל: " + what);
    } }]);
  }

  function showDay(k) {
    App.setDay(k);
    drawAtt();
  }

  // Steps to the next day in that direction whose weekday is a camp weekday, at most 14 days.
  function stepDay(dir) {
    var s = App.doc().settings, k = App.day();
    for (var i = 0; i < 14; i++) {
      k = Core.addDays(k, dir);
      if (s.days[Core.parse(k).getDay()] === true) break;
      if (s.extra && s.extra.indexOf(k) >= 0) break; // an extra camp day is a stop too
    }
    showDay(k);
  }

  // ---- wiring ----

  App.on("draw", function (t) { if (t === "att") drawAtt(); });
  // Another mode of the screen (the afternoon's) stands in for the cards, the search, the buttons and the hint.
  App.on("attAside", function (aside) {
    $("aBody").hidden = aside;
    $("allP").hidden = aside;
    $("allA").hidden = aside;
    $("aQ").hidden = aside;
    $("aHint").hidden = aside;
  });

  $("aKids").addEventListener("click", function (e) {
    var card = e.target.closest(".kc[data-id]");
    if (card) mark(card);
  });
  $("allP").addEventListener("click", function () { markRest("p"); });
  $("allA").addEventListener("click", function () { markRest("a"); });
  $("aQ").addEventListener("input", drawAtt);
  $("aGroups").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-g]");
    if (!b) return;
    App.setGroup(b.getAttribute("data-g"));
    drawAtt();
  });
  $("dPrev").addEventListener("click", function () { stepDay(-1); });
  $("dNext").addEventListener("click", function () { stepDay(1); });
  App.dateField($("dPick"), function (v) {
    // An emptied field changes nothing, and the day already shown is not drawn again: the
    // field is left by a click on a card, which a redraw would take away under the pointer.
    if (!v || v === App.day()) {
      $("dPick").value = Core.dShow(App.day());
      return;
    }
    showDay(v);
  });
  // The day follows the field as soon as it holds a whole date (a four-digit year), without
  // waiting for the field to be left; what is half typed changes nothing yet.
  $("dPick").addEventListener("input", function () {
    var t = this.value.trim(), v = /\d{4}/.test(t) ? Core.dateIn(t) : "";
    if (!v || v === App.day()) return;
    var at = this.selectionStart, was = this.value;
    showDay(v);
    if (this.value === was) this.setSelectionRange(at, at);
  });
  $("dToday").addEventListener("click", function () { showDay(Core.today()); });
});
