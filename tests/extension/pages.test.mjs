// What a web page, a site shown in IE and a misbehaving host can make the
// worker do: which IE pages get a frame, how often a dying host is started
// again, how many tabs the host opens, whose cookies the engine writes.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {IeService} from '../../extension/lib/service.js';
import {HOST_RESTARTS_ALLOWED, OPEN_BURST, OPEN_AT_ONCE, OPEN_EVERY_MS} from '../../extension/lib/limits.js';
import {HeldMessages, HELD_MESSAGES, HELD_BYTES} from '../../extension/lib/held_messages.js';

const IE = 'chrome-extension://test/ie.html';

// A stand-in host behind connectNative: `answer(message, host)` gives the
// reply's "ret", 'die' (the host ends), or null (no reply); `host.emit`
// sends a message of the host's own.
function nativeHosts(answer) {
  const hosts = [];
  const connect = () => {
    const listeners = {message: [], disconnect: []};
    const host = {
      sent: [], alive: true,
      onMessage: {addListener: (f) => listeners.message.push(f)},
      onDisconnect: {addListener: (f) => listeners.disconnect.push(f)},
      emit: (m) => listeners.message.forEach((f) => f(m)),
      die() {
        if (!host.alive) return;
        host.alive = false;
        listeners.disconnect.forEach((f) => f());
      },
      postMessage(m) {
        host.sent.push(m);
        const ret = answer(m, host);
        queueMicrotask(() => {
          if (ret === 'die') host.die();
          else if (ret !== null && host.alive && m.session_id) {
            host.emit({action: 'client_common_response', session_id: m.session_id, ret, version: '2.22.0.0'});
          }
        });
      },
      disconnect() {
        host.alive = false;
      },
    };
    hosts.push(host);
    return host;
  };
  return {hosts, connect};
}

// A host that makes frames 1, 2, 3 … and answers everything else.
const soundHost = () => {
  let frames = 0;
  return (m) => (m.action === 'host_create' ? String(++frames) : m.action === 'host_group_policies' ? '' : '');
};

// Just enough of the browser; tabs.create makes tabs 100, 101 …
function browser({local = {}, connect} = {}) {
  const calls = {created: [], updated: [], titles: [], stored: []};
  let nextTab = 100;
  const area = (data, notes = []) => ({get: async () => structuredClone(data),
                                       set: async (v) => { Object.assign(data, v); notes.push(v); }});
  return {
    calls,
    runtime: {getURL: (p) => `chrome-extension://test/${p}`, connectNative: connect},
    storage: {session: area({}), local: area(local, calls.stored), sync: area({})},
    declarativeNetRequest: {getDynamicRules: async () => [], updateDynamicRules: async () => {},
                            updateSessionRules: async () => {}},
    tabs: {create: async (d) => { calls.created.push(d.url); return {id: nextTab++, url: d.url}; },
           update: async (id, d) => { calls.updated.push([id, d.url]); return {id}; },
           get: async (id) => ({id, url: '', width: 800, height: 600}), remove: async () => {}},
    windows: {create: async (d) => { calls.created.push(d.url); return {id: 9, tabs: [{id: nextTab++}]}; },
              get: async () => ({type: 'normal'})},
    cookies: {getAll: async () => [], set: async () => {}},
    action: {setBadgeText: () => {}, setTitle: (d) => calls.titles.push(d)},
  };
}

async function service(options = {}) {
  const native = nativeHosts(options.answer ?? soundHost());
  const chrome = browser({local: {rules: ['intranet.test'], ...options.local}, connect: native.connect});
  const s = new IeService(chrome, {admitWaitMs: 5, now: options.now, sleep: options.sleep ?? (async () => {})});
  await s.ready;
  return {s, chrome, native};
}

// The port of a page at `url` (the page's own URL) in `tab`'s frame `frameId`.
function page(tabId, {frameId = 0, url = `${IE}#x`} = {}) {
  const posted = [];
  const listeners = {message: [], disconnect: []};
  return {
    posted, name: 'ie', sender: {tab: {id: tabId}, frameId, url},
    onMessage: {addListener: (f) => listeners.message.push(f)},
    onDisconnect: {addListener: (f) => listeners.disconnect.push(f)},
    postMessage: (m) => posted.push(m),
    disconnect: () => {},
  };
}

