// Speed of the afternoon pick-up on the largest camp (3,000 kids in 100 groups, all marked present
// today with arrival times), in Debian's Chromium through Playwright against the real host. Each
// figure is the time from the action to the next painted frame, measured inside the page.
// Run: cmake --build build --target tavlinor && TAVLINOR_EXE=$PWD/build/tavlinor scripts/isolated.sh node bench/pickup/bench.js
'use strict';
const { startHost, openPage, acceptedPrefs } = require('../../tests/e2e/support');
const { timed, summary } = require('../timing.js');

const RUNS = 15;
const TODAY = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Jerusalem' }).format(new Date());

function bigCamp() {
  const groups = [], kids = [], att = { [TODAY]: {} }, times = { [TODAY]: {} };
  for (let g = 0; g < 100; g++) groups.push({ id: `g${g}`, name: `קבוצה ${g + 1}`, color: '#2c6be0' });
  for (let i = 0; i < 3000; i++) {
    kids.push({
      id: `k${i}`, name: `ילד ${(i * 7919) % 3000} כהן`, cls: 'ג׳', group: `g${i % 100}`, parent: `הורה ${i}`,
      phone1: `050-${1000000 + i}`, pickups: [{ name: `סבתא ${i}`, relation: 'סבתא', phone: '052-1234567' }],
    });
    att[TODAY][`k${i}`] = 'p';
    times[TODAY][`k${i}`] = { in: i % 7 ? '08:20' : '09:05' };
  }
  return { kids, groups, att, times, settings: { name: 'גדולה', days: [1, 1, 1, 1, 1, 1, 1], start: '08:30' } };
}

(async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(bigCamp()) } });
  const opened = await openPage(host);
  const { page } = opened;
  try {
    await page.waitForSelector('#aKids .kc');
    await page.waitForTimeout(500);
    const mode = [], open = [], out = [];
    for (let r = 0; r < 3; r++) {
      mode.push(await timed(page, "() => document.getElementById('puMode').click()"));
      await page.waitForTimeout(200);
      if (r < 2) { await timed(page, "() => document.getElementById('puMode').click()"); await page.waitForTimeout(200); }
    }
    for (let r = 0; r < RUNS; r++) {
      const id = `k${r * 97}`;
      open.push(await timed(page, `() => document.querySelector('#puKids .pc[data-id="${id}"] .kc').click()`));
      out.push(await timed(page, "() => document.querySelector('#puWho button[data-i=\"1\"]').click()"));
      await page.waitForTimeout(100);
    }
    if (process.env.BENCH_ALL) console.log(open.map(Math.round).join(" "), "/", out.map(Math.round).join(" "));
    const left = await page.textContent('#puN');
    console.log(`afternoon mode on, 3,000 present: ${summary(mode)}`);
    console.log(`tap a card (the pick-up choice opens): ${summary(open)}`);
    console.log(`choose who collected (card, list and counts updated): ${summary(out)}`);
    console.log(`still here after ${RUNS} check-outs: ${left}`);
    if (opened.errors.length) console.log('page errors:', opened.errors);
  } finally {
    await opened.close();
    await host.stop();
  }
})();
