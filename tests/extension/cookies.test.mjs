// Cookies from the browser to the engine and back.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {cookieLines, cookieFromEngine} from '../../extension/lib/cookies.js';

test('the browser\'s cookies as the host\'s cookie lines', () => {
  const cookies = [
    {name: 'sid', value: '42', path: '/', domain: 'intranet.example', hostOnly: true, httpOnly: true, session: true},
    {name: 'lang', value: 'en', path: '/app', domain: '.corp.example', hostOnly: false, session: false,
     expirationDate: 1893456000, secure: true},
  ];
  assert.equal(cookieLines(cookies), '#httponly#sid=42; path=/\n' +
               'lang=en; path=/app; domain=.corp.example; expires=Tue, 01 Jan 2030 00:00:00 GMT; secure');
  assert.equal(cookieLines([]), '');
});

test('a cookie the engine stored, for the browser\'s store', () => {
  const url = 'http://intranet.example/app/';
  const now = 1_000_000;
  const cases = [
    ['a=1', false, {url, name: 'a', value: '1', httpOnly: false}],
    ['a=1; Path=/app; Domain=.intranet.example; Secure; HttpOnly', false,
     {url, name: 'a', value: '1', httpOnly: true, path: '/app', domain: '.intranet.example', secure: true}],
    ['a=b=c; max-age=60', true, {url, name: 'a', value: 'b=c', httpOnly: true, expirationDate: now + 60}],
    ['a=1; expires=Tue, 01 Jan 2030 00:00:00 GMT', false, {url, name: 'a', value: '1', httpOnly: false, expirationDate: 1893456000}],
    ['a=1; path=relative; expires=garbage', false, {url, name: 'a', value: '1', httpOnly: false}],
    ['novalue', false, {url, name: '', value: 'novalue', httpOnly: false}],
    ['', false, null],
  ];
  for (const [values, httpOnly, expected] of cases) assert.deepEqual(cookieFromEngine(url, values, httpOnly, now), expected, values);
  for (const bad of ['javascript:1', 'file:///x', '', 12]) assert.equal(cookieFromEngine(bad, 'a=1', false, now), null);
});
