// Files dragged from other programs onto the page belong to the host: the
// drag shows the copy cursor, the page sees none of it, the engine neither
// opens nor navigates to a dropped file, and the drop's files and position go
// to the host with chrome.webview.postMessageWithAdditionalObjects, the only
// way WebView2 hands a host the paths of files dropped on its page. Drags
// without files (text, the page's own elements) stay the page's.
//
// Everything used later is taken now, before any page script runs, so a page
// that replaces a prototype method or the WebView2 object changes nothing.
(function () {
  'use strict';
  const apply = Reflect.apply;
  const includes = Array.prototype.includes;
  const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
  const setter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).set;
  const preventDefault = Event.prototype.preventDefault;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const dataTransferOf = getter(DragEvent.prototype, 'dataTransfer');
  const clientXOf = getter(MouseEvent.prototype, 'clientX');
  const clientYOf = getter(MouseEvent.prototype, 'clientY');
  const typesOf = getter(DataTransfer.prototype, 'types');
  const filesOf = getter(DataTransfer.prototype, 'files');
  const setDropEffect = setter(DataTransfer.prototype, 'dropEffect');
  const webview = window.chrome && window.chrome.webview;
  const post = webview && webview.postMessageWithAdditionalObjects;

  // The transfer of a drag that carries files, else null (also for an
  // event of these names that is no DragEvent, which a page may dispatch).
  function fileTransfer(event) {
    try {
      const transfer = apply(dataTransferOf, event, []);
      if (transfer === null) return null;
      return apply(includes, apply(typesOf, transfer, []), ['Files']) ? transfer : null;
    } catch {
      return null;
    }
  }

  function takeOver(event) {
    apply(preventDefault, event, []);
    apply(stopImmediatePropagation, event, []);
  }

  function onDragOver(event) {
    const transfer = fileTransfer(event);
    if (transfer === null) return;
    takeOver(event);
    apply(setDropEffect, transfer, ['copy']);
  }

  function onDrop(event) {
    const transfer = fileTransfer(event);
    if (transfer === null) return;
    takeOver(event);
    if (typeof post !== 'function') return;
    const message = { type: 'quillmere:file-drop', x: apply(clientXOf, event, []), y: apply(clientYOf, event, []) };
    apply(post, webview, [message, apply(filesOf, transfer, [])]);
  }

  window.addEventListener('dragenter', onDragOver, true);
  window.addEventListener('dragover', onDragOver, true);
  window.addEventListener('drop', onDrop, true);
})();
