// Addresses as the IE page takes them from its own URL and shows them.

// The longest address acted on (IE's own end at 2083 characters).
export const MAX_ADDRESS = 8192;

/**
 * The web address an IE page's hash names, as the browser parses it (an
 * IDN host in its ASCII form, as the host and the engine take it); null for
 * anything else or an address too long to act on.
 * @param {string} hash location.hash, with or without its "#"
 */
export function addressFromHash(hash) {
  const raw = String(hash ?? '').replace(/^#/, '');
  if (!raw || raw.length > MAX_ADDRESS) return null;
  let url;
  try {
    url = new URL(raw);
  } catch (error) {
    return null;
  }
  if (!/^https?:$/.test(url.protocol) || !url.hostname) return null;
  return url.href.length > MAX_ADDRESS ? null : url.href;
}

/** Two texts naming the same address (a fragment percent-encodes what a URL may hold raw). */
export function sameAddress(a, b) {
  if (typeof a !== 'string' || typeof b !== 'string') return false;
  const form = (t) => (addressFromHash(t) ?? t).replace(/[\x00-\x20"<>`]/g,
                                                      (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
  return a === b || form(a) === form(b);
}

/**
 * The address as the page shows it in its heading and title: no password,
 * an IDN host in Unicode. Falls back to the text itself, with any password cut.
 */
export function displayAddress(address) {
  let url;
  try {
    url = new URL(address);
  } catch (error) {
    return String(address ?? '').replace(/^([a-z][a-z0-9+.-]*:\/\/[^/?#@:]*):[^/?#@]*@/i, '$1@');
  }
  url.password = '';
  const host = url.hostname.split('.').map(labelToUnicode).join('.');
  const ascii = url.href;
  const at = ascii.indexOf(url.hostname, url.protocol.length);
  return at < 0 ? ascii : ascii.slice(0, at) + host + ascii.slice(at + url.hostname.length);
}

// Punycode (RFC 3492) decoding of one "xn--" label; other labels as they are.
function labelToUnicode(label) {
  if (!/^xn--/i.test(label)) return label;
  const input = label.slice(4).toLowerCase();
  const base = 36; const tMin = 1; const tMax = 26; const skew = 38; const damp = 700;
  const cut = input.lastIndexOf('-');
  const output = cut > 0 ? [...input.slice(0, cut)].map((c) => c.codePointAt(0)) : [];
  let n = 128; let i = 0; let bias = 72;
  const digit = (c) => (c >= 48 && c <= 57 ? c - 22 : c >= 97 && c <= 122 ? c - 97 : base);
  for (let p = cut > 0 ? cut + 1 : 0; p < input.length;) {
    const old = i;
    for (let w = 1, k = base; ; k += base) {
      if (p >= input.length) return label;
      const d = digit(input.charCodeAt(p++));
      if (d >= base) return label;
      i += d * w;
      const t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
      if (d < t) break;
      w *= base - t;
    }
    const count = output.length + 1;
    let delta = old === 0 ? Math.floor((i - old) / damp) : (i - old) >> 1;
    delta += Math.floor(delta / count);
    let k = 0;
    for (; delta > ((base - tMin) * tMax) >> 1; k += base) delta = Math.floor(delta / (base - tMin));
    bias = Math.floor(k + ((base - tMin + 1) * delta) / (delta + skew));
    n += Math.floor(i / count);
    i %= count;
    if (n > 0x10ffff) return label;
    output.splice(i++, 0, n);
  }
  return String.fromCodePoint(...output);
}
