// The real host under requests that ask for too much: Word bodies past their budgets, more
// print jobs than the store holds, and a data folder on a full disk.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const http = require('node:http');
const { startHost, openPage, programs } = require('./support');

const docxFailed = 'שמירת קובץ ה-Word לא הצליחה';
const saveFailed = 'השמירה לא הצליחה';

// The host's process id, found by the fresh home folder it was started in.
function hostPid(host) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      const exe = fs.readlinkSync(`/proc/${entry}/exe`);
      if (env.includes(`HOME=${host.home}`) && path.basename(exe).startsWith('tavlinor')) return Number(entry);
      // Under wine the program is a wine64 process of the test's home.
      if (env.includes(`TAVLINOR_WINE_HOME=${host.home}`) && path.basename(exe).startsWith('wine64')) return Number(entry);
    } catch { /* gone, or not ours to read */ }
  }
  throw new Error('the host process was not found');
}

function residentBytes(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) * 1024;
}

async function waitFor(what, check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('Word bodies past their budgets fail as a build and the host stays up', async () => {
  const host = await startHost();
  try {
    const zeros = `{"name":"zeros","doc":{"blocks":[${Array(20_000_000).fill('0').join(',')}]}}`;
    const wide = `[${Array(3000).fill('{}').join(',')}]`;
    const rows = [wide, ...Array(2999).fill('[{}]')].join(',');
    const table = `{"name":"table","doc":{"blocks":[{"t":"table","rows":[${rows}]}]}}`;
    for (const [what, body] of [['20 million zeros', zeros], ['a 3000 x 3000 table', table]]) {
      const r = await host.api('docx', body);
      assert.equal(r.status, 400, what);
      assert.deepEqual(JSON.parse(r.body), { error: docxFailed }, what);
      assert.deepEqual(JSON.parse((await host.api('ping', {})).body), { ok: true }, what);
    }
    const made = fs.existsSync(host.outputDir) ? fs.readdirSync(host.outputDir) : [];
    assert.deepEqual(made.filter((n) => n.endsWith('.docx')), []);
  } finally {
    await host.stop();
  }
});

test('print jobs past the store bound push out the oldest; memory stays bounded', async () => {
  const host = await startHost();
  try {
    const pid = hostPid(host);
    const pad = 'x'.repeat(19 * 1024 * 1024);
    const count = 24; // 456 MB of print requests against a store of 256 MiB
    for (let i = 0; i < count; i++) {
      const r = await host.api('print', `{"data":{"kind":"lists","n":${i},"pad":"${pad}"},"parts":[]}`);
      assert.deepEqual(JSON.parse(r.body), { ok: true }, `job ${i}`);
    }
    const windows = await waitFor('the print windows', () => {
      const w = host.launches().filter((l) => l.program === programs.browser && /job=/.test(l.args.join(' ')));
      return w.length >= count && w;
    });
    assert.ok(residentBytes(pid) < 400 * 1024 * 1024, `resident ${residentBytes(pid)} bytes`);
    const ids = windows.map((w) => /job=([0-9a-f]+)/.exec(w.args.join(' '))[1]);
    const kit = async (id) => (await fetch(`${host.url}kit?job=${id}`)).status;
    // 13 jobs of 19 MiB fit in 256 MiB: the 13 newest are kept, the others answer as gone.
    const statuses = [];
    for (const id of ids) statuses.push(await kit(id));
    assert.equal(statuses.filter((s) => s === 200).length, 13, statuses.join(' '));
    assert.equal(statuses.filter((s) => s === 404).length, count - 13, statuses.join(' '));
  } finally {
    await host.stop();
  }
});

test('a save that fails on a full disk leaves no temporary file, and later saves go through', async (t) => {
  if (process.env.TAVLINOR_PRIVATE_MOUNTS !== '1') {
    t.skip('needs a private mount namespace for the small tmpfs (run through scripts/isolated.sh)');
    return;
  }
  const disk = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-disk-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', disk], { stdio: 'pipe' });
  } catch (e) {
    fs.rmSync(disk, { recursive: true, force: true });
    t.skip(`a tmpfs cannot be mounted here: ${String(e.stderr || e.message).trim()}`);
    return;
  }
  const folder = path.join(disk, 'Zemrodalin');
  const leftovers = () => {
    const out = [];
    const walk = (d) => {
      for (const e of fs.readdirSync(d, { withFileTypes: true })) {
        const p = path.join(d, e.name);
        if (e.isDirectory()) walk(p);
        else if (/\.tmp$|\.part/.test(e.name)) out.push(p);
      }
    };
    if (fs.existsSync(folder)) walk(folder);
    return out;
  };
  const host = await startHost({ configHome: disk });
  try {
    const small = JSON.stringify({ camp: 'קייטנת הקיץ', kids: [] });
    // A large body (checked beside its write) and a small one (checked first): both larger than the disk.
    for (const [what, size] of [['a large save', 6 << 20], ['a small save past the space', 900 << 10]]) {
      // Most of the disk taken first, so that even the small body does not fit.
      const filler = path.join(disk, 'filler');
      if (size < 1 << 20) fs.writeFileSync(filler, Buffer.alloc(3600 << 10));
      const r = await host.api('data', JSON.stringify({ camp: 'x'.repeat(size) }));
      assert.equal(r.status, 400, what);
      assert.deepEqual(JSON.parse(r.body), { error: saveFailed }, what);
      assert.deepEqual(leftovers(), [], what);
      fs.rmSync(filler, { force: true });
    }
    assert.deepEqual(JSON.parse((await host.api('accept', {})).body), { ok: true });
    assert.equal(JSON.parse(fs.readFileSync(path.join(folder, 'prefs.json'), 'utf8')).accepted, true);
    assert.deepEqual(JSON.parse((await host.api('data', small)).body), { ok: true });
    assert.equal(fs.readFileSync(path.join(folder, 'data.json'), 'utf8'), small);
    assert.deepEqual(leftovers(), []);
  } finally {
    await host.stop();
    execFileSync('umount', [disk]);
    fs.rmSync(disk, { recursive: true, force: true });
  }
});

