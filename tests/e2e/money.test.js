// The payments screen and dialog, the settings tab, the printing dialog and the backup dialog,
// driven in Chromium against the real host, checked on the screen and in the files on disk.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, openPage, acceptedPrefs, programs, noBrowserEnv } = require('./support');
const Core = require('../../web/core.js');
// The output folder as messages name it: by Explorer's Hebrew name on Windows, from the home
// and kept left to right on Linux.
const shownOutput = process.env.TAVLINOR_TARGET === 'windows' ? 'מסמכים\\Tavlinor' : '\u2066~/Documents/Tavlinor\u2069';

// TAVLINOR_SHOTS=<folder> keeps screenshots of the screens and dialogs for a look by eye.
const shots = process.env.TAVLINOR_SHOTS || '';
async function shot(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

// One family of two (same first phone, so the second gets 10% off), one kid with a personal
// discount who paid too much, and one kid no longer registered whose payment counts nowhere.
function camp() {
  return {
    kids: [
      { id: 'k1', name: 'אבי כהן', cls: 'ב׳', group: 'g1', parent: 'רינה כהן', phone1: '050-1234567', phone2: '02-9999999', notes: '', price: null, disc: 0, active: true },
      { id: 'k2', name: 'בני כהן', cls: 'ג׳', group: 'g1', parent: 'רינה כהן', phone1: '050-1234567', phone2: '', notes: '', price: null, disc: 0, active: true },
      { id: 'k3', name: 'גלי לוי', cls: 'א׳', group: 'g2', parent: 'דנה לוי', phone1: '052-7654321', phone2: '', notes: '', price: null, disc: 100, active: true },
      { id: 'k4', name: 'דוד מור', cls: 'א׳', group: '', parent: 'יעל מור', phone1: '054-1111111', phone2: '', notes: '', price: null, disc: 0, active: false },
    ],
    groups: [
      { id: 'g1', name: 'אריות', lead: 'יוסי', phone: '050-0000001', color: '#2c6be0', place: 'אולם' },
      { id: 'g2', name: 'נמרים', lead: 'מוטי', phone: '050-0000002', color: '#2fa66a', place: 'חצר' },
    ],
    att: {},
    pays: [
      { id: 'p1', kid: 'k1', date: '2026-07-05', amount: 600, method: 'cash', note: '' },
      { id: 'p2', kid: 'k2', date: '2026-07-06', amount: 200, method: 'card', note: 'מקדמה' },
      { id: 'p3', kid: 'k3', date: '2026-07-06', amount: 700, method: 'transfer', note: '' },
      { id: 'p4', kid: 'k4', date: '2026-07-06', amount: 300, method: 'cash', note: '' },
    ],
    settings: { name: 'קייטנת בדיקה', from: '2026-07-05', to: '2026-07-16', days: [true, true, true, true, true, false, false], price: 600, sib: 10, hours: '8:30–13:00' },
  };
}

async function waitFor(what, fn, ms = 5000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function readDoc(host) {
  return JSON.parse(host.readData('data.json'));
}

// Waits until data.json satisfies the check; gives the document.
function savedDoc(host, what, check) {
  return waitFor(what, () => {
    try {
      const d = readDoc(host);
      return check(d) ? d : null;
    } catch {
      return null;
    }
  });
}

// A host with the camp (or the given document) and the main page open on it, the terms accepted.
// allow: console errors that the case causes on purpose (the browser logs every refused request).
async function withCamp(fn, { doc = camp(), files = {}, env, allow = null } = {}) {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(doc), ...files }, env });
  let opened = null;
  try {
    opened = await openPage(host);
    const { page } = opened;
    // The stored camp has arrived once its kids' cards (or, for an empty camp, the welcome) show.
    await page.waitForSelector(doc.kids.length ? '#aKids .kc' : '#aKids #e1');
    await fn({ host, page, errors: opened.errors });
    assert.deepEqual(opened.errors.filter((e) => !(allow && allow.test(e))), []);
  } finally {
    if (opened) await opened.close();
    await host.stop();
  }
}

async function showTab(page, t) {
  await page.click(`label:has(input[name=tab][value=${t}])`);
  await page.waitForSelector(`section[data-p=${t}]:not([hidden])`);
}

function rowNames(page) {
  return page.$$eval('#pRows tr', (rs) => rs.map((r) => (r.querySelector('td b') || r).textContent.trim()));
}

