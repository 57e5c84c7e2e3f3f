// The main window's frame against the real host: first-run terms, the API client's messages,
// toasts, the dialog stack, outside links, the update check and the news bar, width, print and
// motion rules. Screenshots of the window go to $TAVLINOR_SHOTS (default: a temporary folder).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, openPage, acceptedPrefs, programs, sleep, until: waitUntil } = require('./support');

const SITE = 'https://halvesk.org'; // the build's site address (CMake's TAVLINOR_SITE_URL)
const shots = process.env.TAVLINOR_SHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'tavlinor-shots-'));

// Here the condition comes first, as this file's checks read.
const until = (pred, what, ms = 5000) => waitUntil(what, pred, ms);

// The host with files in its data folder and the main window on it. before(page) runs before
// the page loads (routes, clocks).
async function session(t, { files = { 'prefs.json': acceptedPrefs }, viewport, before } = {}) {
  const host = await startHost({ files });
  const calls = []; // every call to the host, as sent
  let win;
  try {
    win = await openPage(host, 'about:blank', viewport ? { viewport } : undefined);
    win.page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.origin === new URL(host.url).origin) {
        calls.push({ path: u.pathname, method: r.method(), body: r.postData(), token: r.headers()['x-token'] });
      }
    });
    if (before) await before(win.page);
    await win.page.goto(host.url);
  } catch (e) {
    if (win) await win.close().catch(() => {});
    await host.stop();
    throw e;
  }
  t.after(async () => {
    await win.close().catch(() => {});
    await host.stop();
  });
  await win.page.waitForLoadState('networkidle');
  return { host, ...win, calls };
}

const visible = (page, sel) => page.locator(sel).isVisible();
const text = (page, sel) => page.locator(sel).innerText();
const focused = (page) => page.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.outerHTML.slice(0, 60)));

test('first run: the terms cannot be closed until accepted, and acceptance is recorded', async (t) => {
  const { page, host, errors } = await session(t, { files: {} });
  await until(() => visible(page, '#about'), 'the terms');
  assert.ok(await visible(page, '#firstRun'));
  assert.equal(await visible(page, '#aboutX'), false);
  assert.equal(await page.locator('#startBtn').isDisabled(), true);
  assert.match(await text(page, '#aboutText'), /^Tavlinor: רושמים ילדים וקבוצות/);
  assert.equal(await text(page, '#about [data-version]'), 'גרסה 1.0.0');
  // The terms agreed to are there to read: free use, no warranty, the data and its care stay
  // with the user, and what goes to the site.
  assert.ok(await visible(page, '#terms'));
  const terms = await text(page, '#terms');
  for (const says of [/^תנאי השימוש/, /חינם/, /בלי אחריות/, /נשמר רק במחשב הזה/, /באחריותכם/, /שני קבצים קטנים/]) {
    assert.match(terms, says);
  }
  assert.equal(await page.locator('#agree').getAttribute('aria-describedby'), 'terms');
  await page.screenshot({ path: path.join(shots, 'first-run-1400x900.png') });

  // Neither Escape nor a click on the cover closes it.
  await page.keyboard.press('Escape');
  await page.mouse.click(10, 450);
  await sleep(100);
  assert.ok(await visible(page, '#about'));

  // The start button follows the check box both ways.
  await page.check('#agree');
  assert.equal(await page.locator('#startBtn').isDisabled(), false);
  await page.uncheck('#agree');
  assert.equal(await page.locator('#startBtn').isDisabled(), true);
  await page.check('#agree');
  await page.click('#startBtn');
  assert.equal(await visible(page, '#about'), false);
  const prefs = await until(() => {
    const p = host.readData('prefs.json');
    return p && JSON.parse(p).accepted === true && p;
  }, 'prefs.json with accepted');
  assert.equal(prefs, '{\n "accepted": true\n}');
  // The window then offers the sample camp.
  await until(() => visible(page, '#askDlg'), 'the sample question');

  // The next start shows no terms.
  await page.reload();
  await page.waitForLoadState('networkidle');
  await sleep(200);
  assert.equal(await visible(page, '#about'), false);
  assert.deepEqual(errors, []);
});

