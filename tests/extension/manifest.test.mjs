// The extension as the browser loads it: its files, and the identifier
// that the installer's host manifest allows.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {readFileSync, existsSync} from 'node:fs';
import {fileURLToPath} from 'node:url';
import path from 'node:path';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const dir = path.join(root, 'extension');
const manifest = JSON.parse(readFileSync(path.join(dir, 'manifest.json'), 'utf8'));

// An unpacked extension's identifier: the first 128 bits of the SHA-256 of
// its key, in hexadecimal digits written a to p.
function extensionId(key) {
  const digest = createHash('sha256').update(Buffer.from(key, 'base64')).digest('hex');
  return [...digest.slice(0, 32)].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
}

test('the installer allows this extension\'s origin after the program\'s own', () => {
  const installer = readFileSync(path.join(root, 'install', 'host_installer.cpp'), 'utf8');
  const allowed = [...installer.matchAll(/"chrome-extension:\/\/([a-p]{32})\/"/g)].map((m) => m[1]);
  assert.deepEqual(allowed, [extensionId(manifest.key)]);
});

test('every file the manifest and the pages name is there', () => {
  const files = [manifest.background.service_worker, manifest.options_page, ...Object.values(manifest.icons),
                 ...Object.values(manifest.action.default_icon), 'ie.html'];
  for (const page of ['ie.html', 'options.html']) {
    const html = readFileSync(path.join(dir, page), 'utf8');
    for (const [, file] of html.matchAll(/(?:src|href)="([^"#?:]+)"/g)) files.push(file);
  }
  for (const file of files) assert.ok(existsSync(path.join(dir, file)), file);
  assert.equal(manifest.manifest_version, 3);
  assert.equal(manifest.background.type, 'module');
});

test('no web page can load, frame or fetch a page of the extension', () => {
  // The rules' redirect and the worker's own navigations reach ie.html; a
  // web page's navigation there is refused by the browser (see docs/security.md).
  assert.equal(manifest.web_accessible_resources, undefined);
  assert.ok(manifest.commands?._execute_action?.suggested_key?.default, 'the button has a keyboard shortcut');
});
