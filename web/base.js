// Base: the window layer of the main page. For now it carries the access token and keeps the host awake.
var TOKEN = "__TOKEN__";

var Base = (function () {
  "use strict";

  var pinger = 0;

  function $(id) {
    return document.getElementById(id);
  }

  // The host ends itself after 45 s without requests; a ping every 5 s keeps it up while this
  // window is open. No token: "/alive" needs none. Failures just mean the host is gone.
  function keepAlive() {
    if (pinger) return;
    pinger = setInterval(function () {
      fetch("/alive", { cache: "no-store" }).catch(function () {});
    }, 5000);
  }

  keepAlive();

  return { $: $, keepAlive: keepAlive };
})();
