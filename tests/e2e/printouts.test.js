// Printouts as the real program saves them to PDF, read back as words with their positions
// (pdftotext -bbox): nothing beyond the page's edges, every camp day on the sheet, headings on
// continuation pages, no lonely rows, the credit line well inside the paper.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, openPage, acceptedPrefs, until } = require('./support');
const Core = require('../../web/core.js');

// TAVLINOR_SHOTS=<folder> keeps every PDF and its pages as PNG images for a look by eye.
const shots = process.env.TAVLINOR_SHOTS || '';

const MM = 72 / 25.4;
const A4 = { portrait: [210, 297], landscape: [297, 210] };
// Left and right margins of the page rules, in mm.
const SIDE = { portrait: 12, landscape: 8 };

// Text of exactly n characters made of the given words (Hebrew, with spaces, as people type).
function fill(start, n, words = ['אמא', 'בעבודה', 'עד', 'שעה', 'ארבע', 'לאסוף', 'מהשער']) {
  let s = start;
  for (let i = 0; s.length < n; i++) s += ' ' + words[i % words.length];
  return s.slice(0, n).trimEnd().padEnd(n, 'א');
}

// 120 kids in five groups, every text at the longest its record keeps; 20 camp days (four weeks
// of Sunday to Thursday). Each kid's name starts with a token (K001...) that finds it in the PDF.
function maximal() {
  const groups = Array.from({ length: 5 }, (_, i) => ({
    id: 'g' + i, name: fill(['אריות', 'נמרים', 'פילים', 'דובים', 'זאבים'][i], 40), lead: fill('מדריכה', 50), phone: fill('050-1234567', 30),
    color: Core.COLORS[i],
  }));
  const kids = Array.from({ length: 120 }, (_, i) => ({
    id: 'k' + i,
    // One name in ten is a single unbroken word, as a careless paste gives.
    name: i % 10 === 3 ? 'K' + String(i).padStart(3, '0') + 'ש'.repeat(56) : fill('K' + String(i).padStart(3, '0'), 60, ['אליאור', 'בן', 'שושן', 'מזרחי']),
    cls: fill('כיתה', 20), group: 'g' + (i % 5), parent: fill('הורה', 60),
    // Phones of their own, so no kid counts as another's sibling.
    phone1: fill('052-' + (1234000 + i), 30), phone2: fill('03-' + (7654000 + i), 30),
    notes: fill('אלרגיה', 300, ['לבוטנים', 'ואגוזים', 'אפיפן', 'בתיק', 'הכחול', 'להתקשר', 'מיד']),
    price: 1000000, disc: 0,
  }));
  const pays = kids.map((k, i) => ({ id: 'p' + i, kid: k.id, amount: 999999.99 - i, date: '2026-07-05', method: 'app', note: fill('תשלום', 120) }));
  const settings = { name: fill('קייטנת', 80), from: '2026-07-05', to: '2026-07-30', days: [true, true, true, true, true, false, false], price: 600, sib: 10 };
  return { groups, kids, pays, att: {}, settings };
}

// One group of 21 kids with short fields: a landscape sheet page holds about 20 of them.
function twentyOne() {
  const kids = Array.from({ length: 21 }, (_, i) => ({ id: 'k' + i, name: 'K' + String(i).padStart(3, '0') + ' כהן', group: 'g', phone1: '050-000000' + (i % 10) }));
  return { groups: [{ id: 'g', name: 'אריות', lead: 'דנה' }], kids, settings: { name: 'קייטנה', from: '2026-07-05', to: '2026-07-09' } };
}

// pdftotext gives right-to-left words in the order they are drawn; turned back to reading order.
function reading(t) {
  return /[\u0590-\u05ff]/.test(t) && !/K\d{3}/.test(t) ? [...t].reverse().join('') : t;
}

