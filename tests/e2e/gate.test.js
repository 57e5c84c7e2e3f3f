// The gate and the morning on the real program: a name not on the list goes through its warning
// however Enter comes (a key, an on-screen keyboard, the form), the times dialog names who
// collected, a pick-up by someone not authorised stays marked, marks of many kids or of another
// day record no time and can be taken back, whom to call includes the kids not marked yet, the
// pick-up mode's search and list, the refund question, kids of one name, and the kids table by
// keyboard.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { acceptedPrefs, openSession, savedDoc, sleep } = require('./support');
const Core = require('../../web/core.js');

const DAY = '2026-07-01'; // a Wednesday of the camp; the window's clock stands at 10:00 on it
const NOW = new Date('2026-07-01T10:00:00+03:00');
const SUN_THU = [true, true, true, true, true, false, false];

function camp(extra) {
  return Object.assign({
    groups: [{ id: 'g1', name: 'אריות', color: '#2c6be0' }, { id: 'g2', name: 'נמרים', color: '#2fa66a' }],
    kids: [
      { id: 'k1', name: 'דן כהן', cls: 'ג׳', group: 'g1', parent: 'רות', phone1: '050-1234567',
        pickups: [{ name: 'סבתא רחל', relation: 'סבתא', phone: '052-7654321' }] },
      { id: 'k2', name: 'גל לוי', cls: 'ג׳', group: 'g1', parent: 'משה', phone1: '052-1111111', alone: true },
      { id: 'k3', name: 'דן כהן', cls: 'ה׳', group: 'g2', parent: 'יעל', phone1: '054-2222222' },
      { id: 'k4', name: 'שי מור', cls: 'ה׳', group: 'g2', parent: 'נועה', phone1: '02-5555555' },
    ],
    att: {}, pays: [],
    settings: { name: 'קייטנה', from: '2026-06-28', to: '2026-07-23', days: SUN_THU, price: 600, sib: 10, hours: '', start: '08:30' },
  }, extra);
}

// The window with its clock at `now` (moving on from there).
async function session(t, doc, now = NOW) {
  const { host, ...win } = await openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(doc) },
    { before: (p) => p.clock.setSystemTime(now), wait: '#aKids .kc' });
  return { host, ...win };
}

const stored = (host) => JSON.parse(host.readData('data.json'));
const card = (id) => `#aKids .kc[data-id="${id}"]`;
const pcard = (id) => `#puKids .pc[data-id="${id}"] .kc`;
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a ? (a.id || a.closest('[data-id]')?.dataset.id || a.tagName) : null;
});

// The three kids of the first group present today, k1 and k2 since 08:10.
function present() {
  return camp({
    att: { [DAY]: { k1: 'p', k2: 'p', k3: 'p', k4: 'a' } },
    times: { [DAY]: { k1: { in: '08:10' }, k2: { in: '08:10' } } },
  });
}

async function pickupMode(page) {
  await page.click('#puMode');
  await page.waitForSelector('#puBody:not([hidden])');
}

