// Chromium force-installs the packed extension as a company's browsers do:
// a managed policy (ExtensionInstallForcelist) names the extension and an
// update manifest on a web server (127.0.0.1 here); the browser fetches the
// CRX, installs it without developer mode, and its service worker reaches
// quillent.exe through a host manifest whose allowed origins are the ones
// the per-machine package writes (quillent.exe /machine-manifest with the
// package's EXTENSION_IDS). Run by force_install.sh inside a private mount
// namespace, whose /etc/chromium is a tmpfs: node force_install.js BUILD_DIR
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const {execFileSync} = require('child_process');

const browserDir = path.join(__dirname, '..', 'browser');
const {Wine, waitFor, shellQuote, windowsPath, CHROMIUM} = require(path.join(browserDir, 'harness'));
const {chromium} = require(path.join(browserDir, 'node_modules', 'playwright-core'));

const HOST_NAME = 'com.quillent.helper';
const POLICY_DIR = '/etc/chromium/policies/managed';

function fail(message) {
  throw new Error(message);
}

// The package's default EXTENSION_IDS, from its Property table.
function packageExtensionIds(msi) {
  const table = execFileSync('msiinfo', ['export', msi, 'Property'], {encoding: 'utf8'});
  const row = table.split(/\r?\n/).find((line) => line.startsWith('EXTENSION_IDS\t'));
  return row ? row.split('\t')[1] : '';
}

// What the package's custom action writes, for a copy of quillent.exe in
// `folder`: the manifest beside it.
function machineManifest(wine, exe, folder, ids) {
  fs.mkdirSync(folder, {recursive: true});
  fs.copyFileSync(exe, path.join(folder, 'quillent.exe'));
  // Wine would escape quotes of an argument: commas instead of spaces keep
  // the list one word, as the package's quotes keep it one value.
  wine.run([path.join(folder, 'quillent.exe'), `/machine-manifest:${ids.trim().split(/[\s,]+/).join(',')}`]);
  const file = path.join(folder, `${HOST_NAME}.json`);
  if (!fs.existsSync(file)) fail(`quillent.exe /machine-manifest:"${ids}" wrote no ${file}`);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function serve(files) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://127.0.0.1').pathname;
    requests.push(name);
    const file = files[name];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': file.type});
    res.end(file.body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({server, requests})));
}

