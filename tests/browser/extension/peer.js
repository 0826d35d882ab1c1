// Ports to the native-messaging host, driven by the test through this
// page: open a port, send messages on it, take what came back in order,
// each with the time it arrived; a disconnect is the last event of a port,
// with the browser's reason.
'use strict';

const ports = new Map();
let nextPortId = 1;

function record(entry, event) {
  event.at = Date.now();
  if (entry.waiter) {
    const wake = entry.waiter;
    entry.waiter = null;
    wake(event);
  } else {
    entry.events.push(event);
  }
}

globalThis.peer = {
  open(host) {
    const id = nextPortId++;
    const entry = {port: chrome.runtime.connectNative(host), events: [], waiter: null, open: true};
    entry.port.onMessage.addListener((message) => record(entry, {kind: 'message', message}));
    entry.port.onDisconnect.addListener(() => {
      entry.open = false;
      const error = chrome.runtime.lastError;
      record(entry, {kind: 'disconnect', error: error ? error.message : ''});
    });
    ports.set(id, entry);
    return id;
  },

  // False when the port is already closed.
  send(id, message) {
    const entry = ports.get(id);
    if (!entry || !entry.open) return false;
    entry.port.postMessage(message);
    return true;
  },

  // The next event of the port, or {kind: 'timeout'} when none came in time.
  next(id, timeoutMs) {
    const entry = ports.get(id);
    if (!entry) return Promise.resolve({kind: 'no such port'});
    if (entry.events.length) return Promise.resolve(entry.events.shift());
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        entry.waiter = null;
        resolve({kind: 'timeout', at: Date.now()});
      }, timeoutMs);
      entry.waiter = (event) => {
        clearTimeout(timer);
        resolve(event);
      };
    });
  },

  // The extension leaves: the browser closes the host's pipes.
  close(id) {
    const entry = ports.get(id);
    if (!entry || !entry.open) return false;
    entry.open = false;
    entry.port.disconnect();
    return Date.now();
  },
};
