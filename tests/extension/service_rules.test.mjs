// The service worker's rules: where the user's lists are kept, what the
// browser is given (with Chromium's limits and its refusals), and that every
// rule is in force, by the browser's redirect or the worker's own.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {IeService} from '../../extension/lib/service.js';

const IE_PAGE = 'chrome-extension://test/ie.html';

function area(items = {}) {
  return {
    items,
    get: async (keys) => Object.fromEntries([].concat(keys).filter((k) => k in items).map((k) => [k, structuredClone(items[k])])),
    set: async (values) => { Object.assign(items, structuredClone(values)); },
    remove: async (keys) => { for (const k of [].concat(keys)) delete items[k]; },
  };
}

// Chromium's dynamic rules as far as the extension meets them: unique ids,
// 1,000 regular expressions, 5,000 redirects; a rule whose expression
// holds `refuse` is too large. A refused update changes nothing.
const later = () => new Promise((resolve) => setImmediate(resolve));

function dynamicRules(present = []) {
  const dnr = {
    MAX_NUMBER_OF_REGEX_RULES: 1000, MAX_NUMBER_OF_UNSAFE_DYNAMIC_RULES: 5000,
    rules: new Map(present.map((r) => [r.id, r])),
    calls: [],
    // Each answer comes later, as the browser's do: calls of two tasks interleave.
    getDynamicRules: async () => {
      await later();
      return structuredClone([...dnr.rules.values()]);
    },
    updateDynamicRules: async ({removeRuleIds = [], addRules = []}) => {
      dnr.calls.push({removeRuleIds, addRules: addRules.length});
      await later();
      const next = new Map(dnr.rules);
      for (const id of removeRuleIds) next.delete(id);
      for (const rule of addRules) {
        if (next.has(rule.id)) throw new Error(`Rule with id ${rule.id} does not have a unique ID.`);
        if (/refuse/.test(rule.condition.regexFilter ?? '')) throw new Error(`Rule with id ${rule.id} specified a more complex regex than allowed as part of the "regexFilter" key.`);
        next.set(rule.id, structuredClone(rule));
      }
      const all = [...next.values()];
      if (all.filter((r) => r.condition.regexFilter).length > 1000) throw new Error('Dynamic rule count exceeded.');
      if (all.filter((r) => r.action.type === 'redirect').length > 5000) throw new Error('Dynamic rule count exceeded.');
      dnr.rules = next;
    },
    updateSessionRules: async () => {},
  };
  return dnr;
}

function browser({sync = {}, local = {}, dnr = dynamicRules()} = {}) {
  const updated = [];
  return {
    updated,
    runtime: {getURL: (p) => `chrome-extension://test/${p}`},
    storage: {session: area(), local: area(local), sync: area(sync)},
    declarativeNetRequest: dnr,
    tabs: {update: async (tabId, details) => { updated.push([tabId, details.url]); }, get: async () => ({})},
  };
}

test('the old rules go and the new come in one update', async () => {
  const chrome = browser({local: {rules: ['a.test', 'b.test', 'http://c.test/app/*']}});
  const service = new IeService(chrome);
  await service.ready;
  const dnr = chrome.declarativeNetRequest;
  const before = [...dnr.rules.keys()];
  assert.ok(before.length >= 2);
  dnr.calls.length = 0;
  chrome.storage.local.items.rules = ['d.test', 'http://e.test/*'];
  await service.userSettingsChanged();
  assert.deepEqual(dnr.calls, [{removeRuleIds: before, addRules: 2}]);
  const index = service.installedRules.index;
  assert.deepEqual([index.redirects('http://a.test/'), index.redirects('http://c.test/app/x'),
                    index.redirects('http://d.test/'), index.redirects('http://e.test/x')], [false, false, true, true]);
  assert.deepEqual([...dnr.rules.values()].map((r) => r.condition.requestDomains), [['d.test'], ['e.test']]);
  // The same rules again: nothing to do.
  dnr.calls.length = 0;
  await service.userSettingsChanged();
  assert.deepEqual(dnr.calls, []);
});

