// Hosts of their own document mode: frame numbers apart, one host per mode,
// the mode given before anything else.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ModeHosts, FRAME_STRIDE, hostIndexOf, frameIdsIn, frameIdsOut} from '../../extension/lib/mode_hosts.js';

test('frame numbers of a mode host are kept apart', () => {
  assert.equal(hostIndexOf(3), 0);
  assert.equal(hostIndexOf(FRAME_STRIDE + 3), 1);
  assert.equal(hostIndexOf(2 * FRAME_STRIDE + 1), 2);
  assert.equal(hostIndexOf(null), 0);
  assert.deepEqual(frameIdsIn({action: 'client_new_window', frame_id: 3, new_frame_id: 4}, 2),
                   {action: 'client_new_window', frame_id: 2 * FRAME_STRIDE + 3, new_frame_id: 2 * FRAME_STRIDE + 4});
  assert.deepEqual(frameIdsIn({action: 'client_cookie_sync', url: 'http://a/'}, 2), {action: 'client_cookie_sync', url: 'http://a/'});
  assert.deepEqual(frameIdsIn({frame_id: 3}, 0), {frame_id: 3});
  assert.deepEqual(frameIdsOut({action: 'host_resize', frame_id: 2 * FRAME_STRIDE + 3}, 2), {action: 'host_resize', frame_id: 3});
  assert.deepEqual(frameIdsOut({action: 'host_resize', frame_id: 3}, 0), {action: 'host_resize', frame_id: 3});
});

test('one host per mode, given its mode first; an idle one is closed', async () => {
  const made = [];
  const hosts = new ModeHosts((index, mode) => {
    const port = {index, mode, sent: [], closed: false, open: true,
                  request: async (m) => { port.sent.push(m); return {ret: m.mode === 1 ? '0' : '1'}; },
                  close() { this.closed = true; }};
    made.push(port);
    return port;
  });
  const a = await hosts.ensure(8888);
  const b = await hosts.ensure(11001);
  assert.equal((await hosts.ensure(8888)).index, a.index);
  assert.deepEqual(made.map((p) => [p.index, p.mode]), [[1, 8888], [2, 11001]]);
  assert.deepEqual(made[0].sent, [{action: 'host_document_mode', mode: 8888}]);
  assert.equal(hosts.port(2), made[1]);
  await assert.rejects(hosts.ensure(1), /took no document mode 1/);
  assert.equal(hosts.byMode.has(1), false, 'a host that refused its mode is forgotten');
  hosts.closeIdle(new Set([a.index]));
  assert.equal(made[1].closed, true);
  assert.equal(made[0].closed, false);
  assert.equal(hosts.port(b.index), null);
});
