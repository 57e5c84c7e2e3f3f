// The morning round against the real host: the absent list in view with the parents' phones and
// WhatsApp links, marks on a day that is no camp day, phone search by digits, dialogs that keep
// their controls clear and the keyboard inside, and dates as D.M.YYYY in an English browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const { startHost, openPage, acceptedPrefs, programs, openSession, savedDoc, sleep, until } = require('./support');
const Core = require('../../web/core.js');

const SUN_THU = [true, true, true, true, true, false, false];

// 120 kids in 4 groups; every third kid has a landline as the first phone, every fifth a mobile
// as the second. 1 July 2026 is a Wednesday of the camp, 3 July a Friday.
function bigCamp() {
  const groups = ['אריות', 'נמרים', 'דובים', 'שועלים'].map((name, i) => ({ id: `g${i}`, name, lead: '', phone: '', color: Core.COLORS[i], place: '' }));
  const kids = [];
  for (let i = 0; i < 120; i++) {
    kids.push({
      id: `k${i}`, name: `ילד ${String(i).padStart(3, '0')}`, cls: 'ג׳', group: `g${i % 4}`, parent: `הורה ${i}`,
      phone1: i % 3 === 0 ? `02-${5800000 + i}` : `05${i % 10}-${7100000 + i}`, phone2: i % 5 === 0 ? `054-${6000000 + i}` : '',
      notes: i % 7 ? '' : 'אלרגי לבוטנים', price: null, disc: 0, active: true,
    });
  }
  return {
    kids, groups, att: {}, pays: [],
    settings: { name: 'קייטנת הקיץ', from: '2026-06-28', to: '2026-07-23', days: SUN_THU, price: 600, sib: 10, hours: '' },
  };
}

async function session(t, doc, opts) {
  const { host, ...win } = await openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(doc) }, opts);
  await win.page.waitForSelector('#aKids .kc');
  return { host, ...win };
}

const saved = savedDoc;

const card = (id) => `#aKids .kc[data-id="${id}"]`;
const rect = (page, sel) => page.$eval(sel, (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });

test('the absent list is in view beside the cards, with groups, phones and WhatsApp links', async (t) => {
  const { page, host, errors } = await session(t, bigCamp(), { viewport: { width: 1366, height: 768 } });
  await page.fill('#dPick', '1.7.2026');
  // Absent kids near the end of the name order, three screens down the cards.
  for (const id of ['k110', 'k111', 'k115']) {
    await page.click(card(id));
    await page.click(card(id));
  }
  await saved(host, (d) => d.att['2026-07-01'] && d.att['2026-07-01'].k115 === 'a', 'the marks');
  await page.evaluate(() => window.scrollTo(0, 0));
  const box = await rect(page, '#aMiss');
  assert.ok(box.y >= 0 && box.y + 60 < 768, `the list starts in the first screen (at ${box.y} px)`);
  assert.equal(await page.textContent('#aMiss h3'), '✗ לא הגיעו היום (3)');
  // Still in view after scrolling down the cards.
  await page.evaluate(() => window.scrollTo(0, 2000));
  const low = await rect(page, '#aMiss');
  assert.ok(low.y >= 0 && low.y < 768, `the list stays in view while the cards scroll (at ${low.y} px)`);

  const rows = await page.$$eval('#aMiss .who', (l) => l.map((w) => ({
    name: w.querySelector('b').textContent,
    line: w.querySelector('.sm').textContent,
    phones: [...w.querySelectorAll('.ph')].map((p) => p.textContent),
    links: [...w.querySelectorAll('a.wa')].map((a) => a.href),
  })));
  const note = (name) => `שלום, כאן קייטנת הקיץ. ${name} לא הגיע/ה ביום רביעי 1.7.2026. הכל בסדר?`;
  assert.deepEqual(rows, [
    { name: 'ילד 110', line: 'דובים · הורה 110', phones: ['050-7100110', '054-6000110'],
      links: [Core.waLink('050-7100110', note('ילד 110')), Core.waLink('054-6000110', note('ילד 110'))] },
    { name: 'ילד 111', line: 'שועלים · הורה 111', phones: ['02-5800111'], links: [] }, // a landline gets no link
    { name: 'ילד 115', line: 'שועלים · הורה 115', phones: ['055-7100115', '054-6000115'],
      links: [Core.waLink('055-7100115', note('ילד 115')), Core.waLink('054-6000115', note('ילד 115'))] },
  ]);
  assert.match(rows[0].links[0], /^https:\/\/wa\.me\/972507100110\?text=/);

  // The link goes through the host's link route to the user's browser; the window stays.
  await page.locator('#aMiss .who a.wa').first().click();
  const opened = await until('the browser call', () => host.launches().find((l) => l.program === programs.opener));
  assert.deepEqual(opened.args.slice(-1), [rows[0].links[0]]);
  assert.equal(new URL(page.url()).pathname, '/');

  // Folded, the list stays folded through the next marks; its column keeps its width.
  const before = await rect(page, card('k0'));
  await page.click('#aMiss summary');
  assert.equal(await page.$eval('#aMiss', (d) => d.open), false);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click(card('k1'));
  await page.click(card('k1'));
  assert.equal(await page.$eval('#aMiss', (d) => d.open), false);
  assert.equal(await page.textContent('#aMiss h3'), '✗ לא הגיעו היום (4)');
  assert.deepEqual(await rect(page, card('k0')), { ...before, y: (await rect(page, card('k0'))).y }, 'no card moved sideways');

  // Rows come and go one at a time as marks change, and always match the absent cards in order.
  const absentCards = () => page.$$eval('#aKids .kc.a', (l) => l.map((e) => e.dataset.id));
  const listed = () => page.$$eval('#aMiss .who', (l) => l.map((e) => e.dataset.id));
  for (const [id, clicks] of [['k50', 2], ['k111', 1], ['k2', 2], ['k50', 1], ['k50', 2], ['k110', 1]]) {
    for (let i = 0; i < clicks; i++) await page.click(card(id));
    assert.deepEqual(await listed(), await absentCards(), `after ${clicks} on ${id}`);
  }
  assert.equal(await page.textContent('#aMiss h3'), `✗ לא הגיעו היום (${(await absentCards()).length})`);
  assert.deepEqual(errors, []);
});

