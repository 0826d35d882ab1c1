// The traffic log keeps no cookie value: not of the cookies the extension
// hands the host, nor of those the host reports.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {IeService} from '../../extension/lib/service.js';

// Just enough of the browser for the service to start.
function browser() {
  const area = () => ({get: async () => ({}), set: async () => {}});
  return {
    runtime: {getURL: (p) => `chrome-extension://test/${p}`},
    storage: {session: area(), local: area(), sync: area()},
    declarativeNetRequest: {getDynamicRules: async () => [], updateDynamicRules: async () => {}},
  };
}

const SECRET = 'Zq7-secret';

test('logged messages carry cookie names and attributes, no values', async () => {
  const service = new IeService(browser());
  await service.ready;
  const cases = [
    ['out', {action: 'host_create', url: 'http://a.test/', frame_id: 1,
             cookie: `#httponly#sid=${SECRET}; path=/\nlang=${SECRET}; path=/app; domain=.a.test; secure`},
     {cookie: '#httponly#sid=<10 bytes>; path=/\nlang=<10 bytes>; path=/app; domain=.a.test; secure'}],
    ['out', {action: 'host_navigate', url: 'http://a.test/', frame_id: 1, cookie: `k=${SECRET}=x; path=/`},
     {cookie: 'k=<12 bytes>; path=/'}],
    ['in', {action: 'client_cookie_sync', url: 'http://a.test/', values: `a=${SECRET}; Path=/; HttpOnly`, httpOnly: true},
     {values: 'a=<10 bytes>; Path=/; HttpOnly'}],
    // The engine's cookie text: every pair is a cookie, whatever its name.
    ['in', {action: 'client_new_window', frame_id: 1, new_frame_id: 2, cookie: `a=${SECRET}; path=${SECRET}`},
     {cookie: 'a=<10 bytes>; path=<10 bytes>'}],
    ['in', {action: 'client_cookie_sync', url: 'http://a.test/', values: SECRET}, {values: '<10 bytes>'}],
    ['out', {action: 'host_create', url: 'http://a.test/', cookie: 'é=1'}, {cookie: 'é=<1 byte>'}],
  ];
  for (const [dir, message, expected] of cases) {
    const sent = structuredClone(message);
    service.log(dir, message);
    const logged = service.traffic.at(-1).message;
    assert.deepEqual(message, sent, 'the log changed the message itself');
    assert.ok(!JSON.stringify(service.traffic).includes(SECRET), `a cookie value is in the log: ${JSON.stringify(logged)}`);
    assert.deepEqual(logged, {...message, ...expected});
  }
});
