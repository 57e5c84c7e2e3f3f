// The attendance, kids and groups screens against the real host: each step is checked on the
// screen and in the "data.json" that the host wrote.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, openPage, acceptedPrefs, openSession, savedDoc, sleep } = require('./support');

const SUN_THU = [true, true, true, true, true, false, false];

function camp({ kids = [], groups = [], att = {}, pays = [], settings = {} } = {}) {
  return {
    kids, groups, att, pays,
    settings: { name: 'קייטנת בדיקה', from: '2026-06-28', to: '2026-07-09', days: SUN_THU, price: 600, sib: 10, hours: '', ...settings },
  };
}
const kid = (id, name, group, extra = {}) => ({
  id, name, cls: '', group, parent: '', phone1: '', phone2: '', notes: '', price: null, disc: 0, active: true, ...extra,
});
const grp = (id, name, color) => ({ id, name, lead: '', phone: '', color, place: '' });

// A small camp: two groups, four kids (one not registered).
function smallCamp(extra = {}) {
  return camp({
    groups: [grp('g1', 'אריות', '#2c6be0'), grp('g2', 'נמרים', '#2fa66a')],
    kids: [
      kid('k1', 'אבי כהן', 'g1', { cls: 'ג׳', parent: 'רות כהן', phone1: '050-1234567', phone2: '02-5555555', notes: 'אלרגי לבוטנים' }),
      kid('k2', 'בני לוי', 'g1', { cls: 'ד׳', parent: 'דנה לוי', phone1: '052-7654321' }),
      kid('k3', 'גדי שטרן', 'g2', { cls: 'ג׳', parent: 'משה שטרן', phone1: '054-1112222' }),
      kid('k4', 'דני ויס', 'g2', { active: false, parent: 'ויס', phone1: '053-9990000' }),
    ],
    ...extra,
  });
}

// Starts the host with the files, opens the main window and waits for the stored camp to be drawn.
async function session(t, files, opts) {
  const { host, ...win } = await openSession(t, { 'prefs.json': acceptedPrefs, ...files }, opts);
  const saves = [];
  win.page.on('request', (r) => { if (r.url().endsWith('/api/data')) saves.push(r.postData()); });
  await win.page.waitForLoadState('networkidle');
  return { host, ...win, saves };
}

const saved = savedDoc;

const cardClass = (page, id) => page.getAttribute(`#aKids .kc[data-id="${id}"]`, 'class');
const texts = (page, sel) => page.$$eval(sel, (l) => l.map((e) => e.textContent.trim()));

test('attendance: a card cycles through present, absent and unmarked, and the day goes when empty', async (t) => {
  const { page, host, errors } = await session(t, { 'data.json': JSON.stringify(smallCamp()) });
  await page.fill('#dPick', '2026-07-01');
  assert.equal(await page.textContent('#dTitle'), 'יום רביעי, 1.7.2026');
  assert.ok(!(await page.textContent('#dHeb')).includes('לא יום קייטנה'));
  // The unregistered kid has no card.
  assert.deepEqual(await page.$$eval('#aKids .kc', (l) => l.map((e) => e.dataset.id)), ['k1', 'k2', 'k3']);

  const steps = [
    { cls: 'kc p', mark: 'p', st: '✓' },
    { cls: 'kc a', mark: 'a', st: '✗' },
    { cls: 'kc', mark: undefined, st: '' },
  ];
  for (const s of steps) {
    await page.click('#aKids .kc[data-id="k1"]');
    assert.equal(await cardClass(page, 'k1'), s.cls);
    assert.equal(await page.textContent('#aKids .kc[data-id="k1"] .st'), s.st);
    const d = await saved(host, (d) => (d.att['2026-07-01'] || {}).k1 === s.mark, `has mark ${s.mark}`);
    if (s.mark === undefined) assert.ok(!('2026-07-01' in d.att), 'the emptied day is removed');
  }

  // With another kid marked that day, the day stays after the first kid's third click.
  await page.click('#aKids .kc[data-id="k2"]');
  for (let i = 0; i < 3; i++) await page.click('#aKids .kc[data-id="k1"]');
  const d = await saved(host, (d) => d.att['2026-07-01'] && !('k1' in d.att['2026-07-01']) && d.att['2026-07-01'].k2 === 'p', 'kept k2 only');
  assert.deepEqual(d.att['2026-07-01'], { k2: 'p' });
  assert.deepEqual(errors, []);
});

