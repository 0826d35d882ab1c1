// What each message of the host leads to in the browser.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {handleClientMessage, attachStep, FRAME_ACTIONS} from '../../extension/lib/client_messages.js';
import {IeTabs} from '../../extension/lib/ie_tabs.js';
import {effectiveSettings} from '../../extension/lib/options.js';

// The api records its calls as [name, ...arguments].
function recorder() {
  const calls = [];
  const api = new Proxy({}, {get: (_, name) => (...args) => calls.push([name, ...args])});
  return {calls, api};
}

function run(message, {options = {}, tabs = [{tabId: 10, frameId: 1, url: 'http://intranet.example/'}]} = {}) {
  const {calls, api} = recorder();
  const settings = effectiveSettings({options, rules: ['intranet.example']}, null);
  const table = new IeTabs(tabs);
  const done = handleClientMessage(message, {tabs: table, settings, api, now: () => 1_000_000_000});
  return {calls, done, tab: table.get(10)};
}

const LONG = 'http://intranet.example/' + 'a'.repeat(8200);

test('each client message and what it does', () => {
  const cases = [
    // [message, options, expected calls]
    [{action: 'client_title_change', title: 'Page', frame_id: 1}, {}, [['setTitle', 10, 'Page']]],
    [{action: 'client_title_change', title: 5, frame_id: 1}, {}, [['setTitle', 10, '']]],
    [{action: 'client_title_change', title: 'x', frame_id: 9}, {}, []],
    [{action: 'client_before_navigate', main_frame: true, url: 'http://intranet.example/next', frame_id: 1}, {},
     [['showAddress', 10, 'http://intranet.example/next']]],
    [{action: 'client_before_navigate', main_frame: false, url: 'http://ads.example/', frame_id: 1}, {}, []],
    [{action: 'client_before_navigate', main_frame: true, url: 'http://other.example/', frame_id: 1}, {auto_mode: 1},
     [['leave', 10, 'http://other.example/']]],
    [{action: 'client_before_navigate', main_frame: true, url: 'http://other.example/', frame_id: 1}, {auto_mode: 0},
     [['showAddress', 10, 'http://other.example/']]],
    [{action: 'client_new_window', url: 'http://intranet.example/w', popup: false, cookie: '', features: '', frame_id: 1,
      new_frame_id: 2, port: 'quillent'}, {},
     [['openIeTab', {url: 'http://intranet.example/w', frameId: 2, popup: false, openerTabId: 10, features: ''}]]],
    [{action: 'client_new_window', url: 'http://intranet.example/p', popup: true, features: 'width=400', frame_id: 1,
      new_frame_id: 3}, {force_popup_tab: 0},
     [['openIeTab', {url: 'http://intranet.example/p', frameId: 3, popup: true, openerTabId: 10, features: 'width=400'}]]],
    [{action: 'client_new_window', url: 'http://intranet.example/p', popup: true, frame_id: 1, new_frame_id: 3},
     {force_popup_tab: 1},
     [['openIeTab', {url: 'http://intranet.example/p', frameId: 3, popup: false, openerTabId: 10, features: ''}]]],
    [{action: 'client_new_window', url: 'javascript:alert(1)', frame_id: 1, new_frame_id: 4}, {}, [['closeFrame', 4]]],
    [{action: 'client_new_window', url: 'http://x.example/', frame_id: 1, new_frame_id: 1}, {}, []],
    [{action: 'client_new_window', url: 'http://x.example/', frame_id: 1, new_frame_id: '2'}, {}, []],
    [{action: 'client_new_window', url: 'http://x.example/', frame_id: 7, new_frame_id: 2}, {}, []],
    [{action: 'client_new_tab', url: 'http://x.example/', frame_id: 1, force_ie: true}, {},
     [['openTab', {url: 'http://x.example/', ie: true, openerTabId: 10}]]],
    [{action: 'client_new_tab', url: 'http://x.example/', frame_id: 1, force_ie: false}, {new_tab_ie_mode: 0},
     [['openTab', {url: 'http://x.example/', ie: false, openerTabId: 10}]]],
    [{action: 'client_new_tab', url: 'http://x.example/', frame_id: 1, force_ie: false}, {new_tab_ie_mode: 1},
     [['openTab', {url: 'http://x.example/', ie: true, openerTabId: 10}]]],
    [{action: 'client_new_tab', url: 'about:blank', frame_id: 1, force_ie: true}, {},
     [['openTab', {url: 'about:blank', ie: false, openerTabId: 10}]]],
    [{action: 'client_new_tab', url: 'file:///C:/Windows/', frame_id: 1, force_ie: true}, {}, []],
    [{action: 'client_new_tab', url: 'chrome://settings', frame_id: 1, force_ie: false}, {}, []],
    [{action: 'client_cookie_sync', url: 'http://intranet.example/', values: 'a=1; path=/', httpOnly: true, frame_id: 1},
     {sync_cookie: 1}, [['setCookie', {url: 'http://intranet.example/', name: 'a', value: '1', path: '/', httpOnly: true}]]],
    [{action: 'client_cookie_sync', url: 'http://intranet.example/', values: 'a=1', httpOnly: false, frame_id: 1},
     {sync_cookie: 0}, []],
    [{action: 'client_cookie_sync', url: 'javascript:x', values: 'a=1', frame_id: 1}, {sync_cookie: 1}, []],
    [{action: 'client_leave_current_tab', url: 'http://intranet.example/here', frame_id: 1}, {},
     [['leave', 10, 'http://intranet.example/here']]],
    [{action: 'client_leave_current_tab', url: '', frame_id: 1}, {}, [['leave', 10, 'http://intranet.example/']]],
    [{action: 'client_close_tab', url: 'http://intranet.example/', frame_id: 1}, {}, [['closeTab', 10]]],
    [{action: 'client_close_tab', url: 'http://intranet.example/', frame_id: 2}, {}, []],
    [{action: 'client_back', url: '', frame_id: 1}, {}, [['moveHistory', 10, -1]]],
    [{action: 'client_forward', url: '', frame_id: 1}, {}, [['moveHistory', 10, 1]]],
    [{action: 'client_attach_state', state: 1, frame_id: 1}, {}, [['attachState', 10, 'attached']]],
    [{action: 'client_attach_state', state: 0, frame_id: 1}, {}, [['attachState', 10, 'retry']]],
    [{action: 'client_attach_state', state: -1, frame_id: 1}, {}, [['attachState', 10, 'closing']]],
    [{action: 'client_attach_state', state: -2, frame_id: 1}, {}, [['attachState', 10, 'gone']]],
    [{action: 'client_attach_state', state: 1, frame_id: 5}, {}, []],
    // Texts too long to keep.
    [{action: 'client_title_change', title: 't'.repeat(5000), frame_id: 1}, {}, [['setTitle', 10, 't'.repeat(4096)]]],
    [{action: 'client_before_navigate', main_frame: true, url: LONG, frame_id: 1}, {auto_mode: 0}, []],
    [{action: 'client_new_window', url: LONG, frame_id: 1, new_frame_id: 4}, {}, [['closeFrame', 4]]],
    [{action: 'client_new_tab', url: LONG, frame_id: 1, force_ie: true}, {}, []],
    [{action: 'client_leave_current_tab', url: LONG, frame_id: 1}, {}, [['leave', 10, 'http://intranet.example/']]],
    [{action: 'client_unheard_of', frame_id: 1}, {}, []],
    [null, {}, []],
  ];
  for (const [message, options, expected] of cases) {
    assert.deepEqual(run(message, {options}).calls, expected, JSON.stringify(message));
  }
});