test('a name not on the list: only the warning shows, whichever Enter, and nothing is kept until confirmed', async (t) => {
  const { page, host, errors } = await session(t, present());
  await pickupMode(page);
  // How Enter reaches the field: a key of the keyboard, an on-screen keyboard's keydown (some
  // give only key and keyCode), its line break as beforeinput, or the form sent by the browser.
  const enters = [
    // held down: the key repeats its Enter on whatever has the focus by then, the warning's
    // first button among them, and that is no confirmation
    ['a physical Enter held down', async () => {
      await page.keyboard.down('Enter');
      await sleep(200);
      await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
    }],
    ['a physical Enter', () => page.keyboard.press('Enter')],
    ['an on-screen keyboard\'s keydown', () => page.$eval('#puOther', (f) => {
      f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true }));
    })],
    ['a line break as beforeinput', () => page.$eval('#puOther', (f) => {
      f.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertLineBreak', bubbles: true, cancelable: true }));
    })],
    ['the form sent', () => page.$eval('#puOther', (f) => f.form.requestSubmit())],
  ];
  for (const [how, enter] of enters) {
    await page.click(pcard('k1'));
    await page.waitForSelector('#puDlg:not([hidden])');
    await page.waitForFunction(() => document.activeElement?.closest('#puDlg'));
    await page.fill('#puOther', 'דוד זר');
    await page.focus('#puOther');
    await enter();
    await page.waitForSelector('#askDlg:not([hidden])');
    await sleep(300);
    assert.equal(await page.isVisible('#puDlg'), false, `${how}: the pick-up dialog does not come back over the warning`);
    assert.equal(await page.textContent('#askTitle'), '⚠️ דוד זר לא ברשימת המורשים', how);
    assert.equal(await page.isVisible('#askDlg'), true, `${how}: the warning stays`);
    assert.equal(stored(host).times[DAY].k1.out, undefined, `${how}: nothing recorded before the confirmation`);
    await page.click('#askDlg .foot [data-close]');
    await sleep(350);
    assert.equal(stored(host).times[DAY].k1.out, undefined, `${how}: nothing recorded when the warning is closed`);
    assert.equal(await page.textContent('#puN'), '3');
  }
  // Confirmed: recorded as collected by someone not on the list.
  await page.click(pcard('k1'));
  await page.waitForFunction(() => document.activeElement?.closest('#puDlg'));
  await page.fill('#puOther', 'דוד זר');
  await page.press('#puOther', 'Enter');
  await page.waitForSelector('#askDlg:not([hidden])');
  await page.click('#askYes');
  const d = await savedDoc(host, (x) => x.times[DAY].k1.out, 'the check-out');
  assert.deepEqual({ ...d.times[DAY].k1, out: 'T' }, { in: '08:10', out: 'T', by: 'דוד זר', unlisted: true });
  assert.equal(await page.textContent('#puN'), '2');
  assert.deepEqual(errors, []);
});

test('the times dialog: a leaving time needs who collected, and a stranger goes through the warning', async (t) => {
  const { page, host, errors } = await session(t, present());
  await pickupMode(page);
  const times = async (id, f) => {
    await page.click(`#puKids .pc[data-id="${id}"] .tmb`);
    await page.waitForSelector('#puTDlg:not([hidden])');
    // typed once the dialog has put the cursor in its first field, as a user would
    await page.waitForFunction(() => document.activeElement?.id === 'puIn');
    await page.fill('#puIn', f.in);
    await page.fill('#puOut', f.out);
    await page.fill('#puBy', f.by);
    await page.click('#puTSave');
  };
  await times('k1', { in: '08:10', out: '13:00', by: '' });
  assert.equal(await page.textContent('#puTErr'), 'מי אסף? כותבים את שמו, כמו באיסוף.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'puBy');
  assert.equal(await page.getAttribute('#puBy', 'aria-invalid'), 'true');
  await sleep(350);
  assert.equal(stored(host).times[DAY].k1.out, undefined, 'no leaving without who');

  // Someone not on the list: the warning, and back to the dialog when it is not confirmed.
  await page.fill('#puBy', 'דוד זר');
  await page.click('#puTSave');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), '⚠️ דוד זר לא ברשימת המורשים');
  await page.click('#askDlg .foot [data-close]');
  await page.waitForSelector('#puTDlg:not([hidden])');
  await sleep(350);
  assert.equal(stored(host).times[DAY].k1.out, undefined);
  await page.click('#puTSave');
  await page.click('#askYes');
  let d = await savedDoc(host, (x) => x.times[DAY].k1.out === '13:00', 'the leaving');
  assert.deepEqual(d.times[DAY].k1, { in: '08:10', out: '13:00', by: 'דוד זר', unlisted: true });
  // the card keeps the focus once its times are saved
  assert.equal(await focused(page), 'k1');

  // A parent asks nothing; the kid that goes alone may be written "לבד".
  await times('k3', { in: '', out: '12:30', by: 'יעל' });
  await times('k2', { in: '08:10', out: '12:45', by: 'לבד' });
  assert.equal(await page.isVisible('#askDlg'), false);
  d = await savedDoc(host, (x) => x.times[DAY].k2?.out && x.times[DAY].k3?.out, 'the others');
  assert.deepEqual(d.times[DAY].k3, { out: '12:30', by: 'יעל' });
  assert.deepEqual(d.times[DAY].k2, { in: '08:10', out: '12:45', by: 'לבד' });

  // The day's log says which pick-up was not authorised.
  const log = Core.kitParts({ data: d, kind: 'log', day: DAY }).body;
  assert.match(log, /דוד זר <span class="nt">⚠️ לא ברשימת המורשים<\/span>/);
  assert.equal(log.split('לא ברשימת המורשים').length - 1, 1);
  assert.deepEqual(errors, []);
});

