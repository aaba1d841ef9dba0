// The page bridge scripts in Debian's Chromium (the engine WebView2 is built
// on), with the message scheme and the page-message channel answered by the
// real permission gate (webhost_gate_peer). Pages come from a loopback server
// and count as remote, like every page of the service.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { chromium } from 'playwright-core';

import { GatePeer } from './gate_peer.mjs';

const peerPath = process.env.QM_GATE_PEER;
const pageBridgeKey = randomBytes(15).toString('base64');

const page = (body, head = '') => `<!doctype html><html><head><meta charset="utf-8">
<script>
  window.seenAtParse = { flag: window.__QUILLMERE_DESKTOP__, bridge: typeof window.__QUILLMERE__,
                         ipc: typeof window.ipc, invoke: typeof (window.__QUILLMERE__ || {}).invoke };
</script>${head}</head><body style="font: 24px sans-serif">${body}</body></html>`;

const pages = {
  '/first.html': page(`<p id="plain">Plain text that a press and drag selects</p>
    <div id="drag" data-quillmere-drag-region>Drag region text that must not be selected</div>
    <a id="next" href="/second.html">next</a>`),
  '/second.html': page('<a id="back" href="/first.html?again">back</a>'),
  // A content policy that refuses the message scheme: the transport falls back.
  '/strict.html': page('<p>strict</p>'),
};

let server;
let origin;
let peer;
let context;
let userDataDir;
const schemeRequests = [];
const channelMessages = [];
const consoleWarnings = [];

before(async () => {
  assert.ok(peerPath, 'QM_GATE_PEER names the gate peer executable');
  peer = new GatePeer(peerPath, pageBridgeKey);
  const { scripts } = await peer.request({ op: 'scripts' });
  assert.equal(scripts.length, 7);

  server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const body = pages[url.pathname];
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': 'text/html' };
    if (url.pathname === '/strict.html') headers['Content-Security-Policy'] = "connect-src 'self'";
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-bridge-chromium-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });

  // The host's page-message channel, as WebView2 provides it.
  await context.exposeBinding('__qmTestHostChannel', async (source, text) => {
    channelMessages.push({ page: source.frame.url(), message: JSON.parse(text) });
    const { script } = await peer.request({ op: 'message', text, url: source.frame.url(), window: 'main' });
    if (script !== null) await source.frame.evaluate(script);
  });
  await context.addInitScript(() => {
    window.chrome = window.chrome || {};
    window.chrome.webview = { postMessage: (text) => window.__qmTestHostChannel(text) };
  });
  for (const script of scripts) await context.addInitScript(script);

  // The message scheme, as WebView2 hands its requests to the host.
  await context.route('http://ipc.localhost/**', async (route) => {
    const request = route.request();
    const headers = await request.allHeaders();
    const bytes = [...(request.postDataBuffer() || [])];
    schemeRequests.push({ url: request.url(), method: request.method(), headers, body: request.postData(), bytes });
    const answer = await peer.request({
      op: 'scheme',
      method: request.method(),
      url: request.url(),
      headers: Object.entries(headers),
      body: bytes,
      window: 'main',
      webviewExists: true,
    });
    await route.fulfill({ status: answer.status, headers: Object.fromEntries(answer.headers), body: Buffer.from(answer.body) });
  });
  // A page of the host's local content scheme.
  await context.route('http://quillmere.localhost/**', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: page('<p>local</p>') }));

  context.on('console', (message) => {
    if (message.type() === 'warning') consoleWarnings.push({ page: message.page()?.url(), text: message.text() });
  });
});

