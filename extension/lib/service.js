// The service worker's work: the host connection, the IE tabs and their
// pages, the redirect rules, the user's buttons. Everything reaches the
// browser through the `chrome` object it is given.

import {IeTabs} from './ie_tabs.js';
import {HostPort, HOST_NAME, HostEnded} from './host_port.js';
import {openHost, applyHostSettings, readPolicies} from './connect.js';
import {handleClientMessage} from './client_messages.js';
import {cookieLines} from './cookies.js';
import {effectiveSettings, createOptions, PolicyError} from './options.js';
import {isIeAddress, redirectRules, leftTabRule} from './rules.js';
import {base64, md5Hex} from './md5.js';
import {loggedMessage} from './traffic.js';

// The host version this extension is written for, when it carries none.
export const EXPECTED_HOST_VERSION = '2.22.0.0';
const TRAFFIC_KEPT = 300;
const MENU_OPEN = 'open-in-ie';
const MENU_LEAVE = 'leave-ie';
const MENU_PRINT = 'print-ie';
const MENU_OPTIONS = 'ie-options';

export class IeService {
  constructor(chrome) {
    this.chrome = chrome;
    this.tabs = new IeTabs();
    this.settings = effectiveSettings(null, null);
    this.policies = null;
    // Why the administrator's settings could not be read the last time ("" when they were).
    this.policyError = '';
    this.host = null;
    this.hostReady = null;
    this.generation = 0;
    this.pages = new Map();
    this.nextNavigation = new Map();
    this.expectedFrames = new Map();
    // Frames asked for when a navigation to an IE address starts, before its page has loaded.
    this.early = new Map();
    this.pixelRatio = 1;
    this.leftTabs = new Set();
    this.sentUpdates = [];
    this.traffic = [];
    this.creating = 0;
    this.policiesRead = false;
    this.iePage = chrome.runtime.getURL('ie.html');
    this.ready = this.restore();
  }

  // --- state kept across service worker restarts -------------------------

  async restore() {
    const [session, local, sync] = await Promise.all([
      this.chrome.storage.session.get(['tabs', 'leftTabs', 'sentUpdates', 'generation']),
      this.chrome.storage.local.get(['policies', 'policyError']),
      this.chrome.storage.sync.get(['options', 'rules', 'ex_rules']),
    ]);
    this.tabs = new IeTabs(session.tabs ?? []);
    this.leftTabs = new Set(session.leftTabs ?? []);
    this.sentUpdates = session.sentUpdates ?? [];
    this.generation = session.generation ?? 0;
    this.policies = local.policies ?? null;
    this.policyError = local.policyError ?? '';
    this.user = sync;
    await this.applySettings();
  }

  // A store that fails (its quota) costs the worker's memory after a restart, not the work at hand.
  persist() {
    return this.chrome.storage.session.set({
      tabs: this.tabs.toJSON(), leftTabs: [...this.leftTabs], sentUpdates: this.sentUpdates,
      generation: this.generation,
    }).catch((e) => this.log('error', {persist: e.message}));
  }

  log(dir, message) {
    this.traffic.push({at: Date.now(), dir, message: loggedMessage(message)});
    if (this.traffic.length > TRAFFIC_KEPT) this.traffic.splice(0, this.traffic.length - TRAFFIC_KEPT);
  }

  // --- settings and rules --------------------------------------------------

  async applySettings() {
    this.settings = effectiveSettings(this.policies, this.user);
    const dnr = this.chrome.declarativeNetRequest;
    const wanted = this.settings.options.auto_mode ? redirectRules(this.settings, this.iePage) : [];
    const present = await dnr.getDynamicRules();
    const same = JSON.stringify(present.map(({id, priority, action, condition}) => ({id, priority, action, condition})))
        === JSON.stringify(wanted);
    if (same) return;
    try {
      await dnr.updateDynamicRules({removeRuleIds: present.map((r) => r.id), addRules: wanted});
    } catch (error) {
      // One rule the browser refuses (a pattern too large for its regular
      // expressions) must not cost the others.
      await dnr.updateDynamicRules({removeRuleIds: present.map((r) => r.id)});
      for (const rule of wanted) {
        await dnr.updateDynamicRules({addRules: [rule]})
            .catch((e) => this.log('error', {rule: rule.condition.regexFilter, refused: e.message}));
      }
    }
  }

