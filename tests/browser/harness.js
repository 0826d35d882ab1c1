// Chromium as the native-messaging peer of quillent.exe. A session starts
// the system's Chromium headless with a fresh profile and the test
// extension, writes the host manifest into the profile's
// NativeMessagingHosts folder, and drives the extension's page, which opens
// ports with chrome.runtime.connectNative. The host manifest's "path" is a
// launcher script that runs quillent.exe under Wine in the test prefix and
// notes each host's process and exit code; the fake WebBrowser control in
// that prefix mirrors its records into a folder of the session, so the test
// sees what each host did with its frames, even after the host has ended.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');

const HOST_NAME = 'com.quillent.helper';
const EXTENSION_DIR = path.join(__dirname, 'extension');
const CHROMIUM = '/usr/bin/chromium';
// The browser's reason for a port whose host ended by itself.
const HOST_EXITED = 'Native host has exited.';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through ctest`);
  return value;
}

// Polls `probe` until it gives a true value; fails saying what it waited for.
async function waitFor(what, timeoutMs, probe, intervalMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() >= end) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
    await sleep(intervalMs);
  }
}

// An unpacked extension's identifier: the first 128 bits of the SHA-256 of
// its public key, as hexadecimal digits written with the letters a to p.
function extensionId(dir = EXTENSION_DIR) {
  const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
  const digest = crypto.createHash('sha256').update(Buffer.from(manifest.key, 'base64')).digest('hex');
  return [...digest.slice(0, 32)].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
}

function shellQuote(text) {
  return `'${String(text).replace(/'/g, `'\\''`)}'`;
}

