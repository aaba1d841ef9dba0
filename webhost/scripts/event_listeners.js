// The event group's page-side helper: forgets a host event handler.
(function () {
  'use strict';
  const bridge = window.__QUILLMERE__;
  Object.defineProperty(window, '__QUILLMERE_EVENT_LISTENERS__', {
    value: Object.freeze({
      unregisterListener(event, listenerId) {
        const listeners = bridge.eventListeners[event];
        if (listeners === undefined) return;
        const callbackId = listeners[listenerId];
        delete listeners[listenerId];
        if (callbackId !== undefined) bridge.unregisterCallback(callbackId);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
