// Messages of the host for a frame the worker made that no IE page has
// taken yet (one asked for as a navigation starts, one made while its page
// waits, the frame of a new window whose tab is still loading). They are
// kept, in order and within bounds, and handed back when a page takes the
// frame, to be handled then exactly as if they came at that moment.
// Runs on the service worker's thread.

// What one frame may have kept: a page takes its frame within a second or
// two, in which a sound site raises a few navigations, titles and windows.
export const HELD_MESSAGES = 100;
export const HELD_BYTES = 256 * 1024;

const encoder = new TextEncoder();

export class HeldMessages {
  constructor() {
    /** @type {Map<number, {port: object, messages: object[], bytes: number, dropped: number}>} */
    this.frames = new Map();
  }

  /** Frame `frameId` of the host on `port` was made for a page that has not taken it yet. */
  expect(frameId, port) {
    if (Number.isInteger(frameId) && frameId > 0 && port) {
      this.frames.set(frameId, {port, messages: [], bytes: 0, dropped: 0});
    }
  }

  /** Whether `frameId` is a frame made and not taken yet (of the host on `port`, when given). */
  has(frameId, port = undefined) {
    const frame = this.frames.get(frameId);
    return Boolean(frame) && (port === undefined || frame.port === port);
  }

  /**
   * Keeps a message of the host on `port` for its frame. Returns null when
   * the message names no frame of that host waiting for its page, 'held'
   * when kept, 'dropped' when it would pass the frame's bounds (it is not
   * kept, and counted). A title replaces the one kept before: only the last
   * one is shown.
   */
  hold(message, port) {
    const frame = this.frames.get(message?.frame_id);
    if (!frame || frame.port !== port) return null;
    const bytes = encoder.encode(JSON.stringify(message)).length;
    const title = message.action === 'client_title_change'
      ? frame.messages.findIndex((m) => m.message.action === 'client_title_change') : -1;
    const freed = title >= 0 ? frame.messages[title].bytes : 0;
    if ((title < 0 && frame.messages.length >= HELD_MESSAGES) || frame.bytes - freed + bytes > HELD_BYTES) {
      frame.dropped += 1;
      return 'dropped';
    }
    const kept = {message, bytes};
    if (title >= 0) frame.messages[title] = kept;
    else frame.messages.push(kept);
    frame.bytes += bytes - freed;
    return 'held';
  }

  /** A page takes the frame: what was kept for it, in order, and how many were dropped; null if none waited. */
  take(frameId) {
    const frame = this.frames.get(frameId);
    if (!frame) return null;
    this.frames.delete(frameId);
    return {messages: frame.messages.map((m) => m.message), dropped: frame.dropped};
  }

  /** The frame is closed or given up: its messages go with it. */
  discard(frameId) {
    return this.take(frameId);
  }

  /** The host on `port` ended: the frames it made went with it. Returns their identifiers. */
  hostGone(port) {
    const gone = [];
    for (const [frameId, frame] of this.frames) {
      if (frame.port !== port) continue;
      this.frames.delete(frameId);
      gone.push(frameId);
    }
    return gone;
  }

  get size() {
    return this.frames.size;
  }
}