after(async () => {
  await context?.close();
  server?.close();
  peer?.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

async function waitUntil(condition, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    assert.ok(Date.now() < deadline, 'timed out waiting');
    await sleep(20);
  }
}

async function openPage(pathname) {
  const tab = await context.newPage();
  await tab.goto(origin + pathname);
  return tab;
}

const surface = () => ({
  seenAtParse: window.seenAtParse,
  flag: window.__QUILLMERE_DESKTOP__,
  metadata: window.__QUILLMERE__.metadata,
  pattern: window.__QUILLMERE__.pattern,
  patternFrozen: Object.isFrozen(window.__QUILLMERE__.pattern),
  path: window.__QUILLMERE__.plugins.path,
  ipcFrozen: Object.isFrozen(window.ipc),
  unregisterListener: typeof window.__QUILLMERE_EVENT_LISTENERS__.unregisterListener,
});

test('every page, also after in-site navigations, sees the flag and the labels', async () => {
  const tab = await openPage('/first.html');
  const expected = {
    seenAtParse: { flag: true, bridge: 'object', ipc: 'object', invoke: 'function' },
    flag: true,
    metadata: { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } },
    pattern: { pattern: 'brownfield' },
    patternFrozen: true,
    path: { sep: '\\', delimiter: ';' },
    ipcFrozen: true,
    unregisterListener: 'function',
  };
  assert.deepEqual(await tab.evaluate(surface), expected);
  await tab.click('#next');
  await tab.waitForURL('**/second.html');
  assert.deepEqual(await tab.evaluate(surface), expected);
  await tab.click('#back');
  await tab.waitForURL('**/first.html?again');
  assert.deepEqual(await tab.evaluate(surface), expected);
  await tab.goBack();
  await tab.reload();
  assert.deepEqual(await tab.evaluate(surface), expected);
  await tab.close();
});

test('the call function is rejected with the gate\'s texts, through the message scheme', async () => {
  const tab = await openPage('/first.html');
  const before = schemeRequests.length;
  const outcomes = await tab.evaluate(async () => {
    const settle = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
    return {
      check: await settle(window.__QUILLMERE__.invoke('plugin:updater|check')),
      focus: await settle(window.__QUILLMERE__.invoke('plugin:window|set_focus', { label: 'main' })),
      anything: await settle(window.__QUILLMERE__.invoke('anything')),
      fetch: await settle(window.__QUILLMERE__.invoke('plugin:channel|fetch')),
    };
  });
  assert.deepEqual(outcomes, {
    check: { rejected: 'Command plugin:updater|check not allowed by ACL' },
    focus: { rejected: 'Command plugin:window|set_focus not allowed by ACL' },
    anything: { rejected: 'Command anything not found' },
    fetch: { rejected: 'no data channel is open' },
  });
  const sent = schemeRequests.slice(before);
  assert.equal(sent.length, 4);
  const check = sent.find((request) => request.url === 'http://ipc.localhost/plugin%3Aupdater%7Ccheck');
  assert.ok(check, JSON.stringify(sent.map((request) => request.url)));
  assert.equal(check.method, 'POST');
  assert.equal(check.headers['quillmere-bridge-key'], pageBridgeKey);
  assert.equal(check.headers['content-type'], 'application/json');
  assert.equal(check.headers.origin, origin);
  assert.equal(check.body, '{}');
  assert.equal(sent.find((request) => request.url.endsWith('set_focus')).body, '{"label":"main"}');
  // Both callbacks were one-shot: neither id is known any more.
  const ids = [Number(check.headers['quillmere-callback']), Number(check.headers['quillmere-error'])];
  assert.ok(ids.every((id) => Number.isInteger(id) && id >= 0 && id < 2 ** 32), String(ids));
  assert.notEqual(ids[0], ids[1]);
  assert.deepEqual(await tab.evaluate((known) => known.map((id) => window.__QUILLMERE__.runCallback(id, 'late')), ids),
                   [false, false]);
  assert.equal(channelMessages.filter((entry) => entry.page === tab.url()).length, 0);
  await tab.close();
});

