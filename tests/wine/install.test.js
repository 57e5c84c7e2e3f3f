// The Windows packages under wine: the per-user installer installs silently without
// administrator rights, its shortcut starts the program, its uninstaller removes the program
// and keeps the camp's data; the portable zip runs from a Downloads folder, where programs
// named like the system's own, planted beside it, are never started.
//   TAVLINOR_WIN_BUILD=build-win scripts/isolated.sh node --test --test-concurrency=1 tests/wine/
// (one file at a time: the wine prefix of a namespace has one drive H:, one home)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { api, build, makeHome, portable, servingToken, setup, sleep, until, version } = require('./support');
const port = 47952;

// The program's path as a shortcut file holds it: the Unicode string data of the link
// (relative path, working folder, icon) or its local base path.
function shortcutTexts(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.readUInt32LE(0), 0x4c, `${file} is no shortcut`);
  return { utf16: b.toString('utf16le'), ansi: b.toString('latin1') };
}

// The string values of a registry key (reg export, decoded), or null when there is no such key.
function exportKey(h, key) {
  const file = path.join(h.home, 'key.reg');
  fs.rmSync(file, { force: true });
  const r = h.run(['reg', 'export', key, 'H:\\key.reg', '/y'], 'reg.log');
  if (r.status !== 0 || !fs.existsSync(file)) return null;
  const values = {};
  for (const line of fs.readFileSync(file, 'utf16le').split(/\r?\n/)) {
    const m = /^"([^"]+)"="(.*)"$/.exec(line);
    if (m) values[m[1]] = m[2].replace(/\\(.)/g, '$1');
  }
  return values;
}

const unins = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavlinor';