test('attendance: whom to call, counters, and "all the rest came" within a group', async (t) => {
  const doc = smallCamp({ att: { '2026-07-01': { k1: 'a' } } });
  const { page, host, errors } = await session(t, { 'data.json': JSON.stringify(doc) });
  await page.fill('#dPick', '2026-07-01');

  assert.deepEqual(await texts(page, '#aCnt .cnt'), ['🧒 3', '✓ הגיעו 0', '✗ לא הגיעו 1', 'לא סומנו 2']);
  assert.equal(await page.isVisible('#aMiss'), true);
  assert.equal(await page.textContent('#aMiss h3'), '✗ לא הגיעו היום (1)');
  assert.deepEqual(await texts(page, '#aMiss .who > *'), ['אבי כהן', 'אריות · רות כהן', '050-1234567💬 וואטסאפ', '02-5555555']);
  assert.equal(await page.textContent('#aKids .kc[data-id="k1"] .nt'), '⚠️ אלרגי לבוטנים');
  assert.equal(await page.textContent('#aKids .kc[data-id="k1"] .sm'), 'ג׳ · אריות');

  await page.click('#aGroups button[data-g="g1"]');
  assert.deepEqual(await page.$$eval('#aKids .kc', (l) => l.map((e) => e.dataset.id)), ['k1', 'k2']);
  await page.click('#allP');
  const d = await saved(host, (d) => d.att['2026-07-01'].k2 === 'p', 'marked k2');
  assert.deepEqual(d.att['2026-07-01'], { k1: 'a', k2: 'p' }, 'the absent kid stays absent, the other group untouched');
  assert.deepEqual(await texts(page, '#aCnt .cnt'), ['🧒 2', '✓ הגיעו 1', '✗ לא הגיעו 1']);

  // A day with no marks where nobody is shown: the day's map is still made, and normalisation
  // drops it again at the next load.
  await page.fill('#dPick', '2026-07-02');
  await page.click('#aGroups button[data-g="*"]');
  await page.click('#aKids .kc[data-id="k1"]');
  await page.click('#aKids .kc[data-id="k1"]');
  await page.click('#aKids .kc[data-id="k1"]');
  assert.equal(await page.isVisible('#aMiss'), false);
  assert.deepEqual(errors, []);
});

test('attendance: stepping over days that are not camp days, and days outside the camp', async (t) => {
  const { page, host } = await session(t, { 'data.json': JSON.stringify(smallCamp()) });
  const day = () => page.inputValue('#dPick');
  await page.fill('#dPick', '2026-07-02'); // Thursday
  await page.click('#dNext');
  assert.equal(await day(), '5.7.2026', 'Thursday → Sunday');
  await page.click('#dPrev');
  assert.equal(await day(), '2.7.2026', 'Sunday → Thursday');
  assert.equal(await page.isDisabled('#dToday'), false);
  await page.click('#dToday');
  assert.equal(await page.isDisabled('#dToday'), true);

  // A Saturday in the camp's range: shown as no camp day, but its cards can still be marked.
  await page.fill('#dPick', '2026-07-04');
  assert.match(await page.textContent('#dHeb'), / · לא יום קייטנה$/);
  // Outside the range as well.
  await page.fill('#dPick', '2026-08-03');
  assert.match(await page.textContent('#dHeb'), / · לא יום קייטנה$/);
  // The first mark there asks whether the day joins the camp; yes adds it and marks.
  await page.click('#aKids .kc[data-id="k3"]');
  await page.click('#askYes');
  const d = await saved(host, (d) => d.att['2026-08-03'] && d.att['2026-08-03'].k3 === 'p', 'marked a day outside the camp');
  assert.deepEqual(d.settings.extra, ['2026-08-03']);
});

test('attendance: with no weekday ticked, a step moves 14 days', async (t) => {
  const doc = smallCamp();
  doc.settings.days = [false, false, false, false, false, false, false];
  const { page } = await session(t, { 'data.json': JSON.stringify(doc) });
  await page.fill('#dPick', '2026-07-02');
  await page.click('#dNext');
  assert.equal(await page.inputValue('#dPick'), '16.7.2026');
  await page.click('#dPrev');
  await page.click('#dPrev');
  assert.equal(await page.inputValue('#dPick'), '18.6.2026');
});