function windowsPath(unixPath) {
  return 'Z:' + unixPath.replace(/\//g, '\\');
}

// The test prefix, as the Wine runner of the build tree sets it up.
class Wine {
  constructor() {
    this.runner = path.join(__dirname, '..', 'wine', 'run.sh');
    this.dir = required('QUILLENT_WINE_DIR');
    this.prefix = required('QUILLENT_WINEPREFIX');
  }

  // The runner's environment for the prefix (with the bench's display).
  environment() {
    const text = execFileSync('bash', [this.runner, '--dir', this.dir, '--env'], {encoding: 'utf8'});
    const env = {};
    for (const [, name, value] of text.matchAll(/(\w+)='([^']*)'/g)) env[name] = value;
    for (const [, name, value] of text.matchAll(/(\w+)=([^'\s]+)(?=\s|$)/g)) env[name] ??= value;
    if (!env.DISPLAY) throw new Error(`no shared display for Wine in ${this.dir}: the ctest fixture "wine" is missing`);
    return env;
  }

  // Starts the prefix's services detached, so that none of them is started
  // by a host and keeps the browser's pipes open after the host ends.
  // A prefix not made yet is made first (wineboot), which a busy machine
  // can take minutes over: the bound leaves that room within ctest's.
  wake() {
    try {
      execFileSync('bash', [this.runner, '--dir', this.dir, 'cmd', '/c', 'exit'],
                   {stdio: 'ignore', env: {...process.env, QUILLENT_WINEPREFIX: this.prefix}, timeout: 180000});
    } catch (error) {
      throw new Error(`the prefix ${this.prefix} was not made and woken within 180 s: ${error.message}`);
    }
  }

  // A program in the prefix; the first one of a prefix makes it, as wake() does.
  run(args, options = {}) {
    try {
      return execFileSync('bash', [this.runner, '--dir', this.dir, ...args],
                          {encoding: 'utf8', env: {...process.env, QUILLENT_WINEPREFIX: this.prefix},
                           timeout: 180000, stdio: ['ignore', 'pipe', 'ignore'], ...options});
    } catch (error) {
      throw new Error(`${args[0]} did not end within ${(options.timeout ?? 180000) / 1000} s in ${this.prefix}: ` +
                      error.message);
    }
  }
}

// One port of the extension to the host.
class Port {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  async send(message) {
    const sent = await this.session.page.evaluate(([id, m]) => peer.send(id, m), [this.id, message]);
    if (!sent) throw new Error(`port ${this.id} is closed: cannot send ${message.action}`);
  }

  // The next event of the port: {kind: 'message', message, at} or
  // {kind: 'disconnect', error, at}; fails when none comes in time.
  async next(what, timeoutMs = 20000) {
    const event = await this.session.page.evaluate(([id, t]) => peer.next(id, t), [this.id, timeoutMs]);
    if (event.kind === 'timeout') throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
    return event;
  }

  // The next message for which `accept` holds; the messages before it are
  // kept in `skipped`. A disconnect on the way fails with its reason.
  async nextMessage(what, accept, skipped = [], timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const event = await this.next(what, Math.max(1, end - Date.now()));
      if (event.kind === 'disconnect') {
        throw new Error(`port ${this.id} disconnected ("${event.error}") while waiting for ${what}`);
      }
      if (accept(event.message)) return event.message;
      skipped.push(event.message);
    }
  }

  // Sends a request and waits for the client_common_response that carries
  // its session_id.
  async request(message, skipped = [], timeoutMs = 20000) {
    await this.send(message);
    return this.nextMessage(`the reply to ${message.action} (session_id ${message.session_id})`,
                            (m) => m.action === 'client_common_response' && m.session_id === message.session_id,
                            skipped, timeoutMs);
  }

  async expectDisconnect(what, timeoutMs = 20000) {
    const event = await this.next(`the port to disconnect (${what})`, timeoutMs);
    if (event.kind !== 'disconnect') {
      throw new Error(`expected the port to disconnect (${what}), got ${JSON.stringify(event.message)}`);
    }
    return event;
  }

  // The extension closes the port; the time it did.
  async disconnect() {
    return this.session.page.evaluate((id) => peer.close(id), this.id);
  }
}

// A browser with the test extension, its own profile and its own hosts.
class Session {
  static async start(name, ...rest) {
    const session = new this(name, ...rest);
    await session.launch();
    return session;
  }

  constructor(name, extensionDir = EXTENSION_DIR) {
    this.exe = required('QUILLENT_EXE');
    this.work = path.join(required('QUILLENT_BROWSER_WORK'), name);
    fs.rmSync(this.work, {recursive: true, force: true});
    this.profile = path.join(this.work, 'profile');
    this.hostsDir = path.join(this.work, 'hosts');
    this.fakeDir = path.join(this.work, 'fake');
    for (const dir of [path.join(this.profile, 'NativeMessagingHosts'), this.hostsDir, this.fakeDir]) {
      fs.mkdirSync(dir, {recursive: true});
    }
    this.wine = new Wine();
    this.extensionDir = extensionDir;
    this.id = extensionId(extensionDir);
    this.launcher = path.join(this.work, 'quillent-host.sh');
  }

  // The manifest's "path": runs `command` as a child with the browser's
  // pipes and notes its start and its exit code in hostsDir.
  writeLauncher(what, preamble, command) {
    fs.writeFileSync(this.launcher, `#!/bin/sh
# Started by the browser as ${what}.
${preamble}exec 3<&0
${command} <&3 3<&- &
exec 3<&-
host=$!
echo "$host" > ${shellQuote(this.hostsDir)}/$$.started
wait "$host"
code=$?
echo "$code" > ${shellQuote(this.hostsDir)}/$$.exit
exit "$code"
`, {mode: 0o755});
  }

  writeHost() {
    const env = {...this.wine.environment(), QUILLENT_FAKE_LOG_DIR: windowsPath(this.fakeDir)};
    const exports = Object.entries(env).map(([k, v]) => `export ${k}=${shellQuote(v)}`).join('\n');
    // The host runs as a child, so that its exit code can be noted. A
    // background job's standard input is /dev/null before its own
    // redirections: the browser's pipe goes through descriptor 3.
    this.writeLauncher(`the native-messaging host ${HOST_NAME}`, `${exports}\n`,
                       `wine "$(${this.hostProgram()})" "$@"`);
    const manifest = {
      name: HOST_NAME,
      description: 'quillent under Wine, for the browser tests',
      path: this.launcher,
      type: 'stdio',
      allowed_origins: [`chrome-extension://${this.id}/`],
    };
    fs.writeFileSync(path.join(this.profile, 'NativeMessagingHosts', `${HOST_NAME}.json`),
                     JSON.stringify(manifest, null, 2));
  }

  // A shell command printing the program the launcher runs.
  hostProgram() {
    return `echo ${shellQuote(this.exe)}`;
  }

  // Further arguments of the browser.
  browserArgs() {
    return [];
  }

  async launch() {
    if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: run tools/setup.sh`);
    if (!fs.existsSync(this.exe)) throw new Error(`${this.exe} is missing: build the project first`);
    this.writeHost();
    this.wine.wake();
    const {chromium} = require('playwright-core');
    const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  `--disable-extensions-except=${this.extensionDir}`, `--load-extension=${this.extensionDir}`,
                  ...this.browserArgs()];
    // Chromium refuses to run as root with its sandbox.
    if (process.getuid() === 0) args.push('--no-sandbox');
    try {
      this.context = await chromium.launchPersistentContext(this.profile, {
        executablePath: CHROMIUM, headless: false, args, timeout: 60000,
        ignoreDefaultArgs: ['--disable-extensions'],
      });
    } catch (error) {
      throw new Error(`Chromium did not start: ${error.message}`);
    }
    await this.started();
  }

  // The test peer's page is where the ports are opened.
  async started() {
    this.page = await this.context.newPage();
    const url = `chrome-extension://${this.id}/peer.html`;
    try {
      await this.page.goto(url, {timeout: 30000});
      await waitFor('the test extension\'s page', 30000, () => this.page.evaluate(() => typeof peer === 'object'));
    } catch (error) {
      throw new Error(`the test extension did not load as ${this.id} (${url}): ${error.message}`);
    }
  }

  async openPort() {
    return new Port(this, await this.page.evaluate((name) => peer.open(name), HOST_NAME));
  }

  // Every host the browser started: launcher and host process ids, and the
  // exit code with the time it was noted (null while the host runs).
  hosts() {
    return fs.readdirSync(this.hostsDir).filter((f) => f.endsWith('.started')).map((f) => {
      const launcher = Number(f.split('.')[0]);
      const exitFile = path.join(this.hostsDir, `${launcher}.exit`);
      const ended = fs.existsSync(exitFile) && fs.readFileSync(exitFile, 'utf8').trim() !== '';
      return {
        launcher,
        pid: Number(fs.readFileSync(path.join(this.hostsDir, f), 'utf8')),
        exitCode: ended ? Number(fs.readFileSync(exitFile, 'utf8')) : null,
        endedAt: ended ? fs.statSync(exitFile).mtimeMs : null,
      };
    });
  }

  async waitForHosts(count, timeoutMs = 20000) {
    return waitFor(`${count} host process(es) started by the browser`, timeoutMs,
                   () => (this.hosts().length >= count ? this.hosts() : null));
  }

  // Waits for a host to end; says so when the browser ended its launcher
  // first (it does about 2 s after the port closes).
  async waitForExit(host, what, timeoutMs = 20000) {
    try {
      return await waitFor(`the host (${what}) to end`, timeoutMs, () => {
        const now = this.hosts().find((h) => h.launcher === host.launcher);
        return now && now.exitCode !== null ? now : null;
      });
    } catch (error) {
      const launcherGone = !fs.existsSync(`/proc/${host.launcher}`);
      const hostAlive = fs.existsSync(`/proc/${host.pid}`);
      throw new Error(`${error.message}` +
                      (launcherGone && hostAlive ? '; the browser ended the launcher while the host still ran' : '') +
                      (hostAlive ? '' : '; the host process is gone without an exit code'));
    }
  }

  // The fake control's records of every host, one list per host process.
  fakeLogs() {
    return fs.readdirSync(this.fakeDir).filter((f) => /^fake-\d+\.log$/.test(f)).map((f) => ({
      file: f,
      records: fs.readFileSync(path.join(this.fakeDir, f), 'utf8').split('\n').filter(Boolean).map((line) => {
        const [seq, inst, what, ...fields] = line.split('\t');
        return {seq: Number(seq), inst: Number(inst), what, fields};
      }),
    }));
  }

  // The fake's log of the host that navigated to `url` first.
  fakeLogOf(url) {
    return this.fakeLogs().find((log) => log.records.some((r) => r.what === 'navigate' && r.fields[0] === url));
  }

  async close() {
    if (this.context) await this.context.close().catch(() => {});
    // Hosts the browser left running (it ends launchers, not their children).
    for (const host of this.hosts()) {
      if (host.exitCode === null && fs.existsSync(`/proc/${host.pid}`)) {
        try { process.kill(host.pid, 'SIGKILL'); } catch (error) { /* gone meanwhile */ }
      }
    }
  }
}

module.exports = {Session, Wine, waitFor, required, extensionId, shellQuote, windowsPath, sleep, HOST_EXITED, CHROMIUM};
