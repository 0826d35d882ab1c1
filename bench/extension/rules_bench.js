// The extension's rules with 10,000 of them (the user's, chrome.storage.local),
// in Chromium with quillent.exe under Wine as bench.js: how long after the
// service worker's start the rules are in force (a start that installs
// them, one that finds them installed), against the same starts with one
// rule; and how long a navigation to an IE address takes until host_create
// leaves the extension, against a plain navigation's request to the server.
'use strict';

const path = require('path');
const {IeSession} = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'ie_session'));
const {waitFor} = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'harness'));

const ROUNDS = Number(process.env.QUILLENT_BENCH_ROUNDS || 10);
const MANY = 10000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x) => (Number.isInteger(x) ? String(x) : x.toFixed(1));

function result(name, unit, ours, base, goal) {
  const ratio = base ? (median(ours) / median(base)).toFixed(2) : '-';
  console.log(['RESULT', `extension/${name}`, unit, fmt(Math.min(...ours)), fmt(median(ours)),
               base ? fmt(Math.min(...base)) : '-', base ? fmt(median(base)) : '-', ratio, goal].join('|'));
}

function manyRules() {
  const rules = ['intranet.test'];
  for (let i = 1; rules.length < MANY; ++i) rules.push(i % 4 ? `site${i}.test` : `http://p${i}.test:*/app/*`);
  return rules;
}

async function setRules(s, rules) {
  await s.evaluate((r) => chrome.storage.local.set({rules: r, ex_rules: []}), rules);
  await waitFor('the rules to be in force', 20000, () => s.evaluate((n) => quillent.settings.rules.length === n, rules.length));
}

// The worker stopped and started again by a navigation to an IE address;
// with `cold`, the browser's rules and their digest are gone first, so that
// the start installs them. Resolves with the time from its start until its rules were in force.
async function restart(s, round, cold) {
  if (cold) {
    await s.evaluate(async () => {
      const ids = (await chrome.declarativeNetRequest.getDynamicRules()).map((r) => r.id);
      await chrome.declarativeNetRequest.updateDynamicRules({removeRuleIds: ids});
      await chrome.storage.local.remove('rulesDigest');
    });
  }
  const page = await s.context.newPage();
  const cdp = await s.context.newCDPSession(page);
  await s.evaluate(() => {
    globalThis.stoppedWorker = true;
  });
  await cdp.send('ServiceWorker.enable');
  await cdp.send('ServiceWorker.stopAllWorkers');
  // A cold start has no redirect rules: the worker, woken by the navigation, sends the tab to IE.
  await page.goto(s.url('intranet.test', `/restart/${round}`)).catch(() => {});
  const after = await waitFor('the service worker to start again', 20000,
      () => s.evaluate(() => globalThis.stoppedWorker === undefined && quillent.rulesReadyAfter).catch(() => false));
  await page.close();
  return after;
}

async function startTimes(s, rules) {
  await setRules(s, rules);
  const cold = [];
  const warm = [];
  for (let i = 0; i < ROUNDS; ++i) {
    cold.push(await restart(s, `c${rules.length}-${i}`, true));
    warm.push(await restart(s, `w${rules.length}-${i}`, false));
  }
  return {cold, warm};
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
    // The last host rule of the list.
    const url = s.url(`site${MANY - 1}.test`, `/ie/${i}`);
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

async function main() {
  process.env.QUILLENT_BROWSER_WORK ??= path.join(process.env.QUILLENT_BUILD_DIR || '', 'bench', 'extension-work');
  const s = await IeSession.start('extension_rules_bench', {policies: {options: {}}});
  const push = s.requests.push.bind(s.requests);
  s.requests.push = (r) => push({...r, at: Date.now()});
  try {
    const one = await startTimes(s, ['intranet.test']);
    const many = await startTimes(s, manyRules());
    const dynamic = await s.evaluate(async () => (await chrome.declarativeNetRequest.getDynamicRules()).length);
    const report = await s.evaluate(() => quillent.rulesReport);
    console.log(`${MANY} rules: ${dynamic} browser rules, ${report.inWorker.length} checked by the worker, ` +
                `${report.refused.length} refused, ${report.unusable.length} no rules`);
    for (const [name, list] of [['1 rule', one], [`${MANY} rules`, many]]) {
      console.log(`${name}: in force after the worker's start, installing (ms): ${list.cold.map((x) => x.toFixed(0)).join(' ')}`);
      console.log(`${name}: in force after the worker's start, installed (ms): ${list.warm.map((x) => x.toFixed(0)).join(' ')}`);
    }
    const {ie, plain} = await navigationTimes(s);
    console.log(`navigation to host_create with ${MANY} rules (ms): ${ie.map((x) => x.toFixed(0)).join(' ')}`);
    console.log(`navigation to the plain page's request (ms): ${plain.map((x) => x.toFixed(0)).join(' ')}`);
    console.log('baselines: the same worker starts with one rule; a navigation to a plain address of the same local ' +
                'server until its request reaches the server');
    result('rules_start_installing', 'ms', many.cold, one.cold, 'median < 1000');
    result('rules_start_installed', 'ms', many.warm, one.warm, 'median < 1000');
    result('rules_navigation_to_create', 'ms', ie, plain, 'median < 50');
  } finally {
    await s.close();
  }
}

main().catch((error) => {
  console.error(`extension rules bench: ${error.message}`);
  process.exit(1);
});
