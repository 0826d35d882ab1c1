// Enterprise Mode site lists (Microsoft's publicly documented XML schemas):
//   v.1  <rules version="N"><emie><domain exclude=… forceCompatView=…>host
//        <path …>/p</path></domain></emie><docMode><domain docMode="7">…</domain></docMode></rules>
//   v.2  <site-list version="N"><site url="host[:port][/path]"><compat-mode>IE8</compat-mode>
//        <open-in allow-redirect="true">IE11</open-in></site>
//        <shared-cookie domain=".example" name="n"/></site-list>
// readSiteList turns the text into entries (every error with its line);
// compileSiteList makes the matcher: for an address, the entry that decides,
// whether it opens in an IE tab and in which document mode. The service
// worker, the options page, node's tests and tools/sitelist/check.js all
// use this module.
import {parseXml, XmlError} from './xml_lite.js';

export const MAX_LIST_BYTES = 5 * 1024 * 1024;

/** The schema's compat-mode values and the FEATURE_BROWSER_EMULATION number quillent gives each. */
export const COMPAT_MODES = {
  Default: null,        // the host's default mode (host_set_emulation / compatible, else the host's own)
  IE11: 11001,
  IE10: 10001,
  IE9: 9999,
  IE8: 8888,
  IE7: 7000,
  IE5: 7000,            // no emulation value forces quirks: 7000 gives quirks to pages without a DOCTYPE
  IE8Enterprise: 8888,  // Enterprise Mode's own IE8 emulation is not in the WebBrowser control: IE8 mode
  IE7Enterprise: 7000,  // likewise: IE7 mode (Compatibility View)
};
export const OPEN_IN = ['IE11', 'MSEdge', 'None'];
const V1_DOC_MODES = {5: 'IE5', 7: 'IE7', 8: 'IE8', 9: 'IE9', 10: 'IE10', 11: 'IE11'};

const canonical = (table, value) => {
  const v = String(value).trim().toLowerCase();
  return table.find((t) => t.toLowerCase() === v) ?? null;
};
const COMPAT_NAMES = Object.keys(COMPAT_MODES);
const own = (o, n) => Object.prototype.hasOwnProperty.call(o, n);

/**
 * The parts of an address that matching compares, or null for an address
 * that is not http(s). This is the one place that parses addresses (the
 * URL parser of the browser and of node: IDN hosts become punycode, letter
 * case and default ports are normalised), so that another normaliser can
 * take its place.
 * @param {string} url
 * @returns {{scheme: string, host: string, port: number, path: string}|null}
 */
export function addressParts(url) {
  let u;
  try {
    u = new URL(url);
  } catch (error) {
    return null;
  }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
  const scheme = u.protocol.slice(0, -1);
  return {scheme, host: u.hostname.toLowerCase(), port: u.port ? Number(u.port) : (scheme === 'https' ? 443 : 80),
          path: u.pathname.toLowerCase()};
}

const IP_HOST = /^(?:\d{1,3}(?:\.\d{1,3}){3}|\[[0-9a-f:.]+\])$/i;

/**
 * A site-list address ("contoso.com", "contoso.com:8080/app/", an IDN host,
 * an IPv6 host in brackets) read into {scheme, host, port, path, exact,
 * warnings}; throws an Error whose message says what is wrong.
 * @param {string} text
 */