// The PDF's pages: size in points and words {t, x0, y0, x1, y1}.
function words(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const pages = [];
  for (const m of html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)) {
    const list = [...m[3].matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map((w) => ({ x0: +w[1], y0: +w[2], x1: +w[3], y1: +w[4], t: w[5].replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>') }))
      .map((x) => ({ ...x, t: reading(x.t) }));
    pages.push({ w: +m[1], h: +m[2], words: list, text: list.map((x) => x.t).join(' ') });
  }
  return pages;
}

// Saves one printout through the host's PDF export; gives its pages.
async function exportPdf(host, label, req) {
  const r = await host.api('pdf', { name: label, data: req, parts: [] });
  assert.equal(r.status, 200, r.body);
  const file = host.localPath(JSON.parse(r.body).path);
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    fs.copyFileSync(file, path.join(shots, label + '.pdf'));
    execFileSync('pdftoppm', ['-r', '40', '-png', file, path.join(shots, label)]);
  }
  const pages = words(file);
  fs.rmSync(file);
  return pages;
}

// What holds on every page of every printout: the paper's size and direction, every word between
// the side margins, the credit line on the page and at least 6 mm above the paper's bottom edge.
function checkPaper(label, pages, orient) {
  const [w, h] = A4[orient];
  assert.ok(pages.length > 0, label);
  pages.forEach((p, i) => {
    const where = `${label}, page ${i + 1}`;
    assert.ok(Math.abs(p.w - w * MM) < 2 && Math.abs(p.h - h * MM) < 2, `${where}: ${p.w}x${p.h}`);
    const lo = (SIDE[orient] - 0.5) * MM, hi = p.w - (SIDE[orient] - 0.5) * MM;
    for (const x of p.words) assert.ok(x.x0 >= lo && x.x1 <= hi, `${where}: "${x.t}" runs past the side margin (${x.x0}-${x.x1})`);
    const credit = p.words.filter((x) => x.t === 'Halvesk');
    assert.equal(credit.length, 1, `${where}: one credit line`);
    const bottom = Math.max(...p.words.filter((x) => Math.abs(x.y1 - credit[0].y1) < 2).map((x) => x.y1));
    assert.ok(p.h - bottom >= 6 * MM, `${where}: the credit ends ${((p.h - bottom) / MM).toFixed(1)} mm above the edge`);
  });
}

// The kid tokens on a page, in order.
const tokens = (p) => p.words.map((x) => (/K\d{3}/.exec(x.t) || [])[0]).filter(Boolean);

// Pages of a printout with group pages: which group each page belongs to (by its heading's
// group token), continuation marks, the header row and the kids on it.
function checkGroupPages(label, pages, camp, { headerWord, groupName }) {
  const d = Core.normalize(camp);
  const seen = new Map();
  pages.forEach((p, i) => {
    const where = `${label}, page ${i + 1}`;
    const g = d.groups.find((x) => p.text.includes(groupName(x)));
    assert.ok(g, `${where}: a group heading`);
    assert.ok(p.words.some((x) => x.t === headerWord), `${where}: the header row`);
    const cont = /המשך/.test(p.text);
    const last = seen.get(g.id);
    assert.equal(cont, !!(last && last.open), `${where}: "(המשך)" exactly on continuation pages`);
    const kids = tokens(p);
    if (last && last.open) last.rows.push(kids.length); else seen.set(g.id, { open: true, rows: [kids.length], kids: [] });
    const s = seen.get(g.id);
    s.kids.push(...kids);
    const want = Core.kidsOf(d, g.id).map((k) => k.name.slice(0, 4));
    if (s.kids.length >= want.length) {
      assert.deepEqual(s.kids, want, `${label}: ${g.name}: every kid once, in order`);
      if (want.length > 1) assert.ok(s.rows.every((n) => n > 1), `${label}: ${g.name}: no lonely row (${s.rows})`);
      s.open = false;
      s.kids = [];
    }
  });
}

test('printouts on paper: within the page, every day, headings on every page, no lonely rows', { timeout: 600000 }, async () => {
  const host = await startHost();
  try {
    const camps = [['sample', Core.sample()], ['maximal', maximal()], ['21', twentyOne()]];
    for (const [name, camp] of camps) {
      const d = Core.normalize(camp);
      const days = Core.campDays(d);
      for (const kind of ['lists', 'sheet', 'tags', 'emergency', 'debts', 'receipt']) {
        const label = `${name}-${kind}`;
        const pages = await exportPdf(host, label, { data: camp, kind, group: '*', kid: d.kids[0].id });
        checkPaper(label, pages, kind === 'sheet' ? 'landscape' : 'portrait');
        // The sample's names carry no tokens: its pages are checked as paper only.
        if (name === 'sample') continue;
        if (kind === 'lists') checkGroupPages(label, pages, camp, { headerWord: 'הערות', groupName: (g) => g.name.split(' ')[0] });
        if (kind === 'sheet') {
          // Every group's pages, block by block; across them every camp day's date once per kid row set.
          const blocks = Core.kit.dayBlocks(days).length;
          const perGroup = pages.length / d.groups.length;
          assert.ok(perGroup >= blocks, `${label}: ${pages.length} pages for ${blocks} blocks`);
          const shown = pages.map((p) => p.words.map((x) => x.t).filter((t) => /^\d{1,2}\.\d{1,2}$/.test(t)));
          const want = days.map((k) => Number(k.slice(8)) + '.' + Number(k.slice(5, 7)));
          // Each group prints every day: the union of its pages' dates is the camp's days.
          const all = new Set(shown.flat());
          assert.deepEqual([...all].sort(), [...new Set(want)].sort(), `${label}: every camp day`);
          assert.ok(shown.every((list) => list.length <= 20), `${label}: at most 20 day columns a page`);
          checkGroupPagesBlocks(label, pages, camp, blocks);
        }
        if (kind === 'emergency' || kind === 'debts') {
          // One table over the whole camp: every page after the first repeats its heading and header row.
          const owes = new Set(Core.balances(d).filter((b) => b.left > 0).map((b) => b.k.id));
          const want = Core.kidsOf(d, '*').filter((k) => kind === 'emergency' || owes.has(k.id))
            .map((k) => k.name.slice(0, 4)).filter((t) => /^K\d{3}$/.test(t));
          assert.deepEqual(pages.flatMap(tokens), want, `${label}: every kid once, in order`);
          const headerWord = kind === 'emergency' ? 'הערות' : 'יתרה';
          pages.forEach((p, i) => {
            assert.equal(/המשך/.test(p.text), i > 0, `${label}, page ${i + 1}: the heading, marked as continued after the first`);
            assert.ok(p.words.some((x) => x.t === headerWord), `${label}, page ${i + 1}: the header row`);
          });
          if (want.length > 1) assert.ok(pages.every((p) => tokens(p).length > 1), `${label}: no lonely row`);
        }
        if (kind === 'tags') checkTags(label, pages, d);
      }
    }
  } finally {
    await host.stop();
  }
});

// The sheet: per group, one run of pages per day block, each run holding every kid once.
function checkGroupPagesBlocks(label, pages, camp, blocks) {
  const d = Core.normalize(camp);
  let i = 0;
  for (const g of d.groups) {
    const want = Core.kidsOf(d, g.id).map((k) => k.name.slice(0, 4));
    for (let b = 0; b < blocks; b++) {
      const got = [], rows = [];
      do {
        const p = pages[i];
        assert.ok(p, `${label}: pages run out at ${g.name}`);
        assert.ok(p.text.includes(g.name.split(' ')[0]), `${label}, page ${i + 1}: the group's heading`);
        assert.equal(/המשך/.test(p.text), got.length > 0, `${label}, page ${i + 1}: "(המשך)" exactly on continuation pages`);
        assert.ok(p.words.some((x) => x.t === 'שם'), `${label}, page ${i + 1}: the header row`);
        const t = tokens(p);
        got.push(...t);
        rows.push(t.length);
        i++;
      } while (got.length < want.length);
      assert.deepEqual(got, want, `${label}: ${g.name}, block ${b + 1}`);
      if (want.length > 1) assert.ok(rows.every((n) => n > 1), `${label}: no lonely row (${rows})`);
    }
  }
  assert.equal(i, pages.length, `${label}: no page left over`);
}

// Tags: every word inside a tag's frame below its coloured band (two columns, rows of 58 mm with
// 5 mm between them, from the top margin of 12 mm), every kid's tag once.
function checkTags(label, pages, d) {
  pages.forEach((p, n) => {
    for (const x of p.words) {
      if (x.t === 'Halvesk' || x.y0 > p.h - 15 * MM) continue;
      const top = (x.y0 / MM - 12);
      const row = Math.floor(top / 63);
      const into = top - row * 63;
      assert.ok(row < 4 && into >= 9 - 0.5 && (x.y1 / MM - 12 - row * 63) <= 58, `${label}, page ${n + 1}: "${x.t}" outside its tag (${into.toFixed(1)} mm into row ${row})`);
    }
  });
  const want = d.groups.flatMap((g) => Core.kidsOf(d, g.id)).concat(Core.kidsOf(d, '')).map((k) => k.name.slice(0, 4)).filter((t) => /^K\d{3}$/.test(t));
  // Tags read row by row, right to left; a name's first line stands lower when the name is shorter.
  const order = (p) => p.words.filter((x) => /K\d{3}/.test(x.t))
    .map((x) => ({ t: /K\d{3}/.exec(x.t)[0], row: Math.floor((x.y0 / MM - 12) / 63), x: x.x1 }))
    .sort((a, b) => a.row - b.row || b.x - a.x).map((x) => x.t);
  assert.deepEqual(pages.flatMap(order), want, `${label}: every tag once`);
}

// The receipt and the balances list are offered as PDF too, like every other printout.
test('the receipt and the balances list save as PDF from the payments screen', { timeout: 120000 }, async () => {
  const camp = twentyOne();
  camp.pays = [{ id: 'p1', kid: 'k3', amount: 100, date: '2026-07-05', method: 'cash' }];
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp) } });
  let opened = null;
  try {
    opened = await openPage(host);
    const { page } = opened;
    await page.waitForSelector('#aKids .kc');
    await page.click('label:has(input[name=tab][value=pay])');
    await page.waitForSelector('#pRows tr[data-id=k3]');
    const cases = [
      // what, how to ask, file, words the PDF holds
      ['balances', async () => page.click('#pDebtsPdf'), 'יתרות לתשלום.pdf', ['K003', 'K020', 'Halvesk']],
      ['receipt', async () => {
        await page.click('#pRows tr[data-id=k3] td:first-child');
        await page.waitForSelector('#payDlg:not([hidden])');
        await page.click('#yRcPdf');
      }, 'אישור תשלום K003 כהן.pdf', ['K003', 'Halvesk']],
    ];
    for (const [what, ask, file, want] of cases) {
      await ask();
      await page.waitForSelector('#toast:not([hidden])');
      assert.match(await page.textContent('#toastText'), /^קובץ ה-PDF נשמר בתיקייה/, what);
      await page.waitForSelector('#busy', { state: 'hidden' });
      const pdf = path.join(host.outputDir, file);
      assert.ok(fs.existsSync(pdf), what + ': ' + fs.readdirSync(host.outputDir).join(', '));
      const pages = words(pdf);
      const all = pages.flatMap((p) => p.words.map((x) => x.t));
      for (const w of want) assert.ok(all.some((t) => t.includes(w)), `${what}: ${w}`);
      checkPaper(what, pages, 'portrait');
      if (what === 'balances') assert.equal(pages.flatMap(tokens).length, 21, 'every kid who still owes');
    }
    assert.deepEqual(opened.errors, []);
  } finally {
    if (opened) await opened.close();
    await host.stop();
  }
});

