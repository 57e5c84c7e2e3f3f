// The groups tab: a row per group whose fields write themselves into the group, adding and
// deleting groups, and making a group per class. It owns the markup g… of main.html and the
// camp's groups.
App.screen("groups", function () {
  "use strict";

  var $ = Base.$;

  function drawGrp() {
    var D = App.doc(), box = $("gList");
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
        "<b>" + Core.count(Core.kidsOf(D, g.id).length, "ילד אחד", "ילדים") + "</b>" +
        "<button type=\"button\" class=\"ib\" data-x aria-label=\"מחיקת הקבוצה\" title=\"מחיקה\">🗑</button></div>";
    }).join("");
  }

  function rowGroup(el) {
    var row = el.closest(".gr[data-id]");
    return row ? Core.byId(App.doc().groups, row.getAttribute("data-id")) : null;
  }

  // Writes a field straight into its group; the list is not redrawn, so the field keeps its focus.
  function editGroup(e) {
    var t = e.target, k = t.getAttribute("data-k"), g = rowGroup(t);
    if (!g || !k) return;
    App.change(function () {
      if (k === "color") {
        if (/^#[0-9a-fA-F]{6}$/.test(t.value)) g.color = t.value;
      } else if (k === "name" || k === "lead" || k === "phone" || k === "place") {
        var v = Core.clean(t.value, 50);
        if (v || k !== "name") g[k] = v;
      } else {
        return false;
      }
    }, { draw: false });
  }

  function deleteGroup(g) {
    Base.ask("למחוק את הקבוצה " + g.name + "?", "הילדים לא יימחקו. הם יישארו בלי קבוצה.", "🗑 מחיקה", function () {
      App.change(function (d) {
        var at = d.groups.indexOf(g);
        if (at >= 0) d.groups.splice(at, 1);
        return Core.normalize(d);
      });
    });
  }

  function addGroup() {
    if (App.doc().groups.length >= Core.LIMITS.groups) {
      Base.toast("אפשר עד " + Core.LIMITS.groups + " קבוצות בקייטנה.", null, true);
      return;
    }
    App.change(function (d) {
      var n = d.groups.length;
      d.groups.push(Core.group({ name: "קבוצה " + (n + 1) }, n));
    });
    var names = $("gList").querySelectorAll("input[data-k=name]"), last = names[names.length - 1];
    if (last) { last.focus(); last.select(); }
  }

  function groupsByClass() {
    var D = App.doc(), classes = [];
    D.kids.forEach(function (k) {
      if (k.active && k.cls && classes.indexOf(k.cls) < 0) classes.push(k.cls);
    });
    // The groups come in the classes' own order (א, ב, ג…), not in the order they were typed.
    classes = Core.sortClasses(classes);
    if (!classes.length) {
      Base.toast("לילדים עוד אין כיתה. כותבים כיתה בכרטיס של כל ילד.", null, true);
      return;
    }
    var missing = classes.filter(function (c) {
      return !D.groups.some(function (g) { return g.name === "כיתה " + c; });
    }).length;
    if (D.groups.length + missing > Core.LIMITS.groups) {
      Base.toast("אפשר עד " + Core.LIMITS.groups + " קבוצות בקייטנה, וזה יותר מדי כיתות.", null, true);
      return;
    }
    Base.ask("לחלק לפי כיתות?", "תיווצר קבוצה לכל כיתה (" + classes.join(", ") +
      "), וכל ילד יעבור לקבוצה של הכיתה שלו. אפשר לשנות אחר כך.", "🪄 לחלק", function () {
      App.change(function (d) {
        classes.forEach(function (c) {
          var name = "כיתה " + c, g = null;
          for (var i = 0; i < d.groups.length && !g; i++) if (d.groups[i].name === name) g = d.groups[i];
          if (!g) {
            g = Core.group({ name: name }, d.groups.length);
            d.groups.push(g);
          }
          d.kids.forEach(function (k) { if (k.cls === c) k.group = g.id; });
        });
      });
    });
  }

  // ---- wiring ----

  $("gList").addEventListener("input", editGroup);
  $("gList").addEventListener("click", function (e) {
    var x = e.target.closest("[data-x]"), g = x && rowGroup(x);
    if (g) deleteGroup(g);
  });
  $("gAdd").addEventListener("click", addGroup);
  $("gAuto").addEventListener("click", groupsByClass);

  App.on("draw", function (t) { if (t === "grp") drawGrp(); });
});
