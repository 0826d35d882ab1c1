// Host processes of their own document mode. The engine takes its
// FEATURE_BROWSER_EMULATION once per process, so an IE tab whose site-list
// entry asks for a mode other than the default is a frame of a host of
// that mode: a native port of its own, whose host gets host_document_mode
// before its first host_create (docs/protocol.md). Frame numbers of such a
// host are shown to the rest of the worker as index × FRAME_STRIDE +
// the host's own number, so that frames of several hosts never meet.

export const FRAME_STRIDE = 100000;

/** The mode host index of a frame (0: the default host). */
export function hostIndexOf(frameId) {
  return Number.isInteger(frameId) && frameId >= FRAME_STRIDE ? Math.floor(frameId / FRAME_STRIDE) : 0;
}

/** A message of host `index` with its frame numbers as the worker knows them. */
export function frameIdsIn(message, index) {
  if (!index || !message || typeof message !== 'object') return message;
  const out = {...message};
  for (const key of ['frame_id', 'new_frame_id']) {
    if (Number.isInteger(out[key]) && out[key] > 0 && out[key] < FRAME_STRIDE) out[key] += index * FRAME_STRIDE;
  }
  return out;
}

/** A message to host `index` with the host's own frame number. */
export function frameIdsOut(message, index) {
  if (!index || !Number.isInteger(message?.frame_id) || message.frame_id < FRAME_STRIDE) return message;
  return {...message, frame_id: message.frame_id - index * FRAME_STRIDE};
}

/**
 * The mode hosts: `connect(index, mode)` makes a HostPort for host `index`
 * (its messages and its end reported with that index).
 */
export class ModeHosts {
  constructor(connect) {
    this.connect = connect;
    this.byMode = new Map();   // mode -> {index, port, ready}
    this.byIndex = new Map();  // index -> entry
    this.next = 1;
  }

  /** The open host of a mode, started and given its mode when there is none. */
  ensure(mode) {
    let entry = this.byMode.get(mode);
    if (!entry) {
      const index = this.next++;
      entry = {index, mode, port: null, ready: null};
      entry.port = this.connect(index, mode);
      entry.ready = entry.port.request({action: 'host_document_mode', mode}).then((answer) => {
        if (answer.ret !== '1') throw new Error(`the host took no document mode ${mode} (${answer.ret})`);
        return entry;
      });
      entry.ready.catch(() => this.ended(index));
      this.byMode.set(mode, entry);
      this.byIndex.set(index, entry);
    }
    return entry.ready;
  }

  port(index) {
    return this.byIndex.get(index)?.port ?? null;
  }

  /** Host `index` is gone (it ended, or it is closed). */
  ended(index) {
    const entry = this.byIndex.get(index);
    if (!entry) return;
    this.byIndex.delete(index);
    if (this.byMode.get(entry.mode) === entry) this.byMode.delete(entry.mode);
  }

  /** Closes the hosts of which no frame is in `inUse` (host indexes). */
  closeIdle(inUse) {
    for (const [index, entry] of [...this.byIndex]) {
      if (inUse.has(index)) continue;
      this.ended(index);
      entry.port.close();
    }
  }

  entries() {
    return [...this.byIndex.values()];
  }
}
