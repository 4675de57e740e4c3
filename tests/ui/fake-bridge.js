// The program's script interface as the tests fake it: canned answers from
// window.__FAKE_CFG__, every call logged with the (possibly faked) time.
(function () {
  const cfg = window.__FAKE_CFG__ || {};
  const F = (window.__FAKE__ = { calls: [], listeners: {}, title: null, state: { terms: !!cfg.terms, privacy: !!cfg.privacy }, nextId: 1, held: [] });
  const b64 = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  // Views by id, so that pdf_bytes can answer the bytes of each document's PDF (cfg.pdfs by PDF name).
  F.docs = {};
  const withIds = (docs) => docs.map((d) => (F.docs[F.nextId] = Object.assign({}, d, { id: F.nextId++ })));
  const handlers = {
    app_info: () => Object.assign({ name: 'LORVA R-Udizodod', version: '1.0.4', codeLists: {} }, cfg.info || {}),
    recent_list: () => cfg.recent || [],
    recent_clear: () => null,
    demo_files: () => cfg.demo || [],
    mail_ui_ready: () => null,
    terms_status: () => { if (cfg.termsFails) throw 'Einstellungen nicht lesbar'; return F.state.terms; },
    terms_accept: () => { F.state.terms = true; return null; },
    app_exit: () => null,
    privacy_info: () => ({ acknowledged: F.state.privacy, version: '2026-01', url: 'https://www.lorva-edv.de/fristen',
      paragraphs: ['Das Programm prüft Rechnungen nur auf diesem Rechner.'], appNote: ['Updates werden bei LORVA EDV erfragt.'],
      acknowledgedAt: F.state.privacy ? '2026-02-03T10:00:00Z' : null }),
    privacy_acknowledge: () => { F.state.privacy = true; return null; },
    startup_files: () => cfg.startup || [],
    update_check: () => cfg.update || { available: false },
    open_url: () => null,
    pick_files: () => cfg.pick || [],
    close_doc: () => null,
    open_paths: ({ paths }) => {
      const out = { docs: [], errors: [] };
      for (const p of paths) {
        const c = cfg.fixtures && cfg.fixtures[p];
        if (!c) { out.errors.push({ message: 'Die Datei wurde nicht gefunden.', path: p }); continue; }
        out.docs.push(...withIds(c.docs));
        out.errors.push(...c.errors);
      }
      return out;
    },
    attach_file: ({ id, path }) => {
      const c = cfg.fixtures && cfg.fixtures[cfg.attach && cfg.attach[path]];
      if (!c) throw 'Die Datei kann nicht zugeordnet werden.';
      return (F.docs[id] = Object.assign({}, c.docs[0], { id }));
    },
    drop_save: (bytes, opts) => '/tmp/drop/' + decodeURIComponent(opts.headers['x-name']),
    pdf_bytes: ({ id }) => {
      const v = F.docs[id];
      const data = (cfg.pdfs && v && v.pdf && cfg.pdfs[v.pdf.name]) || cfg.pdf;
      if (!data) throw 'Keine PDF';
      return b64(data).buffer;
    },
    compare_pdf: ({ pages }) => {
      F.pageTexts = pages;
      if (cfg.compareFails) throw cfg.compareFails;
      return cfg.compare || { found: 0, importantMissing: 0, items: [], total: 0, verdict: 'match' };
    },
  };
  window.__LORVA__ = {
    core: {
      invoke: async (cmd, args, opts) => {
        F.calls.push({ cmd, args: args instanceof Uint8Array ? { bytes: args.length } : args, opts, t: Date.now() });
        const h = handlers[cmd];
        if (!h) throw 'Befehl nicht verfügbar: ' + cmd;
        // Commands named in cfg.hold wait until the test runs F.held[n].go().
        if ((cfg.hold || []).includes(cmd)) {
          return new Promise((resolve, reject) => F.held.push({ cmd, args,
            go: () => { try { resolve(h(args || {}, opts || {})); } catch (e) { reject(e); } } }));
        }
        return h(args || {}, opts || {});
      },
    },
    event: { listen: async (name, fn) => { F.listeners[name] = fn; return () => {}; } },
    window: { getCurrentWindow: () => ({ setTitle: async (t) => { F.title = t; } }) },
  };
})();
