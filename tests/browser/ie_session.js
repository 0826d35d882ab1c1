// A browser session with the product's extension (extension/ of the
// repository, copied with the host program it is to carry), a local web
// server standing in for the sites, and group policies in the test
// prefix's HKEY_LOCAL_MACHINE. The extension's service worker is reached
// through the browser's DevTools connection; what it sent to and got from
// the host is its traffic log.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const crypto = require('crypto');
const {Session, waitFor, shellQuote, required} = require('./harness');

const PRODUCT_DIR = path.join(__dirname, '..', '..', 'extension');
const POLICY_KEY = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\quillent';
const HOST_VERSION = '2.22.0.0';
const EMULATION_KEY = 'HKCU\\Software\\quillent\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION';
const EMULATION_PROGRAMS = ['quillent.exe', 'iexplore.exe'];
const HOST_KEY = 'HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper';

// The host program with another version in its messages (the text the host
// writes and its version resource's strings, same length).
function withVersion(exe, version) {
  const out = Buffer.from(exe);
  for (const [from, to] of [[HOST_VERSION, version]]) {
    for (const encoding of ['latin1', 'utf16le']) {
      const a = Buffer.from(from + '\0', encoding);
      const b = Buffer.from(to + '\0', encoding);
      for (let at = out.indexOf(a); at >= 0; at = out.indexOf(a, at + 1)) b.copy(out, at);
    }
  }
  return out;
}

