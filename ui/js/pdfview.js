// The PDF viewer on pdf.js. For now the library is loaded and told where its
// worker lives; drawing pages, text layers and marking is being built.
import * as pdfjs from '../vendor/pdfjs/pdf.min.mjs';

pdfjs.GlobalWorkerOptions.workerSrc = new URL('../vendor/pdfjs/pdf.worker.min.mjs', import.meta.url).href;

export async function loadPdf(bytes) {
  return pdfjs.getDocument({ data: bytes, isEvalSupported: false, cMapUrl: '../vendor/pdfjs/cmaps/', cMapPacked: true,
    standardFontDataUrl: '../vendor/pdfjs/standard_fonts/', wasmUrl: '../vendor/pdfjs/wasm/', iccUrl: '../vendor/pdfjs/iccs/' }).promise;
}
export const pdfjsVersion = pdfjs.version;
