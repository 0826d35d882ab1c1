// Opening the host: version check (and update from the carried program),
// then the administrator's policies and the document mode.

import {HostPort} from './host_port.js';
import {parsePolicies, joinPolicyParts, emulationMode, PolicyError} from './options.js';
import {shouldUpdate, updateKey} from './version.js';

/**
 * @param {{connect: () => HostPort, expectedVersion: string,
 *          carried: () => Promise<{version: string, base64: () => Promise<{content: string, md5: string}>}|null>,
 *          sentUpdates: string[], onUpdateSent: (key: string) => void}} s
 * @returns {Promise<{host: HostPort, policies: object|null, updated: boolean}>}
 */
export async function openHost({connect, expectedVersion, carried, sentUpdates, onUpdateSent}) {
  let host = connect();
  let updated = false;
  const check = await host.request({action: 'host_check_version', version: expectedVersion});
  const offer = check.ret === 'update' ? await carried() : null;
  if (shouldUpdate({answer: check.ret, hostVersion: check.version, carried: offer, sent: sentUpdates})) {
    const key = updateKey(check.version, offer.version);
    onUpdateSent(key);
    const {content, md5} = await offer.base64();
    await host.request({action: 'host_update', file_content: content, md5, version: offer.version});
    // The browser starts the new program for the next connection.
    host.close();
    host = connect();
    await host.request({action: 'host_check_version', version: expectedVersion});
    updated = true;
  }
  // A policy that cannot be read costs the policies nothing: the caller
  // keeps those it had (policyError says why).
  try {
    return {host, policies: await readPolicies(host), updated};
  } catch (error) {
    if (!(error instanceof PolicyError)) throw error;
    return {host, policies: undefined, policyError: error.message, updated};
  }
}

const MAX_POLICY_PARTS = 1000;
const POLICY_READINGS = 3;

/**
 * The administrator's policies, asked for in parts so that lists of any
 * size arrive whole (docs/protocol.md, host_group_policies): null when there
 * are none; a PolicyError when they cannot be read (too large for an older
 * host that ignores "part", not a policy text, parts of different readings
 * three times in a row).
 * @param {HostPort} host
 */
export async function readPolicies(host) {
  for (let reading = 0; reading < POLICY_READINGS; reading += 1) {
    const first = parsePolicies((await host.request({action: 'host_group_policies', part: 0})).ret);
    // No policies, or an older host's whole text.
    if (first === null || first.parts === undefined) return first;
    if (first.part !== 0 || first.parts > MAX_POLICY_PARTS) {
      throw new PolicyError('quillent.exe sent the administrator\'s settings in parts that do not fit together');
    }
    const parts = [first];
    for (let part = 1; part < first.parts; part += 1) {
      const next = parsePolicies((await host.request({action: 'host_group_policies', part})).ret);
      if (!next || next.digest !== first.digest || next.parts !== first.parts || next.part !== part) break;
      parts.push(next);
    }
    // Parts of another reading: the policies changed meanwhile; read again.
    if (parts.length === first.parts) return joinPolicyParts(parts);
  }
  throw new PolicyError('the administrator\'s settings kept changing while they were read');
}

/** The requests that follow once the settings are known. */
export async function applyHostSettings(host, options) {
  const mode = emulationMode(options);
  if (mode === null) return null;
  // "unknown_mode" (a host that knows fewer modes) or "not_stored": the answer says so.
  return (await host.request({action: 'host_set_emulation', mode})).ret;
}
