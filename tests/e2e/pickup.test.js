// A morning-to-afternoon day on the real program: marks with arrival times, the pick-up mode
// with who collected each kid (someone not on the list, undo, a kid going home alone), edited
// times with a late arrival, the kid dialog's pickups, the stored data.json after each, and the
// gate list and the day's log as PDF text.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, openPage, acceptedPrefs } = require('./support.js');

const TODAY = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Jerusalem' }).format(new Date());
const CLOCK = /^\d\d:\d\d$/;

function camp() {
  return {
    groups: [{ id: 'g1', name: 'Lions' }],
    kids: [
      { id: 'k1', name: 'Dan K001', group: 'g1', parent: 'Ruth', phone1: '050-1234567',
        pickups: [{ name: 'Safta Rachel', relation: 'סבתא', phone: '052-7654321' }] },
      { id: 'k2', name: 'Gal K002', group: 'g1', parent: 'Moshe', phone1: '052-1111111' },
      { id: 'k3', name: 'Shai K003', group: 'g1', parent: 'Lea', alone: true },
      { id: 'k4', name: 'Tom K004', group: 'g1', parent: 'Yael' },
    ],
    // every weekday a camp day, so today can be marked without the extra-day question
    settings: { name: 'Camp', from: TODAY, to: TODAY, days: [1, 1, 1, 1, 1, 1, 1], start: '08:30' },
  };
}

