// The policy options and what each one changes.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {OPTIONS, parsePolicies, effectiveSettings, createOptions, emulationMode, newWindowPlacement, newTabIsIe,
        leavesOnNavigate} from '../../extension/lib/options.js';

// The host's policy text as it prints it.
const HOST_TEXT = '{\n\t"option":\t{\n\t\t"auto_mode":\t2,\n\t\t"show_banner":\t0,\n\t\t"unknown":\t5,\n' +
    '\t\t"rules":\t["a.example", "b.example"],\n\t\t"ex_rules":\t["c.example"]\n\t}\n}';

test('the policy text of host_group_policies', () => {
  assert.deepEqual(parsePolicies(HOST_TEXT),
                   {options: {auto_mode: 2, show_banner: 0}, rules: ['a.example', 'b.example'], ex_rules: ['c.example']});
  for (const none of ['', '   ']) assert.equal(parsePolicies(none), null, none);
  for (const bad of ['not json', '{"other": 1}', '[]', null]) assert.throws(() => parsePolicies(bad), bad);
  assert.deepEqual(parsePolicies('{"option": {}}'), {options: {}});
  assert.deepEqual(parsePolicies('{"option": {"sync_cookie": "1", "favicon": -1, "rules": [1, "x.example"]}}'),
                   {options: {}, rules: ['x.example']});
});

test('policy over the user\'s choice over the default; what the policy sets is locked', () => {
  const defaults = effectiveSettings(null, null);
  assert.deepEqual(defaults.options, Object.fromEntries(OPTIONS.map((o) => [o.name, o.default])));
  assert.deepEqual(defaults.locked, []);
  const user = {options: {show_banner: 0, sync_cookie: 0, favicon: true}, rules: ['user.example'], ex_rules: ['u.example']};
  const policy = {options: {sync_cookie: 1, compatible: 11001}, rules: ['policy.example']};
  const s = effectiveSettings(policy, user);
  assert.equal(s.options.show_banner, 0);
  assert.equal(s.options.sync_cookie, 1);
  assert.equal(s.options.compatible, 11001);
  assert.equal(s.options.favicon, 1);
  assert.deepEqual(s.rules, ['policy.example']);
  assert.deepEqual(s.ex_rules, ['u.example']);
  assert.deepEqual(s.locked.sort(), ['compatible', 'rules', 'sync_cookie']);
});

test('each option\'s effect', () => {
  const on = Object.fromEntries(OPTIONS.map((o) => [o.name, 1]));
  const off = Object.fromEntries(OPTIONS.map((o) => [o.name, 0]));
  assert.deepEqual(createOptions(on), {banner: true, f12: true});
  assert.deepEqual(createOptions(off), {banner: false, f12: false});
  assert.equal(emulationMode({compatible: 0}), null);
  assert.equal(emulationMode({compatible: 11001}), 11001);
  const placements = [[off, true, 'popup'], [off, false, 'tab'], [on, true, 'tab'], [on, false, 'tab']];
  for (const [options, popup, where] of placements) assert.equal(newWindowPlacement(options, popup), where);
  const tabs = [[off, false, false], [off, true, true], [on, false, true], [on, true, true]];
  for (const [options, forceIe, ie] of tabs) assert.equal(newTabIsIe(options, forceIe), ie);
  const leaves = [
    [on, {isIe: false, chosen: false, url: 'http://other.example/'}, true],
    [on, {isIe: true, chosen: false, url: 'http://intranet.example/'}, false],
    [on, {isIe: false, chosen: true, url: 'http://other.example/'}, false],
    [on, {isIe: false, chosen: false, url: 'about:blank'}, false],
    [on, {isIe: false, chosen: false, url: 'javascript:void(0)'}, false],
    [off, {isIe: false, chosen: false, url: 'http://other.example/'}, false],
  ];
  for (const [options, nav, leave] of leaves) assert.equal(leavesOnNavigate(options, nav), leave, JSON.stringify(nav));
});
