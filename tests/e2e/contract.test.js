// How the screens of the main window meet the controller, against the real host: every listener
// of an event runs (one no longer replaces another, and one that throws stops none), and a screen
// that fails as it wires itself leaves the screens after it working.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { acceptedPrefs, openSession, savedDoc } = require('./support');

const SUN_THU = [true, true, true, true, true, false, false];
const kid = (id, name, group) => ({
  id, name, cls: '', group, parent: '', phone1: '', phone2: '', notes: '', price: null, disc: 0, active: true,
});
const camp = () => ({
  groups: [{ id: 'g1', name: 'אריות', lead: '', phone: '', color: '#2c6be0', place: '' }],
  kids: [kid('k1', 'אבי כהן', 'g1'), kid('k2', 'בני לוי', 'g1')],
  att: {}, pays: [],
  settings: { name: 'קייטנת בדיקה', from: '2026-06-28', to: '2026-07-09', days: SUN_THU, price: 600, sib: 10, hours: '' },
});

async function showTab(page, t) {
  await page.click(`label:has(input[name=tab][value=${t}])`);
  await page.waitForSelector(`section[data-p=${t}]:not([hidden])`);
}

async function session(t, opts) {
  const win = await openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp()) }, opts);
  await win.page.waitForLoadState('networkidle');
  await win.page.waitForSelector('#aKids .kc[data-id="k1"]');
  return win;
}

test('two screens listening to one event both run, and one that throws stops neither', async (t) => {
  // The window's clock on a camp day: only a mark on today records an arrival time.
  const { page, host, errors } = await session(t, { before: (p) => p.clock.setSystemTime(new Date('2026-07-01T10:00:00+03:00')) });
  // The pickup screen already listens to "marked" (it gives a present kid the arrival time);
  // two more listeners join it as another screen would, the first of them failing.
  await page.evaluate(() => {
    window.heard = [];
    App.on('marked', () => { throw new Error('probe: a listener that fails'); });
    App.on('marked', (ids, mark) => { window.heard.push([ids, mark, App.day()]); });
  });
  await page.click('#aKids .kc[data-id="k1"]');

  assert.deepEqual(await page.evaluate(() => window.heard), [[['k1'], 'p', '2026-07-01']]);
  // The pickup screen's listener ran too: the time is in the camp and on the card it drew.
  const doc = await savedDoc(host, (d) => d.att['2026-07-01'] && d.times && d.times['2026-07-01'], 'the mark with its time');
  assert.equal(doc.att['2026-07-01'].k1, 'p');
  assert.match(doc.times['2026-07-01'].k1.in, /^\d\d:\d\d$/);
  assert.match(await page.textContent('#aKids .kc[data-id="k1"] .tm'), /🕗 \d\d:\d\d/);
  // The failure was reported, not swallowed.
  await page.waitForTimeout(50);
  assert.deepEqual(errors.filter((e) => e.includes('probe')).length, 1);

  // A second event of the same kind reaches both again, and a card unmarked loses its time.
  await page.click('#aKids .kc[data-id="k1"]');
  await page.click('#aKids .kc[data-id="k1"]');
  assert.deepEqual((await page.evaluate(() => window.heard)).map((h) => h[1]), ['p', 'a', '']);
  assert.equal(await page.$('#aKids .kc[data-id="k1"] .tm'), null);
});

test('a screen that fails as it wires itself leaves the other screens working', async (t) => {
  const broken = [];
  const { page, errors } = await session(t, {
    before: (p) => p.route((u) => u.pathname === '/', async (route) => {
      const res = await route.fetch();
      const mark = 'App.screen("groups", function () {\n  "use strict";\n';
      const body = (await res.text()).replace(mark, mark + '  throw new Error("probe: a broken screen");\n');
      broken.push(body.includes('probe: a broken screen'));
      await route.fulfill({ response: res, body });
    }),
  });
  assert.deepEqual(broken, [true]);
  assert.equal(errors.filter((e) => e.includes('probe: a broken screen')).length, 1);

  // Screens before it in name order and after it are wired and draw.
  assert.equal(await page.$$eval('#aKids .kc', (l) => l.length), 2);
  await showTab(page, 'kids');
  assert.equal(await page.$$eval('#kRows tr[data-id]', (l) => l.length), 2);
  await showTab(page, 'set');
  assert.equal(await page.inputValue('#sName'), 'קייטנת בדיקה');
  assert.ok(await page.$('#sStart'), 'the pickup screen added its settings field');
  await showTab(page, 'sum');
  await page.waitForSelector('#sumCards .kd');
  // The broken one's tab shows, undrawn.
  await showTab(page, 'grp');
  assert.equal(await page.$$eval('#gList .gr', (l) => l.length), 0);
});
