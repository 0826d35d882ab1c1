// Enterprise Mode site lists: the reader (both schemas, every value), the
// matcher, the errors with their lines, and the browser's rules.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readSiteList, compileSiteList, siteListVerdict, describeEntry, siteListDnrRules, acceptSiteList, entryParts,
        COMPAT_MODES, OPEN_IN, MAX_LIST_BYTES} from '../../extension/lib/site_list.js';
import {parseXml} from '../../extension/lib/xml_lite.js';

const compile = (text) => {
  const list = readSiteList(text);
  assert.deepEqual(list.errors, [], 'no errors');
  return compileSiteList(list);
};
const v2 = (body, version = 1) => `<?xml version="1.0" encoding="utf-8"?>\n<site-list version="${version}">\n${body}\n</site-list>\n`;
const site = (url, mode, openIn, extra = '') =>
  `<site url="${url}">${mode ? `<compat-mode>${mode}</compat-mode>` : ''}` +
  `${openIn ? `<open-in${extra}>${openIn}</open-in>` : ''}</site>`;

function verdicts(matcher, cases) {
  for (const [url, ie, mode, line] of cases) {
    const v = siteListVerdict(matcher, url);
    assert.equal(v.ie, ie, `${url}: ie`);
    assert.equal(v.compatMode, mode, `${url}: mode`);
    assert.equal(v.entry ? v.entry.line : null, line, `${url}: deciding line`);
  }
}

test('v.2: every compat-mode value and its emulation number', () => {
  const modes = Object.keys(COMPAT_MODES);
  assert.deepEqual(modes, ['Default', 'IE11', 'IE10', 'IE9', 'IE8', 'IE7', 'IE5', 'IE8Enterprise', 'IE7Enterprise']);
  const m = compile(v2(modes.map((mode, i) => site(`m${i}.example`, mode.toLowerCase(), 'IE11')).join('\n')));
  const want = {Default: null, IE11: 11001, IE10: 10001, IE9: 9999, IE8: 8888, IE7: 7000, IE5: 7000,
                IE8Enterprise: 8888, IE7Enterprise: 7000};
  modes.forEach((mode, i) => {
    const v = siteListVerdict(m, `http://m${i}.example/`);
    assert.equal(v.ie, true);
    assert.equal(v.compatMode, mode);
    assert.equal(v.emulation, want[mode], mode);
  });
});

test('v.2: every open-in value, the defaults and allow-redirect', () => {
  assert.deepEqual(OPEN_IN, ['IE11', 'MSEdge', 'None']);
  const m = compile(v2([
    site('ie.example', 'IE8', 'IE11'),
    site('edge.example', 'IE8', 'MSEdge'),
    site('none.example', 'IE8', 'none'),
    '<site url="bare.example"/>',
    site('nomode.example', null, 'ie11'),
    site('redirect.example', null, 'IE11', ' allow-redirect="true"'),
    site('noredirect.example', null, 'IE11', ' allow-redirect="false"'),
  ].join('\n')));
  verdicts(m, [
    ['http://ie.example/', true, 'IE8', 3],
    ['http://edge.example/', false, 'IE8', 4],
    ['http://none.example/', false, 'IE8', 5],
    ['http://bare.example/', false, 'Default', 6],
    ['http://nomode.example/', true, 'Default', 7],
  ]);
  for (const [url, allow] of [['http://redirect.example/', true], ['http://noredirect.example/', false],
                               ['http://ie.example/', false]]) {
    assert.equal(siteListVerdict(m, url).ie, true);
    assert.equal(siteListVerdict(m, url, {redirected: true}).ie, allow, url);
  }
});

