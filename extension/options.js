// The options page: the user's rules and options in chrome.storage.sync;
// what the administrator set by policy is shown and cannot be changed.
import {OPTIONS} from './lib/options.js';
import {invalidRules} from './lib/rules.js';
import {readSiteList, compileSiteList} from './lib/site_list.js';
import {decideAddress, describeDecision} from './lib/decide.js';

const $ = (id) => document.getElementById(id);
const LOCKED_TEXT = 'set by your administrator';
let current = null;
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

function showInvalid(list) {
  const bad = invalidRules(lines($(list).value));
  $(`${list}-invalid`).hidden = !bad.length;
  $(`${list}-invalid`).textContent = bad.length ? `Not rules, left out: ${bad.join(', ')}` : '';
}

function optionRow({name, text}, value, locked) {
  const row = document.createElement('div');
  row.className = 'option';
  const input = document.createElement('input');
  input.id = `option-${name}`;
  if (name === 'compatible') {
    input.type = 'number';
    input.min = '0';
    input.value = String(value);
  } else {
    input.type = 'checkbox';
    input.checked = value !== 0;
  }
  input.disabled = locked;
  const label = document.createElement('label');
  label.htmlFor = input.id;
  label.textContent = text;
  row.append(input, label);
  if (locked) {
    const note = document.createElement('span');
    note.className = 'locked';
    note.textContent = LOCKED_TEXT;
    row.append(note);
  }
  return row;
}

function render({settings, hostVersion, policies}) {
  current = settings;
  const policiesOf = policies;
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
  showSiteList(policiesOf).then(probe, () => {});
  $('host').textContent = hostVersion ? `quillent.exe ${hostVersion} is running.` : 'quillent.exe is started when an IE tab needs it.';
  probe();
}

function probe() {
  const url = $('probe').value.trim();
  if (!url) {
    $('probe-result').textContent = '';
    return;
  }
  const lists = {rules: lines($('rules').value), ex_rules: lines($('ex_rules').value)};
  $('probe-result').textContent = describeDecision(decideAddress(url, lists, siteMatcher));
}

async function save() {
  const locked = new Set(current.locked);
  const stored = await chrome.storage.sync.get(['options', 'rules', 'ex_rules']);
  const options = {...(stored.options ?? {})};
  for (const {name} of OPTIONS) {
    if (locked.has(name)) continue;
    const input = $(`option-${name}`);
    options[name] = input.type === 'checkbox' ? (input.checked ? 1 : 0) : Math.max(0, Math.trunc(Number(input.value) || 0));
  }
  const update = {options};
  for (const list of ['rules', 'ex_rules']) if (!locked.has(list)) update[list] = lines($(list).value);
  await chrome.storage.sync.set(update);
  $('saved').textContent = 'Saved.';
}

async function load(type = 'settings') {
  const answer = await chrome.runtime.sendMessage({type});
  if (answer?.settings) render(answer);
}

$('save').addEventListener('click', () => save().catch((e) => {
  $('saved').textContent = `Not saved: ${e.message}`;
}));
$('refresh').addEventListener('click', () => load('refresh-policies'));
for (const list of ['rules', 'ex_rules']) $(list).addEventListener('input', () => {
  showInvalid(list);
  probe();
  $('saved').textContent = '';
});
$('probe').addEventListener('input', probe);
load();
