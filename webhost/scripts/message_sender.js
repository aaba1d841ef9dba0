// The page's side of the message channel: window.ipc and the sender that the
// bridge's dispatcher hands every command call to.
(function () {
  'use strict';
  const bridge = window.__QUILLMERE__;
  const pageBridgeKey = __QM_PAGE_BRIDGE_KEY__;
  // Where command calls are POSTed: the base URL of the message scheme; the
  // URL-encoded command key is appended.
  const messageSchemeBase = __QM_MESSAGE_SCHEME_BASE__;
  // Property names leading from window to the host's page-message function,
  // e.g. chrome.webview.postMessage. Looked up per message, because the host
  // may attach its channel after this script has run.
  const channelPath = __QM_PAGE_MESSAGE_CHANNEL__;

  function postToHost(text) {
    let owner = window;
    for (let i = 0; i < channelPath.length - 1; i += 1) owner = owner[channelPath[i]];
    owner[channelPath[channelPath.length - 1]](text);
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: (text) => postToHost(text) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const asByteArray = (value) =>
    Array.from(value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength));

  // Set after the first failed request and kept for the life of the document.
  let schemeTransportFailed = false;

  function sendByChannel(message) {
    try {
      window.ipc.postMessage(JSON.stringify({
        command: message.command,
        callback: message.callback,
        error: message.error,
        payload: isBytes(message.payload) ? asByteArray(message.payload) : message.payload,
        key: pageBridgeKey,
        options: Object.assign({}, message.options, { schemeTransportFailed: true }),
      }));
    } catch (failure) {
      bridge.runCallback(message.error, String(failure));
    }
  }

  function readBody(response) {
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  function answer(message, response) {
    const kind = response.headers.get('Quillmere-Response');
    // No response kind: the host dropped the message and sends no reply.
    if (kind === null) return undefined;
    const id = kind === 'ok' ? message.callback : message.error;
    return readBody(response).then(
      (data) => bridge.runCallback(id, data),
      (failure) => bridge.runCallback(message.error, String(failure)));
  }

  function sendByScheme(message) {
    const headers = new Headers((message.options && message.options.headers) || {});
    let body;
    if (isBytes(message.payload)) {
      body = message.payload;
      headers.set('Content-Type', 'application/octet-stream');
    } else {
      body = JSON.stringify(message.payload === undefined ? {} : message.payload);
      headers.set('Content-Type', 'application/json');
    }
    headers.set('Quillmere-Callback', String(message.callback));
    headers.set('Quillmere-Error', String(message.error));
    headers.set('Quillmere-Bridge-Key', pageBridgeKey);
    fetch(messageSchemeBase + encodeURIComponent(message.command), { method: 'POST', body, headers }).then(
      (response) => answer(message, response),
      () => {
        if (!schemeTransportFailed) {
          console.warn('Quillmere: the message scheme cannot be reached from this page; ' +
                       'page messages go through window.ipc.postMessage from now on');
        }
        schemeTransportFailed = true;
        sendByChannel(message);
      });
  }

  bridge.sendMessage = (message) => (schemeTransportFailed ? sendByChannel(message) : sendByScheme(message));
})();
