// The wine wrapper itself: a start that wine fails is tried once more, a program's own failure
// or fault never is, and what wine and the program print stays off the caller's pipes.
// A stand-in for wine64 (TAVLINOR_WINE_BIN) plays each case; the prefix is prepared for real.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const wineRun = path.join(__dirname, '..', '..', 'scripts', 'wine', 'run-exe.sh');

// Each start of the stand-in does the next of its steps: prints lines, exits with a status.
const cases = [
  { name: 'wine fails to load its core once: tried again', steps: [{ out: 'wine: could not load kernel32.dll, status c0000135', status: 1 }, { status: 0 }], status: 0, starts: 2 },
  { name: 'wineserver fails twice: the second status counts', steps: [{ out: 'wineserver: could not create socket', status: 1 }, { out: 'wineserver: could not create socket', status: 1 }], status: 1, starts: 2 },
  { name: 'the program faults: not tried again', steps: [{ out: 'wine: Unhandled page fault on read access to 00000000000000B8 at address 0000000140143631 (thread 0460), starting debugger...', status: 5 }, { status: 0 }], status: 5, starts: 1 },
  { name: 'the program ends with its own status: not tried again', steps: [{ out: '0024:fixme:ntdll:NtQuerySystemInformation info_class 0x9a', status: 3 }, { status: 0 }], status: 3, starts: 1 },
  { name: 'a clean run: once, its output in the log only', steps: [{ out: 'the program talks', status: 0 }], status: 0, starts: 1 },
];

for (const c of cases) {
  test(c.name, () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-runexe-'));
    try {
      const count = path.join(home, 'starts');
      const fake = path.join(home, 'fake-wine');
      const steps = JSON.stringify(c.steps);
      fs.writeFileSync(fake, `#!${process.execPath}
const fs = require('node:fs');
const n = fs.existsSync(${JSON.stringify(count)}) ? Number(fs.readFileSync(${JSON.stringify(count)}, 'utf8')) : 0;
fs.writeFileSync(${JSON.stringify(count)}, String(n + 1));
const step = ${steps}[n] || { status: 0 };
if (step.out) { process.stdout.write(step.out + '\\n'); process.stderr.write(step.out + '\\n'); }
process.exit(step.status);
`, { mode: 0o755 });
      const log = path.join(home, 'wine.log');
      const r = spawnSync(wineRun, ['program.exe'], {
        env: { ...process.env, TAVLINOR_WINE_HOME: home, TAVLINOR_WINE_LOG: log, TAVLINOR_WINE_BIN: fake },
        encoding: 'utf8', timeout: 120000,
      });
      assert.equal(r.status, c.status, r.stderr);
      assert.equal(Number(fs.readFileSync(count, 'utf8')), c.starts);
      assert.equal(r.stdout, '');
      assert.equal(r.stderr, '');
      for (const s of c.steps.slice(0, c.starts)) if (s.out) assert.ok(fs.readFileSync(log, 'utf8').includes(s.out), 'kept in the log');
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
}