test('arrival times: one tap today keeps the clock, a bulk mark or another day records none, and both undo', async (t) => {
  const { page, host, errors } = await session(t, camp());
  // One tap today: 10:00, late after 08:30.
  await page.click(card('k1'));
  let d = await savedDoc(host, (x) => x.times?.[DAY]?.k1, 'the tap');
  assert.deepEqual(d.times[DAY].k1, { in: '10:00' });
  assert.match(await page.textContent(`${card('k1')} .tm`), /🕗 10:00 ⏰ איחור/);

  // All the rest: marked, no times, and taken back by its message's button.
  await page.click('#allP');
  d = await savedDoc(host, (x) => Object.keys(x.att[DAY]).length === 4, 'all the rest');
  assert.deepEqual(d.att[DAY], { k1: 'p', k2: 'p', k3: 'p', k4: 'p' });
  assert.deepEqual(Object.keys(d.times[DAY]), ['k1']);
  assert.equal(await page.$$eval('#aKids .kc .late', (l) => l.length), 1, 'nobody else is late');
  assert.equal(await page.textContent('#toastText'), '✓ 3 ילדים סומנו ✓ הגיעו');
  await page.click('#toastBtns button');
  d = await savedDoc(host, (x) => Object.keys(x.att[DAY]).length === 1, 'the undo');
  assert.deepEqual(d.att[DAY], { k1: 'p' }, 'the kid tapped before stays');
  assert.equal(await page.$$eval('#aKids .kc.p', (l) => l.length), 1);

  // Yesterday: a tap and all the rest record no time.
  await page.click('#dPrev');
  await page.click(card('k2'));
  await page.click('#allP');
  d = await savedDoc(host, (x) => x.att['2026-06-30'] && Object.keys(x.att['2026-06-30']).length === 4, 'yesterday');
  assert.equal(d.times['2026-06-30'], undefined);
  assert.equal(await page.$$eval('#aKids .kc .tm', (l) => l.length), 0);
  assert.deepEqual(errors, []);
});

test('whom to call: the kids not marked after the start hour, and all the rest absent with an undo', async (t) => {
  const { page, host, errors } = await session(t, camp({ att: { [DAY]: { k1: 'p', k4: 'a' } } }));
  // 10:00 is after 08:30: the unmarked kids are listed with their phones.
  await page.waitForSelector('#aUn:not([hidden])');
  assert.equal(await page.textContent('#aUn h3'), 'לא סומנו (2)');
  assert.deepEqual(await page.$$eval('#aUn .who', (l) => l.map((e) => e.dataset.id)), ['k2', 'k3']);
  assert.match(await page.getAttribute('#aUn .who[data-id="k2"] a.wa', 'href'), /^https:\/\/wa\.me\/972521111111\?text=/);
  assert.equal(await page.textContent('#aMiss h3'), '✗ לא הגיעו היום (1)');
  // A tap marks k2: it leaves the list.
  await page.click(card('k2'));
  assert.deepEqual(await page.$$eval('#aUn .who', (l) => l.map((e) => e.dataset.id)), ['k3']);

  await page.click('#allA');
  let d = await savedDoc(host, (x) => x.att[DAY].k3 === 'a', 'all the rest absent');
  assert.deepEqual(d.att[DAY], { k1: 'p', k2: 'p', k3: 'a', k4: 'a' });
  assert.equal(await page.isVisible('#aUn'), false);
  assert.equal(await page.textContent('#aMiss h3'), '✗ לא הגיעו היום (2)');
  await page.click('#toastBtns button');
  d = await savedDoc(host, (x) => !x.att[DAY].k3, 'the undo');
  assert.deepEqual(d.att[DAY], { k1: 'p', k2: 'p', k4: 'a' });
  assert.equal(await page.textContent('#aUn h3'), 'לא סומנו (1)');

  // A day to come lists nobody as unmarked.
  await page.click('#dNext');
  assert.equal(await page.isVisible('#aUn'), false);
  assert.deepEqual(errors, []);
});

