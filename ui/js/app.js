// Minimal start page: asks the program for its data and shows the files
// handed over by later starts.
const T = window.__LORVA__;
const $ = (id) => document.getElementById(id);

function showFiles(paths) {
  const list = $('files');
  for (const p of paths) {
    const item = document.createElement('li');
    item.textContent = p;
    list.append(item);
  }
}

async function start() {
  const status = $('status');
  try {
    const info = await T.core.invoke('app_info');
    $('name').textContent = info.name;
    $('version').textContent = info.version;
    $('data-dir').textContent = info.dataDir;
    // "?manual" leaves listening to whoever drives the page (the window test).
    if (!new URLSearchParams(location.search).has('manual')) {
      await T.event.listen('open-files', (e) => showFiles(e.payload));
    }
    await T.window.getCurrentWindow().setTitle(info.name);
    status.textContent = 'Bereit.';
    status.className = 'ready';
    document.documentElement.dataset.ready = '1';
  } catch (e) {
    status.textContent = String(e);
    status.className = 'failed';
  }
}

start();
