// Which addresses open in IE, and the redirect rules the browser gets.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {parseRule, isIeAddress, redirectRules, invalidRules, leftTabRule} from '../../extension/lib/rules.js';

test('rule kinds', () => {
  const cases = [
    ['intranet.example', 'host'],
    ['  Intranet.Example ', 'host'],
    ['*.corp.example', 'domain'],
    ['http://old.example/app/*', 'pattern'],
    ['*://old.example/*', 'pattern'],
    ['old.example/app/*', 'pattern'],
    ['', null],
    ['two words', null],
    ['ftp://files.example/*', null],
    ['*corp.example', null],
    ['a.*.example', null],
    [42, null],
  ];
  for (const [text, kind] of cases) assert.equal(parseRule(text)?.kind ?? null, kind, JSON.stringify(text));
});

test('addresses and the rules that send them to IE', () => {
  const lists = {
    rules: ['intranet.example', '*.corp.example', 'http://old.example/app/*', 'https://secure.example/*.asp'],
    ex_rules: ['public.corp.example', 'http://intranet.example/static/*'],
  };
  const cases = [
    ['http://intranet.example/', true],
    ['http://intranet.example', true],
    ['https://intranet.example:8443/a?b#c', true],
    ['http://INTRANET.example/Page', true],
    ['http://user@intranet.example/', true],
    ['http://intranet.example.evil.test/', false],
    ['http://www.intranet.example/', false],
    ['http://xintranet.example/', false],
    ['http://corp.example/', true],
    ['http://a.b.corp.example/x', true],
    ['http://notcorp.example/', false],
    ['http://corp.example.test/', false],
    ['http://public.corp.example/', false],
    ['http://intranet.example/static/logo.png', false],
    ['http://intranet.example/staticx', true],
    ['http://old.example/app/', true],
    ['http://old.example/app/deep/page?q=1', true],
    ['http://old.example/application', false],
    ['https://old.example/app/', false],
    ['https://secure.example/dir/page.asp', true],
    ['https://secure.example/page.aspx', false],
    ['ftp://intranet.example/', false],
    ['file:///C:/intranet.example/', false],
    ['chrome-extension://x/ie.html#http://intranet.example/', false],
    ['', false],
  ];
  for (const [url, ie] of cases) assert.equal(isIeAddress(url, lists), ie, url);
});

test('an empty or broken list sends nothing to IE', () => {
  assert.equal(isIeAddress('http://a.example/', {rules: [], ex_rules: []}), false);
  assert.equal(isIeAddress('http://a.example/', {rules: ['not a rule'], ex_rules: []}), false);
  assert.equal(isIeAddress('http://a.example/', {rules: undefined, ex_rules: undefined}), false);
  assert.deepEqual(invalidRules(['a.example', 'not a rule', ' ', 'ftp://x/*']), ['not a rule', 'ftp://x/*']);
});

test('redirect rules: one per rule, exceptions above them, repeats left out', () => {
  const page = 'chrome-extension://id/ie.html';
  const rules = redirectRules({rules: ['a.example', 'A.example', 'bad rule', '*.b.example'], ex_rules: ['x.b.example']}, page);
  assert.deepEqual(rules.map((r) => [r.id, r.action.type, r.priority]),
                   [[1, 'redirect', 1], [2, 'redirect', 1], [3, 'allow', 2]]);
  assert.equal(rules[0].action.redirect.regexSubstitution, page + '#\\0');
  for (const r of rules) assert.deepEqual(r.condition.resourceTypes, ['main_frame']);
  // A tab taken out of IE is above both.
  assert.ok(leftTabRule(7).priority > rules[2].priority);
  assert.deepEqual(leftTabRule(7).condition.tabIds, [7]);
});
