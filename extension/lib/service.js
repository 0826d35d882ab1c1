// The service worker's work: the host connection, the IE tabs and their
// pages, the redirect rules, the user's buttons. Everything reaches the
// browser through the `chrome` object it is given.

import {IeTabs} from './ie_tabs.js';
import {HostPort, HOST_NAME, HostEnded} from './host_port.js';
import {openHost, applyHostSettings, readPolicies} from './connect.js';
import {handleClientMessage, FRAME_ACTIONS} from './client_messages.js';
import {HeldMessages} from './held_messages.js';
import {cookieLines} from './cookies.js';
import {effectiveSettings, createOptions, PolicyError, emulationMode} from './options.js';
import {readSiteList, compileSiteList, siteListDnrRules} from './site_list.js';
import {loadSiteListText, applySiteList, refreshMinutes, siteListSource} from './site_list_source.js';
import {decideAddress, describeDecision} from './decide.js';
import {ModeHosts, hostIndexOf, frameIdsIn, frameIdsOut} from './mode_hosts.js';
import {browserRules, browserIndex, compileRules, leftTabRule, LIMITS, parseRule, EXCEPTION_PRIORITY} from './rules.js';
import {base64, md5Hex} from './md5.js';
import {loggedMessage} from './traffic.js';
import {addressFromHash, sameAddress, MAX_ADDRESS} from './address.js';
import {HostRestarts, OpenLimiter} from './limits.js';
import {userText} from './texts.js';

// The host version this extension is written for, when it carries none.
export const EXPECTED_HOST_VERSION = '2.22.0.0';
const TRAFFIC_KEPT = 300;
const MENU_OPEN = 'open-in-ie';
const MENU_OPEN_LINK = 'open-link-in-ie';
const MENU_ALWAYS = 'always-ie';
const MENU_NEVER = 'never-ie';
const MENU_LEAVE = 'leave-ie';
const MENU_PRINT = 'print-ie';
const MENU_OPTIONS = 'ie-options';
// How long an IE page that asks for a frame waits for the worker to learn how its tab came to it.
const ADMIT_WAIT_MS = 2000;
const SITE_LIST_ALARM = 'site-list';
// Navigations the user made himself (the address bar, a bookmark, the tab's own history).
const USER_TRANSITIONS = new Set(['typed', 'auto_bookmark', 'generated', 'keyword', 'keyword_generated']);
const WEB_ADDRESS = /^https?:\/\//i;

export class IeService {
  /**
   * @param {object} chrome the browser's extension API
   * @param {{now?: () => number, sleep?: (ms: number) => Promise<void>, admitWaitMs?: number}} [clock]
   */
  constructor(chrome, {now = () => Date.now(), sleep = (ms) => new Promise((r) => setTimeout(r, ms)),
                       admitWaitMs = ADMIT_WAIT_MS} = {}) {
    this.chrome = chrome;
    this.now = now;
    this.sleep = sleep;
    this.admitWaitMs = admitWaitMs;
    this.restarts = new HostRestarts(now);
    this.opens = new OpenLimiter(now);
    // Tabs the worker itself is turning into IE tabs, with the address it chose for each.
    this.turned = new Map();
    this.turnWaiters = new Map();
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
    // The host's messages for frames made that no page has taken yet.
    this.held = new HeldMessages();
    this.pixelRatio = 1;
    this.leftTabs = new Set();
    this.sentUpdates = [];
    this.traffic = [];
    this.creating = 0;
    this.policiesRead = false;
    this.iePage = chrome.runtime.getURL('ie.html');
    // The browser's redirect rules as installed, and what the rules could not do.
    this.installedRules = {digest: null, index: browserIndex([])};
    this.rulesReport = {unusable: [], inWorker: [], refused: []};
    // The Enterprise Mode site list in use (the last good one), its matcher,
    // and how its last reading went.
    this.siteList = null;
    this.siteMatcher = null;
    this.siteListStatus = null;
    this.siteListBusy = null;
    this.leftPriority = 3;
    // Hosts of a document mode of their own (mode_hosts.js).
    this.modeHosts = new ModeHosts((index, mode) => this.connectModePort(index, mode));
    this.ready = this.restore();
  }

  // --- state kept across service worker restarts -------------------------

