// Registration lists brought in through the kids screen from files a spreadsheet program made,
// and the camp taken out as an Excel workbook that LibreOffice opens and reads back.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startHost, openPage, acceptedPrefs, programs, openSession, savedDoc, sleep } = require('./support');

const FIX = path.join(__dirname, '..', 'fixtures', 'import');

const kid = (id, name, group, extra = {}) => ({
  id, name, cls: '', group, parent: '', phone1: '', phone2: '', notes: '', price: null, disc: 0, active: true, ...extra,
});
// One group the file also names, and one child the file lists again with the same phone.
const CAMP = {
  kids: [kid('k1', 'מאיה פרץ', 'g1', { phone1: '054-1112222' })],
  groups: [{ id: 'g1', name: 'אריות', lead: '', phone: '', color: '#2c6be0', place: '' }],
  att: {},
  pays: [],
  settings: { name: 'קייטנת בדיקה', from: '2026-06-28', to: '2026-07-09', days: [true, true, true, true, true, false, false], price: 600, sib: 10, hours: '' },
};

async function session(t, doc = CAMP) {
  const { host, ...win } = await openSession(t, { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(doc) });
  await win.page.waitForLoadState('networkidle');
  await win.page.click('label:has(input[value="kids"])');
  return { host, ...win };
}

const saved = savedDoc;

// Opens the import dialog and gives it a file: a fixture's name, or {name, buffer}.
async function choose(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#kImp')]);
  const f = typeof file === 'string'
    ? { name: file, mimeType: 'application/octet-stream', buffer: fs.readFileSync(path.join(FIX, file)) }
    : { mimeType: 'application/octet-stream', ...file };
  await chooser.setFiles(f);
  await page.waitForFunction(() => document.getElementById('impSum').textContent !== '');
}

const fields = (page) => page.$$eval('#impPrev select[data-col]', (l) => l.map((s) => s.value));
const skips = (page) => page.$$eval('#impSkip:not([hidden]) li', (l) => l.map((e) => e.textContent));
const firstRow = (page) => page.$$eval('#impPrev tbody tr:first-child td', (l) => l.map((e) => e.textContent));
const people = (d) => d.kids.map((k) => [k.name, k.parent, k.phone1, k.phone2, k.notes]);

test('an Excel workbook: sheet choice, guessed fields, summary, one import and its undo', async (t) => {
  const { page, host, errors } = await session(t);
  await choose(page, 'registration.xlsx');

  assert.equal(await page.isVisible('#impSheetL'), true);
  assert.deepEqual(await page.$$eval('#impSheet option', (l) => l.map((o) => o.textContent)), ['הרשמה', 'מדריכים']);
  assert.deepEqual(await fields(page), ['first', 'last', 'cls', 'group', 'parent', 'phone1', 'phone2', 'notes', 'notes', '']);
  assert.deepEqual(await page.$$eval('#impPrev tbody tr:first-child td', (l) => l.map((e) => e.textContent)),
    ['נועה', 'לוי', 'ב׳', 'אריות', 'רונית לוי', '501234567', '052-7654321', '', 'בוטנים', '05/03/2017']);
  // נועה is twice in the file, מאיה already in the camp; אריות exists, so no group is new.
  assert.equal(await page.textContent('#impSum'), '5 שורות בקובץ. בייבוא: נוספו 3 ילדים, 2 כבר היו.');
  assert.deepEqual(await skips(page), ['שורה 4 (מאיה פרץ, +972-54-1112222): כבר בקייטנה (אותו שם ואותו טלפון)',
    'שורה 6 (נועה לוי, 0501234567): כמו שורה 2 בקובץ']);

  // The other sheet has no column of names: nothing can be imported from it.
  await page.selectOption('#impSheet', '1');
  await page.waitForFunction(() => document.querySelectorAll('#impPrev select[data-col]').length === 2);
  assert.equal(await page.textContent('#impSum'), 'בוחרים איזו עמודה היא שם הילד/ה.');
  assert.equal(await page.isDisabled('#impGo'), true);
  await page.selectOption('#impSheet', '0');
  await page.waitForFunction(() => document.querySelectorAll('#impPrev select[data-col]').length === 10);

  // A column left out of the import.
  await page.selectOption('#impPrev select[data-col="6"]', '');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 4, 'has the imported kids');
  assert.deepEqual(d.kids.slice(1).map((k) => [k.name, k.cls, k.group, k.parent, k.phone1, k.phone2, k.notes]), [
    ['נועה לוי', 'ב׳', 'g1', 'רונית לוי', '0501234567', '', 'בוטנים'],
    ['איתי כהן', 'ג׳', 'g1', 'דני כהן', '050-2223333', '', 'אוסף סבתא\nביום ראשון'],
    ['יונתן אזולאי', 'ב׳', '', 'משה אזולאי', '039876543', '', 'חלב'],
  ]);
  assert.equal(d.groups.length, 1);
  assert.equal(await page.isHidden('#impDlg'), true);
  assert.equal(await page.textContent('#toastText'), '✓ נוספו 3 ילדים, 2 כבר היו. ' +
    'שורה 4 (מאיה פרץ, +972-54-1112222): כבר בקייטנה (אותו שם ואותו טלפון); שורה 6 (נועה לוי, 0501234567): כמו שורה 2 בקובץ.');
  assert.equal(await page.textContent('#kN'), '4 רשומים');

  await page.click('#toastBtns button');
  const back = await saved(host, (d) => d.kids.length === 1, 'is back to the camp before the import');
  assert.deepEqual(back, CAMP);
  assert.equal(await page.textContent('#kN'), '1 רשומים');
  assert.deepEqual(errors, []);
});