export function entryParts(text) {
  const shown = String(text).trim();
  let rest = shown;
  const warnings = [];
  if (!rest) throw new Error('an empty address');
  if (/\s/.test(rest)) throw new Error(`"${shown}": an address has no spaces`);
  if (rest.includes('*')) throw new Error(`"${shown}": wildcards are not part of the schema`);
  let scheme = null;
  const withScheme = /^([a-z][a-z0-9+.-]*):\/\//i.exec(rest);
  if (withScheme) {
    scheme = withScheme[1].toLowerCase();
    if (scheme !== 'http' && scheme !== 'https') throw new Error(`"${shown}": only http and https addresses`);
    warnings.push(`"${shown}": the schema's addresses have no protocol; this entry matches ${scheme} only`);
    rest = rest.slice(withScheme[0].length);
  }
  const q = rest.search(/[?#]/);
  if (q !== -1) {
    warnings.push(`"${shown}": query strings are not part of the schema; "${rest.slice(q)}" is ignored`);
    rest = rest.slice(0, q);
  }
  const m = /^(\[[^\]]*\]|[^/:]+)(?::([^/]*))?(\/.*)?$/.exec(rest);
  if (!m) throw new Error(`"${shown}" is no host[:port][/path]`);
  if (m[2] !== undefined && !/^[0-9]{1,5}$/.test(m[2])) throw new Error(`"${shown}": the port is no number`);
  const port = m[2] !== undefined ? Number(m[2]) : null;
  if (port !== null && (port < 1 || port > 65535)) throw new Error(`"${shown}": port ${port} is out of range`);
  let host;
  let path = null;
  try {
    const u = new URL('http://' + m[1] + (m[3] || '/'));
    host = u.hostname.toLowerCase();
    if (m[3] && m[3] !== '/') path = u.pathname.toLowerCase();
  } catch (error) {
    throw new Error(`"${shown}": "${m[1]}" is no host name`);
  }
  if (!host || host.startsWith('.') || host.endsWith('.') || host.includes('..') || host.includes('%')) {
    throw new Error(`"${shown}": "${m[1]}" is no host name`);
  }
  // A path that ends in "/" ends there; without the slash it covers everything below it.
  const exact = path !== null && path.endsWith('/');
  return {scheme, host, port, path, exact, warnings};
}

function boolAttr(element, name, errors, fallback = false) {
  if (!own(element.attrs, name)) return fallback;
  const v = element.attrs[name].trim().toLowerCase();
  if (v === 'true') return true;
  if (v === 'false') return false;
  errors.push({line: element.line, message: `${name}="${element.attrs[name]}" on <${element.name}>: true or false`});
  return fallback;
}

function readVersion(root, out) {
  if (!own(root.attrs, 'version')) {
    out.warnings.push({line: root.line, message: `<${root.name}> has no version; taken as 0`});
    return 0;
  }
  const v = root.attrs.version.trim();
  if (!/^[0-9]{1,15}$/.test(v)) {
    out.errors.push({line: root.line, message: `version="${root.attrs.version}" is no whole number`});
    return null;
  }
  return Number(v);
}

function addEntry(out, element, url, fields) {
  let parts;
  try {
    parts = entryParts(url);
  } catch (error) {
    out.errors.push({line: element.line, message: `<${element.name}>: ${error.message}`});
    return;
  }
  for (const w of parts.warnings) out.warnings.push({line: element.line, message: w});
  out.entries.push({line: element.line, url: String(url).trim(), scheme: parts.scheme, host: parts.host, port: parts.port,
                    path: parts.path, exact: parts.exact, ...fields});
}

function readV2(root, out) {
  for (const child of root.children) {
    if (child.name === 'site') {
      if (!own(child.attrs, 'url') || !child.attrs.url.trim()) {
        out.errors.push({line: child.line, message: '<site> without url'});
        continue;
      }
      let compatMode = 'Default';
      let openIn = 'None';
      let allowRedirect = false;
      const seen = new Set();
      for (const c of child.children) {
        if (seen.has(c.name)) {
          out.warnings.push({line: c.line, message: `a second <${c.name}> in <site url="${child.attrs.url}">: the first counts`});
          continue;
        }
        seen.add(c.name);
        const v = c.text.trim();
        if (c.name === 'compat-mode') {
          const name = v ? canonical(COMPAT_NAMES, v) : 'Default';
          if (name) compatMode = name;
          else out.errors.push({line: c.line, message: `unknown compat-mode "${v}" (one of ${COMPAT_NAMES.join(', ')})`});
        } else if (c.name === 'open-in') {
          const name = v ? canonical(OPEN_IN, v) : 'None';
          if (name) openIn = name;
          else out.errors.push({line: c.line, message: `unknown open-in "${v}" (one of ${OPEN_IN.join(', ')})`});
          allowRedirect = boolAttr(c, 'allow-redirect', out.errors);
        } else {
          out.warnings.push({line: c.line, message: `<${c.name}> in <site> is not part of the schema; ignored`});
        }
      }
      addEntry(out, child, child.attrs.url, {source: [{line: child.line, what: `<site url="${child.attrs.url.trim()}">`}],
                                             compatMode, openIn, allowRedirect});
    } else if (child.name === 'shared-cookie') {
      readCookie(child, out);
    } else if (child.name !== 'created-by') {
      out.warnings.push({line: child.line, message: `<${child.name}> in <site-list> is not part of the schema; ignored`});
    }
  }
}

function readCookie(element, out) {
  const a = element.attrs;
  const has = (n) => own(a, n) && a[n].trim() !== '';
  if (!has('name')) {
    out.errors.push({line: element.line, message: '<shared-cookie> without name'});
    return;
  }
  if (has('domain') === has('host')) {
    out.errors.push({line: element.line,
                     message: '<shared-cookie> needs either domain (a domain cookie) or host (a host-only cookie)'});
    return;
  }
  let hostOnly = has('host');
  if (own(a, 'host-only')) hostOnly = boolAttr(element, 'host-only', out.errors, hostOnly);
  let toBrowser = true;
  if (has('source-environment')) {
    const v = a['source-environment'].trim().toLowerCase();
    if (v === 'microsoft-edge') {
      toBrowser = false;
    } else if (v !== 'both' && v !== 'internet-explorer-11') {
      out.errors.push({line: element.line, message:
          `source-environment="${a['source-environment']}" (one of both, internet-explorer-11, microsoft-edge)`});
      return;
    }
  }
  const raw = (has('host') ? a.host : a.domain).trim().replace(/^\./, '');
  let host = null;
  try {
    if (!/[/:?#@\s]/.test(raw)) host = new URL('http://' + raw + '/').hostname.toLowerCase();
  } catch (error) {
    host = null;
  }
  if (!host) {
    out.errors.push({line: element.line, message: `<shared-cookie>: "${raw}" is no host name`});
    return;
  }
  out.cookies.push({line: element.line, name: a.name.trim(), host, hostOnly, toBrowser});
}

function readV1(root, out) {
  for (const section of root.children) {
    if (section.name !== 'emie' && section.name !== 'docMode') {
      out.warnings.push({line: section.line, message: `<${section.name}> in <rules> is not part of the schema; ignored`});
      continue;
    }
    for (const domain of section.children) {
      if (domain.name !== 'domain') {
        out.warnings.push({line: domain.line,
                           message: `<${domain.name}> in <${section.name}> is not part of the schema; ignored`});
        continue;
      }
      const host = domain.text.trim();
      if (!host) {
        out.errors.push({line: domain.line, message: '<domain> without a host name'});
        continue;
      }
      if (host.includes('/')) {
        out.errors.push({line: domain.line,
                         message: `<domain>${host}</domain>: a domain has no path or trailing slash (use <path>)`});
        continue;
      }
      const paths = domain.children.filter((c) => c.name === 'path');
      for (const c of domain.children) {
        if (c.name !== 'path') out.warnings.push({line: c.line, message: `<${c.name}> in <domain> is not part of the schema; ignored`});
      }
      for (const p of paths) {
        for (const sub of p.children) {
          out.warnings.push({line: sub.line, message: `<${sub.name}> in <path> is ignored (no path under a path)`});
        }
      }
      const fieldsOf = (element, parent) => {
        const fields = {section: section.name,
                        doNotTransition: boolAttr(element, 'doNotTransition', out.errors, parent ? parent.doNotTransition : false)};
        if (section.name === 'emie') {
          fields.exclude = boolAttr(element, 'exclude', out.errors);
          fields.forceCompatView = boolAttr(element, 'forceCompatView', out.errors);
          if (own(element.attrs, 'docMode')) {
            out.warnings.push({line: element.line, message: 'docMode belongs in the <docMode> section; ignored in <emie>'});
          }
        } else {
          if (own(element.attrs, 'exclude')) {
            out.warnings.push({line: element.line, message: 'exclude belongs in the <emie> section; ignored in <docMode>'});
          }
          if (own(element.attrs, 'docMode')) {
            const raw = element.attrs.docMode.trim();
            const n = /^(?:ie)?([0-9]{1,2})$/i.exec(raw);
            fields.docMode = n && V1_DOC_MODES[n[1]] ? V1_DOC_MODES[n[1]] : null;
            if (!fields.docMode) out.errors.push({line: element.line, message: `unknown docMode "${raw}" (one of 5, 7, 8, 9, 10, 11)`});
          } else {
            fields.docMode = parent ? parent.docMode : undefined;
          }
        }
        return fields;
      };
      const what = (el, text) =>
        `<${section.name}> <${el.name}${Object.entries(el.attrs).map(([k, v]) => ` ${k}="${v}"`).join('')}>${text}`;
      const dfields = fieldsOf(domain, null);
      if (section.name === 'emie' || dfields.docMode !== undefined) {
        addEntry(out, domain, host, {source: [{line: domain.line, what: what(domain, host)}], ...dfields});
      } else if (!paths.length) {
        out.errors.push({line: domain.line, message: `<domain>${host}</domain> in <docMode> without a docMode`});
      }
      for (const p of paths) {
        const path = p.text.trim();
        if (!path.startsWith('/')) {
          out.errors.push({line: p.line, message: `<path>${path}</path>: a path starts with "/"`});
          continue;
        }
        const fields = fieldsOf(p, dfields);
        if (section.name === 'docMode' && fields.docMode === undefined) {
          out.errors.push({line: p.line, message: `<path>${path}</path> in <docMode> without a docMode`});
          continue;
        }
        addEntry(out, p, host + path, {source: [{line: p.line, what: `${what(p, path)} under ${host}`}], ...fields});
      }
    }
  }
}

/**
 * Reads a site list. `ok` is false when anything is wrong: such a list is
 * not taken (the last good one stays). Entries are in file order.
 * @param {string} text
 * @returns {{ok: boolean, schema: 1|2|null, version: number|null, entries: object[], cookies: object[],
 *            errors: {line: number, message: string}[], warnings: {line: number, message: string}[]}}
 */
export function readSiteList(text, {maxBytes = MAX_LIST_BYTES} = {}) {
  const out = {ok: false, schema: null, version: null, entries: [], cookies: [], errors: [], warnings: []};
  if (typeof text !== 'string') {
    out.errors.push({line: 0, message: 'no text'});
    return out;
  }
  const bytes = text.length * 3 <= maxBytes ? text.length : new TextEncoder().encode(text).length;
  if (bytes > maxBytes) {
    out.errors.push({line: 0, message: `the file has ${bytes} bytes; a site list may have at most ${maxBytes}`});
    return out;
  }
  let root;
  try {
    root = parseXml(text);
  } catch (error) {
    if (!(error instanceof XmlError)) throw error;
    out.errors.push({line: error.line, message: `not well-formed XML: ${error.reason}`});
    return out;
  }
  if (root.name === 'site-list') {
    out.schema = 2;
    out.version = readVersion(root, out);
    readV2(root, out);
  } else if (root.name === 'rules') {
    out.schema = 1;
    out.version = readVersion(root, out);
    readV1(root, out);
  } else {
    out.errors.push({line: root.line,
                     message: `root element <${root.name}>: a site list starts with <site-list> (v.2) or <rules> (v.1)`});
    return out;
  }
  out.ok = out.errors.length === 0;
  return out;
}

const keyOf = (e) => `${e.scheme || '*'}|${e.host}|${e.port ?? '*'}|${e.path ?? ''}|${e.exact ? 1 : 0}`;

/**
 * The v.1 entries of one address merged as the schema says: the first entry
 * of a section counts; for the same address an <emie> entry that is not
 * excluded wins over a <docMode> one; an excluded one gives way to a
 * <docMode> entry, and with forceCompatView it is IE7 in IE11's own engine.
 */
function mergeV1(entries, warnings) {
  const groups = new Map();
  for (const e of entries) {
    const key = keyOf(e);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = {first: e, emie: null, docMode: null}));
    if (g[e.section]) {
      warnings.push({line: e.line, message: `"${e.url}" is already in <${e.section}> (line ${g[e.section].line}): the first counts`});
      continue;
    }
    g[e.section] = e;
  }
  const out = [];
  for (const {first, emie, docMode} of groups.values()) {
    const merged = {line: first.line, url: first.url, scheme: first.scheme, host: first.host, port: first.port,
                    path: first.path, exact: first.exact, allowRedirect: false};
    let decider;
    if (emie && !emie.exclude) {
      decider = emie;
      Object.assign(merged, {compatMode: emie.forceCompatView ? 'IE7Enterprise' : 'IE8Enterprise', openIn: 'IE11'});
    } else if (docMode) {
      decider = docMode;
      Object.assign(merged, {compatMode: docMode.docMode, openIn: 'IE11'});
    } else if (emie.forceCompatView) {
      decider = emie;
      Object.assign(merged, {compatMode: 'IE7', openIn: 'IE11'});
    } else {
      decider = emie;
      Object.assign(merged, {compatMode: 'Default', openIn: 'None'});
    }
    if (decider.doNotTransition) merged.openIn = 'None';
    merged.source = [emie, docMode].filter(Boolean).flatMap((e) => e.source);
    out.push(merged);
  }
  return out;
}

// Host labels first, then a named port, then the path's length (an exact
// path above a prefix of the same length), then a named protocol.
function specificity(e) {
  return e.host.split('.').length * 1e6 + (e.port !== null ? 5e5 : 0) +
      (e.path ? e.path.length * 2 + (e.exact ? 1 : 0) : 0) + (e.scheme ? 0.5 : 0);
}

function pathMatches(e, path) {
  if (e.path === null) return true;
  if (e.exact) return path === e.path;
  return path === e.path || path.startsWith(e.path + '/');
}

/**
 * The matcher of a list that readSiteList read without errors.
 * @param {ReturnType<typeof readSiteList>} list
 */
export function compileSiteList(list) {
  const warnings = [];
  let entries;
  if (list.schema === 1) {
    entries = mergeV1(list.entries, warnings);
  } else {
    entries = [];
    const seen = new Map();
    for (const e of list.entries) {
      const key = keyOf(e);
      if (seen.has(key)) {
        warnings.push({line: e.line, message: `"${e.url}" is already listed (line ${seen.get(key).line}): the first counts`});
        continue;
      }
      seen.set(key, e);
      entries.push(e);
    }
  }
  const byHost = new Map();
  for (const e of entries) {
    e.rank = specificity(e);
    e.ie = e.openIn === 'IE11';
    e.emulation = COMPAT_MODES[e.compatMode] ?? null;
    const bucket = byHost.get(e.host);
    if (bucket) bucket.push(e);
    else byHost.set(e.host, [e]);
  }
  for (const bucket of byHost.values()) bucket.sort((a, b) => b.rank - a.rank);
  const cookies = list.cookies.slice();

  /** The entry that decides for the address, or null when none names it. */
  const decide = (url) => {
    const a = typeof url === 'string' ? addressParts(url) : url;
    if (!a) return null;
    const ip = IP_HOST.test(a.host);
    let host = a.host;
    for (;;) {
      const bucket = byHost.get(host);
      if (bucket) {
        for (const e of bucket) {
          if ((e.scheme === null || e.scheme === a.scheme) && (e.port === null || e.port === a.port) &&
              pathMatches(e, a.path)) {
            return e;
          }
        }
      }
      const dot = host.indexOf('.');
      if (ip || dot === -1) return null;
      host = host.slice(dot + 1);
    }
  };

  return {
    schema: list.schema,
    version: list.version,
    entries,
    cookies,
    warnings,
    decide,
    /**
     * Whether a cookie the IE engine set may go to the browser: always when
     * the list has no shared-cookie entries; otherwise when an entry names
     * it (name, and host for a host-only cookie or domain for a domain one).
     * @param {{name: string, host: string, hostOnly: boolean}} cookie
     */
    cookieShared(cookie) {
      if (!cookies.length) return true;
      const host = String(cookie.host || '').toLowerCase().replace(/^\./, '');
      return cookies.some((c) => c.toBrowser && c.name === cookie.name && c.host === host &&
                                 c.hostOnly === Boolean(cookie.hostOnly));
    },
  };
}

/** One line naming an entry, for "Try an address" and check.js. */
export function describeEntry(e) {
  if (!e) return 'no entry of the site list';
  return e.source.map((s) => `${s.what} (line ${s.line})`).join(' + ');
}

/**
 * What the list does with an address: {listed, ie, compatMode, emulation,
 * allowRedirect, entry}. `redirected` true: the navigation came through a
 * redirect chain, which goes into IE only when the deciding entry has
 * allow-redirect.
 */
export function siteListVerdict(matcher, url, {redirected = false} = {}) {
  const entry = matcher.decide(url);
  if (!entry) return {listed: false, ie: false, compatMode: null, emulation: null, allowRedirect: false, entry: null};
  return {listed: true, ie: entry.ie && (!redirected || entry.allowRedirect), compatMode: entry.compatMode,
          emulation: entry.emulation, allowRedirect: entry.allowRedirect, entry};
}

const esc = (t) => t.replace(/[\\^$.|?*+()[\]{}]/g, '\\$&');
// Room under declarativeNetRequest's 1000 regular-expression rules, beside quillent's own rules.
export const MAX_REGEX_RULES = 900;

/**
 * The browser's redirect rules for a compiled list: the more specific an
 * entry the higher its priority (base + 1, base + 2, … with no gaps), so that the browser picks
 * the entry decide() picks. Entries that are a bare host share one rule per
 * number of host labels and action (requestDomains covers the host and the
 * hosts below it, as the schema does); an entry with a port, path or
 * protocol is a rule of its own. Returns {rules, regexCount, left, top}:
 * `left` counts the entries beyond MAX_REGEX_RULES, which only the
 * navigation check sees; `top` is the highest priority given (`base` when
 * there is no rule).
 */
export function siteListDnrRules(matcher, iePageUrl, {firstId = 1, base = 10} = {}) {
  const groups = new Map();
  const single = [];
  for (const e of matcher.entries) {
    if (e.port === null && e.path === null && e.scheme === null && !IP_HOST.test(e.host)) {
      const labels = e.host.split('.').length;
      const key = `${labels}|${e.ie}`;
      let g = groups.get(key);
      if (!g) groups.set(key, (g = {labels, ie: e.ie, hosts: []}));
      g.hosts.push(e.host);
    } else {
      single.push(e);
    }
  }
  const rules = [];
  let id = firstId;
  let regexCount = 0;
  const ranks = [...new Set(matcher.entries.map((e) => e.rank).concat(
      matcher.entries.map((e) => e.host.split('.').length * 1e6)))].sort((a, b) => a - b);
  const dense = new Map(ranks.map((r, i) => [r, i + 1]));
  const priorityOf = (rank) => base + dense.get(rank);
  const action = (ie) => (ie ? {type: 'redirect', redirect: {regexSubstitution: iePageUrl + '#\\0'}} : {type: 'allow'});
  for (const g of groups.values()) {
    rules.push({id: id++, priority: priorityOf(g.labels * 1e6), action: action(g.ie),
                condition: {regexFilter: '^https?://.*$', requestDomains: g.hosts, resourceTypes: ['main_frame']}});
    ++regexCount;
  }
  single.sort((a, b) => b.rank - a.rank);
  let left = 0;
  for (const e of single) {
    if (regexCount >= MAX_REGEX_RULES) {
      ++left;
      continue;
    }
    const host = IP_HOST.test(e.host) ? esc(e.host) : `(?:[^/?#@:]*\\.)?${esc(e.host)}`;
    const port = e.port !== null ? `:${e.port}` : '(?::[0-9]+)?';
    const path = e.path === null ? '(?:[/?#].*)?' : esc(e.path) + (e.exact ? '(?:[?#].*)?' : '(?:[/?#].*)?');
    const scheme = e.scheme ? esc(e.scheme) : 'https?';
    rules.push({id: id++, priority: priorityOf(e.rank), action: action(e.ie),
                condition: {regexFilter: `^${scheme}://(?:[^/?#@]*@)?${host}${port}${path}$`, isUrlFilterCaseSensitive: false,
                            resourceTypes: ['main_frame']}});
    ++regexCount;
  }
  return {rules, regexCount, left, top: rules.reduce((m, r) => Math.max(m, r.priority), base)};
}

/**
 * Whether a newly fetched list replaces the one in use (the last good one,
 * kept in chrome.storage.local as {text, version, ...}): only a list read
 * without errors whose version is not lower than the one in use. The
 * answer's `error` is for the options page ({line, message}); the one in
 * use stays whole whenever `take` is false.
 * @param {{version: number}|null} current
 * @param {string} text
 */
export function acceptSiteList(current, text) {
  const list = readSiteList(text);
  if (!list.ok) return {take: false, list, error: list.errors[0]};
  if (current && typeof current.version === 'number' && list.version < current.version) {
    return {take: false, list,
            error: {line: 1, message: `version ${list.version} is lower than version ${current.version} in use: not taken`}};
  }
  return {take: true, list, error: null};
}