function regFile({options = {}, rules = [], ex_rules: exRules = [], texts = {}}) {
  const quote = (t) => `"${String(t).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
  const lines = ['REGEDIT4', '', `[${POLICY_KEY}]`];
  for (const [name, value] of Object.entries(options)) {
    lines.push(`${quote(name)}=dword:${(value >>> 0).toString(16).padStart(8, '0')}`);
  }
  // REG_SZ values of the key itself ("site_list"); {PORT} is the local server's port.
  for (const [name, value] of Object.entries(texts)) lines.push(`${quote(name)}=${quote(value)}`);
  for (const [list, items] of [['rules', rules], ['ex_rules', exRules]]) {
    lines.push('', `[${POLICY_KEY}\\${list}]`);
    items.forEach((item, i) => lines.push(`${quote(String(i + 1))}=${quote(item)}`));
  }
  return lines.join('\r\n') + '\r\n';
}

class IeSession extends Session {
  /**
   * @param {string} name
   * @param {{policies?: object, carriedVersion?: string, runInstalled?: boolean,
   *          prepare?: (dir: string) => void}} setup (prepare: changes the copy of the extension)
   */
  constructor(name, setup = {}) {
    super(name, PRODUCT_DIR);
    this.setup = setup;
    this.extensionDir = path.join(this.work, 'extension');
    fs.cpSync(PRODUCT_DIR, this.extensionDir, {
      recursive: true,
      filter: (src) => !/[/\\](host|CMakeLists\.txt)$/.test(src),
    });
    if (setup.prepare) setup.prepare(this.extensionDir);
    const carried = path.join(this.extensionDir, 'host');
    fs.mkdirSync(carried);
    const version = setup.carriedVersion ?? HOST_VERSION;
    this.carriedExe = version === HOST_VERSION ? fs.readFileSync(this.exe) : withVersion(fs.readFileSync(this.exe), version);
    fs.writeFileSync(path.join(carried, 'quillent.exe'), this.carriedExe);
    fs.writeFileSync(path.join(carried, 'host.json'), JSON.stringify({version}));
    this.requests = [];
    // Answers of the server other than its pages: path -> {status, type, body}.
    this.routes = {...(setup.routes ?? {})};
    // Pages of the sites other than the default one, by host name and path ("evil.test/attack").
    this.pages = new Map();
    this.iePage = `chrome-extension://${this.id}/ie.html`;
  }

  // With standIn, the browser's host is stand_in_host.js in that mode
  // instead of quillent.exe (a host that misbehaves on purpose).
  writeHost() {
    super.writeHost();
    if (!this.setup.standIn) return;
    this.standInLog = path.join(this.work, 'stand-in.log');
    this.writeLauncher('the native-messaging host: a stand-in', '',
                       `${shellQuote(process.execPath)} ${shellQuote(path.join(__dirname, 'stand_in_host.js'))} ` +
                       `${shellQuote(this.setup.standIn)} ${shellQuote(this.standInLog)}`);
  }

  // What the stand-in hosts received, oldest first.
  standInReceived() {
    if (!fs.existsSync(this.standInLog)) return [];
    return fs.readFileSync(this.standInLog, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  // With runInstalled, the launcher runs the installed copy once there is
  // one (as the browser does through the registered manifest).
  hostProgram() {
    if (!this.setup.runInstalled) return super.hostProgram();
    const local = this.wine.run(['cmd', '/c', 'echo', '%LOCALAPPDATA%']).trim();
    this.installDir = path.join(this.wine.run(['winepath', '-u', local]).trim(), 'quillent');
    // An installed copy left from before would decide the case.
    fs.rmSync(this.installDir, {recursive: true, force: true});
    try { this.wine.run(['reg', 'delete', HOST_KEY, '/f']); } catch (error) { /* not registered */ }
    const installed = path.join(this.installDir, 'quillent.exe');
    return `if [ -f ${shellQuote(installed)} ]; then echo ${shellQuote(installed)}; else echo ${shellQuote(this.exe)}; fi`;
  }

  browserArgs() {
    // Every *.test name is the local server.
    return ['--host-resolver-rules=MAP *.test 127.0.0.1'];
  }

  async launch() {
    // A "compatible" policy makes the hosts store a document mode, which
    // the shared prefix must not keep.
    if (this.setup.policies?.options?.compatible) this.savedEmulation = this.emulation();
    await this.serve();
    if (this.setup.prepareSession) this.setup.prepareSession(this);
    // A stand-in host reads no policies: the shared prefix's are left alone.
    if (!this.setup.standIn) this.writePolicies(this.setup.policies ?? null);
    await super.launch();
  }

  // The sites: every address answers with a page titled after its path;
  // each request is noted with its host name.
  serve() {
    this.server = http.createServer((request, response) => {
      const host = String(request.headers.host || '').replace(/:\d+$/, '');
      this.requests.push({host, url: request.url});
      const route = this.routes[request.url];
      if (route) {
        response.writeHead(route.status ?? 200, {'content-type': route.type ?? 'text/xml; charset=utf-8'});
        response.end(route.body ?? '');
        return;
      }
      response.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
      response.end(this.pages.get(`${host}${request.url}`) ??
                   `<!doctype html><title>${host}${request.url}</title><p>${host}${request.url}`);
    });
    return new Promise((resolve) => this.server.listen(0, '127.0.0.1', () => {
      this.port = this.server.address().port;
      resolve();
    }));
  }

  url(host, rest = '/') {
    return `http://${host}:${this.port}${rest}`;
  }

  requestsTo(host) {
    return this.requests.filter((r) => r.host === host);
  }

  writePolicies(policies) {
    try { this.wine.run(['reg', 'delete', POLICY_KEY, '/f']); } catch (error) { /* no key yet */ }
    if (!policies) return;
    const file = path.join(this.work, 'policies.reg');
    const texts = Object.fromEntries(Object.entries(policies.texts ?? {}).map(([k, v]) => [k, v.replace('{PORT}', this.port)]));
    fs.writeFileSync(file, regFile({...policies, texts}), 'latin1');
    this.wine.run(['regedit', '/s', file]);
  }

  async started() {
    const prefix = `chrome-extension://${this.id}/`;
    const find = () => this.context.serviceWorkers().find((w) => w.url().startsWith(prefix));
    this.worker = find() ?? await this.context.waitForEvent('serviceworker', {
      predicate: (w) => w.url().startsWith(prefix), timeout: 30000}).catch(() => null);
    if (!this.worker) throw new Error(`the extension ${this.id} started no service worker within 30 s`);
    // It reads the policies from the host once it is installed.
    await waitFor('the extension to read the group policies from the host', 30000,
                  () => this.evaluate(() => globalThis.quillent?.policiesRead === true));
  }

  evaluate(fn, arg) {
    return this.worker.evaluate(fn, arg);
  }

  async traffic() {
    return this.evaluate(() => globalThis.quillent.traffic);
  }

  // The first message of the traffic log in that direction for which `accept` holds.
  async waitForMessage(what, dir, accept, timeoutMs = 20000) {
    return waitFor(what, timeoutMs, async () => {
      const found = (await this.traffic()).find((e) => e.dir === dir && accept(e.message));
      return found ? found.message : null;
    });
  }

  async sent(accept) {
    return (await this.traffic()).filter((e) => e.dir === 'out' && accept(e.message)).map((e) => e.message);
  }

  // A new tab navigated to the address; resolves with the page.
  async navigate(url) {
    const page = await this.context.newPage();
    await page.goto(url, {timeout: 20000}).catch(() => {});
    return page;
  }

  async waitForIePage(page, url) {
    await waitFor(`the tab to show ${url} as an IE tab`, 20000,
                  () => page.url().startsWith(this.iePage) && decodeURI(page.url().split('#')[1] || '') === url);
    return page;
  }

  // The frame of the tab, as the host_create reply named it.
  async frameOf(page) {
    return waitFor(`a frame for the tab ${page.url()}`, 20000, async () => {
      const tabs = await this.evaluate(() => globalThis.quillent.tabs.entries());
      const urls = await this.evaluate(async () => (await chrome.tabs.query({})).map((t) => ({id: t.id, url: t.url})));
      const tab = urls.find((t) => t.url === page.url());
      const entry = tab && tabs.find((e) => e.tabId === tab.id);
      return entry && entry.frameId ? entry.frameId : null;
    });
  }

  // One command to the fake control inside the host that opened `url` first.
  fake(url, ...fields) {
    const log = this.fakeLogOf(url);
    if (!log) throw new Error(`no host has a control that opened ${url}`);
    const pid = /^fake-(\d+)\.log$/.exec(log.file)[1];
    return this.wine.run([required('QUILLENT_FAKE_COMMAND'), pid, ...fields.map(String)]).trim();
  }

  md5(buffer) {
    return crypto.createHash('md5').update(buffer).digest('hex');
  }

  // The document modes the host stored (host_set_emulation), by program
  // name: {'quillent.exe': 8888, …}.
  emulation() {
    let text = '';
    try { text = this.wine.run(['reg', 'query', EMULATION_KEY]); } catch (error) { /* no key */ }
    const modes = {};
    for (const [, program, value] of text.matchAll(/^\s*(\S+)\s+REG_DWORD\s+0x([0-9a-f]+)/gim)) {
      modes[program.toLowerCase()] = parseInt(value, 16);
    }
    return modes;
  }

  restoreEmulation() {
    if (!this.savedEmulation) return;
    for (const program of EMULATION_PROGRAMS) {
      const value = this.savedEmulation[program];
      if (value !== undefined) {
        this.wine.run(['reg', 'add', EMULATION_KEY, '/v', program, '/t', 'REG_DWORD', '/d', String(value), '/f']);
      } else {
        try { this.wine.run(['reg', 'delete', EMULATION_KEY, '/v', program, '/f']); } catch (error) { /* none */ }
      }
    }
  }

  async close() {
    await super.close();
    this.restoreEmulation();
    if (this.server) this.server.close();
    if (this.setup.standIn) return;
    try { this.wine.run(['reg', 'delete', POLICY_KEY, '/f']); } catch (error) { /* none */ }
    if (this.setup.cleanUp) this.setup.cleanUp(this);
  }
}

module.exports = {IeSession, HOST_VERSION};
