// tools/sitelist/check.js: what an administrator sees for a list and addresses.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const tool = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'sitelist', 'check.js');
const dir = mkdtempSync(path.join(tmpdir(), 'sitelist-'));
const run = (name, text, ...urls) => {
  const file = path.join(dir, name);
  writeFileSync(file, text);
  const r = spawnSync(process.execPath, [tool, file, ...urls], {encoding: 'utf8'});
  return {code: r.status, out: r.stdout.split(file).join('LIST')};
};

test('a good list and what each address gets', () => {
  const {code, out} = run('good.xml', '<site-list version="3">\n<site url="contoso.com"><compat-mode>IE8</compat-mode>' +
    '<open-in>IE11</open-in></site>\n<site url="www.contoso.com"><open-in>None</open-in></site>\n</site-list>\n',
  'http://a.contoso.com/x', 'http://www.contoso.com/', 'http://other.example/', 'mailto:x@y');
  assert.equal(code, 0);
  assert.equal(out, [
    'LIST: schema v.2, version 3, 2 entries, 0 shared cookies: quillent takes this list',
    'http://a.contoso.com/x: IE tab, IE8 (emulation 8888), but not at the end of a redirect chain; decided by <site url="contoso.com"> (line 2)',
    'http://www.contoso.com/: stays in the browser (open-in None); decided by <site url="www.contoso.com"> (line 3)',
    'http://other.example/: not in the list: quillent\'s own rules decide',
    'mailto:x@y: not an http(s) address: never an IE tab',
    ''].join('\n'));
});

test('errors with their lines, exit code 1', () => {
  const {code, out} = run('bad.xml', '<site-list version="3">\n<site url="a.example"><compat-mode>IE6</compat-mode></site>\n' +
    '<site/>\n</site-list>\n');
  assert.equal(code, 1);
  assert.match(out, /^LIST:2: error: unknown compat-mode "IE6"/m);
  assert.match(out, /^LIST:3: error: <site> without url/m);
  assert.match(out, /2 error\(s\): quillent does not take this list and keeps its last good one/);
  const broken = run('broken.xml', '<site-list version="3">\n<site url="a">\n');
  assert.equal(broken.code, 1);
  assert.match(broken.out, /^LIST:3: error: not well-formed XML: <site> \(opened on line 2\) is not closed at the end of the file/m);
  assert.equal(spawnSync(process.execPath, [tool], {encoding: 'utf8'}).status, 2);
});
