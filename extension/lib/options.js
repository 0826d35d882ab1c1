// The options an administrator can set by group policy, their defaults,
// and what they change. The user's own choices (options in chrome.storage.sync,
// lists in chrome.storage.local) count where no policy sets the option or the list.

/** Every policy option with its default and what it does. */
export const OPTIONS = [
  {name: 'auto_mode', default: 1,
   text: 'Open matching addresses in an IE tab by themselves, and leave IE when an IE tab goes to another address'},
  {name: 'compatible', default: 0, text: 'Document mode of IE pages'},
  {name: 'sync_cookie', default: 1, text: 'Share cookies between the browser and the IE engine'},
  {name: 'dev_tools', default: 1, text: 'F12 opens the IE developer tools'},
  {name: 'favicon', default: 1, text: 'Show the site\'s icon the browser knows on IE tabs'},
  {name: 'force_popup_tab', default: 0, text: 'Open pop-up windows of IE pages as tabs'},
  {name: 'new_tab_ie_mode', default: 0, text: 'Tabs opened from an IE page stay IE tabs'},
  {name: 'show_banner', default: 1, text: 'Show the banner above IE pages'},
];

export const OPTION_NAMES = OPTIONS.map((o) => o.name);

/**
 * The engine's document modes (FEATURE_BROWSER_EMULATION numbers), the same
 * list as quillent.exe's and the administrators' template: no other number
 * is ever sent with host_set_emulation. 0 sets none.
 */
export const EMULATION_MODES = [
  {value: 7000, text: 'IE 7: IE 7 standards mode for pages with a <!DOCTYPE>'},
  {value: 8000, text: 'IE 8: IE 8 standards mode for pages with a <!DOCTYPE>'},
  {value: 8888, text: 'IE 8 standards mode for every page'},
  {value: 9000, text: 'IE 9: IE 9 standards mode for pages with a <!DOCTYPE>'},
  {value: 9999, text: 'IE 9 standards mode for every page'},
  {value: 10000, text: 'IE 10: IE 10 standards mode for pages with a <!DOCTYPE>'},
  {value: 10001, text: 'IE 10 standards mode for every page'},
  {value: 11000, text: 'IE 11: IE 11 edge mode for pages with a <!DOCTYPE>'},
  {value: 11001, text: 'IE 11 edge mode for every page'},
];
// What "compatible" 1 meant to the first template ("on"): the engine's own
// default, IE 7 mode.
export const LEGACY_COMPATIBLE_ON = 7000;

/** The document mode a "compatible" value stands for: one of EMULATION_MODES, or 0 for none. */
export function documentMode(value) {
  if (value === 1) return LEGACY_COMPATIBLE_ON;
  return EMULATION_MODES.some((m) => m.value === value) ? value : 0;
}

/** The policy text could not be read: the settings read before stay in force. */
export class PolicyError extends Error {
  constructor(message) {
    super(message);
    this.name = 'PolicyError';
  }
}

function asNumber(value) {
  if (typeof value === 'boolean') return value ? 1 : 0;
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.trunc(value) : undefined;
}

function asList(value) {
  return Array.isArray(value) ? value.filter((t) => typeof t === 'string') : undefined;
}

function asNote(note) {
  if (!note || typeof note !== 'object') return null;
  const text = (v) => (typeof v === 'string' ? v.slice(0, 200) : '');
  return {list: text(note.list), name: text(note.name), reason: text(note.reason), bytes: asNumber(note.bytes) ?? 0};
}

/**
 * The policy text of host_group_policies (the whole text, or one part of
 * it) read into options, lists and notes. null when there is no policy
 * (""). A text that is not a policy ("too_large", not JSON, no "option")
 * throws a PolicyError: it must never read as "no policy".
 * @param {string} ret
 */
