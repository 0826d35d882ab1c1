// The administrator's policies: read whole or in parts, kept when they
// cannot be read, empty lists locked, the document mode one of the
// engine's, and the fail-safe when an exception is missing.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {OPTIONS, EMULATION_MODES, PolicyError, parsePolicies, effectiveSettings, emulationMode, documentMode}
  from '../../extension/lib/options.js';
import {readPolicies, openHost, applyHostSettings} from '../../extension/lib/connect.js';
import {IeService} from '../../extension/lib/service.js';

// A host whose answers to host_group_policies come from `policies(message)`.
function policyHost(policies) {
  const sent = [];
  return {
    sent,
    open: true,
    version: '2.22.0.0',
    async request(m) {
      sent.push(m);
      if (m.action === 'host_group_policies') return {ret: policies(m)};
      if (m.action === 'host_check_version') return {ret: ''};
      return {ret: '-1'};
    },
    close() { this.open = false; },
  };
}

// The host's text of part `part` out of `parts` (as it prints it, tabs and all).
function partText({part, parts, digest = 'd1', rules, exRules, options = '"sync_cookie":\t0', notes}) {
  const lists = [];
  if (rules) lists.push(`"rules":\t${JSON.stringify(rules)}`);
  if (exRules) lists.push(`"ex_rules":\t${JSON.stringify(exRules)}`);
  const option = [options, ...lists].filter(Boolean).join(',\n\t\t');
  const extra = notes ? `,\n\t"notes":\t${JSON.stringify(notes)}` : '';
  return `{\n\t"option":\t{\n\t\t${option}\n\t}${extra},\n\t"part":\t${part},\n\t"parts":\t${parts},\n\t"digest":\t"${digest}"\n}`;
}

test('a text that is no policy never reads as "no policy"', () => {
  assert.equal(parsePolicies(''), null);
  assert.equal(parsePolicies('  '), null);
  for (const bad of ['too_large', 'not json', '{"other": 1}', '[]', '{"option": []}', null, undefined]) {
    assert.throws(() => parsePolicies(bad), PolicyError, String(bad));
  }
});

test('an enabled list without entries is the administrator\'s list: locked, empty', () => {
  const policy = parsePolicies('{\n\t"option":\t{\n\t\t"rules":\t[],\n\t\t"ex_rules":\t["x.example"]\n\t}\n}');
  assert.deepEqual(policy, {options: {}, rules: [], ex_rules: ['x.example']});
  const s = effectiveSettings(policy, {rules: ['user.example']});
  assert.deepEqual(s.rules, []);
  assert.deepEqual(s.locked.sort(), ['ex_rules', 'rules']);
  // Without the list in the text, the user's list applies.
  assert.deepEqual(effectiveSettings(parsePolicies('{"option": {}}'), {rules: ['user.example']}).rules, ['user.example']);
});

test('the document mode is one of the engine\'s, the template\'s list; 1 is the old "on"', () => {
  const admx = readFileSync(new URL('../../policies/quillent.admx', import.meta.url), 'utf8');
  const chooser = admx.slice(admx.indexOf('<enum id="CompatibleMode"'), admx.indexOf('</enum>'));
  const templateModes = [...chooser.matchAll(/<decimal value="(\d+)"/g)].map((m) => Number(m[1]));
  assert.deepEqual(EMULATION_MODES.map((m) => m.value), templateModes);
  assert.deepEqual(templateModes, [7000, 8000, 8888, 9000, 9999, 10000, 10001, 11000, 11001]);
  assert.equal(documentMode(1), 7000);
  for (const unknown of [2, 3, 12345, 11002, 0]) {
    assert.equal(documentMode(unknown), 0, `${unknown}`);
    assert.equal(emulationMode({compatible: unknown}), null, `${unknown}`);
  }
  assert.equal(emulationMode({compatible: 1}), 7000);
  // The first template's "enabled": the host is sent IE 7 mode, never 1.
  const s = effectiveSettings(parsePolicies('{"option": {"compatible": 1}}'), null);
  assert.equal(s.options.compatible, 7000);
  assert.ok(s.locked.includes('compatible'));
  assert.equal(effectiveSettings(null, {options: {compatible: 4242}}).options.compatible, 0);
});

test('host_set_emulation carries only a mode the engine knows', async () => {
  for (const [compatible, sent] of [[1, [7000]], [11001, [11001]], [3, []], [0, []], [99999, []]]) {
    const host = policyHost(() => '');
    await applyHostSettings(host, {compatible});
    assert.deepEqual(host.sent.map((m) => m.mode), sent, `${compatible}`);
  }
});

test('lists in parts come whole, with the options of every part', async () => {
  const host = policyHost((m) => {
    if (m.part === undefined) return 'too_large';
    return [partText({part: 0, parts: 3, rules: ['a.example', 'b.example'], exRules: []}),
            partText({part: 1, parts: 3, rules: ['c.example'], exRules: []}),
            partText({part: 2, parts: 3, rules: [], exRules: ['x.example']})][m.part];
  });
  const policies = await readPolicies(host);
  assert.deepEqual(policies, {options: {sync_cookie: 0}, rules: ['a.example', 'b.example', 'c.example'],
                              ex_rules: ['x.example']});
  assert.deepEqual(host.sent.map((m) => m.part), [0, 1, 2]);
});

