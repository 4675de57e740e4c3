// The page's state: what the program told it at the start, the open
// documents and which of them shows. Every view reads and changes it here.

export const S = {
  info: null, // app_info's answer: version, code lists, rule set, start options
  docs: new Map(), // document id → document record (newDoc)
  order: [], // document ids in the order of their tabs
  active: null, // id of the shown document; null while the start page shows
  update: null, // the last answer of update_check
  showBt: false, // business-term numbers shown on the invoice sheet
};

// A start option counts when it is given; startExport comes as a bool, so
// false is not set.
export const hasOpt = (v) => v !== undefined && v !== null && v !== '' && v !== false;

// The view a document opens on: the start option, else the richest one it has.
function firstTab(view) {
  const i = S.info || {};
  if (hasOpt(i.startTab)) return i.startTab;
  return view.invoice && view.pdf ? 'split' : view.invoice ? 'invoice' : 'pdf';
}

// The record of one open document, from the program's DocView of it.
export function newDoc(view) {
  return {
    id: view.id,
    view, // the program's DocView; attaching a file replaces it
    el: null, // the document's <section>
    tab: firstTab(view), // id of the shown view ("split", "check", …)
    mail: null, // the group of the documents from one e-mail, shared by its members
    gen: 0, // raised when a file is attached: work begun for the earlier view is dropped

    pdf: null, // pdf.js document
    pdfName: null, // SHA-256 of the file that pdf holds
    pdfError: null, // why the PDF cannot be shown
    pdfHanded: null, // settles once the PDF's bytes are with pdf.js
    pdfReady: null, // redraws the PDF areas once pdf is loaded
    viewer: null, // PdfViewer of the split view
    viewer2: null, // PdfViewer of the PDF view
    highlight: true, // the split view's PDF marks the values the comparison found

    compare: null, // compare_pdf's answer
    comparing: false,
    compareError: null, // why the comparison failed

    splitPct: 50, // share of the split view's width the PDF takes, in percent
    rightMode: 'invoice', // the split view's right half: "invoice" (sheet) or "compare" (list)
    splitPaperBox: null, // the split view's scrolling boxes of sheet and list
    splitCmpBox: null,
    splitPaper: null, // zoom controls of the split view's sheet
    invCtl: null, // zoom controls of the invoice view's sheet
    // Sheet zoom: the split view starts fitted to its width, the invoice view at 100 %.
    zSplit: { fit: true, z: 1 },
    zInv: { fit: false, z: 1 },

    filter: 'all', // severity filter of the check view
    dataQuery: '', // search text of the data view
    dataPane: null, // the data view's box once built
    dataShown: null, // the fields the data view lists
    xmlHit: 0, // index of the current search hit in the XML view
  };
}