function cards(page) {
  return page.$$eval('#pCards .kd', (cs) => cs.map((c) => ({ label: c.querySelector('.lb').textContent, value: c.querySelector('.vl').textContent })));
}

async function toastText(page) {
  await page.waitForSelector('#toast:not([hidden])');
  return page.textContent('#toastText');
}

function printWindows(host) {
  return host.launches().filter((l) => l.args.some((a) => a.includes('/kit?auto=1&job=')));
}

// The print request the host filed for a print window, read back from the job's print page.
async function printJob(host, launch) {
  const url = launch.args.map((a) => a.replace(/^--app=/, '')).find((a) => a.includes('/kit?auto=1&job='));
  const id = /job=([0-9a-f]+)/.exec(url)[1];
  const html = await (await fetch(`${host.url}kit?job=${id}`)).text();
  return html;
}

const m = Core.money;

test('payments screen: cards, discounts, filters and search follow the fee rules', async () => {
  await withCamp(async ({ page }) => {
    await showTab(page, 'pay');
    // Due 600 + 540 (sibling) + 500 (personal discount); paid 600 + 200 + 700; the inactive kid's 300 counts nowhere.
    assert.deepEqual(await cards(page), [
      { label: '🧒 רשומים', value: '3' },
      { label: '💰 צריך להתקבל', value: m(1640) },
      { label: '✓ התקבל', value: m(1500) },
      { label: '⏳ יתרות (1)', value: m(340) }, // what families owe; the overpaid 200 is a credit apart
    ]);
    assert.deepEqual(await rowNames(page), ['אבי כהן', 'בני כהן', 'גלי לוי']);
    const cells = await page.$$eval('#pRows tr', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent.trim())));
    assert.deepEqual(cells[1].slice(1, 7), ['רינה כהן', '050-1234567', m(600), '\u2212' + m(60) + ' 👪', m(200), m(340)]);
    assert.equal(cells[0][4], '', 'no discount, empty cell');
    assert.equal(cells[2][4], '\u2212' + m(100), 'a personal discount has no family mark');
    assert.equal(cells[2][6], `זיכוי ${m(200)}`, 'an overpayment is a credit, never a negative amount left');
    assert.equal(await page.getAttribute('#pRows tr:nth-child(2) td:nth-child(7)', 'class'), 'n left bad');
    await shot(page, 'pay');

    const cases = [
      { f: 'debt', q: '', rows: ['בני כהן'] },
      { f: 'done', q: '', rows: ['אבי כהן', 'גלי לוי'] },
      { f: 'all', q: 'רינה', rows: ['אבי כהן', 'בני כהן'] },
      { f: 'all', q: ' 7654321 ', rows: ['גלי לוי'] },
      { f: 'all', q: '9999999', rows: ['אין ילדים כאן'] }, // the second phone is not searched here
      { f: 'debt', q: 'לוי', rows: ['אין ילדים כאן'] },
    ];
    for (const c of cases) {
      await page.click(`#pF [data-f=${c.f}]`);
      await page.fill('#pQ', c.q);
      assert.deepEqual(await rowNames(page), c.rows, JSON.stringify(c));
      assert.deepEqual(await page.$$eval('#pF .on', (bs) => bs.map((b) => b.dataset.f)), [c.f]);
    }
  });
});

test('a long list comes in a step at a time as it is scrolled, and a payment keeps the place', async () => {
  const doc = camp();
  doc.kids = [];
  doc.pays = [];
  // Padded numbers, so that name order is number order.
  for (let i = 0; i < 130; i++) {
    doc.kids.push({ id: `n${i}`, name: `ילד ${String(i).padStart(3, '0')}`, parent: `הורה ${i}`, phone1: `050-${1000000 + i}`, active: true });
  }
  await withCamp(async ({ host, page }) => {
    await showTab(page, 'pay');
    const count = () => page.$$eval('#pRows tr[data-id]', (r) => r.length);
    const toEnd = () => page.$eval('#pRows', (b) => { const box = b.closest('.tscroll'); box.scrollTop = box.scrollHeight; });
    assert.equal(await count(), 50);
    assert.equal((await cards(page))[0].value, '130', 'the cards count every kid');
    await toEnd();
    await waitFor('the next rows', async () => (await count()) === 100);
    await toEnd();
    await waitFor('the last rows', async () => (await count()) === 130);
    const names = await rowNames(page);
    assert.deepEqual(names.slice(-2), ['ילד 128', 'ילד 129']);

    await page.click('#pRows tr[data-id=n120] button');
    await page.fill('#yAmt', '100');
    await page.click('#ySave');
    await savedDoc(host, 'the payment', (x) => x.pays.length === 1 && x.pays[0].kid === 'n120');
    assert.equal(await count(), 130, 'the rows shown stay');
    assert.equal(await page.textContent('#pRows tr[data-id=n120] td:nth-child(6)'), m(100));
    await page.keyboard.press('Escape');

    // A new search starts from the top again, and finds rows that were never drawn.
    await page.fill('#pQ', 'ילד 0'); // 100 kids
    assert.equal(await count(), 50);
    await page.fill('#pQ', 'הורה 99');
    assert.deepEqual(await rowNames(page), ['ילד 099']);
  }, { doc });
});