  async userSettingsChanged() {
    await this.ready;
    this.user = await this.chrome.storage.sync.get(['options', 'rules', 'ex_rules']);
    await this.applySettings();
  }

  async setPolicies(policies) {
    this.policies = policies;
    this.policyError = '';
    await this.chrome.storage.local.set({policies, policyError: ''});
    await this.applySettings();
  }

  // The policies could not be read: those read before stay in force, locks
  // and all; the options page says why.
  async policiesUnreadable(message) {
    this.policyError = message;
    this.log('error', {policies: message});
    await this.chrome.storage.local.set({policyError: message});
  }

  /** Reads the policies from the host; the host goes again when no IE tab needs it. */
  async refreshPolicies() {
    await this.ready;
    try {
      if (this.host?.open) {
        await this.setPolicies(await readPolicies(this.host));
      } else {
        await this.ensureHost();
      }
    } catch (error) {
      if (error instanceof PolicyError) await this.policiesUnreadable(error.message);
      return {error: error.message};
    } finally {
      this.releaseHostIfIdle();
    }
    if (this.policyError) return {error: this.policyError, policies: this.policies};
    return {policies: this.policies};
  }

  // --- the host -----------------------------------------------------------

  connectPort() {
    const port = new HostPort(() => this.chrome.runtime.connectNative(HOST_NAME), {
      onMessage: (m) => this.clientMessage(m),
      onEnd: (reason) => this.hostEnded(port, reason),
      log: (dir, m) => this.log(dir, m),
    });
    return port;
  }

  ensureHost() {
    if (!this.hostReady) {
      this.hostReady = this.openHost().catch((error) => {
        this.hostReady = null;
        throw error;
      });
    }
    return this.hostReady;
  }

  async openHost() {
    const {host, policies, policyError} = await openHost({
      connect: () => this.connectPort(),
      expectedVersion: await this.expectedVersion(),
      carried: () => this.carriedHost(),
      sentUpdates: this.sentUpdates,
      onUpdateSent: (key) => {
        this.sentUpdates.push(key);
        this.persist();
      },
    });
    this.host = host;
    this.generation += 1;
    if (policyError) await this.policiesUnreadable(policyError);
    else await this.setPolicies(policies);
    this.policiesRead = true;
    await applyHostSettings(host, this.settings.options);
    await this.persist();
    return host;
  }

  async carriedInfo() {
    if (this.carried === undefined) {
      try {
        const response = await fetch(this.chrome.runtime.getURL('host/host.json'));
        const info = response.ok ? await response.json() : null;
        this.carried = info && typeof info.version === 'string' ? info : null;
      } catch (error) {
        this.carried = null;
      }
    }
    return this.carried;
  }

  async expectedVersion() {
    return (await this.carriedInfo())?.version ?? EXPECTED_HOST_VERSION;
  }

  async carriedHost() {
    const info = await this.carriedInfo();
    if (!info) return null;
    return {
      version: info.version,
      base64: async () => {
        const response = await fetch(this.chrome.runtime.getURL('host/quillent.exe'));
        if (!response.ok) throw new Error('the carried host program is missing');
        const bytes = new Uint8Array(await response.arrayBuffer());
        return {content: base64(bytes), md5: md5Hex(bytes)};
      },
    };
  }

  hostEnded(port, reason) {
    this.log('end', {reason});
    if (port !== this.host) return;
    this.host = null;
    this.hostReady = null;
    this.tabs.forgetFrames();
    // Frames asked for from that host went with it.
    this.early.clear();
    this.expectedFrames.clear();
    this.persist();
    // The open IE tabs get new frames from a new host.
    for (const [tabId, page] of this.pages) {
      if (this.tabs.get(tabId)) page.postMessage({type: 'host-lost', reason});
    }
  }

  releaseHostIfIdle() {
    const idle = this.creating === 0 && this.expectedFrames.size === 0 && this.early.size === 0 &&
        this.tabs.entries().every((t) => !t.frameId);
    if (this.host && idle) {
      const host = this.host;
      this.host = null;
      this.hostReady = null;
      host.close();
    }
  }

  // --- messages of the host ----------------------------------------------

  clientMessage(message) {
    const done = handleClientMessage(message, {tabs: this.tabs, settings: this.settings, api: this.api()});
    this.log('done', {action: message?.action, done});
    this.persist();
  }