  async restore() {
    const [session, local, user] = await Promise.all([
      this.chrome.storage.session.get(['tabs', 'leftTabs', 'sentUpdates', 'generation']),
      this.chrome.storage.local.get(['policies', 'policyError', 'rulesDigest', 'siteList', 'siteListStatus',
                                     'refusedUpdates']),
      this.userStored(),
    ]);
    this.tabs = new IeTabs(session.tabs ?? []);
    this.leftTabs = new Set(session.leftTabs ?? []);
    // Updates a per-machine host refused stay refused across sessions.
    this.refusedUpdates = local.refusedUpdates ?? [];
    this.sentUpdates = [...new Set([...(session.sentUpdates ?? []), ...this.refusedUpdates])];
    this.generation = session.generation ?? 0;
    this.policies = local.policies ?? null;
    this.policyError = local.policyError ?? '';
    this.user = user;
    this.installedRules.storedDigest = local.rulesDigest ?? null;
    this.siteListStatus = local.siteListStatus ?? null;
    this.useSiteList(local.siteList ?? null);
    await this.applySettings();
    // Since the worker started (its time origin), in ms: the rules are in force.
    this.rulesReadyAfter = performance.now();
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

  /**
   * The user's choices: the options in chrome.storage.sync, the lists in
   * chrome.storage.local (sync holds about 8 KB an item, 100 KB in all:
   * some 600 rules). Lists kept in sync by an older version move to local.
   */
  async userStored() {
    const {sync, local} = this.chrome.storage;
    const [synced, kept] = await Promise.all([sync.get(['options', 'rules', 'ex_rules']), local.get(['rules', 'ex_rules'])]);
    const moved = {};
    for (const list of ['rules', 'ex_rules']) {
      if (synced[list] !== undefined && kept[list] === undefined) moved[list] = synced[list];
    }
    if (synced.rules !== undefined || synced.ex_rules !== undefined) {
      try {
        if (Object.keys(moved).length) await local.set(moved);
        await sync.remove(['rules', 'ex_rules']);
      } catch (error) {
        this.log('error', {rulesMoved: error.message});
      }
    }
    return {options: synced.options, rules: kept.rules ?? moved.rules, ex_rules: kept.ex_rules ?? moved.ex_rules};
  }

  ruleLimits() {
    const dnr = this.chrome.declarativeNetRequest;
    return {regex: dnr.MAX_NUMBER_OF_REGEX_RULES ?? LIMITS.regex,
            dynamic: dnr.MAX_NUMBER_OF_UNSAFE_DYNAMIC_RULES ?? dnr.MAX_NUMBER_OF_DYNAMIC_AND_SESSION_RULES ?? LIMITS.dynamic};
  }

  async applySettings() {
    this.settings = effectiveSettings(this.policies, this.user);
    // The browser's rules are made again only when the lists change (each host connection reads the policies again).
    const limits = this.ruleLimits();
    const key = JSON.stringify([this.settings.options.auto_mode, limits, this.settings.rules, this.settings.ex_rules,
                                this.siteList?.takenAt ?? null, this.siteList?.source ?? null]);
    if (this.builtRules?.key !== key) {
      const built = this.settings.options.auto_mode ? browserRules(this.settings, this.iePage, limits)
          : {dnr: [], sources: [], inWorker: [], unusable: compileRules(this.settings).unusable};
      if (this.settings.options.auto_mode) this.addSiteListRules(built);
      this.builtRules = {key, built};
    }
    const {built} = this.builtRules;
    const digest = rulesDigest(built.dnr);
    // One installation at a time: each replaces what the browser holds then.
    const install = () => (digest !== this.installedRules.digest || !this.installedRules.built ? this.installRules(built, digest)
        : null);
    this.installing = (this.installing ?? Promise.resolve()).then(install, install);
    await this.installing;
    const refused = this.installedRules.refused ?? [];
    this.rulesReport = {
      unusable: built.unusable,
      refused,
      // In force by the worker's own check: the site gets the navigation's first request.
      inWorker: [...built.inWorker, ...refused].map((r) => ({list: r.list, text: r.text})),
    };
  }

  /**
   * The site list's rules beside quillent's own (decide.js): quillent's
   * rules at priority 1, the site list's from 2 up (more specific entries
   * higher), the exceptions above them, a tab taken out of IE above all.
   */
  addSiteListRules(built) {
    if (!this.siteMatcher) {
      this.leftPriority = 3;
      return;
    }
    const site = siteListDnrRules(this.siteMatcher, this.iePage, {firstId: built.dnr.length + 1, base: 1});
    if (site.left) this.log('error', {siteListEntriesWithoutRule: site.left});
    const exceptions = Math.max(site.top + 1, EXCEPTION_PRIORITY);
    this.leftPriority = exceptions + 1;
    for (const rule of built.dnr) if (rule.priority === EXCEPTION_PRIORITY) rule.priority = exceptions;
    for (const rule of site.rules) {
      built.dnr.push(rule);
      built.sources.push([{list: 'site_list', text: rule.condition.requestDomains ? rule.condition.requestDomains.join(' ') :
        rule.condition.regexFilter}]);
    }
  }

  leftRule(tabId) {
    return {...leftTabRule(tabId), priority: this.leftPriority};
  }

  /** Whether an address opens in IE: the site list and the rules together (decide.js). */
  isIe(url) {
    return decideAddress(url, this.settings, this.siteMatcher).ie;
  }

  useSiteList(stored) {
    const list = stored?.text ? readSiteList(stored.text) : null;
    this.siteList = list?.ok ? stored : null;
    this.siteMatcher = list?.ok ? compileSiteList(list) : null;
  }

  /**
   * Reads the site list the policy names again (the address with fetch, a
   * file through the host), keeps the last good one, and schedules the
   * next reading. One reading at a time.
   */
  refreshSiteList() {
    if (!this.siteListBusy) {
      this.siteListBusy = this.readSiteListOnce().finally(() => {
        this.siteListBusy = null;
      });
    }
    return this.siteListBusy;
  }

  async readSiteListOnce() {
    const source = this.policies?.site_list ?? null;
    if (!source) {
      if (this.siteList || this.siteListStatus) {
        this.useSiteList(null);
        this.siteListStatus = null;
        await this.chrome.storage.local.remove(['siteList', 'siteListStatus']);
        await this.applySettings();
      }
      await this.chrome.alarms?.clear(SITE_LIST_ALARM);
      return;
    }
    const minutes = refreshMinutes(this.policies?.site_list_refresh);
    const alarm = await this.chrome.alarms?.get(SITE_LIST_ALARM);
    if (!alarm || alarm.periodInMinutes !== minutes) {
      this.chrome.alarms?.create(SITE_LIST_ALARM, {delayInMinutes: minutes, periodInMinutes: minutes});
    }
    let loaded;
    let usedHost = false;
    // A file is read through the host, which is kept meanwhile.
    this.readingSiteList = siteListSource(source) === 'file';
    try {
      loaded = await loadSiteListText(source, {
        fetch: (...args) => fetch(...args),
        hostRequest: async (m) => {
          usedHost = true;
          return (await this.ensureHost()).request(m);
        },
      });
    } finally {
      this.readingSiteList = false;
      if (usedHost) this.releaseHostIfIdle();
    }
    const {stored, status} = applySiteList(this.siteList, source, loaded);
    if (stored !== this.siteList) this.useSiteList(stored);
    // The browser's rules first: the status says "taken" once they are in force.
    if (status.taken) await this.applySettings();
    this.siteListStatus = {...status, version: stored?.version ?? null};
    await this.chrome.storage.local.set({siteList: this.siteList, siteListStatus: this.siteListStatus});
    this.log('site-list', this.siteListStatus);
  }

  /**
   * Replaces the browser's dynamic rules by `built.dnr` in one step; rules
   * the browser refuses are found and left to the worker's own check
   * (and if an exception is refused, every redirect is).
   */
  async installRules(built, digest) {
    const dnr = this.chrome.declarativeNetRequest;
    const present = await dnr.getDynamicRules();
    const same = present.length === built.dnr.length && this.installedRules.storedDigest === digest;
    let installed = built.dnr;
    let refused = [];
    if (!same) {
      const removeRuleIds = present.map((r) => r.id);
      try {
        await dnr.updateDynamicRules({removeRuleIds, addRules: built.dnr});
      } catch (error) {
        await dnr.updateDynamicRules({removeRuleIds: (await dnr.getDynamicRules()).map((r) => r.id)});
        ({installed, refused} = await this.addRulesApart(built));
      }
      await this.chrome.storage.local.set({rulesDigest: refused.length ? null : digest})
          .catch((e) => this.log('error', {rulesDigest: e.message}));
      this.installedRules.storedDigest = refused.length ? null : digest;
    }
    for (const r of refused) this.log('error', {rule: r.text, list: r.list, refused: r.why});
    this.installedRules = {...this.installedRules, digest, built, refused, index: browserIndex(installed)};
  }

  // The rules one part at a time, halving a part the browser refuses: the exceptions first, then the redirects.
  async addRulesApart(built) {
    const dnr = this.chrome.declarativeNetRequest;
    const installed = [];
    const refused = [];
    const add = async (part) => {
      if (!part.length) return;
      try {
        await dnr.updateDynamicRules({addRules: part.map((i) => built.dnr[i])});
        installed.push(...part.map((i) => built.dnr[i]));
      } catch (error) {
        if (part.length === 1) {
          refused.push(...built.sources[part[0]].map((r) => ({list: r.list, text: r.text, why: browserText(error)})));
          return;
        }
        await add(part.slice(0, part.length >> 1));
        await add(part.slice(part.length >> 1));
      }
    };
    const ids = built.dnr.map((r, i) => i);
    const allows = ids.filter((i) => built.dnr[i].action.type === 'allow');
    await add(allows);
    if (installed.length < allows.length) {
      // Without all its exceptions a redirect could take an address they keep out.
      await dnr.updateDynamicRules({removeRuleIds: installed.map((r) => r.id)});
      const all = built.sources.flat().filter((r) => r.list === 'rules');
      return {installed: [], refused: [...refused, ...all.map((r) => ({list: r.list, text: r.text,
        why: 'an exception the browser refused could not keep it out'}))]};
    }
    await add(ids.filter((i) => built.dnr[i].action.type !== 'allow'));
    return {installed, refused};
  }

  /**
   * A top-level navigation to an IE address that the browser's rules do not
   * redirect (they hold fewer rules, or narrower, than the matcher): the
   * worker sends the tab to the IE page itself.
   */
  async redirectIfMissed(tabId, url) {
    await this.ready;
    if (!Number.isInteger(tabId) || tabId < 0 || !this.settings.options.auto_mode || this.leftTabs.has(tabId)) return;
    if (!this.isIe(url) || this.installedRules.index.redirects(url)) return;
    await this.chrome.tabs.update(tabId, {url: this.iePageUrl(url)}).catch((e) => this.log('error', {redirect: e.message}));
  }

  async userSettingsChanged() {
    await this.ready;
    this.user = await this.userStored();
    await this.applySettings();
  }

  async setPolicies(policies) {
    const before = this.policies?.site_list ?? null;
    this.policies = policies;
    this.policyError = '';
    await this.chrome.storage.local.set({policies, policyError: ''});
    await this.applySettings();
    // A new or changed site-list policy is read at once (not waited for: it may need the host).
    if ((policies?.site_list ?? null) !== before || (policies?.site_list && !this.siteListStatus)) {
      this.refreshSiteList().catch((e) => this.log('error', {siteList: e.message}));
    }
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
      else this.log('error', {policies: error.message});
      // (A PolicyError's text is written for the user.)
      return {error: error instanceof PolicyError ? error.message : userText(error)};
    } finally {
      this.releaseHostIfIdle();
    }
    if (this.policyError) return {error: this.policyError, policies: this.policies};
    return {policies: this.policies};
  }

