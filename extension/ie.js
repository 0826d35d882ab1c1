// The IE page: it stands in the tab under the host's frame, asks the
// service worker for the frame, places it over itself and keeps it in step
// with the tab (size, visibility, focus, history).
import {ATTACH_DELAYS_MS} from './lib/client_messages.js';
import {addressFromHash, displayAddress, MAX_ADDRESS} from './lib/address.js';

// A page gives up asking for frames after this many lost hosts in a row.
const HOST_LOSSES_ALLOWED = 4;

const frameParam = Number(new URLSearchParams(location.search).get('frame'));
const state = {
  // The address as the browser parses it (an IDN host in ASCII); null for none or one too long.
  // (A window the IE page opened may start empty.)
  url: addressFromHash(location.hash) ?? (frameParam > 0 && location.hash === '#about:blank' ? 'about:blank' : null),
  frameId: null,
  newWindowFrame: Number.isInteger(frameParam) && frameParam > 0 ? frameParam : null,
  ieTitle: '',
  attaching: false,
  attempts: 0,
  losses: 0,
  index: 0,
  historyFromHost: false,
  port: null,
  options: {},
  // The attach waiting to be sent or retried: one at a time, dropped when the frame goes.
  attachTimer: null,
  attachRound: 0,
};

const $ = (id) => document.getElementById(id);

function physicalSize() {
  const ratio = window.devicePixelRatio || 1;
  return {width: Math.round(window.innerWidth * ratio), height: Math.round(window.innerHeight * ratio)};
}

function showStatus(text, failed = false) {
  $('status').textContent = text;
  $('status').classList.toggle('failed', failed);
  // An error page shows nothing with the Internet Explorer engine.
  $('engine').hidden = failed;
}

// The tab's title: the site's, or its address (never the attach marker once attaching is over).
function siteTitle() {
  return state.ieTitle || displayAddress(state.url ?? '');
}

function showAddress(url) {
  $('address').textContent = displayAddress(url);
  if (!state.attaching) document.title = siteTitle();
  if (state.options.favicon) {
    $('icon').href = `/_favicon/?pageUrl=${encodeURIComponent(url)}&size=32`;
  }
}

function send(message) {
  if (!state.port) connect();
  state.port.postMessage(message);
}

function connect() {
  state.port = chrome.runtime.connect({name: 'ie'});
  state.port.onMessage.addListener(received);
  state.port.onDisconnect.addListener(() => {
    // The service worker was stopped: its host and our frame went with it.
    state.port = null;
    state.frameId = null;
    hostLost();
  });
}

function stopAttaching() {
  clearTimeout(state.attachTimer);
  state.attachTimer = null;
  state.attachRound += 1;
  if (state.attaching) {
    state.attaching = false;
    document.title = siteTitle();
  }
}

function open(retry = false) {
  stopAttaching();
  if (!state.url) {
    showStatus('This is no web address that can be shown with the Internet Explorer engine (or it is too long).', true);
    return;
  }
  $('help').hidden = true;
  $('actions').hidden = true;
  showStatus('Starting the Internet Explorer engine…');
  const navigation = performance.getEntriesByType('navigation')[0];
  send({type: 'open', url: state.url, frameId: state.newWindowFrame, ...physicalSize(), ratio: window.devicePixelRatio,
        reload: navigation?.type === 'reload', retry});
  state.newWindowFrame = null;
}

function hostLost() {
  state.frameId = null;
  stopAttaching();
  if (++state.losses > HOST_LOSSES_ALLOWED) {
    showStatus('The Internet Explorer engine keeps stopping.', true);
    $('actions').hidden = false;
    return;
  }
  open();
}

// The browser window's caption shows the active tab's title: a title of
// this tab alone tells the host which window to go into.
function attach() {
  state.attaching = true;
  state.attempts += 1;
  document.title = `quillent-${crypto.randomUUID()}`;
  // The caption follows the title after the browser has drawn it.
  const round = state.attachRound;
  requestAnimationFrame(() => {
    if (round !== state.attachRound) return;
    state.attachTimer = setTimeout(() => send({type: 'attach', title: document.title, ...physicalSize()}), 50);
  });
}