test('the address shown follows the page; a chosen IE tab stays in IE', () => {
  const {tab} = run({action: 'client_before_navigate', main_frame: true, url: 'http://intranet.example/b', frame_id: 1});
  assert.equal(tab.url, 'http://intranet.example/b');
  const chosen = run({action: 'client_before_navigate', main_frame: true, url: 'http://other.example/', frame_id: 1},
                     {options: {auto_mode: 1}, tabs: [{tabId: 10, frameId: 1, chosen: true}]});
  assert.deepEqual(chosen.calls, [['showAddress', 10, 'http://other.example/']]);
});

test('attach answers', () => {
  assert.deepEqual([1, 0, -1, -2, 7, undefined].map(attachStep), ['attached', 'retry', 'closing', 'gone', 'gone', 'gone']);
});

test('frames and tabs', () => {
  const tabs = new IeTabs([{tabId: 1, frameId: 3}, {tabId: 2, frameId: null}, {tabId: 'x'}]);
  assert.equal(tabs.size, 2);
  assert.equal(tabs.byFrame(3).tabId, 1);
  for (const none of [null, 0, -1, 3.5, '3']) assert.equal(tabs.byFrame(none), null);
  tabs.forgetFrames();
  assert.equal(tabs.byFrame(3), null);
  assert.deepEqual(JSON.parse(JSON.stringify(tabs)).map((t) => t.tabId), [1, 2]);
});

// Messages for a frame whose page has not taken it yet wait for the page:
// every message of the protocol that needs the frame's tab must be one of those.
test('the messages kept for a frame to be taken are those that speak for its tab', () => {
  const protocol = readFileSync(new URL('../../docs/protocol.md', import.meta.url), 'utf8');
  const actions = [...protocol.matchAll(/^### `(client_\w+)`/gm)].map((m) => m[1]);
  assert.ok(actions.length >= 11, actions.join(' '));
  for (const action of actions) {
    const {done} = run({action, frame_id: 9, url: 'http://intranet.example/', new_frame_id: 2, title: 't', state: 1,
                        main_frame: true, values: 'a=1', httpOnly: false}, {options: {sync_cookie: 1}});
    assert.equal(FRAME_ACTIONS.has(action), done === 'ignored: not our frame', `${action}: ${done}`);
  }
});
