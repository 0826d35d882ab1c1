// A native-messaging host that misbehaves on purpose, in place of
// quillent.exe: node stand_in_host.js <mode> <log>, <log> a file that gets
// each message the host receives, a line each. It answers as the host does
// (the version the extension carries, no policies, a frame for each
// host_create), then, by mode:
//   attach-dies  answers the first host_attach with state 1 (attached) and ends
//   flood        after its first frame, asks for 300 tabs and 100 windows at once
'use strict';

const VERSION = '2.22.0.0';
const fs = require('fs');

const [mode, log] = process.argv.slice(2);
let frames = 0;
let buffered = Buffer.alloc(0);

function send(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32LE(body.length, 0);
  process.stdout.write(Buffer.concat([head, body]));
}

function answer(m, ret) {
  send({action: 'client_common_response', session_id: m.session_id, ret, version: VERSION});
}

function flood(frame, url) {
  for (let i = 0; i < 300; ++i) {
    send({action: 'client_new_tab', frame_id: frame, url: `${url}tab-${i}`, force_ie: false, port: 'quillent'});
  }
  for (let i = 0; i < 100; ++i) {
    send({action: 'client_new_window', frame_id: frame, new_frame_id: 1000 + i, url: `${url}window-${i}`,
          popup: i % 2 === 1, features: '', port: 'quillent', cookie: ''});
  }
}

function received(m) {
  fs.appendFileSync(log, JSON.stringify(m) + '\n');
  switch (m.action) {
    case 'host_check_version':
      return answer(m, '');
    case 'host_group_policies':
      return answer(m, '');
    case 'host_create': {
      const frame = ++frames;
      answer(m, String(frame));
      if (mode === 'flood' && frame === 1) flood(frame, new URL('/', m.url).href);
      return undefined;
    }
    case 'host_attach':
      send({action: 'client_attach_state', frame_id: m.frame_id, state: 1});
      if (mode === 'attach-dies') process.stdout.write('', () => process.exit(3));
      return undefined;
    default:
      if (m.session_id) answer(m, '');
      return undefined;
  }
}

process.stdin.on('data', (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  while (buffered.length >= 4) {
    const length = buffered.readUInt32LE(0);
    if (buffered.length < 4 + length) break;
    const body = buffered.subarray(4, 4 + length).toString('utf8');
    buffered = buffered.subarray(4 + length);
    received(JSON.parse(body));
  }
});
process.stdin.on('end', () => process.exit(0));