// The right edge of a column: its header word's (header cells and data cells share their padding).
function columnRight(p, header, nth = 0) {
  const all = p.words.filter((x) => x.t === header).sort((a, b) => b.x1 - a.x1);
  assert.ok(all[nth], `a header "${header}"`);
  return all[nth].x1;
}

// Each phone's number read back as one whole word, on the first line of its cell at the cell's
// start (the right, since the text is Hebrew), with the text's first word right after it on
// that line: the order it was typed in.
function checkPhones(label, pages, d, { columns, firstLine = true }) {
  let seen = 0;
  for (const [i, p] of pages.entries()) {
    const where = `${label}, page ${i + 1}`;
    for (const x of p.words) {
      const m = /K(\d{3})/.exec(x.t);
      if (!m) continue;
      const k = d.kids[Number(m[1])];
      columns.forEach(([key, header, nth], c) => {
        const number = /^[\d-]+/.exec(k[key])[0];
        const word = p.words.find((w) => w.t === number);
        assert.ok(word, `${where}: ${number} whole (${p.words.filter((w) => w.t.includes(number.slice(0, 3))).map((w) => w.t).slice(0, 4)})`);
        assert.ok(Math.abs(word.x1 - columnRight(p, header, nth)) < 1.5, `${where}: ${number} at its cell's start (column ${c + 1})`);
        if (firstLine) assert.ok(Math.abs(word.y0 - x.y0) < 2, `${where}: ${number} on the row's first line`);
        // The next word: beside it on its line, or where the next line starts.
        const beside = p.words.filter((w) => Math.abs(w.y0 - word.y0) < 1 && w.x1 <= word.x0 + 0.5).sort((a, b) => b.x1 - a.x1)[0];
        const below = p.words.find((w) => w.y0 > word.y0 + 5 && w.y0 < word.y1 + 8 && Math.abs(w.x1 - word.x1) < 1.5);
        const next = beside && word.x0 - beside.x1 < 8 ? beside : below;
        assert.ok(next && next.t === 'אמא', `${where}: the words after ${number} follow it (${next && next.t})`);
        seen++;
      });
    }
  }
  return seen;
}

