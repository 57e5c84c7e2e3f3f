// The camp kept safe from the director's own mistakes, against the real host and pages: safety
// copies before what deletes, the sample asked for over a camp, a damaged or unreadable data file
// never replaced, a save without an answer sent again, "today" moving on overnight, the backup
// list with what each day holds, and one copy per user.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { spawn } = require('node:child_process');
const { startHost, openPage, openSession, acceptedPrefs, programs, windows: underWine, wineRun, sleep, until, completeLines } = require('./support');
const Core = require('../../web/core.js');



function camp() {
  return {
    kids: [
      { id: 'k1', name: 'אבי כהן', cls: 'ב׳', group: 'g1', parent: 'רינה כהן', phone1: '050-1234567', phone2: '', notes: '', price: null, disc: 0, active: true },
      { id: 'k2', name: 'בני כהן', cls: 'ג׳', group: 'g1', parent: 'רינה כהן', phone1: '050-1234567', phone2: '', notes: '', price: null, disc: 0, active: true },
      { id: 'k3', name: 'גלי לוי', cls: 'א׳', group: 'g2', parent: 'דנה לוי', phone1: '052-7654321', phone2: '', notes: '', price: null, disc: 0, active: true },
    ],
    groups: [
      { id: 'g1', name: 'אריות', lead: '', phone: '', color: '#2c6be0', place: '' },
      { id: 'g2', name: 'נמרים', lead: '', phone: '', color: '#2fa66a', place: '' },
    ],
    att: { '2026-07-05': { k1: 'p', k2: 'a' } },
    pays: [
      { id: 'p1', kid: 'k1', date: '2026-07-05', amount: 600, method: 'cash', note: '' },
      { id: 'p2', kid: 'k2', date: '2026-07-06', amount: 200, method: 'card', note: '' },
    ],
    settings: { name: 'קייטנת בדיקה', from: '2026-07-05', to: '2026-07-16', days: [true, true, true, true, true, false, false], price: 600, sib: 10, hours: '' },
  };
}

// The host with files in its data folder and the main window on it; before(page) runs first.
const session = (t, { files = {}, before, wait = '#aKids .kc' } = {}) =>
  openSession(t, { 'prefs.json': acceptedPrefs, ...files }, { before, wait });

const stored = (host) => JSON.parse(host.readData('data.json'));
const morvelas = (host) => (fs.existsSync(host.outputDir) ? fs.readdirSync(host.outputDir).filter((f) => f.endsWith('.morvela')) : []);

// Each way that deletes or replaces the camp: how it is reached, what its question must name,
// and the camp it leaves.
const destructive = [
  {
    what: 'a new camp from scratch',
    go: async (page) => { await page.click('#bkBtn'); await page.click('#bkNew'); },
    names: [/יימחקו כל הילדים \(3\), הקבוצות \(2\), הנוכחות \(יום אחד\) והתשלומים \(2\)/, /לפני המחיקה יישמר קובץ גיבוי/],
    confirm: '#askYes',
    stem: 'גיבוי לפני קייטנה חדשה',
    left: (d) => d.kids.length === 0 && d.groups.length === 0,
  },
  {
    what: 'a new camp that keeps kids and groups',
    go: async (page) => { await page.click('#bkBtn'); await page.click('#bkNew'); },
    names: [/יימחקו רק הנוכחות \(יום אחד\) והתשלומים \(2\); הילדים, הקבוצות וההגדרות נשארים/],
    confirm: '#askAlt',
    stem: 'גיבוי לפני קייטנה חדשה',
    left: (d) => d.kids.length === 3 && d.pays.length === 0,
  },
  {
    what: 'a day restored from the automatic backups',
    go: async (page) => {
      await page.click('#bkBtn');
      await page.click('#bkAuto');
      await page.click('#bkList [data-day="2026-07-01"]');
    },
    names: [/^בגיבוי מ-1\.7\.2026: ילד אחד, 0 קבוצות, 0 סימוני נוכחות ו-0 תשלומים\. מה שיש עכשיו יוחלף: 3 ילדים, 2 קבוצות/, /יישמר קובץ גיבוי/],
    confirm: '#askYes',
    stem: 'גיבוי לפני חזרה לגיבוי',
    left: (d) => d.kids.length === 1,
  },
];