  api() {
    const post = (tabId, message) => this.pages.get(tabId)?.postMessage(message);
    return {
      setCookie: (details) => this.chrome.cookies.set(details).catch((e) => this.log('error', {cookie: e.message})),
      openIeTab: (w) => this.openNewWindow(w),
      openTab: (t) => this.openTab(t),
      closeFrame: (frameId) => this.host?.send({action: 'host_close', frame_id: frameId, session_id: 0}),
      setTitle: (tabId, title) => post(tabId, {type: 'title', title}),
      showAddress: (tabId, url) => post(tabId, {type: 'address', url}),
      leave: (tabId, url) => this.leave(tabId, url),
      closeTab: (tabId) => this.chrome.tabs.remove(tabId).catch(() => {}),
      moveHistory: (tabId, delta) => post(tabId, {type: 'history', delta}),
      attachState: (tabId, step) => {
        if (step === 'gone') this.tabs.get(tabId).frameId = null;
        post(tabId, {type: 'attach', step});
      },
    };
  }

  iePageUrl(url, frameId) {
    return this.iePage + (frameId ? `?frame=${frameId}` : '') + '#' + url;
  }

  async openNewWindow({url, frameId, popup, openerTabId, features}) {
    // The tab is noted so that its frame goes with it if it closes before its page takes the frame.
    const expected = {url, tabId: null};
    this.expectedFrames.set(frameId, expected);
    const target = this.iePageUrl(url, frameId);
    try {
      if (popup) {
        const size = popupSize(features);
        const window = await this.chrome.windows.create({url: target, type: 'popup', ...size});
        expected.tabId = window?.tabs?.[0]?.id ?? null;
      } else {
        const tab = await this.chrome.tabs.create({url: target, ...await this.besideOpener(openerTabId)});
        expected.tabId = tab.id;
        this.tabs.ensure(tab.id).chosen = true;
      }
    } catch (error) {
      this.expectedFrames.delete(frameId);
      this.host?.send({action: 'host_close', frame_id: frameId, session_id: 0});
    }
  }

  /** Where a tab opened from another goes: next to it, unless that one is in a pop-up window. */
  async besideOpener(openerTabId) {
    const opener = await this.chrome.tabs.get(openerTabId).catch(() => null);
    const window = opener && await this.chrome.windows.get(opener.windowId).catch(() => null);
    if (!window || window.type !== 'normal') return {};
    return {openerTabId, windowId: opener.windowId, index: opener.index + 1};
  }

  async openTab({url, ie, openerTabId}) {
    const tab = await this.chrome.tabs.create({url: ie ? this.iePageUrl(url) : url, ...await this.besideOpener(openerTabId)});
    if (ie) {
      this.tabs.ensure(tab.id).chosen = true;
      this.persist();
    }
  }

  // --- the IE pages ------------------------------------------------------

  pageConnected(port) {
    const tabId = port.sender?.tab?.id;
    if (!Number.isInteger(tabId)) return port.disconnect();
    this.pages.set(tabId, port);
    const connectedAt = performance.now();
    port.onMessage.addListener((m) => this.pageMessage(tabId, port, m).catch((e) => this.log('error', {page: e.message})));
    port.onDisconnect.addListener(() => {
      if (this.pages.get(tabId) === port) this.pages.delete(tabId);
      // Where the tab goes next: the navigation that started since the page
      // came (it may have committed already).
      const navigation = this.nextNavigation.get(tabId);
      const next = navigation && navigation.at >= connectedAt ? navigation.url : '';
      this.pageGone(tabId, next).catch((e) => this.log('error', {gone: e.message}));
    });
  }