// The maximal camp's absences: every kid away on the first two days.
function withAbsences(camp) {
  const days = Core.campDays(Core.normalize(camp));
  const att = {};
  for (const day of days.slice(0, 3)) att[day] = Object.fromEntries(camp.kids.map((k) => [k.id, day === days[2] ? 'p' : 'a']));
  return { ...camp, att };
}

test('phones print whole and in the order they were typed, in every printout that has them', { timeout: 600000 }, async () => {
  const host = await startHost();
  try {
    const camp = withAbsences(maximal());
    const d = Core.normalize(camp);
    const cases = [
      // kind, phone columns: field, header word, which of the header words from the right
      ['lists', [['phone1', 'טלפון', 0], ['phone2', 'טלפון', 1]]],
      ['emergency', [['phone1', 'טלפון', 0], ['phone2', 'טלפון', 1]]],
      ['debts', [['phone1', 'טלפון', 0]]],
      // The absences put both phones in one cell, the first at its start.
      ['absences', [['phone1', 'טלפונים', 0]]],
    ];
    for (const [kind, columns] of cases) {
      const pages = await exportPdf(host, 'phones-' + kind, { data: camp, kind, group: '*', over: 0 });
      checkPaper('phones-' + kind, pages, 'portrait');
      const seen = checkPhones('phones-' + kind, pages, d, { columns });
      assert.ok(seen >= 100 * columns.length, `${kind}: ${seen} phones checked`);
      if (kind === 'absences') {
        const all = new Set(pages.flatMap((p) => p.words.map((w) => w.t)));
        for (const k of d.kids) assert.ok(all.has(/^[\d-]+/.exec(k.phone2)[0]), `absences: ${k.phone2} whole`);
      }
    }
    // The gate's list puts the phones under the parent's name, each at the start of its line.
    const pick = await exportPdf(host, 'phones-pickups', { data: camp, kind: 'pickups', group: '*' });
    checkPaper('phones-pickups', pick, 'portrait');
    const seen = checkPhones('phones-pickups', pick, d, { columns: [['phone1', 'הורה', 0], ['phone2', 'הורה', 0]], firstLine: false });
    assert.equal(seen, 240, 'every phone of the gate list');
  } finally {
    await host.stop();
  }
});

