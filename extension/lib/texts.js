// What the user reads when something fails: the browser's and the host's
// own texts ("Native host has exited.", "Invalid url: …", quota messages)
// stay in the worker's log.

const TEXTS = [
  [/native messaging host not found/i, 'quillent is not installed on this computer.'],
  [/forbidden|not allowed/i, 'Your administrator does not let the browser start quillent.'],
  [/soon after its start/i, 'The Internet Explorer engine stopped again and again soon after it started, so it is ' +
      'not started again by itself. Press Retry to try once more.'],
  [/no answer to .* within/i, 'The Internet Explorer engine did not answer in time.'],
  [/native host has exited|host ended|host has ended|closed by the extension|disconnected/i,
   'The Internet Explorer engine stopped.'],
  [/made no frame/i, 'The Internet Explorer engine could not open the page.'],
  [/invalid url/i, 'This address cannot be opened.'],
  [/quota|max_items|too large/i, 'The browser has no room left for these settings (it keeps about 100 KB of ' +
      'synced settings, at most 8 KB in one list).'],
];

/** A text for the user about `error` (an Error or a text). */
export function userText(error) {
  const raw = String(error?.message ?? error ?? '');
  for (const [pattern, text] of TEXTS) if (pattern.test(raw)) return text;
  return 'Something went wrong in quillent. The details are in the extension\'s log.';
}