// The stored document once it satisfies ok (saves are debounced).
async function stored(host, ok, what) {
  let d = null;
  for (let i = 0; i < 100; i++) {
    d = JSON.parse(host.readData('data.json') || 'null');
    if (d && ok(d)) return d;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${what}: ${JSON.stringify(d && { att: d.att, times: d.times, kids: d.kids })}`);
}

function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

test('a day from the morning marks to the last pick-up, stored and printed', { timeout: 180000 }, async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp()) } });
  let opened = null;
  try {
    opened = await openPage(host);
    const { page } = opened;
    await page.waitForSelector('#aKids .kc[data-id=k1]');

    // Morning: three come (their time shows on the card), one does not.
    for (const id of ['k1', 'k2', 'k3']) await page.click(`#aKids .kc[data-id=${id}]`);
    await page.click('#aKids .kc[data-id=k4]');
    await page.click('#aKids .kc[data-id=k4]');
    assert.match(await page.textContent('#aKids .kc[data-id=k1] .tm'), /🕗 \d\d:\d\d/);
    assert.equal(await page.$('#aKids .kc[data-id=k4] .tm'), null, 'no time for an absent kid');
    let d = await stored(host, (x) => x.att?.[TODAY]?.k4 === 'a' && Object.keys(x.times?.[TODAY] || {}).length === 3, 'arrivals');
    assert.deepEqual(d.att[TODAY], { k1: 'p', k2: 'p', k3: 'p', k4: 'a' });
    for (const id of ['k1', 'k2', 'k3']) assert.match(d.times[TODAY][id].in, CLOCK, id);

    // Afternoon: the pick-up mode lists the three who came as still here.
    await page.click('#puMode');
    await page.waitForSelector('#puBody:not([hidden])');
    assert.equal(await page.isHidden('#aBody'), true);
    assert.equal(await page.textContent('#puN'), '3');
    assert.equal(await page.$('#puKids .pc[data-id=k4]'), null, 'the absent kid is not in the round');
    assert.match(await page.getAttribute('#puHere .who[data-id=k2] a.wa', 'href'), /^https:\/\/wa\.me\/972521111111\?text=/);

    const collect = async (id, choose) => {
      await page.click(`#puKids .pc[data-id=${id}] .kc`);
      await page.waitForSelector('#puDlg:not([hidden])');
      await choose();
    };
    const cases = [
      // kid, how it is collected, what the list of who is still here counts after
      ['k1', async () => {
        const who = await page.$$eval('#puWho button', (bs) => bs.map((b) => b.textContent));
        assert.ok(who[0].includes('Ruth') && who[1].includes('Safta Rachel'), 'parents first: ' + who);
        await page.click('#puWho button[data-i="1"]');
      }, '2'],
      ['k2', async () => {
        await page.fill('#puOther', 'Uncle Bob');
        await page.click('#puOtherGo');
        await page.waitForSelector('#askDlg:not([hidden])');
        assert.match(await page.textContent('#askTitle'), /Uncle Bob לא ברשימת המורשים/);
        await page.click('#askYes');
      }, '1'],
    ];
    for (const [id, choose, left] of cases) {
      await collect(id, choose);
      await page.waitForFunction((n) => document.querySelector('#puN').textContent === n, left);
      assert.equal(await page.$(`#puHere .who[data-id=${id}]`), null, id + ' left the list');
    }
    // Undo of the last check-out brings Gal back; then a parent collects, and Shai goes alone.
    await page.click('#puUndo');
    await page.waitForFunction(() => document.querySelector('#puN').textContent === '2');
    assert.ok(await page.$('#puHere .who[data-id=k2]'));
    await collect('k2', () => page.click('#puWho button[data-i="0"]'));
    await collect('k3', () => page.click('#puWho button[data-alone]'));
    await page.waitForFunction(() => document.querySelector('#puN').textContent === '0');

    // The arrival time is editable; 09:15 is after the 08:30 start.
    await page.click('#puKids .pc[data-id=k1] .tmb');
    await page.waitForSelector('#puTDlg:not([hidden])');
    await page.fill('#puIn', '25:00');
    await page.click('#puTSave');
    assert.equal(await page.textContent('#puTErr'), 'שעה כותבים כך: 08:15');
    await page.fill('#puIn', '9:15');
    await page.click('#puTSave');
    await page.waitForSelector('#puKids .pc[data-id=k1] .late');

    d = await stored(host, (x) => x.times?.[TODAY]?.k1?.in === '09:15' && x.times[TODAY].k3?.out, 'pick-ups');
    assert.deepEqual(d.att[TODAY], { k1: 'p', k2: 'p', k3: 'p', k4: 'a' }, 'marks stay as they were');
    const t = d.times[TODAY];
    assert.deepEqual([t.k1.by, t.k2.by, t.k3.by], ['Safta Rachel', 'Moshe', 'לבד']);
    for (const id of ['k1', 'k2', 'k3']) assert.match(t[id].out, CLOCK, id);
    assert.equal(t.k4, undefined);

    // Back to the morning: the card shows the late arrival too.
    await page.click('#puMode');
    await page.waitForSelector('#aKids .kc[data-id=k1] .late');

    // The kid dialog: a saved kid keeps its pickups; a new adult and going home alone are stored.
    await page.click('label:has(input[name=tab][value=kids])');
    await page.click('#kRows tr[data-id=k1]');
    await page.waitForSelector('#kDlg:not([hidden])');
    assert.equal(await page.inputValue('#fPk .pkrow:nth-of-type(1) [data-pk=name]'), 'Safta Rachel');
    await page.click('#fSave');
    await page.click('#kRows tr[data-id=k2]');
    await page.waitForSelector('#kDlg:not([hidden])');
    assert.equal(await page.isChecked('#fAlone'), false);
    await page.click('#fPk summary');
    const row = '#fPk .pkrow:nth-of-type(2)';
    await page.fill(`${row} [data-pk=name]`, 'Aunt Dana');
    await page.fill(`${row} [data-pk=phone]`, '054-3333333');
    await page.check('#fAlone');
    await page.click('#fSave');
    d = await stored(host, (x) => x.kids?.[1]?.alone === true, 'kid dialog');
    assert.deepEqual(d.kids[0].pickups, [{ name: 'Safta Rachel', relation: 'סבתא', phone: '052-7654321' }]);
    assert.deepEqual(d.kids[1].pickups, [{ name: 'Aunt Dana', relation: '', phone: '054-3333333' }]);
    assert.equal(d.kids[0].alone, undefined);

    // The start hour is a setting: a bad one is not stored, a good one is.
    await page.click('label:has(input[name=tab][value=set])');
    assert.equal(await page.inputValue('#sStart'), '08:30');
    await page.fill('#sStart', '9:77');
    assert.equal(await page.getAttribute('#sStart', 'class'), 'bad');
    await page.fill('#sStart', '9:30');
    d = await stored(host, (x) => x.settings.start === '09:30', 'start hour');
    assert.equal(d.settings.hours, '');

    // The printouts, as PDF.
    const pdfs = [
      ['pickups', ['Safta Rachel', '052-7654321', 'Aunt Dana', '054-3333333', 'Shai K003', 'Tom K004']],
      ['log', ['09:15', 'Safta Rachel', 'Moshe', 'Dan K001', 'Shai K003']],
    ];
    for (const [kind, want] of pdfs) {
      const before = fs.existsSync(host.outputDir) ? fs.readdirSync(host.outputDir) : [];
      await page.click('#prBtn');
      await page.waitForSelector('#prDlg:not([hidden])');
      await page.check('#prPdf');
      await page.click(`#prDlg button[data-pk=${kind}]`);
      // (the toast of the kid just saved may still be up)
      await page.waitForFunction(() => /^קובץ ה-PDF נשמר בתיקייה/.test(document.querySelector('#toastText').textContent), null, { timeout: 60000 });
      await page.waitForSelector('#busy', { state: 'hidden' });
      const fresh = fs.readdirSync(host.outputDir).filter((f) => !before.includes(f) && f.endsWith('.pdf'));
      assert.equal(fresh.length, 1, kind + ': ' + fresh);
      const text = pdfText(path.join(host.outputDir, fresh[0]));
      for (const w of want) assert.ok(text.includes(w), `${kind}: ${w}\n${text}`);
      if (kind === 'log') {
        assert.ok(!text.includes('Tom K004'), 'the absent kid is not in the log');
        assert.ok(!text.includes('Uncle Bob'), 'the undone check-out is gone');
      }
    }
    assert.deepEqual(opened.errors, []);
  } finally {
    if (opened) await opened.close();
    await host.stop();
  }
});
