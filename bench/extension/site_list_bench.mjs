// Site lists without a browser: reading a 10,000-site list (schema v.2,
// as the Site List Manager writes it: hosts, hosts with paths and ports,
// shared cookies), building its matcher and the browser's rules, and one
// address looked up in it. The baseline is the same number of quillent's
// own one-line host rules through extension/lib/rules.js (parsed and turned
// into redirect rules). Figures: the number of declarativeNetRequest rules
// and of regular-expression rules among them (the browser allows 1000).
import {performance} from 'node:perf_hooks';
import {readSiteList, compileSiteList, siteListDnrRules, siteListVerdict} from '../../extension/lib/site_list.js';
import {parseRules, redirectRules, isIeAddress} from '../../extension/lib/rules.js';

const SITES = Number(process.env.QUILLENT_BENCH_SITES || 10000);
const ROUNDS = Number(process.env.QUILLENT_BENCH_ROUNDS || 15);
const MODES = ['Default', 'IE11', 'IE10', 'IE9', 'IE8', 'IE7', 'IE5', 'IE8Enterprise', 'IE7Enterprise'];

function list(n) {
  const out = ['<?xml version="1.0" encoding="utf-8"?>', '<site-list version="205">', '  <!--- File creation header --->',
               '  <created-by><tool>EnterpriseSitelistManager</tool><version>10586</version></created-by>'];
  for (let i = 0; i < n; ++i) {
    // Nine in ten a bare host, some with a path, a few with a port.
    const url = i % 10 === 1 ? `app${i}.dept${i % 97}.corp.example/path/${i}` : i % 50 === 3 ? `srv${i}.corp.example:8080`
        : `site${i}.dept${i % 97}.corp.example`;
    out.push(`  <site url="${url}">`, `    <compat-mode>${MODES[i % MODES.length]}</compat-mode>`,
             `    <open-in${i % 7 === 0 ? ' allow-redirect="true"' : ''}>${i % 13 === 0 ? 'None' : 'IE11'}</open-in>`, '  </site>');
  }
  out.push('  <shared-cookie domain=".corp.example" name="sid"/>', '</site-list>');
  return out.join('\r\n');
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x) => (Number.isInteger(x) ? String(x) : x.toFixed(2));
const result = (name, unit, ours, base, goal = '-') => console.log(['RESULT', `extension/${name}`, unit,
  fmt(Math.min(...ours)), fmt(median(ours)), base ? fmt(Math.min(...base)) : '-', base ? fmt(median(base)) : '-',
  base ? (median(ours) / median(base)).toFixed(2) : '-', goal].join('|'));

const text = list(SITES);
const hosts = Array.from({length: SITES}, (_, i) => `site${i}.dept${i % 97}.corp.example`);
const addresses = Array.from({length: 1000}, (_, i) => `http://site${(i * 37) % SITES}.dept${((i * 37) % SITES) % 97}.corp.example/x`);

const read = [];
const build = [];
const whole = [];
const baseWhole = [];
const lookup = [];
const baseLookup = [];
let figures;
for (let round = 0; round < ROUNDS; ++round) {
  const sides = [() => {
    const t0 = performance.now();
    const parsed = readSiteList(text);
    const t1 = performance.now();
    const matcher = compileSiteList(parsed);
    const dnr = siteListDnrRules(matcher, 'chrome-extension://fcomjplfpojnocobpcpgmmoenoohnoka/ie.html');
    const t2 = performance.now();
    read.push(t1 - t0);
    build.push(t2 - t1);
    whole.push(t2 - t0);
    figures = {entries: matcher.entries.length, rules: dnr.rules.length, regex: dnr.regexCount, left: dnr.left,
               bytes: Buffer.byteLength(text)};
    const t3 = performance.now();
    for (const a of addresses) siteListVerdict(matcher, a);
    lookup.push(((performance.now() - t3) / addresses.length) * 1000);
  }, () => {
    const t0 = performance.now();
    parseRules(hosts);
    redirectRules({rules: hosts, ex_rules: []}, 'chrome-extension://fcomjplfpojnocobpcpgmmoenoohnoka/ie.html');
    baseWhole.push(performance.now() - t0);
    const lists = {rules: hosts.slice(0, 1000), ex_rules: []};
    const t3 = performance.now();
    for (const a of addresses.slice(0, 20)) isIeAddress(a, lists);
    baseLookup.push(((performance.now() - t3) / 20) * 1000 * (SITES / 1000));
  }];
  if (round % 2) sides.reverse();
  for (const side of sides) side();
}
console.log(`site list: ${SITES} sites, ${figures.bytes} bytes; ${figures.entries} entries; ` +
            `${figures.rules} declarativeNetRequest rules, ${figures.regex} of them regular expressions, ${figures.left} left out`);
result('site_list_read', 'ms', read, null);
result('site_list_build', 'ms', build, null);
result('site_list_read_and_build', 'ms', whole, baseWhole);
result('site_list_lookup', 'us', lookup, baseLookup);
result('site_list_dnr_rules', 'rules', [figures.rules], null);
result('site_list_dnr_regex_rules', 'rules', [figures.regex], null);
