// The backup dialog: a backup file saved or opened, the automatic backups listed with what each
// holds and restored, and a new camp (whole, or keeping kids and groups), each after a safety copy
// of the camp as it is. It owns the markup bk… of main.html.
App.screen("backups", function () {
  "use strict";

  var $ = Base.$;

  // What a backup holds, in words: its kids, groups, marks (on how many days) and payments.
  function contents(n) {
    var days = 0, marks = 0;
    Object.keys(n.att).forEach(function (k) {
      var m = Object.keys(n.att[k]).length;
      if (m) { days++; marks += m; }
    });
    var parts = [Core.count(n.kids.length, "ילד אחד", "ילדים"), Core.count(n.groups.length, "קבוצה אחת", "קבוצות"),
      Core.count(marks, "סימון נוכחות אחד", "סימוני נוכחות") + (days ? " " + Core.count(days, "ביום אחד", "ב-# ימים", "ביומיים") : ""),
      Core.count(n.pays.length, "תשלום אחד", "תשלומים")];
    var last = parts.pop();
    return parts.join(", ") + (/^\d/.test(last) ? " ו-" : " ו") + last;
  }

  function restore(d, from) {
    var D = App.doc(), n = Core.normalize(d), any = App.hasAnything(D), OUT_DIR = App.outDir();
    Base.ask("לחזור לגיבוי?",
      from + ": " + contents(n) + ". מה שיש עכשיו יוחלף" +
      (any ? ": " + App.holds(D) + " לפני כן יישמר קובץ גיבוי של מה שיש עכשיו בתיקייה " + OUT_DIR + "." : "."),
      "📥 לחזור לגיבוי", function () {
        App.safetyCopy("חזרה לגיבוי", function (done) {
          App.change(function () { return n; }, { now: true, draw: false });
          Base.close("bkDlg");
          App.draw();
          done("✓ הגיבוי נטען.", "מה שהיה לפניו נשמר בקובץ גיבוי בתיקייה " + OUT_DIR + ".");
        });
      });
  }

  function newCamp(keep) {
    App.safetyCopy("קייטנה חדשה", function (done) {
      App.change(function (D) {
        if (keep) {
          D.att = {};
          D.pays = [];
          App.emit("marksCleared", D); // what other screens keep beside the marks goes with them
          return;
        }
        var old = D.settings, d = Core.blank();
        d.settings.name = old.name;
        d.settings.price = old.price;
        d.settings.sib = old.sib;
        return d;
      }, { now: true, draw: false });
      Base.close("bkDlg");
      App.draw();
      done("✓ התחלנו קייטנה חדשה.", "מה שהיה לפניה נשמר בקובץ גיבוי בתיקייה " + App.outDir() + ".");
    });
  }

  // The question of a new camp names what each way deletes and what it keeps.
  function askNewCamp() {
    var D = App.doc(), days = Core.count(Object.keys(D.att).length, "יום אחד", "ימים", "יומיים");
    Base.ask("להתחיל קייטנה חדשה?",
      "🧹 הכל מחדש: יימחקו כל הילדים (" + D.kids.length + "), הקבוצות (" + D.groups.length + "), הנוכחות (" + days +
      ") והתשלומים (" + D.pays.length + "), והתאריכים, ימי השבוע והשעות יחזרו להתחלה. יישארו רק שם הקייטנה, " +
      "המחיר והנחת האחים. 👥 להשאיר ילדים וקבוצות: יימחקו רק הנוכחות (" + days + ") והתשלומים (" + D.pays.length +
      "); הילדים, הקבוצות וההגדרות נשארים. " +
      (App.hasAnything(D) ? "לפני המחיקה יישמר קובץ גיבוי של הקייטנה כפי שהיא עכשיו בתיקייה " + App.outDir() + "." : ""),
      "🧹 הכל מחדש", function () { newCamp(false); },
      { label: "👥 להשאיר ילדים וקבוצות", run: function () { newCamp(true); } });
  }

  // What each automatic backup holds, by day and time of writing: read once, after the list shows.
  var backupSums = {};

  function stampText(ms) {
    var t = new Date(ms);
    return Core.dShow(t.getFullYear() + "-" + App.two(t.getMonth() + 1) + "-" + App.two(t.getDate())) + " " +
      App.two(t.getHours()) + ":" + App.two(t.getMinutes());
  }

  // Fills in the kids and payments of each listed backup, one at a time, so the dialog never waits.
  function sumBackups(box, list) {
    var next = function (i) {
      if (i >= list.length || box.hidden) return;
      var e = list[i], key = e.day + "@" + e.changed, line = box.querySelector("[data-sum=\"" + i + "\"]");
      var show = function (n) {
        if (line && n) {
          line.textContent = Core.count(n.kids, "ילד אחד", "ילדים") + " · " + Core.count(n.pays, "תשלום אחד", "תשלומים") +
            (e.changed ? " · נשמר " + stampText(e.changed) : "");
        }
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
        name.textContent = App.isDay(day) ? Core.dShow(day) : day;
        var sum = document.createElement("small");
        sum.className = "mini";
        var changed = e && typeof e.changed === "number" && isFinite(e.changed) ? e.changed : 0;
        sum.textContent = changed ? "נשמר " + stampText(changed) : "…";
        b.appendChild(name);
        b.appendChild(document.createElement("br"));
        b.appendChild(sum);
        row.appendChild(b);
        if (App.isDay(day)) {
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

  $("bkBtn").addEventListener("click", function () {
    $("bkList").hidden = true;
    Base.open("bkDlg");
  });
  $("bkSave").addEventListener("click", function () {
    // Named with its date, so the backups of different days stand side by side in the folder.
    var t = new Date(), when = App.two(t.getDate()) + "." + App.two(t.getMonth() + 1) + "." + t.getFullYear();
    Base.api("/api/backupfile", { name: "גיבוי " + (App.doc().settings.name || "קייטנה") + " " + when, data: App.doc() }).then(function () {
      Base.toast("קובץ הגיבוי נשמר בתיקייה " + App.outDir(), [{ label: "📁 לתיקייה", run: App.folder }]);
    }, App.err);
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
    Base.api("/api/backups").then(showBackups, App.err);
  });
  $("bkList").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-day]");
    if (!b) return;
    var day = b.getAttribute("data-day");
    Base.api("/api/backupread", { day: day }).then(function (d) {
      restore(d, "בגיבוי מ-" + (App.isDay(day) ? Core.dShow(day) : day));
    }, App.err);
  });
  $("bkNew").addEventListener("click", askNewCamp);
});