// 39 kids, 12 of them with every field at its longest: the list a counsellor takes on a trip.
function emergency39() {
  const m = maximal();
  const kids = m.kids.slice(0, 39).map((k, i) => (i % 3 === 0 && i < 36 ? k : {
    id: k.id, name: 'K' + String(i).padStart(3, '0') + ' כהן', group: k.group, parent: 'דנה כהן', phone1: '052-' + (1234000 + i),
    phone2: i % 2 ? '' : '03-' + (7654000 + i), notes: i % 5 ? '' : 'אלרגיה לבוטנים',
  }));
  return { ...m, kids, pays: [] };
}

test('the emergency list of 39 kids, 12 of them at every limit, takes at most 5 pages; notes keep their lines', { timeout: 120000 }, async () => {
  const host = await startHost();
  try {
    const camp = emergency39();
    const d = Core.normalize(camp);
    assert.equal(d.kids.filter((k) => k.notes.length === 300 && k.name.length === 60).length, 12);
    const pages = await exportPdf(host, 'emergency-39', { data: camp, kind: 'emergency' });
    checkPaper('emergency-39', pages, 'portrait');
    assert.ok(pages.length <= 5, `${pages.length} pages`);
    assert.deepEqual(pages.flatMap(tokens), Core.kidsOf(d, '*').map((k) => k.name.slice(0, 4)), 'every kid once, in order');
    pages.forEach((p, i) => assert.equal(/המשך/.test(p.text), i > 0, `page ${i + 1}: the heading, continued after the first`));

    // A note of three lines prints as three lines, in the lists and the emergency list alike.
    const lined = { ...twentyOne() };
    lined.kids = lined.kids.map((k, i) => (i === 4 ? { ...k, notes: 'אלרגיה לבוטנים\nאפיפן בתיק\n\n\nלהתקשר מיד' } : k));
    for (const kind of ['lists', 'emergency']) {
      const [p] = await exportPdf(host, 'notes-' + kind, { data: lined, kind, group: '*' });
      const y = (t) => p.words.find((w) => w.t === t).y0;
      assert.ok(y('אפיפן') - y('לבוטנים') > 8 && y('להתקשר') - y('אפיפן') > 8, `${kind}: a line each`);
      assert.ok(y('להתקשר') - y('אפיפן') < 20, `${kind}: empty lines left out`);
      assert.ok(Math.abs(y('לבוטנים') - y('אלרגיה')) < 1, `${kind}: one line's words together`);
    }
  } finally {
    await host.stop();
  }
});

test('the sheet of a 16-day camp: one page a group; a 21-day camp: two even blocks', { timeout: 120000 }, async () => {
  const host = await startHost();
  try {
    const all = [true, true, true, true, true, true, true];
    for (const [to, perGroup, most] of [['2026-07-20', 1, 16], ['2026-07-25', 2, 11]]) {
      const camp = { ...twentyOne(), settings: { name: 'קייטנה', from: '2026-07-05', to, days: all } };
      camp.groups = [camp.groups[0], { id: 'g2', name: 'נמרים' }];
      camp.kids = camp.kids.map((k, i) => ({ ...k, group: i % 2 ? 'g2' : 'g' }));
      const pages = await exportPdf(host, 'sheet-' + to, { data: camp, kind: 'sheet', group: '*' });
      checkPaper('sheet-' + to, pages, 'landscape');
      assert.equal(pages.length, 2 * perGroup, to);
      const cols = pages.map((p) => p.words.filter((x) => /^\d{1,2}\.7$/.test(x.t)));
      assert.equal(Math.max(...cols.map((c) => c.length)), most, to);
      // Day columns of one fixed width, whatever the block's size.
      for (const c of cols) {
        const xs = c.map((w) => (w.x0 + w.x1) / 2).sort((a, b) => a - b);
        for (let i = 1; i < xs.length; i++) assert.ok(Math.abs(xs[i] - xs[i - 1] - 10.8 * MM) < 1, `${to}: column ${i} is 10.8 mm`);
      }
    }
  } finally {
    await host.stop();
  }
});

