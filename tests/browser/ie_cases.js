// The product's extension in Chromium against quillent.exe under Wine with
// the fake control: what a user does (navigate, close a tab, leave IE) and
// what the host does (titles, new windows, cookies, dying), seen as the
// browser's tabs, titles and cookies, the local server's requests, the
// extension's traffic with the host and the fake control's records.
'use strict';

const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const {IeSession, HOST_VERSION} = require('./ie_session');
const {waitFor, required, windowsPath} = require('./harness');

// As extension/lib/limits.js has it (the extension is an ES module, this file is not).
const OPEN_BURST = 5;
const HOST_KEY = 'HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper';

const RULES = {rules: ['intranet.test', '*.corp.test', 'http://old.test:*/app/*'],
               ex_rules: ['http://intranet.test:*/public/*']};

function recordsOf(log, what) {
  return log ? log.records.filter((r) => r.what === what) : [];
}

// A navigation that becomes an IE tab, with the frame the host made for it.
async function openIe(s, url) {
  const page = await s.navigate(url);
  await s.waitForIePage(page, url);
  const frame = await s.frameOf(page);
  return {page, frame};
}

// What a click on the toolbar button does in the tab showing `url`.
async function toggle(s, url) {
  const done = await s.evaluate(async (u) => {
    const tab = (await chrome.tabs.query({})).find((t) => t.url === u);
    if (!tab) return false;
    await quillent.toggle(tab);
    return true;
  }, url);
  assert.ok(done, `no tab shows ${url}`);
}

// The page's menu item `id` clicked in the tab showing `url`.
async function menuClick(s, url, id) {
  await s.evaluate(async ([u, item]) => {
    const tab = (await chrome.tabs.query({})).find((t) => t.url === u);
    await quillent.menuClicked({menuItemId: item}, tab);
  }, [url, id]);
}

// Runs `fn` with the prefix's rundll32.exe a stand-in that notes its
// command line (Internet Options itself would stay open in the prefix);
// `fn` gets a reader of those notes.
async function withStandInRundll32(s, fn) {
  const system32 = path.join(required('QUILLENT_WINEPREFIX'), 'drive_c', 'windows', 'system32');
  const target = path.join(system32, 'rundll32.exe');
  const saved = `${target}.quillent-saved`;
  const overrides = 'HKCU\\Software\\Wine\\DllOverrides';
  const temp = s.wine.run(['winepath', '-u', s.wine.run(['cmd', '/c', 'echo', '%TEMP%']).trim()]).trim();
  const notes = path.join(temp, 'quillent-fake-rundll32.log');
  // A case that died left the system's program aside.
  if (fs.existsSync(saved)) fs.renameSync(saved, target);
  fs.renameSync(target, saved);
  try {
    fs.copyFileSync(required('QUILLENT_STAND_IN_RUNDLL32'), target);
    fs.rmSync(notes, {force: true});
    s.wine.run(['reg', 'add', overrides, '/v', 'rundll32.exe', '/d', 'native', '/f']);
    return await fn(() => (fs.existsSync(notes) ? fs.readFileSync(notes, 'utf8').split('\n').filter(Boolean) : []));
  } finally {
    try { s.wine.run(['reg', 'delete', overrides, '/v', 'rundll32.exe', '/f']); } catch (error) { /* not there */ }
    fs.renameSync(saved, target);
    fs.rmSync(notes, {force: true});
  }
}

// The user's own rules (the stand-in hosts give no policies).
async function useRules(s, rules) {
  await s.evaluate((r) => chrome.storage.sync.set({rules: r}), rules);
  await waitFor('the user\'s rules to be in force', 10000,
                () => s.evaluate((r) => JSON.stringify(quillent.settings.rules) === JSON.stringify(r), rules));
}

async function tabTitle(page, title) {
  await waitFor(`the tab's title to become "${title}"`, 10000, async () => (await page.title()) === title);
}