test('attendance with the keyboard: Tab to a card, Space and Enter mark it, the focus stays', async (t) => {
  const { page, host } = await session(t, { 'data.json': JSON.stringify(smallCamp()) });
  await page.fill('#dPick', '2026-07-01');
  await page.focus('#allA'); // the last control before the cards
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'k1');
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'k2');
  const d = await saved(host, (d) => d.att['2026-07-01'] && d.att['2026-07-01'].k2 === 'a', 'marked by keys');
  assert.deepEqual(d.att['2026-07-01'], { k1: 'p', k2: 'a' });
});

test('an empty camp: the empty state, and the sample with 3 groups and 18 kids', async (t) => {
  const { page, host, errors } = await session(t, {});
  assert.equal(await page.textContent('#aKids .empty b'), 'עוד אין ילדים');
  assert.equal(await page.textContent('#aCnt'), '');
  assert.equal(await page.isVisible('#aMiss'), false);
  assert.equal(host.readData('data.json'), null, 'nothing is saved before a change');

  await page.click('#e2');
  const d = await saved(host, (d) => d.kids.length === 18, 'has the sample');
  assert.equal(d.groups.length, 3);
  assert.equal(await page.textContent('#toastText'), 'זו דוגמה. אפשר למחוק אותה: 🛟 גיבוי ← 🧹 קייטנה חדשה.');
  assert.equal(await page.locator('#aKids .kc').count(), 18);
  assert.deepEqual(errors, []);
});

test('the first kid from the empty state, "save and another" twice, editing and bad input', async (t) => {
  const { page, host, saves } = await session(t, { 'data.json': JSON.stringify(camp({ groups: [grp('g1', 'אריות', '#2c6be0'), grp('g2', 'נמרים', '#2fa66a')] })) });
  await page.click('#e1');
  assert.equal(await page.isVisible('#kDlg'), true);
  assert.equal(await page.isVisible('[data-p="kids"]'), true);
  assert.equal(await page.textContent('#kT'), '➕ ילד חדש');
  assert.equal(await page.inputValue('#fGroup'), 'g1', 'the first group for a new kid');
  assert.equal(await page.isChecked('#fActive'), true);
  assert.equal(await page.isVisible('#fDel'), false);

  // An empty name (spaces only) is refused: the field turns red, takes the focus, and the typed
  // values stay in the dialog; nothing is saved.
  await page.fill('#fName', '   ');
  await page.fill('#fParent', 'רות');
  await page.click('#fSave');
  assert.match(await page.getAttribute('#fName', 'class'), /\bbad\b/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'fName');
  assert.equal(await page.inputValue('#fParent'), 'רות');
  assert.equal(await page.isVisible('#kDlg'), true);
  await sleep(400);
  assert.equal(saves.length, 0);

  await page.fill('#fName', 'אבי כהן');
  await page.fill('#fCls', 'ב׳');
  await page.selectOption('#fGroup', 'g2');
  await page.fill('#fPh1', '050-1234567');
  await page.fill('#fPrice', '450');
  await page.click('#fSaveN');
  assert.equal(await page.isVisible('#kDlg'), true);
  assert.equal(await page.inputValue('#fName'), '');
  assert.equal(await page.inputValue('#fParent'), '');
  assert.equal(await page.inputValue('#fPh1'), '');
  assert.equal(await page.inputValue('#fPrice'), '');
  assert.equal(await page.inputValue('#fCls'), 'ב׳');
  assert.equal(await page.inputValue('#fGroup'), 'g2');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'fName');
  await page.fill('#fName', 'בני לוי');
  await page.click('#fSaveN');
  assert.equal(await page.isVisible('#kDlg'), true, 'open for a third');
  let d = await saved(host, (d) => d.kids.length === 2, 'has two kids');
  assert.deepEqual(d.kids.map((k) => [k.name, k.cls, k.group]), [['אבי כהן', 'ב׳', 'g2'], ['בני לוי', 'ב׳', 'g2']]);
  assert.equal(d.kids[0].price, 450);
  assert.equal(d.kids[1].price, null);
  assert.notEqual(d.kids[0].id, d.kids[1].id);
  await page.click('#kDlg [data-close="kDlg"]');
  assert.deepEqual(await texts(page, '#kRows tr td:nth-child(2)'), ['אבי כהן', 'בני לוי']);
  assert.equal(await page.textContent('#kN'), '2 רשומים');

  // Edit the second: rename, unregister.
  await page.click('#kRows tr:nth-child(2)');
  assert.equal(await page.textContent('#kT'), '✏️ בני לוי');
  assert.equal(await page.isVisible('#fSaveN'), false);
  assert.equal(await page.isVisible('#fDel'), true);
  assert.equal(await page.inputValue('#fPrice'), '', 'no special price shows empty');
  assert.equal(await page.inputValue('#fDisc'), '', 'no discount shows empty');
  await page.fill('#fName', '  בנימין   לוי ');
  await page.uncheck('#fActive');
  await page.click('#fSave');
  assert.equal(await page.isVisible('#kDlg'), false);
  d = await saved(host, (d) => d.kids[1].name === 'בנימין לוי', 'has the new name');
  assert.equal(d.kids.length, 2);
  assert.equal(d.kids[1].active, false);
  assert.equal(await page.textContent('#kN'), '1 רשומים');
  assert.match(await page.getAttribute('#kRows tr:nth-child(2)', 'class'), /\binact\b/);
});

