// First script of every new document: the desktop-host flag, and the bridge
// object that the later scripts fill in.
(function () {
  'use strict';
  // A page tells from this flag that it runs inside the desktop client. Not
  // writable and not configurable, so the page's own scripts cannot hide it.
  Object.defineProperty(window, '__QUILLMERE_DESKTOP__', {
    value: true,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  if (!Object.prototype.hasOwnProperty.call(window, '__QUILLMERE__')) {
    Object.defineProperty(window, '__QUILLMERE__', {
      value: { plugins: {} },
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
})();