test('payment dialog: record, refuse bad amounts, accept a refund, delete without a question', async () => {
  await withCamp(async ({ host, page }) => {
    await showTab(page, 'pay');
    await page.click('#pRows tr[data-id=k2] button');
    await page.waitForSelector('#payDlg:not([hidden])');
    assert.equal(await page.textContent('#payT'), '💳 בני כהן');
    assert.equal(await page.inputValue('#yAmt'), '340', 'the amount starts at what is left');
    assert.equal(await page.inputValue('#yDate'), await page.evaluate(() => Core.dShow(Core.today())));
    const info = await page.textContent('#payInfo');
    assert.equal(info, `מחיר: ${m(540)} (כולל הנחת אחים ${m(60)}) · שולם: ${m(200)} · נשאר: ${m(340)}`);
    assert.deepEqual(await page.$$eval('#yMeth option', (os) => os.map((o) => o.value)), ['cash', 'card', 'transfer', 'check', 'app']);
    assert.match(await page.textContent('#yList'), /6\.7\.2026 · אשראי · מקדמה/);
    await shot(page, 'pay-dialog');

    // Refused amounts: the field is marked, nothing is recorded, the dialog stays.
    for (const bad of ['', '0', '0.001', '5000000']) {
      await page.fill('#yAmt', bad);
      await page.click('#ySave');
      assert.equal(await page.$eval('#yAmt', (e) => e.classList.contains('bad')), true, `amount "${bad}"`);
      if (bad === '5000000') assert.match(await toastText(page), /הסכום גדול מדי/);
    }
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(readDoc(host).pays.length, 4);

    await page.fill('#yAmt', '340');
    await page.selectOption('#yMeth', 'check');
    await page.fill('#yNote', '  צ׳ק   מספר 12 ');
    await page.click('#ySave');
    assert.equal(await toastText(page), `✓ נרשם תשלום של ${m(340)}`);
    assert.equal(await page.$eval('#yAmt', (e) => e.classList.contains('bad')), false);
    assert.equal(await page.inputValue('#yAmt'), '');
    let d = await savedDoc(host, 'the payment', (x) => x.pays.length === 5);
    const p = d.pays[4];
    assert.deepEqual({ kid: p.kid, amount: p.amount, method: p.method, note: p.note, date: p.date },
      { kid: 'k2', amount: 340, method: 'check', note: 'צ׳ק מספר 12', date: await page.evaluate(() => Core.today()) });
    assert.match(await page.textContent('#payInfo'), /שולם במלואו ✓$/);
    // Nothing is owed any more; another family's overpayment stays a credit of its own.
    assert.deepEqual((await cards(page))[3], { label: '⏳ יתרות (0)', value: m(0) });
    assert.equal(await page.textContent('#pRows tr[data-id=k2] td:nth-child(7)'), '✓ שולם');

    // A refund of 50 is recorded as it is and lowers what was paid.
    await page.fill('#yAmt', '-50');
    await page.click('#ySave');
    // The question comes first with the safe choice: only the refund, the charge stays.
    assert.equal(await page.textContent('#askYes'), 'רק החזר');
    await page.click('#askYes');
    d = await savedDoc(host, 'the refund', (x) => x.pays.length === 6);
    assert.equal(d.pays[5].amount, -50);
    assert.equal(await page.textContent('#pRows tr[data-id=k2] td:nth-child(6)'), m(490));
    assert.equal(await page.textContent('#pRows tr[data-id=k2] td:nth-child(7)'), m(50));

    // Deleting the first payment of the kid: no question, saved on its own.
    await page.click('#yList > div:first-child button');
    assert.equal(await page.isHidden('#askDlg'), true);
    d = await savedDoc(host, 'the deletion', (x) => x.pays.length === 5);
    assert.deepEqual(d.pays.map((x) => x.id).slice(0, 3), ['p1', 'p3', 'p4']);
    assert.equal(await page.$$eval('#yList > div', (rs) => rs.length), 2);
    assert.equal(await page.textContent('#pRows tr[data-id=k2] td:nth-child(6)'), m(290));

    // The receipt goes to a print window with the kid's id.
    await page.click('#yRc');
    const w = await waitFor('a print window', () => printWindows(host)[0]);
    const job = await printJob(host, w);
    assert.match(job, /"kind":"receipt"/);
    assert.match(job, /"kid":"k2"/);
  });
});

