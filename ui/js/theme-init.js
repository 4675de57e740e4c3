// Runs while the head is parsed, so the first paint already has the theme.
// Stored "dark" or "light" wins; nothing stored (or "system") follows the
// system; any other value, and a storage that cannot be read, gives light.
(function () {
  try {
    var t = localStorage.getItem('theme');
    if (t === null || t === '' || t === 'system')
      t = matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    document.documentElement.setAttribute('data-theme', t === 'dark' ? 'dark' : 'light');
  } catch (e) {
    /* storage refused: no attribute, the light theme applies */
  }
})();
