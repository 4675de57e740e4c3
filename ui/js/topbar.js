// The top bar's own parts: the window title, the theme switch and the
// update button.
import { setWindowTitle, $, icon } from './util.js';
import { S } from './state.js';
import { APP_TITLE } from './program.js';

const root = document.documentElement;

export function setTitle(t) {
  const full = t ? t + ' – ' + APP_TITLE : APP_TITLE;
  document.title = full;
  Promise.resolve()
    .then(() => setWindowTitle(full))
    .catch(() => {});
}

export function themeIcon() {
  $('#btn-theme').innerHTML = String(icon(root.dataset.theme === 'dark' ? 'sun' : 'moon'));
}
export function toggleTheme() {
  const next = root.dataset.theme !== 'dark' ? 'dark' : 'light';
  root.dataset.theme = next;
  try {
    localStorage.setItem('theme', next);
  } catch {
    /* not stored: the next start follows the system */
  }
  themeIcon();
}

export function setUpdate(u) {
  S.update = u;
  const b = $('#btn-update');
  b.classList.toggle('hidden', !(u && u.available));
  if (u && u.available) b.title = 'Version ' + u.version + ' verfügbar';
}