test('a kid who paid in full opens with an empty amount', async () => {
  await withCamp(async ({ host, page }) => {
    await showTab(page, 'pay');
    await page.click('#pRows tr[data-id=k1] td:first-child');
    await page.waitForSelector('#payDlg:not([hidden])');
    assert.equal(await page.inputValue('#yAmt'), '');
    // The dialog puts the cursor in its amount a moment after it opens; keys typed before then
    // would go to the list behind it.
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'yAmt');
    await page.keyboard.type('25');
    await page.keyboard.press('Enter');
    await page.click('#askYes'); // paid in full already: recorded as a credit once confirmed
    const d = await savedDoc(host, 'the payment', (x) => x.pays.length === 5);
    assert.equal(d.pays[4].amount, 25);
    await page.keyboard.press('Escape');
    await page.click('#pDebts');
    const w = await waitFor('a print window', () => printWindows(host)[0]);
    assert.match(await printJob(host, w), /"kind":"debts"/);
  });
});

test('settings: fields saved and applied, dates spring back, bounds hold, no weekday means no camp day', async () => {
  await withCamp(async ({ host, page }) => {
    await showTab(page, 'set');
    assert.equal(await page.inputValue('#sName'), 'קייטנת בדיקה');
    assert.deepEqual(await page.$$eval('#sDays input', (bs) => bs.map((b) => [b.dataset.d, b.checked, b.parentNode.textContent.trim()])),
      Core.DAYS.map((n, i) => [String(i), i < 5, n]));
    // 5 to 16 July 2026 on Sunday to Thursday: two weeks of five days.
    assert.match(await page.textContent('#sInfo'), /^10 ימי קייטנה, מ-5\.7\.2026 \(.+\) עד 16\.7\.2026 \(.+\)\.$/);
    await shot(page, 'settings');

    await page.fill('#sName', '  קייטנת   הקיץ ');
    await page.fill('#sHours', '8:00–12:00');
    let d = await savedDoc(host, 'the name', (x) => x.settings.name === 'קייטנת הקיץ' && x.settings.hours === '8:00–12:00');

    const dates = [
      { field: '#sFrom', value: '2026-07-20', from: '2026-07-20', to: '2026-07-20' }, // the last day moves up
      { field: '#sTo', value: '2026-07-10', from: '2026-07-20', to: '2026-07-20' }, // refused, springs back
      { field: '#sTo', value: '2026-07-30', from: '2026-07-20', to: '2026-07-30' },
      { field: '#sFrom', value: '2026-07-19', from: '2026-07-19', to: '2026-07-30' },
      { field: '#sFrom', value: '', from: '2026-07-19', to: '2026-07-30' }, // an emptied picker changes nothing
    ];
    for (const c of dates) {
      // Dates are typed (as D.M.YYYY or as a date key) and taken when Enter is pressed.
      await page.fill(c.field, c.value);
      await page.press(c.field, 'Enter');
      assert.deepEqual([await page.inputValue('#sFrom'), await page.inputValue('#sTo')], [Core.dShow(c.from), Core.dShow(c.to)], JSON.stringify(c));
      d = await savedDoc(host, JSON.stringify(c), (x) => x.settings.from === c.from && x.settings.to === c.to);
    }

    const numbers = [
      { field: '#sPrice', value: '-5', key: 'price', want: 0 },
      { field: '#sPrice', value: '2000000', key: 'price', want: 1000000 },
      { field: '#sPrice', value: '', key: 'price', want: 0 },
      { field: '#sPrice', value: '750.5', key: 'price', want: 750.5 },
      { field: '#sSib', value: '150', key: 'sib', want: 100 },
      { field: '#sSib', value: '', key: 'sib', want: 0 },
      { field: '#sSib', value: '12.5', key: 'sib', want: 12.5 },
    ];
    for (const c of numbers) {
      await page.fill(c.field, c.value);
      await savedDoc(host, JSON.stringify(c), (x) => x.settings[c.key] === c.want);
      await page.locator(c.field).blur();
      assert.equal(await page.inputValue(c.field), String(c.want), 'the field shows what was kept');
    }

    for (let i = 0; i < 5; i++) await page.click(`#sDays input[data-d="${i}"]`);
    d = await savedDoc(host, 'no weekday', (x) => x.settings.days.every((v) => v === false));
    assert.match(await page.textContent('#sInfo'), /^0 ימי קייטנה, מ-19\.7\.2026/);
    await page.click('#sDays input[data-d="6"]');
    d = await savedDoc(host, 'Saturdays', (x) => x.settings.days[6] === true);
    assert.match(await page.textContent('#sInfo'), /^יום קייטנה אחד, מ-/); // 25 July

    // Applied at once elsewhere: the payments screen prices by the new settings.
    await showTab(page, 'pay');
    const cells = await page.$$eval('#pRows tr[data-id=k2] td', (c) => c.map((x) => x.textContent));
    assert.equal(cells[3], m(750.5));
    assert.equal(cells[4], '\u2212' + m(93.81) + ' 👪');

    // And kept: a new window shows them.
    await page.reload();
    await page.waitForSelector('#aKids .kc');
    await showTab(page, 'set');
    assert.equal(await page.inputValue('#sName'), 'קייטנת הקיץ');
    assert.equal(await page.inputValue('#sPrice'), '750.5');
    assert.equal(await page.inputValue('#sTo'), '30.7.2026');
  });
});