test('a receipt is one page: smaller type for many payments; past that its name and heading go on every page', { timeout: 120000 }, async () => {
  const host = await startHost();
  try {
    const camp = twentyOne();
    camp.settings.org = 'עמותת הקיץ\nע״ר 580000000\nרחוב הים 5, חיפה';
    // payments, their note, at most pages
    for (const [n, note, most] of [[3, '', 1], [40, 'מקדמה', 1], [160, fill('תשלום', 60), 6]]) {
      camp.pays = Array.from({ length: n }, (_, i) => ({ id: 'p' + i, kid: 'k3', amount: 10 + i, date: '2026-07-05', method: 'cash', note }));
      const pages = await exportPdf(host, 'receipt-' + n, { data: camp, kind: 'receipt', kid: 'k3', no: 17 });
      checkPaper('receipt-' + n, pages, 'portrait');
      assert.ok(pages.length <= most, `${n} payments: ${pages.length} pages`);
      if (n <= 40) assert.equal(pages.length, 1, `${n} payments on one page`);
      for (const [i, p] of pages.entries()) {
        const where = `${n} payments, page ${i + 1}`;
        assert.ok(p.words.some((w) => w.t === 'K003'), `${where}: the child's name`);
        assert.ok(p.text.includes('קייטנה'), `${where}: the camp`);
        assert.ok(/אישור/.test(p.text) && p.words.some((w) => w.t === '17'), `${where}: the heading with its number`);
        assert.equal(/המשך/.test(p.text), i > 0, where);
        if (pages.length > 1) assert.ok(p.words.filter((w) => w.t === 'שולם').length > 10, `${where}: a page of payments`);
      }
      const last = pages[pages.length - 1];
      assert.ok(/חתימה/.test(last.text), `${n} payments: the signature at the end`);
      assert.ok(pages[0].words.some((w) => w.t === '580000000') && /חיפה/.test(pages[0].text), `${n}: the organiser's details`);
      // Every payment's amount once.
      const amounts = pages.flatMap((p) => p.words.map((w) => w.t)).filter((t) => /^\d+$/.test(t) && +t >= 10 && +t < 10 + n);
      assert.equal(new Set(amounts).size, n, `${n} payments all there`);
    }
  } finally {
    await host.stop();
  }
});

test('the money report: its families table goes on with its heading and header row', { timeout: 120000 }, async () => {
  const host = await startHost();
  try {
    const camp = maximal();
    camp.pays = [];
    const pages = await exportPdf(host, 'money', { data: camp, kind: 'money' });
    checkPaper('money', pages, 'portrait');
    assert.ok(pages.length > 1, 'the families table runs over');
    let families = 0;
    for (const [i, p] of pages.entries()) {
      const rows = tokens(p).length;
      families += rows;
      if (!rows) continue;
      assert.ok(/המשפחות/.test(p.text), `page ${i + 1}: the families heading`);
      assert.ok(p.words.some((w) => w.t === 'חייבים'), `page ${i + 1}: the header row`);
      assert.ok(rows > 1, `page ${i + 1}: no lonely row`);
    }
    assert.equal(families, 20, 'the top 20 families');
    // The amounts and their "₪": the same side in the heading and the cells, never on a line alone.
    const shekels = pages.flatMap((p) => p.words.filter((w) => w.t === '₪').map((w) => ({ w, p })));
    assert.ok(shekels.length > 20);
    for (const { w, p } of shekels) {
      const number = p.words.filter((x) => Math.abs(x.y0 - w.y0) < 2 && /\d/.test(x.t) && x.x1 <= w.x0 + 0.5).sort((a, b) => b.x1 - a.x1)[0];
      assert.ok(number && w.x0 - number.x1 < 6, `"₪" right after its number (${number && number.t})`);
    }
  } finally {
    await host.stop();
  }
});

test('printed from the window with the browser\'s header and footer on, the page leaves them no room', { timeout: 120000 }, async () => {
  const host = await startHost();
  let opened = null;
  try {
    const camp = maximal();
    const r = await host.api('print', { data: { data: camp, kind: 'emergency' }, parts: [] });
    assert.equal(r.status, 200, r.body);
    const launch = await until('the print window', () => host.launches().find((l) => l.args.some((a) => a.includes('/kit?auto=1&job='))));
    const id = /job=([0-9a-f]+)/.exec(launch.args.join(' '))[1];
    opened = await openPage(host, '/kit?job=' + id);
    await opened.page.waitForSelector('.cr');
    const file = path.join(host.home, 'window.pdf');
    await opened.page.pdf({ path: file, preferCSSPageSize: true, displayHeaderFooter: true, printBackground: true });
    const pages = words(file);
    checkPaper('window', pages, 'portrait');
    for (const [i, p] of pages.entries()) {
      assert.doesNotMatch(p.text, /\d{1,2}\/\d{1,2}\/\d{2,4}|kit\?job|127\.0\.0\.1/, `page ${i + 1}: no date or address of the browser's`);
      assert.ok(!p.words.some((w) => /^\d+\/\d+$/.test(w.t)), `page ${i + 1}: no page number of the browser's`);
      // The content keeps its margins: nothing above 12 mm, nothing but the credit below 15 mm.
      for (const w of p.words) {
        if (w.t === 'Halvesk' || Math.abs(w.y1 - p.words.find((x) => x.t === 'Halvesk').y1) < 2) continue;
        assert.ok(w.y0 >= 12 * MM - 1 && w.y1 <= p.h - 15 * MM + 1, `page ${i + 1}: "${w.t}" inside the margins (${(w.y0 / MM).toFixed(1)} mm)`);
      }
    }
    assert.ok(pages.length > 1);
    assert.deepEqual(opened.errors, []);
  } finally {
    if (opened) await opened.close();
    await host.stop();
  }
});

