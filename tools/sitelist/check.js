#!/usr/bin/env node
// node tools/sitelist/check.js LIST.xml [URL…]
// Reads an Enterprise Mode site list (schema v.1 or v.2) with the
// extension's own code (extension/lib/site_list.js, not a copy), prints
// every error and warning of the file with its line, and for each address
// what quillent does with it: an IE tab or not, the document mode and the
// FEATURE_BROWSER_EMULATION number, and the entry that decided. Exit code
// 0: the list would be taken; 1: it has errors (quillent keeps its last
// good list); 2: wrong use.
'use strict';

const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');

async function main(argv) {
  if (argv.length < 1 || argv[0] === '-h' || argv[0] === '--help') {
    process.stderr.write('usage: node tools/sitelist/check.js LIST.xml [URL…]\n');
    return 2;
  }
  const lib = await import(pathToFileURL(path.join(__dirname, '..', '..', 'extension', 'lib', 'site_list.js')).href);
  let text;
  try {
    const size = fs.statSync(argv[0]).size;
    if (size > lib.MAX_LIST_BYTES) {
      console.log(`${argv[0]}: error: the file has ${size} bytes; a site list may have at most ${lib.MAX_LIST_BYTES}`);
      return 1;
    }
    text = fs.readFileSync(argv[0], 'utf8');
  } catch (error) {
    process.stderr.write(`${argv[0]}: ${error.message}\n`);
    return 2;
  }
  const list = lib.readSiteList(text);
  const where = (line) => (line ? `${argv[0]}:${line}` : argv[0]);
  for (const e of list.errors) console.log(`${where(e.line)}: error: ${e.message}`);
  const matcher = list.schema ? lib.compileSiteList(list) : null;
  const warnings = [...list.warnings, ...(matcher ? matcher.warnings : [])].sort((a, b) => a.line - b.line);
  for (const w of warnings) console.log(`${where(w.line)}: warning: ${w.message}`);
  if (list.schema) {
    console.log(`${argv[0]}: schema v.${list.schema}, version ${list.version ?? '?'}, ${matcher.entries.length} entries, ` +
                `${list.cookies.length} shared cookies: ${list.ok ? 'quillent takes this list' :
                  `${list.errors.length} error(s): quillent does not take this list and keeps its last good one`}`);
  }
  for (const url of argv.slice(1)) {
    if (!matcher) {
      console.log(`${url}: (no list)`);
      continue;
    }
    if (!lib.addressParts(url)) {
      console.log(`${url}: not an http(s) address: never an IE tab`);
      continue;
    }
    const v = lib.siteListVerdict(matcher, url);
    const r = lib.siteListVerdict(matcher, url, {redirected: true});
    if (!v.listed) {
      console.log(`${url}: not in the list: quillent's own rules decide`);
      continue;
    }
    const mode = v.emulation === null ? `${v.compatMode} (the default mode)` : `${v.compatMode} (emulation ${v.emulation})`;
    const redirect = v.ie ? (r.ie ? ', also at the end of a redirect chain' : ', but not at the end of a redirect chain') : '';
    console.log(`${url}: ${v.ie ? `IE tab, ${mode}${redirect}` : `stays in the browser (open-in ${v.entry.openIn})`}; ` +
                `decided by ${lib.describeEntry(v.entry)}`);
  }
  return list.ok ? 0 : 1;
}

main(process.argv.slice(2)).then((code) => { process.exitCode = code; }, (error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exitCode = 2;
});