test('v.2 addresses: www., subdomains, ports, paths, upper case, IDN, schemes', () => {
  const m = compile(v2([
    site('contoso.com', 'IE11', 'IE11'),                 // line 3
    site('www.contoso.com', 'IE9', 'IE11'),              // 4
    site('contoso.com/travel', 'IE7', 'IE11'),           // 5
    site('contoso.com/travel/Europe/', 'IE5', 'IE11'),   // 6: ends there
    site('contoso.com:8080', 'IE10', 'IE11'),            // 7
    site('PUBLIC.Contoso.COM', null, 'None'),            // 8
    site('fabrikam.com/App', 'IE8', 'IE11'),             // 9
    site('bücher.example', 'IE8Enterprise', 'IE11'),     // 10
    site('xn--caf-dma.example/menu', 'IE7Enterprise', 'IE11'), // 11
    site('10.1.2.3:81', 'IE9', 'IE11'),                  // 12
    site('[fe80::1]', 'IE9', 'IE11'),                    // 13
  ].join('\n')));
  verdicts(m, [
    ['http://contoso.com/', true, 'IE11', 3],
    ['https://contoso.com/a', true, 'IE11', 3],
    ['http://CONTOSO.com/', true, 'IE11', 3],
    ['http://contoso.com:81/', true, 'IE11', 3],          // no port in the entry: any port
    ['http://a.b.contoso.com/', true, 'IE11', 3],         // subdomains
    ['http://www.contoso.com/', true, 'IE9', 4],
    ['http://sub.www.contoso.com/', true, 'IE9', 4],
    ['http://www.contoso.com/travel', true, 'IE9', 4],    // the longer host decides before the path
    ['http://contoso.com/travel', true, 'IE7', 5],
    ['http://contoso.com/Travel/x?y=1', true, 'IE7', 5],
    ['http://contoso.com/travelling', true, 'IE11', 3],   // a path covers itself and what is below it
    ['http://contoso.com/travel/europe/', true, 'IE5', 6],
    ['http://contoso.com/travel/europe/?q', true, 'IE5', 6],
    ['http://contoso.com/travel/europe/paris', true, 'IE7', 5],
    ['http://contoso.com:8080/', true, 'IE10', 7],
    ['https://contoso.com:8080/travel', true, 'IE10', 7], // the port before the path
    ['http://public.contoso.com/', false, 'Default', 8],
    ['http://fabrikam.com/', false, null, null],
    ['http://fabrikam.com/app/x', true, 'IE8', 9],
    ['http://notcontoso.com/', false, null, null],
    ['http://contoso.com.evil.example/', false, null, null],
    ['http://bücher.example/', true, 'IE8Enterprise', 10],
    ['http://xn--bcher-kva.example/', true, 'IE8Enterprise', 10],
    ['http://shop.BÜCHER.example/', true, 'IE8Enterprise', 10],
    ['http://café.example/menu/', true, 'IE7Enterprise', 11],
    ['http://10.1.2.3:81/', true, 'IE9', 12],
    ['http://10.1.2.3/', false, null, null],
    ['http://1.10.1.2.3:81/', false, null, null],
    ['http://[fe80::1]/', true, 'IE9', 13],
    ['ftp://contoso.com/', false, null, null],
    ['not a url', false, null, null],
  ]);
  const withScheme = readSiteList(v2(site('https://secure.example', 'IE11', 'IE11')));
  assert.equal(withScheme.ok, true);
  assert.match(withScheme.warnings[0].message, /no protocol; this entry matches https only/);
  verdicts(compileSiteList(withScheme), [['https://secure.example/', true, 'IE11', 3], ['http://secure.example/', false, null, null]]);
});

test('v.2: the first of two entries with one address counts; deciding entry named', () => {
  const m = compile(v2([site('a.example', 'IE8', 'IE11'), site('A.example', 'IE9', 'None')].join('\n')));
  assert.equal(siteListVerdict(m, 'http://a.example/').compatMode, 'IE8');
  assert.match(m.warnings[0].message, /already listed \(line 3\)/);
  assert.equal(describeEntry(m.decide('http://a.example/')), '<site url="a.example"> (line 3)');
  assert.equal(describeEntry(null), 'no entry of the site list');
});

