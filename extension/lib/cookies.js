// Cookies between the browser's store and the IE engine's.

/**
 * Cookie lines for host_create / host_navigate from chrome.cookies entries:
 * one line per cookie, "#httponly#" before an HTTP-only one.
 * @param {chrome.cookies.Cookie[]} cookies
 */
export function cookieLines(cookies) {
  return cookies.map((c) => {
    let line = `${c.name}=${c.value}; path=${c.path || '/'}`;
    if (!c.hostOnly && c.domain) line += `; domain=${c.domain}`;
    if (!c.session && typeof c.expirationDate === 'number') {
      line += `; expires=${new Date(c.expirationDate * 1000).toUTCString()}`;
    }
    if (c.secure) line += '; secure';
    return (c.httpOnly ? '#httponly#' : '') + line;
  }).join('\n');
}

/**
 * chrome.cookies.set details for a cookie the engine stored (the text of a
 * Set-Cookie header); null when the text or address cannot be used.
 * @param {string} url
 * @param {string} values
 * @param {boolean} httpOnly
 * @param {number} nowSeconds
 */
export function cookieFromEngine(url, values, httpOnly, nowSeconds) {
  if (typeof url !== 'string' || !/^https?:\/\/[^/]/i.test(url) || typeof values !== 'string') return null;
  const [pair, ...attributes] = values.split(';');
  const eq = pair.indexOf('=');
  const name = (eq < 0 ? '' : pair.slice(0, eq)).trim();
  const value = (eq < 0 ? pair : pair.slice(eq + 1)).trim();
  if (!name && !value) return null;
  const details = {url, name, value, httpOnly: httpOnly === true};
  for (const attribute of attributes) {
    const at = attribute.indexOf('=');
    const key = (at < 0 ? attribute : attribute.slice(0, at)).trim().toLowerCase();
    const arg = at < 0 ? '' : attribute.slice(at + 1).trim();
    if (key === 'path' && arg.startsWith('/')) details.path = arg;
    else if (key === 'domain' && arg) details.domain = arg;
    else if (key === 'secure') details.secure = true;
    else if (key === 'httponly') details.httpOnly = true;
    else if (key === 'max-age' && /^-?\d+$/.test(arg)) details.expirationDate = nowSeconds + Number(arg);
    else if (key === 'expires' && details.expirationDate === undefined) {
      const when = Date.parse(arg);
      if (!Number.isNaN(when)) details.expirationDate = Math.floor(when / 1000);
    }
  }
  return details;
}
