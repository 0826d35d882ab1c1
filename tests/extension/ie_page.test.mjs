// The IE page (ie.js) in a stand-in of the few browser objects it uses:
// what its tab shows (heading, title, status) and what it asks the worker.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {webcrypto} from 'node:crypto';

let loaded = 0;

// Loads ie.js afresh at `hash`; the page's timers run only through `run`.
async function iePage(hash) {
  const elements = new Map();
  const element = (id) => {
    if (!elements.has(id)) {
      const listeners = {};
      elements.set(id, {id, textContent: '', hidden: false, href: '', classList: {toggle() {}},
                        addEventListener: (type, f) => { listeners[type] = f; }, click: () => listeners.click?.()});
    }
    return elements.get(id);
  };
  const timers = [];
  let now = 0;
  const sent = [];
  const fromWorker = [];
  const g = globalThis;
  const saved = {setTimeout: g.setTimeout, clearTimeout: g.clearTimeout};
  Object.assign(g, {
    document: {getElementById: element, title: 'Internet Explorer tab', visibilityState: 'visible', addEventListener() {}},
    window: {innerWidth: 800, innerHeight: 600, devicePixelRatio: 1, addEventListener() {}},
    location: {hash, search: '', pathname: '/ie.html', href: `chrome-extension://test/ie.html${hash}`},
    history: {state: null, replaceState() {}, pushState() {}, go() {}},
    matchMedia: () => ({addEventListener() {}}),
    requestAnimationFrame: (f) => g.setTimeout(f, 16),
    chrome: {runtime: {connect: () => ({postMessage: (m) => sent.push(m), disconnect() {},
                                        onMessage: {addListener: (f) => fromWorker.push(f)},
                                        onDisconnect: {addListener() {}}})}},
  });
  if (!g.crypto) Object.defineProperty(g, 'crypto', {value: webcrypto, configurable: true});
  Object.defineProperty(g, 'performance', {value: {getEntriesByType: () => [{type: 'navigate'}], now: () => now},
                                           configurable: true, writable: true});
  let nextId = 1;
  g.setTimeout = (f, ms = 0) => { timers.push({id: nextId, at: now + ms, f}); return nextId++; };
  g.clearTimeout = (id) => { const i = timers.findIndex((t) => t.id === id); if (i >= 0) timers.splice(i, 1); };
  try {
    await import(`../../extension/ie.js?page=${++loaded}`);
  } catch (error) {
    Object.assign(g, saved);
    throw error;
  }
  return {
    sent, element, timers,
    worker: (m) => fromWorker.forEach((f) => f(m)),
    // Runs the timers due within `ms`.
    run(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at || a.id - b.id);
        if (!timers.length || timers[0].at > end) break;
        const t = timers.shift();
        now = t.at;
        t.f();
      }
      now = end;
    },
    done: () => Object.assign(g, saved),
  };
}

test('after a lost host the page attaches its new frame five times at most: no timer of the old one runs on', async () => {
  const p = await iePage('#http://intranet.test/a');
  try {
    p.worker({type: 'created', frameId: 1, options: {}});
    p.run(100);
    p.worker({type: 'attach', step: 'retry'});
    p.worker({type: 'title', title: 'Old intranet'});
    // The host goes while the next attempt waits.
    p.worker({type: 'host-lost'});
    assert.equal(p.sent.filter((m) => m.type === 'open').length, 2);
    const attaches = () => p.sent.filter((m) => m.type === 'attach').length;
    // The new host takes its time: nothing is attached meanwhile.
    const lost = attaches();
    p.run(2000);
    assert.equal(attaches(), lost, 'an attach of the lost frame\'s went on');
    p.worker({type: 'created', frameId: 2, options: {}});
    // Every attach is answered 0 (no window found), a little later.
    const before = attaches();
    let answered = before;
    for (let i = 0; i < 40; ++i) {
      p.run(100);
      for (; answered < attaches(); ++answered) p.worker({type: 'attach', step: 'retry'});
    }
    assert.equal(attaches() - before, 5);
    assert.match(p.element('status').textContent, /could not be placed in this tab \(5 attempts\)/);
    // When attaching gives up, the tab's title is the site's again.
    assert.equal(document.title, 'Old intranet');
  } finally {
    p.done();
  }
});

test('the address shown and asked for: no password, an IDN host readable and in its ASCII form for the engine', async () => {
  const cases = [
    ['#http://user:Zq7secret@intranet.test/a', 'http://user:Zq7secret@intranet.test/a', 'http://user@intranet.test/a'],
    ['#http://b%C3%BCcher.test/x?q=%C3%BC', 'http://xn--bcher-kva.test/x?q=%C3%BC', 'http://bücher.test/x?q=%C3%BC'],
    ['#http://xn--bcher-kva.test/', 'http://xn--bcher-kva.test/', 'http://bücher.test/'],
  ];
  for (const [hash, asked, shown] of cases) {
    const p = await iePage(hash);
    try {
      assert.equal(p.sent[0].url, asked);
      p.worker({type: 'created', frameId: 1, options: {}});
      p.run(5000);
      for (let i = 0; i < 5; ++i) {
        p.worker({type: 'attach', step: 'retry'});
        p.run(5000);
      }
      assert.equal(p.element('address').textContent, shown);
      assert.equal(document.title, shown);
      // Attached, the same.
      p.worker({type: 'created', frameId: 2, options: {}});
      p.run(100);
      p.worker({type: 'attach', step: 'attached'});
      assert.equal(document.title, shown);
    } finally {
      p.done();
    }
  }
});

test('an address of 1 MiB or not of the web is not asked for; an error page does not say it is shown with IE', async () => {
  for (const hash of [`#http://intranet.test/${'x'.repeat(1 << 20)}`, '#javascript:alert(1)', '']) {
    const p = await iePage(hash);
    try {
      assert.deepEqual(p.sent, []);
      assert.match(p.element('status').textContent, /no web address/);
      assert.equal(p.element('engine').hidden, true);
    } finally {
      p.done();
    }
  }
  const p = await iePage('#http://intranet.test/');
  try {
    p.worker({type: 'error', reason: 'failed', message: 'The Internet Explorer engine stopped.'});
    assert.equal(p.element('engine').hidden, true);
    assert.doesNotMatch(p.element('status').textContent, /Native host/);
  } finally {
    p.done();
  }
});