test('printing dialog: a print window per printout, the emergency list always of every group', async () => {
  await withCamp(async ({ host, page }) => {
    await page.click('#prBtn');
    await page.waitForSelector('#prDlg:not([hidden])');
    assert.deepEqual(await page.$$eval('#prG option', (os) => os.map((o) => [o.value, o.textContent])),
      [['*', 'כל הקבוצות'], ['g1', 'אריות'], ['g2', 'נמרים']]);
    await shot(page, 'print-dialog');
    const cases = [
      { k: 'lists', g: 'g2', group: 'g2' },
      { k: 'sheet', g: '*', group: '*' },
      { k: 'tags', g: 'g1', group: 'g1' },
      { k: 'emergency', g: 'g1', group: '*' },
    ];
    for (const [i, c] of cases.entries()) {
      if (i) await page.click('#prBtn');
      await page.selectOption('#prG', c.g);
      await page.click(`#prDlg [data-k=${c.k}]`);
      assert.equal(await page.isHidden('#prDlg'), true);
      const w = await waitFor('a print window', () => printWindows(host)[i]);
      const job = await printJob(host, w);
      assert.ok(job.includes(`"kind":"${c.k}"`), c.k);
      assert.ok(job.includes(`"group":"${c.group}"`), c.k);
    }
    assert.equal(await page.isHidden('#busy'), true);
  });
});

test('printing dialog: a PDF of the tag sheet lands in the output folder and its toast opens the folder', async () => {
  await withCamp(async ({ host, page }) => {
    await page.click('#prBtn');
    await page.check('#prPdf');
    await page.click('#prDlg [data-k=tags]');
    assert.equal(await toastText(page), `קובץ ה-PDF נשמר בתיקייה "${shownOutput}"`);
    assert.equal(await page.isHidden('#busy'), true);
    const pdf = path.join(host.outputDir, 'תגי שם.pdf');
    assert.ok(fs.existsSync(pdf), fs.readdirSync(host.outputDir).join(', '));
    assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');
    if (shots) fs.copyFileSync(pdf, path.join(shots, 'tags.pdf'));
    await page.click('#toastBtns button');
    await waitFor('the folder opened', () => host.launches().some((l) => l.program === programs.files && l.args.includes(host.hostPath(host.outputDir))));
    // The box keeps its state for the next printout.
    await page.click('#prBtn');
    assert.equal(await page.isChecked('#prPdf'), true);
  });
});