test('a rule the browser refuses is named, the worker takes it, and the others are in force', async () => {
  // Rules left from before, whose ids the new ones take again.
  const old = [{id: 1, priority: 1, action: {type: 'redirect', redirect: {regexSubstitution: IE_PAGE + '#\\0'}},
                condition: {regexFilter: '^http://old\\.test/.*$', resourceTypes: ['main_frame']}},
               {id: 2, priority: 1, action: {type: 'allow'}, condition: {urlFilter: 'x', resourceTypes: ['main_frame']}}];
  const chrome = browser({local: {rules: ['http://a.test/*', 'http://b.test/refuse/*', 'c.test'], ex_rules: ['x.c.test']},
                          dnr: dynamicRules(old)});
  const service = new IeService(chrome);
  await service.ready;
  const index = service.installedRules.index;
  assert.equal(index.redirects('http://old.test/x'), false);
  assert.ok(![...chrome.declarativeNetRequest.rules.values()].some((r) => r.condition.regexFilter === old[0].condition.regexFilter),
            'a rule of before is still in the browser');
  assert.deepEqual([index.redirects('http://a.test/x'), index.redirects('http://b.test/refuse/x'), index.redirects('http://c.test/')],
                   [true, false, true]);
  const {rules} = await service.optionsMessage({type: 'settings'});
  assert.deepEqual(rules.refused, [{list: 'rules', text: 'http://b.test/refuse/*',
                                    why: 'the browser refused it: its regular expression is too large'}]);
  assert.deepEqual(rules.inWorker, [{list: 'rules', text: 'http://b.test/refuse/*'}]);
  // The worker sends that address to IE itself; the others it leaves to the browser.
  await service.redirectIfMissed(5, 'http://b.test/refuse/x');
  await service.redirectIfMissed(5, 'http://a.test/x');
  await service.redirectIfMissed(5, 'http://x.c.test/');
  assert.deepEqual(chrome.updated, [[5, `${IE_PAGE}#http://b.test/refuse/x`]]);
});

test('an exception the browser refuses takes every redirect with it', async () => {
  const chrome = browser({local: {rules: ['*.a.test'], ex_rules: ['http://b.a.test/refuse/*', 'c.a.test']}});
  // An allow rule's urlFilter is no expression: this browser refuses it by its text.
  const dnr = chrome.declarativeNetRequest;
  const update = dnr.updateDynamicRules;
  dnr.updateDynamicRules = async (u) => {
    if ((u.addRules ?? []).some((r) => r.condition.urlFilter === '/refuse/')) throw new Error('Invalid rule.');
    return update(u);
  };
  const service = new IeService(chrome);
  await service.ready;
  assert.deepEqual([...dnr.rules.values()].filter((r) => r.action.type === 'redirect'), []);
  assert.equal(service.installedRules.index.redirects('http://b.a.test/refuse/x'), false);
  await service.redirectIfMissed(3, 'http://b.a.test/refuse/x');
  await service.redirectIfMissed(3, 'http://d.a.test/');
  assert.deepEqual(chrome.updated, [[3, `${IE_PAGE}#http://d.a.test/`]]);
});

