// Many overlapping short connections against the real host: eight clients, each on a fresh
// connection per request, mixing /alive, /api/ping, /api/state and saves. Every answer must be
// the right one, every state read a whole document, and the host must end as asked with 0.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startHost, acceptedPrefs } = require('./support');

const CLIENTS = Number(process.env.TAVLINOR_CHURN_CLIENTS || 8);
const REQUESTS = Number(process.env.TAVLINOR_CHURN_REQUESTS || 5000);

// One request on a connection of its own (no pooling), so every request is an accept.
function call(host, method, target, body) {
  return new Promise((resolve, reject) => {
    const headers = { Connection: 'close' };
    if (target.startsWith('/api/')) headers['X-Token'] = host.token;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const req = http.request(new URL(target, host.url), { method, headers, agent: false, timeout: 15000 }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer to ${method} ${target} within 15 s`)));
    req.on('error', reject);
    req.end(body);
  });
}

const camp = (client, seq) => ({ kids: [], groups: [], att: {}, pays: [], settings: { name: `מחזור ${client}-${seq}` } });

// The request of step i of a client, and what its answer must be.
const steps = [
  { what: 'alive', run: (h) => call(h, 'GET', '/alive'), ok: (r) => r.status === 204 },
  { what: 'ping', run: (h) => call(h, 'POST', '/api/ping', '{}'), ok: (r) => r.status === 200 && JSON.parse(r.text).ok === true },
  {
    what: 'state',
    run: (h) => call(h, 'GET', '/api/state'),
    ok: (r) => {
      if (r.status !== 200) return false;
      const s = JSON.parse(r.text);
      // Before the first save there is no camp; after it, always a whole one.
      return s.data === null || (typeof s.data === 'object' && /^מחזור \d+-\d+$/.test(s.data.settings.name));
    },
  },
];

test(`${CLIENTS} clients × ${REQUESTS} overlapping requests: every answer right, the host stays up`, async (t) => {
  const host = await startHost({ files: { 'prefs.json': acceptedPrefs } });
  const saved = new Set();
  const counts = { alive: 0, ping: 0, state: 0, save: 0 };
  const started = process.hrtime.bigint();
  try {
    const client = async (c) => {
      for (let i = 0; i < REQUESTS; i++) {
        let step;
        if (i % 10 === 9) {
          const doc = camp(c, i);
          step = { what: 'save', run: (h) => call(h, 'POST', '/api/data', JSON.stringify(doc)), ok: (r) => r.status === 200 };
          saved.add(doc.settings.name);
        } else {
          step = steps[(i + c) % steps.length];
        }
        let r;
        try {
          r = await step.run(host);
        } catch (e) {
          throw new Error(`client ${c}, request ${i} (${step.what}) after ${Object.values(counts).reduce((a, b) => a + b)} answers: ${e.message}`);
        }
        assert.ok(step.ok(r), `client ${c}, request ${i} (${step.what}): ${r.status} ${r.text.slice(0, 200)}`);
        counts[step.what]++;
      }
    };
    await Promise.all(Array.from({ length: CLIENTS }, (_, c) => client(c)));
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const total = CLIENTS * REQUESTS;
    t.diagnostic(`${total} answers in ${seconds.toFixed(1)} s (${Math.round(total / seconds)}/s): ${JSON.stringify(counts)}`);

    // The stored camp is one of those saved, whole.
    const state = JSON.parse((await call(host, 'GET', '/api/state')).text);
    assert.ok(saved.has(state.data.settings.name), JSON.stringify(state.data));
    assert.equal(host.exitCode(), null, 'the host ended during the run');
  } finally {
    await host.stop();
  }
  assert.equal(await host.exited, 0);
});