const cases = {
  // A policy rule turns the navigation into an IE tab before the browser
  // asks the site; host_create carries the address, the browser's cookies
  // for it, the tab's size in physical pixels and the policy's options.
  // Headless Chromium has no window to place the frame in: attaching is
  // answered 0 and retried a bounded number of times.
  async ie_tab(s) {
    const url = s.url('intranet.test', '/app/start?x=1');
    await s.context.addCookies([{name: 'sid', value: '42', url: s.url('intranet.test', '/'), httpOnly: true},
                                {name: 'lang', value: 'en', url: s.url('intranet.test', '/')}]);
    const {page, frame} = await openIe(s, url);
    const [create] = await s.sent((m) => m.action === 'host_create' && m.url === url);
    // The frame is asked for as the navigation starts, with the tab's size;
    // the IE page then gives the exact size it has.
    const size = await page.evaluate(() => [Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)]);
    const sizes = await s.sent((m) => m.frame_id === frame && m.action === 'host_resize');
    const last = sizes.at(-1) ?? create;
    assert.deepEqual([last.width, last.height], size, 'the frame\'s size is not the tab\'s in physical pixels');
    assert.ok(create.width > 0 && create.height > 0);
    assert.equal(create.banner, false, 'show_banner 0 of the policy');
    assert.equal(create.f12, false, 'dev_tools 0 of the policy');
    // The cookies as the engine is given them (the traffic log keeps their names only).
    assert.deepEqual(create.cookie.split('\n').sort(), ['#httponly#sid=<2 bytes>; path=/', 'lang=<2 bytes>; path=/']);
    const given = await waitFor('the host to set the two cookies in the engine', 10000, () => {
      const set = recordsOf(s.fakeLogOf(url), 'set_cookie').filter((r) => r.fields[0] === url);
      return set.length >= 2 && set.map((r) => r.fields.slice(1).join(' ')).sort();
    });
    assert.deepEqual(given, ['lang=en; path=/ 0', 'sid=42; path=/ 2000']);
    assert.match(await page.textContent('main'), /shown with the Internet Explorer engine/);
    assert.equal(await page.textContent('#address'), url);

    // Bounded retry of the attach, with a new marker title each time.
    await waitFor('the page to give up attaching', 15000,
                  async () => /could not be placed in this tab \(5 attempts\)/.test(await page.textContent('#status')));
    const attaches = await s.sent((m) => m.action === 'host_attach' && m.frame_id === frame);
    assert.equal(attaches.length, 5, 'attach attempts');
    assert.equal(new Set(attaches.map((a) => a.title)).size, 5, 'each attempt has its own marker title');
    const answers = (await s.traffic()).filter((e) => e.dir === 'in' && e.message.action === 'client_attach_state');
    assert.deepEqual(answers.map((e) => e.message.state), [0, 0, 0, 0, 0]);

    // The site's title in IE is the tab's title.
    assert.match(s.fake(url, 'title_change', 1, 'Old intranet – Start'), /^ok/);
    await tabTitle(page, 'Old intranet – Start');

    // A subdomain rule and a URL pattern do the same; an ex_rule and an
    // address no rule names stay in the browser, which then asks the server.
    const sub = s.url('wiki.corp.test', '/');
    await s.waitForIePage(await s.navigate(sub), sub);
    const pattern = s.url('old.test', '/app/x');
    await s.waitForIePage(await s.navigate(pattern), pattern);
    for (const plain of [s.url('intranet.test', '/public/news'), s.url('old.test', '/other'), s.url('notcorp.test', '/')]) {
      const other = await s.navigate(plain);
      await waitFor(`${plain} to load in the browser`, 10000, () => other.url() === plain);
    }
    // (The browser asks for the icon of the pages it shows itself.)
    const pages = (host) => s.requestsTo(host).map((r) => r.url).filter((u) => u !== '/favicon.ico');
    assert.deepEqual(pages('intranet.test'), ['/public/news'], 'the browser asked the server for an IE address');
    assert.deepEqual(s.requestsTo('wiki.corp.test'), [], 'the browser asked the server for an IE address');
    assert.deepEqual(pages('old.test'), ['/other']);
    assert.deepEqual(pages('notcorp.test'), ['/']);

    // Closing the tab closes its frame: the fake control is released.
    await page.close();
    await s.waitForMessage('host_close of the closed tab\'s frame', 'out', (m) => m.action === 'host_close' && m.frame_id === frame);
    await waitFor('the fake control of the closed tab to be released', 10000,
                  () => recordsOf(s.fakeLogOf(url), 'released').some((r) => r.inst === 1));
  },

  // The page in IE opens a window: the host makes its frame and the
  // extension opens a tab whose page takes that frame.
  async new_window(s) {
    const url = s.url('intranet.test', '/opener');
    const {frame} = await openIe(s, url);
    const target = s.url('intranet.test', '/opened');
    const answer = s.fake(url, 'new_window', 1, target, '', '', '', '0x6', '0');
    assert.match(answer, /^ok.*browser=2/, `the host did not hand back a frame: ${answer}`);
    const opened = await s.waitForMessage('client_new_window', 'in', (m) => m.action === 'client_new_window');
    assert.equal(opened.frame_id, frame);
    const newFrame = opened.new_frame_id;
    const tab = await waitFor('a tab for the new window', 10000,
                              () => s.context.pages().find((p) => p.url().startsWith(`${s.iePage}?frame=${newFrame}#`)));
    assert.equal(decodeURI(tab.url().split('#')[1]), target);
    await s.waitForMessage('the new tab\'s page to attach the new frame', 'out',
                           (m) => m.action === 'host_attach' && m.frame_id === newFrame);
    assert.equal((await s.sent((m) => m.action === 'host_create')).length, 1, 'the new window got a host_create');
    assert.equal(await s.frameOf(tab), newFrame);
    // A pop-up (force_popup_tab off): a pop-up window of the size asked for.
    const popupUrl = s.url('intranet.test', '/popup');
    s.fake(url, 'new_window', 1, popupUrl, '', '', 'width=500,height=400', '0x10006', '0');
    const announced = await s.waitForMessage('client_new_window of the pop-up', 'in',
                                             (m) => m.action === 'client_new_window' && m.url === popupUrl);
    assert.equal(announced.popup, true);
    const shown = await waitFor('a pop-up window for the pop-up', 10000, () => s.evaluate(async (u) => {
      const tab = (await chrome.tabs.query({})).find((t) => t.url.endsWith('#' + u));
      return tab ? chrome.windows.get(tab.windowId) : null;
    }, popupUrl));
    assert.equal(shown.type, 'popup');
    await s.waitForMessage('the pop-up\'s page to attach its frame', 'out',
                           (m) => m.action === 'host_attach' && m.frame_id === announced.new_frame_id);

    // A window that starts empty (a script writes it) takes its frame too.
    assert.match(s.fake(url, 'new_window', 1, 'about:blank', '', '', '', '0x6', '0'), /^ok.*browser=4/);
    const empty = await s.waitForMessage('client_new_window of the empty window', 'in',
                                         (m) => m.action === 'client_new_window' && m.url === 'about:blank');
    await s.waitForMessage('the empty window\'s page to attach its frame', 'out',
                           (m) => m.action === 'host_attach' && m.frame_id === empty.new_frame_id);

    // A window the host cannot make a frame for comes as client_new_tab
    // with force_ie: an IE tab, whose page asks for a frame of its own.
    assert.match(s.fake(url, 'fail_next_create'), /^ok/);
    const refused = s.url('intranet.test', '/refused');
    s.fake(url, 'new_window', 1, refused, '', '', '', '0x6', '0');
    const asked = await s.waitForMessage('client_new_tab', 'in', (m) => m.action === 'client_new_tab');
    assert.deepEqual([asked.url, asked.force_ie, asked.frame_id], [refused, true, frame]);
    const ieTab = await waitFor('an IE tab for the refused window', 10000,
                                () => s.context.pages().find((p) => p.url() === `${s.iePage}#${refused}`));
    await s.frameOf(ieTab);
    await ieTab.close();
    // Closing the new tab closes the new frame only.
    await tab.close();
    await waitFor('the new window\'s control to be released', 10000,
                  () => recordsOf(s.fakeLogOf(url), 'released').some((r) => r.inst === 2));
    assert.ok(!recordsOf(s.fakeLogOf(url), 'released').some((r) => r.inst === 1), 'the opener\'s frame went too');
  },

  // A cookie the engine stores reaches the browser's store; after the
  // policy turns sync_cookie off, the next one does not.
  async cookies(s) {
    const url = s.url('intranet.test', '/cookies');
    await openIe(s, url);
    const probe = required('QUILLENT_COOKIE_PROBE');
    const setInIe = (pair) => {
      const answer = s.fake(url, 'calldll', windowsPath(probe), 'SetCookieEx',
                            `${s.url('intranet.test', '/')}|${pair}; path=/|0`);
      assert.match(answer, /^ok\t1/, `the engine did not store ${pair}: ${answer}`);
    };
    setInIe('fromie=1');
    await waitFor('the engine\'s cookie in the browser', 10000, async () =>
      (await s.context.cookies(s.url('intranet.test', '/'))).some((c) => c.name === 'fromie' && c.value === '1'));

    s.writePolicies({options: {sync_cookie: 0}, ...RULES});
    assert.equal((await s.evaluate(() => quillent.refreshPolicies())).policies.options.sync_cookie, 0);
    setInIe('second=2');
    await s.waitForMessage('the report of the second cookie', 'in',
                           (m) => m.action === 'client_cookie_sync' && /^second=/.test(m.values));
    const done = (await s.traffic()).filter((e) => e.dir === 'done' && e.message.action === 'client_cookie_sync');
    assert.equal(done.at(-1).message.done, 'ignored: sync_cookie off');
    assert.ok(!(await s.context.cookies(s.url('intranet.test', '/'))).some((c) => c.name === 'second'),
              'the cookie reached the browser with sync_cookie off');
    // Nor do the browser's cookies go to the engine.
    const next = s.url('intranet.test', '/cookies-off');
    await openIe(s, next);
    const [create] = await s.sent((m) => m.action === 'host_create' && m.url === next);
    assert.equal(create.cookie, '');
    // The host sets a page's cookies before it opens the page.
    await waitFor(`the engine to open ${next}`, 10000,
                  () => recordsOf(s.fakeLogOf(url), 'navigate').some((r) => r.fields[0] === next));
    assert.deepEqual(recordsOf(s.fakeLogOf(url), 'set_cookie').filter((r) => r.fields[0] === next), [],
                     'the host set cookies of the browser in the engine');
  },

  // Leaving IE: the IE page goes to an address no rule names (auto_mode),
  // or the user chooses "Leave IE tab". The tab shows the address with the
  // browser's own engine and stays there when reloaded.
  async leave(s) {
    const url = s.url('intranet.test', '/stay');
    const first = await openIe(s, url);
    const away = s.url('elsewhere.test', '/page');
    assert.match(s.fake(url, 'before_navigate2', 1, 'main', away), /^ok/);
    await waitFor('the tab to leave IE for the address no rule names', 10000, () => first.page.url() === away);
    assert.deepEqual(s.requestsTo('elsewhere.test').map((r) => r.url).filter((u) => u !== '/favicon.ico'), ['/page']);
    await s.waitForMessage('host_close of the frame left', 'out', (m) => m.action === 'host_close' && m.frame_id === first.frame);

    const second = await openIe(s, s.url('intranet.test', '/second'));
    // The toolbar button of an IE tab.
    await toggle(s, second.page.url());
    const address = s.url('intranet.test', '/second');
    await waitFor('the tab to show the IE address in the browser', 10000, () => second.page.url() === address);
    await second.page.reload();
    await waitFor('the reloaded tab to stay in the browser', 10000,
                  () => s.requestsTo('intranet.test').filter((r) => r.url === '/second').length === 2);
    assert.equal(second.page.url(), address);
    // The button opens it in IE again.
    await toggle(s, address);
    await s.waitForIePage(second.page, address);
    await s.frameOf(second.page);

    // Without the host registered the IE page says what to do, and its
    // Retry works once the host is there.
    await second.page.close();
    await waitFor('every host to end', 20000, () => s.hosts().every((h) => h.exitCode !== null));
    const manifest = path.join(s.profile, 'NativeMessagingHosts', 'com.quillent.helper.json');
    const text = fs.readFileSync(manifest);
    fs.rmSync(manifest);
    const missing = s.url('intranet.test', '/no-host');
    const third = await s.navigate(missing);
    await s.waitForIePage(third, missing);
    await waitFor('the help for a missing host', 10000, async () => third.isVisible('#help'));
    assert.match(await third.textContent('#help'), /Run quillent\.exe once/);
    fs.writeFileSync(manifest, text);
    await third.click('#retry');
    await s.frameOf(third);
    assert.equal(await third.isVisible('#help'), false);
  },

  // The host dies: the extension connects again and the IE tabs still open
  // get new frames at their current addresses. The policy's "compatible"
  // becomes each connection's host_set_emulation, before its first frame.
  async host_killed(s) {
    const a = s.url('intranet.test', '/a');
    const b = s.url('intranet.test', '/b');
    await openIe(s, a);
    await openIe(s, b);
    const movedTo = s.url('intranet.test', '/b-moved');
    s.fake(a, 'before_navigate2', 2, 'main', movedTo);
    await s.waitForMessage('the address change of the second tab', 'in',
                           (m) => m.action === 'client_before_navigate' && m.url === movedTo);
    const oldLog = s.fakeLogOf(a).file;
    const running = s.hosts().filter((h) => h.exitCode === null);
    const victim = running.find((h) => fs.existsSync(`/proc/${h.pid}`));
    process.kill(victim.pid, 'SIGKILL');
    await waitFor('a new host with frames for both tabs', 20000, () => {
      const log = s.fakeLogs().find((l) => l.file !== oldLog && recordsOf(l, 'navigate').length >= 2);
      return log && recordsOf(log, 'navigate').map((r) => r.fields[0]).sort().join() === [a, movedTo].sort().join();
    });
    const creates = await s.sent((m) => m.action === 'host_create');
    assert.deepEqual(creates.map((m) => m.url).sort(), [a, b, a, movedTo].sort());
    // One connection's messages end where the next begins.
    const connections = [[]];
    for (const e of await s.traffic()) {
      if (e.dir === 'end') connections.push([]);
      else if (e.dir === 'out') connections.at(-1).push(e.message);
    }
    const withFrames = connections.filter((c) => c.some((m) => m.action === 'host_create'));
    assert.equal(withFrames.length, 2);
    for (const messages of withFrames) {
      const first = messages.findIndex((m) => m.action === 'host_create');
      assert.deepEqual(messages.slice(0, first).filter((m) => m.action === 'host_set_emulation').map((m) => m.mode), [8888]);
    }
    // The host stores it for its engine.
    assert.equal(s.emulation()['quillent.exe'], 8888);
  },

  // The tab's own navigation keeps its frame: an IE address typed into the
  // omnibox becomes host_navigate, the IE page's navigations become entries
  // of the tab's history, Reload is host_reload and Back host_back. A
  // service worker stopped and started again finds the tab and gives it a
  // new frame (its host went with the old worker's port).
  async navigation(s) {
    const a = s.url('intranet.test', '/first');
    const {page, frame} = await openIe(s, a);
    // The page knows its frame once it attaches it.
    await s.waitForMessage('the page to attach its frame', 'out', (m) => m.action === 'host_attach' && m.frame_id === frame);
    // The page that comes to the front has the focus (the browser's own,
    // not Playwright's emulation of it): host_focus.
    const cdp = await s.context.newCDPSession(page);
    await cdp.send('Emulation.setFocusEmulationEnabled', {enabled: false});
    const other = await s.context.newPage();
    await other.bringToFront();
    const focuses = async () => (await s.sent((m) => m.action === 'host_focus' && m.frame_id === frame)).length;
    const before = await focuses();
    await page.bringToFront();
    await waitFor('host_focus as the tab comes to the front', 10000, async () => (await focuses()) > before);
    await other.close();
    // Headless Chromium shows every tab, even behind another or minimized:
    // the page is told its tab is hidden and shown again.
    const activations = async () => (await s.sent((m) => m.action === 'host_activate' && m.frame_id === frame)).map((m) => m.status);
    for (const [state, count] of [['hidden', 1], ['visible', 2]]) {
      await page.evaluate((v) => {
        Object.defineProperty(document, 'visibilityState', {value: v, configurable: true});
        document.dispatchEvent(new Event('visibilitychange'));
      }, state);
      await waitFor(`host_activate as the tab is ${state}`, 10000, async () => (await activations()).length >= count);
    }
    assert.deepEqual(await activations(), [0, 1]);

    const b = s.url('intranet.test', '/typed');
    await page.goto(b).catch(() => {});
    await s.waitForIePage(page, b);
    await s.waitForMessage('host_navigate of the typed address', 'out',
                           (m) => m.action === 'host_navigate' && m.frame_id === frame && m.url === b);
    assert.equal((await s.sent((m) => m.action === 'host_create')).length, 1, 'the typed address got a new frame');

    const c = s.url('intranet.test', '/inside');
    assert.match(s.fake(a, 'before_navigate2', 1, 'main', c), /^ok/);
    await s.waitForIePage(page, c);
    assert.equal(await page.textContent('#address'), c);

    await page.goBack();
    await s.waitForMessage('host_back of the frame', 'out', (m) => m.action === 'host_back' && m.frame_id === frame);
    await s.waitForIePage(page, b);
    // The engine goes back and says where to.
    assert.match(s.fake(a, 'before_navigate2', 1, 'main', b), /^ok/);
    await s.waitForMessage('the engine\'s navigation back', 'in', (m) => m.action === 'client_before_navigate' && m.url === b);
    await page.reload();
    await s.waitForMessage('host_reload of the frame', 'out', (m) => m.action === 'host_reload' && m.frame_id === frame);
    assert.equal((await s.sent((m) => m.action === 'host_create')).length, 1, 'the reload got a new frame');

    // The page's menu prints with the engine and opens Internet Options.
    await menuClick(s, page.url(), 'print-ie');
    await s.waitForMessage('host_print of the frame', 'out', (m) => m.action === 'host_print' && m.frame_id === frame);
    const started = await withStandInRundll32(s, async (notes) => {
      await menuClick(s, page.url(), 'ie-options');
      const asked = await s.waitForMessage('host_ie_options', 'out', (m) => m.action === 'host_ie_options');
      await s.waitForMessage('the answer to host_ie_options', 'in',
                             (m) => m.action === 'client_common_response' && m.session_id === asked.session_id);
      return waitFor('the host to start Internet Options', 10000, () => notes().length > 0 && notes());
    });
    assert.equal(started.length, 1);
    assert.match(started[0], /rundll32\.exe" shell32\.dll,Control_RunDLL inetcpl\.cpl,,0\t/);

    // The worker is stopped (as the browser does with an idle one) and
    // started again: the same target, with nothing of the old one's memory.
    await s.evaluate(() => {
      globalThis.stoppedWorker = true;
    });
    await cdp.send('ServiceWorker.enable');
    await cdp.send('ServiceWorker.stopAllWorkers');
    await waitFor('the service worker to start again', 20000,
                  () => s.evaluate(() => globalThis.stoppedWorker === undefined && globalThis.quillent !== undefined).catch(() => false));
    const create = await s.waitForMessage('host_create from the new worker', 'out', (m) => m.action === 'host_create');
    assert.equal(create.url, b);
    const tabs = await s.evaluate(() => quillent.tabs.entries());
    assert.equal(tabs.length, 1);
    assert.equal(tabs[0].url, b);
  },

  // A web page tries to make the engine open an address of its choosing,
  // with the browser's cookies for it: it frames the IE page, sends its tab
  // there and fetches it. Each fails; the engine opens nothing and gets no
  // cookie. A link of the same page to an address of the rules still opens
  // an IE tab (the worker makes the redirect the browser refuses the page).
  async attack(s) {
    const bank = s.url('bank.test', '/transfer?to=attacker');
    const evil = s.url('evil.test', '/x');
    await s.context.addCookies([{name: 'bank_session', value: 'Zq7-bank', url: s.url('bank.test', '/'),
                                 httpOnly: true, sameSite: 'Strict'}]);
    const iePage = (url) => `${s.iePage}#${url}`;
    const linked = s.url('intranet.test', '/linked');
    s.pages.set('evil.test/attack', `<!doctype html><title>attack</title>
      <iframe onload="loaded++" src="${iePage(evil)}"></iframe><iframe onload="loaded++" src="${iePage(bank)}"></iframe>
      <a id="link" href="${linked}">intranet</a>
      <script>var loaded = 0;</script>`);
    s.pages.set('evil.test/redirect', `<!doctype html><title>redirect</title>
      <script>location.href = ${JSON.stringify(iePage(bank))};</script>`);
    const attack = await s.navigate(s.url('evil.test', '/attack'));
    await waitFor('both frames of the attack page to load', 10000, () => attack.evaluate(() => loaded === 2));
    for (const frame of attack.frames().slice(1)) {
      assert.ok(!frame.url().startsWith(s.iePage), `a frame of the web page shows ${frame.url()}`);
    }
    const redirect = await s.navigate(s.url('evil.test', '/redirect'));
    await waitFor('the web page\'s redirect to the IE page to end', 10000,
                  () => redirect.url() !== s.url('evil.test', '/redirect'));
    assert.ok(!redirect.url().startsWith(s.iePage), `the tab went to ${redirect.url()}`);

    // The page's own link to an address of the rules: an IE tab, whose frame
    // comes after everything above had its chance.
    await attack.click('#link');
    await s.waitForIePage(attack, linked);
    await s.frameOf(attack);
    assert.deepEqual((await s.sent((m) => m.action === 'host_create')).map((m) => m.url), [linked]);
    const navigated = s.fakeLogs().flatMap((log) => recordsOf(log, 'navigate').map((r) => r.fields[0]));
    assert.deepEqual(navigated, [linked], 'the engine opened an address of the web page');
    const cookies = s.fakeLogs().flatMap((log) => recordsOf(log, 'set_cookie').map((r) => r.fields.join(' ')));
    assert.ok(!cookies.some((c) => /bank/.test(c)), `the engine got the bank's cookie: ${cookies}`);
    assert.deepEqual(s.requestsTo('bank.test'), [], 'the bank was asked');
    assert.deepEqual(s.requestsTo('intranet.test'), [], 'the browser asked the server for an IE address');
    const reader = await s.navigate(s.url('evil.test', '/fetch'));
    assert.equal(await reader.evaluate((u) => fetch(u).then((r) => `read ${r.status}`, () => 'refused'), s.iePage), 'refused',
                 'the web page read the IE page');

    // An IE page the user opens himself (typed, or a bookmark of an IE tab)
    // is his choice of IE for its address, a rule's or not.
    const saved = s.url('saved.test', '/bookmarked');
    const typed = await s.navigate(iePage(saved));
    await s.waitForIePage(typed, saved);
    await s.frameOf(typed);
    assert.deepEqual(s.requestsTo('saved.test'), []);
  },

  // A host that answers each attach and then dies is started again later
  // each time and, after five such deaths in a row, not again until the
  // user asks; the IE tab says so.
  async restart_storm(s) {
    await useRules(s, ['intranet.test']);
    const url = s.url('intranet.test', '/storm');
    const page = await s.navigate(url);
    await s.waitForIePage(page, url);
    await waitFor('the IE tab to say that the engine is not started again', 60000,
                  async () => /not started again by itself/.test(await page.textContent('#status')));
    // The one that read the policies, the first for the tab, five more.
    assert.equal(s.hosts().length, 7, 'hosts started');
    await waitFor('the last host to end', 10000, () => s.hosts().every((h) => h.exitCode !== null));
    await page.click('#retry');
    await waitFor('the host the user asked for', 10000, () => s.hosts().length === 8);
  },

  // A host that asks for 300 tabs and 100 windows at once gets the first 5,
  // also when all of it comes before the IE page has taken its frame (the
  // case's page waits for that: pageAfterFlood).
  async tab_flood(s) {
    await useRules(s, ['intranet.test']);
    const url = s.url('intranet.test', '/flood');
    const before = s.context.pages().length;
    await openIe(s, url);
    // Every window refused has its frame closed (the windows come last: the tabs took the 5).
    const closed = () => s.standInReceived().filter((m) => m.action === 'host_close' && m.frame_id >= 1000).length;
    // The refusals come one after another, slower on a busy machine: the wait
    // ends when they stop coming, not at a fixed time. The whole flood had
    // reached the worker before the IE page took its frame, so the first
    // refusals are due from then on.
    let seen = 0;
    let since = Date.now();
    await waitFor('the 100 windows to be refused', 120000, () => {
      const now = closed();
      if (now !== seen) [seen, since] = [now, Date.now()];
      if (since && Date.now() - since > 20000) throw new Error(`no window refused for 20 s after ${seen} of 100`);
      if (now < 100 && s.hosts().every((h) => h.exitCode !== null)) throw new Error(`the host ended after ${now} of 100`);
      return now === 100;
    });
    const tabs = () => s.context.pages().map((p) => /\/(tab-\d+)$/.exec(p.url())?.[1]).filter(Boolean).sort();
    await waitFor('the 5 tabs to show their addresses', 10000, () => tabs().length === OPEN_BURST);
    // The first five asked for: the requests that came before the IE page
    // took its frame waited for it, in order.
    assert.deepEqual(tabs(), ['tab-0', 'tab-1', 'tab-2', 'tab-3', 'tab-4']);
    assert.equal(s.context.pages().length, before + 1 + OPEN_BURST);
  },

  // The extension carries a newer host than the one installed: it sends it
  // with host_update and connects again, to the new program.
  async update(s) {
    const version = '2.22.0.1';
    const url = s.url('intranet.test', '/after-update');
    try {
      await openIe(s, url);
      const [update] = await s.sent((m) => m.action === 'host_update');
      assert.ok(update, 'no host_update was sent');
      assert.equal(update.version, version);
      assert.equal(update.md5, s.md5(s.carriedExe));
      const installed = path.join(s.installDir, 'quillent.exe');
      assert.equal(s.md5(fs.readFileSync(installed)), s.md5(s.carriedExe), 'the installed copy is not the carried one');
      assert.match(s.wine.run(['reg', 'query', HOST_KEY, '/v', 'version']), /REG_SZ\s+2\.22\.0\.1/);
      // The frame came from the new program, which answers as it.
      const answers = (await s.traffic()).filter((e) => e.dir === 'in' && e.message.action === 'client_common_response');
      assert.equal(answers.at(-1).message.version, version);
      assert.equal((await s.sent((m) => m.action === 'host_update')).length, 1, 'the update was sent again');
    } finally {
      try { s.wine.run(['reg', 'delete', HOST_KEY, '/f']); } catch (error) { /* no key */ }
      if (s.installDir) fs.rmSync(s.installDir, {recursive: true, force: true});
    }
  },

  // The site_list policy names a list on the local server: listed sites
  // open in IE tabs without the browser asking them, unlisted and open-in
  // None ones stay; a higher version is taken at the next reading, a lower
  // one is not; a 500 or broken XML keeps the list in use and the options
  // page shows the error; only the list's shared cookie reaches the browser.
  async site_list(s) {
    await waitFor('the site list to be taken', 20000, () => s.evaluate(() => quillent.siteListStatus?.taken === true));
    const alarm = await s.evaluate(() => chrome.alarms.get('site-list'));
    assert.equal(alarm?.periodInMinutes, 1, 'the policy\'s refresh interval');

    const listed = s.url('listed.test', '/app');
    const {frame} = await openIe(s, listed);
    assert.ok(frame > 0);
    assert.deepEqual(s.requestsTo('listed.test'), [], 'the browser asked the listed site itself');
    // Two tabs of two compat-modes at once: two hosts, whose engines read two emulation numbers.
    const modern = s.url('modern.test', '/');
    const other = await openIe(s, modern);
    assert.ok(other.frame > 0 && other.frame !== frame);
    const readOf = (url) => waitFor(`the engine of ${url} to read its emulation`, 10000, () =>
      recordsOf(s.fakeLogOf(url), 'emulation')[0]?.fields[0]);
    assert.equal(await readOf(listed), '8888', 'IE8');
    assert.equal(await readOf(modern), '11001', 'IE11');
    assert.notEqual(s.fakeLogOf(listed).file, s.fakeLogOf(modern).file, 'one host process per mode');
    const modes = (await s.sent((m) => m.action === 'host_document_mode')).map((m) => m.mode).sort((a, b) => a - b);
    assert.deepEqual(modes, [8888, 11001]);
    for (const host of ['unlisted.test', 'none.test']) {
      const url = s.url(host, '/page');
      const page = await s.navigate(url);
      await waitFor(`${url} to load in the browser`, 10000, () => s.requestsTo(host).length > 0);
      assert.equal(page.url(), url, `${host} became an IE tab`);
    }

    // The next refresh: the extension's own alarm, made to fire now instead of in a minute.
    const readAgain = async () => {
      const before = await s.evaluate(() => quillent.siteListStatus.checkedAt);
      await s.evaluate(() => chrome.alarms.create('site-list', {when: Date.now() + 50, periodInMinutes: 1}));
      return waitFor('the alarm\'s reading of the site list', 10000, async () => {
        const status = await s.evaluate(() => quillent.siteListStatus);
        return status.checkedAt !== before && !(await s.evaluate(() => Boolean(quillent.siteListBusy))) && status;
      });
    };
    s.routes['/sites.xml'] = {body: SITE_LIST(6, '<site url="newer.test"><open-in>IE11</open-in></site>')};
    assert.equal((await readAgain()).taken, true);
    await openIe(s, s.url('newer.test', '/'));
    s.routes['/sites.xml'] = {body: SITE_LIST(4, '<site url="older.test"><open-in>IE11</open-in></site>')};
    const lower = await readAgain();
    assert.equal(lower.taken, false);
    assert.match(lower.error.message, /version 4 is lower than version 6 in use/);
    s.routes['/sites.xml'] = {status: 500, body: 'down'};
    assert.match((await readAgain()).error.message, /answered HTTP 500/);
    s.routes['/sites.xml'] = {body: '<site-list version="9">\n<site url="broken.test">\n'};
    const broken = await readAgain();
    assert.equal(broken.error.line, 3);
    await openIe(s, s.url('newer.test', '/again'));
    const older = await s.navigate(s.url('older.test', '/'));
    await waitFor('older.test to load in the browser', 10000, () => s.requestsTo('older.test').length > 0);
    assert.equal(older.url(), s.url('older.test', '/'));
    const options = await s.context.newPage();
    await options.goto(`chrome-extension://${s.id}/options.html`);
    await waitFor('the options page to show the error', 10000, async () =>
      /line 3: not well-formed XML: <site> \(opened on line 2\) is not closed/.test(await options.textContent('#site-list-error')) &&
      /version 6/.test(await options.textContent('#site-list-state')));
    await options.fill('#probe', s.url('newer.test', '/x'));
    await waitFor('"Try an address" to name the entry', 10000, async () =>
      /opens in an IE tab: the site list's <site url="newer.test"> \(line 7\)/.test(await options.textContent('#probe-result')));

    // Cookies the engine sets: only the list's shared one reaches the browser.
    const probe = required('QUILLENT_COOKIE_PROBE');
    for (const pair of ['shared=1', 'unshared=2']) {
      const answer = s.fake(listed, 'calldll', windowsPath(probe), 'SetCookieEx', `${s.url('listed.test', '/')}|${pair}; path=/|0`);
      assert.match(answer, /^ok\t1/, answer);
    }
    await waitFor('the shared cookie in the browser', 10000, async () =>
      (await s.context.cookies(s.url('listed.test', '/'))).some((c) => c.name === 'shared'));
    await s.waitForMessage('the report of the unshared cookie', 'in', (m) => m.action === 'client_cookie_sync' && /^unshared=/.test(m.values));
    const done = (await s.traffic()).filter((e) => e.dir === 'done' && e.message.action === 'client_cookie_sync');
    assert.equal(done.at(-1).message.done, 'ignored: not a shared cookie of the site list');
    assert.ok(!(await s.context.cookies(s.url('listed.test', '/'))).some((c) => c.name === 'unshared'));
  },

  // The same list from a file path: the host reads it for the extension.
  async site_list_file(s) {
    await waitFor('the site list to be taken', 30000, () => s.evaluate(() => quillent.siteListStatus?.taken === true))
        .catch(async (error) => {
          throw new Error(`${error.message}: ${JSON.stringify(await s.evaluate(() => quillent.siteListStatus))}`);
        });
    assert.equal(await s.evaluate(() => quillent.siteList.source), 'C:\\quillent-test-sites.xml');
    await openIe(s, s.url('listed.test', '/from-file'));
    assert.deepEqual(s.requestsTo('listed.test'), []);
    const page = await s.navigate(s.url('none.test', '/'));
    await waitFor('none.test to load in the browser', 10000, () => s.requestsTo('none.test').length > 0);
    assert.equal(page.url(), s.url('none.test', '/'));
  },

  // 10,000 rules of the user's (chrome.storage.local) are all in force: a
  // host rule by the browser's grouped redirect before the site is asked,
  // the last pattern (beyond the browser's 1,000 regular expressions) by the
  // worker's own check; an IDN rule takes the punycode host; a search page
  // naming a ruled address stays in the browser. A worker started again
  // has them in force within a second.
  async rules(s) {
    const rules = [];
    for (let i = 1; i <= 10000; ++i) rules.push(i % 2 ? `site${i}.test` : `http://p${i}.test:*/app/*`);
    rules.push('bücher.test', '10.1.2.3');
    const exRules = ['http://site9999.test:*/public/*'];
    const started = Date.now();
    await s.evaluate((lists) => chrome.storage.local.set(lists), {rules, ex_rules: exRules});
    await waitFor('the 10,000 rules to be in force', 10000, () => s.evaluate((n) => quillent.settings.rules.length === n &&
        quillent.rulesReport.inWorker.length > 0, rules.length));
    const installMs = Date.now() - started;
    const report = await s.evaluate(() => quillent.rulesReport);
    assert.deepEqual([report.unusable, report.refused], [[], []]);
    const dynamic = await s.evaluate(async () => (await chrome.declarativeNetRequest.getDynamicRules()).length);
    assert.ok(dynamic > 0 && dynamic < 1000, `${dynamic} dynamic rules`);

    const host = s.url('site9999.test', '/x');
    await s.waitForIePage(await s.navigate(host), host);
    const pattern = s.url('p10000.test', '/app/x');
    assert.ok(report.inWorker.some((r) => r.text === 'http://p10000.test:*/app/*'));
    await s.waitForIePage(await s.navigate(pattern), pattern);
    // An address rule, grouped with the hosts of four labels (the browser takes it in requestDomains).
    const ip = `http://10.1.2.3:${s.port}/`;
    await s.waitForIePage(await s.navigate(ip), ip);
    const idn = await s.navigate(s.url('bücher.test', '/'));
    await s.waitForIePage(idn, s.url('xn--bcher-kva.test', '/'));
    for (const plain of [s.url('site9999.test', '/public/a'), s.url('search.test', `/search?q=${s.url('site9999.test', '/')}`),
                         s.url('site10000.test', '/')]) {
      const other = await s.navigate(plain);
      await waitFor(`${plain} to load in the browser`, 10000, () => other.url() === plain);
    }
    assert.deepEqual(s.requestsTo('site9999.test').map((r) => r.url).filter((u) => u !== '/favicon.ico'), ['/public/a'],
                     'the browser asked the server for an IE address');
    // A :* port is no way to log in elsewhere: this is an address of evil.test.
    assert.ok(!report.inWorker.some((r) => r.text === 'http://p2.test:*/app/*'));
    const login = await s.navigate(`http://p2.test:1@evil.test:${s.port}/app/x`);
    await waitFor('evil.test to load in the browser', 10000, () => s.requestsTo('evil.test').some((r) => r.url === '/app/x'));
    assert.ok(!login.url().startsWith(s.iePage), `${login.url()} is an IE tab`);

    // The worker stopped and started again by a navigation to an IE address.
    const cdp = await s.context.newCDPSession(await s.context.newPage());
    await s.evaluate(() => {
      globalThis.stoppedWorker = true;
    });
    await cdp.send('ServiceWorker.enable');
    await cdp.send('ServiceWorker.stopAllWorkers');
    const after = s.url('site1.test', '/after');
    await s.waitForIePage(await s.navigate(after), after);
    const readyAfter = await waitFor('the service worker to start again', 20000,
        () => s.evaluate(() => globalThis.stoppedWorker === undefined && quillent.rulesReadyAfter).catch(() => false));
    assert.ok(readyAfter < 1000, `the rules were in force ${readyAfter.toFixed(0)} ms after the worker's start`);
    console.log(`rules: ${rules.length} rules in force ${installMs} ms after they were stored, ` +
                `${readyAfter.toFixed(0)} ms after the worker's start`);

    // The options page: the lines that are no rule with the reason, "Try an
    // address" with the rule that decided, the lists exported and imported.
    const options = await s.context.newPage();
    await options.goto(`chrome-extension://${s.id}/options.html`);
    await waitFor('the options page to show the rules', 10000,
                  async () => (await options.inputValue('#rules')).split('\n').length === rules.length);
    assert.match(await options.textContent('#rules-worker'), /checked by the extension itself/);
    await options.fill('#rules', 'bücher.test\nhttp://*.wild.test/*');
    await waitFor('the line that is no rule, with the reason', 10000, async () =>
      /http:\/\/\*\.wild\.test\/\* — a \* inside a host name/.test(await options.textContent('#rules-invalid')));
    await options.fill('#probe', 'http://xn--bcher-kva.test/x');
    assert.equal(await options.textContent('#probe-result'), 'opens in an IE tab (rule bücher.test)');
    await options.fill('#probe', 'bücher.test:8080/x');
    assert.equal(await options.textContent('#probe-result'), 'opens in an IE tab (rule bücher.test)');
    await options.fill('#probe', 'http://search.test/?q=http://bücher.test/');
    assert.equal(await options.textContent('#probe-result'), 'stays in the browser (no rule names it)');
    const [download] = await Promise.all([options.waitForEvent('download'), options.click('#export')]);
    assert.deepEqual(JSON.parse(fs.readFileSync(await download.path(), 'utf8')),
                     {quillent_rules: 1, rules: ['bücher.test', 'http://*.wild.test/*'], ex_rules: exRules});
    await options.setInputFiles('#import-file', {name: 'rules.json', mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify({quillent_rules: 1, rules: ['imported.test'], ex_rules: ['x.imported.test']}))});
    await waitFor('the imported rules in the lists', 10000, async () => (await options.inputValue('#rules')) === 'imported.test');
    assert.equal(await options.inputValue('#ex_rules'), 'x.imported.test');
    await options.click('#save');
    await waitFor('the imported rules to be in force', 10000,
                  () => s.evaluate(() => quillent.settings.rules.join() === 'imported.test'));
    const imported = s.url('imported.test', '/');
    await s.waitForIePage(await s.navigate(imported), imported);
    assert.deepEqual(await s.evaluate(() => chrome.storage.sync.get(['rules', 'ex_rules'])), {});
  },

  // The administrator's settings with far more rules than one message can
  // carry, and an enabled but empty list of exceptions: the options page
  // shows every lock (once, "too_large" unlocked them all).
  async policy_locks(s) {
    const policies = await s.evaluate(() => quillent.policies);
    assert.equal(policies.rules.length, MANY_RULES);
    assert.deepEqual(policies.ex_rules, []);
    const page = await s.context.newPage();
    await page.goto(`chrome-extension://${s.id}/options.html`);
    await page.waitForFunction(() => document.querySelector('#option-sync_cookie') !== null, null, {timeout: 10000});
    const state = await page.evaluate(() => ({
      syncCookie: [document.querySelector('#option-sync_cookie').checked, document.querySelector('#option-sync_cookie').disabled],
      devTools: [document.querySelector('#option-dev_tools').checked, document.querySelector('#option-dev_tools').disabled],
      rules: [document.querySelector('#rules').value.split('\n').length, document.querySelector('#rules').disabled],
      exRules: [document.querySelector('#ex_rules').value, document.querySelector('#ex_rules').disabled],
      note: !document.querySelector('#policy-note').hidden,
      problems: document.querySelector('#policy-problems').hidden,
    }));
    assert.deepEqual(state, {syncCookie: [false, true], devTools: [false, true], rules: [MANY_RULES, true],
                             exRules: ['', true], note: true, problems: true});
    await page.close();
  },
};

