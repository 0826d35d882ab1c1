// Which engine shows an address, and who decided: the site list and
// quillent's own rules together.
//   1. only http(s) addresses are ever IE addresses;
//   2. an "ex_rules" match keeps the address in the browser, whatever the
//      site list says;
//   3. an address the site list names is decided by its entry: open-in
//      IE11 an IE tab in the entry's compat-mode, None/MSEdge/excluded the
//      browser (also when a rule names the address);
//   4. otherwise a "rules" match: an IE tab in the default mode.
// A navigation at the end of a redirect chain goes to IE by the site list
// only when its entry has allow-redirect.
import {decide as decideRules} from './rules.js';
import {siteListVerdict, describeEntry} from './site_list.js';

/**
 * @param {string} url
 * @param {{rules: string[], ex_rules: string[]}} settings
 * @param {object|null} matcher the compiled site list (compileSiteList), or null
 * @returns {{ie: boolean, emulation: number|null, compatMode: string|null, by: 'none'|'ex_rules'|'site_list'|'rules', entry: string}}
 */
export function decideAddress(url, settings, matcher, {redirected = false} = {}) {
  const none = {ie: false, emulation: null, compatMode: null, by: 'none', entry: ''};
  if (typeof url !== 'string' || !/^https?:\/\//i.test(url)) return none;
  const own = decideRules(url, settings);
  if (own.exception) return {...none, by: 'ex_rules', entry: own.exception.text};
  // Without all of the administrator's exceptions nothing opens in IE by itself (options.js, failSafe).
  if (settings.failSafe) return {...none, by: 'ex_rules', entry: '(the administrator\'s exceptions could not all be read)'};
  if (matcher) {
    const v = siteListVerdict(matcher, url, {redirected});
    if (v.listed) {
      return {ie: v.ie, emulation: v.ie ? v.emulation : null, compatMode: v.compatMode, by: 'site_list',
              entry: describeEntry(v.entry)};
    }
  }
  if (own.rule) return {ie: true, emulation: null, compatMode: null, by: 'rules', entry: own.rule.text};
  return none;
}

/** One line for "Try an address". */
export function describeDecision(d) {
  const where = d.ie ? `opens in an IE tab${d.emulation ? ` in ${d.compatMode} (emulation ${d.emulation})` : ''}`
      : 'stays in the browser';
  if (d.by === 'ex_rules') return `${where}: the exception ${d.entry}`;
  if (d.by === 'site_list') return `${where}: the site list's ${d.entry}`;
  if (d.by === 'rules') return `${where}: the rule ${d.entry}`;
  return `${where}: no rule and no site-list entry names it`;
}
