// Opening the host: version check (and update from the carried program),
// then the administrator's policies and the document mode.

import {HostPort} from './host_port.js';
import {parsePolicies, emulationMode} from './options.js';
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
  const answer = await host.request({action: 'host_group_policies'});
  return {host, policies: parsePolicies(answer.ret), updated};
}

/** The requests that follow once the settings are known. */
export async function applyHostSettings(host, options) {
  const mode = emulationMode(options);
  if (mode !== null) await host.request({action: 'host_set_emulation', mode});
}
