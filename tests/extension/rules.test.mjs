// Which addresses open in IE, and the browser's redirect rules, which may
// take fewer addresses than the matcher but never more.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {parseRule, ruleProblem, normaliseUrl, compileRules, isIeAddress, decide, browserRules, browserIndex,
        redirectRules, invalidRules, leftTabRule, patternRegex} from '../../extension/lib/rules.js';

const PAGE = 'chrome-extension://id/ie.html';

// The lists of docs/extension.md's examples.
const DOCS = {
  rules: ['intranet.example', '*.corp.example', 'http://old.example/app/*', 'https://secure.example/*.asp',
          'http://legacy.example:*/app/*', 'plain.example/app/*'],
  ex_rules: ['public.corp.example', 'http://intranet.example/static/*'],
};
const lists = (rules, exRules = []) => ({rules: [].concat(rules), ex_rules: exRules});

// [lists, address, verdict]: 'ie' the matcher and the browser's rules send it
// to IE; 'worker' only the worker's own check does (the browser's rules are
// narrower there); 'no' neither does.
const TABLE = [
  // A host: any port, http or https, any path; not a host above, below or beside it.
  [DOCS, 'http://intranet.example/', 'ie'],
  [DOCS, 'http://intranet.example', 'ie'],
  [DOCS, 'https://intranet.example:8443/a?b#c', 'ie'],
  [DOCS, 'http://INTRANET.example/Page', 'ie'],
  [DOCS, 'http://intranet.example:80/', 'ie'],
  [DOCS, 'http://user@intranet.example/', 'worker'],
  [DOCS, 'http://user:secret@intranet.example/', 'worker'],
  [DOCS, 'http://intranet.example.evil.test/', 'no'],
  [DOCS, 'http://www.intranet.example/', 'no'],
  [DOCS, 'http://xintranet.example/', 'no'],
  [DOCS, 'http://intranet.example./', 'no'],
  [DOCS, 'http://intranet.example@evil.test/', 'no'],
  [DOCS, 'http://intranet.example:1@evil.test/', 'no'],
  [DOCS, 'http://evil.test/intranet.example', 'no'],
  [DOCS, 'http://evil.test/?u=http://intranet.example/', 'no'],
  [DOCS, 'http://intranet.example%2eevil.test/', 'no'],
  // A domain and the hosts below it.
  [DOCS, 'http://corp.example/', 'ie'],
  [DOCS, 'http://a.b.corp.example:81/x', 'ie'],
  [DOCS, 'http://notcorp.example/', 'no'],
  [DOCS, 'http://corp.example.test/', 'no'],
  [DOCS, 'http://evil.test/.corp.example/', 'no'],
  [DOCS, 'http://x@a.corp.example/', 'worker'],
  // Exceptions win.
  [DOCS, 'http://public.corp.example/', 'no'],
  [DOCS, 'http://PUBLIC.corp.example:99/', 'no'],
  [DOCS, 'http://x.public.corp.example/', 'ie'],
  [DOCS, 'http://intranet.example/static/logo.png', 'no'],
  [DOCS, 'http://intranet.example/app/../static/logo.png', 'no'],
  [DOCS, 'http://intranet.example/staticx', 'ie'],
  [DOCS, 'https://intranet.example/static/logo.png', 'worker'],
  [DOCS, 'http://intranet.example:8080/static/logo.png', 'worker'],
  // A whole address: scheme, host and port as written, the path and query against the pattern.
  [DOCS, 'http://old.example/app/', 'ie'],
  [DOCS, 'http://old.example/app/deep/page?q=1', 'ie'],
  [DOCS, 'http://old.example:80/app/x', 'ie'],
  [DOCS, 'http://OLD.example/APP/x', 'ie'],
  [DOCS, 'http://old.example/x/../app/y', 'ie'],
  [DOCS, 'http://old.example/app/../secret', 'no'],
  [DOCS, 'http://old.example/app#x', 'no'],
  [DOCS, 'http://old.example/application', 'no'],
  [DOCS, 'https://old.example/app/', 'no'],
  [DOCS, 'http://old.example:8080/app/', 'no'],
  [DOCS, 'http://x@old.example/app/', 'worker'],
  [DOCS, 'https://secure.example/dir/page.asp', 'ie'],
  [DOCS, 'https://secure.example:443/page.asp#frag', 'ie'],
  [DOCS, 'https://secure.example/page.aspx', 'no'],
  [DOCS, 'https://secure.example/pagexasp', 'no'],
  [DOCS, 'https://secure.example/page.aspx#.asp', 'no'],
  [DOCS, 'https://secure.example/page.asp?x=1', 'no'],
  [DOCS, 'http://legacy.example:8080/app/x', 'ie'],
  [DOCS, 'http://legacy.example/app/x', 'ie'],
  [DOCS, 'http://plain.example/app/x', 'ie'],
  [DOCS, 'https://plain.example/app/x', 'ie'],
  // Only web addresses.
  [DOCS, 'ftp://intranet.example/', 'no'],
  [DOCS, 'file:///C:/intranet.example/', 'no'],
  [DOCS, 'chrome-extension://x/ie.html#http://intranet.example/', 'no'],
  [DOCS, 'javascript:alert("http://intranet.example/")', 'no'],
  [DOCS, '', 'no'],
  // The attacks of issue 20: a pattern without a scheme or with *://, a * in the host, a :* port.
  [lists('old.test/app/*'), 'http://search.test/search?q=https://old.test/app/x', 'no'],
  [lists('old.test/app/*'), 'http://evil.test/?u=http://old.test/app/', 'no'],
  [lists('old.test/app/*'), 'https://old.test/app/x', 'ie'],
  [lists('*://old.test/app/*'), 'http://evil.test/?u=http://old.test/app/', 'no'],
  [lists('*://old.test/app/*'), 'http://search.test/search?q=https://old.test/app/x', 'no'],
  [lists('*://old.test/app/*'), 'http://old.test/app/x', 'ie'],
  [lists('http://*.wild.test/*'), 'http://evil.test/.wild.test/', 'no'],
  [lists('http://*.wild.test/*'), 'http://a.wild.test/', 'no'],
  [lists('http://legacy.test:*/app/*'), 'http://legacy.test:1@evil.test/app/x', 'no'],
  [lists('http://legacy.test:*/app/*'), 'http://legacy.test:99@evil.test/app/', 'no'],
  [lists('http://legacy.test:*/app/*'), 'http://legacy.test:8080/app/x', 'ie'],
  [lists('http://old.test/app/*'), 'http://oldxtest/app/x', 'no'],
  [lists('old.test'), 'http://oldxtest/', 'no'],
  // Unicode host names: the browser navigates to their punycode.
  [lists('bücher.test'), 'http://xn--bcher-kva.test/', 'ie'],
  [lists('bücher.test'), 'http://bücher.test/x', 'ie'],
  [lists('BÜCHER.test'), 'http://xn--bcher-kva.test/', 'ie'],
  [lists('*.bücher.test'), 'https://www.xn--bcher-kva.test/', 'ie'],
  [lists('http://bücher.test/app/*'), 'http://xn--bcher-kva.test/app/x', 'ie'],
  [lists('xn--bcher-kva.test'), 'http://bücher.test/', 'ie'],
  [lists('bücher.test'), 'http://bucher.test/', 'no'],
  // The parser's own forms of a host.
  [lists('127.0.0.1'), 'http://0x7f.0.0.1/', 'ie'],
  [lists('http://old.test/a b/*'), 'http://old.test/a%20b/x', 'no'],
];

