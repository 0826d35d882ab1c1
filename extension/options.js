// The options page: the user's rules and options in chrome.storage.sync;
// what the administrator set by policy is shown and cannot be changed.
import {OPTIONS, EMULATION_MODES} from './lib/options.js';
import {invalidRules, isIeAddress} from './lib/rules.js';

const $ = (id) => document.getElementById(id);
const LOCKED_TEXT = 'set by your administrator';
let current = null;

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
    const select = document.createElement('select');
    select.id = input.id;
    for (const {value: mode, text: label} of [{value: 0, text: 'None set: the one last set stays'}, ...EMULATION_MODES]) {
      const choice = document.createElement('option');
      choice.value = String(mode);
      choice.textContent = label;
      select.append(choice);
    }
    select.value = String(value);
    select.disabled = locked;
    const caption = document.createElement('label');
    caption.htmlFor = select.id;
    caption.textContent = text;
    row.append(caption, select);
    if (locked) {
      const note = document.createElement('span');
      note.className = 'locked';
      note.textContent = LOCKED_TEXT;
      row.append(note);
    }
    return row;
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

function render({settings, hostVersion, policies, policyError}) {
  current = settings;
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
}

function probe() {
  const url = $('probe').value.trim();
  if (!url) {
    $('probe-result').textContent = '';
    return;
  }
  const lists = {rules: lines($('rules').value), ex_rules: lines($('ex_rules').value)};
  $('probe-result').textContent = isIeAddress(url, lists) ? 'opens in an IE tab' : 'stays in the browser';
}

async function save() {
  const locked = new Set(current.locked);
  const stored = await chrome.storage.sync.get(['options', 'rules', 'ex_rules']);
  const options = {...(stored.options ?? {})};
  for (const {name} of OPTIONS) {
    if (locked.has(name)) continue;
    const input = $(`option-${name}`);
    options[name] = input.type === 'checkbox' ? (input.checked ? 1 : 0) : Math.max(0, Math.trunc(Number(input.value) || 0));
    if (name === 'compatible' && !EMULATION_MODES.some((m) => m.value === options[name])) options[name] = 0;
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
