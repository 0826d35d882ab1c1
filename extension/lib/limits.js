// Bounds on what a misbehaving host can make the extension do: how often it
// is started again after dying, and how many tabs and windows it opens.

// A host that lived this long was sound: its end starts the count again.
export const HOST_STABLE_MS = 60000;
// Hosts that die young in a row before no more is started without the user.
export const HOST_RESTARTS_ALLOWED = 5;
// The wait before the n-th start after a young death: 1 s, 2 s, 4 s … at most 30 s.
export const RESTART_DELAY_MS = 1000;
export const RESTART_DELAY_MAX_MS = 30000;

export class HostRestarts {
  constructor(now = () => Date.now()) {
    this.now = now;
    this.youngDeaths = 0;
  }

  /** A host that the extension did not close ended, `startedAt` being its start. */
  died(startedAt) {
    if (this.now() - startedAt >= HOST_STABLE_MS) this.youngDeaths = 0;
    else this.youngDeaths += 1;
  }

  /** The user asked again (Retry): the next start is at once. */
  reset() {
    this.youngDeaths = 0;
  }

  get exhausted() {
    return this.youngDeaths > HOST_RESTARTS_ALLOWED;
  }

  /** How long to wait before the next start. */
  get delayMs() {
    if (this.youngDeaths === 0) return 0;
    return Math.min(RESTART_DELAY_MS * 2 ** (this.youngDeaths - 1), RESTART_DELAY_MAX_MS);
  }
}

// Tabs and windows opened at the host's word (client_new_window,
// client_new_tab, pop-ups): what a person could ask for at a person's rate.
// All IE tabs together may open 5 at once, then one every 2 s, and no more
// than 20 tabs and windows opened so may be open at a time (a window opened
// from an opened window counts the same: no chain grows past it).
export const OPEN_BURST = 5;
export const OPEN_EVERY_MS = 2000;
export const OPEN_AT_ONCE = 20;

export class OpenLimiter {
  constructor(now = () => Date.now()) {
    this.now = now;
    this.tokens = OPEN_BURST;
    this.at = now();
    /** Tabs opened at the host's word, still open (or being opened: null). */
    this.open = new Set();
    this.pending = 0;
  }

  /** Whether one more may open now; when it may, it is counted until `opened`/`failed`. */
  take() {
    const now = this.now();
    this.tokens = Math.min(OPEN_BURST, this.tokens + (now - this.at) / OPEN_EVERY_MS);
    this.at = now;
    if (this.tokens < 1 || this.open.size + this.pending >= OPEN_AT_ONCE) return false;
    this.tokens -= 1;
    this.pending += 1;
    return true;
  }

  /** The opening taken made the tab `tabId` (null: it failed). */
  opened(tabId) {
    this.pending = Math.max(0, this.pending - 1);
    if (Number.isInteger(tabId)) this.open.add(tabId);
  }

  closed(tabId) {
    this.open.delete(tabId);
  }
}
