// Core's printouts, added to Core after core.js and round.js: a print request as the print window's
// title, style sheet and body (Core.kitParts), the same lists as Word documents (Core.kitDoc), and
// the parts the summary's reports share (Core.kit, Core.pageRows).
(function (Core) {
  "use strict";

  var own = Object.prototype.hasOwnProperty;
  var DAYS = Core.DAYS, DAYS1 = Core.DAYS1, METHODS = Core.METHODS, balances = Core.balances, byId = Core.byId,
    campDays = Core.campDays, count = Core.count, dShow = Core.dShow, due = Core.due, esc = Core.esc,
    field = Core.field, groupOf = Core.groupOf, isKey = Core.isKey, kid = Core.kid, kidsOf = Core.kidsOf,
    money = Core.money, normalize = Core.normalize, paid = Core.paid, parse = Core.parse, r2 = Core.r2,
    text = Core.text, today = Core.today, timeOf = Core.timeOf, receiptNo = Core.receiptNo, CREDIT = Core.CREDIT;

  // ---- printouts ----

  // A CSS string literal of any text.
  function cssString(v) {
    return "\"" + v.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, "\\a ") + "\"";
  }

  var KIT_CSS =
    // No page margin at all: a browser printing with its header and footer on has nowhere to put
    // its date, title and address. The body's padding, repeated on every page (clone), keeps the
    // content's margins instead.
    "@page{size:A4 portrait;margin:0}" +
    "*{box-sizing:border-box}" +
    "html,body{margin:0;background:#fff;color:#18213d;font-family:'Segoe UI',Arial,sans-serif;font-size:10.5pt;" +
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}" +
    "@media print{body{padding:12mm 12mm 15mm;box-decoration-break:clone;-webkit-box-decoration-break:clone}}" +
    ".pg+.pg,.pgx{break-before:page}" +
    ".hd{display:flex;justify-content:space-between;align-items:flex-end;gap:6mm;" +
    "border-bottom:2.5px solid var(--c,#0b1d49);padding-bottom:3mm;margin-bottom:4mm}" +
    ".hd h1{margin:0;font-size:18pt;color:var(--c,#0b1d49)}" +
    ".hd p{margin:0;color:#5a6788;text-align:left}" +
    ".hd h1,.hd p{min-width:0;overflow-wrap:anywhere}" +
    ".hd p{flex:0 1 auto;max-width:45%}" +
    // Fixed column shares: one long value wraps in its own cell instead of squeezing the others
    // or pushing the table past the paper's edge; a word longer than its cell breaks anywhere.
    "table{width:100%;border-collapse:collapse;table-layout:fixed}" +
    "th,td{overflow-wrap:anywhere}" +
    "th{background:var(--c,#0b1d49);color:#fff;padding:1.6mm 2mm;text-align:right;font-weight:600;font-size:9.5pt}" +
    "td{padding:1.6mm 2mm;border-bottom:1px solid #e3e7f0;vertical-align:top}" +
    "tr{break-inside:avoid}" +
    "td.n{text-align:left;direction:ltr}" +
    // A phone as typed takes its own direction (dir=auto), so "052-1234567 אמא בעבודה" reads
    // number first; a number never breaks at its hyphens, and a long one gets smaller type to fit.
    "td.ph{text-align:right}" +
    ".nb{white-space:nowrap}.nb.sm{font-size:85%}" +
    // An amount reads the same everywhere, left to right with "₪" after it, and never wraps.
    ".cash{white-space:nowrap}" +
    ".nt{color:#b3261e;font-weight:600}" +
    ".dense td{font-size:9pt}.dense th{font-size:8.5pt}" +
    ".grid{width:auto}" +
    ".grid th,.grid td{border:1px solid #c9d0e0;text-align:center;padding:1.2mm .8mm}" +
    ".grid th{font-size:8.5pt}" +
    ".grid td.nm{text-align:right;padding-right:2mm}" +
    ".grid td{height:8mm}" +
    ".tags{display:grid;grid-template-columns:1fr 1fr;gap:5mm}" +
    // The content starts below the colour band; what does not fit overflows downwards, never
    // into the band (safe centring), and the print page shrinks a name that would.
    ".tag{position:relative;overflow:hidden;height:58mm;border:2px solid var(--c,#0b1d49);border-radius:5mm;padding:11mm 5mm 4mm;" +
    "display:flex;flex-direction:column;align-items:center;justify-content:safe center;text-align:center;break-inside:avoid}" +
    ".tag::before{content:\"\";position:absolute;top:0;left:0;right:0;height:9mm;background:var(--c,#0b1d49)}" +
    ".tag b{font-size:24pt;color:#0b1d49;line-height:1.15;overflow-wrap:anywhere;max-width:100%}" +
    ".tag b.m{font-size:18pt}.tag b.s{font-size:14pt}" +
    ".tag .g,.tag small{overflow-wrap:anywhere;max-width:100%}" +
    ".tag .g{font-size:13pt;color:var(--c,#0b1d49);font-weight:700;margin-top:2mm}" +
    ".tag small{color:#5a6788;margin-top:1.5mm}" +
    ".rc{border:2px solid #0b1d49;border-radius:4mm;padding:7mm 8mm;max-width:150mm;margin:0 auto}" +
    ".rc h1{font-size:18pt;color:#0b1d49;text-align:center;margin:0 0 4mm}" +
    ".rc .org{color:#5a6788;font-size:9pt;margin-bottom:3mm;overflow-wrap:anywhere}" +
    ".rc td{border-bottom:1px dotted #c9d0e0}" +
    ".rc table{table-layout:auto}" +
    ".rc+.rc{break-before:page}" +
    ".big{font-size:15pt;font-weight:800}" +
    // Fixed blocks repeat on every printed page; the page has no margin, so the credit stands on
    // the paper itself, its line ending 7 mm above the edge, clear of the 3-5 mm printers leave blank.
    ".cr{position:fixed;bottom:0;left:0;right:0;text-align:center;color:#8a93ab;font-size:8pt;direction:rtl}" +
    "@media print{.cr{bottom:7mm}}" +
    // The print page splits long tables into pages of this height (the page's content area); on
    // screen the body has the printed width, so what it measures is what the paper will hold.
    ":root{--room:270mm}@media screen{body{width:186mm;margin:0 auto}}";

  // The attendance sheet is wide: landscape, with its own margins.
  var SHEET_PAGE = "@page{size:A4 landscape;margin:0}@media print{body{padding:9mm 8mm 13mm}}" +
    ":root{--room:188mm}@media screen{body{width:281mm}}";

  // Day columns of one attendance block, at most; a longer camp prints its days in further blocks
  // of even size (16 days as one block, 21 as 11 and 10), each column of a fixed width.
  var SHEET_DAYS = 20;
  var SHEET_NAME_MM = 65, SHEET_DAY_MM = 10.8;
  var TAGS_PER_PAGE = 8;

  var NO_GROUP = "בלי קבוצה";
  // Twelve underscores to sign on (built, since runs of underscores look like page placeholders).
  var SIGN_LINE = "_".repeat(12);

  function cells(tag, list) {
    var out = "";
    for (var i = 0; i < list.length; i++) out += "<" + tag + ">" + list[i] + "</" + tag + ">";
    return out;
  }

  function head(list) {
    return "<thead><tr>" + cells("th", list) + "</tr></thead>";
  }

  // A run of digits and hyphens (a phone number, "+972-52-..." too): kept on one line; from 12
  // characters in smaller type so it still fits its column, and past 15 (no real number) free to
  // break, so it never runs out of its cell.
  var NUMBER_RUN = /\+?\d[\d-]*\d/g;

  // A phone field as typed, maybe with words ("052-1234567 אמא בעבודה עד 16"): isolated in its own
  // direction, so the number stays where it was written in the text's reading order.
  function tel(v) {
    var s = v === null || v === undefined ? "" : text(v);
    if (!s) return "";
    var out = "", at = 0, m;
    NUMBER_RUN.lastIndex = 0;
    while ((m = NUMBER_RUN.exec(s))) {
      var run = m[0];
      out += esc(s.slice(at, m.index)) + (run.length > 15 ? esc(run) :
        "<span class=\"nb" + (run.length > 11 ? " sm" : "") + "\">" + esc(run) + "</span>");
      at = m.index + run.length;
    }
    return "<span dir=\"auto\">" + out + esc(s.slice(at)) + "</span>";
  }

  // Notes keep the lines they were written in; empty lines between them are left out.
  function noteText(v) {
    return text(v === null || v === undefined ? "" : v).split(/\r\n?|\n/).map(function (l) { return l.trim(); })
      .filter(Boolean).map(esc).join("<br>");
  }

  // An amount as one left-to-right piece ("−250.50 ₪"), never wrapped; only a sum beyond any real
  // camp's (ten million) may wrap rather than run out of its cell.
  function cash(n) {
    return "<span dir=\"ltr\"" + (Math.abs(n) < 1e7 ? " class=\"cash\"" : "") + ">" + money(n) + "</span>";
  }

  // Column shares in percent, so the longest values wrap inside their cells.
  function cols(shares) {
    var out = "<colgroup>";
    for (var i = 0; i < shares.length; i++) out += "<col" + (shares[i] ? " style=\"width:" + shares[i] + "%\"" : "") + ">";
    return out + "</colgroup>";
  }

  // A phone column holds a number of 11 digits on one line; notes get the widest share.
  var LIST_COLS = [6, 17, 7, 18, 15, 15, 22];
  // The whole camp on few pages: smaller type, and the notes get near a third of the width, so a
  // long note takes fewer lines; a group's name up to three.
  var EMERGENCY_COLS = [15, 15, 13, 13, 13, 31];
  // Amount columns hold "999,999.99 ₪" in bold on one line.
  var DEBT_COLS = [19, 17, 15, 16, 16, 17];

  // Rows per page for rows of the given heights on pages that hold room: the fewest pages, then
  // each page takes its even share of what is left (a row counts as in when its middle is), so no
  // page is left with one lonely row that a balanced split avoids. A row taller than a page gets a
  // page to itself.
  function pageRows(heights, room) {
    var n = heights.length;
    function pagesFrom(at) {
      var pages = 0, used = 0;
      for (var j = at; j < n; j++) {
        if (j === at || used + heights[j] > room) { pages++; used = 0; }
        used += heights[j];
      }
      return pages;
    }
    var left = pagesFrom(0), out = [], at = 0, rest = 0, i;
    for (i = 0; i < n; i++) rest += heights[i];
    while (at < n) {
      var target = rest / left, used = 0, count = 0;
      // Rows that fit on this page, then as many of them as its share wants, but never so few
      // that what remains needs more pages than are left.
      var most = 0;
      for (i = at; i < n && (most === 0 || used + heights[i] <= room); i++) { used += heights[i]; most++; }
      used = 0;
      while (count < most && (count === 0 || used + heights[at + count] / 2 <= target)) used += heights[at + count++];
      while (count < most && pagesFrom(at + count) > left - 1) used += heights[at + count++];
      out.push(count);
      at += count;
      rest -= used;
      left--;
    }
    return out;
  }

  // Heading at the start, a two-line paragraph at the end.
  function header(title, line1, line2) {
    return "<div class=\"hd\"><h1>" + title + "</h1><p>" + line1 + "<br>" + line2 + "</p></div>";
  }

  function page(color, inner) {
    return "<div class=\"pg\" style=\"--c:" + color + "\">" + inner + "</div>";
  }

  // The groups in stored order, then the grey no-group entry when some active child has none;
  // one named group alone (or nothing when no group has that id).
  function groupsToPrint(d, want) {
    if (typeof want === "string" && want !== "" && want !== "*") {
      var g = byId(d.groups, want);
      return g ? [g] : [];
    }
    if (want !== undefined && want !== null && typeof want !== "string") return [];
    var out = d.groups.slice();
    for (var i = 0; i < d.kids.length; i++) {
      if (d.kids[i].active && !d.kids[i].group) {
        out.push({ id: "", name: NO_GROUP, lead: "", phone: "", color: "#5a6788", place: "" });
        break;
      }
    }
    return out;
  }

  // The counsellor (with the phone only where asked for), else the camp's dates.
  function leadLine(g, withPhone, range) {
    if (!g.lead) return range;
    return "מדריך: " + esc(g.lead) + (withPhone && g.phone ? " · " + tel(g.phone) : "");
  }

  function kitLists(c) {
    var out = "";
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), rows = "";
      for (var j = 0; j < kids.length; j++) {
        var k = kids[j];
        rows += "<tr><td>" + (j + 1) + "</td><td><b>" + esc(k.name) + "</b></td><td>" + esc(k.cls) + "</td><td>" +
          esc(k.parent) + "</td><td class=\"ph\">" + tel(k.phone1) + "</td><td class=\"ph\">" + tel(k.phone2) +
          "</td><td class=\"nt\">" + noteText(k.notes) + "</td></tr>";
      }
      out += page(g.color,
        header(esc(g.name) + " · " + count(kids.length, "ילד אחד", "ילדים"), c.camp, leadLine(g, true, c.range)) +
        "<table>" + cols(LIST_COLS) + head(["#", "שם", "כיתה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"]) +
        "<tbody>" + rows + "</tbody></table>");
    }
    return out;
  }

  // The camp days in blocks of at most SHEET_DAYS, as even as they go: a short last block would
  // cost every group a page of its own.
  function dayBlocks(days) {
    var n = Math.ceil(days.length / SHEET_DAYS), out = [];
    for (var i = 0, at = 0; i < n; i++) {
      var size = Math.ceil((days.length - at) / (n - i));
      out.push(days.slice(at, at + size));
      at += size;
    }
    return out.length ? out : [[]];
  }

  // Every camp day; each group prints its blocks one after another, every block on a page of its
  // own with the group's heading. Columns have a fixed width, so a short block is a narrow table.
  function kitSheet(c) {
    var blocks = dayBlocks(c.days), i, j, b;
    var tops = blocks.map(function (days) {
      var top = ["שם"];
      for (var x = 0; x < days.length; x++) {
        var dk = days[x];
        top.push(DAYS1[parse(dk).getDay()] + "<br>" + Number(dk.slice(8, 10)) + "." + Number(dk.slice(5, 7)));
      }
      return head(top);
    });
    var widths = blocks.map(function (days) {
      if (!days.length) return { table: "", cols: cols([0]) };
      var out = "<colgroup><col style=\"width:" + SHEET_NAME_MM + "mm\">";
      for (var x = 0; x < days.length; x++) out += "<col style=\"width:" + SHEET_DAY_MM + "mm\">";
      var total = Math.round((SHEET_NAME_MM + SHEET_DAY_MM * days.length) * 10) / 10;
      return { table: " style=\"width:" + total + "mm\"", cols: out + "</colgroup>" };
    });
    var out = "";
    for (var gi = 0; gi < c.groups.length; gi++) {
      var g = c.groups[gi], kids = kidsOf(c.d, g.id);
      for (b = 0; b < blocks.length; b++) {
        var days = blocks[b], marks = [], rows = "";
        for (i = 0; i < days.length; i++) marks.push(c.d.att[days[i]] || null);
        for (j = 0; j < kids.length; j++) {
          var k = kids[j], row = "<tr><td class=\"nm\">" + esc(k.name) + "</td>";
          for (i = 0; i < days.length; i++) {
            var m = marks[i] && own.call(marks[i], k.id) ? marks[i][k.id] : "";
            row += "<td>" + (m === "p" ? "✓" : m === "a" ? "✗" : "") + "</td>";
          }
          rows += row + "</tr>";
        }
        out += page(g.color,
          header("דף נוכחות · " + esc(g.name), c.camp, leadLine(g, false, c.range)) +
          "<table class=\"grid\"" + widths[b].table + ">" + widths[b].cols + tops[b] + "<tbody>" + rows + "</tbody></table>");
      }
    }
    return out;
  }

  // The name on a tag: smaller type for a long name, so it stays inside the tag.
  function tagName(name) {
    var n = name.length;
    return (n > 30 ? "<b class=\"s\">" : n > 16 ? "<b class=\"m\">" : "<b>") + esc(name) + "</b>";
  }

  // Every group starts on a sheet of its own, so each counsellor gets their own group's tags.
  function kitTags(c) {
    var out = "";
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), tags = [];
      for (var j = 0; j < kids.length; j++) {
        tags.push("<div class=\"tag\" style=\"--c:" + g.color + "\">" + tagName(kids[j].name) + "<div class=\"g\">" +
          esc(g.name) + "</div><small>" + c.camp + "</small></div>");
      }
      for (var p = 0; p < tags.length; p += TAGS_PER_PAGE) {
        out += "<div class=\"pg\"><div class=\"tags\">" + tags.slice(p, p + TAGS_PER_PAGE).join("") + "</div></div>";
      }
    }
    return out;
  }

  function kitEmergency(c) {
    var kids = kidsOf(c.d, "*"), rows = "";
    for (var i = 0; i < kids.length; i++) {
      var k = kids[i], g = groupOf(c.d, k);
      rows += "<tr><td><b>" + esc(k.name) + "</b></td><td>" + (g ? esc(g.name) : "") + "</td><td>" + esc(k.parent) +
        "</td><td class=\"ph\">" + tel(k.phone1) + "</td><td class=\"ph\">" + tel(k.phone2) +
        "</td><td class=\"nt\">" + noteText(k.notes) + "</td></tr>";
    }
    return header("רשימת חירום · כל הילדים", c.camp, c.range) +
      "<table class=\"dense\">" + cols(EMERGENCY_COLS) + head(["שם", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"]) +
      "<tbody>" + rows + "</tbody></table>";
  }

  function kitDebts(c) {
    var list = balances(c.d), rows = "", n = 0, sum = 0, back = "", m = 0, credit = 0;
    for (var i = 0; i < list.length; i++) {
      var b = list[i];
      if (b.left < 0) {
        m++;
        credit -= b.left;
        back += "<tr><td><b>" + esc(b.k.name) + "</b></td><td>" + esc(b.k.parent) + "</td><td class=\"ph\">" +
          tel(b.k.phone1) + "</td><td class=\"n\">" + cash(b.due.total) + "</td><td class=\"n\">" + cash(b.paid) +
          "</td><td class=\"n\"><b>" + cash(-b.left) + "</b></td></tr>";
      }
      if (!(b.left > 0)) continue;
      n++;
      sum += b.left;
      rows += "<tr><td><b>" + esc(b.k.name) + "</b></td><td>" + esc(b.k.parent) + "</td><td class=\"ph\">" +
        tel(b.k.phone1) + "</td><td class=\"n\">" + cash(b.due.total) + "</td><td class=\"n\">" + cash(b.paid) +
        "</td><td class=\"n\"><b>" + cash(b.left) + "</b></td></tr>";
    }
    // What families owe is the positive balances alone; an overpayment is money owed back to
    // its family, listed apart as a credit and never netted against another family's debt.
    var out = header("יתרות לתשלום · " + count(n, "ילד אחד", "ילדים"), c.camp,
      "סה״כ " + cash(r2(sum)) + (m ? " · זיכוי " + cash(r2(credit)) : "")) +
      "<table>" + cols(DEBT_COLS) + head(["שם", "הורה", "טלפון", "מחיר", "שולם", "יתרה"]) + "<tbody>" + rows +
      "</tbody></table>";
    if (m) {
      out += header("זיכוי · " + count(m, "ילד אחד", "ילדים"), c.camp, "סה״כ זיכוי " + cash(r2(credit))) +
        "<table>" + cols(DEBT_COLS) + head(["שם", "הורה", "טלפון", "מחיר", "שולם", "זיכוי"]) + "<tbody>" + back +
        "</tbody></table>";
    }
    return out;
  }

  function receiptKid(c, id) {
    var k = typeof id === "string" ? byId(c.d.kids, id) : null;
    return k || kid();
  }

  // One framed block; the print page fits it on one page (smaller type for many payments), or,
  // past what any type size holds, repeats its heading and the child's name on the next.
  function kitReceipt(c, k, no) {
    var d = c.d, fee = due(d, k), got = paid(d, k), left = r2(fee.total - got);
    var rows = [["שם הילד", "<b>" + esc(k.name) + "</b>"], ["הורה", esc(k.parent)], ["מחיר הקייטנה", cash(fee.base), 1]];
    if (fee.sib !== 0) rows.push(["הנחת אחים", cash(-fee.sib), 1]);
    if (fee.disc !== 0) rows.push(["הנחה", cash(-fee.disc), 1]);
    for (var i = 0; i < d.pays.length; i++) {
      var p = d.pays[i];
      if (p.kid !== k.id) continue;
      // A negative payment is money given back, and the receipt says so.
      rows.push([(p.amount < 0 ? "החזר " : "שולם ") + dShow(p.date) + " · " + METHODS[p.method] + (p.note ? " · " + esc(p.note) : ""),
        cash(p.amount), 1]);
    }
    var body = "";
    for (i = 0; i < rows.length; i++) {
      body += "<tr><td>" + rows[i][0] + "</td><td" + (rows[i][2] ? " class=\"n\"" : "") + ">" + rows[i][1] + "</td></tr>";
    }
    body += left > 0
      ? "<tr><td class=\"big\">נשאר לשלם</td><td class=\"big n\">" + cash(left) + "</td></tr>"
      : left < 0
        ? "<tr><td class=\"big\">זיכוי</td><td class=\"big n\">" + cash(-left) + "</td></tr>"
        : "<tr><td class=\"big\">שולם במלואו</td><td class=\"big n\">✓</td></tr>";
    var org = d.settings.org ? "<div class=\"org\">" + noteText(d.settings.org) + "</div>" : "";
    return "<div class=\"rc\">" + org + "<h1>אישור תשלום" + (no ? " מס׳ " + no : "") + "</h1>" +
      "<div class=\"sub\" style=\"text-align:center;color:#5a6788;margin-bottom:5mm\">" + c.camp + " · " + c.range + "</div>" +
      "<table>" + body + "</table>" +
      "<div class=\"sign\" style=\"display:flex;justify-content:space-between;margin-top:12mm\"><span>תאריך: " + dShow(today()) +
      "</span><span>חתימה: " + SIGN_LINE + "</span></div></div>";
  }

  var PICKUP_COLS = [20, 26, 40, 14];
  var LOG_COLS = [34, 14, 14, 38];

  // For the gate: per group, every kid with the adults who may collect it.
  function kitPickups(c) {
    var out = "";
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), rows = "";
      for (var j = 0; j < kids.length; j++) {
        var k = kids[j], parent = esc(k.parent) + [k.phone1, k.phone2].filter(Boolean).map(function (ph) {
          return "<br>" + tel(ph);
        }).join("");
        var others = (k.pickups || []).map(function (p) {
          return esc(p.name) + (p.relation ? " (" + esc(p.relation) + ")" : "") +
            (p.phone ? " " + tel(p.phone) : "");
        }).join("<br>");
        rows += "<tr><td><b>" + esc(k.name) + "</b></td><td>" + parent + "</td><td>" + others + "</td><td>" +
          (k.alone ? "<b>הולך/ת לבד</b>" : "") + "</td></tr>";
      }
      out += page(g.color,
        header("מורשים לאסוף · " + esc(g.name), c.camp, leadLine(g, true, c.range)) +
        "<table>" + cols(PICKUP_COLS) + head(["שם", "הורה", "מורשים נוספים לאסוף", "הולך/ת לבד"]) +
        "<tbody>" + rows + "</tbody></table>");
    }
    return out;
  }

  // One day's round: per group, each kid marked present, when it came, when it left and with whom.
  function kitLog(c, day) {
    var out = "", marks = c.d.att[day] || {}, title = "יום " + DAYS[parse(day).getDay()] + " " + dShow(day);
    for (var i = 0; i < c.groups.length; i++) {
      var g = c.groups[i], kids = kidsOf(c.d, g.id), rows = "", n = 0, left = 0;
      for (var j = 0; j < kids.length; j++) {
        var k = kids[j];
        if (!own.call(marks, k.id) || marks[k.id] !== "p") continue;
        var e = timeOf(c.d, day, k.id) || {};
        n++;
        if (e.out) left++;
        rows += "<tr><td><b>" + esc(k.name) + "</b></td><td class=\"ph\">" + (e.in || "") + "</td><td class=\"ph\">" +
          (e.out || "") + "</td><td>" + esc(e.by || (e.out ? "" : "עוד לא נאסף")) +
          (e.unlisted ? " <span class=\"nt\">⚠️ לא ברשימת המורשים</span>" : "") + "</td></tr>";
      }
      out += page(g.color,
        header("הגעה ואיסוף · " + esc(g.name), c.camp + " · " + title, "הגיעו " + n + " · נאספו " + left) +
        "<table>" + cols(LOG_COLS) + head(["שם", "הגיע", "יצא", "נאסף ע״י"]) +
        "<tbody>" + rows + "</tbody></table>");
    }
    return out;
  }

  var KIT_TITLES = {
    lists: "רשימות קבוצות", sheet: "דף נוכחות", tags: "תגי שם",
    emergency: "רשימת חירום", debts: "יתרות לתשלום", pickups: "מורשים לאסוף", log: "הגעה ואיסוף"
  };

  // One printout of a print request: its window title, style sheet and body. Reads only the
  // request and the clock; every text from the document goes through esc.
  function kitParts(request) {
    var req = request !== null && typeof request === "object" ? request : {};
    var d = normalize(field(req, "data"));
    var kind = field(req, "kind");
    if (kind === undefined || kind === null || kind === "") kind = "lists";
    var s = d.settings;
    var c = {
      d: d,
      camp: esc(s.name || "הקייטנה"),
      range: dShow(s.from) + " עד " + dShow(s.to),
      days: campDays(d),
      groups: groupsToPrint(d, field(req, "group"))
    };
    var title = "", body = "", css = KIT_CSS;
    if (kind === "lists") body = kitLists(c);
    else if (kind === "sheet") { body = kitSheet(c); css += SHEET_PAGE; }
    else if (kind === "tags") body = kitTags(c);
    else if (kind === "emergency") body = kitEmergency(c);
    else if (kind === "debts") body = kitDebts(c);
    else if (kind === "pickups") body = kitPickups(c);
    else if (kind === "log") {
      var day = field(req, "day");
      body = kitLog(c, isKey(day) ? day : today());
    }
    else if (kind === "receipt") {
      var k = receiptKid(c, field(req, "kid"));
      title = "אישור תשלום · " + k.name;
      body = kitReceipt(c, k, receiptNo(field(req, "no")));
    }
    if (typeof kind === "string" && own.call(KIT_TITLES, kind)) title = KIT_TITLES[kind];
    return { title: title, css: css, body: body + "<div class=\"cr\">" + esc(CREDIT) + "</div>" };
  }

  // ---- the same printouts as Word documents ----

  var DOC_KINDS = { lists: 1, emergency: 1, debts: 1 };
  // Word's cells keep wider margins than the print page's: the phones take a little more.
  var EMERGENCY_DOC_COLS = [14, 13, 13, 15, 15, 30];
  var INK = "0B1D49", GREY = "5A6788", NOTE = "B3261E";

  function docHex(color) {
    return color.replace("#", "").toUpperCase();
  }

  function docCell(text, opts) {
    var o = opts || {};
    // 10 points: a phone's number fits its column on one line.
    return { paras: [[{ text: text === null || text === undefined ? "" : String(text), b: !!o.b, color: o.color || "", size: 10 }]], shade: o.shade || "" };
  }

  // A heading, the camp's lines under it, and a table whose first row is its header row.
  function docSection(blocks, color, title, lines, heads, widths, rows) {
    var c = docHex(color);
    blocks.push({ t: "h1", runs: [{ text: title, color: c }] });
    blocks.push({ t: "p", runs: [{ text: lines.join("\n"), color: GREY }], space: 6 });
    blocks.push({ t: "table", head: true, widths: widths,
      rows: [heads.map(function (h) { return docCell(h, { b: true, color: "FFFFFF", shade: c }); })].concat(rows) });
  }

  // The group lists, the emergency list and the open balances as a Doc for /api/docx, for a
  // director to edit before printing: the same records in the same order as the print page's
  // (the same groups, kids and balances), as plain text; Word keeps a note's lines.
  function kitDoc(request) {
    var req = request !== null && typeof request === "object" ? request : {};
    var d = normalize(field(req, "data"));
    var kind = field(req, "kind");
    if (kind === undefined || kind === null || kind === "") kind = "lists";
    if (typeof kind !== "string" || !own.call(DOC_KINDS, kind)) return { title: "", credit: CREDIT, blocks: [] };
    var s = d.settings, camp = s.name || "הקייטנה", range = dShow(s.from) + " עד " + dShow(s.to), blocks = [];
    if (kind === "lists") {
      groupsToPrint(d, field(req, "group")).forEach(function (g, i) {
        var kids = kidsOf(d, g.id);
        if (i) blocks.push({ t: "break" });
        docSection(blocks, g.color, g.name + " · " + count(kids.length, "ילד אחד", "ילדים"),
          [camp, g.lead ? "מדריך: " + g.lead + (g.phone ? " · " + g.phone : "") : range],
          ["#", "שם", "כיתה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"], LIST_COLS,
          kids.map(function (k, j) {
            return [docCell(j + 1), docCell(k.name, { b: true }), docCell(k.cls), docCell(k.parent), docCell(k.phone1),
              docCell(k.phone2), docCell(k.notes, { b: true, color: NOTE })];
          }));
      });
    } else if (kind === "emergency") {
      docSection(blocks, "#" + INK, "רשימת חירום · כל הילדים", [camp, range],
        ["שם", "קבוצה", "הורה", "טלפון", "טלפון נוסף", "הערות חשובות"], EMERGENCY_DOC_COLS,
        kidsOf(d, "*").map(function (k) {
          var g = groupOf(d, k);
          return [docCell(k.name, { b: true }), docCell(g ? g.name : ""), docCell(k.parent), docCell(k.phone1),
            docCell(k.phone2), docCell(k.notes, { b: true, color: NOTE })];
        }));
    } else {
      var owe = [], back = [], sum = 0, credit = 0;
      balances(d).forEach(function (b) {
        var row = function (left) {
          return [docCell(b.k.name, { b: true }), docCell(b.k.parent), docCell(b.k.phone1), docCell(money(b.due.total)),
            docCell(money(b.paid)), docCell(money(left), { b: true })];
        };
        if (b.left > 0) { owe.push(row(b.left)); sum += b.left; }
        if (b.left < 0) { back.push(row(-b.left)); credit -= b.left; }
      });
      docSection(blocks, "#" + INK, "יתרות לתשלום · " + count(owe.length, "ילד אחד", "ילדים"),
        [camp, "סה״כ " + money(r2(sum)) + (back.length ? " · זיכוי " + money(r2(credit)) : "")],
        ["שם", "הורה", "טלפון", "מחיר", "שולם", "יתרה"], DEBT_COLS, owe);
      if (back.length) {
        docSection(blocks, "#" + INK, "זיכוי · " + count(back.length, "ילד אחד", "ילדים"), [camp, "סה״כ זיכוי " + money(r2(credit))],
          ["שם", "הורה", "טלפון", "מחיר", "שולם", "זיכוי"], DEBT_COLS, back);
      }
    }
    return { title: KIT_TITLES[kind] + " · " + camp, credit: CREDIT, blocks: blocks };
  }

  Core.kitParts = kitParts;
  Core.kitDoc = kitDoc;
  Core.pageRows = pageRows;
  // the printouts' shared parts, for printouts drawn outside Core (the summary's reports)
  Core.kit = { css: KIT_CSS, header: header, cols: cols, head: head, tel: tel, cash: cash, note: noteText, dayBlocks: dayBlocks };
  // The page's global Core; under Node, the exports core.js has set before requiring this file (a
  // script that declares Core by requiring core.js could not even ask typeof Core meanwhile).
})(typeof module === "object" && module && module.exports ? require("./core.js") : Core);
