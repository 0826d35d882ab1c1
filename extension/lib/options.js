// The options an administrator can set by group policy, their defaults,
// and what they change. The user's own choices (chrome.storage.sync) count
// where no policy sets the option or the list.

/** Every policy option with its default and what it does. */
export const OPTIONS = [
  {name: 'auto_mode', default: 1,
   text: 'Open matching addresses in an IE tab by themselves, and leave IE when an IE tab goes to another address'},
  {name: 'compatible', default: 0,
   text: 'Document mode of the IE engine (a FEATURE_BROWSER_EMULATION number such as 11001); 0 leaves the host\'s own'},
  {name: 'sync_cookie', default: 1, text: 'Share cookies between the browser and the IE engine'},
  {name: 'dev_tools', default: 1, text: 'F12 opens the IE developer tools'},
  {name: 'favicon', default: 1, text: 'Show the site\'s icon the browser knows on IE tabs'},
  {name: 'force_popup_tab', default: 0, text: 'Open pop-up windows of IE pages as tabs'},
  {name: 'new_tab_ie_mode', default: 0, text: 'Tabs opened from an IE page stay IE tabs'},
  {name: 'show_banner', default: 1, text: 'Show the banner above IE pages'},
];

export const OPTION_NAMES = OPTIONS.map((o) => o.name);

function asNumber(value) {
  if (typeof value === 'boolean') return value ? 1 : 0;
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.trunc(value) : undefined;
}

function asList(value) {
  return Array.isArray(value) ? value.filter((t) => typeof t === 'string') : undefined;
}

/**
 * The policy text of host_group_policies read into options and lists; null
 * when there is no policy ("" or text that is no object).
 * @param {string} ret
 */
export function parsePolicies(ret) {
  if (typeof ret !== 'string' || !ret.trim()) return null;
  let parsed;
  try {
    parsed = JSON.parse(ret);
  } catch (error) {
    return null;
  }
  const option = parsed && typeof parsed === 'object' ? parsed.option : null;
  if (!option || typeof option !== 'object') return null;
  const out = {options: {}};
  for (const name of OPTION_NAMES) {
    const n = asNumber(option[name]);
    if (n !== undefined) out.options[name] = n;
  }
  for (const list of ['rules', 'ex_rules']) {
    const items = asList(option[list]);
    if (items && items.length) out[list] = items;
  }
  // The Enterprise Mode site list: its address or file path, and its refresh interval in minutes.
  if (typeof option.site_list === 'string' && option.site_list.trim()) out.site_list = option.site_list.trim();
  const refresh = asNumber(option.site_list_refresh);
  if (refresh) out.site_list_refresh = refresh;
  return out;
}

/**
 * What is in effect: policy first, then the user's choice, then the default;
 * `locked` names what the policy sets.
 * @param {{options: object, rules?: string[], ex_rules?: string[]}|null} policy
 * @param {{options?: object, rules?: string[], ex_rules?: string[]}|null} user
 */
export function effectiveSettings(policy, user) {
  const options = {};
  const locked = [];
  for (const {name, default: fallback} of OPTIONS) {
    const fromPolicy = policy ? asNumber(policy.options?.[name]) : undefined;
    const fromUser = asNumber(user?.options?.[name]);
    if (fromPolicy !== undefined) locked.push(name);
    options[name] = fromPolicy ?? fromUser ?? fallback;
  }
  const lists = {};
  for (const list of ['rules', 'ex_rules']) {
    const fromPolicy = policy ? asList(policy[list]) : undefined;
    if (fromPolicy) locked.push(list);
    lists[list] = fromPolicy ?? asList(user?.[list]) ?? [];
  }
  return {options, rules: lists.rules, ex_rules: lists.ex_rules, locked};
}

/** Members of host_create that come from the options. */
export function createOptions(options) {
  return {banner: options.show_banner !== 0, f12: options.dev_tools !== 0};
}

/** The host_set_emulation mode to send before the first frame, or null. */
export function emulationMode(options) {
  return options.compatible > 0 ? options.compatible : null;
}

/**
 * How a window opened by an IE page is shown: a tab, or a pop-up window
 * when the page asked for one and force_popup_tab is off.
 */
export function newWindowPlacement(options, popup) {
  return popup && !options.force_popup_tab ? 'popup' : 'tab';
}

/** Whether a tab that an IE page asks for is an IE tab. */
export function newTabIsIe(options, forceIe) {
  return forceIe || options.new_tab_ie_mode !== 0;
}

/**
 * Whether an IE tab whose page goes to `url` leaves IE (auto_mode), given
 * whether the address is an IE address and whether the user chose IE for
 * the tab himself (then it stays).
 */
export function leavesOnNavigate(options, {isIe, chosen, url}) {
  if (!options.auto_mode || chosen || isIe) return false;
  return /^https?:\/\//i.test(url);
}
