// Moving between files, documents and views. The tab strip (tabs.js) builds
// the start page and the document frames, and the frame (docframe.js) builds
// the views; what they build reaches back through here, so that no module
// imports one that imports it. The start (app.js) fills these in before the
// page shows anything.
const unset = (name) => () => {
  throw new Error(name + ' is not wired');
};

export const nav = {
  openPaths: unset('openPaths'), // (paths): opens files in new tabs
  pickAndOpen: unset('pickAndOpen'), // (): asks for files, then opens them
  activate: unset('activate'), // (id): shows a document, or the start page for null
  closeTab: unset('closeTab'), // (d): closes a document's tab
  attachTo: unset('attachTo'), // (d, path): pairs a PDF or XML file with a document
  showTab: unset('showTab'), // (d, id): shows one of a document's views
};

export function wireNav(fns) {
  for (const k of Object.keys(fns)) {
    if (!Object.hasOwn(nav, k)) throw new Error('nav has no ' + k);
  }
  Object.assign(nav, fns);
}
