// The page's only door to the program, put in before any page script runs:
// commands (invoke), back-end events (listen) and the window title.
(() => {
  'use strict';
  const CHANNEL = 'lorva-ipc://app/';
  const handlers = new Map();  // event name -> Map(id -> handler)
  let nextId = 1;

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  async function invoke(cmd, args, options) {
    const headers = Object.assign({}, options && options.headers);
    let body;
    if (isBytes(args)) {
      body = args;
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers['Content-Type'] = 'application/json';
    }
    const response = await fetch(CHANNEL + encodeURIComponent(String(cmd)), { method: 'POST', body, headers });
    const type = response.headers.get('Content-Type') || '';
    if (response.ok) {
      if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
      return response.json();
    }
    const text = await response.text();
    let reason;
    try { reason = JSON.parse(text); } catch (_) { reason = text; }
    throw reason;
  }

  async function listen(event, handler) {
    const name = String(event);
    const id = nextId++;
    let forEvent = handlers.get(name);
    if (!forEvent) handlers.set(name, (forEvent = new Map()));
    forEvent.set(id, handler);
    await invoke('plugin:event|listen', { event: name });
    return () => {
      forEvent.delete(id);
      if (forEvent.size === 0 && handlers.get(name) === forEvent) {
        handlers.delete(name);
        invoke('plugin:event|unlisten', { event: name }).catch(() => {});
      }
    };
  }

  function deliver(event, payload) {
    const forEvent = handlers.get(event);
    if (!forEvent) return;
    for (const handler of Array.from(forEvent.values())) {
      try { handler({ event, payload }); } catch (e) { console.error(e); }
    }
  }

  const currentWindow = Object.freeze({
    setTitle: (title) => invoke('plugin:window|set_title', { title: String(title) }).then(() => undefined),
  });

  const api = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
  };
  Object.defineProperty(api, '__deliver', { value: deliver, enumerable: false });
  Object.defineProperty(window, '__LORVA__', { value: Object.freeze(api), enumerable: false });
})();
