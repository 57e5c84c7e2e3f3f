// The summary tab on the real program: the figures on screen are the ones the lists count, a
// click on a day opens it, the absence report follows its number, the reports print to PDF.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const Core = require('../../web/core.js');
const Stats = require('../../web/stats.js');
const { startHost, openPage, openSession, acceptedPrefs } = require('./support');

// Two groups over the last two weeks up to today, every day a camp day; two kids absent often.
function camp() {
  const today = Core.today();
  const from = Core.addDays(today, -9);
  const d = {
    settings: { name: 'קייטנת הסיכום', from, to: Core.addDays(today, 4), days: [true, true, true, true, true, true, true], price: 1000 },
    groups: [{ id: 'g1', name: 'דולפינים', color: '#2c6be0' }, { id: 'g2', name: 'אריות', color: '#d99a0c' }],
    kids: Array.from({ length: 12 }, (_, i) => ({
      id: `k${i}`, name: `ילד ${String.fromCharCode(0x5d0 + i)}`, group: i % 2 ? 'g2' : 'g1',
      parent: `הורה ${i}`, phone1: `050-12345${String(i).padStart(2, '0')}`,
    })),
    att: {},
    pays: [{ kid: 'k0', date: from, amount: 1000, method: 'cash' }, { kid: 'k1', date: today, amount: 1300, method: 'card' }],
  };
  for (let n = 0; n <= 9; n++) {
    const day = Core.addDays(from, n);
    d.att[day] = {};
    d.kids.forEach((k, i) => { d.att[day][k.id] = (i === 3 && n >= 7) || (i === 5 && n % 4 === 0) ? 'a' : 'p'; });
  }
  return d;
}

test('the summary shows the camp as its lists count it, and a day opens on a click', async () => {
  const d = camp();
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(d) } });
  const w = await openPage(host, '/', { viewport: { width: 1366, height: 768 } });
  try {
    const { page } = w;
    await page.waitForLoadState('networkidle');
    await page.click('.tabs label:has(input[value=sum])');
    const n = Core.normalize(d);
    const att = Stats.attendance(n, Core.today());
    await page.waitForFunction(() => !document.querySelector('#sumOwed .vl').textContent.includes('…'));
    const cards = await page.locator('#sumCards .kd').allInnerTexts();
    assert.match(cards[0], /12/);
    assert.match(cards[1], new RegExp(`${att.today.p} הגיעו`));
    assert.match(cards[3], new RegExp(Core.money(Core.totals(Core.balances(n)).owed).replace(/[^0-9,]/g, '')));
    // The chart sits at the top of the tab, seen without scrolling on a small screen.
    const box = await page.locator('#sumAtt svg').boundingBox();
    assert.ok(box && box.y + box.height / 2 < 768, `chart at ${box && box.y}`);
    assert.equal(await page.locator('#sumAtt g.bar').count(), Core.campDays(n).length);
    // Its figures are a table for screen readers.
    const rows = await page.locator('#sumAttTbl tbody tr').allInnerTexts();
    assert.equal(rows.length, Core.campDays(n).length);
    assert.deepEqual(rows[0].split('\t').map((s) => s.trim()), [Core.dShow(att.days[0].day), String(att.days[0].p), String(att.days[0].a), String(att.days[0].none)]);

    // The absence report: the kid absent three days running, and with N=2 the one absent 3 days apart.
    // The sections below the first screen are drawn right after its frame.
    const names = async (want) => {
      let got = [];
      for (let i = 0; i < 50; i++) {
        got = (await page.locator('#sumAbs tbody tr td:first-child').allInnerTexts()).map((s) => s.trim());
        if (JSON.stringify(got) === JSON.stringify(want)) break;
        await page.waitForTimeout(50);
      }
      return got;
    };
    assert.deepEqual(await names([n.kids[3].name]), [n.kids[3].name]);
    await page.fill('#sumOver', '2');
    await page.press('#sumOver', 'Enter');
    await page.locator('#sumOver').blur();
    const both = [n.kids[3].name, n.kids[5].name];
    assert.deepEqual(await names(both), both, 'most absent first, the longer run first');
    assert.equal(await page.locator('#sumAbs a.wa').count(), 2, 'a WhatsApp link for each mobile phone');

    // A click on a day's bar opens that day on the attendance screen.
    const day = att.days[2].day;
    await page.locator(`#sumAtt g.bar[data-day="${day}"]`).click();
    assert.equal(await page.locator('.tabs input[value=att]').isChecked(), true);
    assert.equal(await page.inputValue('#dPick'), Core.dShow(day));
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
    await host.stop();
  }
});

test('the absence report and the money summary are saved as PDF with their figures', async () => {
  const d = camp();
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(d) } });
  const w = await openPage(host, '/');
  try {
    const { page } = w;
    await page.waitForLoadState('networkidle');
    await page.click('.tabs label:has(input[value=sum])');
    const pdfText = async (button, file) => {
      await page.click(button);
      const p = path.join(host.outputDir, file);
      for (let i = 0; i < 300 && !(fs.existsSync(p) && fs.statSync(p).size > 0); i++) await new Promise((r) => setTimeout(r, 100));
      await new Promise((r) => setTimeout(r, 300));
      return execFileSync('pdftotext', ['-layout', p, '-'], { encoding: 'utf8' });
    };
    const n = Core.normalize(d);
    const abs = await pdfText('#sumAbsPdf', 'דוח היעדרויות.pdf');
    assert.match(abs, /דוח היעדרויות/);
    assert.ok(abs.includes(n.kids[3].name.split(' ')[1]), abs);
    const money = await pdfText('#sumMonPdf', 'סיכום כספי.pdf');
    const t = Core.totals(Core.balances(n));
    for (const v of [t.due, t.paid, t.owed, t.credit]) {
      assert.ok(money.includes(Core.money(v).replace(/[^\d,.]/g, '')), `${v} in the money summary`);
    }
    assert.match(money, /זיכוי/);
  } finally {
    await w.close();
    await host.stop();
  }
});