test('the table of addresses and rules: the matcher, and the browser\'s rules never more', () => {
  const wrong = [];
  for (const [l, url, verdict] of TABLE) {
    const ie = isIeAddress(url, l);
    const browser = browserIndex(redirectRules(l, PAGE)).redirects(url);
    const seen = ie ? (browser ? 'ie' : 'worker') : (browser ? 'browser only' : 'no');
    if (seen !== verdict) wrong.push(`${JSON.stringify(l.rules)} ${url}: ${seen}, not ${verdict}`);
  }
  assert.deepEqual(wrong, []);
});

test('a rule\'s regular expression alone matches no more than its address', () => {
  const cases = [
    ['http://old.test/app/*', 'http://old.test/app/x', true],
    ['http://old.test/app/*', 'http://oldxtest/app/x', false],
    ['http://old.test/app/*', 'http://old.test.evil/app/x', false],
    ['*://old.test/a.b/*', 'https://old.test/a.b/', true],
    ['*://old.test/a.b/*', 'https://old.test/axb/', false],
    ['http://old.test/app?x=*', 'http://old.test/app?x=1', true],
    ['http://old.test/app?x=*', 'http://old.test/appxx=1', false],
    ['http://old.test:*/app/*', 'http://old.test:1@evil.test/app/', false],
    ['http://old.test:8080/*', 'http://old.test:8080/', true],
    ['http://old.test:8080/*', 'http://old.test:80801/', false],
    ['https://old.test:443/*', 'https://old.test/', true],
  ];
  for (const [rule, url, matches] of cases) {
    const regex = new RegExp(patternRegex(parseRule(rule)), 'i');
    assert.equal(regex.test(url), matches, `${rule} ${url}`);
  }
});