test('first run: a start button pressed while the host is gone still closes the terms', async (t) => {
  const { page, host } = await session(t, { files: {} });
  await until(() => visible(page, '#about'), 'the terms');
  await page.route('**/api/accept', (r) => r.abort());
  await page.check('#agree');
  await page.click('#startBtn');
  assert.equal(await visible(page, '#about'), false);
  await sleep(300);
  assert.equal(host.readData('prefs.json'), null);
  await page.unroute('**/api/accept');
  await page.reload();
  await until(() => visible(page, '#firstRun'), 'the terms again');
});

test('the API client: methods, headers, and a Hebrew message for every failure', async (t) => {
  const { page, host, calls } = await session(t);
  const call = (p, body, opts) => page.evaluate(([p, body, hasBody, opts]) => {
    if (opts && opts.token) TOKEN = opts.token;
    return (hasBody ? Base.api(p, body) : Base.api(p)).then(
      (v) => ({ ok: v }), (e) => ({ fail: e.message, isError: e instanceof Error }));
  }, [p, body === undefined ? null : body, body !== undefined, opts]);

  assert.deepEqual(await call('/api/ping'), { ok: { ok: true } });
  assert.deepEqual(await call('/api/ping', null), { ok: { ok: true } });
  assert.deepEqual(await call('/alive'), { ok: {} }); // 204 without a body
  const sent = calls.filter((c) => c.path === '/api/ping');
  assert.deepEqual(sent.map((c) => [c.method, c.body]), [['GET', null], ['POST', 'null']]);
  assert.ok(sent.every((c) => c.token === host.token));

  const cases = [
    ['an error answer with its text', () => call('/api/adseen', { id: 7 }), 'המידע שנשלח לא תקין'],
    ['a path the host does not know', () => call('/api/nothing'), 'משהו לא הצליח. נסו שוב.'],
    ['a refused token', () => call('/api/ping', {}, { token: 'x' }), 'משהו לא הצליח. נסו שוב.'],
  ];
  for (const [what, run, message] of cases) assert.deepEqual(await run(), { fail: message, isError: true }, what);

  await page.route('**/api/gone', (r) => r.abort('connectionrefused'));
  await page.route('**/api/notjson', (r) => r.fulfill({ status: 500, body: '<html>oops</html>' }));
  await page.route('**/api/emptyerror', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: '{"error":""}' }));
  await page.route('**/api/odd', (r) => r.fulfill({ status: 200, body: 'not json' }));
  assert.deepEqual(await call('/api/gone'), { fail: 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.', isError: true });
  assert.deepEqual(await call('/api/notjson'), { fail: 'משהו לא הצליח. נסו שוב.', isError: true });
  assert.deepEqual(await call('/api/emptyerror'), { fail: 'משהו לא הצליח. נסו שוב.', isError: true });
  assert.deepEqual(await call('/api/odd'), { ok: {} });
});

