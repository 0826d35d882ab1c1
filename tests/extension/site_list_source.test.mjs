// Where the site list comes from, when a new one is taken, and how the
// site list and the rules decide together.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {siteListSource, refreshMinutes, loadSiteListText, applySiteList, decodeBytes} from '../../extension/lib/site_list_source.js';
import {decideAddress, describeDecision} from '../../extension/lib/decide.js';
import {readSiteList, compileSiteList} from '../../extension/lib/site_list.js';

const list = (version, body = '<site url="a.example"><open-in>IE11</open-in></site>') =>
  `<site-list version="${version}">\n${body}\n</site-list>\n`;

test('what the policy names', () => {
  const cases = [['https://intranet.example/sites.xml', 'address'], ['HTTP://x.example/s.xml', 'address'],
                 ['C:\\Sites\\sites.xml', 'file'], ['z:/sites.xml', 'file'], ['\\\\server\\share\\sites.xml', 'file'],
                 ['\\\\.\\pipe\\x', 'invalid'], ['sites.xml', 'invalid'], ['ftp://x/s.xml', 'invalid'], ['', 'none'],
                 [undefined, 'none']];
  for (const [text, kind] of cases) assert.equal(siteListSource(text), kind, String(text));
  assert.equal(refreshMinutes(undefined), 120);
  assert.equal(refreshMinutes(0), 120);
  assert.equal(refreshMinutes(5), 5);
  assert.equal(refreshMinutes(99999), 10080);
});

test('an address: fetched; errors say why', async () => {
  const served = {status: 200, body: list(3)};
  const fetch = async (url, init) => {
    assert.equal(init.cache, 'no-store');
    if (url.includes('down')) throw new TypeError('Failed to fetch');
    return {ok: served.status === 200, status: served.status, headers: {get: () => null},
            arrayBuffer: async () => new TextEncoder().encode(served.body).buffer};
  };
  assert.deepEqual(await loadSiteListText('http://127.0.0.1/sites.xml', {fetch}), {text: list(3)});
  served.status = 500;
  assert.match((await loadSiteListText('http://127.0.0.1/sites.xml', {fetch})).error.message, /answered HTTP 500/);
  assert.match((await loadSiteListText('http://down.example/sites.xml', {fetch})).error.message, /cannot be reached/);
  assert.match((await loadSiteListText('nonsense', {fetch})).error.message, /neither an http\(s\) address/);
});

test('a file: read through the host in parts', async () => {
  const bytes = new TextEncoder().encode('\ufeff' + list(4, '<site url="b.example"/>'.repeat(40000)));
  const asked = [];
  const hostRequest = async (m) => {
    asked.push(m);
    const part = bytes.subarray(m.offset, m.offset + 524288);
    return {ret: JSON.stringify({path: 'C:\\s.xml', size: bytes.length, offset: m.offset,
                                 data: Buffer.from(part).toString('base64')})};
  };
  const got = await loadSiteListText('C:\\s.xml', {hostRequest});
  assert.equal(got.text, list(4, '<site url="b.example"/>'.repeat(40000)));
  assert.deepEqual(asked.map((m) => m.offset), [0, 524288]);
  assert.ok(asked.every((m) => m.action === 'host_site_list_file' && !('path' in m)), 'the request names no file');
  const refused = await loadSiteListText('C:\\s.xml', {hostRequest: async () => ({ret: '{"path":"C:\\\\s.xml","error":"cannot open the file (error 2)"}'})});
  assert.equal(refused.error.message, 'C:\\s.xml: cannot open the file (error 2)');
  assert.equal(decodeBytes(Uint8Array.from([0xff, 0xfe, 0x3c, 0, 0x61, 0])), '<a');
});

test('a newer list is taken, a lower one, a broken one and an error keep the old', () => {
  const src = 'http://127.0.0.1/sites.xml';
  let {stored, status} = applySiteList(null, src, {text: list(3)}, 1);
  assert.equal(stored.version, 3);
  assert.equal(status.taken, true);
  ({stored, status} = applySiteList(stored, src, {text: list(5)}, 2));
  assert.equal(stored.version, 5);
  const before = stored;
  for (const loaded of [{text: list(4)}, {text: '<site-list version="9">\n<site url="x">'},
                        {error: {line: 0, message: 'http://127.0.0.1/sites.xml answered HTTP 500'}}]) {
    ({stored, status} = applySiteList(before, src, loaded, 3));
    assert.equal(stored, before, 'the old list is kept whole');
    assert.equal(status.taken, false);
    assert.ok(status.error.message);
  }
  assert.equal(applySiteList(before, src, {text: '<site-list version="9">\n<site url="x">'}, 3).status.error.line, 2);
  // Another source: its list is taken whatever its version.
  assert.equal(applySiteList(before, 'C:\\other.xml', {text: list(1)}, 4).stored.version, 1);
});

test('the site list and the rules together; the deciding entry named', () => {
  const matcher = compileSiteList(readSiteList(list(1, [
    '<site url="listed.example"><compat-mode>IE8</compat-mode><open-in>IE11</open-in></site>',
    '<site url="none.example"><open-in>None</open-in></site>',
    '<site url="redirect.example"><open-in allow-redirect="true">IE11</open-in></site>',
    '<site url="ruled.example/keep"><open-in>MSEdge</open-in></site>',
  ].join('\n'))));
  const settings = {rules: ['ruled.example', 'none.example'], ex_rules: ['listed.example/secret*', 'http://listed.example/x/*']};
  const cases = [
    ['http://listed.example/', true, 8888, 'site_list'],
    ['http://listed.example/x/y', false, null, 'ex_rules'],
    ['http://none.example/', false, null, 'site_list'],   // the list's None over a rule
    ['http://ruled.example/', true, null, 'rules'],
    ['http://ruled.example/keep/it', false, null, 'site_list'],
    ['http://other.example/', false, null, 'none'],
    ['ftp://listed.example/', false, null, 'none'],
  ];
  for (const [url, ie, emulation, by] of cases) {
    const d = decideAddress(url, settings, matcher);
    assert.equal(d.ie, ie, url);
    assert.equal(d.emulation, emulation, url);
    assert.equal(d.by, by, url);
  }
  assert.equal(decideAddress('http://listed.example/', settings, matcher, {redirected: true}).ie, false);
  assert.equal(decideAddress('http://redirect.example/', settings, matcher, {redirected: true}).ie, true);
  assert.equal(decideAddress('http://ruled.example/', settings, null).by, 'rules');
  assert.equal(describeDecision(decideAddress('http://listed.example/', settings, matcher)),
               'opens in an IE tab in IE8 (emulation 8888): the site list\'s <site url="listed.example"> (line 2)');
  assert.equal(describeDecision(decideAddress('http://listed.example/x/1', settings, matcher)),
               'stays in the browser: the exception http://listed.example/x/*');
  assert.equal(describeDecision(decideAddress('http://ruled.example/', settings, matcher)),
               'opens in an IE tab: the rule ruled.example');
  assert.equal(describeDecision(decideAddress('http://q.example/', settings, matcher)),
               'stays in the browser: no rule and no site-list entry names it');
});
