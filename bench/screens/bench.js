// Speed of the morning screens on the largest camp (3,000 kids in 100 groups, a week of marks),
// in Debian's Chromium through Playwright against the real host. Each figure is the time from the
// action to the next painted frame, measured inside the page; median and worst of the runs.
// Run: cmake --build build --target tavlinor && scripts/isolated.sh node bench/screens/bench.js
'use strict';
const { startHost, openPage, acceptedPrefs } = require('../../tests/e2e/support');
const { timed, summary } = require('../timing.js');

const RUNS = 15;

function bigCamp() {
  const groups = [], kids = [], att = {};
  for (let g = 0; g < 100; g++) groups.push({ id: `g${g}`, name: `קבוצה ${g + 1}`, lead: '', phone: '', color: '#2c6be0', place: '' });
  for (let i = 0; i < 3000; i++) {
    kids.push({
      id: `k${i}`, name: `ילד ${(i * 7919) % 3000} כהן`, cls: 'ג׳', group: `g${i % 100}`, parent: `הורה ${i}`,
      phone1: `050-${1000000 + i}`, phone2: '', notes: i % 10 ? '' : 'אלרגי', price: null, disc: 0, active: true,
    });
  }
  const today = new Date();
  for (let d = 1; d <= 5; d++) {
    const t = new Date(today.getFullYear(), today.getMonth(), today.getDate() - d);
    const key = `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;
    att[key] = {};
    kids.forEach((k, i) => { att[key][k.id] = i % 13 ? 'p' : 'a'; });
  }
  return { kids, groups, att, pays: [], settings: { name: 'גדולה', days: [true, true, true, true, true, true, true] } };
}

(async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(bigCamp()) } });
  const win = await openPage(host);
  try {
    const { page } = win;
    await page.waitForLoadState('networkidle');
    const draw = [], full = [], mark = [], search = [];
    for (let i = 0; i < RUNS; i++) {
      // The attendance screen drawn whole: from the kids tab back to attendance.
      await page.click('.tabs label:has(input[value=kids])');
      draw.push(await timed(page, `() => document.querySelector('.tabs input[value=att]').click()`));
      // Then the cards beyond the first screenful, which follow in steps.
      await page.click('.tabs label:has(input[value=kids])');
      full.push(await page.evaluate(`new Promise((done) => {
        const t0 = performance.now();
        document.querySelector('.tabs input[value=att]').click();
        const wait = () => document.querySelectorAll('#aKids .kc').length < 3000
          ? requestAnimationFrame(wait)
          : requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
        wait();
      })`));
    }
    for (let i = 0; i < RUNS; i++) {
      // A morning round: a mark about every half second, each saved 300 ms later.
      await page.waitForTimeout(500);
      mark.push(await timed(page, `() => document.querySelectorAll('#aKids .kc')[${(i * 211) % 3000}].click()`));
    }
    // A day with 231 kids marked absent: every mark draws the list of whom to call again.
    const yesterday = await page.evaluate(() => Core.dShow(Core.addDays(Core.today(), -1)));
    await page.fill('#dPick', yesterday);
    await page.waitForTimeout(500);
    const markMany = [];
    for (let i = 0; i < RUNS; i++) {
      await page.waitForTimeout(500);
      markMany.push(await timed(page, `() => document.querySelectorAll('#aKids .kc')[${(i * 7) % 40}].click()`));
    }
    await page.click('.tabs label:has(input[value=kids])');
    const word = '1234567';
    for (let i = 0; i < RUNS; i++) {
      const q = word.slice(0, (i % word.length) + 1);
      search.push(await timed(page, `() => { const f = document.getElementById('kQ'); f.value = ${JSON.stringify(q)}; f.dispatchEvent(new Event('input')); }`));
    }
    // The browser's floor in the same run: a click on a page of one button, timed the same way.
    const bare = await win.context.newPage();
    await bare.setContent('<button id="b" onclick="this.textContent = String(Date.now())">x</button>');
    const floor = [];
    for (let i = 0; i < RUNS; i++) {
      await bare.waitForTimeout(100);
      floor.push(await timed(bare, `() => document.getElementById('b').click()`));
    }
    await bare.close();
    console.log(`attendance screen drawn (3,000 cards): ${summary(draw)}`);
    console.log(`  until all 3,000 cards are in:       ${summary(full)}`);
    console.log(`one mark, click to redrawn:           ${summary(mark)}`);
    console.log(`  the floor, a one-button page:       ${summary(floor)}`);
    console.log(`one mark, a day of 231 absent:        ${summary(markMany)}`);
    console.log(`one keystroke in the kids search:     ${summary(search)}`);
  } finally {
    await win.close();
    await host.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