test('tags: a name of three lines stays below the colour band, with its group and camp on the tag', { timeout: 120000 }, async () => {
  const host = await startHost();
  try {
    // Names of 17 to 30 characters (the middle type size) in words of every length, two groups.
    const kids = [];
    for (let n = 17; n <= 30; n++) {
      for (const w of [3, 6, 9, 10, 11]) {
        const i = kids.length;
        kids.push({ id: 'k' + i, name: fill('K' + String(i).padStart(3, '0'), n, ['ש'.repeat(w)]), group: i % 2 ? 'b' : 'a' });
      }
    }
    const camp = {
      groups: [{ id: 'a', name: fill('אריות', 40) }, { id: 'b', name: fill('נמרים', 40) }],
      kids, settings: { name: fill('קייטנת', 80), from: '2026-07-05', to: '2026-07-09' },
    };
    const d = Core.normalize(camp);
    const pages = await exportPdf(host, 'tags-long', { data: camp, kind: 'tags', group: '*' });
    checkPaper('tags-long', pages, 'portrait');
    checkTags('tags-long', pages, d);
    // Each page holds one group's tags.
    for (const [i, p] of pages.entries()) {
      const groups = new Set(p.words.filter((w) => w.t === 'אריות' || w.t === 'נמרים').map((w) => w.t));
      assert.equal(groups.size, 1, `page ${i + 1}: one group's tags`);
    }
    // Some of these names do take three lines (the case being checked).
    let most = 0;
    for (const p of pages) {
      for (const t of p.words.filter((w) => /K\d{3}/.test(w.t))) {
        const lines = new Set(p.words.filter((w) => /^ש+$/.test(w.t) && Math.abs((w.y1 - w.y0) - (t.y1 - t.y0)) < 0.5 &&
          w.y0 >= t.y0 - 1 && w.y0 < t.y0 + 25 * MM && Math.abs(w.x0 + w.x1 - t.x0 - t.x1) < 90 * MM).map((w) => Math.round(w.y0)));
        lines.add(Math.round(t.y0));
        most = Math.max(most, lines.size);
      }
    }
    assert.ok(most >= 3, `the longest name takes ${most} lines`);
  } finally {
    await host.stop();
  }
});

// The Word version read as LibreOffice lays it out: each phone whole, at its cell's start, the
// words typed after it following it; amounts with "₪" after the number, as on the printouts.
test('the Word versions of the lists, the emergency list and the balances: phones and amounts in their order', { timeout: 300000 }, async () => {
  const host = await startHost();
  try {
    const camp = maximal();
    camp.kids = camp.kids.slice(0, 30);
    const d = Core.normalize(camp);
    const cases = [
      // kind, phone columns as in checkPhones
      ['emergency', [['phone1', 'טלפון', 0], ['phone2', 'טלפון', 1]]],
      ['debts', [['phone1', 'טלפון', 0]]],
      ['lists', [['phone1', 'טלפון', 0], ['phone2', 'טלפון', 1]]],
    ];
    for (const [kind, columns] of cases) {
      const r = await host.api('docx', { name: 'word-' + kind, doc: Core.kitDoc({ data: camp, kind, group: '*' }) });
      assert.equal(r.status, 200, r.body);
      const file = host.localPath(JSON.parse(r.body).path);
      const dir = path.dirname(file);
      execFileSync('soffice', ['--headless', '--norestore', `-env:UserInstallation=file://${host.home}/lo`, '--convert-to', 'pdf', '--outdir', dir, file], { timeout: 120000, stdio: 'ignore' });
      const pdf = file.replace(/\.docx$/, '.pdf');
      if (shots) {
        fs.mkdirSync(shots, { recursive: true });
        fs.copyFileSync(pdf, path.join(shots, 'word-' + kind + '.pdf'));
      }
      const pages = words(pdf);
      // A name of one long word breaks anywhere in Word's narrow cell, its token too: the others are found by it.
      const seen = checkPhones('word-' + kind, pages, d, { columns });
      assert.equal(seen, 27 * columns.length, `${kind}: every phone`);
      if (kind === 'debts') {
        const shekels = pages.flatMap((p) => p.words.filter((w) => w.t === '₪').map((w) => ({ w, p })));
        assert.ok(shekels.length >= 90, 'every amount');
        for (const { w, p } of shekels) {
          const number = p.words.filter((x) => Math.abs(x.y0 - w.y0) < 2 && /\d/.test(x.t) && x.x1 <= w.x0 + 0.5).sort((a, b) => b.x1 - a.x1)[0];
          assert.ok(number && w.x0 - number.x1 < 6, `"₪" right after its number (${number && number.t})`);
        }
      }
    }
  } finally {
    await host.stop();
  }
});