test('parts of two readings are read again; an older host\'s whole text is taken as it is', async () => {
  let readings = 0;
  const host = policyHost((m) => {
    if (m.part === 0) readings += 1;
    // The first reading's second part comes from a newer reading.
    const digest = readings === 1 && m.part === 1 ? 'd2' : 'd1';
    return partText({part: m.part, parts: 2, digest, rules: [`r${m.part}.example`]});
  });
  assert.deepEqual((await readPolicies(host)).rules, ['r0.example', 'r1.example']);
  assert.equal(readings, 2);

  const changing = policyHost((m) => partText({part: m.part, parts: 2, digest: `d${Math.random()}`, rules: []}));
  await assert.rejects(readPolicies(changing), PolicyError);

  const older = policyHost(() => '{\n\t"option":\t{\n\t\t"dev_tools":\t0\n\t}\n}');
  assert.deepEqual(await readPolicies(older), {options: {dev_tools: 0}});
  assert.equal(await readPolicies(policyHost(() => '')), null);
});

test('settings that cannot be read keep the locks read before', async () => {
  const stored = {options: {sync_cookie: 0, dev_tools: 0}, rules: ['policy.example'], ex_rules: []};
  const local = {policies: stored};
  const browser = {
    runtime: {getURL: (p) => `chrome-extension://test/${p}`},
    storage: {session: {get: async () => ({}), set: async () => {}},
              local: {get: async () => ({...local}), set: async (v) => Object.assign(local, v)},
              sync: {get: async () => ({options: {sync_cookie: 1, dev_tools: 1}, rules: ['user.example']}),
                     set: async () => {}}},
    declarativeNetRequest: {getDynamicRules: async () => [], updateDynamicRules: async () => {},
                            updateSessionRules: async () => {}},
  };
  const service = new IeService(browser);
  await service.ready;
  // An older host, 10,000 rules: "too_large".
  service.host = policyHost(() => 'too_large');
  const result = await service.refreshPolicies();
  assert.match(result.error, /too large/);
  assert.equal(service.settings.options.sync_cookie, 0);
  assert.equal(service.settings.options.dev_tools, 0);
  assert.deepEqual(service.settings.rules, ['policy.example']);
  assert.deepEqual(service.settings.locked.sort(), ['dev_tools', 'ex_rules', 'rules', 'sync_cookie']);
  assert.deepEqual(local.policies, stored, 'the stored policies were dropped');
  assert.match(local.policyError, /too large/);
  const answer = await service.optionsMessage({type: 'settings'});
  assert.match(answer.policyError, /too large/);

  // Read again, the policies are new and the error is gone.
  service.host = policyHost(() => partText({part: 0, parts: 1, options: '"dev_tools":\t1', rules: []}));
  assert.deepEqual(await service.refreshPolicies(), {policies: {options: {dev_tools: 1}, rules: []}});
  assert.equal(service.policyError, '');
  assert.deepEqual(service.settings.rules, []);

  // Opening a host that cannot send them keeps them too.
  const opened = await openHost({connect: () => policyHost(() => 'not a policy'), expectedVersion: '2.22.0.0',
                                 carried: async () => null, sentUpdates: [], onUpdateSent: () => {}});
  assert.equal(opened.policies, undefined);
  assert.match(opened.policyError, /not the administrator/);
});

test('an exception that cannot be read sends no address to IE by a rule', () => {
  const text = '{\n\t"option":\t{\n\t\t"rules":\t["a.example"],\n\t\t"ex_rules":\t["a.example/private/*"]\n\t},\n' +
      '\t"notes":\t[{\n\t\t\t"list":\t"ex_rules",\n\t\t\t"name":\t"2",\n\t\t\t"reason":\t"too_long",\n' +
      '\t\t\t"bytes":\t18020\n\t\t}]\n}';
  const policy = parsePolicies(text);
  assert.deepEqual(policy.notes, [{list: 'ex_rules', name: '2', reason: 'too_long', bytes: 18020}]);
  const s = effectiveSettings(policy, {rules: ['user.example']});
  assert.equal(s.failSafe, true);
  assert.deepEqual(s.rules, []);
  assert.ok(s.locked.includes('rules'));
  // A rule that cannot be read is only a rule less.
  const rulesOnly = parsePolicies(text.replace('"list":\t"ex_rules"', '"list":\t"rules"'));
  const r = effectiveSettings(rulesOnly, null);
  assert.equal(r.failSafe, false);
  assert.deepEqual(r.rules, ['a.example']);
  // Notes beyond those listed might be exceptions.
  assert.equal(effectiveSettings({...rulesOnly, notesLeftOut: 3}, null).failSafe, true);
});

test('every option has a text', () => {
  for (const o of OPTIONS) assert.ok(o.text && !/host_|FEATURE_/.test(o.text), o.name);
});
