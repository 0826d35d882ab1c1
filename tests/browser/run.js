// Runs one browser test case by name: node run.js <case>. Every wait of a
// case is bounded; the whole case is bounded too, and a failure says what
// was waited for or what differed.
'use strict';

const {cases: peerCases} = require('./cases');
const {cases: ieCases, setups, IeSession} = require('./ie_cases');
const {Session} = require('./harness');

const cases = {...peerCases, ...ieCases};

const CASE_LIMIT_MS = 150000;

async function main() {
  const name = process.argv[2];
  const test = cases[name];
  if (!test) {
    console.error(`no browser test "${name}"; there are: ${Object.keys(cases).join(', ')}`);
    return 2;
  }
  const started = Date.now();
  let session = null;
  let limit = null;
  try {
    session = name in setups ? await IeSession.start(name, setups[name]) : await Session.start(name);
    await Promise.race([
      test(session),
      new Promise((_, reject) => {
        limit = setTimeout(() => reject(new Error(`the case took over ${CASE_LIMIT_MS / 1000} s`)), CASE_LIMIT_MS);
      }),
    ]);
    console.log(`browser ${name}: passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    return 0;
  } catch (error) {
    console.error(`browser ${name}: FAILED: ${error.message}`);
    if (error.stack) console.error(error.stack.split('\n').slice(1, 6).join('\n'));
    return 1;
  } finally {
    clearTimeout(limit);
    if (session) await session.close();
  }
}

main().then((code) => process.exit(code));
