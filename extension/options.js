// The options page: the user's options in chrome.storage.sync, the user's
// rules in chrome.storage.local (sync holds too little for long lists);
// what the administrator set by policy is shown and cannot be changed.
import {OPTIONS, EMULATION_MODES} from './lib/options.js';
import {compileRules, decide} from './lib/rules.js';
import {exportRules, importRules, FILE_NAME} from './lib/rules_file.js';
import {userText} from './lib/texts.js';
import {readSiteList, compileSiteList} from './lib/site_list.js';
import {decideAddress, describeDecision} from './lib/decide.js';

const $ = (id) => document.getElementById(id);
const LOCKED_TEXT = 'set by your administrator';
let current = null;
let report = null;
let siteMatcher = null;

// The site list in use and how its last reading went (chrome.storage.local, kept by the worker).
async function showSiteList(policies) {
  const {siteList, siteListStatus} = await chrome.storage.local.get(['siteList', 'siteListStatus']);
  const list = siteList?.text ? readSiteList(siteList.text) : null;
  siteMatcher = list?.ok ? compileSiteList(list) : null;
  const source = policies?.site_list;
  $('site-list').hidden = !source;
  if (!source) return;
  $('site-list-source').textContent = `From ${source}, read again every ${policies.site_list_refresh || 120} minutes.`;
  $('site-list-state').textContent = siteMatcher
    ? `In use: version ${siteMatcher.version}, ${siteMatcher.entries.length} entries (schema v.${siteMatcher.schema}).`
    : 'No site list in use yet.';
  const error = siteListStatus?.error;
  $('site-list-error').hidden = !error;
  $('site-list-error').textContent = error
    ? `Last reading (${new Date(siteListStatus.checkedAt).toLocaleString()}): ${error.line ? `line ${error.line}: ` : ''}${error.message}` +
      (siteMatcher ? ' The list in use stays.' : '')
    : '';
}

function lines(text) {
  return text.split('\n').map((t) => t.trim()).filter(Boolean);
}

// The entries of a list that cannot be used, each with the reason; and
// those the browser's own rules do not hold (in force by the extension's check).
function showInvalid(list) {
  const bad = compileRules({[list]: lines($(list).value)}).unusable.filter((u) => u.list === list);
  const box = $(`${list}-invalid`);
  box.hidden = !bad.length;
  box.replaceChildren();
  if (bad.length) {
    box.append(`${bad.length === 1 ? 'This line is no rule and is' : `These ${bad.length} lines are no rules and are`} left out:`);
    const items = document.createElement('ul');
    for (const {text, why} of bad) {
      const item = document.createElement('li');
      const code = document.createElement('code');
      code.textContent = text;
      item.append(code, ` — ${why}`);
      items.append(item);
    }
    box.append(items);
  }
  const note = $(`${list}-worker`);
  if (!note) return;
  const held = (report?.inWorker ?? []).filter((r) => r.list === list);
  const refused = (report?.refused ?? []).filter((r) => r.list === list);
  note.hidden = !held.length;
  note.textContent = held.length ? `${held.length} of these rules are checked by the extension itself, not by the ` +
      'browser\'s redirect rules (their limits, or the browser refused them' +
      (refused.length ? `: ${refused.slice(0, 10).map((r) => `${r.text} — ${r.why}`).join('; ')}` +
        (refused.length > 10 ? ` and ${refused.length - 10} more` : '') : '') +
      '): they are in force, but the site gets the first request before the IE tab opens.' : '';
}

function optionRow({name, text}, value, locked) {
  const row = document.createElement('div');
  row.className = 'option';
  let input;
  if (name === 'compatible') {
    input = document.createElement('select');
    for (const {value: mode, text: label} of [{value: 0, text: 'None set: the one last set stays'}, ...EMULATION_MODES]) {
      const choice = document.createElement('option');
      choice.value = String(mode);
      choice.textContent = label;
      input.append(choice);
    }
    input.value = String(value);
  } else {
    input = document.createElement('input');
    input.type = 'checkbox';
    input.checked = value !== 0;
  }
  input.id = `option-${name}`;
  input.disabled = locked;
  const label = document.createElement('label');
  label.htmlFor = input.id;
  label.textContent = text;
  // A drop-down reads after its caption, a checkbox before it.
  if (name === 'compatible') row.append(label, input);
  else row.append(input, label);
  if (locked) {
    const note = document.createElement('span');
    note.className = 'locked';
    note.textContent = LOCKED_TEXT;
    row.append(note);
  }
  return row;
}

const REASONS = {too_long: 'longer than 8192 characters', not_text: 'not a text', unreadable: 'could not be read'};

// What could not be taken of the administrator's settings, in words.
function policyProblems(policies, policyError, settings) {
  const lines = [];
  if (policyError) lines.push(`The administrator's settings could not be read (${policyError}); those read before stay in force.`);
  for (const n of policies?.notes ?? []) {
    const list = n.list === 'ex_rules' ? 'exception' : 'rule';
    lines.push(`The administrator's ${list} "${n.name}" is not used: ${REASONS[n.reason] ?? n.reason}.`);
  }
  if (policies?.notesLeftOut) lines.push(`${policies.notesLeftOut} more of the administrator's entries are not used.`);
  if (settings.failSafe) lines.push('Because an exception of the administrator\'s is missing, no address opens in an IE tab by a rule.');
  return lines;
}

