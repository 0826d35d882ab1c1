// Which addresses open with the Internet Explorer engine. A rule is one of:
//   intranet.example          that host (any port, http or https)
//   *.corp.example            that host and every host below it
//   http://old.example/app/*  a whole URL; each * in the path stands for any text
// An address that matches an "ex_rules" entry never opens in IE, whatever
// the "rules" say.
//
// The module's API (the options page, the service worker and the site
// lists use it):
//   parseRule(text)        the rule, or null; ruleProblem(text) says why not
//   normaliseUrl(url)      the parts an address is matched on, as the browser parses it
//   compileRules(lists)    a matcher: .decide(url) gives the answer and the rule that decided
//   isIeAddress(url, lists), decide(url, lists)   the same, with the matcher kept for the lists
//   browserRules(lists, iePageUrl, limits)   the browser's redirect rules, never wider than the matcher
//   browserIndex(dnrRules).redirects(url)    whether those rules send the address to IE
//
// Matching is on the parsed address (WHATWG URL, as the browser has it
// before it asks the site): the scheme, the host (lower case, punycode,
// without user name or password), the port (a default port is the
// scheme's), the path with its query (dot segments resolved). The
// fragment never counts. Rules are normalised by the same parser, so
// `bücher.test` is `xn--bcher-kva.test`.

const LABELS = /^[a-z0-9-]+(?:\.[a-z0-9-]+)*$/;
const DEFAULT_PORT = {http: 80, https: 443};

export function escapeRegex(text) {
  return text.replace(/[\\^$.|?*+()[\]{}]/g, '\\$&');
}