test('text files: windows-1255 with semicolons, UTF-8 with its mark, tabs; new groups are made', async (t) => {
  const { page, host, errors } = await session(t);
  for (const file of ['registration-1255.csv', 'registration-utf8.csv', 'registration-tab.txt']) {
    await choose(page, file);
    assert.equal(await page.isHidden('#impSheetL'), true, file);
    assert.equal(await page.textContent('#impPrev tbody tr:nth-child(3) td:nth-child(4)'), 'דולפינים', file);
    assert.equal(await page.textContent('#impSum'), '5 שורות בקובץ. בייבוא: נוספו 3 ילדים, 2 כבר היו.', file);
    await page.click('#impDlg .foot [data-close]');
  }
  // The same file once more with מאיה gone from the camp: her group is new.
  await page.click('#kRows tr[data-id="k1"]');
  await page.click('#fDel');
  await page.click('#askYes');
  await saved(host, (d) => d.kids.length === 0, 'lost the kid');
  await choose(page, 'registration-1255.csv');
  assert.equal(await page.textContent('#impSum'), '5 שורות בקובץ. בייבוא: נוספו 4 ילדים, ילד אחד כבר היה, קבוצה חדשה אחת.');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 4, 'has the imported kids');
  assert.deepEqual(d.groups.map((g) => g.name), ['אריות', 'דולפינים']);
  assert.equal(d.kids.find((k) => k.name === 'מאיה פרץ').group, d.groups[1].id);
  assert.deepEqual(errors, []);
});

test('before the stored camp has arrived, nothing is imported into the blank stand-in', async (t) => {
  const { page, host, errors } = await session(t);
  // The start-up state held back: the page shows the blank camp meanwhile.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/state', async (route) => { await held; await route.continue(); });
  await page.reload();
  await page.click('label:has(input[value="kids"])');
  await choose(page, 'registration-utf8.csv');
  await page.click('#impGo');
  assert.equal(await page.textContent('#toastText'), 'הקייטנה עוד נטענת. נסו שוב בעוד רגע.');
  assert.equal(await page.isVisible('#impDlg'), true, 'the dialog stays for another try');
  release();
  await page.waitForFunction(() => document.getElementById('kN').textContent === '1 רשומים');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 4, 'has the imported kids');
  assert.equal(d.kids[0].name, 'מאיה פרץ');
  assert.deepEqual(errors, []);
});

test('a workbook with a value far out: empty rows and far columns are left out', async (t) => {
  const { page, errors } = await session(t);
  await choose(page, 'sparse.xlsx');
  assert.deepEqual(await fields(page), ['name', 'phone1']);
  assert.deepEqual(await page.$$eval('#impPrev tbody td', (l) => l.map((e) => e.textContent)), ['רון', '050-1111111', 'גל', '']);
  assert.equal(await page.textContent('#impSum'), '2 שורות בקובץ. בייבוא: נוספו 2 ילדים.');
  assert.deepEqual(errors, []);
});

