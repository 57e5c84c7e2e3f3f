// The wine tests' harness: a fresh home (drive H: under wine) per test, Windows programs run in
// it by scripts/wine/run-exe.sh, and the program's API on its fixed port.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { completeLines, sleep, until: untilDone } = require('../e2e/support');

const repo = path.resolve(__dirname, '..', '..');
const build = path.resolve(repo, process.env.TAVLINOR_WIN_BUILD || 'build-win');
const wineRun = path.join(repo, 'scripts', 'wine', 'run-exe.sh');
const version = /project\(tavlinor VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(repo, 'CMakeLists.txt'), 'utf8'))[1];
const setup = path.join(build, `Tavlinor-Setup-${version}.exe`);
const portable = path.join(build, `Tavlinor-${version}-portable.zip`);
const port = 47952;

// A fresh home (drive H: under wine) and a way to run Windows programs in it.
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-wine-'));
  const env = (log) => ({ ...process.env, TAVLINOR_WINE_HOME: home, TAVLINOR_WINE_LOG: path.join(home, log), TAVLINOR_LAUNCH_LOG: path.join(home, 'launches.log') });
  return {
    home,
    // Runs a program to its end; gives its exit status and what it wrote (wine's log of this run).
    run(args, log = 'run.log') {
      fs.rmSync(path.join(home, log), { force: true });
      const r = spawnSync(wineRun, args, { env: env(log), stdio: 'ignore', timeout: 120000 });
      const out = fs.existsSync(path.join(home, log)) ? fs.readFileSync(path.join(home, log), 'utf8') : '';
      return { status: r.status, out };
    },
    // Starts a program and leaves it running, in a process group of its own.
    start(args) {
      const child = spawn(wineRun, args, { env: env('host.log'), stdio: 'ignore', detached: true });
      const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
      return { child, exited, kill: () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } } };
    },
    launches() {
      const p = path.join(home, 'launches.log');
      return fs.existsSync(p) ? completeLines(fs.readFileSync(p, 'utf8')).map((l) => JSON.parse(l)) : [];
    },
    remove() { fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); },
  };
}

// Installing and starting under wine is slow: a minute by default.
const until = (what, check, ms = 60000) => untilDone(what, check, ms);

// The token of the copy serving the default port, once it serves.
async function servingToken() {
  return until('the program to serve', async () => {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/`);
      const m = /var TOKEN = "([0-9a-f]{48})"/.exec(await r.text());
      return r.status === 200 && m && m[1];
    } catch { return null; }
  });
}

async function api(token, name, body) {
  const r = await fetch(`http://127.0.0.1:${port}/api/${name}`, {
    method: 'POST', headers: { 'X-Token': token, 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: r.status, body: await r.text() };
}

module.exports = { api, build, makeHome, port, portable, repo, servingToken, setup, sleep, until, version, wineRun };