// The host as the browser writes it, or a reason why the text is none.
function normaliseHost(text) {
  if (!text) return {why: 'no host name'};
  if (text.includes('*')) return {why: 'a * inside a host name (only *.domain at the start is a rule)'};
  if (/[@/\\?#[\]:%\s]/.test(text)) return {why: 'not a host name'};
  let host;
  try {
    host = new URL(`http://${text}/`).hostname;
  } catch (error) {
    return {why: 'not a host name'};
  }
  if (!LABELS.test(host)) return {why: 'not a host name'};
  return {host};
}

function schemesOf(scheme) {
  return scheme === '*' ? ['http', 'https'] : [scheme];
}

// The path and query of a pattern as the browser writes them ('*' kept).
function normalisePath(rest) {
  if (rest.includes('#')) return {why: 'a # part (the browser never sends it, so it cannot be matched)'};
  if (rest.includes('\\')) return {why: 'a \\ in the path'};
  if (!rest) return {path: '/'};
  try {
    const u = new URL(`http://h${rest.startsWith('/') ? '' : '/'}${rest}`);
    return {path: u.pathname + u.search};
  } catch (error) {
    return {why: 'not an address'};
  }
}

function parse(text) {
  if (typeof text !== 'string') return {why: 'not a text'};
  const rule = text.trim();
  if (!rule) return {why: 'empty'};
  if (/\s/.test(rule)) return {why: 'a space inside the rule'};
  if (!rule.includes('/')) {
    if (rule.startsWith('*.')) {
      const {host, why} = normaliseHost(rule.slice(2));
      return why ? {why} : {rule: {kind: 'domain', text: rule, host}};
    }
    if (/:[0-9*]*$/.test(rule)) return {why: 'a port needs a whole address (http://host:port/*)'};
    const {host, why} = normaliseHost(rule);
    return why ? {why} : {rule: {kind: 'host', text: rule, host}};
  }
  // A pattern: [scheme://]host[:port][/path][?query]; without a scheme it stands for http and https.
  const m = /^(?:([^:/?#]*):\/\/)?([^/?#]*)(.*)$/.exec(rule);
  const scheme = (m[1] ?? '*').toLowerCase();
  if (scheme !== '*' && scheme !== 'http' && scheme !== 'https') return {why: 'only http and https addresses open in IE'};
  const authority = m[2];
  if (authority.includes('@')) return {why: 'a user name or password in the rule'};
  if (/[[\]]/.test(authority)) return {why: 'not a host name'};
  const hp = /^(.*?)(?::(\*|[0-9]+))?$/.exec(authority);
  if (hp[1].includes(':')) return {why: 'a port is a number or *'};
  const {host, why} = normaliseHost(hp[1]);
  if (why) return {why};
  let port = null;
  if (hp[2] === '*') port = '*';
  else if (hp[2] !== undefined) {
    port = Number(hp[2]);
    if (port > 65535) return {why: 'a port is a number up to 65535'};
  }
  const path = normalisePath(m[3]);
  if (path.why) return {why: path.why};
  return {rule: {kind: 'pattern', text: rule, schemes: schemesOf(scheme), host, port, path: path.path,
                 glob: new RegExp('^' + path.path.split('*').map(escapeRegex).join('.*') + '$', 'is')}};
}

/**
 * The rule of a text; null for a text that is no rule (ruleProblem says why).
 * @returns {{kind: 'host'|'domain'|'pattern', text: string, host: string, schemes?: string[],
 *            port?: null|number|'*', path?: string}|null}
 */
export function parseRule(text) {
  return parse(text).rule ?? null;
}

/** Why a text is no rule ("a * inside a host name", …); null for a rule. */
export function ruleProblem(text) {
  return parse(text).why ?? null;
}

/**
 * The parts of an http(s) address that rules are matched on, or null.
 * @returns {{scheme: 'http'|'https', host: string, port: number, path: string}|null}
 */
export function normaliseUrl(url) {
  if (typeof url !== 'string' || !/^\s*https?:/i.test(url)) return null;
  let u;
  try {
    u = new URL(url);
  } catch (error) {
    return null;
  }
  const scheme = u.protocol.slice(0, -1);
  if (!DEFAULT_PORT[scheme] || !u.hostname) return null;
  return {scheme, host: u.hostname, port: u.port ? Number(u.port) : DEFAULT_PORT[scheme], path: u.pathname + u.search};
}

function patternMatches(rule, parts) {
  if (!rule.schemes.includes(parts.scheme)) return false;
  if (rule.port === null ? parts.port !== DEFAULT_PORT[parts.scheme] : rule.port !== '*' && rule.port !== parts.port) return false;
  return rule.glob.test(parts.path);
}

// One list's rules, indexed by host: a match looks at the address's host and the domains above it.
class RuleSet {
  constructor(rules) {
    this.hosts = new Map();
    this.domains = new Map();
    for (const rule of rules) {
      const map = rule.kind === 'domain' ? this.domains : this.hosts;
      if (!map.has(rule.host)) map.set(rule.host, []);
      map.get(rule.host).push(rule);
    }
  }

  /** The first rule (in list order) that matches the address's parts, or null. */
  find(parts) {
    let found = null;
    const take = (rule) => {
      if (!found || rule.index < found.index) found = rule;
    };
    for (const rule of this.hosts.get(parts.host) ?? []) {
      if (rule.kind === 'host' || patternMatches(rule, parts)) take(rule);
    }
    for (let suffix = parts.host; ;) {
      for (const rule of this.domains.get(suffix) ?? []) take(rule);
      const dot = suffix.indexOf('.');
      if (dot < 0) break;
      suffix = suffix.slice(dot + 1);
    }
    return found;
  }
}

/**
 * The rules of a list that parse, in order, without repeats; the others
 * with the reason.
 */
export function parseRules(list, listName = 'rules') {
  const seen = new Set();
  const rules = [];
  const unusable = [];
  for (const text of Array.isArray(list) ? list : []) {
    if (typeof text === 'string' && !text.trim()) continue;
    const {rule, why} = parse(text);
    if (!rule) {
      unusable.push({list: listName, text: String(text), why});
      continue;
    }
    const key = JSON.stringify([rule.kind, rule.schemes, rule.host, rule.port, rule.path?.toLowerCase()]);
    if (seen.has(key)) continue;
    seen.add(key);
    rule.list = listName;
    rule.index = rules.length;
    rules.push(rule);
  }
  return {rules, unusable};
}

/** The entries of a list that are no rule (for the options page). */
export function invalidRules(list) {
  return parseRules(list).unusable.map((u) => u.text);
}

/**
 * A matcher for the lists: decide(url) says whether the address opens in
 * IE, and which rule decided (the first matching "rules" entry, or the
 * first "ex_rules" entry that kept it out).
 * @param {{rules?: string[], ex_rules?: string[]}} lists
 */
export function compileRules(lists) {
  const rules = parseRules(lists?.rules, 'rules');
  const exRules = parseRules(lists?.ex_rules, 'ex_rules');
  const include = new RuleSet(rules.rules);
  const exclude = new RuleSet(exRules.rules);
  return {
    rules: rules.rules,
    exRules: exRules.rules,
    unusable: [...rules.unusable, ...exRules.unusable],
    /** @returns {{ie: boolean, rule: object|null, exception: object|null}} */
    decide(url) {
      const parts = normaliseUrl(url);
      if (!parts) return {ie: false, rule: null, exception: null};
      const exception = exclude.find(parts);
      const rule = include.find(parts);
      return {ie: !!rule && !exception, rule, exception};
    },
  };
}

// The matcher of the last lists asked about: the service worker and the
// options page ask again and again about the same lists.
let cached = {rules: null, exRules: null, key: null, matcher: null};
function matcherFor(lists) {
  const rules = lists?.rules ?? [];
  const exRules = lists?.ex_rules ?? [];
  if (cached.rules === rules && cached.exRules === exRules) return cached.matcher;
  const key = JSON.stringify([rules, exRules]);
  if (cached.key !== key) cached.matcher = compileRules(lists);
  Object.assign(cached, {rules, exRules, key});
  return cached.matcher;
}

/** The decision for an address under the lists (see compileRules). */
export function decide(url, lists) {
  return matcherFor(lists).decide(url);
}

/**
 * True when the address is to be shown with the IE engine.
 * @param {string} url
 * @param {{rules: string[], ex_rules: string[]}} lists
 */
export function isIeAddress(url, lists) {
  return decide(url, lists).ie;
}

export const REDIRECT_PRIORITY = 1;
export const EXCEPTION_PRIORITY = 2;
// A tab the user took out of IE keeps its pages in the browser.
export const LEFT_TAB_PRIORITY = 3;

// Chromium's limits (declarativeNetRequest): regular-expression rules of
// the dynamic and session rules together, and the dynamic rules. Some
// regular expressions are left for the session rules of others.
export const LIMITS = {regex: 1000, regexReserve: 50, dynamic: 5000, domainsPerRule: 1000};

// A host's labels, as the browser writes them: no user name, no trailing dot.
const LABEL = '[a-z0-9-]+';
const REST = '(?:[/?#].*)?$';
const ANY_PORT = '(?::[0-9]+)?';

// Hosts with `labels` labels: together with requestDomains (which also
// takes the hosts below a listed one) exactly the listed hosts.
function hostsRegex(labels) {
  return `^https?://${`${LABEL}\\.`.repeat(labels - 1)}${LABEL}${ANY_PORT}${REST}`;
}
// Any host: together with requestDomains exactly the listed domains and the hosts below them.
const DOMAINS_REGEX = `^https?://(?:${LABEL}\\.)*${LABEL}${ANY_PORT}${REST}`;

/** The anchored regular expression (RE2 and JavaScript alike) of a pattern rule. */
export function patternRegex(rule) {
  const starts = rule.schemes.map((scheme) => {
    let port = '';
    if (rule.port === '*') port = ANY_PORT;
    else if (rule.port !== null && rule.port !== DEFAULT_PORT[scheme]) port = `:${rule.port}`;
    // A pattern without a port stands for the default one, which the browser leaves out.
    return `${scheme}://${escapeRegex(rule.host)}${port}`;
  });
  const path = rule.path.split('*').map(escapeRegex).join('[^#]*');
  return `^(?:${starts.join('|')})${path}(?:#.*)?$`;
}

function chunks(list, size) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

// Host and domain rules, grouped: one browser rule for up to
// domainsPerRule hosts of the same number of labels, one for up to as many domains.
function groupedConditions(rules, limits) {
  const out = [];
  const byLabels = new Map();
  const domains = [];
  for (const rule of rules) {
    if (rule.kind === 'domain') domains.push(rule);
    if (rule.kind !== 'host') continue;
    const labels = rule.host.split('.').length;
    if (!byLabels.has(labels)) byLabels.set(labels, []);
    byLabels.get(labels).push(rule);
  }
  for (const [labels, list] of [...byLabels].sort((a, b) => a[0] - b[0])) {
    for (const part of chunks(list, limits.domainsPerRule)) {
      out.push({rules: part, condition: {regexFilter: hostsRegex(labels), requestDomains: part.map((r) => r.host)}});
    }
  }
  for (const part of chunks(domains, limits.domainsPerRule)) {
    out.push({rules: part, condition: {regexFilter: DOMAINS_REGEX, requestDomains: part.map((r) => r.host)}});
  }
  return out;
}

// An allow rule that takes at least every address the ex_rule pattern does.
function patternAllowCondition(rule) {
  const literal = rule.path.split('*')[0];
  const condition = {requestDomains: [rule.host]};
  if (literal.length > 1 && !/[|^]/.test(literal)) condition.urlFilter = literal;
  return condition;
}

/**
 * The browser's rules for the lists (declarativeNetRequest dynamic rules):
 * each redirects a top-level navigation to `iePageUrl#<address>` or lets it
 * through. They never send an address to IE that the matcher does not:
 * a redirect takes at most what its rules match, an allow rule at least
 * what its ex_rule matches. What they leave out is in `inWorker`: the
 * service worker's own check sends those addresses to IE
 * (webNavigation and the matcher).
 * @param {{rules?: string[], ex_rules?: string[]}} lists
 * @param {string} iePageUrl e.g. chrome-extension://<id>/ie.html
 * @param {{regex?: number, regexReserve?: number, dynamic?: number, domainsPerRule?: number}} limitsGiven
 * @returns {{dnr: object[], sources: object[][], inWorker: object[], unusable: object[]}}
 */
export function browserRules(lists, iePageUrl, limitsGiven = {}) {
  const limits = {...LIMITS, ...limitsGiven};
  const matcher = compileRules(lists);
  const dnr = [];
  const sources = [];
  const inWorker = [];
  let regexLeft = limits.regex - limits.regexReserve;
  let left = limits.dynamic;
  const add = (rule, from) => {
    rule.id = dnr.length + 1;
    rule.condition.isUrlFilterCaseSensitive = false;
    rule.condition.resourceTypes = ['main_frame'];
    dnr.push(rule);
    sources.push(from);
    left -= 1;
    if (rule.condition.regexFilter) regexLeft -= 1;
  };
  const redirect = {type: 'redirect', redirect: {regexSubstitution: iePageUrl + '#\\0'}};
  // The exceptions first: a redirect rule is made only where all of them fit.
  const exGroups = groupedConditions(matcher.exRules, limits);
  const exPatterns = matcher.exRules.filter((r) => r.kind === 'pattern');
  const groups = groupedConditions(matcher.rules, limits);
  const exHosts = [...new Set(exPatterns.map((r) => r.host))];
  const merged = Math.ceil(exHosts.length / limits.domainsPerRule);
  if (exGroups.length + groups.length > regexLeft || exGroups.length + merged + groups.length > left) {
    // Far too many: the worker decides everything.
    return {dnr: [], sources: [], inWorker: matcher.rules, unusable: matcher.unusable};
  }
  for (const group of exGroups) add({priority: EXCEPTION_PRIORITY, action: {type: 'allow'}, condition: group.condition}, group.rules);
  const exLeft = left - groups.length;
  const exPatternRules = exPatterns.length <= exLeft ? exPatterns : [];
  for (const rule of exPatternRules) {
    add({priority: EXCEPTION_PRIORITY, action: {type: 'allow'}, condition: patternAllowCondition(rule)}, [rule]);
  }
  if (exPatternRules.length < exPatterns.length) {
    // Too many pattern exceptions for a rule each: their hosts are let through whole.
    for (const part of chunks(exHosts, limits.domainsPerRule)) {
      add({priority: EXCEPTION_PRIORITY, action: {type: 'allow'}, condition: {requestDomains: part}}, exPatterns);
    }
  }
  for (const group of groups) add({priority: REDIRECT_PRIORITY, action: redirect, condition: group.condition}, group.rules);
  for (const rule of matcher.rules) {
    if (rule.kind !== 'pattern') continue;
    if (regexLeft > 0 && left > 0) {
      add({priority: REDIRECT_PRIORITY, action: redirect, condition: {regexFilter: patternRegex(rule), requestDomains: [rule.host]}},
          [rule]);
    } else {
      inWorker.push(rule);
    }
  }
  return {dnr, sources, inWorker, unusable: matcher.unusable};
}

/** The browser's redirect rules for the lists (see browserRules). */
export function redirectRules(lists, iePageUrl, limits) {
  return browserRules(lists, iePageUrl, limits).dnr;
}

function domainMatches(host, domain) {
  return host === domain || host.endsWith('.' + domain);
}

function urlFilterMatches(filter, url) {
  if (filter.startsWith('|')) return url.toLowerCase().startsWith(filter.slice(1).toLowerCase());
  return url.toLowerCase().includes(filter.toLowerCase());
}

/**
 * What the browser does with rules of browserRules (the forms made there:
 * requestDomains, regexFilter, urlFilter as a text or a |prefix), indexed
 * by domain: redirects(url) is true when they send a top-level navigation
 * to IE.
 */
export function browserIndex(dnrRules) {
  const byDomain = new Map();
  const anyHost = [];
  for (const rule of dnrRules ?? []) {
    const c = rule.condition ?? {};
    const compiled = {rule, regex: c.regexFilter ? new RegExp(c.regexFilter, c.isUrlFilterCaseSensitive ? '' : 'i') : null,
                      domains: c.requestDomains ?? null};
    if (!compiled.domains) anyHost.push(compiled);
    for (const domain of compiled.domains ?? []) {
      if (!byDomain.has(domain)) byDomain.set(domain, []);
      byDomain.get(domain).push(compiled);
    }
  }
  const matches = (c, url, host) => (!c.domains || c.domains.some((d) => domainMatches(host, d))) &&
      (!c.regex || c.regex.test(url)) && (!c.rule.condition.urlFilter || urlFilterMatches(c.rule.condition.urlFilter, url));
  return {
    /** The rules that match the address (a top-level navigation). */
    matching(text) {
      // The browser matches the address as it has parsed it.
      let host;
      let url;
      try {
        ({hostname: host, href: url} = new URL(text));
      } catch (error) {
        return [];
      }
      const candidates = new Set(anyHost);
      const labels = host.split('.');
      for (let i = 0; i < labels.length; ++i) for (const c of byDomain.get(labels.slice(i).join('.')) ?? []) candidates.add(c);
      return [...candidates].filter((c) => matches(c, url, host)).map((c) => c.rule);
    },
    redirects(url) {
      const found = this.matching(url);
      const top = Math.max(-Infinity, ...found.map((r) => r.priority));
      return found.some((r) => r.priority === top && r.action.type === 'redirect') &&
          !found.some((r) => r.priority === top && r.action.type !== 'redirect');
    },
  };
}

/** The session rule that keeps a tab's navigations out of IE. */
export function leftTabRule(tabId) {
  return {id: 1000000 + tabId, priority: LEFT_TAB_PRIORITY, action: {type: 'allow'},
          condition: {tabIds: [tabId], resourceTypes: ['main_frame']}};
}
