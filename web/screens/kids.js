// The kids tab and the kid dialog: the table of kids (searched, filtered by group, put in a step
// at a time), adding, editing and deleting a kid, and the kids' CSV. It owns the markup k… and
// f… of main.html and a kid record's own fields; other screens put theirs into fMore and fill
// them through "kidShow" and "kidSave".
App.screen("kids", function () {
  "use strict";

  var $ = Base.$;
  var own = Object.prototype.hasOwnProperty;
  var EDIT = null;       // the kid open in the kid dialog, null for a new one

  function markOf(day, id) {
    return day && own.call(day, id) ? day[id] : "";
  }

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
    var kids = App.doc().kids, c = sorted, same = c.src === kids && c.recs.length === kids.length;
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
    var D = App.doc(), sel = $("kG"), prev = sel.value;
    App.groupOptions(sel, true, false);
    sel.value = prev && prev !== "*" && Core.byId(D.groups, prev) ? prev : "*";
    var gid = sel.value, q = $("kQ").value.trim();
    var days = Core.campDays(D), list = kidsByName(), out = [], gOf = App.groupMap();
    for (var i = 0; i < list.length; i++) {
      var k = list[i];
      if (gid !== "*" && k.group !== gid) continue;
      if (q && !Core.found(q, [k.name, k.parent, k.phone1, k.phone2], [k.phone1, k.phone2])) continue;
      out.push(k);
    }
    kidRow = function (k, n) {
      var g = gOf(k), p = 0, a = 0, att = App.doc().att;
      for (var j = 0; j < days.length; j++) {
        var m = markOf(att[days[j]], k.id);
        if (m === "p") p++;
        else if (m === "a") a++;
      }
      return "<tr class=\"click" + (k.active ? "" : " inact") + "\" tabindex=\"0\" data-id=\"" + Core.esc(k.id) + "\">" +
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
    var D = App.doc();
    EDIT = k || null;
    var gsel = $("kG").value, gid = gsel && gsel !== "*" && Core.byId(D.groups, gsel) ? gsel
      : D.groups.length ? D.groups[0].id : "";
    var r = k || Core.kid({ group: gid });
    App.groupOptions($("fGroup"), false, true);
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
    App.emit("kidShow", r);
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
    var D = App.doc(), at = EDIT ? D.kids.indexOf(EDIT) : -1;
    if (EDIT && at < 0) at = D.kids.findIndex(function (x) { return x.id === EDIT.id; });
    if (at < 0 && D.kids.length >= Core.LIMITS.kids) {
      Base.toast("אפשר לרשום עד " + Core.LIMITS.kids + " ילדים בקייטנה.", null, true);
      return;
    }
    f.classList.remove("bad");
    f.removeAttribute("aria-invalid");
    // The fields of other screens come from those screens ("kidSave"); an edited kid keeps its
    // own where no screen writes them.
    var fields = Object.assign({}, EDIT, {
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
      active: $("fActive").checked
    });
    App.emit("kidSave", fields, EDIT);
    var rec = Core.kid(fields);
    // The dialog closes before the screens are drawn again, as its opener is still there then.
    App.change(function (d) {
      if (at >= 0) d.kids[at] = rec;
      else d.kids.push(rec);
    }, { draw: false });
    Base.toast("✓ נשמר: " + rec.name);
    if (again) {
      EDIT = null;
      ["fName", "fParent", "fPh1", "fPh2", "fNotes", "fPrice", "fDisc"].forEach(function (id) { $(id).value = ""; });
      $("fCls").value = rec.cls;
      $("fGroup").value = rec.group;
      App.emit("kidShow", Core.kid());
      f.focus();
    } else {
      Base.close("kDlg");
    }
    App.draw();
  }

  function deleteKid() {
    var k = EDIT;
    if (!k) return;
    Base.ask("למחוק את " + k.name + "?",
      "גם הנוכחות והתשלומים שלו יימחקו. אם הוא רק ביטל, עדיף לבטל את הסימון ״רשום לקייטנה״.",
      "🗑 מחיקה", function () {
        EDIT = null;
        App.change(function (d) {
          var at = d.kids.indexOf(k);
          if (at >= 0) d.kids.splice(at, 1);
          return Core.normalize(d);
        }, { now: true, draw: false });
        Base.close("kDlg");
        App.draw();
      });
  }

  function kidsCsv() {
    var D = App.doc();
    Base.api("/api/csv", { name: "ילדים " + (D.settings.name || "קייטנה"), text: Core.csv(D) }).catch(App.err);
  }

  // ---- wiring ----

  $("kQ").addEventListener("input", function () { drawKids(true); });
  // Enter in the search opens the one kid it found; a row with the focus opens with Enter.
  $("kQ").addEventListener("keydown", function (e) {
    if (e.key !== "Enter") return;
    e.preventDefault();
    if (kidList.length === 1) openKid(kidList[0]);
  });
  $("kRows").addEventListener("keydown", function (e) {
    var row = e.target.closest && e.target.closest("tr[data-id]");
    if (!row || e.target !== row || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    var k = Core.byId(App.doc().kids, row.getAttribute("data-id"));
    if (k) openKid(k);
  });
  $("kG").addEventListener("change", function () { drawKids(true); });
  $("kRows").closest(".tscroll").addEventListener("scroll", function () {
    if (this.scrollTop + this.clientHeight > this.scrollHeight - 800) moreKids();
  });
  $("kRows").addEventListener("click", function (e) {
    var row = e.target.closest("tr[data-id]");
    var k = row && Core.byId(App.doc().kids, row.getAttribute("data-id"));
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

  App.on("draw", function (t) { if (t === "kids") drawKids(); });
  App.on("openKid", openKid);
});