test('files that cannot be read get their message, and the camp stays as it was', async (t) => {
  const { page, host, errors } = await session(t);
  const xlsx = fs.readFileSync(path.join(FIX, 'registration.xlsx'));
  const cases = [
    [{ name: 'photo.png', buffer: fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'logo.png')) }, 'אפשר לייבא רק קובץ Excel ‏(xlsx), גיליון של LibreOffice ‏(ods) או CSV. את הקובץ הזה אי אפשר לקרוא.'],
    [{ name: 'old.xls', buffer: Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0]) }, 'זה קובץ Excel ישן (xls). שומרים אותו ב-Excel בשם, כ״חוברת עבודה של Excel״ (xlsx) או כ-CSV, ומייבאים שוב.'],
    [{ name: 'cut.xlsx', buffer: xlsx.subarray(0, xlsx.length - 100) }, 'הקובץ פגום ואי אפשר לקרוא אותו.'],
    [{ name: 'locked.xlsx', buffer: Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0]) }, 'הקובץ מוגן בסיסמה. שומרים אותו בלי סיסמה ומייבאים שוב.'],
    [{ name: 'fixture.fods.zip', buffer: spawnSync('zip', ['-q', '-j', '-', path.join(FIX, 'sparse.fods')]).stdout }, 'אפשר לייבא רק קובץ Excel ‏(xlsx), גיליון של LibreOffice ‏(ods) או CSV. את הקובץ הזה אי אפשר לקרוא.'],
    [{ name: 'empty.csv', buffer: Buffer.alloc(0) }, 'אין בקובץ שורות לייבא.'],
    [{ name: 'heads.csv', buffer: Buffer.from('שם,כיתה\r\n,\r\n') }, 'אין בקובץ שורות לייבא.'],
  ];
  // A workbook whose sheet's packed data is spoiled: the directory reads, the sheet does not.
  const spoiled = Buffer.from(xlsx);
  const at = spoiled.indexOf('xl/worksheets/sheet1.xml');
  for (let i = at + 60; i < at + 160; i++) spoiled[i] ^= 0x5a;
  cases.push([{ name: 'spoiled.xlsx', buffer: spoiled }, 'הקובץ פגום ואי אפשר לקרוא אותו.']);
  const before = host.readData('data.json');
  for (const [file, msg] of cases) {
    await choose(page, file);
    assert.equal(await page.textContent('#impSum'), msg, file.name);
    assert.equal(await page.isDisabled('#impGo'), true, file.name);
    assert.equal(await page.isHidden('#impPrev'), true, file.name);
    await page.click('#impDlg .foot [data-close]');
  }
  await sleep(500);
  assert.equal(host.readData('data.json'), before);
  assert.deepEqual(errors, []);
});