for (const c of destructive) {
  test(`a safety copy of the camp comes first: ${c.what}`, async (t) => {
    const old = [{ id: 'x', name: 'ישן' }];
    const { host, page, errors } = await session(t, {
      files: { 'data.json': JSON.stringify(camp()), 'backups/data-2026-07-01.json': JSON.stringify({ kids: old }) },
    });
    await c.go(page);
    await page.waitForSelector('#askDlg:not([hidden])');
    const q = await page.textContent('#askText');
    for (const re of c.names) assert.match(q, re);
    await page.click(c.confirm);
    const d = await until('the camp replaced', () => { const x = stored(host); return c.left(x) && x; });
    assert.ok(d);
    const copies = morvelas(host);
    assert.equal(copies.length, 1, copies.join());
    assert.ok(copies[0].startsWith(c.stem), copies[0]);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(host.outputDir, copies[0]), 'utf8')), Core.normalize(camp()));
    assert.match(await page.textContent('#toastText'), /נשמר בקובץ גיבוי בתיקייה/);
    // Kept quietly: no file manager pops up for a safety copy.
    assert.deepEqual(host.launches().filter((l) => l.program !== programs.browser), []);
    assert.deepEqual(errors, []);
  });
}

test('the sample over a camp with only groups and a name asks first and keeps a copy', async (t) => {
  const doc = { ...camp(), kids: [], att: {}, pays: [] };
  const { host, page, errors } = await session(t, { files: { 'data.json': JSON.stringify(doc) }, wait: '#aKids #e2' });
  await page.click('#e2');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), 'להחליף את הקייטנה בדוגמה?');
  assert.match(await page.textContent('#askText'), /0 ילדים, 2 קבוצות.*"קייטנת בדיקה"/);
  assert.deepEqual(stored(host), doc, 'nothing replaced while the question is open');
  await page.click('#askYes');
  await until('the sample stored', () => stored(host).kids.length === 18);
  const copies = morvelas(host);
  assert.equal(copies.length, 1);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(host.outputDir, copies[0]), 'utf8')), Core.normalize(doc));
  assert.deepEqual(errors, []);
});

test('a damaged data file is kept aside and nothing is saved until the user chooses the newest backup', async (t) => {
  const backup = camp();
  const { host, page } = await session(t, {
    files: { 'data.json': '{"kids":[{"name":"אבי"', 'backups/data-2026-07-02.json': JSON.stringify(backup), 'backups/data-2026-06-30.json': '{}' },
    wait: '#askDlg:not([hidden])',
  });
  assert.equal(await page.textContent('#askTitle'), 'קובץ הנתונים פגום');
  const q = await page.textContent('#askText');
  assert.match(q, /נשמר בצד בתיקיית הנתונים בשם \u2066data\.damaged-\d{4}-\d\d-\d\d-\d{6}\.json\u2069 ולא נמחק/);
  assert.match(q, /מ-2\.7\.2026 \(3 ילדים, 2 תשלומים\)/);
  assert.equal(await page.textContent('#askYes'), '📥 לחזור לגיבוי מ-2.7.2026');
  const aside = fs.readdirSync(host.configDir).filter((f) => f.startsWith('data.damaged-'));
  assert.equal(aside.length, 1);
  assert.equal(fs.readFileSync(path.join(host.configDir, aside[0]), 'utf8'), '{"kids":[{"name":"אבי"');
  assert.equal(host.readData('data.json'), null);

  // A change while the question is away saves nothing and brings it back.
  await page.keyboard.press('Escape');
  await page.click('#e2');
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), 'קובץ הנתונים פגום');
  assert.equal(host.readData('data.json'), null, 'the blank stand-in was saved');
  await page.click('#askYes');
  await until('the backup stored', () => host.readData('data.json') && stored(host).kids.length === 3);
  assert.deepEqual(stored(host), Core.normalize(backup));
  assert.equal(await page.locator('#aKids .kc').count(), 3);
});