test('a mark on a day that is no camp day asks; added, the day counts everywhere', async (t) => {
  const doc = bigCamp();
  doc.kids = doc.kids.slice(0, 3);
  const { page, host } = await session(t, doc);
  await page.fill('#dPick', '3.7.2026'); // a Friday
  assert.match(await page.textContent('#dHeb'), / · לא יום קייטנה$/);

  // Leaving it unmarked: nothing marked, nothing saved.
  await page.click(card('k0'));
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), 'להוסיף את יום שישי 3.7.2026 לימי הקייטנה?');
  await page.click('#askAlt');
  assert.equal(await page.getAttribute(card('k0'), 'class'), 'kc');
  await page.click('#allP');
  await page.click('#askDlg [data-close]:not(.x)');
  assert.equal(await page.$$eval('#aKids .kc.p', (l) => l.length), 0);
  await sleep(400);
  assert.equal(JSON.parse(host.readData('data.json')).settings.extra, undefined);

  // Adding it: the day joins the camp and the mark is given.
  await page.click(card('k0'));
  await page.click('#askYes');
  let d = await saved(host, (x) => x.att['2026-07-03'] && x.att['2026-07-03'].k0 === 'p', 'the mark');
  assert.deepEqual(d.settings.extra, ['2026-07-03']);
  assert.match(await page.textContent('#dHeb'), / · יום קייטנה נוסף$/);
  // The next marks of the day ask nothing.
  await page.click(card('k1'));
  assert.equal(await page.isVisible('#askDlg'), false);
  d = await saved(host, (x) => x.att['2026-07-03'].k1 === 'p', 'the second mark');

  // Counted: the kids table, the settings' count and its list of extra days.
  await page.click('label:has(input[name=tab][value=kids])');
  assert.equal(await page.textContent('#kRows tr[data-id="k0"] td:last-child'), '1 ✓');
  await page.click('label:has(input[name=tab][value=set])');
  assert.match(await page.textContent('#sInfo'), /^21 ימי קייטנה/); // 20 weekdays and the Friday
  assert.deepEqual(await page.$$eval('#sExtra .xd', (l) => l.map((e) => e.firstChild.textContent)), ['שישי 3.7.2026']);
  // Another one typed in, then the first taken out again.
  await page.fill('#sExtraIn', '10.7.2026');
  await page.press('#sExtraIn', 'Enter');
  d = await saved(host, (x) => x.settings.extra && x.settings.extra.length === 2, 'the typed extra day');
  assert.deepEqual(d.settings.extra, ['2026-07-03', '2026-07-10']);
  await page.click('#sExtra button[data-x="2026-07-03"]');
  d = await saved(host, (x) => x.settings.extra && x.settings.extra.length === 1, 'one extra day taken out');
  assert.deepEqual(d.settings.extra, ['2026-07-10']);
  assert.deepEqual(d.att['2026-07-03'], { k0: 'p', k1: 'p' }, 'the marks stay');
  // Stepping days stops at an extra day.
  await page.click('label:has(input[name=tab][value=att])');
  await page.fill('#dPick', '9.7.2026');
  await page.click('#dNext');
  assert.equal(await page.inputValue('#dPick'), '10.7.2026');
});