test('/gosite from a page of another site or port opens nothing; from the program itself it opens the site once a second', async () => {
  const host = await startHost();
  try {
    const { page, close } = await openPage(host);
    try {
      const opened = () => host.launches().filter((l) => l.program === programs.opener).length;
      // Any web page can point image tags at the host; the browser marks them cross-site.
      // "localhost" is another site than 127.0.0.1, and on the loopback too, so the browser
      // sends the requests at all.
      const other = http.createServer((req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html' });
        res.end(`<body>${[1, 2, 3, 4, 5].map((n) => `<img src="http://127.0.0.1:47952/gosite?${n}">`).join('')}</body>`);
      });
      await new Promise((resolve) => other.listen(0, 'localhost', resolve));
      // Another port of the same loopback address is the same site, and no more the program.
      const near = http.createServer((req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html' });
        res.end(`<body>${[1, 2, 3, 4, 5].map((n) => `<img src="http://127.0.0.1:47952/gosite?near${n}">`).join('')}</body>`);
      });
      await new Promise((resolve) => near.listen(0, '127.0.0.1', resolve));
      try {
        // A refusal reaches the page as a blocked image (plain text where an image belongs).
        const settled = [];
        const note = (r) => { if (r.url().includes('/gosite')) settled.push(r.url()); };
        page.on('requestfinished', note);
        page.on('requestfailed', note);
        await page.goto(`http://localhost:${other.address().port}/`, { waitUntil: 'load' });
        await waitFor('the five requests', () => settled.length === 5, 10000);
        await page.goto(`http://127.0.0.1:${near.address().port}/`, { waitUntil: 'load' });
        await waitFor('the five requests of the same site', () => settled.length === 10, 10000);
      } finally {
        other.close();
        near.close();
      }
      // The program's own window (same origin) still opens the site, once a second at most.
      await page.goto(host.url);
      const statuses = await page.evaluate(async () => [(await fetch('/gosite')).status, (await fetch('/gosite')).status]);
      assert.deepEqual(statuses, [204, 429]);
      await waitFor('the site to open', () => opened() >= 1, 10000);
      // Launches from the refused requests, had there been any, started before this one.
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(opened(), 1);
    } finally {
      await close();
    }
  } finally {
    await host.stop();
  }
});
