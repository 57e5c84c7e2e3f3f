// The screens of the main window: the controller that owns the camp's document and saves it,
// and the attendance, kids and groups screens, then payments, settings, printing and backups.
(function () {
  "use strict";

  // ---- state ----

  var D = Core.blank();  // the camp's document: the one copy every screen reads and changes
  var saveT = 0;         // timer of a pending save
  var DAY = Core.today(); // the day on the attendance screen
  var AG = "*";          // the attendance screen's group filter
  var EDIT = null;       // the kid open in the kid dialog, null for a new one
  var PK = null;         // the kid whose payment dialog is open
  var PF = "all";        // the payments list's filter

  var $ = Base.$;
  var own = Object.prototype.hasOwnProperty;
  var ABOUT = "__TITLE__: רושמים ילדים וקבוצות, מסמנים בכל בוקר מי הגיע (ורואים מיד את הטלפון של מי שלא הגיע), עוקבים אחרי תשלומים עם הנחת אחים, ומדפיסים רשימות למדריכים, דפי נוכחות, תגי שם ורשימת חירום.";
  var NO_GROUP = "#5a6788";
  var MAX_KIDS = 3000, MAX_GROUPS = 100; // what a stored camp keeps; more would vanish at the next start

  // Sets a key even when it is one an object inherits ("__proto__", "constructor"): kid ids are free text.
  function put(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
  }

  // ---- saving ----
  //
  // Saves go one at a time: two posts of the whole document could reach the host in either order,
  // and the older one would then win. `held` is the text the host is known to keep in data.json,
  // `flight` the text of the save under way.

  var held = null, flight = null, again = false, loaded = false, draftLeft = false;

  function save(now) {
    clearTimeout(saveT);
    saveT = 0;
    if (now) send();
    else saveT = setTimeout(function () { saveT = 0; send(); }, 300);
  }

  // A save with no answer within this time counts as failed, so that it never holds up the next.
  var SAVE_LIMIT = 20000;
  // Set while the stored camp could not be read (or was found damaged): shows the user the way on.
  var notLoaded = null;

  function send() {
    // Until the stored camp has arrived, D is the blank stand-in, and saving it would replace the camp.
    if (!loaded) {
      if (notLoaded && $("askDlg").hidden) notLoaded(); // once, not again over itself
      return;
    }
    if (flight !== null) { again = true; return; }
    var text = JSON.stringify(D), late = false, timer = 0;
    flight = text;
    var answered = Base.api("/api/data", D).then(function () {
      if (late) {
        // An older document landed after the newer one sent past the time limit: send the newest again.
        if (flight === null) save(true);
        else again = true;
        return;
      }
      held = text;
      if (draftLeft) {
        // The window that closed left its last changes as a draft; they are in data.json now.
        draftLeft = false;
        Base.api("/api/draft", null).catch(function () {});
      }
    }, function (e) {
      if (!late) throw e;
    });
    var limit = new Promise(function (ok, no) {
      timer = setTimeout(function () {
        late = true;
        no(new Error("התוכנה לא ענתה בזמן. מנסים לשמור שוב."));
      }, SAVE_LIMIT);
    });
    Promise.race([answered, limit]).then(null, function (e) {
      Base.toast("השמירה לא הצליחה: " + e.message, null, true);
      if (late) again = true; // the newest document goes again at once
    }).then(function () {
      clearTimeout(timer);
      flight = null;
      if (again) { again = false; send(); }
    });
  }

  // ---- saving while the window closes ----
  //
  // A closing window cancels its requests, except those marked keep-alive, and the browser lets
  // all of those together carry at most 64 KiB. So the closing save goes out three ways: the
  // whole document keep-alive when it fits; otherwise the changes since what the host holds, as a
  // draft (small: the last few hundred milliseconds of work), keep-alive; and always the whole
  // document as a plain request, which the host usually receives before the window is gone.
  // The next start applies the draft when data.json is still the text it was made against.

  var KEEP_MAX = 60000; // bytes of keep-alive body, below the browser's 64 KiB

  // The one place that posts without Base.api: a closing page needs the keep-alive flag.
  function postKeep(path, text) {
    try {
      fetch(path, {
        method: "POST", keepalive: true, cache: "no-store", body: text,
        headers: { "X-Token": TOKEN, "Content-Type": "application/json" }
      }).catch(function () {});
      return true;
    } catch (e) {
      return false; // over the browser's keep-alive budget
    }
  }

  // 53-bit hash of a text (cyrb53): names the document a draft belongs to without carrying it.
  function hash(s) {
    var h1 = 0xdeadbeef, h2 = 0x41c6ce57;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
  }

  function same(a, b) {
    return JSON.stringify(a) === JSON.stringify(b);
  }

  function isObj(v) {
    return v !== null && typeof v === "object";
  }

  // The changes that turn a into b, going `depth` levels into lists and objects:
  // {v} a new value; {n, s} a list of length n with entries s ([index, change]); {s, d} an object
  // with changed keys s ([key, change]) and removed keys d.
  function diff(a, b, depth) {
    if (depth > 0 && isObj(a) && isObj(b) && Array.isArray(a) === Array.isArray(b)) {
      var s = [], i;
      if (Array.isArray(b)) {
        for (i = 0; i < b.length; i++) {
          if (i >= a.length || !same(a[i], b[i])) s.push([i, diff(a[i], b[i], depth - 1)]);
        }
        return { n: b.length, s: s };
      }
      var d = [], ka = Object.keys(a), kb = Object.keys(b);
      for (i = 0; i < kb.length; i++) {
        var k = kb[i];
        if (!own.call(a, k)) s.push([k, { v: b[k] }]);
        else if (!same(a[k], b[k])) s.push([k, diff(a[k], b[k], depth - 1)]);
      }
      for (i = 0; i < ka.length; i++) if (!own.call(b, ka[i])) d.push(ka[i]);
      return { s: s, d: d };
    }
    return { v: b };
  }

  function patch(a, p) {
    if (!isObj(p)) throw new Error("bad draft");
    var i;
    if (own.call(p, "v")) return p.v;
    if (own.call(p, "n")) {
      // A list no document of ours can reach (far past the record limits) is a damaged draft.
      if (!(Number.isInteger(p.n) && p.n >= 0 && p.n <= 100000)) throw new Error("bad draft");
      var out = Array.isArray(a) ? a.slice(0, p.n) : [];
      while (out.length < p.n) out.push(null);
      for (i = 0; i < p.s.length; i++) {
        var at = p.s[i][0];
        if (!(Number.isInteger(at) && at >= 0 && at < p.n)) throw new Error("bad draft");
        out[at] = patch(out[at], p.s[i][1]);
      }
      return out;
    }
    var o = isObj(a) && !Array.isArray(a) ? a : {};
    for (i = 0; i < p.s.length; i++) {
      var k = String(p.s[i][0]);
      put(o, k, patch(own.call(o, k) ? o[k] : undefined, p.s[i][1]));
    }
    for (i = 0; i < p.d.length; i++) delete o[p.d[i]];
    return o;
  }

  function closing() {
    var pending = saveT !== 0 || again;
    clearTimeout(saveT);
    saveT = 0;
    again = false;
    if (!loaded || (!pending && flight === null)) return;
    var text = JSON.stringify(D);
    if (text === held) return;
    if (text.length * 3 <= KEEP_MAX || new Blob([text]).size <= KEEP_MAX) {
      if (postKeep("/api/data", text)) return;
    }
    // What may be in data.json now: the last confirmed text, or the one under way if it lands.
    var steps = [], bases = [held, flight];
    for (var i = 0; i < bases.length; i++) {
      if (bases[i] === null || bases[i] === text) continue;
      try {
        steps.push({ base: hash(bases[i]), ops: diff(JSON.parse(bases[i]), D, 3) });
      } catch (e) { /* nothing to build on */ }
    }
    if (steps.length) {
      var draft = JSON.stringify({ tavlinorDraft: 1, target: hash(text), steps: steps });
      if (new Blob([draft]).size <= KEEP_MAX) postKeep("/api/draft", draft);
    }
    if (flight === text) return; // already on its way
    flight = text;
    Base.api("/api/data", D).catch(function () {});
  }

  // The stored document with a closed window's last changes applied, when they belong to it.
  function recover(st) {
    var j = st.draft, data = st.data === undefined ? null : st.data;
    if (!isObj(j) || j.tavlinorDraft !== 1 || !Array.isArray(j.steps)) {
      return { data: data, text: JSON.stringify(data), changed: false };
    }
    draftLeft = true;
    var text = JSON.stringify(data), h = hash(text);
    if (j.target !== h) {
      for (var i = 0; i < j.steps.length; i++) {
        if (!isObj(j.steps[i]) || j.steps[i].base !== h) continue;
        try {
          return { data: patch(JSON.parse(text), j.steps[i].ops), text: text, changed: true };
        } catch (e) {
          break; // a damaged draft: the stored document stands
        }
      }
    }
    return { data: data, text: text, changed: false };
  }

  // ---- shared helpers ----

  function rval(n) {
    var list = document.getElementsByName(n);
    for (var i = 0; i < list.length; i++) if (list[i].type === "radio" && list[i].checked) return list[i].value;
    return "";
  }

  function setR(n, v) {
    var list = document.getElementsByName(n);
    for (var i = 0; i < list.length; i++) if (list[i].type === "radio" && list[i].value === v) list[i].checked = true;
  }

  function tab(t) {
    setR("tab", t);
    var cur = rval("tab"), panes = document.querySelectorAll(".pane[data-p]");
    for (var i = 0; i < panes.length; i++) panes[i].hidden = panes[i].getAttribute("data-p") !== cur;
    draw();
  }

  function draw() {
    var t = rval("tab");
    if (t === "att") drawAtt();
    else if (t === "kids") drawKids();
    else if (t === "grp") drawGrp();
    else if (t === "pay") drawPay();
    else if (t === "sum") { if (window.App && App.drawSummary) App.drawSummary(); }
    else drawSet();
  }

  function err(e) {
    Base.busy("");
    Base.toast(e && e.message ? e.message : "משהו לא הצליח. נסו שוב.", null, true);
  }

  function folder() {
    Base.api("/api/folder", {}).catch(function () {});
  }

  function gcolor(k) {
    var g = Core.groupOf(D, k);
    return g ? g.color : NO_GROUP;
  }

  function groupChips(el, cur, all) {
    var h = [];
    if (all) h.push("<button type=\"button\" data-g=\"*\"" + (cur === "*" ? " class=\"on\" aria-pressed=\"true\"" : " aria-pressed=\"false\"") + ">כל הקבוצות</button>");
    D.groups.forEach(function (g) {
      var on = g.id === cur;
      h.push("<button type=\"button\" data-g=\"" + Core.esc(g.id) + "\" style=\"--c:" + Core.esc(g.color) + "\"" +
        (on ? " class=\"on\" aria-pressed=\"true\"" : " aria-pressed=\"false\"") + ">" + Core.esc(g.name) + "</button>");
    });
    el.innerHTML = h.join("");
  }

  // Core.groupOf for many kids at once: the first group of each id, looked up without a scan.
  function groupMap() {
    var m = new Map();
    for (var i = D.groups.length - 1; i >= 0; i--) m.set(D.groups[i].id, D.groups[i]);
    return function (k) { return k.group ? m.get(k.group) || null : null; };
  }

  function groupOptions(sel, withAll, withNone) {
    sel.textContent = "";
    var add = function (v, t) {
      var o = document.createElement("option");
      o.value = v;
      o.textContent = t;
      sel.appendChild(o);
    };
    if (withAll) add("*", "כל הקבוצות");
    if (withNone) add("", "בלי קבוצה");
    D.groups.forEach(function (g) { add(g.id, g.name); });
  }

  // The sample replaces the camp only after asking, and after a safety copy, when the camp holds
  // anything at all (a name or settings are work too).
  function loadSample() {
    if (!loaded) { // the stored camp has not been read: nothing replaces it meanwhile
      send();
      return;
    }
    var put = function () {
      D = Core.sample();
      save(true);
      DAY = Core.today();
      draw();
    };
    if (!hasAnything(D)) {
      put();
      Base.toast("זו דוגמה. אפשר למחוק אותה: 🛟 גיבוי ← 🧹 קייטנה חדשה.");
      return;
    }
    Base.ask("להחליף את הקייטנה בדוגמה?",
      "הקייטנה לדוגמה (3 קבוצות ו-18 ילדים) תחליף את כל מה שיש עכשיו: " + holds(D) +
      " לפני כן יישמר קובץ גיבוי של מה שיש עכשיו בתיקייה " + OUT_DIR + ".",
      "🧪 להחליף בדוגמה", function () {
        safetyCopy("דוגמה", function (done) {
          put();
          done("זו דוגמה.", "מה שהיה לפניה נשמר בקובץ גיבוי בתיקייה " + OUT_DIR + ".");
        });
      });
  }

  // ---- safety copies before what deletes ----

  // True when the camp holds anything a user made: records, marks, payments, or settings that are
  // not a new camp's.
  function hasAnything(d) {
    if (d.kids.length || d.groups.length || d.pays.length || Object.keys(d.att).length) return true;
    return JSON.stringify(d.settings) !== JSON.stringify(Core.blank().settings);
  }

  // What the camp holds, in words, for the questions that replace or delete it.
  function holds(d) {
    return d.kids.length + " ילדים, " + d.groups.length + " קבוצות, נוכחות של " + Object.keys(d.att).length +
      " ימים, " + d.pays.length + " תשלומים והגדרות הקייטנה" + (d.settings.name ? " \"" + d.settings.name + "\"" : "") + ".";
  }

  function two(n) {
    return (n < 10 ? "0" : "") + n;
  }

  // Writes the camp as it is now as a backup file in the output folder, named for what comes next
  // and when, then runs go(done); done(text, kept) tells both with the folder button. A camp that holds
  // nothing needs no copy. When the copy cannot be written nothing is deleted.
  function safetyCopy(what, go) {
    if (!loaded) { // the stored camp has not been read: nothing replaces it meanwhile
      send();
      return;
    }
    var done = function (text, kept) {
      Base.toast(text + " " + kept, [{ label: "📁 לתיקייה", run: folder }]);
    };
    if (!hasAnything(D)) {
      go(function (text) { Base.toast(text); });
      return;
    }
    var t = new Date();
    var name = "גיבוי לפני " + what + " " + two(t.getDate()) + "." + two(t.getMonth() + 1) + "." + t.getFullYear() +
      " " + two(t.getHours()) + "." + two(t.getMinutes());
    Base.busy("שומרים קובץ גיבוי...");
    Base.api("/api/backupfile", { name: name, data: D, quiet: true }).then(function () {
      Base.busy("");
      go(done);
    }, function (e) {
      Base.busy("");
      Base.toast("קובץ הגיבוי לא נשמר, ולכן שום דבר לא נמחק: " + e.message, null, true);
    });
  }

  // Asked once the terms are accepted. A camp that is already there (the preferences were lost,
  // not the data) is never offered to be replaced by the sample.
  function firstRun() {
    if (hasAnything(D)) return;
    Base.ask("להתחיל עם דוגמה?", "אפשר לראות קייטנה לדוגמה (3 קבוצות ו-18 ילדים), ולמחוק אחר כך. או להתחיל ריק.",
      "🧪 עם דוגמה", loadSample, { label: "➕ להתחיל ריק", run: function () { tab("grp"); } });
  }

  // ---- daily attendance ----

  var shown = []; // the kids whose cards the attendance screen shows, in order

  function isCampDay(k) {
    return Core.isCampDay(D, k);
  }

  // Marks on a day that is no camp day would count nowhere, so the first one asks whether the
  // day joins the camp (an extra day of the settings); otherwise the day stays unmarked.
  function askCampDay(then) {
    var wd = Core.parse(DAY).getDay(), day = DAY;
    Base.ask("להוסיף את יום " + Core.DAYS[wd] + " " + Core.dShow(day) + " לימי הקייטנה?",
      "היום הזה הוא לא יום קייטנה לפי ההגדרות, ולכן סימונים בו לא נספרים בשום מקום: לא בספירות, לא בדף הנוכחות ולא באקסל. " +
      "אפשר להוסיף אותו כיום קייטנה נוסף (למשל טיול), או להשאיר אותו בלי סימון.",
      "➕ להוסיף ולסמן", function () {
        D.settings.extra = Core.addExtra(D.settings, day);
        save();
        if (DAY !== day) return;
        drawAtt();
        then();
      }, { label: "להשאיר בלי סימון", run: function () {} });
  }

  function markOf(day, id) {
    return day && own.call(day, id) ? day[id] : "";
  }

  function drawAtt() {
    var wd = Core.parse(DAY).getDay();
    $("dTitle").textContent = "יום " + Core.DAYS[wd] + ", " + Core.dShow(DAY);
    $("dHeb").textContent = Core.heb(DAY) + (!isCampDay(DAY) ? " · לא יום קייטנה"
      : D.settings.extra && D.settings.extra.indexOf(DAY) >= 0 ? " · יום קייטנה נוסף" : "");
    $("dPick").value = Core.dShow(DAY);
    markBad($("dPick"), false);
    $("dToday").disabled = DAY === Core.today();

    if (AG !== "*" && !Core.byId(D.groups, AG)) AG = "*";
    var focusG = document.activeElement && $("aGroups").contains(document.activeElement)
      ? document.activeElement.getAttribute("data-g") : null;
    groupChips($("aGroups"), AG, true);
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
      $("e1").addEventListener("click", function () { tab("kids"); openKid(null); });
      $("e2").addEventListener("click", loadSample);
      $("aCnt").textContent = "";
      $("aMiss").hidden = true;
      $("aSide").hidden = true;
      if (window.App && App.attDrawn) App.attDrawn();
      return;
    }
    $("aSide").hidden = false;

    shown = Core.kidsOf(D, AG);
    clearTimeout(cardT);
    cardT = 0;
    cardsIn = 0;
    if (shown.length) {
      box.textContent = "";
      moreCards();
    } else {
      box.innerHTML = "<div class=\"empty\" style=\"grid-column:1/-1\">אין ילדים בקבוצה הזו.</div>";
    }
    drawCounts();
    if (window.App && App.attDrawn) App.attDrawn();
  }

  // The first screenful of cards goes in at once and the rest in one step right after it is
  // shown: 3,000 cards in one go keep the screen from showing for a third of a second, and more
  // steps cost more, since each one lays out the whole grid again. The second step is made from
  // the marks as they are then, so a click in between is never drawn over.
  var CARD_STEP = 240, CHUNK = 60;
  var cardsIn = 0, cardT = 0;

  function moreCards() {
    cardT = 0;
    var to = Math.min(shown.length, cardsIn ? shown.length : CARD_STEP), day = D.att[DAY], gOf = groupMap(), h = [];
    var cardMore = window.App && App.cardMore; // the arrival time, from the pickup screen
    for (var i = cardsIn; i < to; i++) {
      var k = shown[i], g = gOf(k), m = markOf(day, k.id);
      var small = [k.cls, g ? g.name : ""].filter(Boolean).join(" · ");
      h.push("<button type=\"button\" class=\"kc" + (m ? " " + m : "") + "\" data-id=\"" + Core.esc(k.id) +
        "\" style=\"--c:" + Core.esc(g ? g.color : NO_GROUP) + "\">" +
        "<span class=\"st\">" + (m === "p" ? "✓" : m === "a" ? "✗" : "") + "</span>" +
        "<span class=\"nm\">" + Core.esc(k.name) + "</span>" +
        "<span class=\"sm\">" + Core.esc(small) + "</span>" +
        (k.notes ? "<span class=\"nt\">⚠️ " + Core.esc(k.notes) + "</span>" : "") +
        (cardMore ? cardMore(k, m) : "") + "</button>");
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
    if (cardsIn < shown.length) cardT = setTimeout(moreCards, 50);
  }

  // Counters and the list of parents to call, from the marks of the kids shown.
  function drawCounts(id) {
    var day = D.att[DAY], p = 0, a = 0, miss = [];
    for (var i = 0; i < shown.length; i++) {
      var m = markOf(day, shown[i].id);
      if (m === "p") p++;
      else if (m === "a") { a++; miss.push(shown[i]); }
    }
    var none = shown.length - p - a;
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
    var gOf = groupMap();
    box.innerHTML = "<summary><h3>✗ לא הגיעו היום (" + a + ")</h3></summary>" +
      miss.map(function (k) { return missRow(k, gOf); }).join("");
    box.hidden = false;
    missOf = shown;
  }

  var missOf = null; // the list of kids shown when the absent list was last written whole

  function missRow(k, gOf) {
    var g = gOf(k), note = Core.absentNote(D, k, DAY);
    return "<div class=\"who\" data-id=\"" + Core.esc(k.id) + "\"><b>" + Core.esc(k.name) + "</b>" +
      "<span class=\"sm\">" + Core.esc([g ? g.name : "בלי קבוצה", k.parent].filter(Boolean).join(" · ")) + "</span>" +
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
    holder.innerHTML = missRow(miss[at], groupMap());
    box.insertBefore(holder.firstChild, next);
    return true;
  }

  // A parent's phone: the number as written, to copy, and a WhatsApp link with a short message
  // when it is a mobile number. The link opens in the user's browser through the link route.
  function phoneLine(phone, note) {
    var wa = Core.waLink(phone, note);
    return "<span class=\"tel\"><span class=\"ph\">" + Core.esc(phone) + "</span>" +
      (wa ? "<a class=\"wa\" href=\"" + Core.esc(wa) + "\" title=\"הודעת וואטסאפ להורים\">💬 וואטסאפ</a>" : "") + "</span>";
  }

  // One click: unmarked, then present, then absent, then unmarked again. Only the card and the
  // counters change on screen, so a card keeps the keyboard focus through a morning round.
  function mark(card) {
    var id = card.getAttribute("data-id"), day = D.att[DAY], m = markOf(day, id), next;
    if (!m && !isCampDay(DAY)) {
      askCampDay(function () {
        var again = $("aKids").querySelector(".kc[data-id=\"" + CSS.escape(id) + "\"]");
        if (!again) return;
        mark(again);
        again.focus(); // the cards were drawn anew: a round by keyboard goes on from this one
      });
      return;
    }
    if (!m) {
      if (!day) day = D.att[DAY] = {};
      put(day, id, next = "p");
    } else if (m === "p") {
      day[id] = next = "a";
    } else {
      delete day[id];
      next = "";
      if (!Object.keys(day).length) delete D.att[DAY];
    }
    if (window.App && App.marked) App.marked([id], next);
    save();
    var cards = $("aKids").querySelectorAll(".kc[data-id=\"" + CSS.escape(id) + "\"]");
    for (var i = 0; i < cards.length; i++) {
      cards[i].classList.remove("p", "a");
      if (next) cards[i].classList.add(next);
      cards[i].firstChild.textContent = next === "p" ? "✓" : next === "a" ? "✗" : "";
    }
    drawCounts(id);
  }

  function allPresent() {
    if (!isCampDay(DAY) && Core.kidsOf(D, AG).some(function (k) { return !markOf(D.att[DAY], k.id); })) {
      askCampDay(allPresent);
      return;
    }
    var day = D.att[DAY];
    if (!day) day = D.att[DAY] = {};
    var fresh = [];
    Core.kidsOf(D, AG).forEach(function (k) {
      if (!own.call(day, k.id)) { put(day, k.id, "p"); fresh.push(k.id); }
    });
    if (window.App && App.marked) App.marked(fresh, "p");
    save();
    drawAtt();
  }

  // Steps to the next day in that direction whose weekday is a camp weekday, at most 14 days.
  function stepDay(dir) {
    var k = DAY;
    for (var i = 0; i < 14; i++) {
      k = Core.addDays(k, dir);
      if (D.settings.days[Core.parse(k).getDay()] === true) break;
      if (D.settings.extra && D.settings.extra.indexOf(k) >= 0) break; // an extra camp day is a stop too
    }
    DAY = k;
    drawAtt();
  }

  // ---- kids ----

  // The table is put in a step at a time: a browser lays out every row of a table in the page,
  // and 3,000 rows take over a second. The next rows come in as the table scrolls to its end.
  var KID_STEP = 150;
  var kidList = [], kidsIn = 0, kidRow = null;

  function moreKids() {
    if (kidsIn >= kidList.length) return;
    var to = Math.min(kidList.length, kidsIn + KID_STEP);
    $("kRows").insertAdjacentHTML("beforeend", kidRows(kidsIn, to));
    kidsIn = to;
  }

  function kidRows(from, to) {
    var h = [];
    for (var i = from; i < to; i++) h.push(kidRow(kidList[i], i + 1));
    return h.join("");
  }

  // The kids in name order, sorted again only when a kid came, went or was renamed: a search
  // redraws on every keystroke, and sorting 3,000 Hebrew names is most of such a redraw.
  var sorted = { src: null, recs: [], names: [], list: [] };

  function kidsByName() {
    var kids = D.kids, c = sorted, same = c.src === kids && c.recs.length === kids.length;
    for (var i = 0; same && i < kids.length; i++) same = c.recs[i] === kids[i] && c.names[i] === kids[i].name;
    if (!same) {
      sorted = c = { src: kids, recs: kids.slice(), names: kids.map(function (k) { return k.name; }), list: Core.sortKids(kids) };
    }
    return c.list;
  }

  // fresh (a new search or filter): from the top. Otherwise as many rows as were in, so an
  // edited kid far down the table stays where the user scrolled to. A row's text is made only
  // when the row goes in.
  function drawKids(fresh) {
    var sel = $("kG"), prev = sel.value;
    groupOptions(sel, true, false);
    sel.value = prev && prev !== "*" && Core.byId(D.groups, prev) ? prev : "*";
    var gid = sel.value, q = $("kQ").value.trim();
    var days = Core.campDays(D), list = kidsByName(), out = [], gOf = groupMap();
    for (var i = 0; i < list.length; i++) {
      var k = list[i];
      if (gid !== "*" && k.group !== gid) continue;
      if (q && !Core.found(q, [k.name, k.parent, k.phone1, k.phone2], [k.phone1, k.phone2])) continue;
      out.push(k);
    }
    kidRow = function (k, n) {
      var g = gOf(k), p = 0, a = 0;
      for (var j = 0; j < days.length; j++) {
        var m = markOf(D.att[days[j]], k.id);
        if (m === "p") p++;
        else if (m === "a") a++;
      }
      return "<tr class=\"click" + (k.active ? "" : " inact") + "\" data-id=\"" + Core.esc(k.id) + "\">" +
        "<td>" + n + "</td><td><b>" + Core.esc(k.name) + "</b></td><td>" + Core.esc(k.cls) + "</td>" +
        "<td>" + (g ? "<span class=\"dot\" style=\"--c:" + Core.esc(g.color) + "\"></span> " + Core.esc(g.name)
          : "<span class=\"mini\">בלי קבוצה</span>") + "</td>" +
        "<td>" + Core.esc(k.parent) + "</td><td class=\"ph\">" + Core.esc(k.phone1) + "</td>" +
        "<td style=\"color:var(--alert)\">" + Core.esc(k.notes) + "</td>" +
        "<td>" + (p || a ? p + " ✓" + (a ? " · " + a + " ✗" : "") : "") + "</td></tr>";
    };
    $("kN").textContent = D.kids.filter(function (k) { return k.active; }).length + " רשומים";
    kidList = out;
    kidsIn = Math.min(out.length, fresh === true ? KID_STEP : Math.max(KID_STEP, kidsIn));
    $("kRows").innerHTML = out.length ? kidRows(0, kidsIn)
      : "<tr><td colspan=\"8\" class=\"empty\">" + (q ? "<b>לא נמצא</b>"
        : gid !== "*" && D.kids.length ? "<b>אין ילדים בקבוצה הזו</b>אפשר להוסיף ילד בלחיצה על ״➕ ילד״, או לבחור קבוצה אחרת."
        : "<b>עוד אין ילדים</b>לוחצים ״➕ ילד״ למעלה.") + "</td></tr>";
  }

  function openKid(k) {
    EDIT = k || null;
    var gsel = $("kG").value, gid = gsel && gsel !== "*" && Core.byId(D.groups, gsel) ? gsel
      : D.groups.length ? D.groups[0].id : "";
    var r = k || Core.kid({ group: gid });
    groupOptions($("fGroup"), false, true);
    $("kT").textContent = k ? "✏️ " + k.name : "➕ ילד חדש";
    $("fName").value = k ? k.name : "";
    $("fCls").value = r.cls;
    $("fGroup").value = Core.byId(D.groups, r.group) ? r.group : "";
    $("fParent").value = r.parent;
    $("fPh1").value = r.phone1;
    $("fPh2").value = r.phone2;
    $("fNotes").value = r.notes;
    $("fPrice").value = r.price === null ? "" : String(r.price);
    $("fDisc").value = r.disc ? String(r.disc) : "";
    $("fActive").checked = r.active;
    if (window.App && App.kidShow) App.kidShow(r);
    $("fDel").hidden = !k;
    $("fSaveN").hidden = !!k;
    $("fName").classList.remove("bad");
    $("fName").removeAttribute("aria-invalid");
    Base.open("kDlg");
  }

  function saveKid(again) {
    var f = $("fName"), name = Core.clean(f.value, 60);
    if (!name) {
      f.classList.add("bad");
      f.setAttribute("aria-invalid", "true");
      f.focus();
      return;
    }
    var at = EDIT ? D.kids.indexOf(EDIT) : -1;
    if (EDIT && at < 0) at = D.kids.findIndex(function (x) { return x.id === EDIT.id; });
    if (at < 0 && D.kids.length >= MAX_KIDS) {
      Base.toast("אפשר לרשום עד " + MAX_KIDS + " ילדים בקייטנה.", null, true);
      return;
    }
    f.classList.remove("bad");
    f.removeAttribute("aria-invalid");
    var rec = Core.kid({
      id: EDIT ? EDIT.id : Core.uid(),
      name: name,
      cls: $("fCls").value,
      group: $("fGroup").value,
      parent: $("fParent").value,
      phone1: $("fPh1").value,
      phone2: $("fPh2").value,
      notes: $("fNotes").value,
      price: $("fPrice").value,
      disc: $("fDisc").value,
      active: $("fActive").checked,
      // the pickup fields live in their own screen file
      pickups: window.App && App.kidMore ? App.kidMore().pickups : EDIT && EDIT.pickups,
      alone: window.App && App.kidMore ? App.kidMore().alone : EDIT && EDIT.alone
    });
    if (at >= 0) D.kids[at] = rec;
    else D.kids.push(rec);
    save();
    Base.toast("✓ נשמר: " + rec.name);
    if (again) {
      EDIT = null;
      ["fName", "fParent", "fPh1", "fPh2", "fNotes", "fPrice", "fDisc"].forEach(function (id) { $(id).value = ""; });
      $("fCls").value = rec.cls;
      $("fGroup").value = rec.group;
      if (window.App && App.kidShow) App.kidShow(Core.kid());
      f.focus();
    } else {
      Base.close("kDlg");
    }
    draw();
  }

  function deleteKid() {
    var k = EDIT;
    if (!k) return;
    Base.ask("למחוק את " + k.name + "?",
      "גם הנוכחות והתשלומים שלו יימחקו. אם הוא רק ביטל, עדיף לבטל את הסימון ״רשום לקייטנה״.",
      "🗑 מחיקה", function () {
        var at = D.kids.indexOf(k);
        if (at >= 0) D.kids.splice(at, 1);
        D = Core.normalize(D);
        EDIT = null;
        save(true);
        Base.close("kDlg");
        draw();
      });
  }

  function kidsCsv() {
    Base.api("/api/csv", { name: "ילדים " + (D.settings.name || "קייטנה"), text: Core.csv(D) }).catch(err);
  }

  // ---- groups ----

  function drawGrp() {
    var box = $("gList");
    if (!D.groups.length) {
      box.innerHTML = "<div class=\"empty\"><b>עוד אין קבוצות</b>לוחצים ״➕ קבוצה״, או ״🪄 לחלק לפי כיתות״ אחרי שהוספתם ילדים.</div>";
      return;
    }
    var field = function (k, v, max, label, extra) {
      return "<input type=\"text\" data-k=\"" + k + "\" maxlength=\"" + max + "\" value=\"" + Core.esc(v) +
        "\" aria-label=\"" + label + "\"" + (extra || "") + ">";
    };
    box.innerHTML = D.groups.map(function (g) {
      return "<div class=\"gr\" data-id=\"" + Core.esc(g.id) + "\">" +
        "<input type=\"color\" data-k=\"color\" value=\"" + Core.esc(g.color) + "\" aria-label=\"צבע\">" +
        field("name", g.name, 40, "שם הקבוצה") +
        field("lead", g.lead, 50, "מדריך") +
        field("phone", g.phone, 30, "טלפון", " dir=\"ltr\" style=\"text-align:right\"") +
        field("place", g.place, 40, "מקום") +
        "<b>" + Core.kidsOf(D, g.id).length + " ילדים</b>" +
        "<button type=\"button\" class=\"ib\" data-x aria-label=\"מחיקת הקבוצה\" title=\"מחיקה\">🗑</button></div>";
    }).join("");
  }

  function rowGroup(el) {
    var row = el.closest(".gr[data-id]");
    return row ? Core.byId(D.groups, row.getAttribute("data-id")) : null;
  }

  // Writes a field straight into its group; the list is not redrawn, so the field keeps its focus.
  function editGroup(e) {
    var t = e.target, k = t.getAttribute("data-k"), g = rowGroup(t);
    if (!g || !k) return;
    if (k === "color") {
      if (/^#[0-9a-fA-F]{6}$/.test(t.value)) g.color = t.value;
    } else if (k === "name" || k === "lead" || k === "phone" || k === "place") {
      var v = Core.clean(t.value, 50);
      if (v || k !== "name") g[k] = v;
    } else {
      return;
    }
    save();
  }

  function deleteGroup(g) {
    Base.ask("למחוק את הקבוצה " + g.name + "?", "הילדים לא יימחקו. הם יישארו בלי קבוצה.", "🗑 מחיקה", function () {
      var at = D.groups.indexOf(g);
      if (at >= 0) D.groups.splice(at, 1);
      D = Core.normalize(D);
      save();
      drawGrp();
    });
  }

  function addGroup() {
    if (D.groups.length >= MAX_GROUPS) {
      Base.toast("אפשר עד " + MAX_GROUPS + " קבוצות בקייטנה.", null, true);
      return;
    }
    var n = D.groups.length;
    D.groups.push(Core.group({ name: "קבוצה " + (n + 1) }, n));
    save();
    drawGrp();
    var names = $("gList").querySelectorAll("input[data-k=name]"), last = names[names.length - 1];
    if (last) { last.focus(); last.select(); }
  }

  function groupsByClass() {
    var classes = [];
    D.kids.forEach(function (k) {
      if (k.active && k.cls && classes.indexOf(k.cls) < 0) classes.push(k.cls);
    });
    if (!classes.length) {
      Base.toast("לילדים עוד אין כיתה. כותבים כיתה בכרטיס של כל ילד.", null, true);
      return;
    }
    var missing = classes.filter(function (c) {
      return !D.groups.some(function (g) { return g.name === "כיתה " + c; });
    }).length;
    if (D.groups.length + missing > MAX_GROUPS) {
      Base.toast("אפשר עד " + MAX_GROUPS + " קבוצות בקייטנה, וזה יותר מדי כיתות.", null, true);
      return;
    }
    Base.ask("לחלק לפי כיתות?", "תיווצר קבוצה לכל כיתה (" + classes.join(", ") +
      "), וכל ילד יעבור לקבוצה של הכיתה שלו. אפשר לשנות אחר כך.", "🪄 לחלק", function () {
      classes.forEach(function (c) {
        var name = "כיתה " + c, g = null;
        for (var i = 0; i < D.groups.length && !g; i++) if (D.groups[i].name === name) g = D.groups[i];
        if (!g) {
          g = Core.group({ name: name }, D.groups.length);
          D.groups.push(g);
        }
        D.kids.forEach(function (k) { if (k.cls === c) k.group = g.id; });
      });
      save();
      drawGrp();
    });
  }

  // ---- wiring ----

  (function () {
    document.getElementsByName("tab").forEach(function (r) {
      r.addEventListener("change", function () { if (r.checked) tab(r.value); });
    });
    $("aboutBtn").addEventListener("click", function () { Base.showAbout(false); });
    $("updTop").addEventListener("click", function () {
      Base.showAbout(false);
      $("updBtn").click();
    });

    $("aKids").addEventListener("click", function (e) {
      var card = e.target.closest(".kc[data-id]");
      if (card) mark(card);
    });
    $("allP").addEventListener("click", allPresent);
    $("aGroups").addEventListener("click", function (e) {
      var b = e.target.closest("button[data-g]");
      if (!b) return;
      AG = b.getAttribute("data-g");
      drawAtt();
    });
    $("dPrev").addEventListener("click", function () { stepDay(-1); });
    $("dNext").addEventListener("click", function () { stepDay(1); });
    dateField($("dPick"), function (v) {
      // An emptied field changes nothing, and the day already shown is not drawn again: the
      // field is left by a click on a card, which a redraw would take away under the pointer.
      if (!v || v === DAY) {
        $("dPick").value = Core.dShow(DAY);
        return;
      }
      DAY = v;
      drawAtt();
    });
    // The day follows the field as soon as it holds a whole date (a four-digit year), without
    // waiting for the field to be left; what is half typed changes nothing yet.
    $("dPick").addEventListener("input", function () {
      var t = this.value.trim(), v = /\d{4}/.test(t) ? Core.dateIn(t) : "";
      if (!v || v === DAY) return;
      DAY = v;
      var at = this.selectionStart, was = this.value;
      drawAtt();
      if (this.value === was) this.setSelectionRange(at, at);
    });
    $("dToday").addEventListener("click", function () {
      DAY = Core.today();
      drawAtt();
    });

    $("kQ").addEventListener("input", function () { drawKids(true); });
    $("kG").addEventListener("change", function () { drawKids(true); });
    $("kRows").closest(".tscroll").addEventListener("scroll", function () {
      if (this.scrollTop + this.clientHeight > this.scrollHeight - 800) moreKids();
    });
    $("kRows").addEventListener("click", function (e) {
      var row = e.target.closest("tr[data-id]");
      var k = row && Core.byId(D.kids, row.getAttribute("data-id"));
      if (k) openKid(k);
    });
    $("kAdd").addEventListener("click", function () { openKid(null); });
    $("fSave").addEventListener("click", function () { saveKid(false); });
    $("fSaveN").addEventListener("click", function () { saveKid(true); });
    $("fDel").addEventListener("click", deleteKid);
    $("fName").addEventListener("input", function () {
      this.classList.remove("bad");
      this.removeAttribute("aria-invalid");
    });
    $("kCsv").addEventListener("click", kidsCsv);

    $("gList").addEventListener("input", editGroup);
    $("gList").addEventListener("click", function (e) {
      var x = e.target.closest("[data-x]"), g = x && rowGroup(x);
      if (g) deleteGroup(g);
    });
    $("gAdd").addEventListener("click", addGroup);
    $("gAuto").addEventListener("click", groupsByClass);

    window.addEventListener("pagehide", closing);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "hidden" && saveT) save(true);
      else if (document.visibilityState === "visible") dayMoved();
    });
    // A window left open overnight: "today" moves on with the date.
    window.addEventListener("focus", dayMoved);
    setInterval(dayMoved, 60000);
  })();

  // When the date has changed since the last look and the attendance screen was on that day's
  // "today", it moves to the new today, so no click marks yesterday by mistake.
  var lastToday = Core.today();

  function dayMoved() {
    var t = Core.today();
    if (t === lastToday) return;
    if (DAY === lastToday) DAY = t;
    lastToday = t;
    if (rval("tab") === "att") drawAtt();
  }

  // The start of the window, called last: the blank camp first, then the stored one.
  function start() {
    tab(rval("tab") || "att");
    Base.start(ABOUT, { firstRunDone: firstRun }).then(function (st) {
      if (st && typeof st.where === "string" && st.where) {
        OUT_DIR = "\"" + st.where + "\"";
        if (window.App) window.App.OUT_DIR = OUT_DIR;  // the screens' copy
      }
      begin(st || {});
    }, function (e) {
      readAgain(e, 0);
    });
  }

  // The stored camp has arrived: it becomes D, unless the host found its file damaged.
  function begin(st) {
    if (typeof st.damaged === "string" && st.damaged) {
      damaged(st.damaged);
      return;
    }
    var r = recover(st);
    held = r.text;
    loaded = true;
    notLoaded = null;
    D = Core.normalize(r.data);
    draw();
    if (r.changed) save(true);
    else if (draftLeft) {
      draftLeft = false;
      Base.api("/api/draft", null).catch(function () {});
    }
  }

  // The start-up read failed. It is tried again a few times; until it works nothing is saved, since
  // the host may still hold a camp that the blank stand-in would replace.
  var READ_WAITS = [500, 1500, 3000];

  function readAgain(e, n) {
    if (n < READ_WAITS.length) {
      setTimeout(function () {
        Base.api("/api/state").then(begin, function (e2) { readAgain(e2, n + 1); });
      }, READ_WAITS[n]);
      return;
    }
    notLoaded = function () { cannotRead(e); };
    cannotRead(e);
  }

  function cannotRead(e) {
    Base.busy("");
    Base.ask("לא הצלחנו לקרוא את נתוני הקייטנה",
      (e && e.message ? e.message + " " : "") +
      "כדי לא לכתוב מעל הנתונים השמורים, שום שינוי לא יישמר עד שהקריאה תצליח.",
      "🔄 לנסות שוב", function () {
        Base.api("/api/state").then(begin, function (e2) { cannotRead(e2); });
      });
  }

  // The host moved a damaged data file aside (never deleted): the user chooses between the newest
  // automatic backup and an empty camp, and nothing is saved before that.
  function damaged(name) {
    notLoaded = function () { damaged(name); };
    // The file name reads left to right inside the Hebrew sentence.
    var intro = "לא הצלחנו לקרוא את קובץ הנתונים של הקייטנה, כי הוא פגום. הוא נשמר בצד בתיקיית הנתונים בשם \u2066" +
      name + "\u2069 ולא נמחק. ";
    newestBackup().then(function (b) {
      if (!b) {
        Base.ask("קובץ הנתונים פגום", intro + "אין גיבוי אוטומטי לחזור אליו. אפשר להתחיל קייטנה ריקה, " +
          "או לפתוח אחר כך קובץ גיבוי שמור (🛟 גיבוי ← 📥 פתיחת קובץ גיבוי).",
          "➕ להתחיל קייטנה ריקה", function () { takeDoc(Core.blank(), false); });
        return;
      }
      var when = Core.dShow(b.day);
      Base.ask("קובץ הנתונים פגום", intro + "אפשר לחזור לגיבוי האוטומטי האחרון, מ-" + when + " (" +
        b.doc.kids.length + " ילדים, " + b.doc.pays.length + " תשלומים), או להתחיל קייטנה ריקה.",
        "📥 לחזור לגיבוי מ-" + when, function () {
          takeDoc(b.doc, true);
          Base.toast("✓ הגיבוי מ-" + when + " נטען.");
        },
        { label: "➕ להתחיל קייטנה ריקה", run: function () { takeDoc(Core.blank(), false); } });
    });
  }

  // The newest automatic backup that reads, as {day, doc}, or null.
  function newestBackup() {
    return Base.api("/api/backups").then(function (list) {
      list = (Array.isArray(list) ? list : []).filter(function (e) { return e && isDay(e.day); }).slice(0, 3);
      var next = function (i) {
        if (i >= list.length) return null;
        return Base.api("/api/backupread", { day: list[i].day }).then(function (d) {
          return { day: list[i].day, doc: Core.normalize(d) };
        }, function () { return next(i + 1); });
      };
      return next(0);
    }, function () { return null; });
  }

  function takeDoc(d, store) {
    held = null;
    loaded = true;
    notLoaded = null;
    D = d;
    DAY = Core.today();
    draw();
    if (store) save(true);
  }


  // Payments, settings, printing and backups.

  // Where exports land, as the user knows the folder: Documents under its Hebrew name, then ours;
  // the host names it as its own system shows it ("where" of the start-up state).
  var OUT_DIR = "\"מסמכים\\__TITLE__\"";
  var PR_NAMES = { lists: "רשימות קבוצות", sheet: "דף נוכחות", tags: "תגי שם", emergency: "רשימת חירום" };
  var PAY_MAX = 1000000; // a payment record holds at most this many shekels either way

  // Amounts read left to right even inside Hebrew text, so a minus sign stays in front of its number.
  function amt(n) {
    return "<b dir=\"ltr\">" + Core.esc(Core.money(n)) + "</b>";
  }

  // A big camp's list is drawn a step at a time: the browser lays out every row of a table
  // that is in the page, and thousands of rows take far longer than one screenful. The next
  // rows come in as the list is scrolled towards its end.
  var PAY_STEP = 50;
  var payList = [], payShown = 0, payMoney = null;

  function payRow(b) {
    var k = b.k, off = Core.r2(b.due.sib + b.due.disc);
    return "<tr class=\"click\" data-id=\"" + Core.esc(k.id) + "\">" +
      "<td><b>" + Core.esc(k.name) + "</b></td>" +
      "<td>" + Core.esc(k.parent) + "</td>" +
      "<td class=\"ph\">" + Core.esc(k.phone1) + "</td>" +
      "<td class=\"n\">" + payMoney(b.due.base) + "</td>" +
      "<td class=\"n\">" + (off ? "\u2212" + payMoney(off) + (b.due.sib ? " 👪" : "") : "") + "</td>" +
      "<td class=\"n\">" + payMoney(b.paid) + "</td>" +
      (b.left > 0
        ? "<td class=\"n left bad\">" + payMoney(b.left) + "</td>"
        : b.left < 0
          ? "<td class=\"n left cr\"><span dir=\"rtl\">זיכוי " + payMoney(-b.left) + "</span></td>"
          : "<td class=\"n left ok\"><span dir=\"rtl\">✓ שולם</span></td>") +
      "<td><button type=\"button\" class=\"btn sbtn\">💳 תשלום</button></td></tr>";
  }

  function payRows(from, to) {
    var h = [];
    for (var i = from; i < to; i++) h.push(payRow(payList[i]));
    return h.join("");
  }

  function morePay() {
    if (payShown >= payList.length) return;
    var to = Math.min(payList.length, payShown + PAY_STEP);
    $("pRows").insertAdjacentHTML("beforeend", payRows(payShown, to));
    payShown = to;
  }

  // keep (true after a payment is recorded or deleted): as many rows as were shown, so the
  // list stays where the user scrolled to. Anything else starts the list from its top.
  function drawPay(keep) {
    var bs = Core.balances(D), t = Core.totals(bs), i;
    var card = function (label, value, color, more) {
      return "<div class=\"kd\"><div class=\"lb\">" + label + "</div><div class=\"vl\"" +
        (color ? " style=\"color:var(" + color + ")\"" : "") + "><b dir=\"ltr\">" + value + "</b></div>" + (more || "") + "</div>";
    };
    // What families still owe is the positive balances alone; overpayments are credits, shown apart.
    $("pCards").innerHTML =
      card("🧒 רשומים", String(bs.length)) +
      card("💰 צריך להתקבל", Core.esc(Core.money(t.due)), "--pale") +
      card("✓ התקבל", Core.esc(Core.money(t.paid)), "--ok") +
      card("⏳ יתרות (" + t.open + ")", Core.esc(Core.money(t.owed)), "--alert",
        t.credit > 0 ? "<div class=\"crd\">זיכוי (" + t.credited + "): <b dir=\"ltr\">" + Core.esc(Core.money(t.credit)) + "</b></div>" : "");

    // The same few amounts come back on most rows, and each Core.money call builds a number
    // formatter, so a big camp's list spends most of its time there without this memo.
    var seen = new Map();
    payMoney = function (n) {
      var t = seen.get(n);
      if (t === undefined) seen.set(n, t = Core.esc(Core.money(n)));
      return t;
    };
    var q = $("pQ").value.trim();
    payList = bs.filter(function (b) {
      var k = b.k;
      if (PF === "debt" && !(b.left > 0)) return false;
      if (PF === "done" && b.left > 0) return false;
      return !q || Core.found(q, [k.name, k.parent, k.phone1], [k.phone1]);
    });
    payShown = Math.min(payList.length, keep === true ? Math.max(PAY_STEP, payShown) : PAY_STEP);
    $("pRows").innerHTML = payList.length ? payRows(0, payShown)
      : "<tr><td colspan=\"8\" class=\"empty\"><b>אין ילדים כאן</b></td></tr>";
    // A new list starts at its top; left scrolled down, the shorter list would pull in more rows.
    if (keep !== true) $("pRows").closest(".tscroll").scrollTop = 0;
    for (i = 0; i < bs.length; i++) if (bs[i].k.id === PK) return bs[i];
    return null;
  }

  function openPay(id) {
    var k = Core.byId(D.kids, id);
    if (!k) return;
    PK = id;
    drawPayDlg();
    var left = Core.r2(Core.due(D, k).total - Core.paid(D, k)), f = $("yAmt");
    f.value = left > 0 ? String(left) : "";
    f.classList.remove("bad");
    f.removeAttribute("aria-invalid");
    $("yDate").value = Core.dShow(Core.today());
    markBad($("yDate"), false);
    $("yNote").value = "";
    Base.open("payDlg");
    setTimeout(function () { f.select(); }, 60);
  }

  // bal: the kid's entry of the balances that drawPay has just made from the same document,
  // which spares a second pass over all kids and payments; without it they are worked out here.
  function drawPayDlg(bal) {
    var k = Core.byId(D.kids, PK);
    if (!k) {
      // The kid went away under the dialog (a restore, a new camp): nothing left to show.
      Base.close("payDlg");
      return;
    }
    var fee = bal && bal.k === k ? bal.due : Core.due(D, k), got = bal && bal.k === k ? bal.paid : Core.paid(D, k);
    $("payT").textContent = "💳 " + k.name;
    $("payInfo").innerHTML = "מחיר: " + amt(fee.total) +
      (fee.sib ? " (כולל הנחת אחים " + Core.esc(Core.money(fee.sib)) + ")" : "") +
      " · שולם: " + amt(got) + " · " + leftText(Core.r2(fee.total - got));
    var out = [];
    for (var i = 0; i < D.pays.length; i++) {
      var p = D.pays[i];
      if (p.kid !== k.id) continue;
      out.push("<div><span class=\"sp\">" + (p.amount < 0 ? "↩️ החזר · " : "") + Core.esc(Core.dShow(p.date)) + " · " + Core.esc(Core.METHODS[p.method] || p.method) +
        (p.note ? " · " + Core.esc(p.note) : "") + "</span>" +
        "<b dir=\"ltr\">" + Core.esc(Core.money(p.amount)) + "</b>" +
        "<button type=\"button\" class=\"ib\" data-i=\"" + i + "\" data-pid=\"" + Core.esc(p.id) +
        "\" aria-label=\"מחיקת התשלום\" title=\"מחיקה\">✕</button></div>");
    }
    $("yList").innerHTML = out.join("");
  }

  var DATE_HELP = "התאריך לא מובן. כותבים יום.חודש.שנה, למשל 6.7.2026.";

  // A typed date field: what it holds is read when it is left or Enter is pressed. apply gets the
  // date key, or "" for an emptied field; a text that is no date is marked and explained, and
  // apply is not called with it.
  function dateField(el, apply) {
    var run = function () {
      var t = el.value.trim(), v = Core.dateIn(t);
      if (t && !v) {
        markBad(el, true);
        Base.toast(DATE_HELP, null, true);
        return;
      }
      markBad(el, false);
      apply(v);
    };
    el.addEventListener("change", run);
    el.addEventListener("keydown", function (e) {
      if (e.key === "Enter") run();
    });
  }

  // What is left for one kid: owed, a credit (paid more than the charge), or paid in full.
  function leftText(left) {
    if (left > 0) return "נשאר: <b dir=\"ltr\" style=\"color:var(--alert)\">" + Core.esc(Core.money(left)) + "</b>";
    if (left < 0) return "<b style=\"color:#9ecbff\">זיכוי: <span dir=\"ltr\">" + Core.esc(Core.money(-left)) + "</span></b>";
    return "<b style=\"color:var(--ok)\">שולם במלואו ✓</b>";
  }

  function markBad(f, bad) {
    f.classList.toggle("bad", bad);
    if (bad) f.setAttribute("aria-invalid", "true");
    else f.removeAttribute("aria-invalid");
  }

  function savePay() {
    var f = $("yAmt"), a = Core.r2(f.value);
    if (!a) {
      markBad(f, true);
      f.focus();
      return;
    }
    // A record keeps at most a million either way; recording a cut-down amount would be a wrong sum.
    if (Math.abs(a) > PAY_MAX) {
      markBad(f, true);
      f.focus();
      Base.toast("הסכום גדול מדי. אפשר לרשום עד " + Core.money(PAY_MAX) + " בתשלום אחד.", null, true);
      return;
    }
    markBad(f, false);
    var when = Core.dateIn($("yDate").value);
    if (!when) {
      markBad($("yDate"), true);
      $("yDate").focus();
      Base.toast(DATE_HELP, null, true);
      return;
    }
    markBad($("yDate"), false);
    var k = Core.byId(D.kids, PK);
    if (!k) return;
    var rec = Core.payment({ kid: PK, amount: a, method: $("yMeth").value, date: when, note: $("yNote").value });
    var after = Core.afterPay(D, k, a);
    if (after.credit > 0) {
      // 14,500 typed for a 1,450 fee would show as paid in full: ask, with the credit it makes.
      Base.ask("הסכום גבוה ממה שנשאר לשלם",
        "ל" + k.name + " נשאר לשלם " + Core.money(Math.max(0, after.left)) + ". אחרי תשלום של " + Core.money(a) +
        " יהיה זיכוי של " + Core.money(after.credit) + "." +
        (after.siblings > 0 ? " לאחים במשפחה נשאר לשלם " + Core.money(after.siblings) + ": אפשר לרשום אצלם את מה שמגיע להם." : "") +
        " לרשום בכל זאת?",
        "✓ לרשום עם זיכוי", function () { recordPay(rec); });
      return;
    }
    if (a < 0) {
      // A refund to a family that left: the charge can go down by the same amount, so the
      // family owes nothing instead of owing the refund back.
      var fee = Core.due(D, k), want = Core.r2(Math.max(0, fee.total + a)), price = Core.priceFor(D, k, want);
      if (price !== null && fee.total > 0) {
        Base.ask("להוריד גם את המחיר?",
          "נרשם החזר של " + Core.money(-a) + " ל" + k.name + ". להוריד גם את המחיר שלו ב-" + Core.money(fee.total - want) +
          " (מ-" + Core.money(fee.total) + " ל-" + Core.money(want) + "), כך שההחזר לא ייראה כחוב? " +
          "המחיר החדש נשמר כמחיר מיוחד בכרטיס של הילד.",
          "↩️ החזר והורדת המחיר", function () {
            k.price = price;
            recordPay(rec);
          }, { label: "רק החזר", run: function () { recordPay(rec); } });
        return;
      }
    }
    recordPay(rec);
  }

  function recordPay(rec) {
    D.pays.push(rec);
    save();
    drawPayDlg(drawPay(true));
    $("yAmt").value = "";
    Base.toast((rec.amount < 0 ? "✓ נרשם החזר של " + Core.money(-rec.amount) : "✓ נרשם תשלום של " + Core.money(rec.amount)));
  }

  function delPay(btn) {
    var i = Number(btn.getAttribute("data-i")), p = D.pays[i];
    // The index is the row's place at drawing time; the id check keeps a stale row from hitting another record.
    if (p && p.kid === PK && p.id === btn.getAttribute("data-pid")) {
      D.pays.splice(i, 1);
      save();
      // Deleting takes one click, so it can be taken back for as long as the message shows.
      Base.toast("🗑 התשלום של " + Core.money(p.amount) + " מ-" + Core.dShow(p.date) + " נמחק.", [{
        label: "↩️ ביטול המחיקה", run: function () {
          if (D.pays.indexOf(p) >= 0 || !Core.byId(D.kids, p.kid)) return; // back already, or the kid is gone
          D.pays.splice(Math.min(i, D.pays.length), 0, p);
          save();
          if (!$("payDlg").hidden && PK === p.kid) drawPayDlg(drawPay(true));
          else draw();
        }
      }]);
    }
    drawPayDlg(drawPay(true));
  }

  // ---- settings ----

  function isDay(v) {
    return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v);
  }

  function drawSet() {
    var s = D.settings;
    $("sName").value = s.name;
    $("sFrom").value = Core.dShow(s.from);
    $("sTo").value = Core.dShow(s.to);
    $("sHours").value = s.hours;
    if (window.App && App.setDrawn) App.setDrawn();
    $("sPrice").value = String(s.price);
    $("sSib").value = String(s.sib);
    var box = $("sDays");
    box.textContent = "";
    for (var i = 0; i < 7; i++) {
      var l = document.createElement("label"), c = document.createElement("input");
      l.className = "check";
      c.type = "checkbox";
      c.setAttribute("data-d", String(i));
      c.checked = s.days[i] === true;
      l.appendChild(c);
      l.appendChild(document.createTextNode(" " + Core.DAYS[i]));
      box.appendChild(l);
    }
    var ex = s.extra || [], xb = $("sExtra");
    xb.innerHTML = ex.length ? ex.map(function (k) {
      return "<span class=\"xd\">" + Core.esc(Core.DAYS[Core.parse(k).getDay()] + " " + Core.dShow(k)) +
        "<button type=\"button\" data-x=\"" + Core.esc(k) + "\" aria-label=\"להוריד את " + Core.esc(Core.dShow(k)) +
        " מימי הקייטנה\" title=\"להוריד\">✕</button></span>";
    }).join("") : "<span class=\"mini\">אין</span>";
    $("sInfo").textContent = Core.campDays(D).length + " ימי קייטנה, מ-" + Core.dShow(s.from) + " (" + Core.heb(s.from) + ")" +
      " עד " + Core.dShow(s.to) + " (" + Core.heb(s.to) + ").";
  }

  // ---- printing ----

  function print(job, name, pdf) {
    if (!pdf) {
      return Base.api("/api/print", { data: job, parts: [] }).then(function () {}, err);
    }
    Base.busy("מכינים PDF...");
    return Base.api("/api/pdf", { name: name, data: job, parts: [] }).then(function () {
      Base.busy("");
      Base.toast("קובץ ה-PDF נשמר בתיקייה " + OUT_DIR, [{ label: "📁 לתיקייה", run: folder }]);
    }, err);
  }

  // ---- backups ----

  function restore(d, from) {
    var n = Core.normalize(d), any = hasAnything(D);
    Base.ask("לחזור לגיבוי?",
      from + ": " + n.kids.length + " ילדים ו-" + n.groups.length + " קבוצות. מה שיש עכשיו יוחלף" +
      (any ? ": " + holds(D) + " לפני כן יישמר קובץ גיבוי של מה שיש עכשיו בתיקייה " + OUT_DIR + "." : "."),
      "📥 לחזור לגיבוי", function () {
        safetyCopy("חזרה לגיבוי", function (done) {
          D = n;
          save(true);
          Base.close("bkDlg");
          draw();
          done("✓ הגיבוי נטען.", "מה שהיה לפניו נשמר בקובץ גיבוי בתיקייה " + OUT_DIR + ".");
        });
      });
  }

  function newCamp(keep) {
    safetyCopy("קייטנה חדשה", function (done) {
      if (keep) {
        D.att = {};
        D.pays = [];
        delete D.times; // the day's times go with the marks they belong to
      } else {
        var old = D.settings, d = Core.blank();
        d.settings.name = old.name;
        d.settings.price = old.price;
        d.settings.sib = old.sib;
        D = d;
      }
      save(true);
      Base.close("bkDlg");
      draw();
      done("✓ התחלנו קייטנה חדשה.", "מה שהיה לפניה נשמר בקובץ גיבוי בתיקייה " + OUT_DIR + ".");
    });
  }

  // The question of a new camp names what each way deletes and what it keeps.
  function askNewCamp() {
    var days = Object.keys(D.att).length;
    Base.ask("להתחיל קייטנה חדשה?",
      "🧹 הכל מחדש: יימחקו כל הילדים (" + D.kids.length + "), הקבוצות (" + D.groups.length + "), הנוכחות (" + days +
      " ימים) והתשלומים (" + D.pays.length + "), והתאריכים, ימי השבוע והשעות יחזרו להתחלה. יישארו רק שם הקייטנה, " +
      "המחיר והנחת האחים. 👥 להשאיר ילדים וקבוצות: יימחקו רק הנוכחות (" + days + " ימים) והתשלומים (" + D.pays.length +
      "); הילדים, הקבוצות וההגדרות נשארים. " +
      (hasAnything(D) ? "לפני המחיקה יישמר קובץ גיבוי של הקייטנה כפי שהיא עכשיו בתיקייה " + OUT_DIR + "." : ""),
      "🧹 הכל מחדש", function () { newCamp(false); },
      { label: "👥 להשאיר ילדים וקבוצות", run: function () { newCamp(true); } });
  }

  // What each automatic backup holds, by day and time of writing: read once, after the list shows.
  var backupSums = {};

  function stampText(ms) {
    var t = new Date(ms);
    return Core.dShow(t.getFullYear() + "-" + two(t.getMonth() + 1) + "-" + two(t.getDate())) + " " +
      two(t.getHours()) + ":" + two(t.getMinutes());
  }

  // Fills in the kids and payments of each listed backup, one at a time, so the dialog never waits.
  function sumBackups(box, list) {
    var next = function (i) {
      if (i >= list.length || box.hidden) return;
      var e = list[i], key = e.day + "@" + e.changed, line = box.querySelector("[data-sum=\"" + i + "\"]");
      var show = function (n) {
        if (line && n) line.textContent = n.kids + " ילדים · " + n.pays + " תשלומים" + (e.changed ? " · נשמר " + stampText(e.changed) : "");
      };
      if (backupSums[key]) {
        show(backupSums[key]);
        next(i + 1);
        return;
      }
      Base.api("/api/backupread", { day: e.day }).then(function (d) {
        var n = Core.normalize(d);
        backupSums[key] = { kids: n.kids.length, pays: n.pays.length };
        show(backupSums[key]);
      }, function () {
        if (line) line.textContent = "לא נקרא";
      }).then(function () { setTimeout(function () { next(i + 1); }, 0); });
    };
    next(0);
  }

  function showBackups(list) {
    var box = $("bkList");
    box.textContent = "";
    list = Array.isArray(list) ? list.slice(0, 12) : [];
    var sums = [];
    if (!list.length) {
      var p = document.createElement("p");
      p.className = "mini";
      p.textContent = "עוד אין גיבויים אוטומטיים.";
      box.appendChild(p);
    } else {
      var row = document.createElement("div");
      row.className = "row";
      list.forEach(function (e) {
        var day = e && typeof e.day === "string" ? e.day : "";
        var b = document.createElement("button");
        b.type = "button";
        b.className = "btn sbtn";
        b.setAttribute("data-day", day);
        // A stray file name that is no date is shown as it is rather than as a broken date.
        var name = document.createElement("b");
        name.textContent = isDay(day) ? Core.dShow(day) : day;
        var sum = document.createElement("small");
        sum.className = "mini";
        var changed = e && typeof e.changed === "number" && isFinite(e.changed) ? e.changed : 0;
        sum.textContent = changed ? "נשמר " + stampText(changed) : "…";
        b.appendChild(name);
        b.appendChild(document.createElement("br"));
        b.appendChild(sum);
        row.appendChild(b);
        if (isDay(day)) {
          sum.setAttribute("data-sum", String(sums.length));
          sums.push({ day: day, changed: changed });
        }
      });
      box.appendChild(row);
    }
    box.hidden = false;
    sumBackups(box, sums);
  }

  // ---- wiring ----

  (function () {
    var meth = $("yMeth");
    Object.keys(Core.METHODS).forEach(function (m) {
      var o = document.createElement("option");
      o.value = m;
      o.textContent = Core.METHODS[m];
      meth.appendChild(o);
    });

    $("pF").addEventListener("click", function (e) {
      var b = e.target.closest("button[data-f]");
      if (!b) return;
      PF = b.getAttribute("data-f");
      this.querySelectorAll("button[data-f]").forEach(function (x) { x.classList.toggle("on", x === b); });
      drawPay();
    });
    $("pQ").addEventListener("input", drawPay);
    $("pRows").closest(".tscroll").addEventListener("scroll", function () {
      if (this.scrollTop + this.clientHeight > this.scrollHeight - 800) morePay();
    });
    $("pRows").addEventListener("click", function (e) {
      var tr = e.target.closest("tr[data-id]");
      if (tr) openPay(tr.getAttribute("data-id"));
    });
    $("ySave").addEventListener("click", savePay);
    ["yAmt", "yNote"].forEach(function (id) {
      $(id).addEventListener("keydown", function (e) {
        if (e.key === "Enter") savePay();
      });
    });
    $("yList").addEventListener("click", function (e) {
      var b = e.target.closest("button[data-i]");
      if (b) delPay(b);
    });
    $("yRc").addEventListener("click", function () {
      print({ data: D, kind: "receipt", kid: PK });
    });
    $("yRcPdf").addEventListener("click", function () {
      var k = Core.byId(D.kids, PK);
      print({ data: D, kind: "receipt", kid: PK }, "אישור תשלום " + (k ? k.name : ""), true);
    });
    $("pDebts").addEventListener("click", function () {
      print({ data: D, kind: "debts" });
    });
    $("pDebtsPdf").addEventListener("click", function () {
      print({ data: D, kind: "debts" }, "יתרות לתשלום", true);
    });

    var s = function () { return D.settings; };
    $("sName").addEventListener("input", function () { s().name = Core.clean(this.value, 80); save(); });
    $("sHours").addEventListener("input", function () { s().hours = Core.clean(this.value, 40); save(); });
    dateField($("sFrom"), function (v) {
      if (isDay(v)) {
        s().from = v;
        if (s().to < v) s().to = v;
        save();
      }
      drawSet();
    });
    dateField($("sTo"), function (v) {
      if (isDay(v) && v >= s().from) {
        s().to = v;
        save();
      } else if (v) {
        Base.toast("היום האחרון לא יכול להיות לפני היום הראשון (" + Core.dShow(s().from) + ").", null, true);
      }
      drawSet();
    });
    $("sPrice").addEventListener("input", function () { s().price = Core.r2(Core.num(this.value, 0, 1000000, 0)); save(); });
    $("sSib").addEventListener("input", function () { s().sib = Core.r2(Core.num(this.value, 0, 100, 0)); save(); });
    // Once the user leaves a number field it shows what was kept, so a bounded "-5" reads "0".
    $("sPrice").addEventListener("change", function () { this.value = String(s().price); });
    $("sSib").addEventListener("change", function () { this.value = String(s().sib); });
    $("sDays").addEventListener("change", function (e) {
      var c = e.target.closest("input[data-d]");
      if (!c) return;
      var d = c.getAttribute("data-d"), had = document.activeElement === c;
      s().days[Number(d)] = c.checked;
      save();
      drawSet();
      // The boxes are made anew; a box ticked from the keyboard keeps the focus.
      if (had) $("sDays").querySelector("input[data-d=\"" + d + "\"]").focus();
    });
    var addExtra = function () {
      var f = $("sExtraIn"), v = Core.dateIn(f.value);
      if (!v) {
        markBad(f, true);
        f.focus();
        Base.toast(DATE_HELP, null, true);
        return;
      }
      markBad(f, false);
      f.value = "";
      s().extra = Core.addExtra(s(), v);
      save();
      drawSet();
    };
    $("sExtraAdd").addEventListener("click", addExtra);
    $("sExtraIn").addEventListener("keydown", function (e) { if (e.key === "Enter") addExtra(); });
    $("sExtra").addEventListener("click", function (e) {
      var b = e.target.closest("button[data-x]");
      if (!b) return;
      var left = Core.dropExtra(s(), b.getAttribute("data-x"));
      // No list at all rather than an empty one, as a camp without extra days is stored.
      if (left.length) s().extra = left;
      else delete s().extra;
      save();
      drawSet();
      $("sExtraIn").focus();
    });

    $("prBtn").addEventListener("click", function () {
      var g = $("prG"), was = g.value;
      groupOptions(g, true, false);
      // Keep the group chosen last time while it still exists; otherwise all groups.
      if (was && g.querySelector("option[value=\"" + CSS.escape(was) + "\"]")) g.value = was;
      Base.open("prDlg");
    });
    $("prDlg").addEventListener("click", function (e) {
      var b = e.target.closest("button[data-k]");
      if (!b) return;
      var k = b.getAttribute("data-k");
      Base.close("prDlg");
      print({ data: D, kind: k, group: k === "emergency" ? "*" : $("prG").value }, PR_NAMES[k], $("prPdf").checked);
    });

    $("bkBtn").addEventListener("click", function () {
      $("bkList").hidden = true;
      Base.open("bkDlg");
    });
    $("bkSave").addEventListener("click", function () {
      Base.api("/api/backupfile", { name: "גיבוי " + (D.settings.name || "קייטנה"), data: D }).then(function () {
        Base.toast("קובץ הגיבוי נשמר בתיקייה " + OUT_DIR, [{ label: "📁 לתיקייה", run: folder }]);
      }, err);
    });
    $("bkOpen").addEventListener("click", function () {
      var f = $("bkFile");
      f.value = "";
      f.click();
    });
    $("bkFile").addEventListener("change", function () {
      var file = this.files && this.files[0];
      if (!file) return;
      // The host takes no document above 40 MiB, so a bigger file cannot be a backup of ours;
      // reading it whole would only tie up the window.
      if (file.size > 40 * 1024 * 1024) {
        Base.toast("הקובץ לא נראה כמו קובץ גיבוי.", null, true);
        return;
      }
      file.text().then(function (t) {
        var d;
        try {
          d = JSON.parse(t);
        } catch (e) {
          Base.toast("הקובץ לא נראה כמו קובץ גיבוי.", null, true);
          return;
        }
        restore(d, "בקובץ");
      }, function () {
        Base.toast("הקובץ לא נראה כמו קובץ גיבוי.", null, true);
      });
    });
    $("bkAuto").addEventListener("click", function () {
      Base.api("/api/backups").then(showBackups, err);
    });
    $("bkList").addEventListener("click", function (e) {
      var b = e.target.closest("button[data-day]");
      if (!b) return;
      var day = b.getAttribute("data-day");
      Base.api("/api/backupread", { day: day }).then(function (d) {
        restore(d, "בגיבוי מ-" + (isDay(day) ? Core.dShow(day) : day));
      }, err);
    });
    $("bkNew").addEventListener("click", askNewCamp);
  })();

  // What the screens of web/screens/ reach of the controller (they load after this script and
  // before the stored camp arrives): the document, its saving and the redrawing of the screens.
  window.App = {
    doc: function () { return D; },
    setDoc: function (d) { D = d; },
    // false while the blank stand-in waits for the stored camp: a change made to it would be lost
    loaded: function () { return loaded; },
    save: save, draw: draw, tab: tab, err: err, folder: folder, print: print,
    // openDay(k): the attendance screen on day k
    openDay: function (k) { DAY = k; tab("att"); },
    // the attendance screen's day and group filter
    day: function () { return DAY; }, group: function () { return AG; },
    // safetyCopy(what, go): the camp as it is now kept as a backup file before go(done) replaces it
    safetyCopy: safetyCopy, hasAnything: hasAnything,
    OUT_DIR: OUT_DIR, MAX_KIDS: MAX_KIDS, MAX_GROUPS: MAX_GROUPS
  };

  // Start of the window: runs last, once every screen above has wired its controls.
  start();
})();
