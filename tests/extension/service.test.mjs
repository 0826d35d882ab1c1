// The service worker's own bookkeeping, with just enough of a browser.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {IeService} from '../../extension/lib/service.js';

// Just enough of the browser for the service to start; tabs.create and
// windows.create make tab 33.
function browser(created = [], sessionSet = async () => {}) {
  const area = () => ({get: async () => ({}), set: async () => {}});
  return {
    runtime: {getURL: (p) => `chrome-extension://test/${p}`},
    storage: {session: {...area(), set: sessionSet}, local: area(), sync: area()},
    declarativeNetRequest: {getDynamicRules: async () => [], updateDynamicRules: async () => {},
                            updateSessionRules: async () => {}},
    tabs: {create: async (details) => { created.push(details.url); return {id: 33}; },
           get: async () => { throw new Error('no tab'); }, update: async () => {}},
    windows: {create: async () => ({id: 2, tabs: [{id: 33}]})},
  };
}

// A host that notes what it is sent.
function host() {
  return {sent: [], closed: false, send(m) { this.sent.push(m); return true; }, close() { this.closed = true; }};
}

const SECRET = 'Zq7-secret';

test('logged messages carry cookie names and attributes, no values', async () => {
  const service = new IeService(browser());
  await service.ready;
  const cases = [
    ['out', {action: 'host_create', url: 'http://a.test/', frame_id: 1,
             cookie: `#httponly#sid=${SECRET}; path=/\nlang=${SECRET}; path=/app; domain=.a.test; secure`},
     {cookie: '#httponly#sid=<10 bytes>; path=/\nlang=<10 bytes>; path=/app; domain=.a.test; secure'}],
    ['out', {action: 'host_navigate', url: 'http://a.test/', frame_id: 1, cookie: `k=${SECRET}=x; path=/`},
     {cookie: 'k=<12 bytes>; path=/'}],
    ['in', {action: 'client_cookie_sync', url: 'http://a.test/', values: `a=${SECRET}; Path=/; HttpOnly`, httpOnly: true},
     {values: 'a=<10 bytes>; Path=/; HttpOnly'}],
    // The engine's cookie text: every pair is a cookie, whatever its name.
    ['in', {action: 'client_new_window', frame_id: 1, new_frame_id: 2, cookie: `a=${SECRET}; path=${SECRET}`},
     {cookie: 'a=<10 bytes>; path=<10 bytes>'}],
    ['in', {action: 'client_cookie_sync', url: 'http://a.test/', values: SECRET}, {values: '<10 bytes>'}],
    ['out', {action: 'host_create', url: 'http://a.test/', cookie: 'é=1'}, {cookie: 'é=<1 byte>'}],
  ];
  for (const [dir, message, expected] of cases) {
    const sent = structuredClone(message);
    service.log(dir, message);
    const logged = service.traffic.at(-1).message;
    assert.deepEqual(message, sent, 'the log changed the message itself');
    assert.ok(!JSON.stringify(service.traffic).includes(SECRET), `a cookie value is in the log: ${JSON.stringify(logged)}`);
    assert.deepEqual(logged, {...message, ...expected});
  }
});

test('a new window\'s tab that closes before its page takes the frame closes the frame', async () => {
  for (const popup of [false, true]) {
    const service = new IeService(browser());
    await service.ready;
    service.host = host();
    const {sent} = service.host;
    await service.openNewWindow({url: 'http://a.test/', frameId: 7, popup, openerTabId: 1, features: ''});
    service.tabRemoved(34);
    assert.deepEqual(sent, [], 'another tab closed the frame');
    const running = service.host;
    service.tabRemoved(33);
    assert.deepEqual(sent, [{action: 'host_close', frame_id: 7, session_id: 0}]);
    assert.ok(running.closed, 'the host without frames was kept');
  }
});

test('"Open in IE tab" on a link opens web addresses only', async () => {
  const created = [];
  const service = new IeService(browser(created));
  await service.ready;
  for (const linkUrl of ['javascript:alert(1)', 'mailto:a@b.test', 'file:///C:/', 'http://a.test/x', 'HTTPS://a.test/y']) {
    await service.menuClicked({menuItemId: 'open-in-ie', linkUrl}, {id: 1, url: 'http://a.test/'});
  }
  assert.deepEqual(created, ['chrome-extension://test/ie.html#http://a.test/x', 'chrome-extension://test/ie.html#HTTPS://a.test/y']);
});

test('a session store that fails is logged, and the message is still handled', async () => {
  const service = new IeService(browser([], async () => { throw new Error('QUOTA_BYTES quota exceeded'); }));
  await service.ready;
  service.tabs.ensure(10).frameId = 1;
  service.clientMessage({action: 'client_title_change', title: 'T', frame_id: 1});
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(service.tabs.get(10).title, 'T');
  assert.deepEqual(service.traffic.filter((e) => e.dir === 'error').map((e) => e.message), [{persist: 'QUOTA_BYTES quota exceeded'}]);
});

test('the self_update policy keeps the carried program from an older host, read before the offer', async () => {
  // [policy text of host_group_policies, user options, offered]
  const cases = [
    ['{"option": {"self_update": 0}}', {}, false],
    ['{"option": {"self_update": 1}}', {self_update: 0}, true],
    ['', {self_update: 0}, false],
    ['', {}, true],
  ];
  for (const [policyText, userOptions, offered] of cases) {
    const service = new IeService(browser());
    await service.ready;
    service.user = {options: userOptions};
    service.carriedHost = async () => ({version: '2.99.0.0'});
    const asked = [];
    const port = {request: async (m) => { asked.push(m.action); return {ret: policyText}; }};
    const offer = await service.offerUpdate(port);
    assert.equal(offer !== null, offered, `${policyText} ${JSON.stringify(userOptions)}`);
    assert.deepEqual(asked, ['host_group_policies'], 'the policies are read first');
    // Once read in this session, the known ones count.
    service.policiesRead = true;
    service.policies = {options: {self_update: 0}};
    assert.equal(await service.offerUpdate(port), null);
    assert.deepEqual(asked, ['host_group_policies']);
  }
});