test('a data file that cannot be read is a failure shown to the user, and nothing overwrites it', async (t) => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  t.after(() => host.stop());
  // A folder in the file's place: there, but it cannot be read.
  const dir = path.join(host.configDir, 'data.json');
  fs.mkdirSync(dir);
  const win = await openPage(host);
  t.after(() => win.close());
  const { page } = win;
  await page.waitForSelector('#askDlg:not([hidden])', { timeout: 20000 });
  assert.equal(await page.textContent('#askTitle'), 'לא הצלחנו לקרוא את נתוני הקייטנה');
  assert.match(await page.textContent('#askText'), /^לא הצלחנו לקרוא את נתוני הקייטנה \(הקובץ data\.json\).*שום שינוי לא יישמר עד שהקריאה תצליח/);
  await page.keyboard.press('Escape');
  await page.click('#e2'); // a change on the blank stand-in brings the question back
  await page.waitForSelector('#askDlg:not([hidden])');
  assert.equal(await page.textContent('#askTitle'), 'לא הצלחנו לקרוא את נתוני הקייטנה');
  assert.ok(fs.statSync(dir).isDirectory(), 'what was there was replaced');
  // Once the file reads again, "try again" brings the camp, unchanged.
  fs.rmSync(dir, { recursive: true });
  fs.writeFileSync(dir, JSON.stringify(camp()));
  await page.click('#askYes');
  await page.waitForSelector('#aKids .kc');
  assert.equal(await page.locator('#aKids .kc').count(), 3);
  assert.deepEqual(stored(host), camp());
});

test('a save without an answer counts as failed after its time limit and the newest camp goes again', async (t) => {
  let held = 0;
  const { host, page } = await session(t, {
    files: { 'data.json': JSON.stringify(camp()) },
    before: async (p) => {
      await p.clock.install({ time: new Date('2026-07-07T10:00:00+03:00') }); // a camp day
      // The first save never gets an answer; the later ones reach the host.
      await p.route('**/api/data', (r) => { if (held++ === 0) return; r.continue(); });
    },
  });
  await page.click('#aKids .kc[data-id=k3]');
  await page.clock.runFor(400);
  await until('the save under way', () => held === 1);
  await page.click('#aKids .kc[data-id=k3]'); // a second change waits behind the first
  await page.clock.runFor(400);
  assert.equal(held, 1, 'a save went out beside the one under way');
  await page.clock.runFor(20000);
  assert.match(await page.textContent('#toastText'), /^השמירה לא הצליחה: /);
  const d = await until('the newest camp saved', () => { const x = stored(host); return x.att['2026-07-07'] && x; });
  assert.equal(d.att['2026-07-07'].k3, 'a', 'the newest state: two clicks');
});

test('a change made while a save is under way goes out once that save is answered', async (t) => {
  const posts = [];
  let release = null;
  const { host, page } = await session(t, {
    files: { 'data.json': JSON.stringify(camp()) },
    before: async (p) => {
      await p.clock.install({ time: new Date('2026-07-07T10:00:00+03:00') }); // a camp day
      // The first save reaches the host only when the test lets it; the later ones at once.
      await p.route('**/api/data', (r) => {
        posts.push(JSON.parse(r.request().postData()));
        if (posts.length === 1) release = () => r.continue();
        else r.continue();
      });
    },
  });
  await page.click('#aKids .kc[data-id=k3]');
  await page.clock.runFor(400);
  await until('the save under way', () => release !== null);
  await page.click('#aKids .kc[data-id=k3]'); // the second change, while the first is in flight
  await page.clock.runFor(400);
  assert.equal(posts.length, 1, 'a save went out beside the one under way');
  release();
  const d = await until('the newest camp saved', () => {
    const x = stored(host);
    return posts.length === 2 && x.att['2026-07-07'] && x.att['2026-07-07'].k3 === 'a' && x;
  });
  assert.equal(posts[0].att['2026-07-07'].k3, 'p', 'the first save held one click');
  assert.equal(d.att['2026-07-07'].k3, 'a', 'the change made meanwhile was lost');
  await page.clock.runFor(2000);
  assert.equal(posts.length, 2, 'nothing more to send');
});

test('"today" moves on with the date in a window left open overnight', async (t) => {
  const { page } = await session(t, {
    files: { 'data.json': JSON.stringify(camp()) },
    before: (p) => p.clock.install({ time: new Date('2026-07-07T23:59:00+03:00') }),
  });
  assert.match(await page.textContent('#dTitle'), /7\.7\.2026/);
  await page.clock.runFor(120000);
  assert.match(await page.textContent('#dTitle'), /8\.7\.2026/);
  await page.click('#aKids .kc[data-id=k1]');
  // A day chosen by hand stays where it is.
  await page.click('#dPrev');
  const chosen = await page.textContent('#dTitle');
  await page.clock.setSystemTime(new Date('2026-07-09T00:00:30+03:00'));
  await page.clock.runFor(61000);
  assert.equal(await page.textContent('#dTitle'), chosen);
});