// A camp of two groups whose days run from 9 days ago to 4 days ahead, with times of the day,
// a post-dated cheque and a pick-up by someone not on the kid's list.
function dayCamp() {
  const d = camp();
  const today = Core.today();
  d.settings.start = '08:30';
  d.times = {};
  for (let n = 0; n <= 9; n++) {
    const day = Core.addDays(d.settings.from, n);
    d.times[day] = {};
    d.kids.forEach((k, i) => {
      if (d.att[day][k.id] !== 'p') return;
      d.times[day][k.id] = { in: i === 2 || (i === 4 && n % 2) ? '09:10' : '08:15' };
    });
  }
  // Today: kid 0 collected by an unlisted neighbour, kid 2 by its parent, the rest still here.
  Object.assign(d.times[today].k0, { out: '13:05', by: 'שכן מהבניין', unlisted: true });
  Object.assign(d.times[today].k2, { out: '13:20', by: 'הורה 2' });
  d.pays.push({ kid: 'k2', date: Core.addDays(today, 3), amount: 400, method: 'check' });
  return d;
}

test('the summary by group, its chart by keyboard, the late, the afternoon and the reminders', async (t) => {
  const d = dayCamp();
  const { page, errors } = await openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(d) },
    { wait: '#aKids .kc', viewport: { width: 1400, height: 900 } });
  await page.click('.tabs label:has(input[value=sum])');
  await page.waitForFunction(() => !document.querySelector('#sumOwed .vl').textContent.includes('…'));
  const n = Core.normalize(d);
  const today = Core.today();

  // The chart is in the program's dark theme, not a white card.
  const look = await page.evaluate(() => ({
    bg: getComputedStyle(document.getElementById('sumAtt')).backgroundColor,
    ink: getComputedStyle(document.querySelector('#sumAtt .ax')).fill,
  }));
  assert.notEqual(look.bg, 'rgb(255, 255, 255)');
  assert.equal(look.ink, 'rgb(195, 205, 230)', 'the axis text in the theme\'s mist');
  // Days still to come are drawn as such, not as unmarked.
  const ahead = Core.campDays(n).filter((k) => k > today);
  assert.equal(await page.locator('#sumAtt g.bar.future').count(), ahead.length);
  assert.equal(await page.locator('#sumAtt g.bar.future rect.mn').count(), 0);

  // Money: the post-dated cheque is expected, not collected; a reminder beside every family that owes.
  const cards = await page.locator('#sumMoneyCards .kd').allInnerTexts();
  const m = Stats.money(n, { today });
  const digits = (x) => Core.money(x).replace(/[^\d,]/g, '');
  assert.equal(m.later, 400);
  assert.ok(cards[1].includes(digits(m.collected)), `collected ${m.collected} in ${cards[1]}`);
  assert.match(cards[1], /ועוד .*400.* בתשלומים לתאריך מאוחר יותר/);
  const fams = await page.locator('#sumFam tbody tr').count();
  assert.equal(fams, m.families.length);
  const wa = await page.locator('#sumFam tbody tr a.wa').first().getAttribute('href');
  assert.match(decodeURIComponent(wa), /נשארה יתרה של/);

  // Late arrivals and the afternoon.
  const late = Stats.late(n);
  assert.equal(await page.locator('#sumLateK tbody tr').count(), late.kids.length);
  assert.equal((await page.locator('#sumLateK tbody tr td:first-child').first().innerText()).trim(), n.kids[2].name);
  const un = await page.locator('#sumUn tbody tr').allInnerTexts();
  assert.equal(un.length, 1);
  assert.match(un[0], /שכן מהבניין/);
  assert.equal(await page.locator('#sumHere .who').count(), Core.stillHere(n, today, '*').count);

  // Filtered to a group: the cards count its kids alone, the lists hold its kids alone.
  await page.selectOption('#sumG', 'g2');
  await page.waitForFunction(() => !document.querySelector('#sumOwed .vl').textContent.includes('…'));
  assert.match((await page.locator('#sumCards .kd').first().innerText()), /\b6\b/);
  assert.equal(await page.locator('#sumUn tbody tr td:nth-child(2)').count(), 0, 'the stranger collected a kid of the other group');
  const famKids = await page.locator('#sumFam tbody tr td:nth-child(2)').allInnerTexts();
  const g2 = new Set(n.kids.filter((k) => k.group === 'g2').map((k) => k.name));
  assert.ok(famKids.length && famKids.every((s) => s.split(', ').every((x) => g2.has(x.trim()))), famKids.join(' | '));
  await page.selectOption('#sumG', '*');

  // The chart by keyboard: one stop in the tab order (today's bar), the arrows move, Enter opens.
  await page.locator('#sumAtt g.bar[tabindex="0"]').focus();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-day')), today);
  await page.keyboard.press('ArrowRight');
  const before = Core.campDays(n).filter((k) => k < today).pop();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-day')), before);
  assert.equal(await page.locator('#sumAtt g.bar[tabindex="0"]').count(), 1);
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.tabs input[value=att]').isChecked(), true);
  assert.equal(await page.inputValue('#dPick'), Core.dShow(before));
  assert.deepEqual(errors, []);
});