test('a failed host call shows the Hebrew error toast', async (t) => {
  const { page, host } = await session(t);
  await host.stop(); // the host is gone; the window is still open
  await page.evaluate(() => Base.api('/api/ping').catch((e) => Base.toast(e.message, null, true)));
  await until(() => visible(page, '#toast'), 'the toast');
  assert.equal(await text(page, '#toastText'), 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.');
  assert.ok(await page.locator('#toast').evaluate((el) => el.classList.contains('bad')));
  await page.screenshot({ path: path.join(shots, 'error-toast-1400x900.png') });
});

test('toasts: 5 s, 12 s with a button, and a new one replaces the old with its own time', async (t) => {
  const { page } = await session(t, { before: (p) => p.clock.install() });
  // The page's time stands still from here on and moves only when the test moves it.
  await page.clock.pauseAt(Date.now() + 60000);
  const shown = () => visible(page, '#toast');

  await page.evaluate(() => Base.toast('אחת'));
  await page.clock.runFor(4900);
  assert.ok(await shown());
  await page.clock.runFor(200);
  assert.equal(await shown(), false);

  await page.evaluate(() => {
    window.ran = 0;
    Base.toast('עם כפתור', [{ label: 'לחצו', run: () => { window.ran++; } }]);
  });
  assert.equal(await page.locator('#toastBtns button').innerText(), 'לחצו');
  assert.ok(await page.locator('#toastBtns button').evaluate((b) => b.classList.contains('btn')));
  await page.clock.runFor(11900);
  assert.ok(await shown());
  await page.clock.runFor(200);
  assert.equal(await shown(), false);

  // Replacement after 3 s: the second message keeps its full 5 s, and loses the buttons.
  await page.evaluate(() => Base.toast('ראשונה', [{ label: 'כפתור', run() {} }], true));
  await page.clock.runFor(3000);
  await page.evaluate(() => Base.toast('<b>שנייה</b>'));
  assert.equal(await text(page, '#toastText'), '<b>שנייה</b>'); // plain text, never markup
  assert.equal(await page.locator('#toastBtns button').count(), 0);
  assert.equal(await page.locator('#toast').evaluate((el) => el.classList.contains('bad')), false);
  await page.clock.runFor(4900);
  assert.ok(await shown());
  await page.clock.runFor(200);
  assert.equal(await shown(), false);

  // A button hides the toast, then runs; the close button and Escape hide it at once.
  await page.evaluate(() => Base.toast('x', [{ label: 'לחצו', run: () => { window.ran++; } }]));
  await page.click('#toastBtns button');
  assert.equal(await shown(), false);
  assert.equal(await page.evaluate(() => window.ran), 1);
  await page.evaluate(() => Base.toast('x'));
  await page.click('#toastX');
  assert.equal(await shown(), false);
  await page.evaluate(() => Base.toast('x'));
  await page.keyboard.press('Escape');
  assert.equal(await shown(), false);
});

test('busy veil shows its text and comes back to "רגע..."', async (t) => {
  const { page } = await session(t);
  await page.evaluate(() => Base.busy('מכינים...'));
  assert.ok(await visible(page, '#busy'));
  assert.equal(await text(page, '#busyText'), 'מכינים...');
  await page.evaluate(() => Base.busy(''));
  assert.equal(await visible(page, '#busy'), false);
  assert.equal(await page.locator('#busyText').textContent(), 'רגע...');
});

test('dialogs: Escape closes only the top one, the focus comes back, covers and close buttons close', async (t) => {
  const { page } = await session(t);
  await page.focus('#prBtn');
  await page.evaluate(() => Base.open('kDlg'));
  await until(async () => (await focused(page)) === 'fName', 'focus on the first field');
  await page.evaluate(() => {
    window.said = [];
    Base.ask('למחוק?', 'אי אפשר לבטל', '', () => window.said.push('yes'), { label: 'אחר', run: () => window.said.push('alt') });
  });
  assert.equal(await text(page, '#askYes'), 'כן');
  assert.equal(await text(page, '#askAlt'), 'אחר');
  await until(async () => (await focused(page)) === 'askYes', 'focus on the confirm button');

  await page.keyboard.press('Escape');
  assert.equal(await visible(page, '#askDlg'), false);
  assert.ok(await visible(page, '#kDlg'));
  assert.equal(await focused(page), 'fName');
  await page.keyboard.press('Escape');
  assert.equal(await visible(page, '#kDlg'), false);
  assert.equal(await focused(page), 'prBtn');
  assert.deepEqual(await page.evaluate(() => window.said), []);

  // Answers: confirm, the second answer, and a question without one hides it.
  await page.evaluate(() => Base.ask('א', 'ב', 'מחיקה', () => window.said.push('yes'), { label: 'אחר', run: () => window.said.push('alt') }));
  assert.equal(await text(page, '#askYes'), 'מחיקה');
  await page.click('#askAlt');
  await page.evaluate(() => Base.ask('א', 'ב', '', () => window.said.push('yes')));
  assert.equal(await visible(page, '#askAlt'), false);
  await page.click('#askYes');
  assert.deepEqual(await page.evaluate(() => window.said), ['alt', 'yes']);
  assert.equal(await visible(page, '#askDlg'), false);

  // A click on the cover closes a dialog; inside the panel it does not; data-close does.
  await page.evaluate(() => Base.open('prDlg'));
  await page.click('#prDlg .dlg h2');
  assert.ok(await visible(page, '#prDlg'));
  await page.mouse.click(8, 450);
  assert.equal(await visible(page, '#prDlg'), false);
  await page.evaluate(() => Base.open('bkDlg'));
  await page.click('#bkDlg .x');
  assert.equal(await visible(page, '#bkDlg'), false);
  await page.evaluate(() => Base.close('bkDlg')); // closing a closed dialog changes nothing

  // The about box opened later has its X, closes with Escape, but never by its cover.
  await page.click('#aboutBtn');
  assert.ok(await visible(page, '#about'));
  assert.equal(await visible(page, '#firstRun'), false);
  assert.ok(await visible(page, '#aboutX'));
  assert.match(await text(page, '#terms'), /^תנאי השימוש[^]*בלי אחריות/);
  await page.mouse.click(8, 450);
  assert.ok(await visible(page, '#about'));
  await page.keyboard.press('Escape');
  assert.equal(await visible(page, '#about'), false);
  assert.equal(await focused(page), 'aboutBtn');
  await page.click('#aboutBtn');
  await page.click('#aboutX');
  assert.equal(await visible(page, '#about'), false);
});

test('https links go to the user\'s browser through /api/link; the window stays on its page', async (t) => {
  const { page, host, calls } = await session(t);
  const linkCalls = () => calls.filter((c) => c.path === '/api/link').map((c) => JSON.parse(c.body).url);

  await page.hover('.sig a'); // the signature opens on hover
  await until(async () => (await page.locator('.sig .sigText').evaluate((e) => e.getBoundingClientRect().width)) > 100, 'the signature text');
  await page.click('.sig a');
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'https://example.org/a?b=1';
    a.id = 'outLink';
    a.innerHTML = '<span>פרטים</span>';
    document.querySelector('.wrap').appendChild(a);
    const local = document.createElement('a');
    local.href = '#here';
    local.id = 'localLink';
    local.textContent = 'כאן';
    document.querySelector('.wrap').appendChild(local);
  });
  await page.click('#outLink span');
  await page.click('#localLink');
  await page.click('#aboutBtn');
  await page.click('#siteBtn');
  await until(() => linkCalls().length === 3, 'three link calls');
  assert.deepEqual(linkCalls(), [SITE + '/', 'https://example.org/a?b=1', SITE + '/']);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(new URL(page.url()).hash, '#here'); // other links are left alone
  assert.equal(page.context().pages().length, 1);
  const opened = await until(() => {
    const l = host.launches().filter((x) => x.program === programs.opener);
    return l.length === 3 && l;
  }, 'three browser launches');
  assert.deepEqual(opened.map((l) => l.args[l.args.length - 1]), [SITE + '/', 'https://example.org/a?b=1', SITE + '/']);

  // /gosite opens the site's root page too; a request no browser marked needs the token.
  assert.equal((await fetch(host.url + 'gosite')).status, 403);
  const r = await fetch(host.url + 'gosite', { headers: { 'X-Token': host.token } });
  assert.equal(r.status, 204);
  await until(() => host.launches().filter((x) => x.program === programs.opener).length === 4, 'the /gosite launch');
});