test('the backup list shows for each day its kids, payments and time of writing', async (t) => {
  const big = camp();
  const { host, page } = await session(t, {
    files: {
      'data.json': JSON.stringify(camp()),
      'backups/data-2026-07-03.json': JSON.stringify(big),
      'backups/data-2026-07-02.json': JSON.stringify({ kids: big.kids.slice(0, 1), pays: [] }),
    },
  });
  const when = new Date('2026-07-03T18:32:00+03:00');
  fs.utimesSync(path.join(host.configDir, 'backups', 'data-2026-07-03.json'), when, when);
  await page.click('#bkBtn');
  await page.click('#bkAuto');
  await page.waitForSelector('#bkList [data-day="2026-07-03"] small:has-text("ילדים")');
  assert.equal(await page.textContent('#bkList [data-day="2026-07-03"] b'), '3.7.2026');
  assert.equal(await page.textContent('#bkList [data-day="2026-07-03"] small'), '3 ילדים · 2 תשלומים · נשמר 3.7.2026 18:32');
  await page.waitForSelector('#bkList [data-day="2026-07-02"] small:has-text("תשלומים")');
  assert.match(await page.textContent('#bkList [data-day="2026-07-02"] small'), /^ילד אחד · 0 תשלומים · נשמר /);
});

// ---- one copy per user

// A foreign program on the default port, as a web server of someone else's.
function foreign(t) {
  const server = http.createServer((req, res) => res.end('<html><body>someone else</body></html>'));
  t.after(() => new Promise((r) => server.close(r)));
  return new Promise((r) => server.listen(47952, '127.0.0.1', () => r(server)));
}

test('with the default port taken by another program, a second start hands over to the copy that serves', async (t) => {
  await foreign(t);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-lock-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  const log = path.join(home, 'launches.log');
  const fake = `#!/bin/sh\nfor a in "$@"; do echo "$a" >> '${log}'; done\n`;
  for (const n of ['microsoft-edge', 'xdg-open', 'gdbus']) fs.writeFileSync(path.join(bin, n), fake, { mode: 0o755 });
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
    PATH: `${bin}:${process.env.PATH}`, DISPLAY: '', WAYLAND_DISPLAY: '',
  };
  const exe = process.env.TAVLINOR_EXE || path.join(__dirname, '..', '..', 'build', 'tavlinor');
  const start = () => {
    // Under wine the wrapper starts the exe; its stand-in Edge writes the same lines, and the
    // program's processes end with the wrapper's process group.
    const c = underWine
      ? spawn(wineRun, [exe], { env: { ...process.env, TAVLINOR_WINE_HOME: home, TAVLINOR_LAUNCH_LOG: log, TAVLINOR_LAUNCH_FORMAT: 'lines' }, stdio: 'ignore', detached: true })
      : spawn(exe, [], { env, stdio: 'ignore' });
    if (underWine) c.kill = (sig) => { try { process.kill(-c.pid, sig); } catch { /* gone */ } };
    const exited = new Promise((r) => c.on('exit', (code) => r(code)));
    t.after(() => { if (c.exitCode === null) c.kill('SIGKILL'); });
    return { c, exited };
  };
  const windows = () => (fs.existsSync(log) ? completeLines(fs.readFileSync(log, 'utf8')).filter((l) => l.startsWith('--app=')) : []);

  const first = start();
  const lock = path.join(home, ...(underWine ? ['AppData', 'Roaming'] : ['.config']), 'Zemrodalin', 'instance.lock');
  await until('the first copy serving', () => windows().length === 1);
  const port = Number(fs.readFileSync(lock, 'utf8'));
  assert.notEqual(port, 47952);
  assert.equal(windows()[0], `--app=http://127.0.0.1:${port}/`);

  const second = start();
  assert.equal(await second.exited, 0);
  // The window is started without waiting for it: its launch may be written down a moment later.
  await until('the second window', () => windows().length === 2);
  assert.deepEqual(windows(), [`--app=http://127.0.0.1:${port}/`, `--app=http://127.0.0.1:${port}/`]);
  assert.equal(first.c.exitCode, null, 'the first copy ended');

  // A crashed holder leaves no lock behind: the next start serves by itself.
  first.c.kill('SIGKILL');
  await first.exited;
  const third = start();
  await until('the third copy serving', () => windows().length === 3);
  const port3 = Number(fs.readFileSync(lock, 'utf8'));
  assert.equal(windows()[2], `--app=http://127.0.0.1:${port3}/`);
  assert.equal(third.c.exitCode, null);
  third.c.kill('SIGKILL');
});
