// The window as a user sees it: the maker's badge out of the content's way, dialogs without empty
// bands, the pick-up cards' parts inside them, the camp's name in the header and the title, the
// cards high enough at 1024×700 and the width used at 2560, headings and contrast that read.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const Core = require('../../web/core.js');
const { openSession, acceptedPrefs } = require('./support');

const TODAY = Core.today();

// 60 kids in 6 groups, present today with times; a few collected, one by someone not listed.
function camp() {
  const groups = Array.from({ length: 6 }, (_, g) => ({ id: `g${g}`, name: `קבוצה ${g + 1}`, color: Core.COLORS[g] }));
  const kids = Array.from({ length: 60 }, (_, i) => ({
    id: `k${i}`, name: `ילד ${i}`, cls: 'ג׳', group: `g${i % 6}`, parent: `הורה ${i}`, phone1: `050-12345${String(i).padStart(2, '0')}`,
    notes: i % 7 ? '' : 'אלרגיה לבוטנים ולשומשום, תרופה בתיק', pickups: [{ name: `סבתא ${i}`, relation: 'סבתא' }], alone: i === 3,
  }));
  const att = { [TODAY]: {} }, times = { [TODAY]: {} };
  kids.forEach((k, i) => {
    att[TODAY][k.id] = 'p';
    times[TODAY][k.id] = i % 3 ? { in: '08:10' } : { in: '08:10', out: '13:00', by: `הורה ${i}` };
  });
  const pays = [{ kid: 'k0', date: TODAY, amount: 1234.5, method: 'cash' }];
  return { kids, groups, att, times, pays, settings: { name: 'קייטנת הים הגדולה', from: Core.addDays(TODAY, -5), to: Core.addDays(TODAY, 5), days: [true, true, true, true, true, true, true], price: 1000, start: '08:30' } };
}

const open = (t, size) => openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp()) },
  { wait: '#aKids .kc', viewport: size });

const box = (page, sel) => page.locator(sel).first().boundingBox();
const meets = (a, b) => a && b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('the maker\'s badge stands in the header, clear of every screen\'s content', async (t) => {
  for (const size of [{ width: 1024, height: 700 }, { width: 1400, height: 900 }]) {
    const { page } = await open(t, size);
    const sig = await box(page, '.sig a');
    const header = await box(page, '.top');
    assert.ok(sig.y >= header.y && sig.y + sig.height <= header.y + header.height + 1, `inside the header at ${size.width}: ${JSON.stringify(sig)}`);
    for (const tab of ['att', 'kids', 'pay', 'sum', 'set']) {
      await page.click(`.tabs label:has(input[value=${tab}])`);
      await page.waitForTimeout(300);
      // Scrolled to the end, where the badge used to stand over buttons, lists and scrollbars: it
      // stays within the header, which covers whatever scrolls under it.
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.waitForTimeout(200);
      const [now, top] = [await box(page, '.sig a'), await box(page, '.top')];
      assert.ok(now.y >= top.y && now.y + now.height <= top.y + top.height + 1, `${tab} at ${size.width}×${size.height}`);
      // And nothing the user may click lies under it.
      const under = await page.evaluate((s) => {
        const e = document.elementFromPoint(s.x + s.width / 2, s.y + s.height / 2);
        return e ? e.closest('.sig, .top') ? '' : e.outerHTML.slice(0, 80) : '';
      }, now);
      assert.equal(under, '', tab);
    }
  }
});

test('the camp\'s name in the header and the window\'s title, following the settings', async (t) => {
  const { page } = await open(t, { width: 1400, height: 900 });
  assert.equal(await page.textContent('#sCamp'), 'קייטנת הים הגדולה');
  const product = 'Tavlinor | Halvesk';
  assert.equal(await page.title(), `קייטנת הים הגדולה · ${product}`);
  await page.click('.tabs label:has(input[value=set])');
  await page.fill('#sName', 'קייטנת ההר');
  assert.equal(await page.textContent('#sCamp'), 'קייטנת ההר');
  assert.equal(await page.title(), `קייטנת ההר · ${product}`);
  await page.fill('#sName', '');
  assert.equal(await page.isHidden('#sCamp'), true);
  assert.equal(await page.title(), product);
});

