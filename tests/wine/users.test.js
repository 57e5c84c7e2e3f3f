// tavlinor.exe as a Windows user has it, under wine: a Hebrew account name and folders the
// shell names (Documents moved deep into a synced folder), exports that open by their whole
// Hebrew name, a data.json another program holds, and the platform layer's Windows half as the
// probe (tests/wine/probe.cpp) shows it.
//   TAVLINOR_WIN_BUILD=build-win scripts/isolated.sh node --test --test-concurrency=1 tests/wine/users.test.js
// What wine cannot show: it builds a wide environment from the wide one, so a C runtime copy of
// it holds no question marks here (the probe sets a variable after start instead, which no copy
// sees); it takes long paths without \\?\ (the long form is tested by tests/host/winpath_test.cpp);
// it never blocks a folder as Controlled Folder Access does (the probe's refusal is access denied).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { api, build, makeHome, port, servingToken, sleep, until } = require('./support');

const probe = path.join(build, 'probe.exe');
const user = 'דנה כהן';
// A Documents folder redirected into a synced folder with a long Hebrew name: with a
// 60-character export name its files lie past 260 characters.
// (Several folders: Linux takes at most 255 bytes a name, and a Hebrew letter is two.)
const synced = ['OneDrive - קייטנת הקיץ של השכונה', ...[1, 2, 3, 4].map((n) => `תיקייה משותפת של צוות הקייטנה מספר ${n}`)].join('\\');
const shellFolders = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders';
const win = (...parts) => ['H:', ...parts].join('\\');
const roaming = win('Users', user, 'AppData', 'Roaming');
const local = win('Users', user, 'AppData', 'Local');
const documents = win('Users', user, synced, 'מסמכים');
// The Linux side of a path on drive H:.
const onDisk = (h, winPath) => path.join(h.home, ...winPath.split('\\').slice(1));

// A home whose user folders are the Hebrew ones above, as the shell names them. The prefix's
// registry outlives the home: removing the home puts the usual folders back.
function hebrewHome() {
  const h = makeHome();
  const name = (folders) => {
    for (const [key, value] of Object.entries(folders)) {
      const r = h.run(['reg', 'add', shellFolders, '/v', key, '/t', 'REG_EXPAND_SZ', '/d', value, '/f'], 'reg.log');
      assert.equal(r.status, 0, r.out);
    }
  };
  for (const f of [roaming, local, documents]) fs.mkdirSync(onDisk(h, f), { recursive: true });
  name({ AppData: roaming, 'Local AppData': local, Personal: documents });
  const remove = h.remove;
  h.remove = () => {
    name({ AppData: 'H:\\AppData\\Roaming', 'Local AppData': 'H:\\AppData\\Local', Personal: 'H:\\Documents' });
    remove();
  };
  return h;
}

async function get(token, name) {
  const r = await fetch(`http://127.0.0.1:${port}/api/${name}`, { headers: { 'X-Token': token } });
  return { status: r.status, body: await r.text() };
}

async function quit(token, started) {
  assert.equal((await api(token, 'quit', {})).status, 200);
  assert.equal(await Promise.race([started.exited, sleep(15000).then(() => 'still running')]), 0);
}

test('a Hebrew account name: the camp, the browser profile and the exports in the folders the shell names, every path whole', async () => {
  const h = hebrewHome();
  try {
    const camp = '{"kids":[],"groups":[],"att":{},"pays":[],"settings":{"name":"קייטנת דנה"}}';
    fs.mkdirSync(onDisk(h, win('Users', user, 'AppData', 'Roaming', 'Zemrodalin')));
    fs.writeFileSync(onDisk(h, win('Users', user, 'AppData', 'Roaming', 'Zemrodalin', 'data.json')), camp);
    const started = h.start([path.join(build, 'tavlinor.exe')]);
    try {
      const token = await servingToken();
      const window = await until('its app window', () => h.launches().find((l) => l.program === 'msedge'));
      assert.ok(window.args.includes(`--user-data-dir=${local}\\Zemrodalin\\window`), window.args.join(' '));
      const state = JSON.parse((await get(token, 'state')).body);
      assert.equal(state.data.settings.name, 'קייטנת דנה');
      assert.equal(state.docs, `${documents}\\Tavlinor`);

      // A save lands in the user's own data folder.
      const saved = camp.replace('קייטנת דנה', 'קייטנת דנה 2');
      const r = await fetch(`http://127.0.0.1:${port}/api/data`, { method: 'POST', headers: { 'X-Token': token }, body: saved });
      assert.equal(r.status, 200, await r.text());
      assert.equal(fs.readFileSync(onDisk(h, win('Users', user, 'AppData', 'Roaming', 'Zemrodalin', 'data.json')), 'utf8'), saved);

      // Exports open by their whole name, emoji included, the folder too; a link with Hebrew
      // in it reaches rundll32's ANSI entry whole (percent-encoded).
      const names = ['ילדים 🌞', `${'א'.repeat(30)} ${'ב'.repeat(29)}`];
      for (const name of names) {
        const csv = await api(token, 'csv', { name, text: 'שם,כיתה' });
        assert.equal(csv.status, 200, csv.body);
        const file = `${documents}\\Tavlinor\\${name}.csv`;
        assert.equal(JSON.parse(csv.body).path, file);
        if (name.length === 60) assert.ok(file.length > 260, `${file.length} characters`);
        assert.equal(fs.readFileSync(onDisk(h, file), 'utf8'), '\ufeffשם,כיתה');
        // Past the shell's 260 characters, by the short name of the same file.
        await until(`${name}.csv to open`, () => h.launches().some((l) => l.program === 'opener' && l.long[0] === file &&
          l.args[0].length < 260), 20000);
      }
      assert.equal((await api(token, 'folder', {})).status, 200);
      await until('the folder to open', () => h.launches().some((l) => l.program === 'opener' && l.args[0] === `${documents}\\Tavlinor`), 20000);
      const link = 'https://example.org/קייטנה?שם=דנה';
      assert.equal((await api(token, 'link', { url: link })).status, 200);
      const opened = await until('the link', () => h.launches().find((l) => l.program === 'rundll32'), 20000);
      assert.equal(decodeURI(opened.ansi[1]), link);
      assert.deepEqual(opened.ansi, opened.args, 'the ANSI entry got another text than was sent');
      // Nothing went to rundll32 but the link: files and folders go through the shell.
      assert.equal(h.launches().filter((l) => l.program === 'rundll32').length, 1);
      await quit(token, started);
    } finally {
      started.kill();
    }
  } finally {
    h.remove();
  }
});