test('a PDF that cannot be made leaves no busy veil and says why', async () => {
  // No browser anywhere on PATH: the host cannot print to PDF.
  await withCamp(async ({ host, page }) => {
    await page.click('#prBtn');
    await page.check('#prPdf');
    await page.click('#prDlg [data-k=emergency]');
    assert.match(await toastText(page), /^לשמירה כ-PDF צריך את הדפדפן Edge/);
    assert.equal(await page.$eval('#toast', (t) => t.classList.contains('bad')), true);
    assert.equal(await page.isHidden('#busy'), true);
    assert.deepEqual(fs.existsSync(host.outputDir) ? fs.readdirSync(host.outputDir).filter((f) => f.endsWith('.pdf')) : [], []);
  }, { env: noBrowserEnv, allow: /status of 400/ });
});

test('a backup file is saved, refused when it is no JSON, and restored after the question', async () => {
  await withCamp(async ({ host, page }) => {
    await page.click('#bkBtn');
    await page.waitForSelector('#bkDlg:not([hidden])');
    assert.equal(await page.isHidden('#bkList'), true);
    await shot(page, 'backup-dialog');
    await page.click('#bkSave');
    assert.equal(await toastText(page), `קובץ הגיבוי נשמר בתיקייה "${shownOutput}"`);
    // Named with the day it was saved.
    const now = new Date(), two = (n) => String(n).padStart(2, '0');
    const file = path.join(host.outputDir, `גיבוי קייטנת בדיקה ${two(now.getDate())}.${two(now.getMonth() + 1)}.${now.getFullYear()}.morvela`);
    await waitFor('the backup file', () => fs.existsSync(file));
    const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(saved, Core.normalize(camp()));
    await page.click('#toastBtns button');
    await waitFor('the folder opened', () => host.launches().some((l) => l.program === programs.files && l.args.includes(host.hostPath(host.outputDir))));

    // Change the camp, then go back to the file.
    await page.click('#bkNew');
    await page.click('#askAlt');
    await savedDoc(host, 'the emptied camp', (x) => x.pays.length === 0);

    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'money-'));
    const junk = path.join(tmp, 'junk.json');
    fs.writeFileSync(junk, '{"kids": [');
    await page.click('#bkBtn');
    for (const [chosen, restores] of [[junk, false], [file, true]]) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#bkOpen')]);
      assert.equal(await chooser.element().getAttribute('accept'), '.morvela,.json,application/json');
      await chooser.setFiles(chosen);
      if (!restores) {
        assert.equal(await toastText(page), 'הקובץ לא נראה כמו קובץ גיבוי.');
        assert.equal(await page.$eval('#toast', (t) => t.classList.contains('bad')), true);
        assert.equal(await page.isHidden('#askDlg'), true);
        continue;
      }
      await page.waitForSelector('#askDlg:not([hidden])');
      assert.equal(await page.textContent('#askTitle'), 'לחזור לגיבוי?');
      // It names what is there now, and the safety copy made of it first.
      assert.match(await page.textContent('#askText'), /^בקובץ: 4 ילדים, 2 קבוצות, 0 סימוני נוכחות ו-4 תשלומים\. מה שיש עכשיו יוחלף: 4 ילדים, 2 קבוצות, .*לפני כן יישמר קובץ גיבוי של מה שיש עכשיו/);
      assert.equal(await page.textContent('#askYes'), '📥 לחזור לגיבוי');
      await page.click('#askYes');
    }
    // Once the safety copy of what was there is written.
    await page.waitForSelector('#toastText:has-text("✓ הגיבוי נטען.")');
    assert.match(await toastText(page), /^✓ הגיבוי נטען\. מה שהיה לפניו נשמר בקובץ גיבוי בתיקייה /);
    assert.equal(await page.isHidden('#bkDlg'), true);
    const d = await savedDoc(host, 'the restored camp', (x) => x.pays.length === 4);
    assert.deepEqual(d, saved);
    fs.rmSync(tmp, { recursive: true, force: true });
  });
});

