// What each message of the host leads to. The browser is reached only
// through `api`, so that the decisions can be checked without it; every
// member of a message is checked before it is acted on (the host is a
// separate program, and its texts come from web pages).

import {cookieFromEngine} from './cookies.js';
import {decideAddress} from './decide.js';
import {leavesOnNavigate, newTabIsIe, newWindowPlacement} from './options.js';

const WEB = /^https?:\/\/[^/\s]/i;
// What is kept of the host's texts (the tab table is saved with each
// message): IE's own addresses end at 2083 characters, the browser's tab
// titles at 4096.
export const MAX_URL = 8192;
export const MAX_TITLE = 4096;

/** The host's messages that speak for a frame shown in a tab (all but cookies, which name the host's lowest frame). */
export const FRAME_ACTIONS = new Set(['client_new_window', 'client_new_tab', 'client_title_change', 'client_before_navigate',
                                      'client_leave_current_tab', 'client_close_tab', 'client_back', 'client_forward',
                                      'client_attach_state']);

/** Addresses a tab may be opened at on the host's word. */
export function openableUrl(url) {
  return typeof url === 'string' && url.length <= MAX_URL && (WEB.test(url) || url === 'about:blank');
}

const str = (value) => (typeof value === 'string' ? value : '');

function hostOf(url) {
  try {
    return new URL(url).hostname;
  } catch (error) {
    return '';
  }
}

/**
 * Whose cookies the engine may write into the browser's store: those of an
 * address the rules send to IE, and those of the host of a page an IE tab
 * shows now (a login server the IE page went through on its way). Not those
 * of any other site, such as one the IE page only embeds.
 */
export function cookieSiteAllowed(url, tabs, settings, siteList = null) {
  const host = hostOf(url);
  if (!host) return false;
  if (decideAddress(url, settings, siteList).ie) return true;
  return tabs.entries().some((entry) => entry.frameId && hostOf(entry.url) === host);
}

/**
 * @param {object} message a client_ message of the host
 * @param {{tabs: import('./ie_tabs.js').IeTabs, settings: {options: object, rules: string[], ex_rules: string[]},
 *          api: object, now?: () => number, siteList?: object|null, frameWaiting?: (frameId: number) => boolean}} ctx
 *   (siteList: the compiled site list in use; frameWaiting: whether a frame is one the worker made for a page to come)
 * @returns {string} what was done, for the traffic log
 */
export function handleClientMessage(message, {tabs, settings, api, now = () => Date.now(), siteList = null,
                                             frameWaiting = () => false}) {
  if (!message || typeof message !== 'object') return 'ignored: no object';
  const {options} = settings;
  const tab = tabs.byFrame(message.frame_id);
  switch (message.action) {
    case 'client_cookie_sync': {
      if (!options.sync_cookie) return 'ignored: sync_cookie off';
      const details = cookieFromEngine(message.url, message.values, message.httpOnly, Math.floor(now() / 1000));
      if (!details) return 'ignored: unusable cookie';
      if (!cookieSiteAllowed(details.url, tabs, settings, siteList)) return 'ignored: not the site of an IE tab';
      // A site list with shared-cookie entries lets only those cookies go to the browser.
      if (siteList && !siteList.cookieShared({name: details.name, host: details.domain || new URL(details.url).hostname,
                                              hostOnly: !details.domain})) {
        return 'ignored: not a shared cookie of the site list';
      }
      api.setCookie(details);
      return 'cookie set';
    }
    case 'client_new_window': {
      if (!tab) return 'ignored: not our frame';
      const newFrame = message.new_frame_id;
      // (Nor one the worker made and still keeps for a page.)
      if (!Number.isInteger(newFrame) || newFrame <= 0 || tabs.byFrame(newFrame) || frameWaiting(newFrame)) {
        return 'ignored: bad new_frame_id';
      }
      // The frame exists in the host either way: without a tab for it, it goes.
      if (!openableUrl(message.url)) {
        api.closeFrame(newFrame);
        return 'closed: address not openable';
      }
      const popup = newWindowPlacement(options, message.popup === true) === 'popup';
      api.openIeTab({url: message.url, frameId: newFrame, popup, openerTabId: tab.tabId,
                     features: str(message.features)});
      return popup ? 'pop-up window' : 'tab';
    }
    case 'client_new_tab': {
      if (!tab) return 'ignored: not our frame';
      if (!openableUrl(message.url)) return 'ignored: address not openable';
      const ie = newTabIsIe(options, message.force_ie === true) && WEB.test(message.url);
      api.openTab({url: message.url, ie, openerTabId: tab.tabId});
      return ie ? 'IE tab' : 'tab';
    }
    case 'client_title_change': {
      if (!tab) return 'ignored: not our frame';
      tab.title = str(message.title).slice(0, MAX_TITLE);
      api.setTitle(tab.tabId, tab.title);
      return 'title';
    }
    case 'client_before_navigate': {
      if (!tab) return 'ignored: not our frame';
      if (message.main_frame !== true || !str(message.url)) return 'ignored: not the page';
      if (message.url.length > MAX_URL) return 'ignored: address too long';
      const url = message.url;
      if (leavesOnNavigate(options, {isIe: decideAddress(url, settings, siteList).ie, chosen: tab.chosen, url})) {
        api.leave(tab.tabId, url);
        return 'left IE';
      }
      tab.url = url;
      api.showAddress(tab.tabId, url);
      return 'address';
    }
    case 'client_leave_current_tab': {
      if (!tab) return 'ignored: not our frame';
      const url = WEB.test(str(message.url)) && message.url.length <= MAX_URL ? message.url : tab.url;
      if (!WEB.test(url)) return 'ignored: no address to leave to';
      api.leave(tab.tabId, url);
      return 'left IE';
    }
    case 'client_close_tab':
      if (!tab) return 'ignored: not our frame';
      api.closeTab(tab.tabId);
      return 'tab closed';
    case 'client_back':
    case 'client_forward':
      if (!tab) return 'ignored: not our frame';
      api.moveHistory(tab.tabId, message.action === 'client_back' ? -1 : 1);
      return 'history';
    case 'client_attach_state': {
      if (!tab) return 'ignored: not our frame';
      const step = attachStep(message.state);
      api.attachState(tab.tabId, step);
      return `attach ${step}`;
    }
    default:
      return 'ignored: unknown action';
  }
}

/**
 * What an attach answer means for the tab: 'attached'; 'retry' (0: the
 * browser window was not found, attach again within a bound); 'closing'
 * (-1: the host is closing the frame, its client_close_tab follows);
 * 'gone' (-2 or anything else: the frame's window died, the tab gets a new
 * frame).
 */
export function attachStep(state) {
  if (state === 1) return 'attached';
  if (state === 0) return 'retry';
  if (state === -1) return 'closing';
  return 'gone';
}

/** Waits between attach attempts; after the last one the page says so. */
export const ATTACH_DELAYS_MS = [150, 300, 600, 1200];