test('the installer installs for this user alone, its shortcut starts the program, the uninstaller keeps the data', async (t) => {
  assert.ok(fs.existsSync(setup), `${setup} was not built`);
  const h = makeHome();
  try {
    const camp = '{"kids":[],"groups":[],"att":{},"pays":[],"settings":{"name":"קייטנת הקיץ"}}';
    const dataDir = path.join(h.home, 'AppData', 'Roaming', 'Zemrodalin');
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(path.join(dataDir, 'data.json'), camp);

    const installed = h.run([setup, '/S'], 'setup.log');
    assert.equal(installed.status, 0, installed.out);
    const dir = path.join(h.home, 'AppData', 'Local', 'Programs', 'Tavlinor');
    assert.deepEqual(fs.readdirSync(dir).sort(), ['tavlinor.exe', 'uninstall.exe']);
    assert.ok(fs.readFileSync(path.join(dir, 'tavlinor.exe')).equals(fs.readFileSync(path.join(build, 'tavlinor.exe'))));

    const target = 'H:\\AppData\\Local\\Programs\\Tavlinor\\tavlinor.exe';
    // Both names, so that a search for "טבלינור" finds it as well as one for "Tavlinor".
    const desktop = path.join(h.home, 'Desktop', 'Tavlinor טבלינור.lnk');
    const menu = path.join(h.home, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Tavlinor טבלינור.lnk');
    for (const lnk of [desktop, menu]) {
      assert.ok(fs.existsSync(lnk), `${lnk} is missing`);
      const { utf16, ansi } = shortcutTexts(lnk);
      assert.ok(utf16.includes(target) || ansi.includes(target), `${lnk} does not lead to ${target}`);
    }

    // The installed-programs entry, as reg.exe exports it (UTF-16, so the Hebrew name is whole).
    const listed = exportKey(h, unins);
    assert.deepEqual({
      DisplayName: listed.DisplayName, DisplayVersion: listed.DisplayVersion, Publisher: listed.Publisher,
      DisplayIcon: listed.DisplayIcon, UninstallString: listed.UninstallString, InstallLocation: listed.InstallLocation,
    }, {
      DisplayName: 'Tavlinor – ניהול קייטנת קיץ', DisplayVersion: version, Publisher: 'Halvesk',
      DisplayIcon: `${target},0`, UninstallString: '"H:\\AppData\\Local\\Programs\\Tavlinor\\uninstall.exe"',
      InstallLocation: 'H:\\AppData\\Local\\Programs\\Tavlinor',
    });

    // The desktop shortcut, opened as the desktop opens it.
    const started = h.start(['start', '/unix', desktop]);
    try {
      const token = await servingToken();
      await until('its app window', () => h.launches().some((l) => l.program === 'msedge' && l.args.includes(`--app=http://127.0.0.1:${port}/`)));
      // The installed copy reads the camp already in the data folder.
      const r = await fetch(`http://127.0.0.1:${port}/api/state`, { headers: { 'X-Token': token } });
      assert.equal(JSON.parse(await r.text()).data.settings.name, 'קייטנת הקיץ');
      assert.equal((await api(token, 'quit', {})).status, 200);
      await until('the program to end', async () => {
        try { await fetch(`http://127.0.0.1:${port}/alive`); return false; } catch { return true; }
      }, 15000);
    } finally {
      started.kill();
    }

    // The uninstaller hands over to a copy of itself and returns: wait for the folder to go.
    const removed = h.run([path.join(dir, 'uninstall.exe'), '/S'], 'uninstall.log');
    assert.equal(removed.status, 0, removed.out);
    await until('the program folder to be removed', () => !fs.existsSync(dir), 60000);
    assert.equal(fs.existsSync(desktop), false, 'the desktop shortcut stayed');
    assert.equal(fs.existsSync(menu), false, 'the Start-menu shortcut stayed');
    assert.equal(exportKey(h, unins), null, 'the installed-programs entry stayed');
    assert.equal(fs.readFileSync(path.join(dataDir, 'data.json'), 'utf8'), camp, "the camp's data was touched");
    t.diagnostic(`installer ${fs.statSync(setup).size} bytes, exe ${fs.statSync(path.join(build, 'tavlinor.exe')).size} bytes`);
  } finally {
    h.remove();
  }
});

test('an upgrade and an uninstall over a running copy end it first; one that stays is named and nothing is half done', async () => {
  assert.ok(fs.existsSync(setup), `${setup} was not built`);
  const probe = path.join(build, 'probe.exe');
  const h = makeHome();
  try {
    assert.equal(h.run([setup, '/S'], 'setup.log').status, 0);
    const dir = path.join(h.home, 'AppData', 'Local', 'Programs', 'Tavlinor');
    const exe = path.join(dir, 'tavlinor.exe');
    const built = fs.readFileSync(path.join(build, 'tavlinor.exe'));
    // An older program in its place (bytes after the image change nothing in how it runs), and
    // a shortcut of the name older installers gave.
    fs.writeFileSync(exe, Buffer.concat([built, Buffer.from('older copy')]));
    const oldShortcut = path.join(h.home, 'Desktop', 'Tavlinor.lnk');
    fs.copyFileSync(path.join(h.home, 'Desktop', 'Tavlinor טבלינור.lnk'), oldShortcut);

    // The finish page's "run now", or the shortcut: the copy lives on 45 s after its window.
    let started = h.start(['H:\\AppData\\Local\\Programs\\Tavlinor\\tavlinor.exe']);
    try {
      await servingToken();
      const upgraded = h.run([setup, '/S'], 'upgrade.log');
      assert.equal(upgraded.status, 0, upgraded.out);
      assert.equal(await Promise.race([started.exited, sleep(15000).then(() => 'still running')]), 0, 'the running copy was not ended');
      assert.ok(fs.readFileSync(exe).equals(built), 'the program was not replaced');
      assert.equal(fs.existsSync(oldShortcut), false, "the older install's shortcut stayed");
    } finally {
      started.kill();
    }

    // A copy that does not leave (here: the file held by another program): the installer says
    // so in Hebrew, gives up with its own status and leaves the program as it was.
    const marker = path.join(h.home, 'held.json');
    const holder = h.start([probe, 'hold', 'H:\\AppData\\Local\\Programs\\Tavlinor\\tavlinor.exe', 'read', '40000', 'H:\\held.json']);
    try {
      await until('the program file to be held', () => fs.existsSync(marker));
      const refused = h.run([setup, '/S'], 'refused.log');
      assert.equal(refused.status, 3, refused.out);
      assert.ok(fs.readFileSync(exe).equals(built));
      const removed = h.run([path.join(dir, 'uninstall.exe'), '/S', `_?=${'H:\\AppData\\Local\\Programs\\Tavlinor'}`], 'refused-uninstall.log');
      assert.equal(removed.status, 3, removed.out);
      assert.ok(fs.existsSync(exe), 'the uninstaller removed a program still in use');
      assert.ok(fs.existsSync(path.join(dir, 'uninstall.exe')));
    } finally {
      holder.kill();
    }

    // The uninstaller over a running copy: the copy ends, then everything goes.
    started = h.start(['H:\\AppData\\Local\\Programs\\Tavlinor\\tavlinor.exe']);
    try {
      await servingToken();
      const removed = h.run([path.join(dir, 'uninstall.exe'), '/S'], 'uninstall.log');
      assert.equal(removed.status, 0, removed.out);
      assert.equal(await Promise.race([started.exited, sleep(15000).then(() => 'still running')]), 0, 'the running copy was not ended');
      await until('the program folder to be removed', () => !fs.existsSync(dir), 60000);
    } finally {
      started.kill();
    }
  } finally {
    h.remove();
  }
});

test('the portable copy runs from Downloads and starts the system rundll32 and explorer, not ones planted beside it', async () => {
  assert.ok(fs.existsSync(portable), `${portable} was not built`);
  const h = makeHome();
  try {
    const downloads = path.join(h.home, 'Downloads');
    fs.mkdirSync(downloads);
    const unzip = spawnSync('unzip', ['-q', portable, '-d', downloads]);
    assert.equal(unzip.status, 0, String(unzip.stderr));
    const folder = path.join(downloads, 'Tavlinor');
    assert.deepEqual(fs.readdirSync(folder), ['tavlinor.exe']);
    // Programs that log how they were started, named as the system's own.
    // The wrapper's stand-in, from the prefix of this network namespace (made by the first start).
    const netns = fs.readlinkSync('/proc/self/ns/net').replace(/\D/g, '');
    const prefix = process.env.WINEPREFIX || path.join(process.env.TMPDIR || '/tmp', `tavlinor-wine-${process.getuid()}-${netns}`);
    const standin = path.join(prefix, 'standin.exe');
    const planted = ['rundll32.exe', 'explorer.exe'];
    const started = h.start([path.join(folder, 'tavlinor.exe')]);
    try {
      const token = await servingToken();
      assert.ok(fs.existsSync(standin), standin);
      for (const name of planted) fs.copyFileSync(standin, path.join(folder, name));
      // A link opens through rundll32; a saved backup is shown in its folder through explorer.
      assert.equal((await api(token, 'link', { url: 'https://example.org/a' })).status, 200);
      assert.equal((await api(token, 'backupfile', { name: 'גיבוי', data: { kids: [] } })).status, 200);
      const seen = await until('rundll32 and explorer', () => {
        const l = h.launches().filter((x) => x.program === 'rundll32' || x.program === 'explorer');
        return l.length === 2 && l;
      }, 30000);
      const byName = Object.fromEntries(seen.map((l) => [l.program, l]));
      assert.equal(byName.rundll32.path, 'C:\\windows\\system32\\rundll32.exe');
      assert.deepEqual(byName.rundll32.args, ['url.dll,FileProtocolHandler', 'https://example.org/a']);
      assert.equal(byName.explorer.path, 'C:\\windows\\explorer.exe');
      assert.deepEqual(byName.explorer.args, ['/select,', 'H:\\Documents\\Tavlinor\\גיבוי.morvela']);
      assert.equal((await api(token, 'quit', {})).status, 200);
      assert.equal(await Promise.race([started.exited, sleep(15000).then(() => 'still running')]), 0);
    } finally {
      started.kill();
    }
  } finally {
    h.remove();
  }
});

test('the exe carries its manifest and a Hebrew version block, every resource tagged Hebrew, and no symbols', () => {
  const exe = path.join(build, 'tavlinor.exe');
  const dump = spawnSync('x86_64-w64-mingw32-objdump', ['-p', exe], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(dump.status, 0, dump.stderr);
  const lines = dump.stdout.split('\n');
  // The resource tree: types at the first level, then names, then one entry per language.
  const types = lines.map((l) => /^[0-9a-f]{3}   Entry: ID: (0x[0-9a-f]+)/.exec(l)).filter(Boolean).map((m) => Number(m[1]));
  assert.deepEqual([3, 14, 16, 24].filter((t) => !types.includes(t)), [], 'icons, icon group, version block and manifest');
  const languages = [];
  lines.forEach((l, i) => { if (/Language Table/.test(l)) languages.push(Number(/Entry: ID: (0x[0-9a-f]+)/.exec(lines[i + 1])[1])); });
  assert.ok(languages.length >= 4);
  assert.deepEqual([...new Set(languages)], [0x040d]);

  const bytes = fs.readFileSync(exe);
  const text = bytes.toString('latin1');
  const manifest = Buffer.from(text.slice(text.indexOf('<assembly'), text.indexOf('</assembly>')), 'latin1').toString('utf8');
  for (const part of [
    '<requestedExecutionLevel level="asInvoker"',
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
    '>PerMonitorV2, PerMonitor</dpiAwareness>',
    '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>',
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
  ]) assert.ok(manifest.includes(part), part);
  const wide = bytes.toString('utf16le') + Buffer.concat([Buffer.alloc(1), bytes]).toString('utf16le');
  assert.ok(wide.includes('040d04b0'), 'the Hebrew string table of the version block');
  assert.ok(wide.includes('ניהול קייטנת קיץ'), 'the Hebrew description');

  const nm = spawnSync('x86_64-w64-mingw32-nm', [exe], { encoding: 'utf8' });
  assert.match(nm.stderr, /no symbols/, 'the Release exe is stripped');
});
