// Which window and web view this page is shown in.
(function () {
  'use strict';
  const windowLabel = __QM_WINDOW_LABEL__;
  const webviewLabel = __QM_WEBVIEW_LABEL__;
  window.__QUILLMERE__.metadata = {
    currentWindow: { label: windowLabel },
    currentWebview: { windowLabel, label: webviewLabel },
  };
})();