test('before the start hour the unmarked kids are nobody to call yet', async (t) => {
  const { page } = await session(t, camp(), new Date('2026-07-01T08:00:00+03:00'));
  await sleep(300);
  assert.equal(await page.isVisible('#aUn'), false);
});

test('the pick-up mode: search, only who is still here, rows that check out, the focus kept', async (t) => {
  const doc = present();
  doc.att[DAY].k4 = 'p';
  const { page, host, errors } = await session(t, doc);
  await pickupMode(page);
  // A row of "who is still here" opens the kid's check-out, through the same list of who may collect.
  await page.click('#puHere .who[data-id="k2"] b');
  await page.waitForSelector('#puDlg:not([hidden])');
  assert.match(await page.textContent('#puT'), /גל לוי/);
  await page.click('#puWho button[data-alone]');
  await savedDoc(host, (x) => x.times[DAY].k2?.out, 'the row\'s check-out');
  assert.equal(await page.textContent('#puN'), '3');

  // By keyboard: a check-out, then its undo, and the focus stays on the kid's card.
  await page.focus(pcard('k1'));
  await page.keyboard.press('Enter');
  await page.waitForSelector('#puDlg:not([hidden])');
  await page.click('#puWho button[data-i="0"]');
  await savedDoc(host, (x) => x.times[DAY].k1?.out, 'k1 collected');
  assert.equal(await focused(page), 'k1', 'the card keeps the focus after the check-out');
  await page.click('#toastBtns button');
  await savedDoc(host, (x) => !x.times[DAY].k1.out, 'the undo');
  assert.equal(await focused(page), 'k1', 'and after its undo');
  // Search: the cards of one name.
  await page.fill('#puQ', 'שי');
  assert.deepEqual(await page.$$eval('#puKids .pc', (l) => l.map((e) => e.dataset.id)), ['k4']);
  await page.fill('#puQ', '');
  // Only who is still here: the collected kid's card goes.
  await page.check('#puOnly');
  assert.deepEqual((await page.$$eval('#puKids .pc', (l) => l.map((e) => e.dataset.id))).sort(), ['k1', 'k3', 'k4']);
  // There a collected kid's card goes, and the focus moves on to the next card.
  await page.focus(pcard('k1'));
  await page.keyboard.press('Enter');
  await page.waitForSelector('#puDlg:not([hidden])');
  await page.click('#puWho button[data-i="1"]');
  await savedDoc(host, (x) => x.times[DAY].k1?.by === 'סבתא רחל', 'k1 collected by the grandmother');
  assert.equal(await page.$(pcard('k1')), null);
  assert.ok(['k3', 'k4'].includes(await focused(page)), 'the focus is on a card still here');

  assert.deepEqual(errors, []);
});