function attachAnswered(step) {
  if (step === 'attached') {
    state.attaching = false;
    state.losses = 0;
    document.title = siteTitle();
    showStatus('');
    return;
  }
  if (step === 'closing') {
    stopAttaching();
    return;
  }
  if (step === 'gone') {
    hostLost();
    return;
  }
  if (!state.attaching) return;
  if (state.attempts <= ATTACH_DELAYS_MS.length) {
    showStatus(`Placing the page in this tab (attempt ${state.attempts + 1})…`);
    state.attachTimer = setTimeout(attach, ATTACH_DELAYS_MS[state.attempts - 1]);
    return;
  }
  stopAttaching();
  showStatus(`The Internet Explorer engine could not be placed in this tab (${state.attempts} attempts).`, true);
  $('actions').hidden = false;
}

function received(m) {
  switch (m.type) {
    case 'created':
      stopAttaching();
      state.frameId = m.frameId;
      state.options = m.options ?? {};
      state.attempts = 0;
      showAddress(state.url);
      showStatus('Placing the page in this tab…');
      attach();
      break;
    case 'attach':
      attachAnswered(m.step);
      break;
    case 'title':
      state.ieTitle = m.title;
      if (!state.attaching) document.title = siteTitle();
      break;
    case 'address':
      addressChanged(m.url);
      break;
    case 'history':
      state.historyFromHost = true;
      history.go(m.delta);
      break;
    case 'host-lost':
      hostLost();
      break;
    case 'waiting':
      showStatus(`The Internet Explorer engine stopped soon after it started. It is started again in ${m.seconds} s…`);
      break;
    case 'error':
      stopAttaching();
      showStatus(m.reason === 'not-installed' ? '' : m.reason === 'failed' ? `The Internet Explorer engine did not start. ${m.message}`
                 : m.message, true);
      $('help').hidden = m.reason !== 'not-installed';
      $('actions').hidden = false;
      break;
    default:
  }
}

// Each page the frame goes to becomes an entry of the tab's history, so
// that the browser's back and forward buttons move the frame.
function addressChanged(url) {
  if (url === state.url || url.length > MAX_ADDRESS) return;
  state.url = url;
  const target = location.pathname + location.search + '#' + url;
  if (state.historyFromHost) {
    state.historyFromHost = false;
    history.replaceState({index: state.index}, '', target);
  } else {
    history.pushState({index: ++state.index}, '', target);
  }
  showAddress(url);
}

window.addEventListener('popstate', (event) => {
  const index = event.state?.index ?? 0;
  const delta = index - state.index;
  state.index = index;
  state.url = addressFromHash(location.hash) ?? state.url;
  showAddress(state.url);
  if (state.historyFromHost) {
    state.historyFromHost = false;
    return;
  }
  if (delta) {
    // The frame's navigation that follows names the entry it went to.
    state.historyFromHost = true;
    send({type: delta < 0 ? 'back' : 'forward'});
  }
});

let resizeQueued = false;
function resized() {
  if (resizeQueued || !state.frameId) return;
  resizeQueued = true;
  requestAnimationFrame(() => {
    resizeQueued = false;
    send({type: 'resize', ...physicalSize()});
  });
}
window.addEventListener('resize', resized);
// A zoom changes the device pixel ratio without always resizing the window.
function watchRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
    resized();
    watchRatio();
  }, {once: true});
}
watchRatio();

document.addEventListener('visibilitychange', () => {
  if (state.frameId) send({type: 'activate', status: document.visibilityState === 'visible'});
});
window.addEventListener('focus', () => {
  if (state.frameId) send({type: 'focus'});
});

$('retry').addEventListener('click', () => {
  state.losses = 0;
  open(true);
});
$('leave').addEventListener('click', () => send({type: 'leave', url: state.url}));

// A reloaded page keeps its place among the tab's entries.
state.index = Number.isInteger(history.state?.index) ? history.state.index : 0;
history.replaceState({index: state.index}, '', location.href);
if (state.url) showAddress(state.url);
open();