test('deleting a kid drops its marks and payments, and saves at once', async (t) => {
  const doc = smallCamp({
    att: { '2026-07-01': { k1: 'p', k2: 'a' }, '2026-07-02': { k1: 'p' } },
    pays: [
      { id: 'p1', kid: 'k1', date: '2026-06-28', amount: 300, method: 'cash', note: '' },
      { id: 'p2', kid: 'k2', date: '2026-06-28', amount: 200, method: 'card', note: '' },
    ],
  });
  const { page, host } = await session(t, { 'data.json': JSON.stringify(doc) });
  await page.click('.tabs label:has(input[value=kids])');
  await page.click('#kRows tr[data-id="k1"]');
  await page.click('#fDel');
  assert.equal(await page.textContent('#askTitle'), 'למחוק את אבי כהן?');
  assert.equal(await page.textContent('#askYes'), '🗑 מחיקה');
  await page.click('#askYes');
  const d = await saved(host, (d) => d.kids.length === 3, 'dropped the kid');
  assert.deepEqual(d.att, { '2026-07-01': { k2: 'a' } });
  assert.deepEqual(d.pays.map((p) => p.id), ['p2']);
  assert.equal(await page.isVisible('#kDlg'), false);
  assert.equal(await page.locator('#kRows tr[data-id="k1"]').count(), 0);
});

test('kids table: search, group filter, running numbers, counts and the CSV file', async (t) => {
  const doc = smallCamp({ att: { '2026-07-01': { k1: 'p', k3: 'a' }, '2026-07-02': { k1: 'a' }, '2026-07-04': { k1: 'p' } } });
  doc.kids.push(kid('k5', 'Eli Levi', '', { parent: 'רות כהן', phone1: '03-1' }));
  const { page, host } = await session(t, { 'data.json': JSON.stringify(doc) });
  await page.click('.tabs label:has(input[value=kids])');
  const names = () => texts(page, '#kRows tr td:nth-child(2)');
  assert.equal(await page.textContent('#kN'), '4 רשומים');
  assert.deepEqual(await names(), ['אבי כהן', 'בני לוי', 'גדי שטרן', 'דני ויס', 'Eli Levi']);
  // Attendance counts only camp days: the Saturday mark of k1 is left out.
  assert.equal(await page.textContent('#kRows tr[data-id="k1"] td:nth-child(8)'), '1 ✓ · 1 ✗');
  assert.equal(await page.textContent('#kRows tr[data-id="k3"] td:nth-child(8)'), '0 ✓ · 1 ✗');
  assert.equal(await page.textContent('#kRows tr[data-id="k2"] td:nth-child(8)'), '');
  assert.equal(await page.textContent('#kRows tr[data-id="k5"] td:nth-child(4)'), 'בלי קבוצה');

  const cases = [
    { q: '02-555', want: ['אבי כהן'] }, // the second phone
    { q: '050', want: ['אבי כהן'] },
    { q: 'רות כהן', want: ['אבי כהן', 'Eli Levi'] }, // the parent's children
    { q: 'eli', want: [] }, // Latin letters are compared as typed
    { q: 'כהנ', want: [] }, // a final letter is not its plain form
    { q: '  לוי ', want: ['בני לוי'] },
  ];
  for (const c of cases) {
    await page.fill('#kQ', c.q);
    assert.deepEqual(await names(), c.want, c.q);
    assert.deepEqual(await texts(page, '#kRows .empty'), c.want.length ? [] : ['לא נמצא'], c.q);
  }
  await page.fill('#kQ', '');
  await page.selectOption('#kG', 'g2');
  assert.deepEqual(await names(), ['גדי שטרן', 'דני ויס']);
  assert.deepEqual(await texts(page, '#kRows tr td:nth-child(1)'), ['1', '2'], 'numbers restart for the filter');
  assert.equal(await page.textContent('#kN'), '4 רשומים', 'the count ignores the filter');

  await page.click('#kCsv');
  let files = [];
  for (let i = 0; i < 60 && !files.length; i++) {
    files = fs.existsSync(host.outputDir) ? fs.readdirSync(host.outputDir).filter((f) => f.endsWith('.csv')) : [];
    if (!files.length) await sleep(50);
  }
  assert.deepEqual(files, ['ילדים קייטנת בדיקה.csv']);
  const bytes = fs.readFileSync(path.join(host.outputDir, files[0]));
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString('utf8').split('\r\n');
  assert.equal(lines.length, 5, 'header and the four registered kids');
  assert.match(lines[0], /^שם,כיתה,קבוצה/);
});

