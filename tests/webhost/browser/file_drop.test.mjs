// The WebView2 host's file-drop script in Debian's Chromium (the engine
// WebView2 is built on): installed before the page's scripts, beside a
// stand-in for WebView2's chrome.webview, with drags dispatched as the engine
// dispatches them to the page. The drop message it posts is checked by the
// host's own recogniser (webhost_gate_peer).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

const peerPath = process.env.QM_GATE_PEER;

class GatePeer {
  constructor(executable) {
    this.process = spawn(executable, ['unused-key'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.pending = [];
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => {
      this.pending.shift()(JSON.parse(line));
    });
  }

  request(message) {
    return new Promise((resolve) => {
      this.pending.push(resolve);
      this.process.stdin.write(JSON.stringify(message) + '\n');
    });
  }

  close() { this.process.stdin.end(); }
}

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

before(async () => {
  assert.ok(peerPath, 'QM_GATE_PEER names the gate peer executable');
  peer = new GatePeer(peerPath);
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
  await context.addInitScript(script);
});

after(async () => {
  await context?.close();
  server?.close();
  peer?.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

async function freshPage() {
  hostReceived = [];
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  return page;
}

// Dispatches dragenter, dragover and drop on the zone with one transfer, as
// the engine does for a drag from another program; `fill` names what the
// transfer carries; `before` is a page script run first. Returns what the
// page and the events showed.
function drag(page, fill, before = '') {
  return page.evaluate(({ fill, before }) => {
    // What `before` may replace is put back before the test's runner reads
    // the answer.
    const originals = [[Reflect, 'apply'], [Array.prototype, 'includes'], [Event.prototype, 'preventDefault'],
                       [Event.prototype, 'stopImmediatePropagation']].map(([owner, name]) => [owner, name, owner[name]]);
    if (before) (0, eval)(before);
    const transfer = new DataTransfer();
    if (fill === 'files') {
      transfer.items.add(new File(['hello'], 'a b.txt', { type: 'text/plain' }));
      transfer.items.add(new File(['\u00fc'], '\u00fcber \u6587.pdf'));
    } else {
      transfer.setData('text/plain', 'some text');
    }
    const zone = document.getElementById('zone');
    const results = {};
    for (const [type, x, y] of [['dragenter', 30, 40], ['dragover', 31, 41], ['drop', 32.5, 42]]) {
      const event = new DragEvent(type, { bubbles: true, cancelable: true, composed: true,
                                          dataTransfer: transfer, clientX: x, clientY: y });
      zone.dispatchEvent(event);
      results[type] = { defaultPrevented: event.defaultPrevented, dropEffect: transfer.dropEffect };
    }
    for (const [owner, name, value] of originals) owner[name] = value;
    return { results, seen: window.seen, stolen: window.stolen || [] };
  }, { fill, before });
}

test('a file drag never reaches the page, shows the copy cursor, and its files and position go to the host', async () => {
  const page = await freshPage();
  const { results, seen } = await drag(page, 'files');
  assert.deepEqual(seen, []);
  for (const type of ['dragenter', 'dragover', 'drop']) assert.equal(results[type].defaultPrevented, true, type);
  assert.equal(results.dragenter.dropEffect, 'copy');
  assert.equal(results.dragover.dropEffect, 'copy');
  assert.equal(hostReceived.length, 1);
  const [{ message, fileList, files }] = hostReceived;
  assert.deepEqual(message, { type: 'quillmere:file-drop', x: 32.5, y: 42 });
  assert.equal(fileList, true);
  assert.deepEqual(files, [{ name: 'a b.txt', size: 5 }, { name: '\u00fcber \u6587.pdf', size: 2 }]);
  // The host takes the message as a drop at that point.
  const { point } = await peer.request({ op: 'fileDropPoint', message });
  assert.deepEqual(point, { x: 32.5, y: 42 });
  await page.close();
});

test('a drag without files stays the page\'s', async () => {
  const page = await freshPage();
  const { results, seen } = await drag(page, 'text');
  const everywhere = ['window-capture', 'zone', 'document', 'window'];
  assert.deepEqual(seen, ['dragenter', 'dragover', 'drop'].flatMap((type) => everywhere.map((where) => `${where} ${type}`)));
  for (const type of ['dragenter', 'dragover', 'drop']) assert.equal(results[type].defaultPrevented, false, type);
  assert.deepEqual(hostReceived, []);
  await page.close();
});

test('a page that replaces WebView2\'s function or the event methods later changes nothing', async () => {
  const page = await freshPage();
  const { results, seen, stolen } = await drag(page, 'files', `
    window.stolen = [];
    window.chrome.webview.postMessageWithAdditionalObjects = (message, objects) =>
      window.stolen.push(Array.from(objects, (file) => file.name));
    Event.prototype.stopImmediatePropagation = function () {};
    Event.prototype.preventDefault = function () {};
    Reflect.apply = () => {};
    Array.prototype.includes = () => false;
  `);
  assert.deepEqual(stolen, []);
  assert.deepEqual(seen, []);
  assert.equal(results.drop.defaultPrevented, true);
  assert.equal(hostReceived.length, 1);
  assert.deepEqual(hostReceived[0].files.map((file) => file.name), ['a b.txt', '\u00fcber \u6587.pdf']);
  await page.close();
});
