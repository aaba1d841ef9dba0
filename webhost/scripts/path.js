// The path group's page-side constants: those of the Windows host.
(function () {
  'use strict';
  window.__QUILLMERE__.plugins.path = { sep: '\\', delimiter: ';' };
})();