test('rule kinds, and why a text is no rule', () => {
  const cases = [
    ['intranet.example', 'host'],
    ['  Intranet.Example ', 'host'],
    ['bücher.test', 'host'],
    ['*.corp.example', 'domain'],
    ['http://old.example/app/*', 'pattern'],
    ['*://old.example/*', 'pattern'],
    ['old.example/app/*', 'pattern'],
    ['http://old.example', 'pattern'],
    ['', /empty/],
    ['two words', /space/],
    ['ftp://files.example/*', /only http and https/],
    ['*corp.example', /\* inside a host/],
    ['a.*.example', /\* inside a host/],
    ['http://*.wild.test/*', /\* inside a host/],
    ['http://w*.test/*', /\* inside a host/],
    ['http://user@old.test/*', /user name/],
    ['http://old.test:1@evil.test/*', /user name/],
    ['http://old.test:x/*', /port/],
    ['http://old.test:99999/*', /port/],
    ['intranet.example:8080', /port/],
    ['http://old.test/#frag', /# part/],
    ['http://[::1]/*', /not a host/],
    ['intranet.example.', /not a host/],
    ['a_b.test', /not a host/],
    [42, /not a text/],
  ];
  for (const [text, kind] of cases) {
    if (typeof kind === 'string') {
      assert.equal(parseRule(text)?.kind, kind, JSON.stringify(text));
      assert.equal(ruleProblem(text), null);
    } else {
      assert.equal(parseRule(text), null, JSON.stringify(text));
      assert.match(ruleProblem(text), kind, JSON.stringify(text));
    }
  }
  assert.equal(parseRule('bücher.test').host, 'xn--bcher-kva.test');
  assert.deepEqual(parseRule('*://Old.Example:80/a/./b/../*?q=*'),
                   {...parseRule('*://Old.Example:80/a/./b/../*?q=*'), schemes: ['http', 'https'], host: 'old.example',
                    port: 80, path: '/a/*?q=*'});
});

test('the address as the browser parses it', () => {
  assert.deepEqual(normaliseUrl('HTTP://User:pw@Bücher.Test:80/a/../b?q#f'),
                   {scheme: 'http', host: 'xn--bcher-kva.test', port: 80, path: '/b?q'});
  assert.deepEqual(normaliseUrl('https://a.test:8443'), {scheme: 'https', host: 'a.test', port: 8443, path: '/'});
  for (const none of ['ftp://a.test/', 'about:blank', 'http://', 'not an address', null]) assert.equal(normaliseUrl(none), null);
});

test('which rule decided', () => {
  const matcher = compileRules(DOCS);
  const first = matcher.decide('http://a.corp.example/');
  assert.deepEqual([first.ie, first.rule.text, first.rule.list, first.exception], [true, '*.corp.example', 'rules', null]);
  const kept = decide('http://public.corp.example/', DOCS);
  assert.deepEqual([kept.ie, kept.rule.text, kept.exception.text, kept.exception.list],
                   [false, '*.corp.example', 'public.corp.example', 'ex_rules']);
  // The first rule of the list that matches, when several do.
  const two = compileRules(lists(['http://old.test/app/*', 'old.test'])).decide('http://old.test/app/x');
  assert.equal(two.rule.text, 'http://old.test/app/*');
  assert.deepEqual(compileRules(lists(['old.test'])).decide('http://new.test/'), {ie: false, rule: null, exception: null});
});

test('an empty or broken list sends nothing to IE, and says why', () => {
  assert.equal(isIeAddress('http://a.example/', {rules: [], ex_rules: []}), false);
  assert.equal(isIeAddress('http://a.example/', {rules: ['not a rule'], ex_rules: []}), false);
  assert.equal(isIeAddress('http://a.example/', {rules: undefined, ex_rules: undefined}), false);
  assert.deepEqual(invalidRules(['a.example', 'not a rule', ' ', 'ftp://x/*']), ['not a rule', 'ftp://x/*']);
  assert.deepEqual(compileRules({rules: ['http://*.x.test/*'], ex_rules: ['a b']}).unusable, [
    {list: 'rules', text: 'http://*.x.test/*', why: 'a * inside a host name (only *.domain at the start is a rule)'},
    {list: 'ex_rules', text: 'a b', why: 'a space inside the rule'}]);
});

test('the browser\'s rules: exceptions above redirects, repeats left out, every expression anchored', () => {
  const rules = redirectRules({rules: ['a.example', 'A.example', 'bad rule', '*.b.example', 'http://c.example/*'],
                               ex_rules: ['x.b.example']}, PAGE);
  assert.deepEqual(rules.map((r) => [r.id, r.action.type, r.priority]),
                   [[1, 'allow', 2], [2, 'redirect', 1], [3, 'redirect', 1], [4, 'redirect', 1]]);
  assert.deepEqual(rules[1].condition.requestDomains, ['a.example']);
  for (const r of rules) {
    assert.deepEqual(r.condition.resourceTypes, ['main_frame']);
    assert.match(r.condition.regexFilter, /^\^.*\$$/);
    if (r.action.type === 'redirect') assert.equal(r.action.redirect.regexSubstitution, PAGE + '#\\0');
  }
  // A tab taken out of IE is above both.
  assert.ok(leftTabRule(7).priority > rules[0].priority);
  assert.deepEqual(leftTabRule(7).condition.tabIds, [7]);
});

test('10,000 rules fit Chromium\'s limits, and each is in force', () => {
  const many = [];
  for (let i = 1; i <= 10000; ++i) many.push(i % 4 === 0 ? `*.d${i}.test` : i % 4 === 3 ? `http://p${i}.test/app/*` : `h${i}.test`);
  const l = {rules: many, ex_rules: ['x.d4.test']};
  const built = browserRules(l, PAGE, {regex: 1000, dynamic: 5000});
  const regexes = built.dnr.filter((r) => r.condition.regexFilter).length;
  assert.ok(regexes <= 950 && built.dnr.length <= 5000, `${regexes} regular expressions, ${built.dnr.length} rules`);
  assert.deepEqual(built.unusable, []);
  const index = browserIndex(built.dnr);
  const inWorker = new Set(built.inWorker.map((r) => r.text));
  const matcher = compileRules(l);
  for (let i = 1; i <= 10000; ++i) {
    const url = i % 4 === 0 ? `http://w.d${i}.test/` : i % 4 === 3 ? `http://p${i}.test/app/x` : `http://h${i}.test:81/`;
    assert.equal(matcher.decide(url).ie, true, url);
    assert.equal(index.redirects(url), !inWorker.has(many[i - 1]), url);
  }
  assert.equal(index.redirects('http://x.d4.test/'), false);
  // The host rules all go to the browser: grouped, not one rule each.
  assert.ok(built.inWorker.every((r) => r.kind === 'pattern'));
  assert.ok(built.dnr.length < 1000);
});

test('rules beyond the browser\'s limits are left to the worker, never wider', () => {
  const l = {rules: ['a.test', 'http://p1.test/*', 'http://p2.test/*', 'http://p3.test/*'], ex_rules: ['http://p3.test/x/*']};
  const built = browserRules(l, PAGE, {regex: 2, regexReserve: 0});
  assert.deepEqual(built.inWorker.map((r) => r.text), ['http://p2.test/*', 'http://p3.test/*']);
  const index = browserIndex(built.dnr);
  assert.equal(index.redirects('http://p1.test/'), true);
  assert.equal(index.redirects('http://p2.test/'), false);
  assert.equal(isIeAddress('http://p2.test/', l), true);
  // Too many exceptions for a rule each: their hosts are let through whole.
  const exceptions = browserRules({rules: ['*.test'], ex_rules: ['http://a.test/x/*', 'http://b.test/y/*']}, PAGE,
                                  {dynamic: 2});
  const exIndex = browserIndex(exceptions.dnr);
  assert.equal(exIndex.redirects('http://a.test/z'), false);
  assert.equal(exIndex.redirects('http://c.test/'), true);
  // Not even the groups fit: nothing in the browser, everything in the worker.
  assert.deepEqual(browserRules(l, PAGE, {regex: 0, regexReserve: 0}).dnr, []);
});