const creates = (native) => native.hosts.flatMap((h) => h.sent).filter((m) => m.action === 'host_create').map((m) => m.url);

test('an IE page gets a frame only in a top-level tab the worker sent to that address', async () => {
  const cases = [
    // [what, how the tab came (run on the service), the page's port, the address asked, frame made]
    ['an iframe of a web page', null, {frameId: 3}, 'http://evil.test/', false],
    ['an iframe, for an address of the rules', (s) => s.navigationStarts(1, 'http://intranet.test/a'), {frameId: 3},
     'http://intranet.test/a', false],
    ['a page that is no IE page', null, {url: 'http://evil.test/'}, 'http://evil.test/', false],
    ['a top-level IE page nobody sent there', null, {}, 'http://evil.test/', false],
    ['the same for an address of the rules', null, {}, 'http://intranet.test/a', false],
    ['a cross-site request with a session cookie', null, {}, 'http://bank.test/transfer?to=attacker', false],
    ['the rules\' redirect', (s) => s.navigationStarts(1, 'http://intranet.test/a'), {}, 'http://intranet.test/a', true],
    ['the redirect of another address', (s) => s.navigationStarts(1, 'http://intranet.test/a'), {}, 'http://evil.test/', false],
    ['"Open in IE tab" of the tab', (s) => s.enter(1, 'http://other.test/p'), {}, 'http://other.test/p', true],
    ['an IE page the user bookmarked', (s) => s.navigationCommittedAs(1, `${IE}#http://saved.test/`, 'auto_bookmark'),
     {}, 'http://saved.test/', true],
    ['an IE page reached by a link', (s) => s.navigationCommittedAs(1, `${IE}#http://evil.test/`, 'link'),
     {}, 'http://evil.test/', false],
    ['an address of 1 MiB', (s) => s.enter(1, `http://other.test/${'x'.repeat(1 << 20)}`), {},
     `http://other.test/${'x'.repeat(1 << 20)}`, false],
  ];
  for (const [what, how, sender, url, made] of cases) {
    const {s, native} = await service();
    await how?.(s);
    // (The rules' redirect asks for its frame as the navigation starts, for the tab's top-level page.)
    const early = s.early.get(1);
    await early?.frame.catch(() => {});
    const port = page(1, sender);
    s.pages.set(1, port);
    await s.openFrame(1, port, {url, width: 10, height: 10});
    const shown = made || early?.url === url ? [url] : [];
    assert.deepEqual(creates(native).filter((u) => u === url), shown, what);
    assert.equal(port.posted.at(-1)?.type, made ? 'created' : 'error', what);
    if (!made) assert.ok(!s.tabs.get(1)?.frameId, `${what}: the tab has a frame`);
  }
});

test('only a tab\'s top-level IE page may speak for the tab', async () => {
  const {s} = await service();
  for (const sender of [{frameId: 2}, {url: 'http://evil.test/'}]) {
    const port = page(1, sender);
    let cut = false;
    port.disconnect = () => { cut = true; };
    s.pageConnected(port);
    assert.ok(cut && !s.pages.has(1), JSON.stringify(sender));
  }
  s.pageConnected(page(1));
  assert.ok(s.pages.has(1));
});

