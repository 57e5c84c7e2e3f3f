// Every tap of a director's day on the largest camp, with the browser's CPU slowed four times
// (DevTools throttling through CDP, standing in for a weak touch laptop): 3,000 kids in 100
// groups, present today with arrival times, a week of marks, 6,000 payments. Each figure is the
// time from the tap to the next painted frame, measured inside the page, as in bench/timing.js.
// Run: cmake --build build --target tavlinor && TAVLINOR_EXE=$PWD/build/tavlinor scripts/isolated.sh node bench/taps/bench.js
// BENCH_RATE=1 runs unthrottled; BENCH_ALL=1 prints every run's figure.
'use strict';
const Core = require('../../web/core.js');
const { startHost, openPage, acceptedPrefs } = require('../../tests/e2e/support');
const { timed, summary } = require('../timing.js');

const RUNS = 9;
const RATE = Number(process.env.BENCH_RATE || 4);
const TODAY = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Jerusalem' }).format(new Date());

function bigCamp() {
  const groups = [], kids = [], att = {}, times = { [TODAY]: {} }, pays = [];
  for (let g = 0; g < 100; g++) groups.push({ id: `g${g}`, name: `קבוצה ${g + 1}`, color: Core.COLORS[g % 10] });
  for (let i = 0; i < 3000; i++) {
    kids.push({
      id: `k${i}`, name: `ילד ${(i * 7919) % 3000} כהן`, cls: 'ג׳', group: `g${i % 100}`, parent: `הורה ${i}`,
      phone1: `050-${1000000 + i}`, notes: i % 10 ? '' : 'אלרגי',
      pickups: [{ name: `סבתא ${i}`, relation: 'סבתא', phone: '052-1234567' }],
    });
  }
  for (let n = 0; n <= 5; n++) {
    const day = Core.addDays(TODAY, -n);
    att[day] = {};
    kids.forEach((k, i) => { att[day][k.id] = n === 0 || i % 13 ? 'p' : 'a'; });
  }
  kids.forEach((k, i) => { times[TODAY][k.id] = { in: i % 7 ? '08:20' : '09:05' }; });
  for (let i = 0; i < 6000; i++) pays.push({ kid: `k${(i * 31) % 3000}`, date: Core.addDays(TODAY, -(i % 6)), amount: 100 + (i % 5) * 50, method: 'cash' });
  return {
    kids, groups, att, times, pays,
    settings: { name: 'גדולה', from: Core.addDays(TODAY, -20), to: Core.addDays(TODAY, 20), days: [1, 1, 1, 1, 1, 1, 1], start: '08:30', price: 1000 },
  };
}

// Runs the text of a function in the page.
const call = (page, fn) => page.evaluate(`(${fn})()`);
const tab = (name) => `() => document.querySelector('.tabs input[value=${name}]').click()`;

(async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(bigCamp()) } });
  const opened = await openPage(host);
  const { page } = opened;
  const rows = [];
  const run = async (what, goal, n, before, act, after) => {
    const ms = [];
    for (let r = 0; r < n; r++) {
      if (before) await before(r);
      ms.push(await timed(page, typeof act === 'function' ? act(r) : act));
      if (after) await after(r);
      await page.waitForTimeout(350);   // the save after a change runs outside the next tap
    }
    rows.push([what, summary(ms, 0), goal]);
    if (process.env.BENCH_ALL) console.log(what, ms.map(Math.round).join(' '));
  };
  try {
    await page.waitForSelector('#aKids .kc');
    await page.waitForLoadState('networkidle');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: RATE });
    await page.waitForTimeout(500);

    // The morning.
    await run('a mark on a card', '100 ms', RUNS, null, (r) => `() => document.querySelectorAll('#aKids .kc')[${(r * 211) % 3000}].click()`);
    await run('the attendance tab, from the kids tab', '100 ms', RUNS, () => call(page, tab('kids')).then(() => page.waitForTimeout(300)), tab('att'));
    await run('the kids tab', '100 ms', RUNS, () => call(page, tab('att')).then(() => page.waitForTimeout(300)), tab('kids'));
    await run('a keystroke in the kids search', '100 ms', RUNS, null,
      (r) => `() => { const f = document.getElementById('kQ'); f.value = ${JSON.stringify('1234567'.slice(0, (r % 7) + 1))}; f.dispatchEvent(new Event('input')); }`,
      async (r) => { if (r === RUNS - 1) await call(page, "() => { const f = document.getElementById('kQ'); f.value = ''; f.dispatchEvent(new Event('input')); }"); });
    await run('a kid opened from the kids table', '100 ms', RUNS, null,
      (r) => `() => document.querySelectorAll('#kRows tr[data-id]')[${r * 7}].click()`,
      () => page.keyboard.press('Escape'));
    await run('the payments tab', '100 ms', RUNS, () => call(page, tab('att')).then(() => page.waitForTimeout(300)), tab('pay'));
    await run('a kid opened from the payments table', '100 ms', RUNS, null,
      (r) => `() => document.querySelectorAll('#pRows tr[data-id]')[${r * 5 + 1}].click()`,
      () => page.keyboard.press('Escape'));
    await run('the summary tab (first frame)', '100 ms', RUNS, () => call(page, tab('pay')).then(() => page.waitForTimeout(1500)), tab('sum'));

    // The afternoon.
    await call(page, tab('att'));
    await page.waitForTimeout(1000);
    await run('the pick-up mode on', '300 ms', 5, null, "() => document.getElementById('puMode').click()",
      async () => { await page.waitForTimeout(800); await call(page, "() => document.getElementById('puMode').click()"); await page.waitForTimeout(800); });
    await call(page, "() => document.getElementById('puMode').click()");
    await page.waitForTimeout(1500);
    const open = [], out = [], undo = [];
    for (let r = 0; r < RUNS; r++) {
      const id = `k${r * 97 + 5}`;
      open.push(await timed(page, `() => document.querySelector('#puKids .pc[data-id="${id}"] .kc').click()`));
      await page.waitForTimeout(200);
      out.push(await timed(page, "() => document.querySelector('#puWho button[data-i=\"1\"]').click()"));
      await page.waitForTimeout(500);
      undo.push(await timed(page, "() => document.getElementById('puUndo').click()"));
      await page.waitForTimeout(500);
    }
    rows.push(['a card tapped: who collects opens', summary(open, 0), '100 ms']);
    rows.push(['who collected chosen: card, list and counts', summary(out, 0), '100 ms']);
    rows.push(['the last pick-up undone', summary(undo, 0), '100 ms']);
    if (process.env.BENCH_ALL) console.log('open', open.map(Math.round).join(' '), '/ out', out.map(Math.round).join(' '), '/ undo', undo.map(Math.round).join(' '));

    console.log(`3,000 kids, CPU slowed ${RATE}×, ${RUNS} runs (5 for the mode); from the tap to the next painted frame`);
    console.log('| tap | result | goal |\n|---|---|---|');
    for (const [what, s, goal] of rows) console.log(`| ${what} | ${s} | ${goal} |`);
    if (opened.errors.length) console.log('page errors:', opened.errors);
  } finally {
    await opened.close();
    await host.stop();
  }
})();
