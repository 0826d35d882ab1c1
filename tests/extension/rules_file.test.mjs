// The user's rules as a file: what Export writes, Import reads back.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {exportRules, importRules} from '../../extension/lib/rules_file.js';

test('export and import give the lists back', () => {
  const lists = {rules: ['intranet.example', '*.corp.example', 'bücher.test', 'http://old.example:*/app/*'],
                 ex_rules: ['public.corp.example']};
  const text = exportRules(lists);
  assert.deepEqual(JSON.parse(text), {quillent_rules: 1, ...lists});
  assert.deepEqual(importRules(text), lists);
  assert.deepEqual(importRules('\uFEFF' + text), lists);
  const many = Array.from({length: 10000}, (_, i) => `site${i}.test`);
  assert.deepEqual(importRules(exportRules({rules: many, ex_rules: []})).rules.length, 10000);
});

test('a plain list, a file of rules alone, and files that are none', () => {
  assert.deepEqual(importRules('a.test\r\n  # a note\n\n*.b.test \n'), {rules: ['a.test', '*.b.test']});
  assert.deepEqual(importRules('["a.test", 3, " "]'), {rules: ['a.test']});
  assert.deepEqual(importRules('{"rules": ["a.test"]}'), {rules: ['a.test']});
  assert.deepEqual(importRules('{"ex_rules": ["a.test"]}'), {rules: [], ex_rules: ['a.test']});
  for (const [text, error] of [['{"rules": ', /JSON is broken/], ['{"other": 1}', /no "rules" list/],
                               ['{"rules": "a.test"}', /no "rules" list/], ['MZ\0\0', /not a text/],
                               ['x'.repeat(5 * 1024 * 1024), /too large/], [null, /could not be read/]]) {
    assert.match(importRules(text).error, error);
  }
});