// A group of 30 with everyday values (a first and last name, "משפחת" and the family, one or two
// phones, a short note now and then) is one page of the group lists: the column shares that give
// long notes room must not wrap the everyday ones.
test('a group of 30 everyday kids is one page of the lists', { timeout: 120000 }, async () => {
  const host = await startHost();
  try {
    const families = ['גולדשטיין', 'רוזנברג', 'בן דוד', 'פרידמן', 'אברהמי'];
    const kids = Array.from({ length: 60 }, (_, i) => ({
      id: 'k' + i, name: 'K' + String(i).padStart(3, '0') + ' ' + families[i % 5], cls: 'ג׳', group: 'g' + (i % 2),
      parent: 'משפחת ' + families[(i + 2) % 5], phone1: '052-' + (5200000 + i), phone2: i % 3 ? '' : '02-' + (5800000 + i),
      notes: i % 7 ? '' : 'רגיש לבוטנים',
    }));
    const camp = { groups: [{ id: 'g0', name: 'אריות', lead: 'דנה כהן', phone: '050-1000000' }, { id: 'g1', name: 'נמרים' }], kids, settings: { name: 'קייטנת הקיץ' } };
    const pages = await exportPdf(host, 'everyday-lists', { data: camp, kind: 'lists', group: '*' });
    checkPaper('everyday-lists', pages, 'portrait');
    assert.equal(pages.length, 2, 'one page a group');
    assert.deepEqual(pages.map((p) => tokens(p).length), [30, 30]);
  } finally {
    await host.stop();
  }
});

// The page's side: the organiser's details typed in the settings, receipts numbered one after
// another and the number kept with the camp, and Word files of the balances, the lists and the
// emergency list beside their PDF.
test('receipts numbered and signed with the organiser; Word beside PDF for the lists, the emergency list and the balances', { timeout: 180000 }, async () => {
  const camp = twentyOne();
  camp.pays = [{ id: 'p1', kid: 'k3', amount: 100, date: '2026-07-05', method: 'cash' }];
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp) } });
  let opened = null;
  try {
    opened = await openPage(host);
    const { page } = opened;
    await page.waitForSelector('#aKids .kc');
    const saved = () => JSON.parse(host.readData('data.json'));
    const toast = async (what, want) => {
      await page.waitForSelector('#toast:not([hidden])');
      assert.match(await page.textContent('#toastText'), want, what);
      await page.waitForSelector('#busy', { state: 'hidden' });
      await page.evaluate(() => { document.getElementById('toast').hidden = true; });
    };

    await page.click('label:has(input[name=tab][value=set])');
    await page.fill('#sOrg', 'עמותת הקיץ\n\nע״ר 580000000\nרחוב הים 5, חיפה');
    await until('the organiser saved', () => saved().settings.org === 'עמותת הקיץ\nע״ר 580000000\nרחוב הים 5, חיפה');

    await page.click('label:has(input[name=tab][value=pay])');
    await page.waitForSelector('#pRows tr[data-id=k3]');
    await page.click('#pRows tr[data-id=k3] td:first-child');
    await page.waitForSelector('#payDlg:not([hidden])');
    for (const [n, file] of [[1, 'אישור תשלום K003 כהן.pdf'], [2, 'אישור תשלום K003 כהן (2).pdf']]) {
      await page.click('#yRcPdf');
      await toast('receipt ' + n, /^קובץ ה-PDF נשמר בתיקייה/);
      const pdf = path.join(host.outputDir, file);
      assert.ok(fs.existsSync(pdf), fs.readdirSync(host.outputDir).join(', '));
      const [p, more] = words(pdf);
      assert.equal(more, undefined, 'one page');
      assert.ok(p.words.some((w) => w.t === String(n)) && /מס׳/.test(p.text), `receipt ${n}: its number`);
      assert.ok(p.words.some((w) => w.t === '580000000') && /חיפה/.test(p.text), `receipt ${n}: the organiser`);
      await until('the number kept', () => saved().settings.receiptNo === n);
    }
    await page.click('#payDlg [data-close=payDlg]');

    const docx = async (what, click, file, want) => {
      await click();
      await toast(what, /^קובץ ה-Word נשמר בתיקייה/);
      const f = path.join(host.outputDir, file);
      assert.ok(fs.existsSync(f), what + ': ' + fs.readdirSync(host.outputDir).join(', '));
      // Numbers stand in runs of their own: each piece is looked for as a run's whole text.
      const xml = execFileSync('unzip', ['-p', f, 'word/document.xml'], { encoding: 'utf8' }).replace(/<w:t xml:space="preserve">/g, '>').replace(/<\/w:t>/g, '<');
      for (const w of want) assert.ok(xml.includes(w), `${what}: ${w}`);
    };
    const owing = Core.balances(Core.normalize(saved())).filter((b) => b.left > 0).length;
    await docx('balances', () => page.click('#pDebtsWord'), 'יתרות לתשלום.docx', ['K020 כהן', '>050-0000009<', '>יתרות לתשלום · <', `>${owing}<`]);
    for (const [k, file, want] of [['lists', 'רשימות קבוצות.docx', ['>אריות · <', '>21<', 'K000 כהן']], ['emergency', 'רשימת חירום.docx', ['רשימת חירום · כל הילדים', 'K020 כהן']]]) {
      await docx(k, async () => {
        await page.click('#prBtn');
        await page.waitForSelector('#prDlg:not([hidden])');
        await page.click(`#prDlg button[data-w=${k}]`);
      }, file, want);
    }
    assert.deepEqual(opened.errors, []);
  } finally {
    if (opened) await opened.close();
    await host.stop();
  }
});
