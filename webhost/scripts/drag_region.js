// Elements marked with data-quillmere-drag-region move the window: a left
// press starts moving it, a double press toggles maximisation.
(function () {
  'use strict';
  const attribute = 'data-quillmere-drag-region';
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

  function isClickable(element) {
    if (clickableTags.has(element.tagName.toUpperCase())) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable.toLowerCase() !== 'false') return true;
    const tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && clickableRoles.has(role.trim().toLowerCase());
  }

  // Walks the composed path from the pressed element outwards; the first
  // rule that applies decides.
  function isDragRegion(path) {
    const pressed = path[0];
    for (const node of path) {
      if (!(node instanceof Element)) continue;
      const value = node.getAttribute(attribute);
      if (value === null) {
        if (isClickable(node)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return node === pressed;
    }
    return false;
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!isDragRegion(event.composedPath())) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 2 ? 'plugin:window|toggle_maximize' : 'plugin:window|start_dragging';
    // Refused for the service's pages: then the press is only swallowed.
    window.__QUILLMERE__.invoke(command).catch(() => {});
  });
})();
