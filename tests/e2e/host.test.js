// The real host with the real main page: it starts, serves the page with its markers, opens
// its app window and keeps guarded calls guarded.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost, openPage, acceptedPrefs, programs } = require('./support');

test('the host serves the main page, opens one app window and guards its API', async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  try {
    const { page, errors, close } = await openPage(host);
    try {
      assert.equal(await page.getAttribute('html', 'data-app'), 'Zemrodalin');
      assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
      assert.equal(await page.title(), 'Tavlinor | Halvesk');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
    const windows = host.launches().filter((l) => l.program === programs.browser);
    assert.equal(windows.length, 1);
    assert.ok(windows[0].args.includes(`--app=${host.url}`), windows[0].args.join(' '));

    const noToken = await fetch(`${host.url}api/ping`, { method: 'POST' });
    assert.equal(noToken.status, 403);
    assert.deepEqual(JSON.parse((await host.api('ping', {})).body), { ok: true });
  } finally {
    await host.stop();
  }
  assert.equal(await host.exited, 0);
});
