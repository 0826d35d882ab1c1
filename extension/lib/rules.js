// Which addresses open with the Internet Explorer engine. A rule is one of:
//   intranet.example          that host (any port, http or https)
//   *.corp.example            that host and every host below it
//   http://old.example/app/*  a whole URL; each * stands for any text
// An address that matches an "ex_rules" entry never opens in IE, whatever
// the "rules" say. The same regular expressions serve the page matching
// here and the browser's redirect rules (RE2), so they use only syntax
// both understand.

const HOST = /^[a-z0-9-]+(?:\.[a-z0-9-]+)*$/i;
const DOMAIN = /^\*\.([a-z0-9-]+(?:\.[a-z0-9-]+)*)$/i;
// What may follow the host: a port, then the rest of the address.
const AFTER_HOST = '(?::[0-9]+)?(?:[/?#].*)?$';
const SCHEME = '^https?://(?:[^/?#@]*@)?';

function escapeRegex(text) {
  return text.replace(/[\\^$.|?*+()[\]{}]/g, '\\$&');
}

/**
 * The kind and expression of one rule text; null for a text that is no rule.
 * @param {string} text
 * @returns {{kind: 'host'|'domain'|'pattern', text: string, regex: string}|null}
 */
export function parseRule(text) {
  if (typeof text !== 'string') return null;
  const rule = text.trim();
  if (!rule || /\s/.test(rule)) return null;
  if (HOST.test(rule)) {
    return {kind: 'host', text: rule, regex: SCHEME + escapeRegex(rule.toLowerCase()) + AFTER_HOST};
  }
  const domain = DOMAIN.exec(rule);
  if (domain) {
    return {kind: 'domain', text: rule,
            regex: SCHEME + '(?:[^/?#@:]*\\.)?' + escapeRegex(domain[1].toLowerCase()) + AFTER_HOST};
  }
  if (!rule.includes('/')) return null;
  // A pattern without a scheme stands for both http and https.
  const pattern = rule.includes('://') ? rule : '*://' + rule;
  if (!/^(?:\*|https?):\/\//i.test(pattern)) return null;
  return {kind: 'pattern', text: rule,
          regex: '^' + pattern.split('*').map(escapeRegex).join('.*') + '$'};
}

/** The rules of a list that parse, in order, without repeats. */
export function parseRules(list) {
  const seen = new Set();
  const out = [];
  for (const text of Array.isArray(list) ? list : []) {
    const rule = parseRule(text);
    if (rule && !seen.has(rule.regex)) {
      seen.add(rule.regex);
      out.push(rule);
    }
  }
  return out;
}

/** The entries of a list that are no rule (for the options page). */
export function invalidRules(list) {
  return (Array.isArray(list) ? list : []).filter((t) => String(t).trim() && !parseRule(t));
}

function matchesAny(rules, url) {
  return rules.some((rule) => new RegExp(rule.regex, 'i').test(url));
}

/**
 * True when the address is to be shown with the IE engine.
 * @param {string} url
 * @param {{rules: string[], ex_rules: string[]}} lists
 */
export function isIeAddress(url, lists) {
  if (typeof url !== 'string' || !/^https?:\/\//i.test(url)) return false;
  if (matchesAny(parseRules(lists.ex_rules), url)) return false;
  return matchesAny(parseRules(lists.rules), url);
}

export const REDIRECT_PRIORITY = 1;
export const EXCEPTION_PRIORITY = 2;
// A tab the user took out of IE keeps its pages in the browser.
export const LEFT_TAB_PRIORITY = 3;

/**
 * The browser's redirect rules for the lists: each "rules" entry sends a
 * top-level navigation to the IE page, each "ex_rules" entry lets it through.
 * @param {{rules: string[], ex_rules: string[]}} lists
 * @param {string} iePageUrl the IE page's address, e.g. chrome-extension://<id>/ie.html
 */
export function redirectRules(lists, iePageUrl) {
  const out = [];
  let id = 1;
  for (const rule of parseRules(lists.rules)) {
    out.push({
      id: id++, priority: REDIRECT_PRIORITY,
      action: {type: 'redirect', redirect: {regexSubstitution: iePageUrl + '#\\0'}},
      condition: {regexFilter: rule.regex, isUrlFilterCaseSensitive: false, resourceTypes: ['main_frame']},
    });
  }
  for (const rule of parseRules(lists.ex_rules)) {
    out.push({
      id: id++, priority: EXCEPTION_PRIORITY, action: {type: 'allow'},
      condition: {regexFilter: rule.regex, isUrlFilterCaseSensitive: false, resourceTypes: ['main_frame']},
    });
  }
  return out;
}

/** The session rule that keeps a tab's navigations out of IE. */
export function leftTabRule(tabId) {
  return {id: 1000000 + tabId, priority: LEFT_TAB_PRIORITY, action: {type: 'allow'},
          condition: {tabIds: [tabId], resourceTypes: ['main_frame']}};
}
