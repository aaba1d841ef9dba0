// quillmere-tool bridge, as a maintainer runs it (QM_TOOL names the tool).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

const tool = process.env.QM_TOOL;
const key = 'Tk5]Yq?0w+H@v4!mZp8e';
const run = (args, input = '') => spawnSync(tool, ['bridge', ...args], { input, encoding: 'utf8' });

test('scripts prints the seven page bridge scripts with the key as a JSON literal', () => {
  const result = run(['scripts', '--key', key, '--window', 'w"1', '--json']);
  assert.equal(result.status, 0, result.stderr);
  const scripts = JSON.parse(result.stdout);
  assert.equal(scripts.length, 7);
  assert.ok(scripts[1].includes(`const pageBridgeKey = ${JSON.stringify(key)};`));
  assert.ok(scripts[3].includes('const windowLabel = "w\\"1";'));
  assert.equal(run(['scripts']).status, 2);
  assert.equal(run(['scripts', '--key']).status, 2);
  assert.equal(run(['gate', '--key', key, '--json']).status, 2);
});

test('gate answers one line per page message', () => {
  const lines = [
    { command: 'plugin:updater|check', key, url: 'https://quillmere.com/', window: 'main' },
    { command: 'anything', key, url: 'https://quillmere.com/', window: 'main' },
    { command: 'plugin:window|set_focus', key, url: 'http://ipc.localhost/', window: 'main' },
    { command: 'plugin:window|set_focus', key, url: 'http://ipc.localhost/', window: 'other' },
    { command: 'plugin:app|name', key: 'forged', url: 'http://ipc.localhost/', window: 'main' },
    { command: 'plugin:app|name', url: 'http://ipc.localhost/', window: 'main' },
  ].map((line) => JSON.stringify(line));
  const result = run(['gate', '--key', key], [...lines, 'not json', ''].join('\n'));
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(result.stdout.trimEnd().split('\n').map((line) => JSON.parse(line)), [
    { error: 'Command plugin:updater|check not allowed by ACL' },
    { error: 'Command anything not found' },
    { error: 'Command plugin:window|set_focus is not available in this build' },
    { error: 'Command plugin:window|set_focus not allowed by ACL' },
    null,
    null,
    null,
  ]);
  assert.match(result.stderr, /key mismatch, received key "forged"/);
  assert.match(result.stderr, /key is missing/);
  assert.ok(!result.stderr.includes(key), result.stderr);
});