  // --- the host -----------------------------------------------------------

  connectPort() {
    const port = new HostPort(() => this.chrome.runtime.connectNative(HOST_NAME), {
      // A port that is no longer the host's (given up, or replaced) speaks for no frame of ours.
      onMessage: (m) => {
        if (port === this.host) this.clientMessage(m, port);
        else this.log('done', {action: m?.action, done: 'ignored: not the current host'});
      },
      onEnd: (reason) => this.hostEnded(port, reason),
      log: (dir, m) => this.log(dir, m),
    });
    port.startedAt = this.now();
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
    // A host that keeps dying young is started again later each time, and
    // after HOST_RESTARTS_ALLOWED such deaths only when the user asks.
    if (this.restarts.exhausted) throw new HostGaveUp(this.restarts.youngDeaths);
    const delay = this.restarts.delayMs;
    if (delay) {
      for (const page of this.pages.values()) page.postMessage({type: 'waiting', seconds: Math.ceil(delay / 1000)});
      await this.sleep(delay);
    }
    const {host, policies, policyError} = await openHost({
      connect: () => this.connectPort(),
      expectedVersion: await this.expectedVersion(),
      carried: (host) => this.offerUpdate(host),
      sentUpdates: this.sentUpdates,
      onUpdateSent: (key) => {
        this.sentUpdates.push(key);
        this.persist();
      },
      onUpdateRefused: (key) => {
        this.refusedUpdates.push(key);
        this.chrome.storage.local.set({refusedUpdates: this.refusedUpdates})
          .catch((e) => this.log('error', {persist: e.message}));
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

  // The carried program for an older host, unless the administrator or the
  // user turned self-update off; policies not read yet in this session are
  // asked for first, so that an update is never sent against them.
  async offerUpdate(host) {
    let policies = this.policies;
    if (!this.policiesRead) {
      try {
        policies = await readPolicies(host);
      } catch (error) {
        // Unreadable now: the ones read before count.
      }
    }
    if (effectiveSettings(policies, this.user).options.self_update === 0) return null;
    return this.carriedHost();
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
    this.heldOfHostGone(port);
    if (port !== this.host) return;
    // A host that ends while it has nothing to do (its last frame closed) did not die.
    const busy = this.creating > 0 || this.early.size > 0 || this.expectedFrames.size > 0 ||
        this.tabs.entries().some((t) => t.frameId);
    if (busy) this.restarts.died(port.startedAt ?? this.now());
    this.host = null;
    this.hostReady = null;
    this.framesOfHostGone(0, reason);
  }

  /** The frames of host `index` (0: the default host) went with it; their tabs get new frames. */
  framesOfHostGone(index, reason) {
    const gone = [];
    for (const entry of this.tabs.entries()) {
      if (entry.frameId && hostIndexOf(entry.frameId) === index) {
        entry.frameId = null;
        gone.push(entry.tabId);
      }
    }
    // Frames asked for from that host went with it.
    for (const [tabId, early] of this.early) if ((early.index ?? 0) === index) this.early.delete(tabId);
    for (const frameId of [...this.expectedFrames.keys()]) if (hostIndexOf(frameId) === index) this.expectedFrames.delete(frameId);
    this.persist();
    // The open IE tabs get new frames from a new host.
    for (const [tabId, page] of this.pages) {
      const entry = this.tabs.get(tabId);
      if (entry && (gone.includes(tabId) || !entry.frameId)) page.postMessage({type: 'host-lost', reason});
    }
  }

  releaseHostIfIdle() {
    const busy = this.creating !== 0 || this.readingSiteList || this.expectedFrames.size !== 0 || this.early.size !== 0;
    if (busy) return;
    const inUse = new Set(this.tabs.entries().filter((t) => t.frameId).map((t) => hostIndexOf(t.frameId)));
    this.modeHosts.closeIdle(inUse);
    if (this.host && !inUse.has(0)) {
      const host = this.host;
      this.host = null;
      this.hostReady = null;
      host.close();
    }
  }

  // --- hosts of a document mode of their own ---------------------------------

  connectModePort(index, mode) {
    const port = new HostPort(() => this.chrome.runtime.connectNative(HOST_NAME), {
      onMessage: (m) => {
        if (this.modeHosts.port(index) === port) this.clientMessage(frameIdsIn(m, index), port);
      },
      onEnd: (reason) => {
        this.log('end', {reason, mode});
        this.heldOfHostGone(port);
        if (this.modeHosts.port(index) !== port) return;
        this.modeHosts.ended(index);
        this.framesOfHostGone(index, reason);
      },
      log: (dir, m) => this.log(dir, frameIdsIn(m, index)),
    });
    return port;
  }

  /** The document mode of a host of its own an address needs, or null for the default host. */
  modeFor(url) {
    const d = decideAddress(url, this.settings, this.siteMatcher);
    const fallback = emulationMode(this.settings.options);
    return d.ie && d.emulation && d.emulation !== fallback ? d.emulation : null;
  }

  /** The host index whose frames an address is shown in (-1: a mode host not running yet). */
  hostIndexFor(url) {
    const mode = this.modeFor(url);
    if (mode === null) return 0;
    return this.modeHosts.byMode.get(mode)?.index ?? -1;
  }

  hostOfFrame(frameId) {
    const index = hostIndexOf(frameId);
    return index ? this.modeHosts.port(index) : this.host;
  }

  /** Sends a message about a frame to the frame's host. */
  frameSend(message) {
    const index = hostIndexOf(message.frame_id);
    const port = index ? this.modeHosts.port(index) : this.host;
    return port ? port.send(frameIdsOut(message, index)) : false;
  }

  /** Whether the tab's frame is still there (its host runs). */
  frameAlive(entry) {
    if (!entry?.frameId) return false;
    const index = hostIndexOf(entry.frameId);
    if (index) return Boolean(this.modeHosts.port(index)?.open);
    return Boolean(this.host) && entry.generation === this.generation;
  }

  // --- messages of the host ----------------------------------------------

  /** A message of the host on `port`. */
  clientMessage(message, port = undefined) {
    if (this.hold(message, port)) return;
    this.handleHostMessage(message);
    this.persist();
  }

  handleHostMessage(message) {
    const done = handleClientMessage(message, {tabs: this.tabs, settings: this.settings, api: this.api(),
                                               siteList: this.siteMatcher, frameWaiting: (id) => this.frameWaiting(id)});
    this.log('done', {action: message?.action, done});
  }

  /**
   * Keeps a message for a frame the worker made whose page has not taken
   * it yet; one past the frame's bounds is dropped, and a new window's
   * frame dropped so is closed, as one the limits refuse. Messages for
   * frames the worker did not make are left to the handler, which refuses
   * them.
   */
  hold(message, port) {
    if (!FRAME_ACTIONS.has(message?.action) || this.tabs.byFrame(message.frame_id)) return false;
    const held = this.held.hold(message, port);
    if (!held) return false;
    if (held === 'dropped' && message.action === 'client_new_window') {
      const newFrame = message.new_frame_id;
      if (Number.isInteger(newFrame) && newFrame > 0 && !this.tabs.byFrame(newFrame) && !this.frameWaiting(newFrame)) {
        this.closeFrame(newFrame);
      }
    }
    this.log('done', {action: message.action, done: held === 'held' ? 'held until its page takes the frame'
      : 'dropped: too much held for a frame no page has taken'});
    return true;
  }

  /** A frame the worker made that is still to be taken by its page. */
  frameWaiting(frameId) {
    return this.held.has(frameId) || this.expectedFrames.has(frameId);
  }

  /** The tab's page took frame `frameId`: what the host said of it meanwhile is handled now, in order. */
  replayHeld(frameId) {
    const held = this.held.take(frameId);
    if (!held) return;
    if (held.messages.length || held.dropped) {
      this.log('held', {frame: frameId, replayed: held.messages.length, dropped: held.dropped});
    }
    for (const message of held.messages) this.handleHostMessage(message);
  }

  /** The frame goes before a page took it: so do its messages. */
  dropHeld(frameId, why) {
    const held = this.held.discard(frameId);
    if (held?.messages.length || held?.dropped) {
      this.log('held', {frame: frameId, [why]: held.messages.length + held.dropped});
    }
  }

  heldOfHostGone(port) {
    for (const frameId of this.held.hostGone(port)) this.log('held', {frame: frameId, 'host gone': true});
  }

  api() {
    const post = (tabId, message) => this.pages.get(tabId)?.postMessage(message);
    return {
      setCookie: (details) => this.chrome.cookies.set(details).catch((e) => this.log('error', {cookie: e.message})),
      openIeTab: (w) => this.openNewWindow(w),
      openTab: (t) => this.openTab(t),
      closeFrame: (frameId) => this.closeFrame(frameId),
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

  /** Whether the host may open one more tab or window now (see limits.js); logged when not. */
  mayOpen(what, url) {
    if (this.opens.take()) return true;
    this.log('refused', {action: what, url: String(url).slice(0, 200), why: 'too many tabs and windows at the host\'s word'});
    return false;
  }

  async openNewWindow({url, frameId, popup, openerTabId, features}) {
    if (!this.mayOpen('client_new_window', url)) {
      this.closeFrame(frameId);
      return;
    }
    // The tab is noted so that its frame goes with it if it closes before its page takes the frame.
    const expected = {url, tabId: null};
    this.expectedFrames.set(frameId, expected);
    this.held.expect(frameId, this.hostOfFrame(frameId));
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
      this.opens.opened(expected.tabId);
    } catch (error) {
      this.opens.opened(null);
      this.expectedFrames.delete(frameId);
      this.closeFrame(frameId);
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
    if (!this.mayOpen('client_new_tab', url)) return;
    const tab = await this.chrome.tabs.create({url: ie ? this.iePageUrl(url) : url, ...await this.besideOpener(openerTabId)})
        .catch((e) => this.log('error', {tab: e.message}));
    this.opens.opened(tab?.id ?? null);
    if (ie && tab) {
      this.turn(tab.id, {url});
      this.tabs.ensure(tab.id).chosen = true;
      this.persist();
    }
  }

  // --- which IE pages get a frame ------------------------------------------

  /** The worker sends the tab to its IE page for `url`: that page may have a frame for it. */
  turn(tabId, record) {
    this.turned.set(tabId, record);
    for (const resolve of this.turnWaiters.get(tabId) ?? []) resolve();
    this.turnWaiters.delete(tabId);
  }

  /** Resolves when the worker learns of a turn of the tab, or after `ms`. */
  turnOf(tabId, ms) {
    return new Promise((resolve) => {
      const waiters = this.turnWaiters.get(tabId) ?? new Set();
      const done = () => {
        clearTimeout(timer);
        waiters.delete(resolve);
        resolve();
      };
      const timer = setTimeout(done, ms);
      waiters.add(done);
      this.turnWaiters.set(tabId, waiters);
    });
  }

  /**
   * Whether the IE page on `port` may have a frame for `url`. Only a
   * top-level IE page of a tab gets one (no web page can load, frame or
   * fetch the extension's pages: none is web-accessible), and only for an
   * address the worker sent that tab to (the rules' redirect, "Open in IE
   * tab", a window the IE page opened, an address the user typed or
   * bookmarked as an IE page), or, in a tab that is an IE tab already, its
   * own address, an address the rules send to IE, or any address of a tab
   * the user chose IE for.
   */
  async admits(tabId, port, url, frameId) {
    const sender = port.sender ?? {};
    if (sender.frameId !== 0 || sender.tab?.id !== tabId || !String(sender.url ?? '').startsWith(this.iePage)) return false;
    if (this.admitted(tabId, url, frameId)) return true;
    // The page may be quicker than the news of how its tab came to it.
    await this.turnOf(tabId, this.admitWaitMs);
    return this.admitted(tabId, url, frameId);
  }

  admitted(tabId, url, frameId) {
    const expected = Number.isInteger(frameId) ? this.expectedFrames.get(frameId) : null;
    if (expected && (expected.tabId === null || expected.tabId === tabId)) return true;
    const turned = this.turned.get(tabId);
    if (turned && sameAddress(turned.url, url)) return true;
    const entry = this.tabs.get(tabId);
    if (entry && (entry.chosen || sameAddress(entry.url, url))) return true;
    return Boolean(entry) && this.settings.options.auto_mode && this.isIe(url);
  }

  /**
   * A navigation of the tab committed. An IE page the user reached himself
   * (address bar, bookmark, Back and Forward) is his choice of IE for its
   * address: no web page can navigate a tab there.
   */
  navigationCommittedAs(tabId, url, transition, qualifiers = []) {
    if (!url.startsWith(this.iePage)) return;
    const byUser = USER_TRANSITIONS.has(transition) || qualifiers.includes('forward_back') ||
        qualifiers.includes('from_address_bar');
    const address = addressFromHash(url.slice(url.indexOf('#') + 1));
    if (byUser && address && !this.turned.has(tabId)) this.turn(tabId, {url: address, chosen: true});
  }

  /**
   * The browser refuses a page's own navigation to the IE page (it is not
   * web-accessible): when the rules' redirect made it, of a navigation the
   * worker saw start to that address, the worker goes there itself.
   */
  navigationFailed(tabId, url, error) {
    const turned = this.turned.get(tabId);
    if (!turned || !/ERR_BLOCKED_BY_CLIENT/.test(error) || !url.startsWith(this.iePage)) return;
    // (A redirect may name the IE page alone; one that names an address names the one that started.)
    const hash = url.indexOf('#');
    if (hash >= 0 && !sameAddress(url.slice(hash + 1), turned.url)) return;
    this.chrome.tabs.update(tabId, {url: this.iePageUrl(turned.url)}).catch((e) => this.log('error', {turn: e.message}));
  }

  // --- the IE pages ------------------------------------------------------

  pageConnected(port) {
    const tabId = port.sender?.tab?.id;
    // Only a tab's top-level IE page speaks for the tab.
    if (!Number.isInteger(tabId) || port.sender.frameId !== 0 || !String(port.sender.url ?? '').startsWith(this.iePage)) {
      return port.disconnect();
    }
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
        if (m.retry === true) this.restarts.reset();
        return this.openFrame(tabId, port, m);
      case 'attach':
        if (frame) {
          this.frameSend({action: 'host_attach', title: String(m.title), width: positive(m.width),
                           height: positive(m.height), frame_id: frame});
        }
        return;
      case 'resize':
        if (frame) this.frameSend({action: 'host_resize', frame_id: frame, width: positive(m.width), height: positive(m.height)});
        return;
      case 'activate':
        if (frame) this.frameSend({action: 'host_activate', frame_id: frame, status: m.status ? 1 : 0});
        return;
      case 'focus':
        if (frame) this.frameSend({action: 'host_focus', frame_id: frame});
        return;
      case 'leave':
        if (typeof m.url === 'string' && WEB_ADDRESS.test(m.url) && m.url.length <= MAX_ADDRESS) await this.leave(tabId, m.url);
        return;
      case 'back':
      case 'forward':
        if (frame) this.frameSend({action: `host_${m.type}`, frame_id: frame});
        return;
      default:
    }
  }

  /** The page asks for its frame: a new one, the one made for a new window, or the one it had. */
  async openFrame(tabId, port, {url, frameId, width, height, reload, ratio}) {
    // A window the IE page opened may start empty; any other frame is made for a web address.
    const expected = Number.isInteger(frameId) && this.expectedFrames.has(frameId) && this.hostOfFrame(frameId);
    if (typeof url !== 'string' || url.length > MAX_ADDRESS || !(WEB_ADDRESS.test(url) || (expected && url === 'about:blank'))) {
      port.postMessage({type: 'error', reason: 'address', message: 'This address cannot be shown with the Internet Explorer engine.'});
      return;
    }
    if (!await this.admits(tabId, port, url, frameId)) {
      this.log('refused', {page: String(url).slice(0, 200), tab: tabId, why: 'no IE tab of the worker\'s for this address'});
      port.postMessage({type: 'error', reason: 'refused',
                        message: 'quillent did not open this tab for this address. Open the address in the browser, ' +
                                 'then choose "Open in IE tab" if you want it shown with Internet Explorer.'});
      return;
    }
    const turned = this.turned.get(tabId);
    this.turned.delete(tabId);
    const entry = this.tabs.ensure(tabId);
    if (turned?.chosen) entry.chosen = true;
    const size = {width: positive(width), height: positive(height)};
    if (Number.isFinite(ratio) && ratio > 0) this.pixelRatio = ratio;
    const early = this.early.get(tabId);
    this.early.delete(tabId);
    this.leftTabs.delete(tabId);
    this.chrome.declarativeNetRequest.updateSessionRules({removeRuleIds: [leftTabRule(tabId).id]});
    // The frame this page takes that no page had before.
    let taken = null;
    try {
      if (expected) {
        this.expectedFrames.delete(frameId);
        taken = frameId;
        entry.frameId = frameId;
        entry.generation = this.generation;
        this.frameSend({action: 'host_resize', frame_id: frameId, ...size});
      } else if (this.frameAlive(entry) && hostIndexOf(entry.frameId) === this.hostIndexFor(url)) {
        const cookie = await this.cookiesFor(url);
        if (reload && url === entry.url) this.frameSend({action: 'host_reload', frame_id: entry.frameId});
        else this.frameSend({action: 'host_navigate', frame_id: entry.frameId, url, cookie});
        this.frameSend({action: 'host_resize', frame_id: entry.frameId, ...size});
      } else {
        const made = early && early.url === url ? await early.frame.catch(() => null) : null;
        if (early && !made) early.frame.then((f) => this.closeFrame(f), () => {});
        const frame = made ?? await this.createFrame(url, size);
        if (this.tabs.get(tabId) !== entry || this.pages.get(tabId) !== port) {
          // The tab or its page went meanwhile.
          this.closeFrame(frame);
          return;
        }
        taken = frame;
        entry.frameId = frame;
        entry.generation = this.generation;
        if (made) this.frameSend({action: 'host_resize', frame_id: frame, ...size});
      }
      entry.url = url;
      // At once, before any later message of the host is heeded.
      if (taken) this.replayHeld(taken);
      await this.persist();
      this.updateButton(tabId);
      port.postMessage({type: 'created', frameId: entry.frameId, options: this.settings.options});
    } catch (error) {
      const notInstalled = error instanceof HostEnded && error.notInstalled;
      this.log('error', {frame: error.message});
      port.postMessage({type: 'error', reason: notInstalled ? 'not-installed' : error instanceof HostGaveUp ? 'restarts' : 'failed',
                        message: userText(error)});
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
    const mode = this.modeFor(url);
    if (mode !== null) {
      // A host of the address's own document mode.
      const {index, port} = await this.modeHosts.ensure(mode);
      const cookie = await this.cookiesFor(url);
      const answer = await port.request({action: 'host_create', width: size.width, height: size.height, port: 'quillent',
                                         title: url, url, cookie, ...createOptions(this.settings.options)});
      const frameId = Number(answer.ret);
      if (!Number.isInteger(frameId) || frameId <= 0) throw new Error(`the host made no frame (${answer.ret})`);
      const made = frameIdsIn({frame_id: frameId}, index).frame_id;
      this.held.expect(made, port);
      return made;
    }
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
        // Its events may come before its page takes it.
        this.held.expect(frameId, host);
        return frameId;
      } catch (error) {
        if (!(error instanceof HostEnded) || error.notInstalled || attempt >= 1) throw error;
      }
    }
  }

  closeFrame(frameId) {
    if (!frameId) return;
    this.dropHeld(frameId, 'closed');
    this.frameSend({action: 'host_close', frame_id: frameId, session_id: 0});
  }

  /** A navigation to an IE address starts: the frame is asked for while the IE page loads. */
  async navigationStarts(tabId, url) {
    await this.ready;
    const {options} = this.settings;
    if (url.startsWith(this.iePage)) return;
    const ie = options.auto_mode && !this.leftTabs.has(tabId) && this.isIe(url);
    // The rules' redirect takes the tab to its IE page for this address; any other navigation ends a turn.
    if (ie) this.turn(tabId, {url});
    else this.turned.delete(tabId);
    if (!ie || this.early.has(tabId)) return;
    const entry = this.tabs.get(tabId);
    if (this.frameAlive(entry) && hostIndexOf(entry.frameId) === this.hostIndexFor(url)) return;
    const frame = this.chrome.tabs.get(tabId).then((tab) => this.createFrame(url, {
      width: positive(tab.width * this.pixelRatio), height: positive(tab.height * this.pixelRatio)}));
    frame.catch(() => {});
    this.early.set(tabId, {url, frame, index: this.modeFor(url) === null ? 0 : -1});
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
    const stays = next.startsWith(this.iePage) || (this.settings.options.auto_mode && this.isIe(next)) ||
        (!next && this.isIeTab(tab ?? {}));
    if (tab && stays && entry.frameId) {
      this.frameSend({action: 'host_activate', frame_id: entry.frameId, status: 0});
      return;
    }
    this.closeFrameOf(tabId);
  }

  closeFrameOf(tabId) {
    const entry = this.tabs.remove(tabId);
    this.closeFrame(entry?.frameId);
    // A host whose frames all went without host_close (their window died) does not end by itself.
    this.releaseHostIfIdle();
    this.persist();
    this.updateButton(tabId);
  }

  tabRemoved(tabId) {
    this.pages.delete(tabId);
    this.turned.delete(tabId);
    this.opens.closed(tabId);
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
      removeRuleIds: [leftTabRule(tabId).id], addRules: [this.leftRule(tabId)]});
    this.closeFrameOf(tabId);
    await this.chrome.tabs.update(tabId, {url});
  }

  async enter(tabId, url) {
    if (!/^https?:\/\//i.test(url ?? '')) return;
    this.leftTabs.delete(tabId);
    await this.chrome.declarativeNetRequest.updateSessionRules({removeRuleIds: [leftTabRule(tabId).id]});
    this.tabs.ensure(tabId).chosen = true;
    this.turn(tabId, {url, chosen: true});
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
    else if (!WEB_ADDRESS.test(this.addressOf(tab))) this.sayWhyNot(tab.id);
    else await this.enter(tab.id, this.addressOf(tab));
  }

  /** The button of a page it cannot take (chrome://, file:, the store) says why its click did nothing. */
  sayWhyNot(tabId, title = CANNOT_TAKE) {
    this.chrome.action.setBadgeText({tabId, text: '!'});
    this.chrome.action.setTitle({tabId, title});
  }

  updateButton(tabId) {
    this.chrome.tabs.get(tabId).then((tab) => {
      const ie = this.isIeTab(tab);
      const web = ie || WEB_ADDRESS.test(this.addressOf(tab));
      this.chrome.action.setBadgeText({tabId, text: ie ? 'IE' : ''});
      this.chrome.action.setTitle({tabId, title: ie ? 'Leave IE tab' : web ? 'Open in IE tab' : CANNOT_TAKE});
    }, () => {});
  }

  /**
   * "Always / Never open this site in an IE tab" of the button's menu: the
   * site's host name becomes a line of the user's "rules" or "ex_rules"
   * (and leaves the other list), and the tab goes into or out of IE.
   */
  async siteRule(tab, always) {
    await this.ready;
    const address = this.addressOf(tab);
    let host = '';
    try {
      host = WEB_ADDRESS.test(address) ? new URL(address).hostname : '';
    } catch (error) { /* no host */ }
    if (!host || !parseRule(host)) return this.sayWhyNot(tab.id);
    const [list, other] = always ? ['rules', 'ex_rules'] : ['ex_rules', 'rules'];
    const locked = this.settings.locked ?? [];
    if (locked.includes(list) || locked.includes(other)) {
      return this.sayWhyNot(tab.id, 'Your administrator sets which sites open in an IE tab.');
    }
    const stored = await this.chrome.storage.local.get(['rules', 'ex_rules']);
    const lines = (name) => (Array.isArray(stored[name]) ? stored[name] : []);
    const same = (line) => String(line).trim().toLowerCase() === host;
    const update = {[list]: lines(list).some(same) ? lines(list) : [...lines(list), host],
                    [other]: lines(other).filter((line) => !same(line))};
    try {
      await this.chrome.storage.local.set(update);
    } catch (error) {
      this.log('error', {rule: error.message});
      return this.sayWhyNot(tab.id, `The rule was not saved: ${userText(error)}`);
    }
    await this.userSettingsChanged();
    if (always && !this.isIeTab(tab)) await this.enter(tab.id, address);
    else if (!always && this.isIeTab(tab)) await this.leave(tab.id, address);
  }

  createMenus() {
    const menus = this.chrome.contextMenus;
    const iePages = [this.iePage + '*'];
    menus.removeAll(() => {
      menus.create({id: MENU_OPEN, title: 'Open in IE tab', contexts: ['page'],
                    documentUrlPatterns: ['http://*/*', 'https://*/*']});
      menus.create({id: MENU_OPEN_LINK, title: 'Open link in IE tab', contexts: ['link'],
                    targetUrlPatterns: ['http://*/*', 'https://*/*']});
      menus.create({id: MENU_ALWAYS, title: 'Always open this site in an IE tab', contexts: ['action']});
      menus.create({id: MENU_NEVER, title: 'Never open this site in an IE tab', contexts: ['action']});
      menus.create({id: MENU_LEAVE, title: 'Leave IE tab', contexts: ['page'], documentUrlPatterns: iePages});
      menus.create({id: MENU_PRINT, title: 'Print with Internet Explorer', contexts: ['page'], documentUrlPatterns: iePages});
      menus.create({id: MENU_OPTIONS, title: 'Internet Options', contexts: ['page'], documentUrlPatterns: iePages});
    });
  }

  async menuClicked(info, tab) {
    await this.ready;
    const frame = this.tabs.get(tab?.id)?.frameId;
    if (info.menuItemId === MENU_ALWAYS || info.menuItemId === MENU_NEVER) {
      await this.siteRule(tab, info.menuItemId === MENU_ALWAYS);
    } else if (info.menuItemId === MENU_OPEN || info.menuItemId === MENU_OPEN_LINK) {
      if (info.linkUrl) {
        if (!WEB_ADDRESS.test(info.linkUrl) || info.linkUrl.length > MAX_ADDRESS) return;
        const created = await this.chrome.tabs.create({url: this.iePageUrl(info.linkUrl), openerTabId: tab.id});
        this.turn(created.id, {url: info.linkUrl, chosen: true});
        this.tabs.ensure(created.id).chosen = true;
        await this.persist();
      } else {
        await this.enter(tab.id, this.addressOf(tab));
      }
    } else if (info.menuItemId === MENU_LEAVE) {
      await this.leave(tab.id, this.addressOf(tab));
    } else if (info.menuItemId === MENU_PRINT && frame) {
      this.frameSend({action: 'host_print', frame_id: frame});
    } else if (info.menuItemId === MENU_OPTIONS && this.hostOfFrame(frame ?? -1)) {
      this.hostOfFrame(frame ?? -1).request(frameIdsOut({action: 'host_ie_options', frame_id: frame ?? -1}, hostIndexOf(frame)))
          .catch(() => {});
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
    c.alarms?.onAlarm.addListener((alarm) => {
      if (alarm.name === SITE_LIST_ALARM) this.ready.then(() => this.refreshSiteList()).catch(() => {});
    });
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
      this.redirectIfMissed(d.tabId, d.url);
    });
    c.webNavigation.onCommitted.addListener((d) => {
      if (d.frameId !== 0) return;
      this.navigationCommittedAs(d.tabId, d.url, d.transitionType, d.transitionQualifiers);
      this.navigationCommitted(d.tabId, d.url);
    });
    c.webNavigation.onErrorOccurred.addListener((d) => {
      if (d.frameId === 0) this.navigationFailed(d.tabId, d.url, d.error);
    });
    c.action.onClicked.addListener((tab) => this.toggle(tab));
    c.contextMenus.onClicked.addListener((info, tab) => this.menuClicked(info, tab));
    c.storage.onChanged.addListener((changes, area) => {
      if (area === 'sync' || (area === 'local' && (changes.rules || changes.ex_rules))) this.userSettingsChanged();
    });
  }

  async optionsMessage(m) {
    await this.ready;
    if (m?.type === 'settings') {
      return {settings: this.settings, policies: this.policies, policyError: this.policyError, user: this.user,
              hostVersion: this.host?.version ?? '', rules: this.rulesReport};
    }
    if (m?.type === 'try-address') {
      return {decision: describeDecision(decideAddress(String(m.url ?? ''), this.settings, this.siteMatcher))};
    }
    if (m?.type === 'refresh-policies') {
      const result = await this.refreshPolicies();
      if (this.policies?.site_list) await this.refreshSiteList().catch((e) => this.log('error', {siteList: e.message}));
      return {...result, settings: this.settings, policies: this.policies, policyError: this.policyError};
    }
    if (m?.type === 'traffic') return {traffic: this.traffic};
    return {error: 'unknown request'};
  }
}

// A short digest of the browser's rules, to see whether those installed are still the ones wanted.
function rulesDigest(rules) {
  const text = JSON.stringify(rules);
  let h1 = 0x811c9dc5;
  let h2 = 0x9747b28c;
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x01000193);
    h2 = Math.imul(h2 ^ c, 0x5bd1e995);
  }
  return `${text.length}:${(h1 >>> 0).toString(16)}${(h2 >>> 0).toString(16)}`;
}

// What a user is shown of the browser's refusal of a rule.
function browserText(error) {
  const text = String(error?.message ?? error);
  if (/regex|memory/i.test(text)) return 'the browser refused it: its regular expression is too large';
  if (/limit|exceed/i.test(text)) return 'the browser refused it: too many rules';
  return 'the browser refused it';
}

const CANNOT_TAKE = 'This page cannot open in an IE tab: only web pages (http and https addresses) can be shown ' +
    'with the Internet Explorer engine.';

/** No host is started any more without the user: too many died soon after their start. */
export class HostGaveUp extends Error {
  constructor(deaths) {
    super(`the host ended soon after its start ${deaths} times in a row`);
    this.name = 'HostGaveUp';
    this.deaths = deaths;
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