test('v.1: Microsoft\'s example, exclude, paths, docMode, forceCompatView, doNotTransition', () => {
  const m = compile(`<rules version="1">
  <emie>
    <domain exclude="false">www.cpandl.com</domain>
    <domain exclude="true">www.woodgrovebank.com</domain>
    <domain exclude="false" forceCompatView="true">adatum.com</domain>
    <domain exclude="true">contoso.com</domain>
    <domain exclude="true">relecloud.com
      <path exclude="false">/about</path>
    </domain>
    <domain exclude="false">fabrikam.com
      <path exclude="true">/products</path>
      <path doNotTransition="true">/stay</path>
    </domain>
    <domain exclude="true">tailspin.com<path forceCompatView="true">/old/</path></domain>
    <domain exclude="true" forceCompatView="true">litware.com</domain>
  </emie>
  <docMode>
    <domain>contoso.com
      <path docMode="7">/travel</path>
    </domain>
    <domain>fabrikam.com
      <path docMode="9">/products</path>
    </domain>
    <domain docMode="5">northwind.com</domain>
    <domain docMode="IE10">info.northwind.com</domain>
    <domain docMode="11">www.woodgrovebank.com</domain>
  </docMode>
</rules>`);
  assert.equal(m.schema, 1);
  assert.equal(m.version, 1);
  verdicts(m, [
    ['http://www.cpandl.com/', true, 'IE8Enterprise', 3],
    ['http://cpandl.com/', false, null, null],
    ['http://www.woodgrovebank.com/', true, 'IE11', 4],  // excluded from <emie>, in <docMode>
    ['http://adatum.com/', true, 'IE7Enterprise', 5],
    ['http://contoso.com/', false, 'Default', 6],
    ['http://contoso.com/travel/x', true, 'IE7', 19],
    ['http://relecloud.com/', false, 'Default', 7],
    ['http://relecloud.com/about/us', true, 'IE8Enterprise', 8],
    ['http://fabrikam.com/', true, 'IE8Enterprise', 10],
    ['http://fabrikam.com/products', true, 'IE9', 11],  // excluded from <emie>, <docMode> 9
    ['http://fabrikam.com/stay', false, 'IE8Enterprise', 12],
    ['http://tailspin.com/old/', true, 'IE7Enterprise', 14],
    ['http://tailspin.com/old/page', false, 'Default', 14],
    ['http://litware.com/', true, 'IE7', 15],             // excluded with forceCompatView: IE11's IE7 mode
    ['http://northwind.com/', true, 'IE5', 24],
    ['http://test.northwind.com/', true, 'IE5', 24],
    ['http://info.northwind.com/', true, 'IE10', 25],
  ]);
  assert.match(describeEntry(m.decide('http://fabrikam.com/products')),
               /<emie> <path exclude="true">\/products under fabrikam\.com \(line 11\) \+ <docMode> <path docMode="9">\/products under fabrikam\.com \(line 22\)/);
});

test('v.1: the first entry of a section counts, a path under a path is ignored', () => {
  const list = readSiteList('<rules version="4"><emie>\n<domain>a.example</domain>\n<domain exclude="true">a.example</domain>\n' +
                            '<domain>b.example<path>/x<path>/y</path></path></domain>\n</emie></rules>');
  assert.equal(list.ok, true);
  assert.match(list.warnings[0].message, /<path> in <path> is ignored/);
  const m = compileSiteList(list);
  assert.match(m.warnings[0].message, /already in <emie> \(line 2\)/);
  assert.equal(siteListVerdict(m, 'http://a.example/').ie, true);
  assert.equal(siteListVerdict(m, 'http://b.example/x/y').entry.line, 4);
});