test('a redirect the browser refuses to a page\'s navigation is made by the worker, for the address it saw start', async () => {
  const {s, chrome} = await service();
  await s.navigationStarts(4, 'http://intranet.test/linked');
  s.navigationFailed(4, `${IE}#http://evil.test/`, 'net::ERR_BLOCKED_BY_CLIENT');
  s.navigationFailed(5, `${IE}#http://intranet.test/linked`, 'net::ERR_BLOCKED_BY_CLIENT');
  s.navigationFailed(4, `${IE}#http://intranet.test/linked`, 'net::ERR_CONNECTION_REFUSED');
  assert.deepEqual(chrome.calls.updated, []);
  s.navigationFailed(4, `${IE}#http://intranet.test/linked`, 'net::ERR_BLOCKED_BY_CLIENT');
  assert.deepEqual(chrome.calls.updated, [[4, `${IE}#http://intranet.test/linked`]]);
  // A navigation elsewhere ends the turn.
  await s.navigationStarts(4, 'http://evil.test/');
  s.navigationFailed(4, `${IE}#http://intranet.test/linked`, 'net::ERR_BLOCKED_BY_CLIENT');
  assert.equal(chrome.calls.updated.length, 1);
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A page of tab 1 that the user sent to `url`, with its frame.
async function ieTab(options = {}, url = 'http://intranet.test/a') {
  const made = await service(options);
  const port = page(1);
  made.s.pages.set(1, port);
  await made.s.enter(1, url);
  await made.s.pageMessage(1, port, {type: 'open', url, width: 10, height: 10});
  return {...made, port, url};
}

test('a host that dies after each attach is started again later each time, then only when the user asks', async () => {
  const clock = {t: 0};
  const waits = [];
  const sound = soundHost();
  const answer = (m, host) => {
    if (m.action !== 'host_attach') return sound(m);
    queueMicrotask(() => {
      host.emit({action: 'client_attach_state', frame_id: m.frame_id, state: 1});
      host.die();
    });
    return null;
  };
  const {s, native, port, url} = await ieTab({answer, now: () => clock.t, sleep: async (ms) => { waits.push(ms); clock.t += ms; }});
  for (let i = 0; i < 20 && port.posted.at(-1).type === 'created'; ++i) {
    await s.pageMessage(1, port, {type: 'attach', title: 't', width: 10, height: 10});
    await flush();
    clock.t += 500;
    // The page asks again for a frame when its host is lost.
    await s.pageMessage(1, port, {type: 'open', url, width: 10, height: 10});
  }
  assert.equal(native.hosts.length, 1 + HOST_RESTARTS_ALLOWED);
  assert.deepEqual(waits, [1000, 2000, 4000, 8000, 16000]);
  // The IE tab says why it waits.
  assert.deepEqual(port.posted.filter((m) => m.type === 'waiting').map((m) => m.seconds), [1, 2, 4, 8, 16]);
  const said = port.posted.at(-1);
  assert.equal(said.reason, 'restarts');
  assert.match(said.message, /not started again by itself\. Press Retry/);
  // Retry is the user's: one start at once.
  await s.pageMessage(1, port, {type: 'open', url, width: 10, height: 10, retry: true});
  assert.equal(port.posted.at(-1).type, 'created');
  assert.equal(native.hosts.length, 2 + HOST_RESTARTS_ALLOWED);
  assert.equal(waits.length, 5);
});

test('tabs and windows opened at the host\'s word: a person\'s number at a person\'s rate', async () => {
  const clock = {t: 0};
  const {s, chrome, native} = await ieTab({now: () => clock.t});
  const frame = s.tabs.get(1).frameId;
  const opened = () => chrome.calls.created.length;
  let newFrame = 1000;
  const flood = async (n, action) => {
    for (let i = 0; i < n; ++i) {
      s.clientMessage(action === 'client_new_tab'
        ? {action, frame_id: frame, url: `http://intranet.test/t${i}`, force_ie: false}
        : {action: 'client_new_window', frame_id: frame, new_frame_id: ++newFrame, url: 'http://intranet.test/w',
           popup: action === 'popup'});
    }
    for (let i = 0; i < 5; ++i) await flush();
  };
  await flood(300, 'client_new_tab');
  assert.equal(opened(), OPEN_BURST);
  await flood(100, 'client_new_window');
  await flood(30, 'popup');
  assert.equal(opened(), OPEN_BURST);
  // The frames of the windows not opened are closed.
  assert.equal(native.hosts[0].sent.filter((m) => m.action === 'host_close').length, 130);
  clock.t += 3 * OPEN_EVERY_MS;
  await flood(10, 'client_new_window');
  assert.equal(opened(), OPEN_BURST + 3);
  // However slowly, no more than OPEN_AT_ONCE are open at a time; closing them makes room.
  for (let i = 0; i < 40; ++i) {
    clock.t += OPEN_EVERY_MS;
    await flood(1, 'client_new_tab');
  }
  assert.equal(opened(), OPEN_AT_ONCE);
  s.tabRemoved(100);
  clock.t += OPEN_EVERY_MS;
  await flood(1, 'client_new_tab');
  assert.equal(opened(), OPEN_AT_ONCE + 1);
});

test('the engine writes cookies into the browser for the sites of its IE tabs and of the rules only', async () => {
  const {s} = await ieTab({}, 'http://chosen.test/a');
  const set = [];
  s.chrome.cookies.set = async (d) => { set.push(d.url); };
  s.settings.options.sync_cookie = 1;
  for (const url of ['http://chosen.test/x', 'http://intranet.test/', 'http://evil.test/', 'http://sub.chosen.test/']) {
    s.clientMessage({action: 'client_cookie_sync', url, values: 'a=1; path=/', httpOnly: false});
  }
  assert.deepEqual(set, ['http://chosen.test/x', 'http://intranet.test/']);
});

test('the host\'s messages are heeded from the current host only; a frame gone leaves its tab', async () => {
  const {s, native, port, url} = await ieTab();
  const [old] = native.hosts;
  old.die();
  await s.pageMessage(1, port, {type: 'open', url, width: 10, height: 10});
  const frame = s.tabs.get(1).frameId;
  assert.equal(native.hosts.length, 2);
  native.hosts[1].emit({action: 'client_title_change', frame_id: frame, title: 'from the new host'});
  old.emit({action: 'client_title_change', frame_id: frame, title: 'from the old host'});
  assert.equal(s.tabs.get(1).title, 'from the new host');
  native.hosts[1].emit({action: 'client_attach_state', frame_id: frame, state: -2});
  assert.equal(s.tabs.get(1).frameId, null);
});

test('a host that ends during host_create is asked again, once, from a new host', async () => {
  let creates = 0;
  const sound = soundHost();
  const {s, native, port} = await ieTab({answer: (m) => (m.action === 'host_create' && ++creates === 1 ? 'die' : sound(m))});
  assert.equal(port.posted.at(-1).type, 'created');
  assert.equal(native.hosts.length, 2);
  assert.ok(s.tabs.get(1).frameId);
});

test('the user reads what went wrong, never the browser\'s own texts', async () => {
  const saved = globalThis.chrome;
  globalThis.chrome = {runtime: {lastError: {message: 'Specified native messaging host not found.'}}};
  try {
    const {s} = await service({answer: () => 'die'});
    const answer = await s.optionsMessage({type: 'refresh-policies'});
    assert.equal(answer.error, 'quillent is not installed on this computer.');
  } finally {
    globalThis.chrome = saved;
  }
  const {s, port} = await ieTab({answer: (m) => (m.action === 'host_create' ? 'die' : '')});
  assert.equal(port.posted.at(-1).reason, 'failed');
  const {userText} = await import('../../extension/lib/texts.js');
  for (const raw of ['Native host has exited.', 'Invalid url: "x"', 'QUOTA_BYTES_PER_ITEM quota exceeded', port.posted.at(-1).message]) {
    const text = userText(raw);
    assert.ok(!/native host|invalid url|quota/i.test(text), `${raw}: ${text}`);
  }
  assert.ok(s);
});

test('the button\'s menu makes a site always or never open in IE, in one click; on other pages the button says why not', async () => {
  const {s, chrome} = await service({local: {rules: ['intranet.test'], ex_rules: ['b.test']}});
  const lists = () => chrome.calls.stored.filter((v) => 'rules' in v || 'ex_rules' in v);
  await s.siteRule({id: 7, url: 'http://b.test/p'}, true);
  assert.deepEqual(lists().at(-1), {rules: ['intranet.test', 'b.test'], ex_rules: []});
  assert.deepEqual(chrome.calls.updated.at(-1), [7, `${IE}#http://b.test/p`]);
  assert.deepEqual(s.settings.rules, ['intranet.test', 'b.test']);
  await s.siteRule({id: 8, url: `${IE}#http://intranet.test/q`}, false);
  assert.deepEqual(lists().at(-1), {ex_rules: ['intranet.test'], rules: ['b.test']});
  assert.deepEqual(chrome.calls.updated.at(-1), [8, 'http://intranet.test/q']);
  for (const url of ['chrome://settings/', 'file:///C:/a.html']) {
    await s.toggle({id: 9, url});
    assert.match(chrome.calls.titles.at(-1).title, /only web pages \(http and https addresses\)/);
  }
  assert.equal(chrome.calls.updated.length, 2);
  s.settings.locked = ['rules'];
  await s.siteRule({id: 7, url: 'http://c.test/'}, true);
  assert.match(chrome.calls.titles.at(-1).title, /administrator/);
  assert.equal(lists().length, 2);
});

test('the menus: "Open link in IE tab" on links to web addresses, "Always / Never" on the button', async () => {
  const {s, chrome} = await service();
  const made = [];
  chrome.contextMenus = {removeAll: (done) => done(), create: (item) => made.push(item)};
  s.createMenus();
  const byContext = (context) => made.filter((m) => m.contexts.includes(context)).map((m) => m.title);
  assert.deepEqual(byContext('link'), ['Open link in IE tab']);
  assert.deepEqual(byContext('action'), ['Always open this site in an IE tab', 'Never open this site in an IE tab']);
  assert.deepEqual(made.find((m) => m.contexts.includes('link')).targetUrlPatterns, ['http://*/*', 'https://*/*']);
  await s.menuClicked({menuItemId: 'open-link-in-ie', linkUrl: 'http://other.test/l'}, {id: 1, url: 'http://a.test/'});
  assert.deepEqual(chrome.calls.created, [`${IE}#http://other.test/l`]);
  // Its tab's page gets a frame for that address.
  const port = page(100);
  s.pages.set(100, port);
  await s.openFrame(100, port, {url: 'http://other.test/l', width: 10, height: 10});
  assert.equal(port.posted.at(-1).type, 'created');
});

// The frame the worker asks for as tab 1's navigation to `url` starts, before its page has loaded.
async function earlyFrame(options = {}, url = 'http://intranet.test/a') {
  const made = await service(options);
  await made.s.navigationStarts(1, url);
  const frame = await made.s.early.get(1).frame;
  return {...made, frame, url};
}

// Tab `tabId`'s page connects and takes its frame.
async function takeFrame(s, tabId, request) {
  const port = page(tabId);
  s.pages.set(tabId, port);
  await s.openFrame(tabId, port, {width: 10, height: 10, ...request});
  for (let i = 0; i < 5; ++i) await flush();
  return port;
}

test('the host\'s messages for a frame whose page has not taken it yet are handled when it does, in order', async () => {
  const {s, chrome, native, frame, url} = await earlyFrame();
  const [host] = native.hosts;
  const next = 'http://intranet.test/b';
  host.emit({action: 'client_before_navigate', frame_id: frame, main_frame: true, url: next});
  host.emit({action: 'client_title_change', frame_id: frame, title: 'first'});
  for (let i = 0; i < 3; ++i) host.emit({action: 'client_new_tab', frame_id: frame, url: `http://intranet.test/tab-${i}`});
  host.emit({action: 'client_new_window', frame_id: frame, new_frame_id: 50, url: 'http://intranet.test/w', popup: false});
  // A hostile host: a frame the worker never made, and the new window's frame named again.
  host.emit({action: 'client_title_change', frame_id: 77, title: 'not ours'});
  host.emit({action: 'client_new_tab', frame_id: 77, url: 'http://evil.test/'});
  host.emit({action: 'client_title_change', frame_id: frame, title: 'second'});
  host.emit({action: 'client_new_window', frame_id: frame, new_frame_id: 50, url: 'http://evil.test/again', popup: false});
  await flush();
  assert.deepEqual(chrome.calls.created, [], 'acted on before the page took the frame');
  const port = await takeFrame(s, 1, {url});
  assert.deepEqual(chrome.calls.created, ['http://intranet.test/tab-0', 'http://intranet.test/tab-1',
                                          'http://intranet.test/tab-2', `${IE}?frame=50#http://intranet.test/w`]);
  const entry = s.tabs.get(1);
  assert.deepEqual([entry.frameId, entry.url, entry.title], [frame, next, 'second']);
  assert.deepEqual(port.posted.map((m) => m.type), ['address', 'title', 'created']);
  assert.equal(port.posted[0].url, next);

  // The new window's frame: its own messages wait for its tab's page the same way.
  host.emit({action: 'client_before_navigate', frame_id: 50, main_frame: true, url: 'http://intranet.test/w2'});
  host.emit({action: 'client_title_change', frame_id: 50, title: 'window'});
  await takeFrame(s, 103, {url: 'http://intranet.test/w', frameId: 50});
  assert.deepEqual([s.tabs.get(103).frameId, s.tabs.get(103).url, s.tabs.get(103).title],
                   [50, 'http://intranet.test/w2', 'window']);
  // Taken: later messages are handled as they come.
  host.emit({action: 'client_title_change', frame_id: frame, title: 'third'});
  assert.equal(s.tabs.get(1).title, 'third');
  assert.equal(s.held.size, 0);
  assert.equal(s.tabs.byFrame(77), null);
});

test('what a frame keeps for its page is bounded, and the limits on tabs and windows hold for it', async () => {
  const {s, chrome, native, frame, url} = await earlyFrame();
  const [host] = native.hosts;
  // The flood of a misbehaving host, with a title now and then.
  host.emit({action: 'client_title_change', frame_id: frame, title: 'title 0'});
  for (let i = 0; i < 300; ++i) {
    host.emit({action: 'client_new_tab', frame_id: frame, url: `http://intranet.test/tab-${i}`});
    if (i % 50 === 49) host.emit({action: 'client_title_change', frame_id: frame, title: `title ${i + 1}`});
  }
  for (let i = 0; i < 100; ++i) {
    host.emit({action: 'client_new_window', frame_id: frame, new_frame_id: 1000 + i, url: `http://intranet.test/window-${i}`,
               popup: i % 2 === 1});
  }
  await flush();
  const kept = s.held.frames.get(frame);
  assert.equal(kept.messages.length, HELD_MESSAGES);
  assert.equal(kept.dropped, 300 + 100 - (HELD_MESSAGES - 1));
  // Each window dropped has its frame closed at once.
  const closed = () => host.sent.filter((m) => m.action === 'host_close' && m.frame_id >= 1000).map((m) => m.frame_id);
  assert.equal(closed().length, 100);
  await takeFrame(s, 1, {url});
  assert.deepEqual(chrome.calls.created, [0, 1, 2, 3, 4].map((i) => `http://intranet.test/tab-${i}`));
  assert.equal(s.tabs.get(1).title, 'title 300');
  assert.equal(closed().length, 100);
  assert.ok(s.traffic.some((e) => e.dir === 'held' && e.message.replayed === HELD_MESSAGES), 'the log says what was kept');

  // Long messages: the bytes kept are bounded too.
  const held = new HeldMessages();
  const port = {};
  held.expect(3, port);
  const long = {action: 'client_new_tab', frame_id: 3, url: `http://intranet.test/${'x'.repeat(8000)}`};
  const answers = Array.from({length: 40}, () => held.hold(long, port));
  const fits = Math.floor(HELD_BYTES / JSON.stringify(long).length);
  assert.deepEqual(answers, [...Array(fits).fill('held'), ...Array(40 - fits).fill('dropped')]);
  assert.equal(held.hold({...long, frame_id: 4}, port), null, 'a frame not made');
  assert.equal(held.hold(long, {}), null, 'a message of another host');
});

test('what is kept for a frame goes with it: closed, given up, or its host lost', async () => {
  const cases = [
    // [what, what happens to the frame before a page could take it]
    ['the navigation ends elsewhere', (s) => s.navigationCommitted(1, 'http://elsewhere.test/')],
    ['the tab closes', (s) => s.tabRemoved(1)],
    ['the host dies', (s, host) => host.die()],
  ];
  // Each host numbers its own frames, as quillent.exe does.
  const answer = (m, host) => (m.action === 'host_create' ? String(host.frames = (host.frames ?? 0) + 1) : '');
  for (const [what, end] of cases) {
    const {s, chrome, native, frame, url} = await earlyFrame({answer});
    const [host] = native.hosts;
    host.emit({action: 'client_new_tab', frame_id: frame, url: 'http://intranet.test/old'});
    host.emit({action: 'client_title_change', frame_id: frame, title: 'old'});
    await end(s, host);
    await flush();
    assert.equal(s.held.size, 0, what);
    // A new host numbers its frames from 1 again: its frame of that number gets nothing of the old one.
    host.die();
    await s.navigationStarts(1, url);
    assert.equal(await s.early.get(1).frame, frame, what);
    await takeFrame(s, 1, {url});
    assert.equal(native.hosts.length, 2, what);
    assert.deepEqual(chrome.calls.created, [], what);
    assert.equal(s.tabs.get(1).title, '', what);
  }
});