async function main() {
  const build = process.argv[2];
  const src = path.join(__dirname, '..', '..');
  const work = path.join(build, 'tests', 'packaging', 'force-install');
  fs.rmSync(work, {recursive: true, force: true});
  const profile = path.join(work, 'profile');
  fs.mkdirSync(path.join(profile, 'NativeMessagingHosts'), {recursive: true});

  // What the build printed and wrote.
  const id = fs.readFileSync(path.join(build, 'quillent-extension.id'), 'utf8').trim();
  const crx = fs.readFileSync(path.join(build, 'crx', 'quillent.crx'));
  const builtXml = fs.readFileSync(path.join(build, 'crx', 'updates.xml'), 'utf8');
  const version = JSON.parse(fs.readFileSync(path.join(src, 'extension', 'manifest.json'), 'utf8')).version;
  if (!builtXml.includes(`appid="${id}"`) || !builtXml.includes(`version="${version}"`)) {
    fail(`crx/updates.xml does not name ${id} version ${version}:\n${builtXml}`);
  }

  // The web server: the CRX, and the update manifest for its address here,
  // written by the build's own tool.
  const files = {'/quillent.crx': {type: 'application/x-chrome-extension', body: crx}};
  const {server, requests} = await serve(files);
  const base = `http://127.0.0.1:${server.address().port}`;
  const xmlFile = path.join(work, 'updates.xml');
  execFileSync('python3', [path.join(src, 'packaging', 'pack_crx.py'), 'update-xml', id, version,
                           `${base}/quillent.crx`, xmlFile]);
  files['/updates.xml'] = {type: 'text/xml', body: fs.readFileSync(xmlFile)};

  // The managed policy, in this namespace's /etc/chromium only.
  fs.mkdirSync(POLICY_DIR, {recursive: true});
  fs.writeFileSync(path.join(POLICY_DIR, 'quillent.json'),
                   JSON.stringify({ExtensionInstallForcelist: [`${id};${base}/updates.xml`]}));

  // The host: the manifest the package writes, its path a launcher running
  // that quillent.exe under Wine.
  const wine = new Wine();
  const ids = packageExtensionIds(path.join(build, `quillent-${hostVersion(build)}.msi`));
  const written = machineManifest(wine, path.join(build, 'quillent.exe'), path.join(work, 'program'), ids);
  const origin = `chrome-extension://${id}/`;
  if (!written.allowed_origins.includes(origin)) {
    fail(`the package's manifest does not allow ${origin}: ${JSON.stringify(written.allowed_origins)}`);
  }
  const env = wine.environment();
  const launcher = path.join(work, 'quillent-host.sh');
  const hostsDir = path.join(work, 'hosts');
  fs.mkdirSync(hostsDir);
  // Each host's input and output are kept (as the pipes carry them) to see
  // what the extension asked and what quillent.exe answered.
  fs.writeFileSync(launcher, `#!/bin/sh
${Object.entries(env).map(([k, v]) => `export ${k}=${shellQuote(v)}`).join('\n')}
echo "$*" > ${shellQuote(hostsDir)}/$$.args
tee ${shellQuote(hostsDir)}/$$.in | wine ${shellQuote(path.join(work, 'program', 'quillent.exe'))} "$@" |
  tee ${shellQuote(hostsDir)}/$$.out
`, {mode: 0o755});
  fs.writeFileSync(path.join(profile, 'NativeMessagingHosts', `${HOST_NAME}.json`),
                   JSON.stringify({...written, path: launcher}, null, 2));
  wine.wake();

  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-sync', '--no-default-browser-check'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  let context = null;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: false, args, timeout: 60000,
      // Playwright's defaults would turn extensions and their downloads off.
      ignoreDefaultArgs: ['--disable-extensions', '--disable-background-networking',
                          '--disable-component-extensions-with-background-pages'],
    });
    // Nothing but the extension's service worker opens a port here: once
    // installed it checks the host's version.
    const answered = await waitFor('the extension\'s service worker to have host_check_version answered', 90000,
                                   () => checkAnswered(hostsDir, origin), 250)
        .catch((error) => fail(`${error.message} (the server was asked for: ${requests.join(', ') || 'nothing'}; ` +
                               `hosts started: ${fs.readdirSync(hostsDir).filter((f) => f.endsWith('.args')).length})`));
    if (!requests.includes('/updates.xml') || !requests.includes('/quillent.crx')) {
      fail(`the browser did not fetch the update manifest and the CRX: ${requests.join(', ')}`);
    }

    const page = await context.newPage();
    await page.goto('chrome://extensions-internals');
    const internals = JSON.parse(await page.evaluate(() => document.body.innerText));
    const entry = internals.find((e) => e.id === id);
    if (!entry) fail(`chrome://extensions-internals lists no ${id}: ${internals.map((e) => e.id).join(', ')}`);
    if (entry.location !== 'EXTERNAL_POLICY_DOWNLOAD') fail(`${id} was installed from ${entry.location}, not by policy`);
    if (entry.disable_reasons.length) fail(`${id} is disabled: ${JSON.stringify(entry.disable_reasons)}`);
    await context.close();
    context = null;
    const prefs = JSON.parse(fs.readFileSync(path.join(profile, 'Default', 'Preferences'), 'utf8'));
    if (prefs.extensions?.ui?.developer_mode) fail('developer mode is on');
    console.log(`force-installed ${id} from ${base} (${entry.location}, developer mode off); ` +
                `its worker's host_check_version ${answered.version} answered: ${JSON.stringify(answered.reply)}`);
  } finally {
    if (context) await context.close().catch(() => {});
    server.close();
  }
}

// The length-prefixed JSON messages of a recorded pipe.
function frames(file) {
  const data = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
  const out = [];
  for (let at = 0; at + 4 <= data.length;) {
    const size = data.readUInt32LE(at);
    if (at + 4 + size > data.length) break;
    out.push(JSON.parse(data.subarray(at + 4, at + 4 + size).toString('utf8')));
    at += 4 + size;
  }
  return out;
}

// A host started for `origin` whose first request, host_check_version, got
// its reply.
function checkAnswered(hostsDir, origin) {
  for (const f of fs.readdirSync(hostsDir).filter((name) => name.endsWith('.args'))) {
    const base = path.join(hostsDir, f.slice(0, -5));
    if (!fs.readFileSync(`${base}.args`, 'utf8').startsWith(origin)) continue;
    const [check] = frames(`${base}.in`);
    if (!check || check.action !== 'host_check_version') continue;
    const reply = frames(`${base}.out`).find((m) => m.action === 'client_common_response' &&
                                                    m.session_id === check.session_id);
    if (reply) return {version: check.version, reply};
  }
  return null;
}

function hostVersion(build) {
  return fs.readdirSync(build).map((f) => /^quillent-(\d+\.\d+\.\d+\.\d+)\.msi$/.exec(f)).find(Boolean)[1];
}

main().then(() => process.exit(0), (error) => {
  console.error(`force_install: FAILED: ${error.message}`);
  process.exit(1);
});