test('phone search by digits in the kids table and the payments list; an empty group says so', async (t) => {
  const doc = bigCamp();
  doc.kids[5].phone1 = '053-7158380';
  doc.kids[6].phone2 = '+972 53-7158380';
  doc.groups.push({ id: 'g9', name: 'ריקה', lead: '', phone: '', color: '#2c6be0', place: '' });
  const { page } = await session(t, doc);
  await page.click('label:has(input[name=tab][value=kids])');
  const ids = () => page.$$eval('#kRows tr[data-id]', (l) => l.map((r) => r.dataset.id));
  const cases = [
    ['053-7158380', ['k5', 'k6']],
    ['0537158380', ['k5', 'k6']],
    ['+972537158380', ['k5', 'k6']],
    ['053 715 8380', ['k5', 'k6']],
    ['7158380', ['k5', 'k6']],
    ['0537158381', []],
  ];
  for (const [q, want] of cases) {
    await page.fill('#kQ', q);
    assert.deepEqual(await ids(), want, q);
  }
  assert.equal(await page.textContent('#kRows td.empty b'), 'לא נמצא');
  await page.fill('#kQ', '');
  await page.selectOption('#kG', 'g9');
  assert.equal(await page.textContent('#kRows td.empty b'), 'אין ילדים בקבוצה הזו');
  assert.doesNotMatch(await page.textContent('#kRows'), /עוד אין ילדים/);

  await page.click('label:has(input[name=tab][value=pay])');
  await page.fill('#pQ', '0537158380');
  assert.deepEqual(await page.$$eval('#pRows tr[data-id]', (l) => l.map((r) => r.dataset.id)), ['k5'], 'the first phone only, here');
});

test('messages never cover a dialog\'s controls, and "save and another" saves every kid', async (t) => {
  const sizes = [[1024, 600], [1366, 657], [1366, 700], [1366, 768], [1366, 860], [1920, 1080]];
  const doc = bigCamp();
  doc.kids = [];
  const { page, host } = await session(t, { ...doc, kids: [bigCamp().kids[0]] });
  let n = 1;
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    await page.click('label:has(input[name=tab][value=kids])');
    await page.click('#kAdd');
    await page.waitForSelector('#kDlg:not([hidden])');
    for (let i = 0; i < 2; i++) {
      await page.fill('#fName', `ילד ${width}x${height} ${i}`);
      // A real click where the button is on screen: anything lying over it would take it.
      await page.$eval('#fSaveN', (b) => b.scrollIntoView({ block: 'center' }));
      const b = await rect(page, '#fSaveN');
      await page.mouse.click(b.x + b.w / 2, b.y + b.h / 2);
      n++;
      await saved(host, (d) => d.kids.length === n, `kid ${n} at ${width}x${height}`);
      await page.waitForSelector('#toast:not([hidden])');
      const overlaps = await page.evaluate(() => {
        const t = document.getElementById('toast').getBoundingClientRect();
        const hit = (r) => r.width && r.height && !(r.right <= t.left || r.left >= t.right || r.bottom <= t.top || r.top >= t.bottom);
        return [...document.querySelectorAll('#kDlg input, #kDlg select, #kDlg textarea, #kDlg button')]
          .filter((el) => !el.closest('#toast') && el.getClientRects().length && hit(el.getBoundingClientRect())).map((el) => el.id || el.textContent);
      });
      assert.deepEqual(overlaps, [], `the message covers nothing at ${width}x${height}`);
      assert.ok(await page.$eval('#toast', (el) => !!el.closest('#kDlg')), 'the message is in the dialog');
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#toast', (el) => !el.closest('.overlay')), true, 'back on the page once the dialog closes');
  }
  assert.equal(JSON.parse(host.readData('data.json')).kids.length, 1 + sizes.length * 2);
});

