// The kids screen's spreadsheet doors: a registration list brought in from a CSV or Excel file
// (preview, a field for every column, a summary, one undo), and the camp taken out as .xlsx.
App.screen("import", function () {
  "use strict";

  var $ = Base.$;
  var PREVIEW = 8;   // rows shown under the mapping
  var T = null;      // the table being imported: {headers, rows, map}
  var BOOK = null;   // the open workbook while its sheets can be picked
  var READ = 0;      // counts file reads, so a slow read of an earlier file is dropped
  var READER = null; // the worker reading the chosen file
  var WANT = 0;      // the sheet asked for last
  var SRC = null;    // the worker's script as a Blob URL, made once
  var WAIT = "הקייטנה עוד נטענת. נסו שוב בעוד רגע."; // before the stored camp is there

  document.body.insertAdjacentHTML("beforeend",
    "<div id=\"impDlg\" class=\"overlay\" hidden>" +
    "<div class=\"dlg\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"impT\">" +
    "<button type=\"button\" class=\"x\" data-close=\"impDlg\" aria-label=\"סגירה\">×</button>" +
    "<h2 id=\"impT\">📥 ייבוא ילדים מקובץ</h2>" +
    "<p>קובץ Excel ‏(xlsx), גיליון של LibreOffice ‏(ods) או CSV, למשל רשימת הרשמה מטופס. בודקים שכל עמודה מגיעה לשדה הנכון, ואז מייבאים. ילד שכבר רשום (אותו שם ואותו טלפון) לא נוסף שוב.</p>" +
    "<div class=\"row mt\">" +
    "<button type=\"button\" id=\"impPick\" class=\"btn\">📂 בחירת קובץ</button>" +
    "<span id=\"impName\" class=\"mini\"></span><span class=\"sp\"></span>" +
    "<label id=\"impSheetL\" hidden>גיליון <select id=\"impSheet\"></select></label>" +
    "</div>" +
    "<input type=\"file\" id=\"impFile\" accept=\".xlsx,.ods,.csv,.txt,.tsv,text/csv,text/plain," +
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/vnd.oasis.opendocument.spreadsheet\" hidden>" +
    "<div id=\"impPrev\" class=\"tscroll mt\" hidden></div>" +
    "<div id=\"impWait\" role=\"status\" hidden></div>" +
    "<div id=\"impSum\" role=\"status\"></div>" +
    "<label id=\"impHidL\" class=\"mt\" hidden><input type=\"checkbox\" id=\"impHid\"> <span id=\"impHidT\"></span></label>" +
    "<ul id=\"impSkip\" hidden></ul>" +
    "<div class=\"foot\">" +
    "<button type=\"button\" id=\"impGo\" class=\"btn btn--gold\" disabled>📥 לייבא</button>" +
    "<button type=\"button\" class=\"btn\" data-close=\"impDlg\">ביטול</button>" +
    "</div></div></div>");

  // The file is read in a worker, so a long sheet never stops the window from answering. The
  // page carries its scripts inline, so the worker's script is made from the reader's own
  // function text (Sheet.workerSource) rather than served as a file of its own. Without a
  // worker the same reader runs here.
  function startReader(heard) {
    stopReader();
    var w = null;
    try {
      if (!SRC) SRC = URL.createObjectURL(new Blob([Sheet.workerSource()], { type: "text/javascript" }));
      w = new Worker(SRC);
    } catch (e) {
      w = null;
    }
    if (w) {
      w.onmessage = function (ev) { heard(ev.data); };
      w.onerror = function (ev) { ev.preventDefault(); heard({ error: "damaged" }); };
      READER = { send: function (m, move) { w.postMessage(m, move || []); }, stop: function () { w.terminate(); } };
    } else {
      var serve = Sheet.serve(function (m) { setTimeout(function () { heard(m); }, 0); });
      READER = { send: function (m) { serve(m); }, stop: function () {} };
    }
    return READER;
  }

  function stopReader() {
    if (READER) READER.stop();
    READER = null;
  }

  function hasName(map) {
    return map.some(function (f) { return f === "name" || f === "first" || f === "last"; });
  }

  function showError(msg) {
    T = null;
    $("impWait").hidden = true;
    $("impHidL").hidden = true;
    $("impSkip").hidden = true;
    $("impPrev").hidden = true;
    $("impGo").disabled = true;
    var s = $("impSum");
    s.textContent = msg;
    s.className = "bad";
  }

  function fieldSelect(col, cur) {
    return "<select data-col=\"" + col + "\" aria-label=\"" + Core.esc("לאן נכנסת העמודה " + T.headers[col]) + "\">" +
      Sheet.FIELDS.map(function (f) {
        return "<option value=\"" + f[0] + "\"" + (f[0] === cur ? " selected" : "") + ">" + Core.esc(f[1]) + "</option>";
      }).join("") + "</select>";
  }

  // The first rows under a field choice per column; only the summary changes with a choice.
  function drawPreview() {
    var h = ["<table class=\"tbl\"><thead><tr>"];
    T.headers.forEach(function (name, i) {
      var hid = T.hidCols[i];
      h.push("<th" + (hid ? " class=\"hid\"" : "") + ">" + fieldSelect(i, T.map[i]) + "<div class=\"hd\">" +
        Core.esc(name + (hid ? " (מוסתרת)" : "")) + "</div></th>");
    });
    h.push("</tr></thead><tbody>");
    T.rows.slice(0, PREVIEW).forEach(function (r, n) {
      h.push(T.hid[n] ? "<tr class=\"hid\" title=\"שורה מוסתרת בגיליון\">" : "<tr>");
      for (var i = 0; i < T.headers.length; i++) {
        // Each cell in its own direction, so "+972-…" reads as typed beside Hebrew names.
        h.push("<td dir=\"auto\"" + (T.map[i] ? "" : " class=\"off\"") + ">" + Core.esc(r[i] === undefined ? "" : r[i]) + "</td>");
      }
      h.push("</tr>");
    });
    h.push("</tbody></table>");
    var box = $("impPrev");
    box.innerHTML = h.join("");
    box.hidden = false;
    $("impHid").checked = T.withHidden;
    $("impHidT").textContent = T.hidden === 1 ? "לייבא גם את השורה שמוסתרת בגיליון" : "לייבא גם את " + T.hidden + " השורות שמוסתרות בגיליון";
    $("impHidL").hidden = !T.hidden;
    drawSummary();
  }

  function drawSummary() {
    var s = $("impSum");
    if (!hasName(T.map)) {
      s.textContent = "בוחרים איזו עמודה היא שם הילד/ה.";
      s.className = "bad";
      $("impGo").disabled = true;
      return;
    }
    var p = Sheet.plan(App.doc(), T);
    s.textContent = (T.rows.length === 1 ? "שורה אחת בקובץ. " : T.rows.length + " שורות בקובץ. ") +
      "בייבוא: " + Sheet.summary(p);
    s.className = p.kids.length ? "" : "bad";
    $("impGo").disabled = !p.kids.length;
    drawSkips(Sheet.skipLines(p));
  }

  // Every row left out, with its reason.
  function drawSkips(lines) {
    var ul = $("impSkip");
    ul.textContent = "";
    lines.forEach(function (line) {
      var li = document.createElement("li");
      li.textContent = line;
      ul.appendChild(li);
    });
    ul.hidden = !lines.length;
  }

  function useRows(sheet) {
    try {
      T = Sheet.table(sheet);
    } catch (e) {
      showError(e.kind ? e.message : Sheet.MSG.damaged);
      return;
    }
    drawPreview();
  }

  function readSheet(n) {
    $("impPrev").hidden = true;
    $("impHidL").hidden = true;
    $("impSkip").hidden = true;
    $("impGo").disabled = true;
    T = null;
    WANT = n;
    READER.send({ sheet: n });
  }

  // What the reader says of the file: how far it is, the sheets, a sheet's rows, or a failure.
  function heard(mine, m) {
    if (mine !== READ) return;
    var wait = $("impWait");
    if (m.progress !== undefined) {
      wait.textContent = "קוראים את הקובץ… " + Math.floor(m.progress * 100) + "%";
      wait.hidden = false;
      return;
    }
    wait.hidden = true;
    if (m.error) {
      showError(Sheet.MSG[m.error] || Sheet.MSG.other);
    } else if (m.sheets) {
      BOOK = m.sheets;
      var sel = $("impSheet");
      sel.textContent = "";
      m.sheets.forEach(function (name, i) {
        var o = document.createElement("option");
        o.value = String(i);
        o.textContent = name;
        sel.appendChild(o);
      });
      $("impSheetL").hidden = m.sheets.length < 2;
    } else if (m.rows && m.sheet === WANT) {
      useRows(m);
    }
  }

  function readFile(file) {
    var mine = ++READ;
    T = null;
    BOOK = null;
    $("impName").textContent = file.name;
    $("impSheetL").hidden = true;
    $("impPrev").hidden = true;
    $("impGo").disabled = true;
    $("impSum").textContent = "";
    $("impSum").className = "";
    $("impWait").hidden = true;
    $("impHidL").hidden = true;
    $("impSkip").hidden = true;
    if (file.size > 20 * 1024 * 1024) {
      showError(Sheet.MSG.big);
      return;
    }
    file.arrayBuffer().then(function (buf) {
      if (mine !== READ) return;
      WANT = 0;
      startReader(function (m) { heard(mine, m); }).send({ file: buf, name: file.name }, [buf]);
    }, function () {
      if (mine === READ) showError(Sheet.MSG.damaged);
    });
  }

  // One change that the message can take back, while nothing else has changed since.
  function runImport() {
    if (!T || !hasName(T.map)) return;
    if (!App.loaded()) {
      Base.toast(WAIT, null, true);
      return;
    }
    var d = App.doc(), p = Sheet.plan(d, T);
    if (!p.kids.length) return;
    var before = JSON.stringify(d), after = null;
    // Drawn by the tab below, once the dialog is closed.
    App.change(function () {
      Sheet.apply(d, p);
      after = JSON.stringify(d);
    }, { now: true, draw: false });
    var text = Sheet.summary(p), lines = Sheet.skipLines(p);
    // A few rows left out are named here too; a longer list was in the dialog.
    if (lines.length && lines.length <= 5) text += " " + lines.join("; ") + ".";
    stopReader();
    Base.close("impDlg");
    T = null;
    App.tab("kids");
    Base.toast("✓ " + text, [{ label: "↩️ ביטול הייבוא", run: function () {
      if (JSON.stringify(App.doc()) !== after) {
        Base.toast("אי אפשר לבטל את הייבוא: היו שינויים אחריו.", null, true);
        return;
      }
      App.change(function () { return Core.normalize(JSON.parse(before)); }, { now: true });
      Base.toast("הייבוא בוטל.");
    } }]);
  }

  function openImport() {
    ++READ;
    stopReader();
    T = null;
    BOOK = null;
    $("impName").textContent = "";
    $("impWait").hidden = true;
    $("impHidL").hidden = true;
    $("impSkip").hidden = true;
    $("impSheetL").hidden = true;
    $("impPrev").hidden = true;
    $("impSum").textContent = "";
    $("impSum").className = "";
    $("impGo").disabled = true;
    Base.open("impDlg");
    pick();
  }

  function pick() {
    var f = $("impFile");
    f.value = "";
    f.click();
  }

  function exportXlsx() {
    if (!App.loaded()) {
      Base.toast(WAIT, null, true);
      return;
    }
    var d = App.doc(), book = Sheet.workbook(d);
    // Both sheets hold the active kids only, so they add up alike; the message says who is left out.
    var left = !book.left ? "" : book.left === 1 ? " ילד אחד שאינו פעיל ותשלומיו לא נכללו בו." :
      " " + book.left + " ילדים שאינם פעילים ותשלומיהם לא נכללו בו.";
    Base.api("/api/xlsx", { name: "ילדים " + (d.settings.name || "קייטנה"), sheets: book.sheets }).then(function () {
      Base.toast("קובץ ה-Excel נשמר בתיקייה " + App.outDir() + (left ? "." + left : ""), [{ label: "📁 לתיקייה", run: App.folder }]);
    }, App.err);
  }

  $("kImp").addEventListener("click", openImport);
  $("kXlsx").addEventListener("click", exportXlsx);
  $("impPick").addEventListener("click", pick);
  $("impFile").addEventListener("change", function () {
    var file = this.files && this.files[0];
    if (file) readFile(file);
  });
  $("impSheet").addEventListener("change", function () {
    if (!BOOK || !READER) return;
    readSheet(Number(this.value));
  });
  $("impHid").addEventListener("change", function () {
    if (!T) return;
    T.withHidden = this.checked;
    drawSummary();
  });
  $("impDlg").addEventListener("click", function (e) {
    if (e.target.closest("[data-close]")) stopReader();
  });
  $("impPrev").addEventListener("change", function (e) {
    var s = e.target.closest("select[data-col]");
    if (!s || !T) return;
    T.map[Number(s.getAttribute("data-col"))] = s.value;
    var col = Number(s.getAttribute("data-col")), rows = this.querySelectorAll("tbody tr");
    for (var i = 0; i < rows.length; i++) {
      if (rows[i].children[col]) rows[i].children[col].classList.toggle("off", !s.value);
    }
    drawSummary();
  });
  $("impGo").addEventListener("click", runImport);
});
