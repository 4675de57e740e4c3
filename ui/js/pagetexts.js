// The page texts the comparison with the XML reads, apart from the viewer so
// that the tests take them out of corpus PDFs the same way under node.

// One text per page: items joined by a space, or by a line break where pdf.js
// says the item ends a line. Marked-content markers carry no string.
export async function pageTexts(doc) {
  const out = [];
  for (let no = 1; no <= doc.numPages; no++) {
    const page = await doc.getPage(no);
    const content = await page.getTextContent();
    let text = '';
    for (const item of content.items) {
      if (typeof item.str !== 'string') continue;
      text += item.str + (item.hasEOL ? '\n' : ' ');
    }
    out.push(text);
  }
  return out;
}
