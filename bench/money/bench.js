// Speed of the payments screen in the real main page, on the largest camp the limits keep:
// 3,000 kids and 20,000 payments. Times drawing the screen and recording one payment.
// Run: TAVLINOR_EXE=build/tavlinor scripts/isolated.sh node bench/money/bench.js [runs]
"use strict";

const { startHost, openPage, acceptedPrefs } = require("../../tests/e2e/support");
const Core = require("../../web/core.js");

const RUNS = Number(process.argv[2]) || 21;

const { random, FIRST, FAMILY } = require("../names.js");
const { summary: stats } = require("../timing.js");
const { rnd, pick } = random(4242);

function camp() {
  const d = Core.blank();
  d.settings.name = "קייטנה גדולה";
  // A price well above what the random payments bring in, so the recordings below never take a
  // kid past what it owes (that asks first, and would stop the recording being measured).
  d.settings.price = 5000;
  for (let i = 0; i < 100; i++) d.groups.push(Core.group({ name: "קבוצה " + (i + 1) }, i));
  for (let i = 0; i < 3000; i++) {
    // About one kid in three shares a parent's phone with another, so sibling discounts apply.
    const fam = i % 3 === 0 ? i : i - (i % 3);
    d.kids.push(Core.kid({
      name: pick(FIRST) + " " + pick(FAMILY) + " " + i, cls: "ג׳", group: d.groups[i % 100].id,
      parent: "הורה " + fam, phone1: "050-" + (1000000 + fam), phone2: "", disc: i % 17 === 0 ? 50 : 0,
    }));
  }
  const methods = Object.keys(Core.METHODS);
  for (let i = 0; i < 20000; i++) {
    d.pays.push(Core.payment({ kid: d.kids[Math.floor(rnd() * 3000)].id, amount: Math.round(rnd() * 200) + 1, method: pick(methods), date: d.settings.from }));
  }
  return d;
}

(async () => {
  const doc = camp();
  const host = await startHost({ files: { "prefs.json": acceptedPrefs, "data.json": JSON.stringify(doc) } });
  const { page, close } = await openPage(host);
  try {
    await page.waitForSelector("#aKids .kc");
    await page.click("label:has(input[name=tab][value=pay])");
    await page.waitForSelector("#pRows tr[data-id]");
    const rows = await page.$$eval("#pRows tr[data-id]", (r) => r.length);

    // Drawing: the search field's input event redraws cards and list; the layout is forced so
    // the figure includes the browser's style and layout work, not only the script.
    const draw = [];
    for (let i = 0; i < RUNS + 2; i++) {
      const ms = await page.evaluate(() => {
        const q = document.getElementById("pQ"), t = performance.now();
        q.dispatchEvent(new Event("input"));
        document.body.getBoundingClientRect();
        void document.getElementById("pRows").offsetHeight;
        return performance.now() - t;
      });
      if (i >= 2) draw.push(ms);
    }

    // The script's share alone: the same redraw, with the layout flushed outside the timing.
    const script = [];
    for (let i = 0; i < RUNS + 2; i++) {
      const ms = await page.evaluate(() => {
        const q = document.getElementById("pQ"), t = performance.now();
        q.dispatchEvent(new Event("input"));
        const dt = performance.now() - t;
        void document.getElementById("pRows").offsetHeight;
        return dt;
      });
      if (i >= 2) script.push(ms);
    }

    // Recording: one payment through the dialog's button, with the dialog and the list redrawn.
    await page.click("#pRows tr[data-id]:nth-child(50)");
    await page.waitForSelector("#payDlg:not([hidden])");
    const record = [];
    for (let i = 0; i < RUNS + 2; i++) {
      const ms = await page.evaluate(() => {
        document.getElementById("yAmt").value = "12";
        const t = performance.now();
        document.getElementById("ySave").click();
        void document.getElementById("pRows").offsetHeight;
        return performance.now() - t;
      });
      if (i >= 2) record.push(ms);
    }
    const asked = await page.isVisible("#askDlg");
    if (asked) throw new Error("a recording asked a question instead of recording");

    // Scrolling to the end of the list brings the next rows in.
    const more = await page.evaluate(() => {
      const box = document.querySelector("#pRows").closest(".tscroll"), t = performance.now();
      box.scrollTop = box.scrollHeight;
      box.dispatchEvent(new Event("scroll"));
      void box.offsetHeight;
      return [performance.now() - t, document.querySelectorAll("#pRows tr").length];
    });

    console.log(`kids ${doc.kids.length}, payments ${doc.pays.length}, rows drawn ${rows}, runs ${RUNS}`);
    console.log(`draw the payments screen: ${stats(draw)} (script alone: ${stats(script)})`);
    console.log(`scroll to the end, next rows in: ${more[0].toFixed(1)} ms, rows now ${more[1]}`);
    console.log(`record one payment: ${stats(record)}`);
  } finally {
    await close();
    await host.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
