// The connection to the host: replies paired with requests, the end of the
// host, and the version check that sends the carried program.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {createHash, randomBytes} from 'node:crypto';
import {HostPort, HostEnded} from '../../extension/lib/host_port.js';
import {openHost} from '../../extension/lib/connect.js';
import {compareVersions, shouldUpdate} from '../../extension/lib/version.js';
import {md5Hex, base64} from '../../extension/lib/md5.js';

// A native port whose host answers through `answer(message)` (an answer
// of null: none; 'die': the host ends).
function fakeHost(answer, log) {
  const listeners = {message: [], disconnect: []};
  const port = {
    onMessage: {addListener: (f) => listeners.message.push(f)},
    onDisconnect: {addListener: (f) => listeners.disconnect.push(f)},
    postMessage(m) {
      log.push(m);
      const reply = answer(m);
      queueMicrotask(() => {
        if (reply === 'die') listeners.disconnect.forEach((f) => f());
        else if (reply) listeners.message.forEach((f) => f(reply));
      });
    },
    disconnect() {
      log.push('disconnect');
    },
    emit: (m) => listeners.message.forEach((f) => f(m)),
  };
  return port;
}

const manualTimers = () => {
  const timers = [];
  return {timers, set: (f, ms) => timers.push({f, ms}) - 1, clear: (i) => { timers[i] = null; }};
};

function reply(m, ret, version = '2.22.0.0') {
  return {action: 'client_common_response', session_id: m.session_id, ret, version};
}

test('replies are paired by session_id; other messages go on', async () => {
  const log = [];
  const events = [];
  let port;
  const host = new HostPort(() => (port = fakeHost((m) => (m.action === 'host_ping' ? reply(m, '-1') : null), log)),
                            {onMessage: (m) => events.push(m), onEnd: () => {}, timers: manualTimers()});
  const answer = host.request({action: 'host_ping'});
  port.emit({action: 'client_title_change', title: 't', frame_id: 1});
  port.emit({action: 'client_common_response', session_id: 99, ret: 'x'});
  assert.equal((await answer).ret, '-1');
  assert.deepEqual(events.map((m) => m.action), ['client_title_change', 'client_common_response']);
  assert.deepEqual(log.map((m) => m.session_id), [1]);
});

test('requests fail when the host ends or does not answer in time', async () => {
  const log = [];
  const ends = [];
  const host = new HostPort(() => fakeHost(() => 'die', log), {onMessage: () => {}, onEnd: (r) => ends.push(r),
                                                               timers: manualTimers()});
  await assert.rejects(host.request({action: 'host_ping'}), HostEnded);
  await assert.rejects(host.request({action: 'host_ping'}), HostEnded);
  assert.equal(host.send({action: 'host_focus', frame_id: 1}), false);
  assert.equal(ends.length, 1);

  const timers = manualTimers();
  const silent = new HostPort(() => fakeHost(() => null, []), {onMessage: () => {}, onEnd: (r) => ends.push(r), timers});
  const pending = silent.request({action: 'host_create'});
  assert.equal(timers.timers[0].ms, 15000);
  timers.timers[0].f();
  await assert.rejects(pending, /no answer to host_create/);
  assert.equal(silent.open, false);
  assert.equal(new HostEnded('Specified native messaging host not found.').notInstalled, true);
  assert.equal(new HostEnded('Native host has exited.').notInstalled, false);
});

// Connecting with a host of `hostVersion` while carrying `carried`.
async function connectWith({hostVersion, carried, sent = [], newVersion = hostVersion}) {
  const log = [];
  let connections = 0;
  const file = randomBytes(3000);
  const connect = () => {
    const version = connections++ === 0 ? hostVersion : newVersion;
    return new HostPort(() => fakeHost((m) => {
      if (m.action === 'host_check_version') return reply(m, compareVersions(m.version, version) ? 'update' : '', version);
      if (m.action === 'host_group_policies') return reply(m, '{"option": {"show_banner": 0}}', version);
      return reply(m, '-1', version);
    }, log), {onMessage: () => {}, onEnd: () => {}, timers: manualTimers()});
  };
  const offer = carried && {version: carried, base64: async () => ({content: file.toString('base64'),
                                                                    md5: createHash('md5').update(file).digest('hex')})};
  const sentKeys = [...sent];
  const result = await openHost({connect, expectedVersion: carried ?? '2.22.0.0', carried: async () => offer,
                                 sentUpdates: sentKeys, onUpdateSent: (k) => sentKeys.push(k)});
  return {result, log, connections, sentKeys, file};
}

