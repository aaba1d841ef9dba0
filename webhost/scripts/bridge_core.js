// The bridge core: pattern record, message dispatcher, call function,
// callback registry, file-URL builder and the event listener table.
(function () {
  'use strict';
  const bridge = window.__QUILLMERE__;

  function deepFreeze(value) {
    for (const member of Object.values(value)) {
      if (member !== null && typeof member === 'object') deepFreeze(member);
    }
    return Object.freeze(value);
  }
  Object.defineProperty(bridge, 'pattern', {
    value: deepFreeze({ pattern: 'brownfield' }),
    writable: false,
    configurable: false,
    enumerable: true,
  });

  // Brownfield: messages go straight to the sender, with no isolation frame.
  bridge.dispatchMessage = (message) => bridge.sendMessage(message);

  // One-shot callbacks by random 32-bit id.
  const callbacks = new Map();
  const randomId = () => crypto.getRandomValues(new Uint32Array(1))[0];
  bridge.registerCallback = (callback) => {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, callback);
    return id;
  };
  bridge.unregisterCallback = (id) => {
    callbacks.delete(id);
  };
  // Runs and forgets the callback; false when the id is unknown (already
  // run, unregistered, or never registered).
  bridge.runCallback = (id, data) => {
    const callback = callbacks.get(id);
    if (callback === undefined) return false;
    callbacks.delete(id);
    callback(data);
    return true;
  };

  bridge.invoke = (command, payload = {}, options = undefined) => new Promise((resolve, reject) => {
    const callback = bridge.registerCallback((result) => {
      bridge.unregisterCallback(error);
      resolve(result);
    });
    const error = bridge.registerCallback((text) => {
      bridge.unregisterCallback(callback);
      reject(text);
    });
    const message = { command, callback, error, payload, options };
    // The dispatcher may be set up by a script that has not run yet.
    const send = () => {
      if (typeof bridge.dispatchMessage !== 'function') {
        setTimeout(send, 50);
        return;
      }
      try {
        bridge.dispatchMessage(message);
      } catch (failure) {
        bridge.runCallback(error, String(failure));
      }
    };
    send();
  });

  bridge.convertFileSrc = (path, scheme = 'asset') =>
    'http://' + scheme + '.localhost/' + encodeURIComponent(path);

  // Host event handlers by event name, then listener id: the id of the
  // callback the host runs for the event.
  bridge.eventListeners = Object.create(null);
})();