test('bytes and option headers travel with the request', async () => {
  const tab = await openPage('/first.html');
  const before = schemeRequests.length;
  const outcome = await tab.evaluate(() => window.__QUILLMERE__
    .invoke('anything', new Uint8Array([0, 1, 255]), { headers: { 'X-Quillmere-Test': 'yes' } })
    .catch((error) => error));
  assert.equal(outcome, 'Command anything not found');
  const [sent] = schemeRequests.slice(before);
  assert.equal(sent.headers['content-type'], 'application/octet-stream');
  assert.equal(sent.headers['x-quillmere-test'], 'yes');
  assert.deepEqual(sent.bytes, [0, 1, 255]);
  await tab.close();
});

test('the sender reads a reply by its content type and its response kind', async () => {
  const tab = await openPage('/first.html');
  // Stand-in answers: no command of the gate succeeds, so these come from the test.
  const answers = {
    json: { kind: 'ok', type: 'application/json; charset=utf-8', body: '{"a":[1,2]}' },
    text: { kind: 'ok', type: 'text/plain', body: 'plain text' },
    bytes: { kind: 'ok', type: 'application/octet-stream', body: Buffer.from([7, 8, 9]) },
    error: { kind: 'error', type: 'application/json', body: '{"reason":"no"}' },
    other: { kind: 'maybe', type: 'text/plain', body: 'not ok' },
  };
  await tab.route('http://ipc.localhost/reply%3A*', (route) => {
    const answer = answers[decodeURIComponent(route.request().url()).split(':').pop()];
    return route.fulfill({
      status: 200,
      headers: { 'Content-Type': answer.type, 'Quillmere-Response': answer.kind,
                 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'Quillmere-Response' },
      body: answer.body,
    });
  });
  const outcomes = await tab.evaluate(async (names) => {
    const settle = (promise) => promise.then(
      (value) => ({ resolved: value instanceof ArrayBuffer ? { bytes: [...new Uint8Array(value)] } : value }),
      (error) => ({ rejected: error }));
    const results = {};
    for (const name of names) results[name] = await settle(window.__QUILLMERE__.invoke('reply:' + name));
    return results;
  }, Object.keys(answers));
  assert.deepEqual(outcomes, {
    json: { resolved: { a: [1, 2] } },
    text: { resolved: 'plain text' },
    bytes: { resolved: { bytes: [7, 8, 9] } },
    error: { rejected: { reason: 'no' } },
    other: { rejected: 'not ok' },
  });
  await tab.close();
});

test('a local page of the main window passes the permission step', async () => {
  const tab = await context.newPage();
  await tab.goto('http://quillmere.localhost/index.html');
  const outcome = await tab.evaluate(() => window.__QUILLMERE__.invoke('plugin:app|version').catch((error) => error));
  assert.equal(outcome, 'Command plugin:app|version is not available in this build');
  assert.equal(schemeRequests.at(-1).headers.origin, 'http://quillmere.localhost');
  await tab.close();
});

test('after the scheme transport fails, messages go through window.ipc.postMessage', async () => {
  const tab = await openPage('/strict.html');
  const schemeBefore = schemeRequests.length;
  const warningsBefore = consoleWarnings.length;
  const outcomes = await tab.evaluate(async () => {
    const rejected = (promise) => promise.then(() => 'resolved', (error) => error);
    return [
      await rejected(window.__QUILLMERE__.invoke('plugin:updater|check')),
      await rejected(window.__QUILLMERE__.invoke('anything', new Uint8Array([1, 2, 3]))),
    ];
  });
  assert.deepEqual(outcomes, ['Command plugin:updater|check not allowed by ACL', 'Command anything not found']);
  assert.equal(schemeRequests.length, schemeBefore, 'the content policy stopped every scheme request');
  const warnings = consoleWarnings.slice(warningsBefore).filter((warning) => warning.text.startsWith('Quillmere:'));
  assert.equal(warnings.length, 1, JSON.stringify(consoleWarnings));

  const sent = channelMessages.filter((entry) => entry.page === tab.url()).map((entry) => entry.message);
  assert.equal(sent.length, 2);
  assert.deepEqual(Object.keys(sent[0]).sort(), ['callback', 'command', 'error', 'key', 'options', 'payload']);
  assert.equal(sent[0].command, 'plugin:updater|check');
  assert.equal(sent[0].key, pageBridgeKey);
  assert.deepEqual(sent[0].payload, {});
  assert.deepEqual(sent[0].options, { schemeTransportFailed: true });
  assert.deepEqual(sent[1].payload, [1, 2, 3]);

  // The mark is per document: a new document tries the scheme again.
  await tab.goto(origin + '/first.html');
  assert.equal(await tab.evaluate(() => window.__QUILLMERE__.invoke('anything').catch((error) => error)),
               'Command anything not found');
  assert.equal(schemeRequests.length, schemeBefore + 1);
  await tab.close();
});