test('Tab stays inside the top dialog; a weekday ticked by keyboard keeps the focus', async (t) => {
  const { page, host } = await session(t, bigCamp());
  await page.click('label:has(input[name=tab][value=kids])');
  await page.click('#kAdd');
  await page.waitForSelector('#kDlg:not([hidden])');
  await sleep(60);
  const where = () => page.evaluate(() => (document.activeElement.closest('.overlay') || {}).id || 'page');
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < 25; i++) {
      await page.keyboard.press(key);
      assert.equal(await where(), 'kDlg', `${key} ×${i + 1}`);
    }
  }
  // The question on top of it keeps the keys in turn; Escape then leaves the kid dialog's focus in it.
  await page.evaluate(() => Base.ask('שאלה', 'טקסט', 'כן', () => {}));
  await page.waitForSelector('#askDlg:not([hidden])');
  await sleep(60);
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await where(), 'askDlg');
  }
  await page.keyboard.press('Escape');
  assert.equal(await where(), 'kDlg');
  await page.keyboard.press('Escape');
  assert.equal(await page.$$eval('.overlay:not([hidden])', (l) => l.length), 0);

  await page.click('label:has(input[name=tab][value=set])');
  await page.focus('#sDays input[data-d="5"]');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.d), '5');
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.d), '6', 'Tab goes on to the next box');
  const d = await saved(host, (x) => x.settings.days[5] === false, 'Friday off again');
  assert.deepEqual(d.settings.days, SUN_THU);
});

test('dates show and are taken as D.M.YYYY in an English browser', async (t) => {
  const doc = bigCamp();
  doc.kids = doc.kids.slice(0, 2);
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(doc) } });
  const browser = await chromium.launch({
    executablePath: process.env.TAVLINOR_CHROMIUM || '/usr/bin/chromium',
    args: ['--lang=en-US', ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  t.after(async () => {
    await browser.close();
    await host.stop();
  });
  const page = await (await browser.newContext({ locale: 'en-US', timezoneId: 'Asia/Jerusalem', viewport: { width: 1400, height: 900 } })).newPage();
  await page.goto(host.url);
  await page.waitForSelector('#aKids .kc');
  assert.equal(await page.evaluate(() => navigator.language), 'en-US');
  const today = await page.evaluate(() => Core.today());
  assert.equal(await page.inputValue('#dPick'), Core.dShow(today));

  // The attendance day: 3.7.2026 is the third of July, never the seventh of March.
  await page.fill('#dPick', '3.7.2026');
  assert.equal(await page.textContent('#dTitle'), 'יום שישי, 3.7.2026');
  await page.fill('#dPick', '12.13.2026');
  await page.press('#dPick', 'Enter');
  assert.match(await page.getAttribute('#dPick', 'class'), /\bbad\b/);
  assert.match(await page.textContent('#toastText'), /יום\.חודש\.שנה/);
  assert.equal(await page.textContent('#dTitle'), 'יום שישי, 3.7.2026', 'a wrong date changes nothing');

  // The settings' dates.
  await page.click('label:has(input[name=tab][value=set])');
  assert.equal(await page.inputValue('#sFrom'), '28.6.2026');
  await page.fill('#sFrom', '5/7/2026');
  await page.press('#sFrom', 'Enter');
  let d = await saved(host, (x) => x.settings.from === '2026-07-05', 'the first day');
  assert.equal(await page.inputValue('#sFrom'), '5.7.2026');
  assert.equal(d.settings.to, '2026-07-23');

  // A payment's date.
  await page.click('label:has(input[name=tab][value=pay])');
  await page.click('#pRows tr[data-id] button');
  await page.waitForSelector('#payDlg:not([hidden])');
  // The dialog selects its amount a moment after it opens; the fields are typed into after that.
  await sleep(150);
  assert.equal(await page.inputValue('#yDate'), Core.dShow(today));
  await page.fill('#yAmt', '100');
  await page.fill('#yDate', '31.2.2026');
  await page.click('#ySave');
  await page.waitForSelector('#yDate.bad', { timeout: 3000 });
  await sleep(400);
  assert.equal(JSON.parse(host.readData('data.json')).pays.length, 0, 'no such day: nothing recorded');
  await page.fill('#yDate', '2.7.2026');
  await page.click('#ySave');
  d = await saved(host, (x) => x.pays.length === 1, 'the payment');
  assert.equal(d.pays[0].date, '2026-07-02');
  assert.match(await page.textContent('#yList'), /2\.7\.2026/);
});
