// Dotted four-part versions, compared as the host compares them: a part
// that cannot be read counts as 0.

/** @param {string} text */
export function versionParts(text) {
  const parts = String(text ?? '').split('.');
  const out = [];
  for (let i = 0; i < 4; ++i) {
    const n = /^\s*\d+/.exec(parts[i] ?? '');
    out.push(n ? Number(n[0]) : 0);
  }
  return out;
}

/** Negative when a is older than b, 0 when equal, positive when newer. */
export function compareVersions(a, b) {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < 4; ++i) if (x[i] !== y[i]) return x[i] - y[i];
  return 0;
}

/**
 * Whether to send the carried host: the host asked for an update, the
 * carried copy is newer than the running host, and this very update has
 * not been sent yet (a host that stays old after it is not sent it again).
 * @param {{answer: string, hostVersion: string, carried: {version: string}|null, sent: string[]}} s
 */
export function shouldUpdate({answer, hostVersion, carried, sent}) {
  if (answer !== 'update' || !carried) return false;
  if (compareVersions(carried.version, hostVersion) <= 0) return false;
  return !sent.includes(updateKey(hostVersion, carried.version));
}

export function updateKey(from, to) {
  return `${from}>${to}`;
}