test('an older host gets the carried program, once, and the extension connects again', async () => {
  const {result, log, connections, sentKeys, file} = await connectWith({hostVersion: '2.22.0.0', carried: '2.22.0.1',
                                                                         newVersion: '2.22.0.1'});
  const actions = log.map((m) => (typeof m === 'string' ? m : m.action));
  assert.deepEqual(actions, ['host_check_version', 'host_update', 'disconnect', 'host_check_version', 'host_group_policies']);
  const update = log[1];
  assert.equal(update.version, '2.22.0.1');
  assert.equal(update.file_content, file.toString('base64'));
  assert.equal(update.md5, createHash('md5').update(file).digest('hex'));
  assert.equal(connections, 2);
  assert.deepEqual(sentKeys, ['2.22.0.0>2.22.0.1']);
  assert.deepEqual(result.policies, {options: {show_banner: 0}});

  // A host that stays old after it is not sent the same update again.
  const again = await connectWith({hostVersion: '2.22.0.0', carried: '2.22.0.1', sent: sentKeys});
  assert.deepEqual(again.log.map((m) => m.action), ['host_check_version', 'host_group_policies']);
});

test('no update for an equal or newer host, or without a carried program', async () => {
  for (const [hostVersion, carried] of [['2.22.0.1', '2.22.0.1'], ['2.23.0.0', '2.22.0.1'], ['2.21.0.0', null]]) {
    const {log} = await connectWith({hostVersion, carried});
    assert.deepEqual(log.map((m) => m.action), ['host_check_version', 'host_group_policies'], `${hostVersion} ${carried}`);
  }
});

test('versions', () => {
  const order = [['2.22.0.0', '2.22.0.0', 0], ['2.22.0.1', '2.22.0.0', 1], ['2.21.9.9', '2.22', -1], ['2.22', '2.22.0.0', 0],
                 ['x.22.0.0', '0.22.0.0', 0], ['10.0.0.0', '9.9.9.9', 1]];
  for (const [a, b, sign] of order) assert.equal(Math.sign(compareVersions(a, b)), sign, `${a} ${b}`);
  assert.equal(shouldUpdate({answer: '', hostVersion: '1.0.0.0', carried: {version: '2.0.0.0'}, sent: []}), false);
});

test('MD5 and Base64 of the carried program match node\'s', () => {
  for (const n of [0, 1, 55, 56, 63, 64, 65, 4096, 100001]) {
    const bytes = randomBytes(n);
    assert.equal(md5Hex(new Uint8Array(bytes)), createHash('md5').update(bytes).digest('hex'), `${n} bytes`);
    assert.equal(base64(new Uint8Array(bytes)), bytes.toString('base64'), `${n} bytes`);
  }
});

test('a reply clears its request\'s timer; host_update waits longer than the others', async () => {
  const timers = manualTimers();
  let port;
  const host = new HostPort(() => (port = fakeHost((m) => reply(m, '-1'), [])), {onMessage: () => {}, onEnd: () => {}, timers});
  await host.request({action: 'host_ping'});
  await host.request({action: 'host_create'});
  const update = host.request({action: 'host_update', file_content: '', md5: '', version: '2.22.0.1'});
  await update;
  assert.deepEqual(timers.timers.map((t) => t && t.ms), [null, null, null], 'a timer of an answered request is still set');
  // The limits themselves, for requests that get no answer.
  const silent = manualTimers();
  const quiet = new HostPort(() => fakeHost(() => null, []), {onMessage: () => {}, onEnd: () => {}, timers: silent});
  quiet.request({action: 'host_create'}).catch(() => {});
  quiet.request({action: 'host_update', file_content: '', md5: '', version: '2.22.0.1'}).catch(() => {});
  assert.deepEqual(silent.timers.map((t) => t.ms), [15000, 120000]);
  assert.ok(port);
});