test('a data.json another program holds: waited for while it is held alone, replaced under a reader that shares it', async () => {
  const h = makeHome();
  try {
    const dataDir = path.join(h.home, 'AppData', 'Roaming', 'Zemrodalin');
    fs.mkdirSync(dataDir, { recursive: true });
    const data = path.join(dataDir, 'data.json');
    const doc = (n) => `{"kids":[],"groups":[],"att":{},"pays":[],"settings":{"name":"קייטנה ${n}"}}`;
    fs.writeFileSync(data, doc(0));
    const started = h.start([path.join(build, 'tavlinor.exe')]);
    try {
      const token = await servingToken();
      const save = (text) => fetch(`http://127.0.0.1:${port}/api/data`, { method: 'POST', headers: { 'X-Token': token }, body: text })
        .then(async (r) => ({ status: r.status, body: await r.text() }));
      // A backup tool holding the file without delete sharing for 2.5 s (more than the half
      // second saves used to give it), then one reading it with full sharing for longer than
      // any save waits.
      for (const [n, share, ms] of [[1, 'read', 2500], [2, 'all', 8000]]) {
        const marker = path.join(h.home, `held-${n}.json`);
        const holder = h.start([probe, 'hold', 'H:\\AppData\\Roaming\\Zemrodalin\\data.json', share, String(ms), `H:\\held-${n}.json`]);
        try {
          await until('the file to be held', () => fs.existsSync(marker), 60000);
          const r = await save(doc(n));
          assert.equal(r.status, 200, `${share}: ${r.body}`);
          assert.equal(fs.readFileSync(data, 'utf8'), doc(n));
          if (share === 'all') {
            // Replaced while the reader still held it; the reader kept what it had opened.
            assert.equal(fs.readFileSync(marker, 'utf8'), 'held\n', 'the save waited for the reader');
          }
          await until('the holder to finish', () => fs.readFileSync(marker, 'utf8').startsWith('{'), 60000);
          const held = JSON.parse(fs.readFileSync(marker, 'utf8'));
          assert.deepEqual([held.first, held.last], [doc(n - 1), doc(n - 1)]);
        } finally {
          holder.kill();
        }
      }
      assert.deepEqual(fs.readdirSync(dataDir).filter((f) => f.includes('tmp')), [], 'a temporary file stayed');
      await quit(token, started);
    } finally {
      started.kill();
    }
  } finally {
    h.remove();
  }
});

test('the platform layer under Windows: the environment and the user folders read wide, a refusal in Documents said as such', () => {
  const h = hebrewHome();
  try {
    const folders = h.run([probe, 'folders', 'H:\\folders.json'], 'probe.log');
    assert.equal(folders.status, 0, folders.out);
    const got = JSON.parse(fs.readFileSync(path.join(h.home, 'folders.json'), 'utf8'));
    // Set after the start: a C runtime copy of the environment would not have it at all.
    assert.equal(got.env, 'דנה 😀');
    // The shell's folders, not what APPDATA and LOCALAPPDATA were set to.
    assert.deepEqual([got.config, got.cache, got.documents], [roaming, local, documents]);

    const cases = [
      { folder: `${documents}\\Tavlinor`, refused: true },
      { folder: `${roaming}\\Zemrodalin`, refused: false },  // not a folder the guard keeps
    ];
    for (const c of cases) {
      const r = h.run([probe, 'refusal', c.folder, 'H:\\refusal.json'], 'probe.log');
      assert.equal(r.status, 0, r.out);
      const out = JSON.parse(fs.readFileSync(path.join(h.home, 'refusal.json'), 'utf8'));
      assert.equal(out.written, 'no');
      if (c.refused) {
        assert.match(out.refusal, /גישה מבוקרת לתיקיות/);
        assert.match(out.refusal, /מסמכים\\Tavlinor/);
        assert.match(out.refusal, /התרת אפליקציה דרך גישה מבוקרת לתיקיות/);
      } else {
        assert.equal(out.refusal, '');
      }
      assert.equal(out.other, '', 'a failure of another kind was called a refusal');
    }
  } finally {
    h.remove();
  }
});