// The host's /api/news answer, given by the test instead of the site.
function fakeNews(answer) {
  return (page) => page.route('**/api/news', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
}

test('news bar: two announcements one after the other, every text plain, dismissals recorded', async (t) => {
  const answer = {
    latest: '1.0.0', url: SITE + '/', newer: false,
    ads: [
      { id: 'a1', title: '<img src=x onerror=alert(1)>חדש', text: 'הרשמה נפתחה', link: 'https://example.org/ad', label: 'להרשמה' },
      { id: '7', text: 'הודעה שנייה', link: 'https://example.org/2' },
    ],
  };
  const { page, host, calls } = await session(t, { before: fakeNews(answer) });
  await until(() => visible(page, '#news'), 'the news bar'); // the quiet check 1.5 s after start
  assert.equal(await page.locator('#news b').textContent(), '<img src=x onerror=alert(1)>חדש ');
  assert.equal(await page.locator('#news img').count(), 0);
  assert.match(await text(page, '#news p'), /הרשמה נפתחה$/);
  assert.equal(await text(page, '#news .btn'), 'להרשמה');
  assert.equal(await page.locator('#news .x').getAttribute('aria-label'), 'סגירת ההודעה');
  assert.equal(await visible(page, '#toast'), false); // nothing newer: the quiet check says nothing
  await page.screenshot({ path: path.join(shots, 'news-1400x900.png') });
  const { AxeBuilder } = require('@axe-core/playwright');
  const found = (await new AxeBuilder({ page }).include('#news').analyze()).violations;
  assert.deepEqual(found.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id), []);

  // Following the link does not dismiss the announcement.
  await page.click('#news .btn');
  await until(() => calls.some((c) => c.path === '/api/link' && JSON.parse(c.body).url === 'https://example.org/ad'), 'the link call');
  assert.match(await text(page, '#news p'), /הרשמה נפתחה$/);

  await page.click('#news .x');
  assert.equal(await text(page, '#news p'), 'הודעה שנייה');
  assert.equal(await text(page, '#news .btn'), 'לפרטים');
  await page.click('#news .x');
  assert.equal(await visible(page, '#news'), false);
  const seen = await until(() => {
    const p = host.readData('prefs.json');
    const s = p && JSON.parse(p).seen;
    return s && s.a1 && s['7'] && s;
  }, 'both ids in prefs.json');
  assert.deepEqual(seen, { 7: true, a1: true });
  assert.deepEqual(calls.filter((c) => c.path === '/api/adseen').map((c) => JSON.parse(c.body)), [{ id: 'a1' }, { id: '7' }]);
});