test('groups: add, edit in place, delete, and split by class twice', async (t) => {
  const doc = smallCamp();
  // Classes in stored order C, A, C (ג׳, א׳, ג׳): the question and the new groups go in the
  // classes' own order, א׳ first.
  doc.kids = [
    kid('k1', 'אבי', 'g1', { cls: 'ג׳' }),
    kid('k2', 'בני', 'g1', { cls: 'א׳' }),
    kid('k3', 'גדי', 'g2', { cls: 'ג׳' }),
    kid('k4', 'דני', 'g2', { cls: '' }),
    kid('k5', 'זיו', '', { cls: 'ו׳', active: false }),
  ];
  const { page, host, saves } = await session(t, { 'data.json': JSON.stringify(doc) });
  // The attendance filter shows g2, which will be deleted below.
  await page.click('#aGroups button[data-g="g2"]');
  await page.click('.tabs label:has(input[value=grp])');
  assert.equal(await page.locator('#gList .gr').count(), 2);
  assert.deepEqual(await texts(page, '#gList .gr b'), ['2 ילדים', '2 ילדים']);

  // Typing a name letter by letter is saved once, 300 ms after the last letter.
  const name = page.locator('#gList .gr[data-id="g1"] input[data-k=name]');
  await name.fill('');
  await sleep(400);
  let d = await saved(host, () => true, 'exists');
  assert.equal(d.groups[0].name, 'אריות', 'an emptied name keeps the old one');
  const before = saves.length;
  await name.pressSequentially('כוכבים', { delay: 40 });
  d = await saved(host, (d) => d.groups[0].name === 'כוכבים', 'has the typed name');
  await sleep(400);
  assert.equal(saves.length, before + 1, 'one save for the whole word');
  await page.locator('#gList .gr[data-id="g1"] input[data-k=phone]').fill('  050-111  ');
  d = await saved(host, (d) => d.groups[0].phone === '050-111', 'has the phone');

  await page.click('#gAdd');
  assert.equal(await page.locator('#gList .gr').count(), 3);
  assert.equal(await page.evaluate(() => document.activeElement.value), 'קבוצה 3');
  await page.keyboard.type('צבים');
  d = await saved(host, (d) => d.groups.length === 3 && d.groups[2].name === 'צבים', 'has the new group');
  assert.equal(d.groups[2].color, '#d99a0c', 'the third colour of the palette');

  // Delete g2: its kids lose the group.
  await page.click('#gList .gr[data-id="g2"] [data-x]');
  assert.equal(await page.textContent('#askTitle'), 'למחוק את הקבוצה נמרים?');
  await page.click('#askYes');
  d = await saved(host, (d) => d.groups.length === 2, 'dropped g2');
  assert.deepEqual(d.kids.map((k) => k.group), ['g1', 'g1', '', '', '']);

  await page.click('#gAuto');
  assert.equal(await page.textContent('#askText'),
    'תיווצר קבוצה לכל כיתה (א׳, ג׳), וכל ילד יעבור לקבוצה של הכיתה שלו. אפשר לשנות אחר כך.');
  await page.click('#askYes');
  d = await saved(host, (d) => d.groups.length === 4, 'has the class groups');
  assert.deepEqual(d.groups.slice(2).map((g) => [g.name, g.color]), [['כיתה א׳', '#d99a0c'], ['כיתה ג׳', '#8a5bd8']]);
  const [ga, gc] = [d.groups[2].id, d.groups[3].id];
  assert.deepEqual(d.kids.map((k) => k.group), [gc, ga, gc, '', '']);

  await page.click('#gAuto');
  await page.click('#askYes');
  await sleep(500);
  d = JSON.parse(host.readData('data.json'));
  assert.equal(d.groups.length, 4, 'a second run makes no second group');
  assert.deepEqual(d.kids.map((k) => k.group), [gc, ga, gc, '', '']);

  // Back on attendance, the filter of the deleted group fell back to all groups.
  await page.click('.tabs label:has(input[value=att])');
  assert.equal(await page.getAttribute('#aGroups button.on', 'data-g'), '*');
});