test('at 1024×700 two rows of cards show; at 2560 the content takes the width', async (t) => {
  {
    const { page } = await open(t, { width: 1024, height: 700 });
    const first = await box(page, '#aKids .kc');
    assert.ok(first.y < 300, `the first cards start ${first.y} px down`);
    const cards = await page.evaluate(() => [...document.querySelectorAll('#aKids .kc')].filter((c) => c.getBoundingClientRect().bottom <= innerHeight).length);
    assert.ok(cards >= 6, `${cards} whole cards in view`);
  }
  {
    const { page } = await open(t, { width: 2560, height: 1440 });
    const wrap = await box(page, '#wrap');
    assert.ok(wrap.width > 2200, `content ${wrap.width} px wide`);
  }
});

test('dialogs: no empty band under the buttons, check boxes apart, ₪ beside its number', async (t) => {
  const { page } = await open(t, { width: 1400, height: 900 });
  await page.click('.tabs label:has(input[value=pay])');
  await page.click('#pRows tr[data-id="k0"]');
  await page.waitForSelector('#payDlg:not([hidden])');
  const gap = await page.evaluate(() => {
    const foot = document.querySelector('#payDlg .foot'), next = document.getElementById('yList');
    return next.getBoundingClientRect().top - foot.getBoundingClientRect().bottom;
  });
  assert.ok(gap <= 16, `${gap} px between the buttons and the payments`);
  // Every amount of the dialog keeps its sign on its line (one line top for all its boxes).
  await page.setViewportSize({ width: 700, height: 900 });
  const split = await page.evaluate(() => [...document.querySelectorAll('#payDlg b, #payDlg span')].filter((b) => b.textContent.includes('₪') &&
    new Set([...b.getClientRects()].map((r) => Math.round(r.top))).size > 1).map((b) => b.textContent));
  assert.deepEqual(split, []);
  assert.ok((await page.textContent('#payInfo')).includes('\u00a0₪'));
  await page.keyboard.press('Escape');

  await page.click('.tabs label:has(input[value=kids])');
  await page.click('#kRows tr[data-id="k3"]');
  await page.waitForSelector('#kDlg:not([hidden])');
  const [alone, active] = [await box(page, 'label:has(#fAlone)'), await box(page, 'label:has(#fActive)')];
  assert.ok(!meets(alone, active), 'the two check boxes do not run into each other');
  assert.ok(active.y >= alone.y + alone.height - 1, 'each on a line of its own');
});

test('pick-up cards: the 🕗 button inside every card, collected cards readable', async (t) => {
  const { AxeBuilder } = require('@axe-core/playwright');
  const { page } = await open(t, { width: 1400, height: 900 });
  await page.click('#puMode');
  await page.waitForSelector('#puKids .pc');
  const outside = await page.evaluate(() => [...document.querySelectorAll('#puKids .pc')].slice(0, 30).filter((pc) => {
    const c = pc.querySelector('.kc').getBoundingClientRect(), b = pc.querySelector('.tmb').getBoundingClientRect();
    return b.top < c.top || b.bottom > c.bottom || b.left < c.left || b.right > c.right;
  }).map((pc) => pc.getAttribute('data-id')));
  assert.deepEqual(outside, []);
  const r = await new AxeBuilder({ page }).include('#puKids').withRules(['color-contrast']).analyze();
  assert.deepEqual(r.violations.map((v) => v.nodes.length), [], 'text of every card at 4.5:1');
});

test('accessibility: headings in order, no empty header cell, a bad time marked invalid', async (t) => {
  const { AxeBuilder } = require('@axe-core/playwright');
  const { page } = await open(t, { width: 1400, height: 900 });
  const audit = async (what) => {
    const r = await new AxeBuilder({ page }).withRules(['heading-order', 'empty-table-header', 'page-has-heading-one', 'empty-heading']).analyze();
    assert.deepEqual(r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], what);
  };
  for (const tab of ['att', 'kids', 'grp', 'pay', 'sum', 'set']) {
    await page.click(`.tabs label:has(input[value=${tab}])`);
    await page.waitForTimeout(400);
    await audit(tab);
  }
  await page.click('.tabs label:has(input[value=att])');
  await page.click('#puMode');
  await audit('pick-up mode');
  await page.click('#puKids .pc[data-id="k1"] .tmb');
  await page.fill('#puIn', '25:99');
  await page.click('#puTSave');
  assert.equal(await page.getAttribute('#puIn', 'aria-invalid'), 'true');
  assert.equal(await page.getAttribute('#puOut', 'aria-invalid'), null);
  await page.fill('#puIn', '08:20');
  await page.click('#puTSave');
  assert.equal(await page.isHidden('#puTDlg'), true);
  await page.click('#puKids .pc[data-id="k1"] .tmb');
  assert.equal(await page.getAttribute('#puIn', 'aria-invalid'), null, 'a dialog opened again starts clean');
});
