// The browser tests: Chromium starts quillent.exe from the host manifest
// and is its only peer. Each case gets a session of its own (browser,
// profile, hosts); frames are made with the fake WebBrowser control.
'use strict';

const assert = require('assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const {waitFor, HOST_EXITED} = require('./harness');

const VERSION = '2.22.0.0';
const HOST_KEY = 'HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper';

function reply(sessionId, ret) {
  return {action: 'client_common_response', session_id: sessionId, ret, version: VERSION};
}

function create(sessionId, url) {
  return {action: 'host_create', session_id: sessionId, port: `port-${sessionId}`, title: 'tab', url,
          width: 640, height: 480, banner: false};
}

async function createFrame(port, sessionId, url) {
  const answer = await port.request(create(sessionId, url));
  const frame = Number(answer.ret);
  assert.ok(frame > 0, `host_create for ${url} was answered with "${answer.ret}", not a frame`);
  return frame;
}

function recordsOf(log, what) {
  return log ? log.records.filter((r) => r.what === what) : [];
}

// The one host of a session that has started, and its end with code 1.
async function onlyHost(session) {
  const hosts = await session.waitForHosts(1);
  assert.equal(hosts.length, 1, `the browser started ${hosts.length} hosts for one port`);
  return hosts[0];
}

// The install folder in the prefix, as a path of this machine.
function installFolder(s) {
  const local = s.wine.run(['cmd', '/c', 'echo', '%LOCALAPPDATA%']).trim();
  return path.join(s.wine.run(['winepath', '-u', local]).trim(), 'quillent');
}

async function endsWithCode1(session, host, what) {
  const ended = await session.waitForExit(host, what);
  assert.equal(ended.exitCode, 1, `the host ended with exit code ${ended.exitCode} (${what})`);
  return ended;
}

const cases = {
  // Requests without frames, answered through the browser as the host
  // writes them.
  async session(s) {
    const port = await s.openPort();
    assert.deepEqual(await port.request({action: 'host_ping', session_id: 1}), reply(1, '-1'));
    const versions = [[VERSION, ''], ['2.21.9.9', 'update'], ['2.23', 'update']];
    for (const [i, [version, ret]] of versions.entries()) {
      assert.deepEqual(await port.request({action: 'host_check_version', session_id: 10 + i, version}),
                       reply(10 + i, ret), `host_check_version ${version}`);
    }
    assert.deepEqual(await port.request({action: 'host_teleport', session_id: 20}), reply(20, 'unknown'));
    // Dropped without an answer: the ping's reply comes first.
    await port.send({action: 'host_create', session_id: 21, width: 10});
    await port.send({action: 12, session_id: 22});
    await port.send({action: 'host_ping', session_id: 23});
    assert.deepEqual(await port.nextMessage('the reply after two dropped requests', () => true), reply(23, '-1'));
    await port.send({action: 'host_ping'});
    assert.deepEqual(await port.nextMessage('the reply to a ping without session_id', () => true), reply(-1, '-1'));
    const host = await onlyHost(s);
    await port.disconnect();
    await endsWithCode1(s, host, 'port closed without frames');
  },

  // The host chose its mode from the browser's arguments: only the
  // extension's origin as the first argument makes it the channel host
  // (answering, and ending with 1); anything else would install it and show
  // a message box.
  async origin(s) {
    const port = await s.openPort();
    assert.deepEqual(await port.request({action: 'host_ping', session_id: 3}), reply(3, '-1'),
                     'the host did not answer as the native-messaging host');
    const host = await onlyHost(s);
    await port.disconnect();
    await endsWithCode1(s, host, 'the extension-mode exit code');
  },

  // Closing the last frame ends the host by itself: the browser sees the
  // port disconnect because the host exited.
  async last_close(s) {
    const port = await s.openPort();
    const frame = await createFrame(port, 2, 'http://close.test/');
    assert.equal(frame, 1);
    const host = await onlyHost(s);
    await port.send({action: 'host_close', frame_id: frame, session_id: 3});
    const gone = await port.expectDisconnect('after host_close of the last frame');
    assert.equal(gone.error, HOST_EXITED);
    await endsWithCode1(s, host, 'after the last frame was closed');
    const log = s.fakeLogOf('http://close.test/');
    assert.ok(recordsOf(log, 'close').some((r) => r.inst === 1), 'the frame\'s control was never closed');
  },

  // The extension closes its port with two frames open: the host closes
  // both, lowest first, and ends before the browser would end it (about 2 s
  // after the port closed).
  async disconnect(s) {
    const port = await s.openPort();
    assert.equal(await createFrame(port, 1, 'http://one.test/'), 1);
    assert.equal(await createFrame(port, 2, 'http://two.test/'), 2);
    const host = await onlyHost(s);
    const closedAt = await port.disconnect();
    const ended = await endsWithCode1(s, host, 'after the extension closed its port');
    const log = s.fakeLogOf('http://one.test/');
    const closes = recordsOf(log, 'close').map((r) => r.inst);
    assert.deepEqual(closes, [1, 2], 'both frames closed, the lower identifier first');
    assert.deepEqual(recordsOf(log, 'released').map((r) => r.inst).sort(), [1, 2], 'both controls released');
    console.log(`host ended ${Math.round(ended.endedAt - closedAt)} ms after the port closed`);
  },

  // Two ports: two host processes, each with its own frames and its own
  // frame identifiers.
  async two_ports(s) {
    const a = await s.openPort();
    assert.equal(await createFrame(a, 1, 'http://a.test/'), 1);
    const b = await s.openPort();
    assert.equal(await createFrame(b, 1, 'http://b.test/'), 1, 'the second host counts its own frames');
    const hosts = await s.waitForHosts(2);
    assert.equal(hosts.length, 2);
    assert.equal(await createFrame(a, 2, 'http://a.test/second'), 2);
    // Frame 2 exists only in the first host.
    await b.send({action: 'host_navigate', frame_id: 2, url: 'http://b.test/nowhere'});
    await b.send({action: 'host_close', frame_id: 2, session_id: 3});
    await b.send({action: 'host_navigate', frame_id: 1, url: 'http://b.test/next'});
    assert.deepEqual(await b.request({action: 'host_ping', session_id: 4}), reply(4, '-1'));
    assert.deepEqual(await a.request({action: 'host_ping', session_id: 5}), reply(5, '-1'));

    const logA = s.fakeLogOf('http://a.test/');
    const logB = s.fakeLogOf('http://b.test/');
    assert.ok(logA && logB && logA.file !== logB.file, 'each host has its own controls');
    assert.deepEqual(recordsOf(logA, 'navigate').map((r) => r.fields[0]), ['http://a.test/', 'http://a.test/second']);
    assert.deepEqual(recordsOf(logB, 'navigate').map((r) => r.fields[0]), ['http://b.test/', 'http://b.test/next']);
    assert.deepEqual(recordsOf(logA, 'close'), [], 'the second host closed a frame of the first');

    // The second host ends with its last frame; the first goes on.
    await b.send({action: 'host_close', frame_id: 1, session_id: 6});
    assert.equal((await b.expectDisconnect('the second host closed its last frame')).error, HOST_EXITED);
    assert.deepEqual(await a.request({action: 'host_ping', session_id: 7}), reply(7, '-1'));
    assert.deepEqual(recordsOf(s.fakeLogOf('http://a.test/'), 'close'), []);
    await a.send({action: 'host_close', frame_id: 1, session_id: 8});
    await a.send({action: 'host_close', frame_id: 2, session_id: 9});
    assert.equal((await a.expectDisconnect('the first host closed its frames')).error, HOST_EXITED);
    for (const host of hosts) await endsWithCode1(s, host, `host ${host.pid}`);
  },

  // A message to the host of several MiB: a host_update whose payload is a
  // program file. The host answers, and the update it did shows that every
  // byte arrived (its MD5 digest matched).
  async large_request(s) {
    const exe = fs.readFileSync(s.exe);
    // The program with 4 MiB of fixed data after it: still a program.
    const padding = crypto.createHash('sha512');
    const tail = Buffer.alloc(4 << 20);
    for (let at = 0; at < tail.length; at += 64) padding.copy().update(String(at)).digest().copy(tail, at);
    const file = Buffer.concat([exe, tail]);
    const md5 = crypto.createHash('md5').update(file).digest('hex');
    const message = {action: 'host_update', session_id: 41, version: '2.22.0.1', md5,
                     file_content: file.toString('base64')};
    const size = Buffer.byteLength(JSON.stringify(message));
    assert.ok(size > 5 << 20, `the message is only ${size} bytes`);
    const port = await s.openPort();
    try {
      assert.deepEqual(await port.request(message, [], 120000), reply(41, '-1'));
      assert.deepEqual(await port.request({action: 'host_ping', session_id: 42}), reply(42, '-1'));
      assert.equal(crypto.createHash('md5').update(fs.readFileSync(path.join(installFolder(s), 'quillent.exe')))
                       .digest('hex'), md5, 'the installed file is not the payload');
      const version = s.wine.run(['reg', 'query', HOST_KEY, '/v', 'version']);
      assert.match(version, /REG_SZ\s+2\.22\.0\.1/, 'the payload\'s version was not recorded');
      await port.disconnect();
      await endsWithCode1(s, await onlyHost(s), 'after the update');
    } finally {
      // The update installed the host in the shared prefix: take it away
      // (a failure here must not hide the case's own).
      await port.disconnect();
      try { s.wine.run(['reg', 'delete', HOST_KEY, '/f']); } catch (error) { /* no key */ }
      try {
        fs.rmSync(installFolder(s), {recursive: true, force: true});
      } catch (error) {
        console.error(`could not remove the install folder from the prefix: ${error.message}`);
      }
    }
  },

  // A message from the host over the browser's 1 MiB limit would make the
  // browser close the connection. The cookie report of a host_navigate
  // carrying a cookie of about 1.5 MB is such a message: it is not sent,
  // the port stays open and the next ping is answered. A small cookie's
  // report, and one of exactly 1 MiB, show that reports do come through.
  async oversized_event(s) {
    const port = await s.openPort();
    const frame = await createFrame(port, 1, 'http://cookies.test/');
    await port.send({action: 'host_navigate', frame_id: frame, url: 'http://cookies.test/small', cookie: 'small=1'});
    const small = await port.nextMessage('the small cookie\'s report', (m) => m.action === 'client_cookie_sync');
    assert.deepEqual(small, {action: 'client_cookie_sync', url: 'http://cookies.test/small', values: 'small=1',
                             httpOnly: false, frame_id: frame});

    // A report of exactly 1 MiB is still within the browser's limit.
    const edgeUrl = 'http://cookies.test/edge';
    const printed = (values) => `{\n\t"action":\t"client_cookie_sync",\n\t"url":\t"${edgeUrl}",\n\t"values":\t` +
        `"${values}",\n\t"httpOnly":\tfalse,\n\t"frame_id":\t${frame}\n}`;
    const edge = 'edge=' + 'e'.repeat(1048576 - printed('edge=').length);
    assert.equal(printed(edge).length, 1048576);
    await port.send({action: 'host_navigate', frame_id: frame, url: edgeUrl, cookie: edge});
    const atLimit = await port.nextMessage('the report of exactly 1 MiB', (m) => m.action === 'client_cookie_sync');
    assert.equal(atLimit.url, edgeUrl);
    assert.ok(atLimit.values === edge, `the 1 MiB report arrived with ${atLimit.values.length} bytes of values`);

    const big = 'big=' + 'c'.repeat(1500000);
    await port.send({action: 'host_navigate', frame_id: frame, url: 'http://cookies.test/big', cookie: big});
    const skipped = [];
    assert.deepEqual(await port.request({action: 'host_ping', session_id: 2}, skipped), reply(2, '-1'));
    await waitFor('the fake control to navigate to the big cookie\'s page', 10000,
                  () => recordsOf(s.fakeLogOf('http://cookies.test/'), 'navigate')
                      .some((r) => r.fields[0] === 'http://cookies.test/big'));
    assert.deepEqual(skipped.filter((m) => m.action === 'client_cookie_sync'), [],
                     'a report of the big cookie reached the extension');
    assert.deepEqual(await port.request({action: 'host_ping', session_id: 3}), reply(3, '-1'),
                     'the port did not stay usable');
    await port.send({action: 'host_close', frame_id: frame, session_id: 4});
    assert.equal((await port.expectDisconnect('the last frame closed')).error, HOST_EXITED);
    await endsWithCode1(s, await onlyHost(s), 'after the last frame was closed');
  },
};

module.exports = {cases};