test('a refund asks about the price only beyond the credit, with the safe choice first', async (t) => {
  const pay = (id, amount) => ({ id, kid: 'k4', date: '2026-06-28', amount, method: 'cash', note: '' });
  const { page, host, errors } = await session(t, camp({ pays: [pay('p1', 700)] }));
  await page.click('label:has(input[name=tab][value=pay])');
  await page.click('#pRows tr[data-id="k4"]');
  await page.waitForSelector('#payDlg:not([hidden])');
  await page.waitForFunction(() => document.activeElement?.id === 'yAmt');
  await sleep(100); // and selected its text
  // Giving back the 100 paid too much: no question.
  await page.fill('#yAmt', '-100');
  await page.click('#ySave');
  let d = await savedDoc(host, (x) => x.pays.length === 2, 'the refund of the credit');
  assert.equal(await page.isVisible('#askDlg'), false);
  assert.equal(d.kids.find((k) => k.id === 'k4').price, null);
  // 200 beyond that: asked about those 200 only, and the first choice leaves the price.
  await page.fill('#yAmt', '-200');
  await page.click('#ySave');
  await page.waitForSelector('#askDlg:not([hidden])');
  const m = Core.money;
  assert.ok((await page.textContent('#askText')).includes(`ב-${m(200)} (מ-${m(600)} ל-${m(400)})`), 'only the difference');
  assert.equal(await page.textContent('#askYes'), 'רק החזר');
  assert.equal(await page.textContent('#askAlt'), '↩️ החזר והורדת המחיר');
  await page.click('#askAlt');
  d = await savedDoc(host, (x) => x.pays.length === 3, 'the second refund');
  assert.equal(d.kids.find((k) => k.id === 'k4').price, 400);
  assert.match(await page.textContent('#payInfo'), /שולם במלואו ✓$/, 'no false credit');
  assert.deepEqual(errors, []);
});

test('kids of one name: a search on the attendance screen, and group, class and parent beside the name', async (t) => {
  const { page, errors } = await session(t, camp());
  assert.equal(await page.textContent(`${card('k1')} .sm`), 'אריות · ג׳ · רות');
  assert.equal(await page.textContent(`${card('k3')} .sm`), 'נמרים · ה׳ · יעל');
  assert.equal(await page.textContent(`${card('k2')} .sm`), 'ג׳ · אריות', 'a name of its own keeps its line');
  await page.fill('#aQ', 'דן');
  assert.deepEqual(await page.$$eval('#aKids .kc', (l) => l.map((e) => e.dataset.id)), ['k1', 'k3']);
  await page.fill('#aQ', '054-222');
  assert.deepEqual(await page.$$eval('#aKids .kc', (l) => l.map((e) => e.dataset.id)), ['k3']);
  await page.fill('#aQ', '');
  assert.equal(await page.$$eval('#aKids .kc', (l) => l.length), 4);

  await page.click('label:has(input[name=tab][value=pay])');
  await page.click('#pRows tr[data-id="k3"]');
  await page.waitForSelector('#payDlg:not([hidden])');
  assert.equal(await page.textContent('#payWho'), 'נמרים · ה׳ · יעל');
  await page.click('#payDlg .x');
  await page.click('#pRows tr[data-id="k4"]');
  assert.equal(await page.isVisible('#payWho'), false, 'a name of its own needs no line');
  assert.deepEqual(errors, []);
});

test('the kids table by keyboard: Tab to a row, Enter opens it; Enter in the search opens the only match', async (t) => {
  const { page, errors } = await session(t, camp());
  await page.click('label:has(input[name=tab][value=kids])');
  await page.focus('#kAdd');
  // The table's scroller, then its first row (after the header).
  let hops = 0;
  while (await page.evaluate(() => !document.activeElement.closest('#kRows tr[data-id]')) && hops++ < 6) await page.keyboard.press('Tab');
  const first = await page.evaluate(() => document.activeElement.dataset.id);
  assert.ok(first, 'a row takes the focus');
  await page.keyboard.press('Tab');
  const second = await page.evaluate(() => document.activeElement.dataset.id);
  assert.notEqual(second, first, 'the next row is the next Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#kDlg:not([hidden])');
  assert.equal(await page.inputValue('#fName'), Core.byId(camp().kids, second).name);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), second, 'back on the row');

  await page.fill('#kQ', 'דן');
  await page.press('#kQ', 'Enter');
  await sleep(200);
  assert.equal(await page.isVisible('#kDlg'), false, 'two matches: Enter opens none');
  await page.fill('#kQ', 'שי');
  await page.press('#kQ', 'Enter');
  await page.waitForSelector('#kDlg:not([hidden])');
  assert.equal(await page.inputValue('#fName'), 'שי מור');
  assert.deepEqual(errors, []);
});
