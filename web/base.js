// Base: the window layer of the main page. The one client of the host's JSON API, the toast,
// the busy veil, the dialog stack with its keyboard and mouse rules, outside links, the about
// box with the first-run terms, the start-up sequence, and the page side of the site channel.
var TOKEN = "__TOKEN__";

var Base = (function () {
  "use strict";

  // The maker's site, a setting of the build (the host opens and asks only this address).
  var SITE = "@SITE_URL@";
  var GONE = "התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.";
  var FAILED = "משהו לא הצליח. נסו שוב.";

  var focusStack = []; // what had the focus when each open dialog was opened, last on top
  var toastTimer = 0;
  var pinger = 0;
  var news = null; // the last answer of /api/news

  function noop() {}

  function $(id) {
    return document.getElementById(id);
  }

  function fail(message) {
    return new Error(message);
  }

  // One request to the host: GET without a body, POST with one (null included). Completes
  // with the parsed answer; fails with a Hebrew message for the user. No time limit of its
  // own: a request waits as long as the connection stays open.
  function api(path, body) {
    var init = {
      method: body === undefined ? "GET" : "POST",
      headers: { "X-Token": TOKEN, "Content-Type": "application/json" },
      cache: "no-store"
    };
    try {
      if (body !== undefined) init.body = JSON.stringify(body);
    } catch (e) {
      return Promise.reject(fail(FAILED));
    }
    return fetch(path, init).then(
      function (res) {
        return res.text().then(
          function (text) {
            var answer = {};
            if (text) {
              try {
                answer = JSON.parse(text);
              } catch (e) {
                answer = {};
              }
            }
            if (res.status < 200 || res.status > 299) {
              var msg = answer && typeof answer.error === "string" && answer.error ? answer.error : FAILED;
              throw fail(msg);
            }
            return answer;
          },
          function () {
            throw fail(GONE); // the connection broke while the answer came in
          }
        );
      },
      function () {
        throw fail(GONE);
      }
    );
  }

  // ---- toast ----

  function hideToast() {
    clearTimeout(toastTimer);
    toastTimer = 0;
    var t = $("toast");
    if (t) t.hidden = true;
  }

  // The open dialogs in document order; the last one is on top.
  function openDialogs() {
    return Array.prototype.filter.call(document.querySelectorAll(".overlay"), function (o) {
      return !o.hidden;
    });
  }

  // While a dialog is open the message shows inside it, in a line kept free for it below the
  // dialog's buttons: a bar floating over the page would cover the dialog's own controls at
  // some window size and take the clicks meant for them. Without a dialog it floats as usual.
  var toastHome = null;

  function placeToast() {
    var t = $("toast");
    if (!t) return;
    if (!toastHome) toastHome = { parent: t.parentNode, next: t.nextSibling };
    var open = openDialogs(), top = open[open.length - 1];
    var slot = top ? top.querySelector(".dmsg") : null;
    if (slot) {
      if (t.parentNode !== slot) slot.appendChild(t);
    } else if (t.parentNode !== toastHome.parent) {
      toastHome.parent.insertBefore(t, toastHome.next && toastHome.next.parentNode === toastHome.parent ? toastHome.next : null);
    }
  }

  // Every dialog box gets its message line once, right after its row of buttons.
  function addSlots() {
    Array.prototype.forEach.call(document.querySelectorAll(".overlay > .dlg"), function (box) {
      if (box.querySelector(".dmsg")) return;
      var line = document.createElement("div");
      line.className = "dmsg";
      var foot = box.querySelector(".foot");
      if (foot && foot.parentNode === box) box.insertBefore(line, foot.nextSibling);
      else box.appendChild(line);
    });
  }

  // One message at a time: a new one replaces the one shown, with its buttons and its time.
  function toast(text, buttons, bad) {
    var t = $("toast");
    if (!t) return;
    $("toastText").textContent = text == null ? "" : String(text);
    var row = $("toastBtns");
    row.textContent = "";
    var list = Array.isArray(buttons) ? buttons : [];
    list.forEach(function (entry) {
      var b = document.createElement("button");
      b.type = "button";
      b.className = "btn";
      b.textContent = entry.label;
      b.addEventListener("click", function () {
        hideToast();
        if (typeof entry.run === "function") entry.run();
      });
      row.appendChild(b);
    });
    t.classList.toggle("bad", bad === true);
    if (!t.hidden) {
      // the slide-in runs again for the new message
      t.style.animation = "none";
      void t.offsetWidth;
      t.style.animation = "";
    }
    placeToast();
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(hideToast, list.length ? 12000 : 5000);
  }

  // ---- busy veil ----

  function busy(text) {
    var veil = $("busy");
    if (!veil) return;
    if (text) {
      $("busyText").textContent = String(text);
      veil.hidden = false;
    } else {
      veil.hidden = true;
      $("busyText").textContent = "רגע...";
    }
  }

  // ---- dialogs ----

  function shown(el) {
    return el.getClientRects().length > 0;
  }

  // The dialog's first field: an input (not a hidden one), a text area, a select or a button
  // that is not a close button; else its first button. Elements that cannot take the focus
  // now (not shown, disabled) are passed over.
  function firstField(dlg) {
    var all = dlg.querySelectorAll("input, textarea, select, button");
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (el.disabled || !shown(el)) continue;
      if (el.tagName === "INPUT" && el.type === "hidden") continue;
      if (el.tagName === "BUTTON" && el.classList.contains("x")) continue;
      return el;
    }
    var buttons = dlg.querySelectorAll("button");
    for (var k = 0; k < buttons.length; k++) if (!buttons[k].disabled && shown(buttons[k])) return buttons[k];
    return null;
  }

  function open(id) {
    var dlg = $(id);
    if (!dlg) return;
    focusStack.push(document.activeElement);
    dlg.hidden = false;
    placeToast();
    setTimeout(function () {
      if (dlg.hidden) return;
      var el = firstField(dlg);
      if (el) el.focus();
    }, 30);
  }

  function close(id) {
    var dlg = $(id);
    if (!dlg || dlg.hidden) return;
    dlg.hidden = true;
    placeToast();
    var back = focusStack.pop();
    if (back && back !== document.body && document.contains(back) && typeof back.focus === "function") back.focus();
  }

  // opts.safe: the confirming button is the safe choice (drawn as the suggested one), the
  // second button the one that changes more.
  function ask(title, text, yes, run, alt, opts) {
    $("askTitle").textContent = title == null ? "" : String(title);
    $("askText").textContent = text == null ? "" : String(text);
    // Last in the page, so the question stands above any dialog that is open when it is asked.
    if ($("askDlg") && $("askDlg").parentNode === document.body) document.body.appendChild($("askDlg"));
    var y = $("askYes"), safe = !!(opts && opts.safe);
    y.textContent = yes ? String(yes) : "כן";
    y.className = "btn " + (safe ? "btn--gold" : "btn--bad");
    if ($("askAlt")) $("askAlt").className = "btn" + (safe ? "" : " btn--gold");
    y.onclick = function () {
      close("askDlg");
      if (typeof run === "function") run();
    };
    var a = $("askAlt");
    if (a) {
      if (!alt) {
        a.hidden = true;
        a.onclick = null;
      } else {
        a.textContent = alt.label;
        a.hidden = false;
        a.onclick = function () {
          close("askDlg");
          if (typeof alt.run === "function") alt.run();
        };
      }
    }
    open("askDlg");
  }

  // The links that leave the program open in the user's own browser, never in this window.
  function link(url) {
    api("/api/link", { url: url }).catch(noop);
  }

  function onClick(e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
    var closer = t.closest("[data-close]");
    if (closer) {
      close(closer.getAttribute("data-close"));
      return;
    }
    if (t.classList.contains("overlay") && t.id !== "about") {
      close(t.id); // a click on the cover itself, outside the box
      return;
    }
    var a = t.closest("a[href]");
    if (a && a.href.indexOf("https://") === 0) {
      e.preventDefault();
      link(a.href);
    }
  }

  // A middle click would open the link in a new tab of the app's own browser profile.
  function onAuxClick(e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
    var a = t.closest("a[href]");
    if (a && a.href.indexOf("https://") === 0) {
      e.preventDefault();
      link(a.href);
    }
  }

  // What Tab can reach inside a dialog, in order.
  function tabStops(dlg) {
    var all = dlg.querySelectorAll("a[href], button, input, select, textarea, summary, [tabindex]");
    return Array.prototype.filter.call(all, function (el) {
      if (el.disabled || el.tabIndex < 0 || !shown(el)) return false;
      return !(el.tagName === "INPUT" && el.type === "hidden");
    });
  }

  // Tab and Shift+Tab go round inside the top dialog and never reach the page behind its veil
  // (where Enter would open a second dialog on top of the first).
  function keepTab(e, top) {
    var stops = tabStops(top);
    if (!stops.length) {
      e.preventDefault();
      return;
    }
    var at = stops.indexOf(document.activeElement);
    if (at < 0) {
      // the focus is on the box itself or outside: start at the first (or, going back, the last)
      e.preventDefault();
      (e.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
    } else if (!e.shiftKey && at === stops.length - 1) {
      e.preventDefault();
      stops[0].focus();
    } else if (e.shiftKey && at === 0) {
      e.preventDefault();
      stops[stops.length - 1].focus();
    }
  }

  // A focus that lands behind the veil anyway (a script, a click on the page's edge) goes back in.
  function onFocusIn(e) {
    var open = openDialogs(), top = open[open.length - 1];
    if (!top || !(e.target instanceof Element) || top.contains(e.target)) return;
    var stops = tabStops(top);
    if (stops.length) stops[0].focus();
  }

  function onKey(e) {
    // A key held down repeats its Enter on whatever has the focus by then, a question's first
    // button among them: only a fresh press answers a question.
    if (e.key === "Enter" && e.repeat && $("askDlg") && !$("askDlg").hidden) {
      e.preventDefault();
      return;
    }
    if (e.key === "Tab") {
      var dlgs = openDialogs();
      if (dlgs.length) keepTab(e, dlgs[dlgs.length - 1]);
      return;
    }
    if (e.key !== "Escape") return;
    var open = openDialogs();
    var top = open[open.length - 1];
    var terms = $("firstRun");
    if (top && !(top.id === "about" && terms && !terms.hidden)) {
      close(top.id);
      e.preventDefault();
      return;
    }
    var t = $("toast");
    if (t && !t.hidden) hideToast();
  }

  // ---- about box ----

  function showAbout(first) {
    $("firstRun").hidden = !first;
    $("aboutX").hidden = !!first;
    open("about");
  }

  // ---- support details ----

  // The text a director pastes into a message to support: the version and the log's last
  // lines, which the host keeps free of any camp data.
  function supportText(a) {
    var version = a && typeof a.version === "string" ? a.version : "";
    var log = a && typeof a.log === "string" ? a.log : "";
    var agent = typeof navigator !== "undefined" && typeof navigator.userAgent === "string" ? navigator.userAgent : "";
    return version + "\n" + agent + "\n\n" + log;
  }

  // Puts text on the clipboard; the older way when the clipboard API refuses.
  function copyText(text) {
    function byHand() {
      var area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.position = "fixed";
      area.style.opacity = "0";
      document.body.appendChild(area);
      area.select();
      var done = false;
      try {
        done = document.execCommand("copy");
      } catch (e) {
        done = false;
      }
      document.body.removeChild(area);
      if (!done) throw fail("לא הצלחנו להעתיק את פרטי התמיכה. נסו שוב.");
    }
    if (navigator.clipboard && navigator.clipboard.writeText)
      return navigator.clipboard.writeText(text).catch(byHand);
    return Promise.resolve().then(byHand);
  }

  function copySupport() {
    return api("/api/support")
      .then(function (a) {
        return copyText(supportText(a));
      })
      .then(
        function () {
          toast("פרטי התמיכה הועתקו. אפשר להדביק אותם בהודעה לתמיכה.");
        },
        function (e) {
          toast(e && e.message ? e.message : FAILED, null, true);
        }
      );
  }

  // ---- site channel: update check and news bar ----

  function download(n) {
    if (n && typeof n.url === "string") link(n.url);
  }

  // Shows the first announcement of the page's news, or hides the bar when none is left.
  // Every text from the site goes in as plain text.
  function drawNews() {
    var bar = $("news");
    if (!bar) return;
    var ads = news && Array.isArray(news.ads) ? news.ads : [];
    bar.textContent = "";
    if (!ads.length) {
      bar.hidden = true;
      return;
    }
    var ad = ads[0];
    var icon = document.createElement("span");
    icon.textContent = "📣";
    icon.setAttribute("aria-hidden", "true");
    bar.appendChild(icon);
    var p = document.createElement("p");
    if (ad.title) {
      var b = document.createElement("b");
      b.textContent = String(ad.title) + " ";
      p.appendChild(b);
    }
    p.appendChild(document.createTextNode(ad.text == null ? "" : String(ad.text)));
    bar.appendChild(p);
    if (ad.link) {
      var go = document.createElement("button");
      go.type = "button";
      go.className = "btn btn--gold";
      go.textContent = ad.label ? String(ad.label) : "לפרטים";
      go.addEventListener("click", function () {
        link(String(ad.link));
      });
      bar.appendChild(go);
    }
    var x = document.createElement("button");
    x.type = "button";
    x.className = "x";
    x.setAttribute("aria-label", "סגירת ההודעה");
    x.textContent = "×";
    x.addEventListener("click", function () {
      api("/api/adseen", { id: ad.id }).catch(noop);
      var at = ads.indexOf(ad);
      if (at >= 0) ads.splice(at, 1);
      drawNews();
    });
    bar.appendChild(x);
    bar.hidden = false;
  }

  // The update check: visible from the about box (its result in updText), quiet at start-up
  // (a toast only when a newer version exists).
  function checkNews(visible) {
    var line = $("updText");
    if (visible) {
      line.textContent = "בודקים...";
      line.hidden = false;
    }
    // The user's own check asks the host to try the site again after a failed one.
    return api("/api/news", visible ? { fresh: true } : undefined).then(
      function (n) {
        if (!n || typeof n !== "object") n = {};
        news = n;
        var latest = n.latest == null ? "" : String(n.latest);
        if (visible) {
          var text;
          if (n.error) text = "לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.";
          else if (n.newer) text = "יש גרסה חדשה: " + latest + (n.notes ? ". " + String(n.notes) : "");
          else text = "יש לכם את הגרסה החדשה ביותר.";
          line.textContent = text;
          if (n.newer) {
            line.appendChild(document.createElement("br"));
            var b = document.createElement("button");
            b.type = "button";
            b.className = "btn btn--gold";
            b.textContent = "⬇ להורדת הגרסה החדשה";
            b.addEventListener("click", function () {
              download(n);
            });
            line.appendChild(b);
          }
        } else if (n.newer) {
          toast("יש גרסה חדשה של התוכנה (" + latest + "). העבודות השמורות יישארו.", [
            {
              label: "⬇ להורדה",
              run: function () {
                download(n);
              }
            }
          ]);
        }
        drawNews();
      },
      function () {
        if (visible) line.textContent = "לא הצלחנו לבדוק עכשיו.";
      }
    );
  }

  // ---- start-up ----

  // The host ends itself after 45 s without requests; a ping every 5 s keeps it up while this
  // window is open. No token: "/alive" needs none. Failures just mean the host is gone.
  function keepAlive() {
    if (pinger) return;
    pinger = setInterval(function () {
      fetch("/alive", { cache: "no-store" }).catch(noop);
    }, 5000);
  }

  function start(aboutText, onReady) {
    $("aboutText").textContent = aboutText == null ? "" : String(aboutText);
    keepAlive();
    return api("/api/state").then(function (st) {
      $("startBtn").onclick = function () {
        api("/api/accept", {}).catch(noop);
        close("about");
        if (onReady && typeof onReady.firstRunDone === "function") onReady.firstRunDone();
      };
      if (!st || !st.prefs || st.prefs.accepted !== true) showAbout(true);
      setTimeout(function () {
        checkNews(false);
      }, 1500);
      return st;
    });
  }

  // Handlers of the whole document and of the about box, installed once, as the script loads
  // after the shared overlays.
  if (typeof document !== "undefined" && $("about")) {
    keepAlive(); // from the first moment, so a slow start never lets the host end
    document.addEventListener("click", onClick);
    document.addEventListener("auxclick", onAuxClick);
    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    addSlots();
    $("toastX").addEventListener("click", hideToast);
    $("aboutX").addEventListener("click", function () {
      close("about");
    });
    $("agree").addEventListener("change", function () {
      $("startBtn").disabled = !$("agree").checked;
    });
    $("siteBtn").addEventListener("click", function () {
      link(SITE + "/");
    });
    $("updBtn").addEventListener("click", function () {
      checkNews(true);
    });
    $("supportBtn").addEventListener("click", copySupport);
  }

  // Runs fn once the frame now being made is painted, behind whatever else waits (a tap's own
  // timers): what a tap drew shows first, and a timer that fell due while the tap's drawing ran
  // on a slow computer cannot draw the rest ahead of that frame. Returns the call that takes it back.
  function afterPaint(fn) {
    var off = false, t = 0;
    var go = function () { if (!off) fn(); };
    var f = requestAnimationFrame(function () {
      if (off) return;
      if (window.scheduler && scheduler.postTask) scheduler.postTask(go, { priority: "background" });
      else t = setTimeout(go, 0);
    });
    return function () { off = true; cancelAnimationFrame(f); clearTimeout(t); };
  }

  return {
    $: $,
    api: api,
    toast: toast,
    busy: busy,
    open: open,
    close: close,
    ask: ask,
    showAbout: showAbout,
    supportText: supportText,
    afterPaint: afterPaint,
    start: start
  };
})();