  async pageMessage(tabId, port, m) {
    await this.ready;
    const entry = this.tabs.get(tabId);
    const frame = entry?.frameId;
    switch (m?.type) {
      case 'open':
        return this.openFrame(tabId, port, m);
      case 'attach':
        if (frame) {
          this.host?.send({action: 'host_attach', title: String(m.title), width: positive(m.width),
                           height: positive(m.height), frame_id: frame});
        }
        return;
      case 'resize':
        if (frame) this.host?.send({action: 'host_resize', frame_id: frame, width: positive(m.width), height: positive(m.height)});
        return;
      case 'activate':
        if (frame) this.host?.send({action: 'host_activate', frame_id: frame, status: m.status ? 1 : 0});
        return;
      case 'focus':
        if (frame) this.host?.send({action: 'host_focus', frame_id: frame});
        return;
      case 'leave':
        if (typeof m.url === 'string' && /^https?:\/\//i.test(m.url)) await this.leave(tabId, m.url);
        return;
      case 'back':
      case 'forward':
        if (frame) this.host?.send({action: `host_${m.type}`, frame_id: frame});
        return;
      default:
    }
  }

  /** The page asks for its frame: a new one, the one made for a new window, or the one it had. */
  async openFrame(tabId, port, {url, frameId, width, height, reload, ratio}) {
    // A window the IE page opened may start empty; any other frame is made for a web address.
    const expected = Number.isInteger(frameId) && this.expectedFrames.has(frameId) && this.host;
    if (typeof url !== 'string' || !(/^https?:\/\//i.test(url) || (expected && url === 'about:blank'))) {
      port.postMessage({type: 'error', reason: 'address', message: 'This address cannot be shown with the Internet Explorer engine.'});
      return;
    }
    const entry = this.tabs.ensure(tabId);
    const size = {width: positive(width), height: positive(height)};
    if (Number.isFinite(ratio) && ratio > 0) this.pixelRatio = ratio;
    const early = this.early.get(tabId);
    this.early.delete(tabId);
    this.leftTabs.delete(tabId);
    this.chrome.declarativeNetRequest.updateSessionRules({removeRuleIds: [leftTabRule(tabId).id]});
    try {
      if (expected) {
        this.expectedFrames.delete(frameId);
        entry.frameId = frameId;
        entry.generation = this.generation;
        this.host.send({action: 'host_resize', frame_id: frameId, ...size});
      } else if (entry.frameId && this.host && entry.generation === this.generation) {
        const cookie = await this.cookiesFor(url);
        if (reload && url === entry.url) this.host.send({action: 'host_reload', frame_id: entry.frameId});
        else this.host.send({action: 'host_navigate', frame_id: entry.frameId, url, cookie});
        this.host.send({action: 'host_resize', frame_id: entry.frameId, ...size});
      } else {
        const made = early && early.url === url ? await early.frame.catch(() => null) : null;
        if (early && !made) early.frame.then((f) => this.closeFrame(f), () => {});
        const frame = made ?? await this.createFrame(url, size);
        if (this.tabs.get(tabId) !== entry || this.pages.get(tabId) !== port) {
          // The tab or its page went meanwhile.
          this.closeFrame(frame);
          return;
        }
        entry.frameId = frame;
        entry.generation = this.generation;
        if (made) this.host?.send({action: 'host_resize', frame_id: frame, ...size});
      }
      entry.url = url;
      await this.persist();
      this.updateButton(tabId);
      port.postMessage({type: 'created', frameId: entry.frameId, options: this.settings.options});
    } catch (error) {
      const notInstalled = error instanceof HostEnded && error.notInstalled;
      port.postMessage({type: 'error', reason: notInstalled ? 'not-installed' : 'failed', message: error.message});
    }
  }

  async createFrame(url, size) {
    this.creating += 1;
    try {
      return await this.createFrameOnce(url, size);
    } finally {
      this.creating -= 1;
    }
  }

  async createFrameOnce(url, size) {
    // A host that has just closed its last frame ends: the next one is asked.
    for (let attempt = 0; ; ++attempt) {
      const host = await this.ensureHost();
      const cookie = await this.cookiesFor(url);
      try {
        const answer = await host.request({action: 'host_create', width: size.width, height: size.height,
                                           port: 'quillent', title: url, url, cookie,
                                           ...createOptions(this.settings.options)});
        const frameId = Number(answer.ret);
        if (!Number.isInteger(frameId) || frameId <= 0) throw new Error(`the host made no frame (${answer.ret})`);
        return frameId;
      } catch (error) {
        if (!(error instanceof HostEnded) || error.notInstalled || attempt >= 1) throw error;
      }
    }
  }

  closeFrame(frameId) {
    if (frameId) this.host?.send({action: 'host_close', frame_id: frameId, session_id: 0});
  }

  /** A navigation to an IE address starts: the frame is asked for while the IE page loads. */
  async navigationStarts(tabId, url) {
    await this.ready;
    const {options} = this.settings;
    if (!options.auto_mode || this.leftTabs.has(tabId) || this.early.has(tabId) || !isIeAddress(url, this.settings)) return;
    const entry = this.tabs.get(tabId);
    if (entry?.frameId && this.host && entry.generation === this.generation) return;
    const frame = this.chrome.tabs.get(tabId).then((tab) => this.createFrame(url, {
      width: positive(tab.width * this.pixelRatio), height: positive(tab.height * this.pixelRatio)}));
    frame.catch(() => {});
    this.early.set(tabId, {url, frame});
  }

  /** A navigation that did not end in the IE page leaves its early frame unused. */
  navigationCommitted(tabId, url) {
    if (!url.startsWith(this.iePage) && this.tabs.get(tabId)?.frameId && !this.pages.has(tabId)) this.closeFrameOf(tabId);
    const early = this.early.get(tabId);
    if (!early || url.startsWith(this.iePage)) return;
    this.early.delete(tabId);
    early.frame.then((f) => this.closeFrame(f), () => {});
  }

  async cookiesFor(url) {
    if (!this.settings.options.sync_cookie) return '';
    return cookieLines(await this.chrome.cookies.getAll({url}));
  }

  /** The IE page went: its frame goes too, unless the tab goes on to another IE page. */
  async pageGone(tabId, next) {
    await this.ready;
    const entry = this.tabs.get(tabId);
    if (!entry) return;
    const tab = await this.chrome.tabs.get(tabId).catch(() => null);
    // A reload, or an IE address typed into the omnibox, brings the next IE
    // page; a navigation elsewhere that this misses is caught at its commit.
    const stays = next.startsWith(this.iePage) || (this.settings.options.auto_mode && isIeAddress(next, this.settings)) ||
        (!next && this.isIeTab(tab ?? {}));
    if (tab && stays && entry.frameId) {
      this.host?.send({action: 'host_activate', frame_id: entry.frameId, status: 0});
      return;
    }
    this.closeFrameOf(tabId);
  }

  closeFrameOf(tabId) {
    const entry = this.tabs.remove(tabId);
    if (entry?.frameId && this.host) this.host.send({action: 'host_close', frame_id: entry.frameId, session_id: 0});
    // A host whose frames all went without host_close (their window died) does not end by itself.
    this.releaseHostIfIdle();
    this.persist();
    this.updateButton(tabId);
  }

  tabRemoved(tabId) {
    this.pages.delete(tabId);
    for (const [frameId, expected] of this.expectedFrames) {
      if (expected.tabId !== tabId) continue;
      this.expectedFrames.delete(frameId);
      this.closeFrame(frameId);
    }
    this.navigationCommitted(tabId, '');
    this.nextNavigation.delete(tabId);
    if (this.leftTabs.delete(tabId)) {
      this.chrome.declarativeNetRequest.updateSessionRules({removeRuleIds: [leftTabRule(tabId).id]});
    }
    this.closeFrameOf(tabId);
  }

  // --- leaving and entering IE ------------------------------------------

  async leave(tabId, url) {
    this.leftTabs.add(tabId);
    await this.chrome.declarativeNetRequest.updateSessionRules({
      removeRuleIds: [leftTabRule(tabId).id], addRules: [leftTabRule(tabId)]});
    this.closeFrameOf(tabId);
    await this.chrome.tabs.update(tabId, {url});
  }

  async enter(tabId, url) {
    if (!/^https?:\/\//i.test(url ?? '')) return;
    this.leftTabs.delete(tabId);
    await this.chrome.declarativeNetRequest.updateSessionRules({removeRuleIds: [leftTabRule(tabId).id]});
    this.tabs.ensure(tabId).chosen = true;
    await this.persist();
    await this.chrome.tabs.update(tabId, {url: this.iePageUrl(url)});
  }

  /** The address a tab shows: an IE tab's is its IE page's. */
  addressOf(tab) {
    const url = tab.url || tab.pendingUrl || '';
    if (url.startsWith(this.iePage)) return this.tabs.get(tab.id)?.url || url.slice(url.indexOf('#') + 1);
    return url;
  }

  isIeTab(tab) {
    return (tab.url || tab.pendingUrl || '').startsWith(this.iePage);
  }

  async toggle(tab) {
    await this.ready;
    if (this.isIeTab(tab)) await this.leave(tab.id, this.addressOf(tab));
    else await this.enter(tab.id, this.addressOf(tab));
  }

  updateButton(tabId) {
    this.chrome.tabs.get(tabId).then((tab) => {
      const ie = this.isIeTab(tab);
      this.chrome.action.setBadgeText({tabId, text: ie ? 'IE' : ''});
      this.chrome.action.setTitle({tabId, title: ie ? 'Leave IE tab' : 'Open in IE tab'});
    }, () => {});
  }

  createMenus() {
    const menus = this.chrome.contextMenus;
    const iePages = [this.iePage + '*'];
    menus.removeAll(() => {
      menus.create({id: MENU_OPEN, title: 'Open in IE tab', contexts: ['page', 'link'],
                    documentUrlPatterns: ['http://*/*', 'https://*/*']});
      menus.create({id: MENU_LEAVE, title: 'Leave IE tab', contexts: ['page'], documentUrlPatterns: iePages});
      menus.create({id: MENU_PRINT, title: 'Print with Internet Explorer', contexts: ['page'], documentUrlPatterns: iePages});
      menus.create({id: MENU_OPTIONS, title: 'Internet Options', contexts: ['page'], documentUrlPatterns: iePages});
    });
  }

  async menuClicked(info, tab) {
    await this.ready;
    const frame = this.tabs.get(tab?.id)?.frameId;
    if (info.menuItemId === MENU_OPEN) {
      if (info.linkUrl) {
        if (!/^https?:\/\//i.test(info.linkUrl)) return;
        const created = await this.chrome.tabs.create({url: this.iePageUrl(info.linkUrl), openerTabId: tab.id});
        this.tabs.ensure(created.id).chosen = true;
        await this.persist();
      } else {
        await this.enter(tab.id, this.addressOf(tab));
      }
    } else if (info.menuItemId === MENU_LEAVE) {
      await this.leave(tab.id, this.addressOf(tab));
    } else if (info.menuItemId === MENU_PRINT && frame) {
      this.host?.send({action: 'host_print', frame_id: frame});
    } else if (info.menuItemId === MENU_OPTIONS && this.host) {
      this.host.request({action: 'host_ie_options', frame_id: frame ?? -1}).catch(() => {});
    }
  }

  // --- wiring --------------------------------------------------------------

  listen() {
    const c = this.chrome;
    c.runtime.onInstalled.addListener(() => {
      this.createMenus();
      this.refreshPolicies();
    });
    c.runtime.onStartup.addListener(() => this.refreshPolicies());
    c.runtime.onConnect.addListener((port) => {
      if (port.name === 'ie') this.pageConnected(port);
    });
    c.runtime.onMessage.addListener((m, sender, reply) => {
      this.optionsMessage(m).then(reply, (e) => reply({error: e.message}));
      return true;
    });
    c.tabs.onRemoved.addListener((tabId) => this.ready.then(() => this.tabRemoved(tabId)));
    c.tabs.onUpdated.addListener((tabId, change) => {
      if (change.url) this.updateButton(tabId);
    });
    c.webNavigation.onBeforeNavigate.addListener((d) => {
      if (d.frameId !== 0) return;
      this.nextNavigation.set(d.tabId, {url: d.url, at: performance.now()});
      this.navigationStarts(d.tabId, d.url);
    });
    c.webNavigation.onCommitted.addListener((d) => {
      if (d.frameId !== 0) return;
      this.navigationCommitted(d.tabId, d.url);
    });
    c.action.onClicked.addListener((tab) => this.toggle(tab));
    c.contextMenus.onClicked.addListener((info, tab) => this.menuClicked(info, tab));
    c.storage.onChanged.addListener((changes, area) => {
      if (area === 'sync') this.userSettingsChanged();
    });
  }

  async optionsMessage(m) {
    await this.ready;
    if (m?.type === 'settings') {
      return {settings: this.settings, policies: this.policies, policyError: this.policyError, user: this.user,
              hostVersion: this.host?.version ?? ''};
    }
    if (m?.type === 'refresh-policies') {
      const result = await this.refreshPolicies();
      return {...result, settings: this.settings, policies: this.policies, policyError: this.policyError};
    }
    if (m?.type === 'traffic') return {traffic: this.traffic};
    return {error: 'unknown request'};
  }
}

function positive(n) {
  return Number.isFinite(n) && n > 0 ? Math.round(n) : 1;
}

/** A pop-up window's size from the features the page gave ("width=400,height=300"). */
export function popupSize(features) {
  const size = {};
  for (const [, key, value] of String(features).matchAll(/(width|height)\s*=\s*(\d+)/gi)) {
    const n = Number(value);
    if (n >= 100 && n <= 10000) size[key.toLowerCase()] = n;
  }
  return size;
}
