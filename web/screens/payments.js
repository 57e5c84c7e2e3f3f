// The payments tab and the payment dialog: the money cards, the list of balances (filtered,
// searched, put in a step at a time), recording and deleting a payment or a refund, receipts and
// the list of open balances. It owns the markup p… of main.html and the payment dialog's pay…
// and y…, and the camp's payments.
App.screen("payments", function () {
  "use strict";

  var $ = Base.$;
  var PK = null;         // the kid whose payment dialog is open
  var PF = "all";        // the payments list's filter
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
    var D = App.doc(), bs = Core.balances(D), t = Core.totals(bs), i;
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
    var D = App.doc(), k = Core.byId(D.kids, id);
    if (!k) return;
    PK = id;
    drawPayDlg();
    var left = Core.r2(Core.due(D, k).total - Core.paid(D, k)), f = $("yAmt");
    f.value = left > 0 ? String(left) : "";
    f.classList.remove("bad");
    f.removeAttribute("aria-invalid");
    $("yDate").value = Core.dShow(Core.today());
    App.markBad($("yDate"), false);
    $("yNote").value = "";
    Base.open("payDlg");
    setTimeout(function () { f.select(); }, 60);
  }

  // bal: the kid's entry of the balances that drawPay has just made from the same document,
  // which spares a second pass over all kids and payments; without it they are worked out here.
  function drawPayDlg(bal) {
    var D = App.doc(), k = Core.byId(D.kids, PK);
    if (!k) {
      // The kid went away under the dialog (a restore, a new camp): nothing left to show.
      Base.close("payDlg");
      return;
    }
    var fee = bal && bal.k === k ? bal.due : Core.due(D, k), got = bal && bal.k === k ? bal.paid : Core.paid(D, k);
    $("payT").textContent = "💳 " + k.name;
    // Another registered kid of the same name: who this one is, so the payment goes to the right family.
    var twin = Core.sharedNames(Core.kidsOf(D, "*")).has(Core.clean(k.name, 60));
    $("payWho").textContent = twin ? Core.whoIs(D, k) : "";
    $("payWho").hidden = !twin;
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

  // What is left for one kid: owed, a credit (paid more than the charge), or paid in full.
  function leftText(left) {
    if (left > 0) return "נשאר: <b dir=\"ltr\" style=\"color:var(--alert)\">" + Core.esc(Core.money(left)) + "</b>";
    if (left < 0) return "<b style=\"color:#9ecbff\">זיכוי: <span dir=\"ltr\">" + Core.esc(Core.money(-left)) + "</span></b>";
    return "<b style=\"color:var(--ok)\">שולם במלואו ✓</b>";
  }

  function savePay() {
    var D = App.doc(), f = $("yAmt"), a = Core.r2(f.value);
    if (!a) {
      App.markBad(f, true);
      f.focus();
      return;
    }
    // A record keeps at most a million either way; recording a cut-down amount would be a wrong sum.
    if (Math.abs(a) > PAY_MAX) {
      App.markBad(f, true);
      f.focus();
      Base.toast("הסכום גדול מדי. אפשר לרשום עד " + Core.money(PAY_MAX) + " בתשלום אחד.", null, true);
      return;
    }
    App.markBad(f, false);
    var when = Core.dateIn($("yDate").value);
    if (!when) {
      App.markBad($("yDate"), true);
      $("yDate").focus();
      Base.toast(App.DATE_HELP, null, true);
      return;
    }
    App.markBad($("yDate"), false);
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
    var q = a < 0 ? Core.refundAsk(D, k, a) : null;
    if (q) {
      // A refund beyond what was paid too much: the charge may go down by that difference, so the
      // family does not owe it back. Giving back only a credit asks nothing. The safe choice first.
      var fee = Core.due(D, k), credit = Math.max(0, Core.r2(Core.paid(D, k) - fee.total));
      Base.ask("להוריד גם את המחיר?",
        "החזר של " + Core.money(-a) + " ל" + k.name + (credit > 0 ? ", מהם " + Core.money(credit) + " זיכוי" : "") +
        ". להוריד גם את המחיר שלו ב-" + Core.money(q.diff) + " (מ-" + Core.money(q.from) + " ל-" + Core.money(q.to) + "), " +
        "כך שההחזר לא ייראה כחוב? המחיר החדש נשמר כמחיר מיוחד בכרטיס של הילד.",
        "רק החזר", function () { recordPay(rec); },
        { label: "↩️ החזר והורדת המחיר", run: function () {
          recordPay(rec, function () { k.price = q.price; });
        } }, { safe: true });
      return;
    }
    recordPay(rec);
  }

  // also(): a change to the kid's record that goes with the payment.
  function recordPay(rec, also) {
    App.change(function (d) {
      if (also) also();
      d.pays.push(rec);
    }, { draw: false });
    drawPayDlg(drawPay(true));
    $("yAmt").value = "";
    Base.toast((rec.amount < 0 ? "✓ נרשם החזר של " + Core.money(-rec.amount) : "✓ נרשם תשלום של " + Core.money(rec.amount)));
  }

  function delPay(btn) {
    var i = Number(btn.getAttribute("data-i")), p = App.doc().pays[i];
    // The index is the row's place at drawing time; the id check keeps a stale row from hitting another record.
    if (p && p.kid === PK && p.id === btn.getAttribute("data-pid")) {
      App.change(function (d) { d.pays.splice(i, 1); }, { draw: false });
      // Deleting takes one click, so it can be taken back for as long as the message shows.
      Base.toast("🗑 התשלום של " + Core.money(p.amount) + " מ-" + Core.dShow(p.date) + " נמחק.", [{
        label: "↩️ ביטול המחיקה", run: function () {
          var D = App.doc();
          if (D.pays.indexOf(p) >= 0 || !Core.byId(D.kids, p.kid)) return; // back already, or the kid is gone
          var here = !$("payDlg").hidden && PK === p.kid;
          App.change(function (d) { d.pays.splice(Math.min(i, d.pays.length), 0, p); }, { draw: !here });
          if (here) drawPayDlg(drawPay(true));
        }
      }]);
    }
    drawPayDlg(drawPay(true));
  }

  // ---- wiring ----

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
  // Every receipt handed out takes the camp's next running number, kept with the camp (saved at
  // once, so two receipts never share one).
  function receipt(pdf) {
    var no = 0, k = Core.byId(App.doc().kids, PK);
    App.change(function (d) {
      no = Math.min((d.settings.receiptNo || 0) + 1, 1e9);
      d.settings.receiptNo = no;
    }, { now: true, draw: false });
    App.print({ data: App.doc(), kind: "receipt", kid: PK, no: no }, "אישור תשלום " + (k ? k.name : ""), pdf);
  }
  $("yRc").addEventListener("click", function () { receipt(false); });
  $("yRcPdf").addEventListener("click", function () { receipt(true); });
  $("pDebts").addEventListener("click", function () {
    App.print({ data: App.doc(), kind: "debts" });
  });
  $("pDebtsPdf").addEventListener("click", function () {
    App.print({ data: App.doc(), kind: "debts" }, "יתרות לתשלום", true);
  });
  $("pDebtsWord").addEventListener("click", function () {
    App.word({ data: App.doc(), kind: "debts" }, "יתרות לתשלום");
  });

  App.on("draw", function (t) { if (t === "pay") drawPay(); });
});