test('a newer version: the quiet toast at start and the visible check in the about box', async (t) => {
  const answer = { latest: '1.2.0', url: 'https://example.org/get', notes: 'תיקונים', newer: true, ads: [] };
  const { page, calls } = await session(t, { before: fakeNews(answer) });
  await until(() => visible(page, '#toast'), 'the quiet toast');
  assert.equal(await text(page, '#toastText'), 'יש גרסה חדשה של התוכנה (1.2.0). העבודות השמורות יישארו.');
  await page.click('#toastBtns button');
  assert.equal(await visible(page, '#news'), false);

  await page.click('#updTop'); // opens the about box and checks in view
  await until(async () => /יש גרסה חדשה: 1\.2\.0\. תיקונים/.test(await text(page, '#updText')), 'the visible result');
  assert.equal(await visible(page, '#firstRun'), false);
  await page.screenshot({ path: path.join(shots, 'about-newer-1400x900.png') });
  await page.click('#updText .btn');
  await until(() => calls.filter((c) => c.path === '/api/link' && JSON.parse(c.body).url === 'https://example.org/get').length === 2, 'two download calls');
});

test('the visible check: up to date, no connection, and no answer at all', async (t) => {
  let answer = { latest: '1.0.0', url: SITE + '/', newer: false, ads: [] };
  let abort = false;
  const { page, host, calls } = await session(t, {
    before: (p) => p.route('**/api/news', (r) => (abort ? r.abort() : r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }))),
  });
  // The quiet check at start-up takes any cached answer; the user's own asks for a fresh one
  // after a failure.
  const newsCalls = () => calls.filter((c) => c.path === '/api/news').map((c) => [c.method, c.body && JSON.parse(c.body)]);
  await until(() => newsCalls().length === 1, 'the quiet check');
  assert.deepEqual(newsCalls(), [['GET', null]]); // no body
  await page.click('#aboutBtn');
  const check = async (expect) => {
    await page.click('#updBtn');
    await until(async () => (await text(page, '#updText')) === expect, expect);
  };
  await check('יש לכם את הגרסה החדשה ביותר.');
  answer = { latest: '', url: '', newer: false, ads: [], error: true };
  await check('לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.');
  abort = true;
  await check('לא הצלחנו לבדוק עכשיו.');
  assert.deepEqual(newsCalls().slice(1), Array(3).fill(['POST', { fresh: true }]));
  // The real host in this sandbox has no way out: its own answer is a failed check.
  await page.unroute('**/api/news');
  const r = JSON.parse((await host.api('news')).body);
  assert.deepEqual(r, { latest: '', url: '', newer: false, ads: [], error: true });
  // and the user's own check, which it takes as a reason to try again, fails the same way.
  await check('לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.');
});