test('the camp to Excel: kids and payments sheets, right to left, phones keep their zero', async (t) => {
  const doc = JSON.parse(JSON.stringify(CAMP));
  doc.kids.push(kid('k2', 'נועה לוי', '', { phone1: '0501234567', phone2: '+972-52-7654321', notes: '=HYPERLINK("x")', disc: 50 }));
  doc.pays.push({ id: 'p1', kid: 'k2', date: '2026-06-30', amount: 275.5, method: 'transfer', note: 'חצי' });
  const { page, host, errors } = await session(t, doc);
  await page.click('#kXlsx');
  await page.waitForFunction(() => document.getElementById('toastText').textContent.startsWith('קובץ ה-Excel נשמר'));
  const file = path.join(host.outputDir, 'ילדים קייטנת בדיקה.xlsx');
  assert.ok(fs.existsSync(file), 'the workbook is in the output folder');
  // The opener is started without waiting for it, so its launch may be logged a moment later.
  const openedFile = () => host.launches().some((l) => l.program === programs.files && l.args.includes(host.hostPath(file)));
  for (let i = 0; i < 60 && !openedFile(); i++) await sleep(50);
  assert.ok(openedFile(), 'and opened for the user');

  const zip = spawnSync('unzip', ['-p', file, 'xl/worksheets/sheet1.xml'], { encoding: 'utf8' });
  assert.match(zip.stdout, /<sheetView rightToLeft="1"/);
  assert.match(zip.stdout, /<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"\/>/);

  // LibreOffice reads the workbook back: each sheet to CSV, as a user's spreadsheet shows it
  // (filter options: comma, double quote, UTF-8, ..., the 9th "as shown", the 12th the sheet).
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-xlsx-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const sheets = [];
  for (const n of [1, 2]) {
    const r = spawnSync('soffice', [`-env:UserInstallation=file://${work}/profile`, '--headless', '--convert-to',
      `csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,${n}`, '--outdir', work, file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const out = fs.readdirSync(work).filter((f) => f.endsWith('.csv'));
    assert.equal(out.length, 1, out.join());
    sheets.push(fs.readFileSync(path.join(work, out[0]), 'utf8').trim().split('\n'));
    fs.rmSync(path.join(work, out[0]));
  }
  assert.deepEqual(sheets[0], [
    'שם,כיתה,קבוצה,הורה,טלפון,טלפון נוסף,הערות,מחיר,שולם,יתרה,ימי נוכחות,חיסורים',
    'מאיה פרץ,,אריות,,054-1112222,,,600,0,600,0,0',
    'נועה לוי,,,,0501234567,+972-52-7654321,"=HYPERLINK(""x"")",550,275.5,274.5,0,0',
  ]);
  assert.deepEqual(sheets[1], ['תאריך,ילד/ה,סכום,אמצעי תשלום,הערה', '30/06/2026,נועה לוי,275.5,העברה,חצי']);
  assert.deepEqual(errors, []);
});

// ---- files as secretaries and forms make them ----

test('short headers: siblings on one phone are both added; every row left out is named with its reason', async (t) => {
  const { page, host, errors } = await session(t);
  await choose(page, 'siblings-1255.csv');
  assert.deepEqual(await fields(page), ['first', 'last', 'cls', 'phone1', 'parent']);
  assert.equal(await page.textContent('#impSum'), '6 שורות בקובץ. בייבוא: נוספו 3 ילדים, 2 כבר היו. שורה אחת בלי שם לא נוספה.');
  assert.deepEqual(await skips(page), [
    'שורה 5 (נועה כהן, 050-1234567): כמו שורה 2 בקובץ',
    'שורה 6 (053-1111111): אין בה שם',
    'שורה 7 (מאיה פרץ, 054-1112222): כבר בקייטנה (אותו שם ואותו טלפון)',
  ]);
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 4, 'has the imported kids');
  assert.deepEqual(people(d).slice(1), [
    ['נועה כהן', 'רחל כהן', '050-1234567', '', ''],
    ['יואב כהן', 'רחל כהן', '050-1234567', '', ''],
    ['אורי לוי', 'דנה לוי', '052-7654321', '', ''],
  ]);
  assert.deepEqual(errors, []);
});

test('a full-name formula column beside first and family names: one name each, shown before the import', async (t) => {
  const { page, host, errors } = await session(t);
  await choose(page, 'fullname.xlsx');
  assert.deepEqual(await fields(page), ['', '', 'name', 'phone1']);
  assert.deepEqual(await page.$$eval('#impPrev tbody tr:first-child td', (l) => l.map((e) => e.className)), ['off', 'off', '', '']);
  assert.equal(await page.textContent('#impSum'), '3 שורות בקובץ. בייבוא: נוספו 3 ילדים.');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 4, 'has the imported kids');
  assert.deepEqual(d.kids.slice(1).map((k) => k.name), ['נועה כהן', 'יואב כהן', 'אורי לוי']);
  assert.deepEqual(errors, []);
});

test('a hidden old-phone column and a hidden row are left out unless picked; the visible phone is the phone', async (t) => {
  const { page, host, errors } = await session(t, { ...CAMP, kids: [] });
  await choose(page, 'hidden.xlsx');
  assert.deepEqual(await fields(page), ['first', 'last', '', 'phone1', 'group']);
  assert.equal(await page.textContent('#impPrev th:nth-child(3) .hd'), 'טלפון ישן (מוסתרת)');
  assert.equal(await page.textContent('#impSum'), '13 שורות בקובץ. בייבוא: נוספו 12 ילדים. שורה מוסתרת אחת לא נוספה.');
  assert.deepEqual(await skips(page), ['שורה 7 (רון בוטל, 050-1000099): שורה מוסתרת בגיליון']);
  assert.equal(await page.isVisible('#impHidL'), true);
  // Picked, the hidden row comes in too; left again, it stays out.
  await page.check('#impHid');
  assert.equal(await page.textContent('#impSum'), '13 שורות בקובץ. בייבוא: נוספו 13 ילדים.');
  await page.uncheck('#impHid');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 12, 'has the imported kids');
  assert.equal(new Set(d.kids.map((k) => k.phone1)).size, 11);
  assert.ok(d.kids.every((k) => k.phone1.startsWith('050-') && k.phone2 === ''));
  assert.ok(!d.kids.some((k) => k.name === 'רון בוטל'));
  assert.deepEqual(errors, []);
});

