// One connection to the native-messaging host: requests paired with their
// replies by session_id, the host's own messages handed on, and its end.

export const HOST_NAME = 'com.quillent.helper';

// Requests wait this long at most for their answer; a host that does not
// answer in time is given up.
const REPLY_LIMIT_MS = 15000;
const UPDATE_REPLY_LIMIT_MS = 120000;

export class HostEnded extends Error {
  constructor(reason) {
    super(reason || 'the host ended');
    this.name = 'HostEnded';
    this.reason = reason || '';
  }

  /** The browser found no host registered (or may not start it). */
  get notInstalled() {
    return /not found|forbidden|not allowed/i.test(this.reason);
  }
}

export class HostPort {
  /**
   * @param {() => chrome.runtime.Port} connect
   * @param {{onMessage: (m: object) => void, onEnd: (reason: string) => void,
   *          log?: (dir: string, m: object) => void, timers?: {set: Function, clear: Function}}} hooks
   */
  constructor(connect, hooks) {
    this.hooks = hooks;
    this.timers = hooks.timers ?? {set: (f, ms) => setTimeout(f, ms), clear: (t) => clearTimeout(t)};
    this.pending = new Map();
    this.nextSession = 1;
    this.open = true;
    this.version = '';
    this.port = connect();
    this.port.onMessage.addListener((m) => this.received(m));
    this.port.onDisconnect.addListener(() => {
      const error = globalThis.chrome?.runtime?.lastError;
      this.ended(error ? error.message : '');
    });
  }

  received(message) {
    this.hooks.log?.('in', message);
    if (message && message.action === 'client_common_response' && this.pending.has(message.session_id)) {
      const {resolve, timer} = this.pending.get(message.session_id);
      this.pending.delete(message.session_id);
      this.timers.clear(timer);
      if (typeof message.version === 'string') this.version = message.version;
      resolve(message);
      return;
    }
    this.hooks.onMessage(message);
  }

  ended(reason) {
    if (!this.open) return;
    this.open = false;
    for (const {reject, timer} of this.pending.values()) {
      this.timers.clear(timer);
      reject(new HostEnded(reason));
    }
    this.pending.clear();
    this.hooks.onEnd(reason);
  }

  send(message) {
    if (!this.open) return false;
    this.hooks.log?.('out', message);
    this.port.postMessage(message);
    return true;
  }

  /** Sends a request; resolves with its client_common_response. */
  request(message) {
    if (!this.open) return Promise.reject(new HostEnded('the host has ended'));
    const sessionId = this.nextSession++;
    const limit = message.action === 'host_update' ? UPDATE_REPLY_LIMIT_MS : REPLY_LIMIT_MS;
    return new Promise((resolve, reject) => {
      const timer = this.timers.set(() => {
        this.pending.delete(sessionId);
        reject(new HostEnded(`no answer to ${message.action} within ${limit / 1000} s`));
        this.close();
      }, limit);
      this.pending.set(sessionId, {resolve, reject, timer});
      this.send({...message, session_id: sessionId});
    });
  }

  /** Closes the connection: the host closes its frames and ends. */
  close() {
    if (!this.open) return;
    try {
      this.port.disconnect();
    } finally {
      this.ended('closed by the extension');
    }
  }
}
