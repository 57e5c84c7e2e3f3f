// The main window's controller: the camp's document, the save pipeline, start-up and recovery,
// the attendance day and the tab shown. Every screen is a file of web/screens/, joined after this
// script, and meets the controller only through App:
//
//   App.screen(name, setup)  how a screen file wires itself: setup runs at once, and one that
//                         throws is reported while the screens after it still come in.
//   App.on(name, fn)      fn runs on every emit of name, beside any other listeners, in the order
//                         they were added; one that throws is reported and the others still run.
//   App.emit(name, ...)   for a screen's own moments that others join (listed below).
//   App.change(fn, how)   the one way to change the camp: fn(doc) changes it (or returns a new
//                         document that replaces it, or false when nothing changed), then it is
//                         saved (at once with how.now) and the screens are drawn again, unless
//                         how.draw is false: a field that writes itself into the camp keeps its focus.
//   getters               App.doc(), App.loaded() (false while the blank stand-in waits for the
//                         stored camp), App.day(), App.group(), App.outDir() (the
//                         export folder as the user knows it, quoted): live, never copies.
//   App.setDay(k), App.setGroup(g) (the caller draws), App.openDay(k), App.tab(t), App.draw(),
//   App.print(job, name, pdf), App.word(job, name), App.err(e), App.folder(), App.safetyCopy(what, go),
//   App.hasAnything(d), App.holds(d), App.loadSample(), App.setKey(o, k, v),
//   and the shared widgets: App.groupChips, App.groupOptions, App.groupMap, App.dateField,
//   App.markBad, App.isDay, App.two, App.NO_GROUP, App.DATE_HELP.
//
// Events, with their arguments; the controller emits "draw", each other one the screen named
// after it:
//   "draw" (tab)             the screens are drawn again; the screen of that tab draws itself
//   "attDrawn" ()            the attendance screen was drawn (attendance)
//   "attAside" (aside)       a mode of another screen's stands in for the attendance cards, or no
//                            longer (pickup; attendance hides or shows its own)
//   "card" (k, mark, parts)  a kid's attendance card is being drawn: push HTML onto parts to add
//                            a line to it (attendance)
//   "marked" (ids, mark, bulk) the kids of ids got mark ("p", "a" or "" for none) on App.day()
//                            (bulk: by one of the buttons that mark all the rest at once),
//                            before their cards are drawn again (attendance)
//   "openKid" (k)            asks for the kid dialog on kid k, or a new kid for null (attendance)
//   "kidShow" (k)            the kid dialog shows record k: a screen fills its own fields (kids)
//   "kidSave" (fields, old)  the kid dialog is saved: a screen writes its own fields of the new
//                            record into fields, which then go through Core.kid; old is the
//                            record edited, or null (kids)
//   "setDrawn" ()            the settings screen was drawn (settings)
//   "setTyped" (field)       a settings field wrote itself into the settings: "hours"… (settings)
//   "marksCleared" (doc)     a new camp kept the kids and groups and cleared the marks and
//                            payments of doc: a screen clears what it keeps beside them (backups)
//   "printOpen" ()           the printouts dialog is about to open (printouts)
//   "printChosen" (button, group, pdf)  a printout that another screen put into the dialog was
//                            chosen, for that group, as PDF or printed (printouts)
//
// A screen touches only its own markup (and puts markup into another's only through the slots
// of main.html) and its own fields of a record; the controller names none of them. The screens stand in a script element of their own, so that even one that does
// not parse leaves the controller working; start-up runs once that script has run (or failed),
// at DOMContentLoaded, which comes after both.
(function () {
  "use strict";

  // ---- state ----

  var D = Core.blank();  // the camp's document: the one copy every screen reads and changes
  var saveT = 0;         // timer of a pending save
  var DAY = Core.today(); // the day on the attendance screen
  var AG = "*";          // the attendance screen's group filter

  var $ = Base.$;
  var own = Object.prototype.hasOwnProperty;
  var ABOUT = "__TITLE__: רושמים ילדים וקבוצות, מסמנים בכל בוקר מי הגיע (ורואים מיד את הטלפון של מי שלא הגיע), עוקבים אחרי תשלומים עם הנחת אחים, ומדפיסים רשימות למדריכים, דפי נוכחות, תגי שם ורשימת חירום.";
  var NO_GROUP = "#5a6788";
  // Where exports land, as the user knows the folder: Documents under its Hebrew name, then ours;
  // the host names it as its own system shows it ("where" of the start-up state).
  var OUT_DIR = "\"מסמכים\\__TITLE__\"";

  // Sets a key even when it is one an object inherits ("__proto__", "constructor"): kid ids are free text.
  function setKey(o, k, v) {
    Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
  }

  // ---- events ----

  var listeners = {};

  function on(name, fn) {
    (listeners[name] = listeners[name] || []).push(fn);
  }

  function emit(name) {
    var list = listeners[name], args = Array.prototype.slice.call(arguments, 1);
    if (!list) return;
    list = list.slice();
    for (var i = 0; i < list.length; i++) {
      try {
        list[i].apply(null, args);
      } catch (e) {
        // One screen's fault leaves the others working; the error still reaches the console.
        setTimeout(function () { throw e; }, 0);
      }
    }
  }

  function screen(name, setup) {
    try {
      setup();
    } catch (e) {
      setTimeout(function () { throw e; }, 0);
    }
  }

  function change(fn, how) {
    var r = fn(D);
    if (r === false) return;
    if (r && typeof r === "object") D = r;
    save(!!(how && how.now));
    if (!how || how.draw !== false) draw();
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
      setKey(o, k, patch(own.call(o, k) ? o[k] : undefined, p.s[i][1]));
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

  // ---- the tab ----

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

  // The screen of the tab shown draws itself; the others draw when they are shown.
  function draw() {
    emit("draw", rval("tab"));
  }

  // ---- shared helpers ----

  function err(e) {
    Base.busy("");
    Base.toast(e && e.message ? e.message : "משהו לא הצליח. נסו שוב.", null, true);
  }

  function folder() {
    Base.api("/api/folder", {}).catch(function () {});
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
    var takeSample = function () {
      D = Core.sample();
      save(true);
      DAY = Core.today();
      draw();
    };
    if (!hasAnything(D)) {
      takeSample();
      Base.toast("זו דוגמה. אפשר למחוק אותה: 🛟 גיבוי ← 🧹 קייטנה חדשה.");
      return;
    }
    Base.ask("להחליף את הקייטנה בדוגמה?",
      "הקייטנה לדוגמה (3 קבוצות ו-18 ילדים) תחליף את כל מה שיש עכשיו: " + holds(D) +
      " לפני כן יישמר קובץ גיבוי של מה שיש עכשיו בתיקייה " + OUT_DIR + ".",
      "🧪 להחליף בדוגמה", function () {
        safetyCopy("דוגמה", function (done) {
          takeSample();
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
    return Core.count(d.kids.length, "ילד אחד", "ילדים") + ", " + Core.count(d.groups.length, "קבוצה אחת", "קבוצות") +
      ", נוכחות של " + Core.count(Object.keys(d.att).length, "יום אחד", "ימים", "יומיים") + ", " +
      Core.count(d.pays.length, "תשלום אחד", "תשלומים") + " והגדרות הקייטנה" + (d.settings.name ? " \"" + d.settings.name + "\"" : "") + ".";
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
      "🧪 עם דוגמה", loadSample, { label: "➕ להתחיל ריק", run: function () { tab("set"); } });
  }

  // ---- shared widgets of the screens ----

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

  function markBad(f, bad) {
    f.classList.toggle("bad", bad);
    if (bad) f.setAttribute("aria-invalid", "true");
    else f.removeAttribute("aria-invalid");
  }

  function isDay(v) {
    return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v);
  }

  // ---- printing ----

  // The Word version of a printout that a director edits before printing, from the same records.
  function word(job, name) {
    Base.busy("מכינים קובץ Word...");
    return Base.api("/api/docx", { name: name, doc: Core.kitDoc(job) }).then(function () {
      Base.busy("");
      Base.toast("קובץ ה-Word נשמר בתיקייה " + OUT_DIR, [{ label: "📁 לתיקייה", run: folder }]);
    }, err);
  }

  function print(job, name, pdf) {
    if (!pdf) {
      return Base.api("/api/print", { data: job }).then(function () {}, err);
    }
    Base.busy("מכינים PDF...");
    return Base.api("/api/pdf", { name: name, data: job }).then(function () {
      Base.busy("");
      Base.toast("קובץ ה-PDF נשמר בתיקייה " + OUT_DIR, [{ label: "📁 לתיקייה", run: folder }]);
    }, err);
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
    if (rval("tab") === "att") draw();
  }

  // The start of the window, once every screen is wired: the blank camp first, then the stored one.
  function start() {
    tab(rval("tab") || "att");
    Base.start(ABOUT, { firstRunDone: firstRun }).then(function (st) {
      if (st && typeof st.where === "string" && st.where) OUT_DIR = "\"" + st.where + "\"";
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
        Core.count(b.doc.kids.length, "ילד אחד", "ילדים") + ", " + Core.count(b.doc.pays.length, "תשלום אחד", "תשלומים") + "), או להתחיל קייטנה ריקה.",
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


  window.App = {
    screen: screen, on: on, emit: emit, change: change,
    doc: function () { return D; },
    loaded: function () { return loaded; },
    day: function () { return DAY; },
    group: function () { return AG; },
    outDir: function () { return OUT_DIR; },
    // the attendance day and group filter, set; the caller draws
    setDay: function (k) { DAY = k; },
    setGroup: function (g) { AG = g; },
    // openDay(k): the attendance screen on day k
    openDay: function (k) { DAY = k; tab("att"); },
    draw: draw, tab: tab, err: err, folder: folder, print: print, word: word,
    // safetyCopy(what, go): the camp as it is now kept as a backup file before go(done) replaces it
    safetyCopy: safetyCopy, hasAnything: hasAnything, holds: holds, loadSample: loadSample, setKey: setKey,
    groupChips: groupChips, groupOptions: groupOptions, groupMap: groupMap,
    dateField: dateField, markBad: markBad, isDay: isDay, two: two,
    NO_GROUP: NO_GROUP, DATE_HELP: DATE_HELP
  };

  // The screens' script comes after this one; the document is parsed, and both have run, by then.
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else setTimeout(start, 0);
})();
