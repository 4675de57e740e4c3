// The program's script interface as the tests fake it: canned answers from
// window.__FAKE_CFG__, every call logged with the (possibly faked) time.
// The program's own answers (window.__PROGRAM__, made by make-fixtures.mjs)
// are where the canned answers start, and every answer the stand-in gives,
// also those of the commands a test adds, must have their members and types.
(function () {
  const cfg = window.__FAKE_CFG__ || {};
  const P = window.__PROGRAM__ || null;
  const F = (window.__FAKE__ = { calls: [], listeners: {}, title: null, state: { terms: !!cfg.terms, privacy: !!cfg.privacy }, nextId: 1, held: [], mismatches: [] });
  // The program's n-th answer to cmd (the last one for n = -1), as a fresh copy.
  F.base = (cmd, n = 0) => {
    const ok = P && P.answers[cmd] ? P.answers[cmd].ok : [];
    const v = ok[n < 0 ? ok.length + n : n];
    return v === undefined ? {} : JSON.parse(JSON.stringify(v));
  };
  const b64 = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  // Views by id, so that pdf_bytes can answer the bytes of each document's PDF (cfg.pdfs by PDF name).
  F.docs = {};
  const withIds = (docs) => docs.map((d) => (F.docs[F.nextId] = Object.assign({}, d, { id: F.nextId++ })));
  const handlers = {
    app_info: () => Object.assign(F.base('app_info'), cfg.info || {}),
    recent_list: () => cfg.recent || [],
    recent_clear: () => null,
    demo_files: () => cfg.demo || [],
    mail_ui_ready: () => null,
    terms_status: () => { if (cfg.termsFails) throw 'Einstellungen nicht lesbar'; return F.state.terms; },
    terms_accept: () => { F.state.terms = true; return null; },
    app_exit: () => null,
    // The program's answer before the acknowledgement, and after it.
    privacy_info: () => F.base('privacy_info', F.state.privacy ? -1 : 0),
    privacy_acknowledge: () => { F.state.privacy = true; return handlers.privacy_info(); },
    startup_files: () => cfg.startup || [],
    update_check: () => Object.assign(F.base('update_check'), cfg.update || {}),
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
  // What makes an answer differ from the program's answers at the same place:
  // another type, a member the program never sends, or one it always sends
  // left out. Where the program answered only null, any type goes; a member
  // may be null (the samples cannot show every member that may be).
  const kind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'list' : v instanceof ArrayBuffer ? 'bytes' : typeof v);
  function differs(v, samples, at, top = false) {
    if (v === undefined) return `${at}: no answer`;
    const known = samples.filter((x) => x !== null);
    if (!known.length || (v === null && (!top || known.length < samples.length))) return '';
    const kinds = [...new Set(known.map(kind))];
    if (!kinds.includes(kind(v))) return `${at}: ${kind(v)} where the program answers ${kinds.join(' or ')}`;
    if (kind(v) === 'object') {
      const objs = known.filter((x) => kind(x) === 'object');
      for (const k of Object.keys(v)) if (!objs.some((o) => k in o)) return `${at}.${k}: the program never sends it`;
      for (const k of new Set(objs.flatMap(Object.keys))) {
        if (!(k in v)) { if (objs.every((o) => k in o)) return `${at}.${k}: missing`; continue; }
        const why = differs(v[k], objs.filter((o) => k in o).map((o) => o[k]), `${at}.${k}`);
        if (why) return why;
      }
    } else if (kind(v) === 'list') {
      const items = known.filter(Array.isArray).flat();
      for (let i = 0; i < v.length; i++) { const why = differs(v[i], items, `${at}[${i}]`); if (why) return why; }
    }
    return '';
  }
  function conform(cmd, v) {
    if (!P) return '';
    const a = P.answers[cmd];
    if (!P.commands.includes(cmd)) return `${cmd}: the program has no such command`;
    if (!a) return `${cmd}: no answer of the program to compare with (make-fixtures.mjs)`;
    if (v instanceof ArrayBuffer) return a.bytes ? '' : `${cmd}: bytes where the program answers JSON`;
    return a.ok.length ? differs(v, a.ok, cmd, true) : '';
  }
  // Every layer's answer passes the check: a test that wraps invoke gets and
  // sets the function behind the check.
  const checked = new WeakMap();
  const check = (fn) => {
    if (!checked.has(fn)) {
      checked.set(fn, async (cmd, args, opts) => {
        const v = await fn(cmd, args, opts);
        const why = conform(cmd, v);
        if (why) {
          F.mismatches.push('stand-in answer differs from the program: ' + why);
          console.error(F.mismatches[F.mismatches.length - 1]);
          throw F.mismatches[F.mismatches.length - 1];
        }
        return v;
      });
    }
    return checked.get(fn);
  };
  let invoke = null;
  const core = {};
  Object.defineProperty(core, 'invoke', { enumerable: true, get: () => check(invoke), set: (fn) => { invoke = fn; } });
  window.__LORVA__ = {
    core,
    event: { listen: async (name, fn) => { F.listeners[name] = fn; return () => {}; } },
    window: { getCurrentWindow: () => ({ setTitle: async (t) => { F.title = t; } }) },
  };
  core.invoke = async (cmd, args, opts) => {
    F.calls.push({ cmd, args: args instanceof Uint8Array ? { bytes: args.length } : args, opts, t: Date.now() });
    const h = handlers[cmd];
    if (!h) throw 'Befehl nicht verfügbar: ' + cmd;
    // Commands named in cfg.hold wait until the test runs F.held[n].go().
    if ((cfg.hold || []).includes(cmd)) {
      return new Promise((resolve, reject) => F.held.push({ cmd, args,
        go: () => { try { resolve(h(args || {}, opts || {})); } catch (e) { reject(e); } } }));
    }
    return h(args || {}, opts || {});
  };
})();
