// Money as a director meets it, against the real host: an amount past what is owed asks first,
// credits show as such on the row, the card and in the dialog, one total of what is still owed on
// the screen and the balances printout, a refund can lower the charge, a deletion can be undone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost, openPage, acceptedPrefs, openSession, savedDoc, sleep } = require('./support');
const Core = require('../../web/core.js');

const m = Core.money;

// A price of 1,450 with 10% off for a sibling: the Levi pair (1,450 and 1,305) paid 1,450 each,
// so the second has a credit of 145; Cohen paid in full; Mor paid nothing yet.
function camp() {
  const kid = (id, name, parent, phone1) => ({ id, name, cls: '', group: 'g1', parent, phone1, phone2: '', notes: '', price: null, disc: 0, active: true });
  return {
    groups: [{ id: 'g1', name: 'אריות', lead: '', phone: '', color: '#2c6be0', place: '' }],
    kids: [
      kid('a', 'נועה לוי', 'רחל לוי', '050-1234567'),
      kid('b', 'איתי לוי', 'רחל לוי', '050-1234567'),
      kid('c', 'יואב כהן', 'דנה כהן', '052-7654321'),
      kid('d', 'תמר מור', 'יעל מור', '054-1111111'),
    ],
    att: {},
    pays: [
      { id: 'p1', kid: 'a', date: '2026-06-28', amount: 1450, method: 'cash', note: '' },
      { id: 'p2', kid: 'b', date: '2026-06-28', amount: 1450, method: 'cash', note: '' },
      { id: 'p3', kid: 'c', date: '2026-06-28', amount: 1000, method: 'transfer', note: '' },
      { id: 'p4', kid: 'c', date: '2026-06-30', amount: 450, method: 'card', note: 'יתרה' },
    ],
    settings: { name: 'קייטנת הקיץ', from: '2026-06-28', to: '2026-07-23', days: [true, true, true, true, true, false, false], price: 1450, sib: 10, hours: '' },
  };
}

async function session(t, doc = camp()) {
  const { host, ...win } = await openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(doc) }, { viewport: { width: 1366, height: 768 } });
  await win.page.waitForSelector('#aKids .kc');
  await win.page.click('label:has(input[name=tab][value=pay])');
  await win.page.waitForSelector('#pRows tr[data-id]');
  return { host, ...win };
}

const saved = savedDoc;

const leftCell = (page, id) => page.textContent(`#pRows tr[data-id="${id}"] td:nth-child(7)`);
const owedCard = (page) => page.$eval('#pCards .kd:nth-child(4)', (c) => ({
  label: c.querySelector('.lb').textContent, value: c.querySelector('.vl').textContent,
  credit: c.querySelector('.crd') ? c.querySelector('.crd').textContent : '',
}));

async function openPay(page, id) {
  await page.click(`#pRows tr[data-id="${id}"] button`);
  await page.waitForSelector('#payDlg:not([hidden])');
}

test('credits show as such, and the total still owed is the one the balances printout gives', async (t) => {
  const { page, host } = await session(t);
  assert.deepEqual(await owedCard(page), { label: '⏳ יתרות (1)', value: m(1450), credit: `זיכוי (1): ${m(145)}` });
  assert.equal(await leftCell(page, 'b'), `זיכוי ${m(145)}`);
  assert.equal(await page.getAttribute('#pRows tr[data-id="b"] td:nth-child(7)', 'class'), 'n left cr');
  assert.equal(await leftCell(page, 'c'), '✓ שולם');
  // The same rule in the printout of balances, from the same document.
  const doc = JSON.parse(host.readData('data.json'));
  const debts = Core.kitParts({ data: doc, kind: 'debts' }).body;
  assert.ok(debts.includes('סה״כ ' + Core.kit.cash(1450)), 'the printout totals what is owed, as the card');
  assert.equal(Core.totals(Core.balances(Core.normalize(doc))).owed, 1450);

  await openPay(page, 'b');
  assert.match(await page.textContent('#payInfo'), new RegExp(`· זיכוי: ${m(145)}$`));
  // The receipt of the overpaid sibling names the credit.
  const rc = Core.kitParts({ data: doc, kind: 'receipt', kid: 'b' }).body;
  assert.ok(rc.includes('<td class="big">זיכוי</td><td class="big n">' + Core.kit.cash(145) + '</td>'));
  assert.doesNotMatch(rc, /שולם במלואו|נשאר לשלם/);
});

