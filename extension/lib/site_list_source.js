// Where the site list comes from and when it is taken: the "site_list"
// policy names an http(s) address, which the worker fetches, or a local or
// UNC file, which the host reads for it (host_site_list_file, in parts);
// a list replaces the one in use only when it reads without errors and its
// version is not lower (acceptSiteList). The last good list and the status
// of the last attempt are kept in chrome.storage.local.
import {acceptSiteList, MAX_LIST_BYTES} from './site_list.js';

export const DEFAULT_REFRESH_MINUTES = 120;
export const MAX_REFRESH_MINUTES = 10080;

/** 'none', 'address', 'file' or 'invalid', as the host classifies it. */
export function siteListSource(text) {
  if (typeof text !== 'string' || !text) return 'none';
  if (/^https?:\/\/./i.test(text)) return 'address';
  if (/^[a-z]:[\\/]./i.test(text)) return 'file';
  if (/^\\\\[^\\/.?][^\\]*\\./.test(text)) return 'file';
  return 'invalid';
}

/** The refresh interval in minutes (policy "site_list_refresh", 1 to 10080; default 120). */
export function refreshMinutes(value) {
  return Number.isInteger(value) && value >= 1 ? Math.min(value, MAX_REFRESH_MINUTES) : DEFAULT_REFRESH_MINUTES;
}

/** Text of a file's bytes: UTF-16 with its BOM, else UTF-8 (a UTF-8 BOM dropped). */
export function decodeBytes(bytes) {
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  return new TextDecoder('utf-8').decode(bytes);
}

function base64Bytes(text) {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
  return out;
}

const failure = (message) => ({error: {line: 0, message}});

/**
 * Reads the list's text. `fetch` the browser's; `hostRequest(message)` sends
 * a request to a host and resolves with its client_common_response.
 * @returns {Promise<{text: string}|{error: {line: number, message: string}}>}
 */
export async function loadSiteListText(source, {fetch, hostRequest}) {
  const kind = siteListSource(source);
  if (kind === 'address') {
    let response;
    try {
      response = await fetch(source, {cache: 'no-store', credentials: 'include', redirect: 'follow'});
    } catch (error) {
      return failure(`${source} cannot be reached (${error.message || error})`);
    }
    if (!response.ok) return failure(`${source} answered HTTP ${response.status}`);
    const length = Number(response.headers?.get?.('content-length'));
    if (length > MAX_LIST_BYTES) return failure(`the file has ${length} bytes; a site list may have at most ${MAX_LIST_BYTES}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > MAX_LIST_BYTES) {
      return failure(`the file has ${bytes.length} bytes; a site list may have at most ${MAX_LIST_BYTES}`);
    }
    return {text: decodeBytes(bytes)};
  }
  if (kind === 'file') {
    const parts = [];
    let offset = 0;
    for (let round = 0; round < 16; ++round) {
      let answer;
      try {
        answer = JSON.parse((await hostRequest({action: 'host_site_list_file', offset})).ret);
      } catch (error) {
        return failure(`quillent.exe could not read ${source} (${error.message || error})`);
      }
      if (!answer || typeof answer !== 'object') return failure(`quillent.exe could not read ${source}`);
      if (typeof answer.error === 'string') return failure(`${answer.path || source}: ${answer.error}`);
      if (answer.offset !== offset || typeof answer.data !== 'string' || typeof answer.size !== 'number') {
        return failure(`quillent.exe gave no part of ${source} at offset ${offset}`);
      }
      const bytes = base64Bytes(answer.data);
      parts.push(bytes);
      offset += bytes.length;
      if (offset >= answer.size || !bytes.length) {
        const all = new Uint8Array(offset);
        let at = 0;
        for (const p of parts) {
          all.set(p, at);
          at += p.length;
        }
        return {text: decodeBytes(all)};
      }
    }
    return failure(`${source}: too many parts`);
  }
  if (kind === 'invalid') return failure(`the site_list policy "${source}" is neither an http(s) address nor a local or UNC file path`);
  return failure('no site list');
}

/**
 * What an attempt leaves: the list in use (`stored`: {source, text, version,
 * takenAt}, the old one unless the new one is taken) and the attempt's
 * status ({source, checkedAt, error: {line, message}|null, taken}). A list
 * from another source than the one in use is taken whatever its version.
 */
export function applySiteList(stored, source, loaded, now = Date.now()) {
  const current = stored && stored.source === source ? stored : null;
  if (loaded.error) return {stored, status: {source, checkedAt: now, error: loaded.error, taken: false}};
  const verdict = acceptSiteList(current, loaded.text);
  if (!verdict.take) return {stored, status: {source, checkedAt: now, error: verdict.error, taken: false}};
  return {stored: {source, text: loaded.text, version: verdict.list.version, takenAt: now},
          status: {source, checkedAt: now, error: null, taken: true}};
}
