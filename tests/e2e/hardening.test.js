// The real program under what a web page or a local program can send: fields too long for
// the header store, a thousand connections under a small descriptor limit, and a load of
// large saves, state reads and Word builds.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const http = require('node:http');
const { execFileSync } = require('node:child_process');
const { startHost, openPage, acceptedPrefs, windows } = require('./support');

const port = 47952;

// Sends raw bytes on a fresh connection; gives everything the host wrote back until it closed.
function exchange(bytes, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1');
    const parts = [];
    const timer = setTimeout(() => { s.destroy(); reject(new Error('no close within the time')); }, timeout);
    s.on('data', (d) => parts.push(d));
    s.on('error', () => {});
    s.on('close', () => { clearTimeout(timer); resolve(Buffer.concat(parts).toString('latin1')); });
    s.write(bytes);
  });
}

function camp(kids, pad = 0) {
  return JSON.stringify({
    settings: { campName: 'קייטנת הבדיקה' },
    groups: [{ id: 'g1', name: 'דולפינים' }],
    kids: Array.from({ length: kids }, (_, i) => ({ id: `k${i}`, name: `ילד ${i}`, group: 'g1', notes: 'x'.repeat(pad) })),
    payments: [],
  });
}

test('a field too long for the header store gets 431 and the host serves on', async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  try {
    for (const head of [
      `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Long: ${'a'.repeat(70000)}\r\n\r\n`,
      // A preflight as a page of another origin makes it: no token and a foreign Host.
      `OPTIONS /api/data HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n` +
        `Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: ${'x-a,'.repeat(30000)}x\r\n\r\n`,
    ]) {
      const answer = await exchange(head);
      assert.match(answer, /^HTTP\/1\.1 431 /);
    }
    assert.equal(host.exitCode(), null, 'the host ended');
    assert.equal((await host.api('ping', {})).status, 200);
  } finally {
    await host.stop();
  }
});

test('a page of another origin cannot end the host with a preflight of many header names', async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  // The other origin: a page on another port of the same machine.
  const evil = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>x</title>');
  });
  await new Promise((r) => evil.listen(0, '127.0.0.1', r));
  const p = await openPage(host, '/');
  try {
    await p.page.goto(`http://127.0.0.1:${evil.address().port}/`);
    const outcome = await p.page.evaluate(async (target) => {
      const headers = {};
      for (let i = 0; i < 3000; i++) headers[`x-custom-header-name-${i}`] = '1';
      try {
        await fetch(target, { method: 'POST', headers, body: '{}' });
        return 'answered';
      } catch (e) {
        return 'refused';
      }
    }, `${host.url}api/data`);
    // The browser refuses the cross-origin request either way; what matters is the host.
    assert.equal(outcome, 'refused');
    assert.equal(host.exitCode(), null, 'the host ended');
    assert.equal((await host.api('ping', {})).status, 200);
  } finally {
    await p.close();
    evil.close();
    await host.stop();
  }
});

test('a thousand idle connections under a limit of 1024 descriptors leave saves working', { skip: windows && 'descriptor limits are a Linux matter' }, async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  const sockets = [];
  try {
    execFileSync('prlimit', [`--pid=${host.pid}`, '--nofile=1024:1024']);
    // Half say nothing at all; half ask once and then keep the connection idle.
    for (let i = 0; i < 1000; i++) {
      const s = net.connect(port, '127.0.0.1');
      s.on('error', () => {});
      if (i % 2) s.write(`GET /alive HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
      sockets.push(s);
      if (i % 100 === 99) await new Promise((r) => setTimeout(r, 20));
    }
    for (let round = 0; round < 20; round++) {
      const doc = camp(round + 1);
      const saved = await host.api('data', doc);
      assert.equal(saved.status, 200, saved.body);
      assert.equal(host.readData('data.json'), doc);
      const alive = await fetch(`${host.url}alive`);
      assert.equal(alive.status, 204);
    }
    assert.equal(host.exitCode(), null, 'the host ended');
  } finally {
    for (const s of sockets) s.destroy();
    await host.stop();
  }
});

test('rounds of large saves, state reads and Word builds are all answered in full', async () => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  try {
    const big = camp(3000, 6000);  // about 20 MB
    const doc = JSON.stringify({
      title: 'רשימה',
      blocks: [{ t: 'table', head: true, rows: Array.from({ length: 300 }, (_, i) => [{ paras: [[{ text: `שורה ${i}` }]] }]) }],
    });
    for (let round = 0; round < 8; round++) {
      const saved = await host.api('data', big);
      assert.equal(saved.status, 200, saved.body);
      const state = await host.api('state');
      assert.equal(state.status, 200);
      assert.ok(state.body.length > big.length, 'the state holds the camp');
      const word = await host.api('docx', JSON.stringify({ name: `רשימה ${round}`, doc: JSON.parse(doc) }));
      assert.equal(word.status, 200, word.body);
    }
    assert.equal(host.readData('data.json'), big);
  } finally {
    await host.stop();
  }
});