// More rules than fit one message to the browser (1 MiB).
const MANY_RULES = 20000;

// A v.2 list for the site_list cases.
function SITE_LIST(version, extra = '') {
  return `<?xml version="1.0" encoding="utf-8"?>
<site-list version="${version}">
  <site url="listed.test"><compat-mode>IE8</compat-mode><open-in>IE11</open-in></site>
  <site url="none.test"><compat-mode>IE8</compat-mode><open-in>None</open-in></site>
  <site url="modern.test"><compat-mode>IE11</compat-mode><open-in>IE11</open-in></site>
  <shared-cookie host="listed.test" name="shared"/>
  ${extra}
</site-list>
`;
}

// The copy of the extension whose IE page asks for its frame only once the
// worker has had the whole flood of the host (its last window): a page
// slower than its host, as on a busy machine, every time.
function pageAfterFlood(dir) {
  const file = path.join(dir, 'ie.js');
  const text = fs.readFileSync(file, 'utf8');
  const anchor = 'function open(retry = false) {';
  if (!text.includes(anchor)) throw new Error(`ie.js has no "${anchor}" any more`);
  fs.writeFileSync(file, text.replace(anchor, `let flooded = null;
async function floodArrived() {
  for (let i = 0; i < 300; ++i) {
    const {traffic} = await chrome.runtime.sendMessage({type: 'traffic'});
    if (traffic.some((e) => e.dir === 'in' && e.message?.new_frame_id === 1099)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  console.error("the host's flood did not reach the worker within 30 s");
}
function open(retry = false) {
  flooded ??= floodArrived();
  flooded.then(() => openNow(retry));
}
function openNow(retry = false) {`));
}

