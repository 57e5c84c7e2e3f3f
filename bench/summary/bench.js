// Speed of the summary tab on the largest camp: 3,000 kids in 100 groups, 60 camp days with every
// kid marked, 20,000 payments. First the figures and charts in node (Stats alone), then the tab in
// Debian's Chromium against the real host, from the click on the tab to the next painted frame
// (the cards and the chart), and to the frame with every section below them drawn too.
// Run: cmake --build build --target tavlinor && scripts/isolated.sh node bench/summary/bench.js
'use strict';
const Core = require('../../web/core.js');
const Stats = require('../../web/stats.js');
const { random, FIRST, FAMILY } = require('../names.js');
const { timed, summary } = require('../timing.js');

const RUNS = 15;

function bigCamp() {
  const { rnd, pick } = random(7);
  const groups = [], kids = [], att = {}, pays = [];
  for (let g = 0; g < 100; g++) groups.push({ id: `g${g}`, name: `קבוצה ${g + 1}`, color: '#2c6be0' });
  for (let i = 0; i < 3000; i++) {
    kids.push({ id: `k${i}`, name: `${pick(FIRST)} ${pick(FAMILY)}`, group: `g${i % 100}`, parent: `הורה ${i}`,
      phone1: `05${i % 8}-${1000000 + Math.floor(i / 2)}`, active: true });
  }
  // Sunday to Friday from the first of June: 60 camp days end in the middle of August.
  const settings = { name: 'גדולה', from: '2026-06-01', to: '2026-08-12', price: 1450, days: [true, true, true, true, true, true, false] };
  const d0 = Core.normalize({ settings, groups, kids });
  const days = Core.campDays(d0);
  for (const day of days) {
    att[day] = {};
    for (const k of kids) att[day][k.id] = rnd() < 0.9 ? 'p' : 'a';
  }
  const methods = Object.keys(Core.METHODS);
  for (let i = 0; i < 20000; i++) {
    pays.push({ kid: `k${i % 3000}`, date: days[Math.floor(rnd() * days.length)], amount: 100 + Math.floor(rnd() * 300), method: pick(methods) });
  }
  return { settings, groups, kids, att, pays };
}

const camp = bigCamp();
const d = Core.normalize(camp);
console.log(`camp: ${d.kids.length} kids, ${Core.campDays(d).length} camp days, ${d.pays.length} payments`);
const parts = { attendance: [], absences: [], money: [], groups: [], chart: [] };
for (let i = 0; i < RUNS; i++) {
  let t = performance.now();
  const att = Stats.attendance(d, '2026-07-01');
  parts.attendance.push(performance.now() - t);
  t = performance.now(); Stats.absences(d, 3); parts.absences.push(performance.now() - t);
  t = performance.now(); Stats.money(d); parts.money.push(performance.now() - t);
  t = performance.now(); Stats.groups(d); parts.groups.push(performance.now() - t);
  t = performance.now(); Stats.attChart(att, { lines: true, groups: d.groups }); parts.chart.push(performance.now() - t);
}
for (const [k, v] of Object.entries(parts)) console.log(`node, ${k}: ${summary(v)}`);

if (process.argv.includes('--node')) process.exit(0);

(async () => {
  const { startHost, openPage, acceptedPrefs } = require('../../tests/e2e/support');
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp) } });
  const win = await openPage(host, '/', { viewport: { width: 1366, height: 768 } });
  try {
    const { page } = win;
    await page.waitForLoadState('networkidle');
    const tab = [], whole = [], lines = [];
    for (let i = 0; i < RUNS; i++) {
      await page.click('.tabs label:has(input[value=kids])');
      tab.push(await timed(page, "() => document.querySelector('.tabs input[value=sum]').click()"));
      await page.click('.tabs label:has(input[value=kids])');
      whole.push(await page.evaluate(`new Promise((done) => {
        const t0 = performance.now();
        document.querySelector('.tabs input[value=sum]').click();
        const wait = () => document.querySelector('#sumOwed .vl').textContent.includes('…')
          ? requestAnimationFrame(wait)
          : requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
        wait();
      })`));
      lines.push(await timed(page, "() => document.getElementById('sumLines').click()"));
    }
    console.log(`page, the summary tab from the kids tab to its painted frame: ${summary(tab)}`);
    console.log(`page, every section of the tab drawn (money and the lists below): ${summary(whole)}`);
    console.log(`page, a line per group turned on or off: ${summary(lines)}`);
  } finally {
    await win.close();
    await host.stop();
  }
})();