test('groups by class with no classes says so and changes nothing', async (t) => {
  const { page, saves } = await session(t, { 'data.json': JSON.stringify(camp({ kids: [kid('k1', 'אבי', '')] })) });
  await page.click('.tabs label:has(input[value=grp])');
  assert.equal(await page.textContent('#gList .empty b'), 'עוד אין קבוצות');
  await page.click('#gAuto');
  assert.equal(await page.textContent('#toastText'), 'לילדים עוד אין כיתה. כותבים כיתה בכרטיס של כל ילד.');
  assert.match(await page.getAttribute('#toast', 'class'), /\bbad\b/);
  assert.equal(await page.isVisible('#askDlg'), false);
  await sleep(400);
  assert.equal(saves.length, 0);
});

test('a failed save shows the host\'s message, and the next change saves everything', async (t) => {
  const { page, host } = await session(t, { 'data.json': JSON.stringify(smallCamp()) });
  // A folder where data.json should be: the host cannot replace it.
  const dataPath = path.join(host.configDir, 'data.json');
  fs.rmSync(dataPath);
  fs.mkdirSync(dataPath);
  fs.writeFileSync(path.join(dataPath, 'x'), '');
  await page.fill('#dPick', '2026-07-01');
  await page.click('#aKids .kc[data-id="k1"]');
  await page.waitForSelector('#toast.bad:not([hidden])');
  assert.equal(await page.textContent('#toastText'), 'השמירה לא הצליחה: השמירה לא הצליחה');
  assert.equal(await cardClass(page, 'k1'), 'kc p', 'the mark stays in the page');

  fs.rmSync(dataPath, { recursive: true });
  await page.click('#aKids .kc[data-id="k2"]');
  const d = await saved(host, (d) => d.att['2026-07-01'] && d.att['2026-07-01'].k2 === 'p', 'saved again');
  assert.deepEqual(d.att['2026-07-01'], { k1: 'p', k2: 'p' });
});

// A camp big enough that its document is far beyond what a closing window may send keep-alive.
function bigCamp() {
  const groups = [];
  for (let g = 0; g < 100; g++) groups.push(grp(`g${g}`, `קבוצה ${g + 1}`, '#2c6be0'));
  const kids = [];
  for (let i = 0; i < 3000; i++) {
    kids.push(kid(`k${i}`, `ילד מספר ${i}`, `g${i % 100}`, { cls: 'ג׳', parent: `הורה ${i}`, phone1: `050-${1000000 + i}` }));
  }
  const att = {};
  for (const day of ['2026-06-28', '2026-06-29', '2026-06-30']) {
    att[day] = {};
    for (const k of kids) att[day][k.id] = 'p';
  }
  return camp({ groups, kids, att });
}

for (const size of ['small', 'big']) {
  test(`closing the window within 300 ms of typing still saves (${size} camp)`, async (t) => {
    const doc = size === 'big' ? bigCamp() : smallCamp();
    const { page, host } = await session(t, { 'data.json': JSON.stringify(doc) });
    await page.click('.tabs label:has(input[value=grp])');
    await page.locator('#gList .gr[data-id="g1"] input[data-k=lead]').pressSequentially('יוסי', { delay: 20 });
    await page.close({ runBeforeUnload: true });
    // Either the closing save landed, or the draft it left is applied by the next window.
    const win = await openPage(host);
    t.after(() => win.close());
    const d = await saved(host, (d) => d.groups.find((g) => g.id === 'g1').lead === 'יוסי', 'has the counsellor');
    assert.equal(d.kids.length, doc.kids.length);
  });
}

