// Browser tests' harness: the real host in a fresh home folder, its pages in Debian's Chromium.
// Runs inside scripts/isolated.sh, so the host always gets its fixed port.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { chromium } = require('playwright-core');

const repo = path.resolve(__dirname, '..', '..');
// The host starts in a fresh home folder, so a path given relative to the checkout is made whole.
const exe = path.resolve(repo, process.env.TAVLINOR_EXE || path.join('build', 'tavlinor'));
const chromiumPath = process.env.TAVLINOR_CHROMIUM || '/usr/bin/chromium';
const port = 47952;
const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
// TAVLINOR_TARGET=windows: TAVLINOR_EXE is tavlinor.exe, started under wine by
// scripts/wine/run-exe.sh, whose stand-ins of Edge, rundll32 and explorer write the same log.
const windows = process.env.TAVLINOR_TARGET === 'windows';
const wineRun = path.join(repo, 'scripts', 'wine', 'run-exe.sh');
// The programs the host starts for an app window, for the default handler of a web address and
// for a file or folder, by system (Windows opens files through the shell, which under wine
// starts the prefix's stand-in opener).
const programs = windows ? { browser: 'msedge', opener: 'rundll32', files: 'opener' }
  : { browser: 'microsoft-edge', opener: 'xdg-open', files: 'xdg-open' };
// startHost's env for a machine without any browser.
const noBrowserEnv = windows ? { TAVLINOR_WINE_EDGE: '0' } : { PATH: '/nonexistent' };

// Stand-ins for the programs the host starts: app windows, the default handler and the file
// manager are recorded instead of shown; a headless run (PDF printing) goes to the real browser.
function writeFakes(bin, log) {
  const fake = `#!${process.execPath}
const fs = require('node:fs');
const args = process.argv.slice(2);
if (args.some((a) => a.startsWith('--headless'))) {
  const r = require('node:child_process').spawnSync(${JSON.stringify(chromiumPath)}, args, { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}
fs.appendFileSync(${JSON.stringify(log)}, JSON.stringify({ program: require('node:path').basename(process.argv[1]), args }) + '\\n');
`;
  for (const name of ['microsoft-edge', 'xdg-open', 'gdbus', 'dbus-send']) {
    fs.writeFileSync(path.join(bin, name), fake, { mode: 0o755 });
  }
}

async function get(url, headers) {
  const r = await fetch(url, { headers });
  return { status: r.status, text: await r.text() };
}