test('shared cookies', () => {
  const m = compile(v2([site('a.example', null, 'IE11'),
    '<shared-cookie domain=".contoso.com" name="sid"/>',
    '<shared-cookie host="app.contoso.com" name="token"></shared-cookie>',
    '<shared-cookie domain="fabrikam.com" name="both" source-environment="both"/>',
    '<shared-cookie domain="fabrikam.com" name="edge" source-environment="microsoft-edge"/>'].join('\n')));
  assert.equal(m.cookies.length, 4);
  const cases = [
    [{name: 'sid', host: '.contoso.com', hostOnly: false}, true],
    [{name: 'sid', host: 'contoso.com', hostOnly: false}, true],
    [{name: 'sid', host: 'app.contoso.com', hostOnly: true}, false],
    [{name: 'SID', host: 'contoso.com', hostOnly: false}, false],
    [{name: 'token', host: 'app.contoso.com', hostOnly: true}, true],
    [{name: 'token', host: 'app.contoso.com', hostOnly: false}, false],
    [{name: 'other', host: 'contoso.com', hostOnly: false}, false],
    [{name: 'both', host: 'fabrikam.com', hostOnly: false}, true],
    [{name: 'edge', host: 'fabrikam.com', hostOnly: false}, false],
  ];
  for (const [cookie, shared] of cases) assert.equal(m.cookieShared(cookie), shared, JSON.stringify(cookie));
  assert.equal(compile(v2(site('a.example', null, 'IE11'))).cookieShared({name: 'any', host: 'x', hostOnly: true}), true);
});

