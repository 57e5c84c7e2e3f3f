// The printouts dialog: lists for the counsellors, the attendance sheet, name tags and the
// emergency list, printed or saved as PDF; the lists and the emergency list also as Word files.
// It owns the markup pr… of main.html; other screens put their own printouts into prMore and hear
// "printOpen" as it opens and "printChosen" for theirs.
App.screen("printouts", function () {
  "use strict";

  var $ = Base.$;
  var PR_NAMES = { lists: "רשימות קבוצות", sheet: "דף נוכחות", tags: "תגי שם", emergency: "רשימת חירום" };

  $("prBtn").addEventListener("click", function () {
    var g = $("prG"), was = g.value;
    App.groupOptions(g, true, false);
    // Keep the group chosen last time while it still exists; otherwise all groups.
    if (was && g.querySelector("option[value=\"" + CSS.escape(was) + "\"]")) g.value = was;
    App.emit("printOpen");
    Base.open("prDlg");
  });
  // A printout of another screen's (put into prMore) is that screen's to print: "printChosen".
  $("prDlg").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-k], #prMore button");
    if (!b) return;
    var k = b.getAttribute("data-k"), group = $("prG").value, pdf = $("prPdf").checked;
    Base.close("prDlg");
    if (k) App.print({ data: App.doc(), kind: k, group: k === "emergency" ? "*" : group }, PR_NAMES[k], pdf);
    else App.emit("printChosen", b, group, pdf);
  });
  // The lists and the emergency list as Word files, to edit before printing.
  $("prDlg").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-w]");
    if (!b) return;
    var k = b.getAttribute("data-w");
    Base.close("prDlg");
    App.word({ data: App.doc(), kind: k, group: k === "emergency" ? "*" : $("prG").value }, PR_NAMES[k]);
  });
});
