// The extension in Chromium with quillent.exe under Wine (the fake
// control's prefix, as the browser tests): how long a navigation to an IE
// address takes until host_create leaves the extension, against how long a
// navigation to a plain address of the same local server takes until its
// request reaches the server; and how many timers the extension runs while
// no IE tab is open.
'use strict';

const fs = require('fs');
const path = require('path');
const {IeSession} = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'ie_session'));
const {waitFor, sleep} = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'harness'));

const ROUNDS = Number(process.env.QUILLENT_BENCH_ROUNDS || 20);
const IDLE_MS = 10000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x) => (Number.isInteger(x) ? String(x) : typeof x === 'number' ? x.toFixed(1) : x);

function result(name, unit, ours, base, goal) {
  const ratio = base ? (median(ours) / median(base)).toFixed(2) : '-';
  console.log(['RESULT', `extension/${name}`, unit, fmt(Math.min(...ours)), fmt(median(ours)),
               base ? fmt(Math.min(...base)) : '-', base ? fmt(median(base)) : '-', ratio, goal].join('|'));
}

async function navigationTimes(s) {
  await s.evaluate(() => {
    globalThis.benchNavigations = [];
    chrome.webNavigation.onBeforeNavigate.addListener((d) => {
      if (d.frameId === 0) globalThis.benchNavigations.push({url: d.url, at: d.timeStamp});
    });
  });
  const startOf = async (url) => waitFor(`the navigation to ${url}`, 10000, async () =>
    (await s.evaluate(() => globalThis.benchNavigations)).find((n) => n.url === url));

  // One IE tab stays open, so that the host runs as it does while someone browses.
  const anchor = await s.navigate(s.url('intranet.test', '/anchor'));
  await s.waitForIePage(anchor, s.url('intranet.test', '/anchor'));
  await s.frameOf(anchor);

  const ie = [];
  const plain = [];
  for (let i = 0; i < ROUNDS; ++i) {
    const url = s.url('intranet.test', `/ie/${i}`);
    const page = await s.context.newPage();
    await page.goto(url).catch(() => {});
    const create = await waitFor(`host_create for ${url}`, 20000, async () =>
      (await s.traffic()).find((e) => e.dir === 'out' && e.message.action === 'host_create' && e.message.url === url));
    ie.push(create.at - (await startOf(url)).at);
    await page.close();

    const other = s.url('plain.test', `/plain/${i}`);
    const second = await s.context.newPage();
    await second.goto(other).catch(() => {});
    const seen = await waitFor(`the server to see ${other}`, 20000, () =>
      s.requests.find((r) => r.host === 'plain.test' && r.url === `/plain/${i}`));
    plain.push(seen.at - (await startOf(other)).at);
    await second.close();
  }
  await anchor.close();
  return {ie, plain};
}

// Every timer callback of the service worker is counted, from its start:
// a module imported before the extension's own wraps the timer functions.
function countTimers(dir) {
  fs.writeFileSync(path.join(dir, 'bench_timers.js'), `
globalThis.benchTimers = {fired: 0};
for (const name of ['setTimeout', 'setInterval']) {
  const original = globalThis[name];
  globalThis[name] = (f, ...rest) => original((...args) => {
    globalThis.benchTimers.fired += 1;
    if (typeof f === 'function') f(...args);
  }, ...rest);
}
`);
  const worker = path.join(dir, 'background.js');
  fs.writeFileSync(worker, "import './bench_timers.js';\n" + fs.readFileSync(worker, 'utf8'));
}

// Timers fired in the service worker once no IE tab is open and the host is gone.
async function idleTimers(s) {
  await waitFor('the host to end after the last IE tab closed', 20000, () => s.hosts().every((h) => h.exitCode !== null));
  const hostsBefore = s.hosts().length;
  const before = await s.evaluate(() => globalThis.benchTimers.fired);
  await sleep(IDLE_MS);
  const fired = (await s.evaluate(() => globalThis.benchTimers.fired)) - before;
  const alarms = await s.evaluate(() => (chrome.alarms ? chrome.alarms.getAll() : []));
  return {fired, alarms: alarms.length, hosts: s.hosts().length - hostsBefore};
}

// A 10,000-site list in which intranet.test is one bare host among many
// (hosts, hosts with paths and ports), as bench/extension/site_list_bench.mjs makes it.
function bigSiteList(n = 10000) {
  const out = ['<?xml version="1.0" encoding="utf-8"?>', '<site-list version="1">',
               '<site url="intranet.test"><compat-mode>Default</compat-mode><open-in>IE11</open-in></site>'];
  for (let i = 0; i < n - 1; ++i) {
    const url = i % 10 === 1 ? `app${i}.dept${i % 97}.corp.example/path/${i}` : i % 50 === 3 ? `srv${i}.corp.example:8080`
        : `site${i}.dept${i % 97}.corp.example`;
    out.push(`<site url="${url}"><compat-mode>IE8</compat-mode><open-in>${i % 13 === 0 ? 'None' : 'IE11'}</open-in></site>`);
  }
  out.push('</site-list>');
  return out.join('\r\n');
}

async function main() {
  process.env.QUILLENT_BROWSER_WORK ??= path.join(process.env.QUILLENT_BUILD_DIR || '', 'bench', 'extension-work');
  const s = await IeSession.start('extension_bench', {policies: {options: {}, rules: ['intranet.test']},
                                                         prepare: countTimers});
  // The server notes when each request came.
  const push = s.requests.push.bind(s.requests);
  s.requests.push = (r) => push({...r, at: Date.now()});
  try {
    const {ie, plain} = await navigationTimes(s);
    console.log(`navigation to host_create, ${ROUNDS} rounds (ms): ${ie.map((x) => x.toFixed(0)).join(' ')}`);
    console.log(`navigation to the plain page's request (ms): ${plain.map((x) => x.toFixed(0)).join(' ')}`);
    const idle = await idleTimers(s);
    console.log(`idle ${IDLE_MS / 1000} s without IE tabs: ${idle.fired} timers fired, ${idle.alarms} alarms, ` +
                `${idle.hosts} hosts started`);
    console.log('baseline of navigation_to_create: a navigation to a plain address of the same local server, ' +
                'until its request reaches the server; idle has no baseline');
    result('navigation_to_create', 'ms', ie, plain, 'median < 50');
    result('idle_timers_fired', 'count', [idle.fired], null, 'median <= 0');
    result('idle_hosts_started', 'count', [idle.hosts], null, 'median <= 0');
  } finally {
    await s.close();
  }
  // The same with a 10,000-site Enterprise Mode site list in force (no rules).
  const l = await IeSession.start('extension_bench_site_list', {
    policies: {options: {}, texts: {site_list: 'http://sitelist.test:{PORT}/sites.xml'}},
    routes: {'/sites.xml': {body: bigSiteList()}}});
  const pushed = l.requests.push.bind(l.requests);
  l.requests.push = (r) => pushed({...r, at: Date.now()});
  try {
    await waitFor('the site list to be taken', 30000, () => l.evaluate(() => quillent.siteListStatus?.taken === true));
    const {ie, plain} = await navigationTimes(l);
    console.log(`with a 10,000-site list: navigation to host_create (ms): ${ie.map((x) => x.toFixed(0)).join(' ')}`);
    result('navigation_to_create_site_list', 'ms', ie, plain, 'median < 50');
  } finally {
    await l.close();
  }
}

main().catch((error) => {
  console.error(`extension bench: ${error.message}`);
  process.exit(1);
});