test('malformed files: each a clear error with its line', () => {
  const cases = [
    ['not xml at all', 1, /not well-formed XML: text before the root element/],
    ['', 1, /no element: this is not an XML file/],
    ['<html>\n<body/></html>', 1, /root element <html>: a site list starts with <site-list> \(v\.2\) or <rules> \(v\.1\)/],
    ['<site-list version="1">\n<site url="a.example">\n</site-list>', 3, /end tag <\/site-list> where <\/site> \(opened on line 2\)/],
    ['<site-list version="1">\n<site url="a.example">', 2, /<site> \(opened on line 2\) is not closed/],
    ['<site-list version="1">\n\n<site><open-in>IE11</open-in></site></site-list>', 3, /<site> without url/],
    ['<site-list version="1">\n<site url=""/></site-list>', 2, /<site> without url/],
    [v2(site('a.example', 'IE6', 'IE11')), 3, /unknown compat-mode "IE6" \(one of Default, IE11/],
    [v2(site('a.example', 'IE8Enterprise"', 'IE11')), 3, /unknown compat-mode "IE8Enterprise""/],
    [v2(site('a.example', 'IE8', 'Chrome')), 3, /unknown open-in "Chrome" \(one of IE11, MSEdge, None\)/],
    [v2(site('a.example', 'IE8', 'IE11', ' allow-redirect="yes"')), 3, /allow-redirect="yes" on <open-in>: true or false/],
    [v2(site('*.a.example', 'IE8', 'IE11')), 3, /wildcards are not part of the schema/],
    [v2(site('a.example:80a', 'IE8', 'IE11')), 3, /the port is no number/],
    [v2(site('a.example:70000', 'IE8', 'IE11')), 3, /out of range/],
    [v2(site('a b', 'IE8', 'IE11')), 3, /no spaces/],
    [v2(site('ftp://a.example', 'IE8', 'IE11')), 3, /only http and https/],
    [v2('<shared-cookie domain="a.example"/>'), 3, /<shared-cookie> without name/],
    [v2('<shared-cookie name="x"/>'), 3, /needs either domain/],
    [v2('<shared-cookie name="x" domain="a" host="b"/>'), 3, /needs either domain/],
    [v2('<shared-cookie name="x" domain="a/b"/>'), 3, /"a\/b" is no host name/],
    [v2('<shared-cookie name="x" domain="a" source-environment="chrome"/>'), 3, /source-environment="chrome"/],
    ['<site-list version="two">\n</site-list>', 1, /version="two" is no whole number/],
    ['<rules version="1"><emie>\n<domain></domain></emie></rules>', 2, /<domain> without a host name/],
    ['<rules version="1"><emie>\n<domain>a.example/</domain></emie></rules>', 2, /a domain has no path or trailing slash/],
    ['<rules version="1"><emie>\n<domain exclude="maybe">a.example</domain></emie></rules>', 2, /exclude="maybe"/],
    ['<rules version="1"><docMode>\n<domain docMode="6">a.example</domain></docMode></rules>', 2, /unknown docMode "6"/],
    ['<rules version="1"><docMode>\n<domain>a.example</domain></docMode></rules>', 2, /in <docMode> without a docMode/],
    ['<rules version="1"><emie><domain>a.example\n<path>x</path></domain></emie></rules>', 2, /a path starts with "\/"/],
    ['<site-list version="1"><site url="a.example" url="b"/></site-list>', 1, /attribute "url" twice/],
    ['<site-list version="1">\n<site url=a.example/></site-list>', 2, /not in quotes/],
    ['<site-list version="1">\n<site url="a&b"/></site-list>', 2, /"&" that starts no reference/],
    ['<site-list version="1"></site-list>\n<site-list/>', 2, /a second root element/],
    ['<site-list version="1"></site-list>\ntrailing', 2, /text after the root element/],
    ['<site-list version="1">\n<!-- no end', 2, /comment without its end/],
  ];
  for (const [text, line, message] of cases) {
    const list = readSiteList(text);
    assert.equal(list.ok, false, text);
    assert.ok(list.errors.length >= 1, text);
    assert.equal(list.errors[0].line, line, `${text}: line`);
    assert.match(list.errors[0].message, message, text);
  }
});

test('no entity is ever expanded', () => {
  const billion = '<?xml version="1.0"?>\n<!DOCTYPE lolz [\n <!ENTITY lol "lol">\n <!ENTITY lol2 "&lol;&lol;">\n]>\n' +
                  '<site-list version="1"><site url="&lol2;.example"/></site-list>';
  const external = '<?xml version="1.0"?>\n<!DOCTYPE s [<!ENTITY x SYSTEM "file:///etc/passwd">]>\n<site-list/>';
  for (const text of [billion, external]) {
    const list = readSiteList(text);
    assert.equal(list.ok, false);
    assert.equal(list.errors[0].line, 2);
    assert.match(list.errors[0].message, /a DOCTYPE is not allowed in a site list \(no entity is ever expanded\)/);
  }
  const undeclared = readSiteList('<site-list version="1">\n<site url="&lol;.example"/></site-list>');
  assert.match(undeclared.errors[0].message, /entity reference "&lol;": entities are not expanded/);
  // XML's own five and character references are single characters, not expansions.
  const root = parseXml('<a b="&lt;&amp;&#65;&#x42;">&quot;x&apos;<![CDATA[<&>]]></a>');
  assert.equal(root.attrs.b, '<&AB');
  assert.equal(root.text, '"x\'<&>');
  assert.match(readSiteList('<a>&#0;</a>').errors[0].message, /names no character/);
});

test('the 5 MB limit', () => {
  const big = v2(' '.repeat(MAX_LIST_BYTES));
  const list = readSiteList(big);
  assert.equal(list.ok, false);
  assert.match(list.errors[0].message, /a site list may have at most 5242880/);
  const multibyte = v2('<!--' + 'é'.repeat(MAX_LIST_BYTES / 2) + '-->');
  assert.match(readSiteList(multibyte).errors[0].message, /at most 5242880/);
  assert.equal(readSiteList(v2('<!--' + 'x'.repeat(MAX_LIST_BYTES - 200) + '-->')).ok, true);
});

test('a BOM, comments like the Site List Manager writes, CRLF line ends', () => {
  const text = '\ufeff<?xml version="1.0"?>\r\n<site-list version="9">\r\n<!--- File creation header --->\r\n' +
               '<created-by><tool>EnterpriseSitelistManager</tool></created-by>\r\n<site url="a.example">\r\n' +
               '<compat-mode>IE8</compat-mode><open-in>IE11</open-in><comment>x</comment></site>\r\n<unknown/>\r\n</site-list>';
  const list = readSiteList(text);
  assert.equal(list.ok, true);
  assert.equal(list.version, 9);
  assert.equal(list.entries[0].line, 5);
  assert.deepEqual(list.warnings.map((w) => w.line), [6, 7]);
  assert.equal(readSiteList('<site-list></site-list>').version, 0);
});

test('a newer list replaces the one in use; a lower version, an error do not', () => {
  const current = {version: 5};
  assert.equal(acceptSiteList(current, v2(site('a.example', null, 'IE11'), 6)).take, true);
  assert.equal(acceptSiteList(current, v2(site('a.example', null, 'IE11'), 5)).take, true);
  assert.equal(acceptSiteList(null, v2(site('a.example', null, 'IE11'), 0)).take, true);
  const lower = acceptSiteList(current, v2(site('a.example', null, 'IE11'), 4));
  assert.equal(lower.take, false);
  assert.match(lower.error.message, /version 4 is lower than version 5 in use/);
  const broken = acceptSiteList(current, '<site-list version="7">\n<site url="a"></site-list>');
  assert.equal(broken.take, false);
  assert.equal(broken.error.line, 2);
});

test('entry addresses', () => {
  assert.deepEqual(entryParts('Contoso.COM:8080/App/'),
                   {scheme: null, host: 'contoso.com', port: 8080, path: '/app/', exact: true, warnings: []});
  assert.equal(entryParts('contoso.com/').path, null);
  assert.match(entryParts('contoso.com/a?b=1').warnings[0], /query strings are not part of the schema/);
  assert.throws(() => entryParts(''), /an empty address/);
  assert.throws(() => entryParts('a..b'), /is no host name/);
});

test('the browser\'s rules pick the entry the matcher picks', () => {
  const m = compile(v2([
    site('contoso.com', 'IE11', 'IE11'),
    site('www.contoso.com', null, 'None'),
    site('a.www.contoso.com', null, 'IE11'),
    site('contoso.com/travel', 'IE7', 'IE11'),
    site('www.contoso.com/travel', 'IE7', 'MSEdge'),
    site('contoso.com:8080', 'IE8', 'IE11'),
    site('fabrikam.com', null, 'IE11'),
  ].join('\n')));
  const {rules, regexCount, left} = siteListDnrRules(m, 'chrome-extension://x/ie.html', {firstId: 100});
  assert.equal(left, 0);
  assert.equal(regexCount, rules.length);
  assert.deepEqual(rules.map((r) => r.id), rules.map((_, i) => 100 + i));
  // A stand-in for the browser: the highest priority among matching rules decides.
  const pick = (url) => {
    const u = new URL(url);
    const matching = rules.filter((r) => new RegExp(r.condition.regexFilter, 'i').test(url) &&
      (!r.condition.requestDomains || r.condition.requestDomains.some((d) => u.hostname === d || u.hostname.endsWith('.' + d))));
    matching.sort((a, b) => b.priority - a.priority);
    return matching.length ? matching[0].action.type === 'redirect' : null;
  };
  for (const url of ['http://contoso.com/', 'http://www.contoso.com/', 'http://a.www.contoso.com/x', 'http://contoso.com/travel/x',
                     'http://www.contoso.com/travel', 'http://contoso.com:8080/', 'http://sub.fabrikam.com/',
                     'http://b.www.contoso.com/', 'http://other.example/']) {
    const v = siteListVerdict(m, url);
    assert.equal(pick(url), v.listed ? v.ie : null, url);
  }
});
