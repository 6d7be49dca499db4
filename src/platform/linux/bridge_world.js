// Runs in the bridge's own script world of the main frame only: the one place
// that can reach the native message handler. It passes on the calls that the
// main frame's page posts to itself; messages from frames inside the page
// have another source and are dropped.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('message', (e) => {
    if (e.source !== window) return;
    const data = e.data;
    if (data === null || typeof data !== 'object' || typeof data.__varnolol_call !== 'string') return;
    handler.postMessage(data.__varnolol_call);
  });
})();
