// The WebView2 host's file-drop script in Debian's Chromium (the engine
// WebView2 is built on): installed before the page's scripts, beside a
// stand-in for WebView2's chrome.webview, with drags from another program
// played through the DevTools protocol (Input.dispatchDragEvent), so the
// engine runs its own drag and drop. The drop message it posts is checked by
// the host's own recogniser (webhost_gate_peer).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { GatePeer } from './gate_peer.mjs';

const peerPath = process.env.QM_GATE_PEER;

// The page listens for every drag event on the window (both phases), the
// document and the drop zone, and records what it sees.
const pageHtml = `<!doctype html><html><head><meta charset="utf-8"><script>
  window.seen = [];
  for (const kind of ['dragenter', 'dragover', 'drop']) {
    const record = (where) => (event) => window.seen.push(where + ' ' + event.type);
    window.addEventListener(kind, record('window-capture'), true);
    window.addEventListener(kind, record('window'));
    document.addEventListener(kind, record('document'));
    document.addEventListener('DOMContentLoaded', () => {
      document.getElementById('zone').addEventListener(kind, record('zone'));
    });
  }
</script></head><body><div id="zone" style="width: 300px; height: 300px">drop here</div></body></html>`;

let server;
let origin;
let peer;
let context;
let userDataDir;
let hostReceived = [];
let probed = [];
let filesDir;
let droppedFiles;

before(async () => {
  assert.ok(peerPath, 'QM_GATE_PEER names the gate peer executable');
  peer = new GatePeer(peerPath, 'unused-key');
  const { script } = await peer.request({ op: 'fileDropScript' });
  assert.match(script, /postMessageWithAdditionalObjects/);

  server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' }).end(pageHtml);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-file-drop-chromium-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });

  // WebView2's object, there before any document script runs; what reaches
  // the host is recorded outside the page.
  await context.exposeBinding('__qmTestHost', (source, record) => { hostReceived.push(record); });
  await context.addInitScript(() => {
    const report = window.__qmTestHost;
    window.chrome = window.chrome || {};
    window.chrome.webview = {
      postMessage: () => {},
      postMessageWithAdditionalObjects(message, objects) {
        report({
          message,
          fileList: objects instanceof FileList,
          files: Array.from(objects, (file) => ({ name: file.name, size: file.size })),
        });
      },
    };
  });
  // Ahead of the host script, a listener that notes how each drag event
  // left the dispatch (cancelled, and with which drop effect).
  await context.exposeBinding('__qmTestProbe', (source, record) => { probed.push(record); });
  await context.addInitScript(() => {
    const report = window.__qmTestProbe;
    for (const kind of ['dragenter', 'dragover', 'drop']) {
      window.addEventListener(kind, (event) => {
        setTimeout(() => report({ type: event.type, defaultPrevented: event.defaultPrevented,
                                  dropEffect: event.dataTransfer.dropEffect }));
      }, true);
    }
  });
  await context.addInitScript(script);

  filesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-dropped-'));
  droppedFiles = [path.join(filesDir, 'a b.txt'), path.join(filesDir, '\u00fcber \u6587.pdf')];
  fs.writeFileSync(droppedFiles[0], 'hello');
  fs.writeFileSync(droppedFiles[1], '\u00fc');
});

after(async () => {
  await context?.close();
  server?.close();
  peer?.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
  if (filesDir) fs.rmSync(filesDir, { recursive: true, force: true });
});

async function freshPage() {
  hostReceived = [];
  probed = [];
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  return page;
}

// Drags from another program onto the drop zone and drops there: enter,
// two moves, drop. `data` is the protocol's DragData.
async function dragAndDrop(page, data) {
  const cdp = await context.newCDPSession(page);
  for (const [type, x, y] of [['dragEnter', 30, 40], ['dragOver', 31, 41], ['dragOver', 32, 42], ['drop', 33, 44]]) {
    await cdp.send('Input.dispatchDragEvent', { type, x, y, data });
  }
  await cdp.detach();
  // The probe reports after each dispatch, from a timer.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  return page.evaluate(() => ({ seen: window.seen, stolen: window.stolen || [] }));
}