function render({settings, hostVersion, policies, policyError, rules}) {
  current = settings;
  report = rules ?? null;
  const problems = policyProblems(policies, policyError, settings);
  $('policy-problems').hidden = !problems.length;
  $('policy-problems').textContent = problems.join('\n');
  const locked = new Set(settings.locked);
  for (const list of ['rules', 'ex_rules']) {
    $(list).value = settings[list].join('\n');
    $(list).disabled = locked.has(list);
    $(list).title = locked.has(list) ? LOCKED_TEXT : '';
    const label = document.querySelector(`label[for=${list}]`);
    label.querySelector('.locked')?.remove();
    if (locked.has(list)) {
      const note = document.createElement('span');
      note.className = 'locked';
      note.textContent = ` ${LOCKED_TEXT}`;
      label.append(note);
    }
    showInvalid(list);
  }
  $('options').replaceChildren(...OPTIONS.map((o) => optionRow(o, settings.options[o.name], locked.has(o.name))));
  $('policy-note').hidden = !locked.size;
  $('host').textContent = hostVersion ? `quillent.exe ${hostVersion} is running.` : 'quillent.exe is started when an IE tab needs it.';
  probe();
  showSiteList(policies).then(probe, () => {});
}

function probe() {
  const url = $('probe').value.trim();
  if (!url) {
    $('probe-result').textContent = '';
    return;
  }
  const lists = {rules: lines($('rules').value), ex_rules: lines($('ex_rules').value)};
  // The same matcher as the service worker's.
  // An address typed without its scheme is an http one, as the address bar takes it.
  const address = /^[a-z][a-z0-9+.-]*:(?!\d)/i.test(url) ? url : `http://${url}`;
  // An address the site list decides: its entry, with its line.
  const bySiteList = siteMatcher ? decideAddress(address, {...current, ...lists}, siteMatcher) : null;
  if (bySiteList?.by === 'site_list') {
    $('probe-result').textContent = describeDecision(bySiteList);
    return;
  }
  const {ie, rule, exception} = decide(address, lists);
  let text = ie ? `opens in an IE tab (rule ${rule.text})` : 'stays in the browser';
  if (exception) text += ` (never in IE: ${exception.text})`;
  else if (!ie) text += ' (no rule names it)';
  $('probe-result').textContent = text;
}

async function save() {
  const locked = new Set(current.locked);
  const stored = await chrome.storage.sync.get(['options']);
  const options = {...(stored.options ?? {})};
  for (const {name} of OPTIONS) {
    if (locked.has(name)) continue;
    const input = $(`option-${name}`);
    options[name] = input.type === 'checkbox' ? (input.checked ? 1 : 0) : Math.max(0, Math.trunc(Number(input.value) || 0));
    if (name === 'compatible' && !EMULATION_MODES.some((m) => m.value === options[name])) options[name] = 0;
  }
  const lists = {};
  for (const list of ['rules', 'ex_rules']) if (!locked.has(list)) lists[list] = lines($(list).value);
  await chrome.storage.sync.set({options});
  await chrome.storage.local.set(lists);
  $('saved').textContent = 'Saved.';
}

// A browser's storage message in words for the user.
function notSaved(error) {
  const text = String(error?.message ?? error);
  if (/quota/i.test(text)) return 'Not saved: the browser has no room left for the extension\'s settings.';
  return 'Not saved: the browser did not take the settings.';
}

function exportFile() {
  const lists = {rules: lines($('rules').value), ex_rules: lines($('ex_rules').value)};
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([exportRules(lists)], {type: 'application/json'}));
  link.download = FILE_NAME;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function importFile(file) {
  const read = importRules(await file.text());
  if (read.error) {
    $('saved').textContent = read.error;
    return;
  }
  const locked = new Set(current.locked);
  const taken = [];
  for (const list of ['rules', 'ex_rules']) {
    if (!read[list]) continue;
    if (locked.has(list)) {
      taken.push(`${list === 'rules' ? 'the rules' : 'the exceptions'} are set by your administrator and were not changed`);
      continue;
    }
    $(list).value = read[list].join('\n');
    showInvalid(list);
    taken.push(`${read[list].length} ${list === 'rules' ? 'rules' : 'exceptions'} read`);
  }
  probe();
  $('saved').textContent = `From ${file.name}: ${taken.join(', ')}. Save to keep them.`;
}

async function load(type = 'settings') {
  const answer = await chrome.runtime.sendMessage({type});
  if (answer?.settings) render(answer);
  // The settings shown stay the last ones read: say why no new ones came.
  if (type === 'refresh-policies') {
    $('refresh-result').textContent = answer?.error ? `The administrator's settings were not read: ${answer.error}`
      : 'The administrator\'s settings were read.';
  }
}

$('save').addEventListener('click', () => save().catch((e) => {
  $('saved').textContent = notSaved(e);
}));
$('export').addEventListener('click', exportFile);
$('import').addEventListener('click', () => $('import-file').click());
$('import-file').addEventListener('change', () => {
  const [file] = $('import-file').files;
  if (file) importFile(file).finally(() => { $('import-file').value = ''; });
});
$('refresh').addEventListener('click', () => load('refresh-policies').catch((e) => {
  $('refresh-result').textContent = `The administrator's settings were not read: ${userText(e)}`;
}));
// A long list is read again once the typing pauses.
let pending = null;
for (const list of ['rules', 'ex_rules']) $(list).addEventListener('input', () => {
  $('saved').textContent = '';
  clearTimeout(pending);
  pending = setTimeout(() => {
    showInvalid(list);
    probe();
  }, 150);
});
$('probe').addEventListener('input', probe);
load();