function siteListFile(prefixDir) {
  return path.join(prefixDir, 'drive_c', 'quillent-test-sites.xml');
}

// How each case's session is set up.
const setups = {
  ie_tab: {policies: {options: {show_banner: 0, dev_tools: 0}, ...RULES}},
  attack: {policies: {options: {}, ...RULES}},
  restart_storm: {standIn: 'attach-dies'},
  tab_flood: {standIn: 'flood', prepare: pageAfterFlood},
  new_window: {policies: {options: {}, ...RULES}},
  cookies: {policies: {options: {sync_cookie: 1}, ...RULES}},
  leave: {policies: {options: {auto_mode: 1}, ...RULES}},
  host_killed: {policies: {options: {compatible: 8888}, ...RULES}},
  navigation: {policies: {options: {}, ...RULES}},
  update: {policies: {options: {}, ...RULES}, carriedVersion: '2.22.0.1', runInstalled: true},
  site_list: {policies: {options: {site_list_refresh: 1}, texts: {site_list: 'http://sitelist.test:{PORT}/sites.xml'}},
              routes: {'/sites.xml': {body: SITE_LIST(5)}}},
  site_list_file: {policies: {options: {}, texts: {site_list: 'C:\\quillent-test-sites.xml'}},
                   prepareSession: () => fs.writeFileSync(siteListFile(required('QUILLENT_WINEPREFIX')), SITE_LIST(2)),
                   cleanUp: () => fs.rmSync(siteListFile(required('QUILLENT_WINEPREFIX')), {force: true})},
  rules: {policies: {options: {}}},
  policy_locks: {policies: {options: {auto_mode: 0, sync_cookie: 0, dev_tools: 0, ex_rules_enabled: 1},
                            rules: Array.from({length: MANY_RULES},
                                              (_, i) => `http://intranet-host-${i}.corp.test/applications/*`)}},
};

module.exports = {cases, setups, IeSession, HOST_VERSION};
