// The service worker's log of its traffic with the host, kept in memory for
// the console and the tests. Cookie values are secrets of the sites: the log
// keeps their names and attributes only.

// Attributes of a cookie line whose values are no secret.
const ATTRIBUTES = new Set(['path', 'domain', 'expires', 'max-age', 'samesite', 'secure', 'httponly', 'priority',
                            'partitioned']);
const encoder = new TextEncoder();

function hidden(value) {
  const n = encoder.encode(value).length;
  return `<${n} ${n === 1 ? 'byte' : 'bytes'}>`;
}

function hidePair(pair) {
  const eq = pair.indexOf('=');
  return eq < 0 ? hidden(pair) : pair.slice(0, eq + 1) + hidden(pair.slice(eq + 1));
}

/**
 * Cookie text with every value replaced by its length: cookie lines
 * ("[#httponly#]name=value; path=/", one a line), or with `allPairs` the
 * engine's "a=1; b=2" where every pair is a cookie.
 */
export function hideCookieValues(text, allPairs = false) {
  if (typeof text !== 'string') return text;
  return text.split('\n').map((line) => {
    const mark = line.startsWith('#httponly#') ? '#httponly#' : '';
    return mark + line.slice(mark.length).split(';').map((part, i) => {
      const key = part.split('=')[0].trim().toLowerCase();
      return i > 0 && !allPairs && ATTRIBUTES.has(key) ? part : hidePair(part);
    }).join(';');
  }).join('\n');
}

/** What the log keeps of a message: no cookie value, no program file. */
export function loggedMessage(message) {
  if (!message || typeof message !== 'object') return message;
  const kept = {...message};
  if (typeof kept.cookie === 'string' && kept.cookie) {
    kept.cookie = hideCookieValues(kept.cookie, message.action === 'client_new_window');
  }
  if (message.action === 'client_cookie_sync' && typeof kept.values === 'string') {
    kept.values = hideCookieValues(kept.values);
  }
  if (message.action === 'host_update' && typeof kept.file_content === 'string') {
    kept.file_content = `(${kept.file_content.length} bytes)`;
  }
  return kept;
}