test('automatic backups: at most 12 listed, a day restored, a day whose file is gone changes nothing', async () => {
  const files = {};
  for (let i = 1; i <= 14; i++) {
    const day = `2026-05-${String(i).padStart(2, '0')}`;
    const d = camp();
    d.settings.name = `יום ${i}`;
    d.kids = d.kids.slice(0, i % 4 + 1);
    files[`backups/data-${day}.json`] = JSON.stringify(d);
  }
  await withCamp(async ({ host, page }) => {
    await page.click('#bkBtn');
    await page.click('#bkAuto');
    await page.waitForSelector('#bkList:not([hidden]) button');
    const days = await page.$$eval('#bkList button', (bs) => bs.map((b) => [b.dataset.day, b.querySelector('b').textContent]));
    assert.equal(days.length, 12);
    assert.deepEqual(days[0], ['2026-05-14', '14.5.2026']);
    assert.deepEqual(days[11], ['2026-05-03', '3.5.2026']);
    await shot(page, 'backup-list');

    // Declining the question changes nothing.
    await page.click('#bkList [data-day="2026-05-10"]');
    await page.waitForSelector('#askDlg:not([hidden])');
    assert.match(await page.textContent('#askText'), /^בגיבוי מ-10\.5\.2026: 3 ילדים, 2 קבוצות, 0 סימוני נוכחות ו-3 תשלומים\. מה שיש עכשיו יוחלף: /);
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#bkDlg'), false);

    fs.rmSync(path.join(host.configDir, 'backups', 'data-2026-05-09.json'));
    await page.click('#bkList [data-day="2026-05-09"]');
    assert.equal(await toastText(page), 'לא נמצא');
    assert.equal(await page.isHidden('#askDlg'), true);
    assert.equal(readDoc(host).settings.name, 'קייטנת בדיקה');

    await page.click('#bkList [data-day="2026-05-10"]');
    await page.click('#askYes');
    const d = await savedDoc(host, 'the day restored', (x) => x.settings.name === 'יום 10');
    assert.equal(d.kids.length, 3);
    await showTab(page, 'set');
    assert.equal(await page.inputValue('#sName'), 'יום 10');
  }, { files, allow: /status of 400/ });
});

test('a new camp: keeping kids and groups keeps the settings; from scratch resets the dates', async () => {
  const doc = camp();
  doc.att = { '2026-07-05': { k1: 'p', k2: 'a' } };
  await withCamp(async ({ host, page }) => {
    await page.click('#bkBtn');
    await page.click('#bkNew');
    await page.waitForSelector('#askDlg:not([hidden])');
    assert.equal(await page.textContent('#askTitle'), 'להתחיל קייטנה חדשה?');
    assert.equal(await page.textContent('#askYes'), '🧹 הכל מחדש');
    assert.equal(await page.textContent('#askAlt'), '👥 להשאיר ילדים וקבוצות');
    await shot(page, 'new-camp');
    await page.click('#askAlt');
    let d = await savedDoc(host, 'marks and payments gone', (x) => x.pays.length === 0);
    const before = Core.normalize(doc);
    assert.deepEqual(d, { ...before, att: {}, pays: [] });
    assert.equal(await page.isHidden('#bkDlg'), true);

    await page.click('#bkBtn');
    await page.click('#bkNew');
    await page.click('#askYes');
    d = await savedDoc(host, 'an empty camp', (x) => x.kids.length === 0);
    const today = await page.evaluate(() => Core.today());
    assert.deepEqual(d, {
      kids: [], groups: [], att: {}, pays: [],
      settings: { name: 'קייטנת בדיקה', from: today, to: Core.addDays(today, 11), days: [true, true, true, true, true, false, false], price: 600, sib: 10, hours: '' },
    });
    assert.match(await page.textContent('#aKids'), /עוד אין ילדים/);
  }, { doc });
});

test('accessibility: no serious or critical finding on the payments and settings screens and their dialogs', async () => {
  const { AxeBuilder } = require('@axe-core/playwright');
  await withCamp(async ({ page }) => {
    const audit = async (what) => {
      const r = await new AxeBuilder({ page }).analyze();
      const bad = r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
      assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], what);
    };
    await showTab(page, 'pay');
    await page.click('#pF [data-f=debt]');
    await audit('payments screen');
    await page.click('#pF [data-f=all]');
    await page.click('#pRows tr[data-id=k2]');
    await page.fill('#yAmt', '0');
    await page.click('#ySave'); // the refused amount's mark
    await audit('payment dialog with its payments');
    await page.keyboard.press('Escape');
    await showTab(page, 'set');
    await audit('settings');
    await page.click('#bkBtn');
    await page.click('#bkAuto');
    await page.waitForSelector('#bkList:not([hidden])');
    await audit('backup dialog with its list');
  });
});