test('a message with a wrong or missing key gets no reply', async () => {
  const tab = await openPage('/first.html');
  const stderrBefore = peer.stderr.length;
  const schemeBefore = schemeRequests.length;
  const ran = await tab.evaluate(async () => {
    const bridge = window.__QUILLMERE__;
    const ran = [];
    const ids = ['result', 'error', 'result2', 'error2'].map((name) => bridge.registerCallback(() => ran.push(name)));
    window.ipc.postMessage(JSON.stringify({ command: 'anything', callback: ids[0], error: ids[1], payload: {}, key: 'forged' }));
    window.ipc.postMessage(JSON.stringify({ command: 'anything', callback: ids[0], error: ids[1], payload: {} }));
    const response = await fetch('http://ipc.localhost/anything', {
      method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Quillmere-Callback': String(ids[2]), 'Quillmere-Error': String(ids[3]),
                 'Quillmere-Bridge-Key': 'forged' },
    });
    ran.push(`status ${response.status}, kind ${response.headers.get('Quillmere-Response')}`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    return ran;
  });
  assert.deepEqual(ran, ['status 403, kind null']);
  assert.equal(schemeRequests.length, schemeBefore + 1);
  // The peer has read both channel messages by the time it answered the
  // later scheme request.
  await sleep(100);
  const diagnostics = peer.stderr.slice(stderrBefore).trim().split('\n');
  assert.equal(diagnostics.length, 3, diagnostics.join('\n'));
  assert.equal(diagnostics.filter((line) => /key mismatch, received key "forged"$/.test(line)).length, 2);
  assert.equal(diagnostics.filter((line) => /key is missing$/.test(line)).length, 1);
  assert.ok(!peer.stderr.includes(pageBridgeKey));
  await tab.close();
});

test('a left press on a drag region starts no text selection', async () => {
  const tab = await openPage('/first.html');
  const schemeBefore = schemeRequests.length;
  const dragAcross = async (selector) => {
    const box = await tab.locator(selector).boundingBox();
    await tab.evaluate(() => window.getSelection().removeAllRanges());
    await tab.mouse.move(box.x + 4, box.y + box.height / 2);
    await tab.mouse.down();
    await tab.mouse.move(box.x + box.width - 4, box.y + box.height / 2, { steps: 8 });
    await tab.mouse.up();
    return tab.evaluate(() => window.getSelection().toString());
  };
  assert.notEqual(await dragAcross('#plain'), '', 'the same gesture selects ordinary text');
  assert.equal(await dragAcross('#drag'), '');
  // The press was sent as the start-moving command, which the gate refuses.
  await waitUntil(() => schemeRequests.length > schemeBefore);
  const sent = schemeRequests.slice(schemeBefore).map((request) => decodeURIComponent(request.url.split('/').pop()));
  assert.deepEqual(sent, ['plugin:window|start_dragging']);
  await tab.close();
});