test('10,000 rules: all in force after the worker starts, and a second start installs nothing', async () => {
  const rules = [];
  for (let i = 1; i <= 10000; ++i) rules.push(i % 2 ? `site${i}.test` : `http://p${i}.test/app/*`);
  const chrome = browser({local: {rules}});
  const service = new IeService(chrome);
  await service.ready;
  const dnr = chrome.declarativeNetRequest;
  assert.equal(dnr.calls.length, 1, 'the rules were not installed in one update');
  for (let i = 1; i <= 10000; ++i) {
    const url = i % 2 ? `http://site${i}.test/` : `http://p${i}.test/app/x`;
    await service.redirectIfMissed(1, url);
    assert.ok(service.installedRules.index.redirects(url) || chrome.updated.at(-1)?.[1] === `${IE_PAGE}#${url}`, url);
  }
  // The last rule's site opens in IE (a pattern beyond the browser's 1,000 expressions: the worker's).
  assert.deepEqual(chrome.updated.at(-1), [1, `${IE_PAGE}#http://p10000.test/app/x`]);
  const {rules: report} = await service.optionsMessage({type: 'settings'});
  assert.deepEqual(report.unusable, []);
  assert.equal(report.inWorker.length, chrome.updated.length);
  // The worker starts again: the browser holds these rules already.
  const again = browser({local: chrome.storage.local.items, dnr});
  dnr.calls.length = 0;
  const second = new IeService(again);
  await second.ready;
  assert.deepEqual(dnr.calls, []);
  assert.equal(second.installedRules.index.redirects('http://site9999.test/'), true);
});

test('lists kept in storage.sync by an older version move to storage.local', async () => {
  const chrome = browser({sync: {options: {show_banner: 0}, rules: ['a.test'], ex_rules: ['b.a.test']}});
  const service = new IeService(chrome);
  await service.ready;
  assert.deepEqual(chrome.storage.sync.items, {options: {show_banner: 0}});
  assert.deepEqual(chrome.storage.local.items.rules, ['a.test']);
  assert.deepEqual(chrome.storage.local.items.ex_rules, ['b.a.test']);
  assert.deepEqual(service.settings.rules, ['a.test']);
  assert.equal(service.settings.options.show_banner, 0);
  // Lists already in local win over what an older version left in sync.
  const later = browser({sync: {rules: ['old.test']}, local: {rules: ['new.test']}});
  const next = new IeService(later);
  await next.ready;
  assert.deepEqual(next.settings.rules, ['new.test']);
  assert.deepEqual(later.storage.sync.items, {});
});

test('texts that are no rule are listed with the reason, policy lists as the user\'s', async () => {
  const chrome = browser({local: {rules: ['a.test', 'http://*.b.test/*'],
                                  policies: {options: {}, rules: ['p.test', 'ftp://q.test/*'], ex_rules: ['r s']}}});
  const service = new IeService(chrome);
  await service.ready;
  const {rules} = await service.optionsMessage({type: 'settings'});
  assert.deepEqual(rules.unusable, [
    {list: 'rules', text: 'ftp://q.test/*', why: 'only http and https addresses open in IE'},
    {list: 'ex_rules', text: 'r s', why: 'a space inside the rule'}]);
  // auto_mode 0: no redirect rules, and the worker redirects nothing either.
  chrome.storage.local.items.policies = null;
  service.policies = {options: {auto_mode: 0}, rules: ['p.test']};
  await service.applySettings();
  assert.equal(chrome.declarativeNetRequest.rules.size, 0);
  await service.redirectIfMissed(1, 'http://p.test/');
  assert.deepEqual(chrome.updated, []);
});

test('settings changed twice at once: one installation after the other, the last lists in force', async () => {
  const chrome = browser({local: {rules: ['a.test']}});
  const service = new IeService(chrome);
  await service.ready;
  chrome.storage.local.items.rules = ['b.test', 'http://c.test/*'];
  const first = service.userSettingsChanged();
  service.policies = {options: {}, rules: ['d.test', 'http://e.test/*', 'http://f.test/*']};
  await Promise.all([first, service.applySettings()]);
  const index = service.installedRules.index;
  assert.deepEqual(['a', 'b', 'c', 'd', 'e', 'f'].map((h) => index.redirects(`http://${h}.test/`)),
                   [false, false, false, true, true, true]);
  assert.deepEqual(service.rulesReport.refused, []);
  assert.equal(chrome.declarativeNetRequest.rules.size, 3);
});