export function parsePolicies(ret) {
  if (typeof ret !== 'string') throw new PolicyError('quillent.exe gave no answer about the administrator\'s settings');
  if (!ret.trim()) return null;
  if (ret === 'too_large') {
    throw new PolicyError('the administrator\'s settings are too large for this version of quillent.exe to send');
  }
  let parsed;
  try {
    parsed = JSON.parse(ret);
  } catch (error) {
    throw new PolicyError('quillent.exe answered with something that is not the administrator\'s settings');
  }
  const option = parsed && typeof parsed === 'object' ? parsed.option : null;
  if (!option || typeof option !== 'object' || Array.isArray(option)) {
    throw new PolicyError('quillent.exe answered with something that is not the administrator\'s settings');
  }
  const out = {options: {}};
  for (const name of OPTION_NAMES) {
    const n = asNumber(option[name]);
    if (n !== undefined) out.options[name] = n;
  }
  // A list the administrator set is there even when empty: it is locked.
  for (const list of ['rules', 'ex_rules']) {
    const items = asList(option[list]);
    if (items) out[list] = items;
  }
  const notes = Array.isArray(parsed.notes) ? parsed.notes.map(asNote).filter(Boolean) : [];
  const left = asNumber(parsed.notes_left_out) ?? 0;
  if (notes.length || left) {
    out.notes = notes;
    if (left) out.notesLeftOut = left;
  }
  if (Number.isInteger(parsed.parts) && parsed.parts >= 1) {
    out.part = Number.isInteger(parsed.part) ? parsed.part : -1;
    out.parts = parsed.parts;
    out.digest = typeof parsed.digest === 'string' ? parsed.digest : '';
  }
  // The Enterprise Mode site list: its address or file path, and its refresh interval in minutes.
  if (typeof option.site_list === 'string' && option.site_list.trim()) out.site_list = option.site_list.trim();
  const refresh = asNumber(option.site_list_refresh);
  if (refresh) out.site_list_refresh = refresh;
  return out;
}

/** The parts of one reading put together (they agree on options and notes). */
export function joinPolicyParts(parts) {
  const [first] = parts;
  const out = {options: first.options};
  for (const list of ['rules', 'ex_rules']) {
    if (first[list]) out[list] = parts.flatMap((p) => p[list] ?? []);
  }
  if (first.notes) out.notes = first.notes;
  if (first.notesLeftOut) out.notesLeftOut = first.notesLeftOut;
  if (first.site_list) out.site_list = first.site_list;
  if (first.site_list_refresh) out.site_list_refresh = first.site_list_refresh;
  return out;
}

/**
 * Whether an exception of the administrator's could not be read (a note on
 * "ex_rules", or notes left uncounted): then no address may go to IE by a
 * rule, since it might be one the exception keeps out.
 */
export function exceptionsIncomplete(policy) {
  return Boolean(policy && (policy.notesLeftOut || policy.notes?.some((n) => n.list === 'ex_rules')));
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
  options.compatible = documentMode(options.compatible);
  const lists = {};
  for (const list of ['rules', 'ex_rules']) {
    const fromPolicy = policy ? asList(policy[list]) : undefined;
    if (fromPolicy) locked.push(list);
    lists[list] = fromPolicy ?? asList(user?.[list]) ?? [];
  }
  // Fail safe: with an exception of the administrator's missing, no rule
  // sends an address to IE.
  const failSafe = exceptionsIncomplete(policy);
  if (failSafe) {
    lists.rules = [];
    if (!locked.includes('rules')) locked.push('rules');
  }
  return {options, rules: lists.rules, ex_rules: lists.ex_rules, locked, failSafe};
}

/** Members of host_create that come from the options. */
export function createOptions(options) {
  return {banner: options.show_banner !== 0, f12: options.dev_tools !== 0};
}

/** The host_set_emulation mode to send before the first frame, or null: only a mode the engine knows. */
export function emulationMode(options) {
  const mode = documentMode(options.compatible);
  return mode > 0 ? mode : null;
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