test("a form's allergies question goes to the notes and the parents' names stay, in either order", async (t) => {
  const { page, host, errors } = await session(t, { ...CAMP, kids: [] });
  const expect = [['נועה כהן', 'רחל כהן', '050-1234567', '', 'בוטנים'], ['אורי לוי', 'דנה לוי', '052-7654321', '', '']];
  const cases = [['form-utf16.txt', ['', 'name', 'notes', 'parent', 'phone1']], ['form-utf8.csv', ['', 'parent', 'notes', 'name', 'phone1']]];
  let n = 0;
  for (const [file, map] of cases) {
    await choose(page, file);
    assert.deepEqual(await fields(page), map, file);
    await page.click('#impGo');
    n += 2;
    const d = await saved(host, (d) => d.kids.length === n, 'has the kids of ' + file);
    assert.deepEqual(people(d).slice(n - 2), expect, file);
    // Taken back, so the second file is not a repeat of the first.
    await page.click('#toastBtns button');
    n -= 2;
    await saved(host, (d) => d.kids.length === n, 'is back before ' + file);
  }
  assert.deepEqual(errors, []);
});

test('an old Excel file is named as what it is, whatever its name says; LibreOffice\'s own is read', async (t) => {
  const { page, host, errors } = await session(t);
  const xls = fs.readFileSync(path.join(FIX, 'registration.xls'));
  const cases = [
    [{ name: 'list.xlsx', buffer: xls }, 'זה קובץ Excel ישן (xls). שומרים אותו ב-Excel בשם, כ״חוברת עבודה של Excel״ (xlsx) או כ-CSV, ומייבאים שוב.'],
    [{ name: 'registration.xls', buffer: xls }, 'זה קובץ Excel ישן (xls). שומרים אותו ב-Excel בשם, כ״חוברת עבודה של Excel״ (xlsx) או כ-CSV, ומייבאים שוב.'],
  ];
  for (const [file, msg] of cases) {
    await choose(page, file);
    assert.equal(await page.textContent('#impSum'), msg, file.name || file);
    await page.click('#impDlg .foot [data-close]');
  }
  await choose(page, 'registration.ods');
  assert.deepEqual(await page.$$eval('#impSheet option', (l) => l.map((o) => o.textContent)), ['הרשמה', 'מדריכים']);
  assert.deepEqual(await firstRow(page), ['נועה', 'לוי', 'ב׳', 'אריות', 'רונית לוי', '501234567', '052-7654321', '', 'בוטנים', '05/03/2017']);
  assert.equal(await page.textContent('#impSum'), '5 שורות בקובץ. בייבוא: נוספו 3 ילדים, 2 כבר היו.');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 4, 'has the imported kids');
  assert.deepEqual(d.kids.slice(1).map((k) => [k.name, k.phone1, k.notes]), [
    ['נועה לוי', '0501234567', 'בוטנים'], ['איתי כהן', '050-2223333', 'אוסף סבתא\nביום ראשון'], ['יונתן אזולאי', '039876543', 'חלב']]);
  assert.deepEqual(errors, []);
});

// Workbooks too big to keep in the tree are made by big.py (Python's zipfile and zlib).
function bigFile(t, kind, n) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-big-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const out = path.join(work, kind + '.xlsx');
  const r = spawnSync('python3', [path.join(FIX, 'big.py'), kind, out, String(n)], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return { name: kind + '.xlsx', buffer: fs.readFileSync(out) };
}

test('a crafted workbook that unpacks to gigabytes is refused, and the page answers meanwhile', async (t) => {
  const { page, host, errors } = await session(t);
  const bomb = bigFile(t, 'bomb', 3072);
  assert.ok(bomb.buffer.length < 4e6, String(bomb.buffer.length));
  const before = host.readData('data.json');
  await choose(page, bomb);
  assert.equal(await page.textContent('#impSum'), 'הקובץ פגום ואי אפשר לקרוא אותו.');
  assert.equal(await page.isDisabled('#impGo'), true);
  // The window is still the program's: its screens answer.
  await page.click('#impDlg .foot [data-close]');
  await page.click('label:has(input[value="att"])');
  assert.equal(host.readData('data.json'), before);
  assert.deepEqual(errors, []);
});