test('the drag-region walk follows its rules', async () => {
  const tab = await openPage('/first.html');
  const results = await tab.evaluate(() => {
    const fixture = document.createElement('div');
    fixture.innerHTML = `
      <div id="empty" data-quillmere-drag-region=""><span id="inEmpty">x</span></div>
      <div id="true" data-quillmere-drag-region="true"><span id="inTrue">x</span></div>
      <div data-quillmere-drag-region="deep">
        <span id="inDeep">x</span>
        <button id="button">x</button>
        <button id="markedButton" data-quillmere-drag-region="true">x</button>
        <a href="#"><span id="inLink">x</span></a>
        <div data-quillmere-drag-region="false"><span id="inFalse">x</span></div>
        <div data-quillmere-drag-region="other"><span id="inOther">x</span></div>
        <div data-quillmere-drag-region="true"><span id="inNestedTrue">x</span></div>
        <div contenteditable="false"><span id="notEditable">x</span></div>
        <div contenteditable=""><span id="editable">x</span></div>
        <div tabindex="-1"><span id="notFocusable">x</span></div>
        <div tabindex="0"><span id="focusable">x</span></div>
        <div role="button"><span id="roleButton">x</span></div>
        <div role="presentation"><span id="rolePresentation">x</span></div>
        <label><span id="inLabel">x</span></label>
        <div id="host"></div>
      </div>
      <span id="outside">x</span>`;
    document.body.append(fixture);
    const shadow = document.getElementById('host').attachShadow({ mode: 'open' });
    shadow.innerHTML = '<span id="inShadow">x</span>';

    const press = (target, init = {}) => {
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, composed: true, button: 0, detail: 1, ...init });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const byId = (id) => document.getElementById(id);
    const ids = ['empty', 'inEmpty', 'true', 'inTrue', 'inDeep', 'button', 'markedButton', 'inLink', 'inFalse', 'inOther',
                 'inNestedTrue', 'notEditable', 'editable', 'notFocusable', 'focusable', 'roleButton', 'rolePresentation',
                 'inLabel', 'outside'];
    const results = Object.fromEntries(ids.map((id) => [id, press(byId(id))]));
    results.inShadow = press(shadow.getElementById('inShadow'));
    results.doublePress = press(byId('inDeep'), { detail: 2 });
    results.triplePress = press(byId('inDeep'), { detail: 3 });
    results.rightButton = press(byId('inDeep'), { button: 2 });
    return results;
  });
  assert.deepEqual(results, {
    empty: true, inEmpty: false, true: true, inTrue: false, inDeep: true, button: false, markedButton: true,
    inLink: false, inFalse: false, inOther: true, inNestedTrue: false, notEditable: true, editable: false,
    notFocusable: true, focusable: false, roleButton: false, rolePresentation: true, inLabel: false, outside: false,
    inShadow: true, doublePress: true, triplePress: false, rightButton: false,
  });
  await tab.close();
});

test('the page\'s own scripts cannot replace window.ipc, the flag or the bridge', async () => {
  const tab = await openPage('/first.html');
  const outcome = await tab.evaluate(() => {
    'use strict';
    const attempts = [
      () => { window.ipc = { postMessage() {} }; },
      () => { window.__QUILLMERE_DESKTOP__ = false; },
      () => { window.__QUILLMERE__ = {}; },
      () => { window.ipc.postMessage = () => {}; },
      () => Object.defineProperty(window, 'ipc', { value: {} }),
      () => Object.defineProperty(window, '__QUILLMERE_DESKTOP__', { get: () => false }),
      () => { delete window.ipc; },
      () => { delete window.__QUILLMERE_DESKTOP__; },
      () => { window.__QUILLMERE__.pattern.pattern = 'isolation'; },
      () => Object.setPrototypeOf(window.ipc, { postMessage() {} }),
    ];
    const before = window.ipc;
    const postMessage = window.ipc.postMessage;
    const thrown = attempts.map((attempt) => {
      try {
        attempt();
        return false;
      } catch {
        return true;
      }
    });
    return {
      thrown,
      sameIpc: window.ipc === before && window.ipc.postMessage === postMessage,
      flag: window.__QUILLMERE_DESKTOP__,
      pattern: window.__QUILLMERE__.pattern.pattern,
    };
  });
  assert.deepEqual(outcome, { thrown: Array(10).fill(true), sameIpc: true, flag: true, pattern: 'brownfield' });
  await tab.close();
});