// Starts the host. files: names in the data folder ("data.json", "prefs.json", ...) to their text,
// written before the start. Gives the running host.
// configHome puts the per-user configuration folder (XDG_CONFIG_HOME; AppData under wine)
// elsewhere, such as on a small disk of the test's own.
async function startHost({ files = {}, env = {}, configHome: ownConfig } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-e2e-'));
  const bin = path.join(home, 'bin');
  const log = path.join(home, 'launches.log');
  fs.mkdirSync(bin);
  writeFakes(bin, log);
  // Under wine the home is drive H: with AppData\Roaming, AppData\Local and Documents in it.
  const configHome = ownConfig || (windows ? path.join(home, 'AppData', 'Roaming') : path.join(home, '.config'));
  if (ownConfig && windows) {
    fs.mkdirSync(path.join(home, 'AppData'));
    fs.symlinkSync(ownConfig, path.join(home, 'AppData', 'Roaming'));
  }
  const configDir = path.join(configHome, 'Zemrodalin');
  const documentsDir = path.join(home, 'Documents');
  fs.mkdirSync(configDir, { recursive: true });
  for (const [name, text] of Object.entries(files)) {
    const p = path.join(configDir, name);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, text);
  }
  const wineLog = path.join(home, 'wine.log');
  const child = spawn(windows ? wineRun : exe, windows ? [exe] : [], {
    cwd: home,
    stdio: ['ignore', 'ignore', 'pipe'],
    // Its own process group: wine's processes end with it.
    detached: windows,
    env: windows ? {
      ...process.env,
      TAVLINOR_WINE_HOME: home,
      TAVLINOR_WINE_LOG: wineLog,
      TAVLINOR_LAUNCH_LOG: log,
      TAVLINOR_CHROMIUM: chromiumPath,
      ...env,
    } : {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: configHome,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      PATH: `${bin}:${process.env.PATH}`,
      DISPLAY: '',
      WAYLAND_DISPLAY: '',
      ...env,
    },
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const kill = () => {
    try {
      if (windows) process.kill(-child.pid, 'SIGKILL');
      else child.kill('SIGKILL');
    } catch { /* already gone */ }
  };
  const wineOutput = () => (windows && fs.existsSync(wineLog) ? `\nwine: ${fs.readFileSync(wineLog, 'utf8').slice(-2000)}` : '');

  const url = `http://127.0.0.1:${port}/`;
  let token = '';
  // The first start under wine in a new network also starts its wineserver (and, once per
  // machine, prepares the prefix).
  const tries = windows ? 1200 : 100;
  for (let i = 0; i < tries && !token && child.exitCode === null; i++) {
    try {
      const r = await get(url);
      const m = /var TOKEN = "([0-9a-f]{48})"/.exec(r.text);
      if (r.status === 200 && m) token = m[1];
    } catch { /* not listening yet */ }
    if (!token) await new Promise((r) => setTimeout(r, 50));
  }
  if (!token) {
    kill();
    throw new Error(`the host did not start: ${stderr}${wineOutput()}`);
  }

  return {
    url, token, home, configDir, documentsDir,
    outputDir: path.join(documentsDir, 'Tavlinor'),
    exited,
    // The process started (under wine: the wrapper that runs the exe).
    pid: child.pid,
    // The exit status once the host has ended, else null.
    exitCode: () => child.exitCode,
    // A path in the home as the host names it (under wine: on drive H:).
    hostPath: (p) => (windows ? 'H:\\' + path.relative(home, p).split(path.sep).join('\\') : p),
    // A path the host gave (say, of a saved file) as this side reaches it.
    localPath: (p) => (windows && /^H:\\/i.test(p) ? path.join(home, ...p.slice(3).split('\\')) : p),
    // What wine wrote while the host ran (empty on Linux).
    wineOutput,
    // The programs the host has started so far, each {program, args}.
    launches() {
      if (!fs.existsSync(log)) return [];
      return completeLines(fs.readFileSync(log, 'utf8')).map((l) => JSON.parse(l));
    },
    // A guarded API call as a page makes it.
    async api(name, body) {
      const r = await fetch(`${url}api/${name}`, {
        method: body === undefined ? 'GET' : 'POST',
        headers: { 'X-Token': token, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body)),
      });
      return { status: r.status, body: await r.text() };
    },
    readData(name) {
      const p = path.join(configDir, name);
      return fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : null;
    },
    async stop() {
      if (child.exitCode === null) {
        try { await this.api('quit', {}); } catch { /* already gone */ }
        const t = setTimeout(kill, windows ? 10000 : 3000);
        await exited;
        clearTimeout(t);
      }
      // wine may still be closing files in the home for a moment after the host ended.
      if (!process.env.TAVLINOR_E2E_KEEP) fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// Opens a page of the host in headless Chromium at the main window's size. errors collects
// the page's uncaught errors and console errors.
async function openPage(host, where = '/', { viewport = { width: 1400, height: 900 } } = {}) {
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: isRoot ? ['--no-sandbox'] : [],
  });
  const context = await browser.newContext({ viewport, locale: 'he-IL', timezoneId: 'Asia/Jerusalem' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(new URL(where, host.url).href);
  return { browser, context, page, errors, close: () => browser.close() };
}

// Terms already accepted, so the first-run dialog does not stand in the way.
const acceptedPrefs = '{\n "accepted": true\n}';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What fn gives once it gives something true, asked again every 50 ms for up to ms milliseconds;
// past that the test fails, naming what it waited for.
async function until(what, fn, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A host started with the files in its data folder and its main window opened, both ended when
// the test t ends. Gives the host with the window's browser, page and errors. opts: openPage's,
// and before(page), run before the window loads (routes, clocks), and wait, a selector the
// loaded window must show.
async function openSession(t, files, { before, wait, ...opts } = {}) {
  const host = await startHost({ files });
  let win;
  try {
    win = await openPage(host, before ? 'about:blank' : '/', opts);
    if (before) {
      await before(win.page);
      await win.page.goto(host.url);
    }
    if (wait) await win.page.waitForSelector(wait);
  } catch (e) {
    if (win) await win.close().catch(() => {});
    await host.stop();
    throw e;
  }
  t.after(async () => {
    await win.close().catch(() => {});
    await host.stop();
  });
  return { host, ...win };
}

// The saved data.json once it satisfies pred, read again every 50 ms for up to 5 seconds (the
// page saves a moment after a change); the test fails with what it held last.
async function savedDoc(host, pred, what) {
  let text = null;
  for (let i = 0; i < 100; i++) {
    text = host.readData('data.json');
    if (text) {
      const d = JSON.parse(text);
      if (pred(d)) return d;
    }
    await sleep(50);
  }
  throw new Error(`data.json never ${what}: ${text && text.slice(0, 400)}`);
}

// The lines of a log that a program may still be writing: only those ended by their line
// break, so a line caught half-written is read on the next look instead of misread now.
function completeLines(text) {
  const lines = text.split('\n');
  lines.pop();
  return lines.filter(Boolean);
}

module.exports = { completeLines, startHost, openPage, openSession, savedDoc, sleep, until, acceptedPrefs, repo, windows, wineRun, programs, noBrowserEnv };