test('attendance of a big camp: every card comes in, and marks given meanwhile stay', async (t) => {
  const { page, host } = await session(t, { 'data.json': JSON.stringify(bigCamp()) });
  await page.fill('#dPick', '2026-07-01');
  // Marked at once, before the cards beyond the first screenful are in.
  await page.evaluate(() => document.querySelector('#aKids .kc').click());
  await page.waitForFunction(() => document.querySelectorAll('#aKids .kc').length === 3000);
  const first = await page.getAttribute('#aKids .kc >> nth=0', 'data-id');
  assert.equal(await cardClass(page, first), 'kc p');
  await page.click('#aKids .kc >> nth=2999');
  const last = await page.getAttribute('#aKids .kc >> nth=2999', 'data-id');
  const d = await saved(host, (d) => d.att['2026-07-01'] && Object.keys(d.att['2026-07-01']).length === 2, 'has both marks');
  assert.deepEqual(d.att['2026-07-01'], { [first]: 'p', [last]: 'p' });
  assert.deepEqual(await texts(page, '#aCnt .cnt'), ['🧒 3000', '✓ הגיעו 2', '✗ לא הגיעו 0', 'לא סומנו 2998']);
});

test('the kids table of a big camp comes in as it scrolls, and keeps its rows after an edit', async (t) => {
  const { page, host } = await session(t, { 'data.json': JSON.stringify(bigCamp()) });
  await page.click('.tabs label:has(input[value=kids])');
  const rows = () => page.locator('#kRows tr').count();
  const first = await rows();
  assert.ok(first > 0 && first < 3000, `${first} rows at first`);
  const frame = page.locator('.tscroll:has(#kRows)');
  await frame.evaluate((f) => { f.scrollTop = f.scrollHeight; f.dispatchEvent(new Event('scroll')); });
  const more = await rows();
  assert.ok(more > first, `${more} rows after scrolling`);
  // Editing the last row in keeps the rows in, so the table stays where it was scrolled to.
  await page.click(`#kRows tr:nth-child(${more})`);
  await page.fill('#fNotes', 'הערה חדשה');
  const before = await rows();
  await page.click('#fSave');
  assert.equal(await rows(), before);
  await saved(host, (d) => d.kids.some((k) => k.notes === 'הערה חדשה'), 'has the note');
  await page.fill('#kQ', 'ילד מספר 2999');
  assert.deepEqual(await texts(page, '#kRows tr td:nth-child(2)'), ['ילד מספר 2999']);
});

test('a closing window\'s draft of a big camp is applied at the next start and then cleared', async (t) => {
  const doc = bigCamp(), text = JSON.stringify(doc);
  const { page, host } = await session(t, { 'data.json': text });
  await page.fill('#dPick', '2026-07-01');
  await page.click('#aGroups button[data-g="g5"]');
  // The host cannot replace data.json now (a folder stands in its place), so only the draft can
  // carry the marks over the closing.
  const dataPath = path.join(host.configDir, 'data.json');
  fs.rmSync(dataPath);
  fs.mkdirSync(dataPath);
  fs.writeFileSync(path.join(dataPath, 'x'), '');
  await page.click('#aKids .kc[data-id="k5"]');
  await page.click('#aKids .kc[data-id="k105"]');
  await page.click('#aKids .kc[data-id="k105"]');
  await page.close({ runBeforeUnload: true });
  let draft = null;
  for (let i = 0; i < 60 && !draft; i++) {
    draft = host.readData('draft.json');
    if (!draft) await sleep(50);
  }
  assert.ok(draft && draft.length < 64 * 1024, `a small draft was written (${draft && draft.length} bytes)`);
  fs.rmSync(dataPath, { recursive: true });
  fs.writeFileSync(dataPath, text);

  const win = await openPage(host);
  t.after(() => win.close());
  const d = await saved(host, (d) => d.att['2026-07-01'] !== undefined, 'has the marks of the closed window');
  assert.deepEqual(d.att['2026-07-01'], { k5: 'p', k105: 'a' });
  assert.equal(d.kids.length, 3000);
  for (let i = 0; i < 60 && host.readData('draft.json') !== 'null'; i++) await sleep(50);
  assert.equal(host.readData('draft.json'), 'null', 'the draft is cleared once applied');
});

test('a draft made against another version of data.json is dropped, not applied', async (t) => {
  const doc = smallCamp();
  const draft = { tavlinorDraft: 1, target: 'x', steps: [{ base: 'not-this-one', ops: { s: [['kids', { v: [] }]], d: [] } }] };
  const { page, host } = await session(t, { 'data.json': JSON.stringify(doc), 'draft.json': JSON.stringify(draft) });
  for (let i = 0; i < 60 && host.readData('draft.json') !== 'null'; i++) await sleep(50);
  assert.equal(host.readData('draft.json'), 'null');
  assert.equal(await page.locator('#aKids .kc').count(), 3);
  assert.equal(host.readData('data.json'), JSON.stringify(doc), 'nothing saved');
});