test('an amount past what is owed asks first and shows the credit it makes', async (t) => {
  const { page, host } = await session(t);
  await openPay(page, 'd');
  assert.equal(await page.inputValue('#yAmt'), '1450');
  await page.fill('#yAmt', '14500');
  await page.click('#ySave');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), 'הסכום גבוה ממה שנשאר לשלם');
  assert.equal(await page.textContent('#askText'),
    `לתמר מור נשאר לשלם ${m(1450)}. אחרי תשלום של ${m(14500)} יהיה זיכוי של ${m(13050)}. לרשום בכל זאת?`);
  // Declined: nothing recorded, the typed amount still there to correct.
  await page.keyboard.press('Escape');
  await sleep(400);
  assert.equal(JSON.parse(host.readData('data.json')).pays.length, 4);
  assert.equal(await page.inputValue('#yAmt'), '14500');
  assert.equal(await page.isVisible('#payDlg'), true);

  // What is owed exactly: no question.
  await page.fill('#yAmt', '1450');
  await page.click('#ySave');
  assert.equal(await page.isVisible('#askDlg'), false);
  await saved(host, (d) => d.pays.length === 5, 'the payment in full');
  // Now anything more is a credit: confirmed, recorded and shown.
  await page.fill('#yAmt', '100');
  await page.click('#ySave');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.match(await page.textContent('#askText'), new RegExp(`נשאר לשלם ${m(0)}\\. .* זיכוי של ${m(100)}\\.`));
  await page.click('#askYes');
  await saved(host, (d) => d.pays.length === 6 && d.pays[5].amount === 100, 'the extra payment');
  assert.match(await page.textContent('#payInfo'), new RegExp(`זיכוי: ${m(100)}$`));
  assert.equal(await leftCell(page, 'd'), `זיכוי ${m(100)}`);
  assert.deepEqual(await owedCard(page), { label: '⏳ יתרות (0)', value: m(0), credit: `זיכוי (2): ${m(245)}` });
});

test('a sibling\'s overpayment points to what the other still owes', async (t) => {
  const doc = camp();
  doc.pays = [{ id: 'p1', kid: 'a', date: '2026-06-28', amount: 1450, method: 'cash', note: '' }];
  const { page } = await session(t, doc);
  await openPay(page, 'a');
  await page.fill('#yAmt', '1305');
  await page.click('#ySave');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.match(await page.textContent('#askText'), new RegExp(`לאחים במשפחה נשאר לשלם ${m(1305)}`));
});

test('a refund to a family that left can lower the charge, so it owes nothing', async (t) => {
  const { page, host } = await session(t);
  await openPay(page, 'c');
  await page.fill('#yAmt', '-500');
  await page.click('#ySave');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), 'להוריד גם את המחיר?');
  assert.match(await page.textContent('#askText'), new RegExp(`מ-${m(1450)} ל-${m(950)}`));
  // the safe choice (the refund alone) comes first; lowering the price is the second
  assert.equal(await page.textContent('#askYes'), 'רק החזר');
  await page.click('#askAlt');
  const d = await saved(host, (x) => x.pays.length === 5, 'the refund');
  assert.equal(d.pays[4].amount, -500);
  assert.equal(d.kids.find((k) => k.id === 'c').price, 950);
  assert.equal(await page.textContent('#toastText'), `✓ נרשם החזר של ${m(500)}`);
  assert.match(await page.textContent('#payInfo'), /שולם במלואו ✓$/);
  assert.match(await page.textContent('#yList > div:last-child'), /^↩️ החזר · /);
  assert.equal(await leftCell(page, 'c'), '✓ שולם');
  assert.deepEqual(await owedCard(page), { label: '⏳ יתרות (1)', value: m(1450), credit: `זיכוי (1): ${m(145)}` });
  // The receipt names the refund and shows nothing left to pay.
  const rc = Core.kitParts({ data: d, kind: 'receipt', kid: 'c' }).body;
  assert.match(rc, /החזר \d+\.\d+\.\d{4} · מזומן/);
  assert.doesNotMatch(rc, /נשאר לשלם/);
});

test('a deleted payment can be taken back from its message', async (t) => {
  const { page, host } = await session(t);
  await openPay(page, 'c');
  await page.click('#yList > div:first-child button');
  let d = await saved(host, (x) => x.pays.length === 3, 'the deletion');
  assert.deepEqual(d.pays.map((p) => p.id), ['p1', 'p2', 'p4']);
  assert.equal(await page.textContent('#toastText'), `🗑 התשלום של ${m(1000)} מ-28.6.2026 נמחק.`);
  assert.ok(await page.$eval('#toast', (el) => !!el.closest('#payDlg')), 'the message shows inside the dialog');
  assert.equal(await leftCell(page, 'c'), m(1000));
  await page.click('#toastBtns button');
  d = await saved(host, (x) => x.pays.length === 4, 'the undo');
  assert.deepEqual(d.pays.map((p) => p.id), ['p1', 'p2', 'p3', 'p4'], 'back in its place');
  assert.equal(await page.$$eval('#yList > div', (r) => r.length), 2);
  assert.equal(await leftCell(page, 'c'), '✓ שולם');
});
