// The page's side of the bridge to the native program, put into the main
// frame of the window before any of the page's own scripts run.
//
//   window.__VARNOLOL__.invoke(cmd, args)   -> Promise of the answer
//   window.__VARNOLOL__.listen(event, fn)   -> Promise of a function that unlistens
//
// Calls leave through the bridge's own script world (see bridge_world.js);
// answers and events come back through __VARNOLOL_IPC__.receive(text), which
// the program calls with one JSON text.
(() => {
  'use strict';
  if (window.__VARNOLOL__) return;

  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextHandler = 1;

  function invoke(cmd, args) {
    const id = nextCall++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const text = JSON.stringify({ id, cmd, args: args ?? {} });
      window.postMessage({ __varnolol_call: text }, '*');
    });
  }

  async function listen(event, handler) {
    const id = nextHandler++;
    handlers.set(id, handler);
    try {
      const eventId = await invoke('plugin:event|listen', { event, handler: id });
      return () => {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event, eventId });
      };
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
  }

  function receive(text) {
    const message = JSON.parse(text);
    if (typeof message.id === 'number') {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      (message.ok ? call.resolve : call.reject)(message.value);
      return;
    }
    for (const id of message.handlers) {
      const handler = handlers.get(id);
      if (!handler) continue;
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The title bar: a press on an element marked data-drag-region (itself, not
  // a child) moves the window; a double press maximises or restores it.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, {}).catch(() => {});
  });

  Object.defineProperty(window, '__VARNOLOL__', { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__VARNOLOL_IPC__', { value: Object.freeze({ receive }) });
})();