test('width, print and motion rules, with screenshots', async (t) => {
  const { page } = await session(t);
  const sizes = [[1400, 900, false, 4], [1401, 900, true, 4], [1100, 800, false, 2], [1101, 800, false, 4]];
  for (const [w, h, sub, cols] of sizes) {
    await page.setViewportSize({ width: w, height: h });
    await page.evaluate(() => Base.$('wrap').querySelector('input[value=att]').click());
    assert.equal(await visible(page, '.brand .sub'), sub, `subtitle at ${w}`);
    await page.screenshot({ path: path.join(shots, `main-${w}x${h}.png`) });
    await page.click('.tabs label:has(input[value=pay])');
    const n = await page.locator('#pCards').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
    assert.equal(n, cols, `summary cards at ${w}`);
  }
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.evaluate(() => Base.toast('הודעה'));
  await page.emulateMedia({ media: 'print' });
  for (const sel of ['header.top', '#toast', '.sig']) assert.equal(await visible(page, sel), false, `${sel} in print`);
  await page.screenshot({ path: path.join(shots, 'print-1400x900.png') });
  await page.emulateMedia({ media: 'screen', reducedMotion: 'reduce' });
  const motion = await page.evaluate(() => ({
    toast: getComputedStyle(document.getElementById('toast')).animationName,
    spin: getComputedStyle(document.querySelector('.spin')).animationName,
    sig: getComputedStyle(document.querySelector('.sig a')).transitionDuration,
  }));
  assert.deepEqual(motion, { toast: 'none', spin: 'none', sig: '0s' });
  await page.emulateMedia({ reducedMotion: 'no-preference' });

  // The tabs are a radio group for the keyboard, and the focused one shows the gold ring.
  await page.click('.tabs label:has(input[value=att])');
  await page.focus('.tabs input[value=att]');
  await page.keyboard.press('ArrowDown');
  const ring = await page.locator('.tabs label:has(input[value=kids])').evaluate((l) => getComputedStyle(l).outlineStyle + ' ' + getComputedStyle(l).outlineColor);
  assert.equal(await page.locator('.tabs input[value=kids]').isChecked(), true);
  assert.equal(ring, 'solid rgb(240, 192, 79)');
  console.log(`screenshots in ${shots}`);
});

test('accessibility: no serious or critical finding on the window, the about box and each dialog', async (t) => {
  const { AxeBuilder } = require('@axe-core/playwright');
  const { page } = await session(t, { files: {} });
  await until(() => visible(page, '#about'), 'the terms');
  const audit = async (what) => {
    const r = await new AxeBuilder({ page }).analyze();
    const bad = r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], what);
  };
  await audit('first-run terms');
  await page.check('#agree');
  await page.click('#startBtn');
  await until(() => visible(page, '#askDlg'), 'the sample question');
  await audit('question dialog');
  await page.click('#askYes'); // the sample camp, so the screens have something to show
  await until(async () => (await page.locator('#aKids .kc').count()) > 0, 'the sample kids');
  await page.evaluate(() => Base.toast('הודעה', [{ label: 'כפתור', run() {} }]));
  await audit('main window');
  // Each dialog opened the way the window opens it, with its heading filled.
  const dialogs = [
    ['kDlg', async () => { await page.click('.tabs label:has(input[value=kids])'); await page.click('#kAdd'); }],
    ['payDlg', async () => { await page.click('.tabs label:has(input[value=pay])'); await page.click('#pRows tr.click >> nth=0'); }],
    ['prDlg', () => page.click('#prBtn')],
    ['bkDlg', () => page.click('#bkBtn')],
  ];
  for (const [id, open] of dialogs) {
    await open();
    await until(() => visible(page, '#' + id), id);
    await audit(id);
    await page.keyboard.press('Escape');
  }
  await page.click('#aboutBtn');
  await audit('about box');
});

test('the about box copies support details: the version and the log, never a name or a phone from the camp', async (t) => {
  const camp = JSON.stringify({
    kids: [{ id: 'k1', first: 'נועה', last: 'ברקוביץ', phone1: '054-7654321', notes: 'אלרגיה לבוטנים' }],
    groups: [],
    payments: [],
  });
  const { page, context, errors } = await session(t, { files: { 'prefs.json': acceptedPrefs, 'data.json': camp } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: page.url() });
  await page.evaluate(() => Base.showAbout(false));
  await until(() => visible(page, '#supportBtn'), 'the support button');
  assert.equal(await text(page, '#supportBtn'), '📋 פרטים לתמיכה');
  await page.screenshot({ path: path.join(shots, 'about-support-1400x900.png') });
  await page.click('#supportBtn');
  await until(() => visible(page, '#toast'), 'the copied message');
  assert.match(await text(page, '#toastText'), /פרטי התמיכה הועתקו/);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /^Tavlinor 1\.0\.0\n/);
  assert.match(copied, /start: version 1\.0\.0, port 47952/);
  for (const personal of ['נועה', 'ברקוביץ', '054-7654321', 'בוטנים']) assert.ok(!copied.includes(personal), personal);
  assert.deepEqual(errors, []);
});
