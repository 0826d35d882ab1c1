// The service worker with a site list: read from the policy's address,
// kept when a later reading fails or is older, its rules in the browser,
// its entries deciding navigations and which cookies reach the browser.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {IeService} from '../../extension/lib/service.js';

function browser() {
  const store = {};
  const local = {get: async (keys) => Object.fromEntries(keys.filter((k) => k in store).map((k) => [k, store[k]])),
                 set: async (items) => Object.assign(store, items),
                 remove: async (keys) => keys.forEach((k) => delete store[k])};
  const none = {get: async () => ({}), set: async () => {}};
  const dnr = {rules: [], getDynamicRules: async () => dnr.rules, updateSessionRules: async () => {},
               updateDynamicRules: async ({removeRuleIds = [], addRules = []}) => {
                 dnr.rules = dnr.rules.filter((r) => !removeRuleIds.includes(r.id)).concat(addRules);
               }};
  const alarms = {made: [], get: async () => undefined, create: (name, info) => alarms.made.push({name, ...info}),
                  clear: async () => true};
  return {store, dnr, alarms, chrome: {
    runtime: {getURL: (p) => `chrome-extension://test/${p}`},
    storage: {session: none, local, sync: none},
    declarativeNetRequest: dnr, alarms,
    cookies: {set: async () => {}},
    tabs: {create: async () => ({id: 33}), get: async () => { throw new Error('no tab'); }, update: async () => {}},
  }};
}

const LIST = (version, extra = '') => `<site-list version="${version}">
<site url="listed.test"><compat-mode>IE8</compat-mode><open-in>IE11</open-in></site>
<site url="none.test"><open-in>None</open-in></site>${extra}
</site-list>`;

test('the policy\'s list is read, kept, refreshed, and decides', async (t) => {
  const served = {status: 200, body: LIST(3)};
  const fetched = [];
  t.mock.method(globalThis, 'fetch', async (url) => {
    fetched.push(url);
    return {ok: served.status === 200, status: served.status, headers: {get: () => null},
            arrayBuffer: async () => new TextEncoder().encode(served.body).buffer};
  });
  const b = browser();
  const service = new IeService(b.chrome);
  await service.ready;
  await service.setPolicies({options: {}, rules: ['none.test', 'ruled.test'], site_list: 'http://127.0.0.1:8/sites.xml',
                             site_list_refresh: 5});
  await service.siteListBusy;
  assert.deepEqual(fetched, ['http://127.0.0.1:8/sites.xml']);
  assert.equal(b.store.siteList.version, 3);
  assert.equal(b.store.siteListStatus.error, null);
  assert.deepEqual(b.alarms.made, [{name: 'site-list', delayInMinutes: 5, periodInMinutes: 5}]);
  assert.equal(service.isIe('http://listed.test/a'), true);
  assert.equal(service.isIe('http://none.test/'), false, 'the list\'s None over the rule');
  assert.equal(service.isIe('http://ruled.test/'), true);
  assert.equal(service.isIe('http://other.test/'), false);
  // The browser's rules: quillent's rule, the list's entries above it, nothing above 3 but the exceptions.
  const redirects = b.dnr.rules.filter((r) => r.action.type === 'redirect');
  assert.ok(redirects.some((r) => r.condition.requestDomains?.includes('listed.test')));
  assert.ok(b.dnr.rules.some((r) => r.action.type === 'allow' && r.condition.requestDomains?.includes('none.test')));
  assert.equal(new Set(b.dnr.rules.map((r) => r.id)).size, b.dnr.rules.length, 'rule ids are unique');

  const answer = await service.optionsMessage({type: 'try-address', url: 'http://listed.test/x'});
  assert.equal(answer.decision, 'opens in an IE tab in IE8 (emulation 8888): the site list\'s <site url="listed.test"> (line 2)');

  // A higher version is taken; a lower one, a broken one and a 500 are not.
  served.body = LIST(4, '\n<site url="new.test"><open-in>IE11</open-in></site>');
  await service.refreshSiteList();
  assert.equal(b.store.siteList.version, 4);
  assert.equal(service.isIe('http://new.test/'), true);
  for (const [status, body, message] of [[200, LIST(2), /version 2 is lower than version 4/],
                                          [200, '<site-list version="9">\n<site url="x">', /line 2|not closed/],
                                          [500, '', /answered HTTP 500/]]) {
    served.status = status;
    served.body = body;
    await service.refreshSiteList();
    assert.equal(b.store.siteList.version, 4, 'the last good list stays');
    assert.match(b.store.siteListStatus.error.message, message);
    assert.equal(service.isIe('http://new.test/'), true);
  }
  assert.equal(b.store.siteListStatus.error.line, 0);

  // Without the policy the list goes.
  await service.setPolicies({options: {}});
  await service.siteListBusy;
  assert.equal(b.store.siteList, undefined);
  assert.equal(service.isIe('http://listed.test/'), false);
});

test('shared-cookie entries limit the cookies that go to the browser', async (t) => {
  t.mock.method(globalThis, 'fetch', async () => ({ok: true, status: 200, headers: {get: () => null},
    arrayBuffer: async () => new TextEncoder().encode(LIST(1, '\n<shared-cookie domain=".listed.test" name="sid"/>')).buffer}));
  const b = browser();
  const set = [];
  b.chrome.cookies.set = async (d) => set.push(d.name);
  const service = new IeService(b.chrome);
  await service.ready;
  await service.setPolicies({options: {}, site_list: 'http://127.0.0.1:8/sites.xml'});
  await service.siteListBusy;
  for (const values of ['sid=1; domain=.listed.test; path=/', 'other=2; domain=.listed.test; path=/', 'sid=3; path=/']) {
    service.clientMessage({action: 'client_cookie_sync', url: 'http://a.listed.test/', values, httpOnly: false});
  }
  assert.deepEqual(set, ['sid']);
});

test('the site list policy survives the policies read in parts', async () => {
  const {parsePolicies, joinPolicyParts} = await import('../../extension/lib/options.js');
  const part = (n) => parsePolicies(JSON.stringify({option: {site_list: 'C:\\s.xml', site_list_refresh: 7, rules: [`r${n}.test`]},
                                                    part: n, parts: 2, digest: 'd'}));
  const joined = joinPolicyParts([part(0), part(1)]);
  assert.equal(joined.site_list, 'C:\\s.xml');
  assert.equal(joined.site_list_refresh, 7);
});