test('accessibility: no serious or critical finding on the attendance, kids and groups screens', async (t) => {
  const { AxeBuilder } = require('@axe-core/playwright');
  const doc = smallCamp({ att: { '2026-07-01': { k1: 'a', k2: 'p' } } });
  const { page } = await session(t, { 'data.json': JSON.stringify(doc) });
  const audit = async (what) => {
    const r = await new AxeBuilder({ page }).analyze();
    const bad = r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], what);
  };
  await page.fill('#dPick', '2026-07-01');
  assert.equal(await page.isVisible('#aMiss'), true);
  await audit('attendance with the absent box');
  await page.click('.tabs label:has(input[value=kids])');
  await audit('kids table');
  await page.click('.tabs label:has(input[value=grp])');
  await audit('groups list');
  await page.click('#gList .gr[data-id="g1"] [data-x]');
  await audit('the question of deleting a group');
});

test('first run: the sample question, starting empty goes to the settings, and a camp already there is never offered to be replaced', async (t) => {
  for (const c of [{ data: null, asked: true }, { data: smallCamp(), asked: false }]) {
    const host = await startHost({ files: c.data ? { 'data.json': JSON.stringify(c.data) } : {} });
    const win = await openPage(host);
    try {
      const { page } = win;
      await page.waitForSelector('#about:not([hidden])');
      await page.check('#agree');
      await page.click('#startBtn');
      await sleep(300);
      assert.equal(await page.isVisible('#askDlg'), c.asked);
      if (c.asked) {
        assert.equal(await page.textContent('#askTitle'), 'להתחיל עם דוגמה?');
        await page.click('#askAlt');
        assert.equal(await page.isVisible('[data-p="set"]'), true, 'where a camp begins: its name and dates');
        assert.equal(await page.isChecked('.tabs input[value=set]'), true);
      } else {
        assert.equal(await page.locator('#aKids .kc').count(), 3);
      }
      await sleep(400);
      const d = host.readData('data.json');
      assert.equal(d, c.data ? JSON.stringify(c.data) : null, 'nothing saved');
    } finally {
      await win.close();
      await host.stop();
    }
  }
});

test('a change made before the stored camp arrives never overwrites it', async (t) => {
  const doc = smallCamp();
  const { page, host, context } = await session(t, { 'data.json': JSON.stringify(doc) });
  let release;
  const held = new Promise((r) => { release = r; });
  await context.route('**/api/state', async (r) => { await held; await r.continue(); });
  await page.reload({ waitUntil: 'load' });
  // The blank stand-in shows its empty state; taking the sample there must not replace the camp.
  await page.click('#e2');
  await sleep(500);
  assert.equal(host.readData('data.json'), JSON.stringify(doc));
  release();
  await page.waitForFunction(() => document.querySelectorAll('#aKids .kc').length === 3);
  await sleep(400);
  assert.equal(host.readData('data.json'), JSON.stringify(doc));
});

test('a dialog taller than the window scrolls inside its panel; the page behind stays put', async (t) => {
  const { page } = await session(t, { 'data.json': JSON.stringify(smallCamp()) }, { viewport: { width: 700, height: 420 } });
  await page.click('.tabs label:has(input[value=kids])');
  const pageY = () => page.evaluate(() => window.scrollY);
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight + 20), 'the page itself can scroll');
  await page.click('#kRows tr[data-id="k1"]');
  await page.waitForSelector('#kDlg:not([hidden])');
  const panel = await page.$('#kDlg .dlg');
  const box = await panel.boundingBox();
  // Past the panel's end, and over the veil beside it.
  for (const [x, y] of [[box.x + box.width / 2, box.y + box.height / 2], [box.x / 2, box.y + 40]]) {
    await page.mouse.move(x, y);
    for (let i = 0; i < 8; i++) await page.mouse.wheel(0, 400);
    await sleep(300);
    assert.equal(await pageY(), 0, `wheel at ${Math.round(x)},${Math.round(y)}`);
  }
  assert.equal(await panel.evaluate((e) => e.scrollTop + e.clientHeight >= e.scrollHeight - 1 && e.scrollTop > 0), true, 'the panel scrolled to its end');
  await page.keyboard.press('Escape');
  await page.mouse.move(350, 30);
  await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => window.scrollY > 0); // with the dialog closed the page scrolls again
});