test('a long honest sheet is read in the background with a progress line, then imported whole', async (t) => {
  const { page, host, errors } = await session(t, { ...CAMP, kids: [] });
  const big = bigFile(t, 'honest', 3000);
  // The progress line is seen at least once on the way.
  await page.evaluate(() => {
    window.sawProgress = '';
    const w = document.getElementById('impWait');
    new MutationObserver(() => { if (!w.hidden && w.textContent) window.sawProgress = w.textContent; })
      .observe(w, { attributes: true, childList: true, characterData: true, subtree: true });
  });
  await choose(page, big);
  assert.match(await page.evaluate(() => window.sawProgress), /^קוראים את הקובץ… \d+%$/);
  assert.equal(await page.isHidden('#impWait'), true);
  assert.deepEqual(await fields(page), ['first', 'last', 'phone1']);
  assert.equal(await page.textContent('#impSum'), '3000 שורות בקובץ. בייבוא: נוספו 3000 ילדים.');
  await page.click('#impGo');
  const d = await saved(host, (d) => d.kids.length === 3000, 'has the imported kids');
  assert.deepEqual(people(d)[2999], ['ילד3001 משפחה10', '', '0500003001', '', '']);
  assert.deepEqual(errors, []);
});

test('the Excel export leaves inactive kids out of both sheets alike, and says so', async (t) => {
  const doc = JSON.parse(JSON.stringify(CAMP));
  doc.kids.push(kid('k2', 'נועה לוי', '', { phone1: '0501234567' }), kid('k3', 'עידו רז', 'g1', { active: false }));
  doc.pays.push({ id: 'p1', kid: 'k1', date: '2026-06-29', amount: 865.5, method: 'cash', note: '' },
    { id: 'p2', kid: 'k2', date: '2026-06-30', amount: 600, method: 'transfer', note: '' },
    { id: 'p3', kid: 'k3', date: '2026-07-01', amount: 100, method: 'cash', note: 'לפני שעזב' });
  const { page, host, errors } = await session(t, doc);
  await page.click('#kXlsx');
  await page.waitForFunction(() => document.getElementById('toastText').textContent.startsWith('קובץ ה-Excel נשמר'));
  assert.match(await page.textContent('#toastText'), /\. ילד אחד שאינו פעיל ותשלומיו לא נכללו בו\.$/);
  const file = path.join(host.outputDir, 'ילדים קייטנת בדיקה.xlsx');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-xlsx-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const sheets = [];
  for (const n of [1, 2]) {
    const r = spawnSync('soffice', [`-env:UserInstallation=file://${work}/profile`, '--headless', '--convert-to',
      `csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,${n}`, '--outdir', work, file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const out = fs.readdirSync(work).filter((f) => f.endsWith('.csv'));
    sheets.push(fs.readFileSync(path.join(work, out[0]), 'utf8').trim().split('\n').slice(1).map((l) => l.split(',')));
    fs.rmSync(path.join(work, out[0]));
  }
  const paid = sheets[0].reduce((s, r) => s + Number(r[8]), 0);
  const listed = sheets[1].reduce((s, r) => s + Number(r[2]), 0);
  assert.equal(paid, 1465.5);
  assert.equal(listed, paid);
  assert.deepEqual(sheets[0].map((r) => r[0]), ['מאיה פרץ', 'נועה לוי']);
  const names = spawnSync('unzip', ['-p', file, 'xl/workbook.xml'], { encoding: 'utf8' }).stdout;
  assert.match(names, /name="ילדים פעילים"/);
  assert.match(names, /name="תשלומי ילדים פעילים"/);
  assert.deepEqual(errors, []);
});

test('without a worker the same reader runs in the page', async (t) => {
  const { page, errors } = await session(t);
  await page.evaluate(() => { window.Worker = undefined; });
  await choose(page, 'registration.xlsx');
  assert.deepEqual(await page.$$eval('#impSheet option', (l) => l.map((o) => o.textContent)), ['הרשמה', 'מדריכים']);
  assert.equal(await page.textContent('#impSum'), '5 שורות בקובץ. בייבוא: נוספו 3 ילדים, 2 כבר היו.');
  await page.selectOption('#impSheet', '1');
  await page.waitForFunction(() => document.querySelectorAll('#impPrev select[data-col]').length === 2);
  await page.click('#impDlg .foot [data-close]');
  await choose(page, { name: 'old.xlsx', buffer: fs.readFileSync(path.join(FIX, 'registration.xls')) });
  assert.match(await page.textContent('#impSum'), /^זה קובץ Excel ישן/);
  assert.deepEqual(errors, []);
});