const fileDrag = () => ({ items: [], files: droppedFiles, dragOperationsMask: 1 });
const textDrag = { items: [{ mimeType: 'text/plain', data: 'some text' }], dragOperationsMask: 1 };

test('a file drag never reaches the page, shows the copy cursor, and its files and position go to the host', async () => {
  const page = await freshPage();
  const { seen } = await dragAndDrop(page, fileDrag());
  assert.deepEqual(seen, []);
  // The engine repeats dragover as it sees fit; the drop comes only when
  // the last one was cancelled with an effect the source allows.
  const types = probed.map((event) => event.type);
  assert.equal(types[0], 'dragenter');
  assert.equal(types.at(-1), 'drop');
  assert.ok(types.length > 2 && types.slice(1, -1).every((type) => type === 'dragover'), types.join());
  for (const event of probed) {
    assert.equal(event.defaultPrevented, true, event.type);
    assert.equal(event.dropEffect, 'copy', event.type);
  }
  // The engine opened nothing.
  assert.equal(page.url(), `${origin}/`);
  assert.equal(hostReceived.length, 1);
  const [{ message, fileList, files }] = hostReceived;
  assert.deepEqual(message, { type: 'quillmere:file-drop', x: 33, y: 44 });
  assert.equal(fileList, true);
  assert.deepEqual(files, [{ name: 'a b.txt', size: 5 }, { name: '\u00fcber \u6587.pdf', size: 2 }]);
  // The host takes the message as a drop at that point.
  const { point } = await peer.request({ op: 'fileDropPoint', message });
  assert.deepEqual(point, { x: 33, y: 44 });
  await page.close();
});

test('a drag without files stays the page\'s', async () => {
  const page = await freshPage();
  const { seen } = await dragAndDrop(page, textDrag);
  const everywhere = ['window-capture', 'zone', 'document', 'window'];
  // Every event went its whole way; the page cancels nothing, so the
  // engine sends it no drop.
  const types = probed.map((event) => event.type);
  assert.deepEqual(seen, types.flatMap((type) => everywhere.map((where) => `${where} ${type}`)));
  assert.equal(types[0], 'dragenter');
  assert.ok(types.includes('dragover'));
  assert.ok(!types.includes('drop'));
  for (const event of probed) assert.equal(event.defaultPrevented, false, event.type);
  assert.deepEqual(hostReceived, []);
  await page.close();
});

test('an event of a drag\'s name that is no drag reaches the page without an error', async () => {
  const page = await freshPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const seen = await page.evaluate(() => {
    window.dispatchEvent(new Event('drop'));
    return window.seen;
  });
  assert.deepEqual(seen, ['window-capture drop', 'window drop']);
  assert.deepEqual(errors, []);
  assert.deepEqual(hostReceived, []);
  await page.close();
});

test('a page that replaces WebView2\'s function or the event methods later changes nothing', async () => {
  const page = await freshPage();
  await page.evaluate(() => {
    window.stolen = [];
    window.chrome.webview.postMessageWithAdditionalObjects = (message, objects) =>
      window.stolen.push(Array.from(objects, (file) => file.name));
    Event.prototype.stopImmediatePropagation = function () {};
    Event.prototype.preventDefault = function () {};
    Object.defineProperty(DataTransfer.prototype, 'types', { get: () => [] });
    Array.prototype.includes = () => false;
  });
  const { seen, stolen } = await dragAndDrop(page, fileDrag());
  assert.deepEqual(stolen, []);
  assert.deepEqual(seen, []);
  assert.equal(probed.at(-1).defaultPrevented, true);
  assert.equal(hostReceived.length, 1);
  assert.deepEqual(hostReceived[0].files.map((file) => file.name), ['a b.txt', '\u00fcber \u6587.pdf']);
  await page.close();
});
