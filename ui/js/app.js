// The start of the page: wires the modules together and the top bar to its
// actions, passes the consent gates, then opens the files the program hands
// over and carries out the start options.
import { invoke, listen, html, $, setCodeLists, icon, toast } from './util.js';
import { S, hasOpt } from './state.js';
import { wireNav } from './nav.js';
import { themeIcon, toggleTheme, setUpdate } from './topbar.js';
import { termsDialog, termsGate, privacyDialog, privacyGate } from './consent.js';
import { renderHome } from './home.js';
import { pickAndOpen, openPaths, activate, closeTab, attachTo, setupDragDrop, setupKeys } from './tabs.js';
import { showTab } from './docframe.js';
import {
  mainMenu,
  helpDialog,
  infoDialog,
  updateDialog,
  integrationDialog,
  settingsDialog,
  ossDialog,
} from './dialogs.js';
import { openMailDialog, setMailSoftwareHint } from './maildialog.js';
import { composeMailRequest } from './mailtext.js';
import { startExport } from './print.js';
import { warmUpWhenIdle } from './pdfview.js';

const root = document.documentElement;

wireNav({ openPaths, pickAndOpen, activate, closeTab, attachTo, showTab });

// "--dialog=": the dialogs a start can open.
const START_DIALOGS = {
  mail: () => S.active !== null && openMailDialog(S.docs.get(S.active)),
  terms: () => termsDialog(),
  helpapi: () => helpDialog('api'),
  helptax: () => helpDialog('tax'),
  help: () => helpDialog(),
  integration: integrationDialog,
  outlook: integrationDialog,
  about: () => infoDialog(),
  info: () => infoDialog(),
  privacy: () => infoDialog('privacy'),
  privacynotice: () => privacyDialog({ startup: true }),
  update: updateDialog,
  oss: ossDialog,
  settings: settingsDialog,
};

async function init() {
  try {
    S.info = await invoke('app_info');
    setCodeLists(S.info.codeLists);
    setMailSoftwareHint(S.info.mailSoftwareHint);
    themeIcon();
    $('#btn-theme').addEventListener('click', toggleTheme);
    $('#btn-menu').innerHTML = String(icon('menu'));
    $('#btn-menu').addEventListener('click', (e) => mainMenu(e.currentTarget));
    $('#btn-open-top').innerHTML = String(html`${icon('open')}<span>Öffnen</span>`);
    $('#btn-open-top').addEventListener('click', pickAndOpen);
    $('#btn-start-top').innerHTML = String(html`${icon('home')}<span>Start</span>`);
    $('#btn-start-top').addEventListener('click', () => activate(null));
    $('#btn-update').innerHTML = String(html`${icon('update')}<span class="badge-dot"></span>`);
    $('#btn-update').addEventListener('click', updateDialog);
    $('#drag-icon').innerHTML = String(icon('upload', 'lg'));
    const brand = $('#brand');
    brand.addEventListener('click', () => infoDialog());
    brand.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') infoDialog();
    });

    await renderHome();
    setupDragDrop();
    setupKeys();

    // "?manual" leaves the handed-over files to whoever drives the page (the window test).
    if (!new URLSearchParams(location.search).has('manual')) {
      await listen('open-files', (e) => openPaths(e.payload).catch((err) => toast(String(err), 'error')));
    }
    listen('compose-mail', (e) => composeMailRequest(e.payload)).then(
      () => invoke('mail_ui_ready').catch(() => {}),
      (e) => console.error(e),
    );

    const i = S.info;
    if (![i.startTab, i.startDialog, i.startTheme, i.startExport].some(hasOpt)) {
      await termsGate();
      await privacyGate();
    }
    const files = await invoke('startup_files');
    if (files && files.length) await openPaths(files);
    if (i.startTheme === 'dark' || i.startTheme === 'light') {
      root.dataset.theme = i.startTheme;
      themeIcon();
    }
    if (hasOpt(i.startDialog) && START_DIALOGS[i.startDialog]) setTimeout(START_DIALOGS[i.startDialog], 300);
    if (hasOpt(i.startExport)) setTimeout(startExport, 1500);
    setTimeout(
      () =>
        invoke('update_check', { force: false }).then(
          (u) => {
            setUpdate(u);
            if (u && u.available)
              toast('Version ' + u.version + ' ist verfügbar.', '', { label: 'Details', run: updateDialog });
          },
          () => {},
        ),
      2500,
    );
    root.dataset.ready = '1';
  } catch (e) {
    toast('Fehler beim Start: ' + String(e), 'error');
  }
}

// pdf.js and its worker load once the start page is shown and the page idles.
warmUpWhenIdle();
init();
