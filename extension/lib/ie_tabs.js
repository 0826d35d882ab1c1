// The IE tabs of the browser: which tab shows which frame of the host, at
// which address. Kept in chrome.storage.session as plain data, so that a
// service worker started again finds its tabs.

export class IeTabs {
  constructor(entries = []) {
    /** @type {Map<number, {tabId: number, frameId: number|null, url: string, chosen: boolean, title: string}>} */
    this.byTab = new Map();
    for (const e of entries) {
      if (Number.isInteger(e?.tabId)) this.byTab.set(e.tabId, {...IeTabs.blank(e.tabId), ...e});
    }
  }

  static blank(tabId) {
    return {tabId, frameId: null, url: '', chosen: false, title: ''};
  }

  get(tabId) {
    return this.byTab.get(tabId) ?? null;
  }

  ensure(tabId) {
    if (!this.byTab.has(tabId)) this.byTab.set(tabId, IeTabs.blank(tabId));
    return this.byTab.get(tabId);
  }

  remove(tabId) {
    const entry = this.byTab.get(tabId) ?? null;
    this.byTab.delete(tabId);
    return entry;
  }

  /** The tab showing a frame; null for a frame that is not ours. */
  byFrame(frameId) {
    if (!Number.isInteger(frameId) || frameId <= 0) return null;
    for (const entry of this.byTab.values()) if (entry.frameId === frameId) return entry;
    return null;
  }

  /** Frames die with their host: every tab needs a new one. */
  forgetFrames() {
    for (const entry of this.byTab.values()) entry.frameId = null;
  }

  get size() {
    return this.byTab.size;
  }

  entries() {
    return [...this.byTab.values()];
  }

  toJSON() {
    return this.entries();
  }
}
