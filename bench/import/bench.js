// Speed of bringing a 3,000-child registration list in, in Debian's Chromium through Playwright
// against the real host: the time from a file handed to the import dialog until its preview and
// summary are painted (read, decoded or unpacked, header found, fields guessed, every row mapped
// to a kid and checked against the camp), measured inside the page; median and worst of the runs.
// Beside it, the page's longest busy stretch meanwhile: the longest task the browser reports
// (a PerformanceObserver of "longtask", which reports every task of 50 ms or more).
// The files are made by LibreOffice Calc from a generated list, as in the import fixtures, and
// by tests/fixtures/import/big.py: a sheet of 3,000 children that unpacks to 85 MB, and a crafted
// 3 MB workbook whose sheet unpacks to 3 GiB while it declares 5,000 bytes.
// Run: cmake --build <build> --target tavlinor && TAVLINOR_EXE=$PWD/<build>/tavlinor scripts/isolated.sh node bench/import/bench.js
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startHost, openPage, acceptedPrefs } = require('../../tests/e2e/support');
const { random, FIRST, FAMILY } = require('../names.js');
const { summary: figures } = require('../timing.js');
const summary = (ms) => figures(ms, 0);

const RUNS = Number(process.env.RUNS || 10);
const ROWS = 3000;

function registrationCsv() {
  const { rnd, pick } = random(16);
  const lines = ['שם פרטי,שם משפחה,כיתה,קבוצה,שם ההורה,טלפון,נייד,הערות,אלרגיות'];
  for (let i = 0; i < ROWS; i++) {
    const fam = pick(FAMILY);
    lines.push([pick(FIRST), fam, pick(['א׳', 'ב׳', 'ג׳', 'ד׳']), `קבוצה ${1 + (i % 40)}`, `הורה ${fam}`,
      `05${Math.floor(rnd() * 9)}-${String(1000000 + i).slice(1)}${i % 10}`, i % 3 ? '' : `052-${2000000 + i}`,
      i % 7 ? '' : '"אוסף סבתא, ביום ראשון"', i % 11 ? '' : 'בוטנים'].join(','));
  }
  return lines.join('\r\n') + '\r\n';
}

function files(work) {
  const csv = path.join(work, 'list.csv');
  fs.writeFileSync(csv, registrationCsv());
  const lo = (args) => {
    const r = spawnSync('soffice', [`-env:UserInstallation=file://${work}/profile`, '--headless', ...args], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`soffice failed: ${r.stderr}`);
  };
  // Read as UTF-8 comma-separated text, written as a workbook and as windows-1255 with semicolons.
  lo(['--infilter=CSV:44,34,76,1', '--convert-to', 'xlsx', '--outdir', path.join(work, 'x'), csv]);
  lo(['--infilter=CSV:44,34,76,1', '--convert-to', 'csv:Text - txt - csv (StarCalc):59,34,37,1', '--outdir', path.join(work, 'w'), csv]);
  const big = (kind, n) => {
    const out = path.join(work, kind + '.xlsx');
    const r = spawnSync('python3', [path.join(__dirname, '..', '..', 'tests', 'fixtures', 'import', 'big.py'), kind, out, String(n)]);
    if (r.status !== 0) throw new Error(`big.py failed: ${r.stderr}`);
    return fs.readFileSync(out);
  };
  return [
    ['registration.xlsx', fs.readFileSync(path.join(work, 'x', 'list.xlsx'))],
    ['honest.xlsx (85 MB sheet)', big('honest', ROWS)],
    ['bomb.xlsx (3 GiB sheet declared as 5,000 bytes)', big('bomb', 3072)],
    ['registration.csv (UTF-8)', fs.readFileSync(csv)],
    ['registration.csv (windows-1255)', fs.readFileSync(path.join(work, 'w', 'list.csv'))],
  ];
}

// Makes the file in the page, in a task of its own so that its decoding is not counted.
const prepare = ({ name, b64 }) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  window.benchFile = new File([bytes], name);
};

// Hands the file to the dialog's picker and resolves with the milliseconds until the frame with
// the summary is painted.
const timed = async () => {
  const file = window.benchFile;
  Base.open('impDlg');
  const input = document.getElementById('impFile'), sum = document.getElementById('impSum');
  const dt = new DataTransfer();
  dt.items.add(file);
  input.files = dt.files;
  sum.textContent = '';
  const long = [];
  const seen = new PerformanceObserver((l) => { for (const e of l.getEntries()) long.push(e.duration); });
  seen.observe({ type: 'longtask' });
  const t0 = performance.now();
  input.dispatchEvent(new Event('change'));
  await new Promise((done) => {
    const wait = () => (sum.textContent ? requestAnimationFrame(() => setTimeout(done, 0)) : requestAnimationFrame(wait));
    wait();
  });
  const ms = performance.now() - t0;
  // Tasks are reported after they end: one more frame, then the observer's last list.
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
  for (const e of seen.takeRecords()) long.push(e.duration);
  seen.disconnect();
  const text = sum.textContent;
  Base.close('impDlg');
  return { ms, text, busy: long.length ? Math.max(...long) : 0 };
};

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-import-bench-'));
  const list = files(work);
  // A camp with some of the list's groups already there, as a second import would find it.
  const camp = { kids: [], groups: [{ id: 'g1', name: 'קבוצה 1', lead: '', phone: '', color: '#2c6be0', place: '' }], att: {}, pays: [], settings: {} };
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs, 'data.json': JSON.stringify(camp) } });
  const win = await openPage(host);
  try {
    const { page } = win;
    await page.waitForLoadState('networkidle');
    await page.click('.tabs label:has(input[value=kids])');
    for (const [name, bytes] of list) {
      const arg = { name: name.split(' ')[0], b64: bytes.toString('base64') };
      const ms = [], busy = [];
      let text = '';
      for (let i = 0; i < RUNS; i++) {
        await page.evaluate(prepare, arg);
        await page.waitForTimeout(100);
        const r = await page.evaluate(timed);
        ms.push(r.ms);
        busy.push(r.busy);
        text = r.text;
      }
      console.log(`${name} (${bytes.length.toLocaleString('en')} bytes): ${summary(ms)}; ` +
        `longest task ${figures(busy, 0)} (0: none of 50 ms or more)`);
      console.log(`  ${text}`);
    }
  } finally {
    await win.close();
    await host.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
