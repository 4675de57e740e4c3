// Writes small PDFs for the viewer's tests: pages of a given size with lines
// of Helvetica text at known places, optional raw drawing operators, and an
// axial shading (/Sh1) whose colour comes from a PostScript (Type 4) function.
//
//   makePdf([{ size: [595, 842], text: [[x, y, size, 'Text'], …], ops: '…' }, …]) → Buffer

const esc = (s) => s.replace(/[\\()]/g, (c) => '\\' + c);

// Left half of the shading blue, right half red.
export const PS_FUNCTION = '{ 0.5 gt { 1 0 0 } { 0 0 1 } ifelse }';

export function makePdf(pages) {
  const objs = []; // index + 1 = object number
  const add = (body) => objs.push(body) && objs.length;
  const stream = (dict, data) => `<< ${dict} /Length ${Buffer.byteLength(data, 'latin1')} >>\nstream\n${data}\nendstream`;

  const catalog = add(null);
  const tree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const fn = add(stream('/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]', PS_FUNCTION));
  const shading = add(`<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [72 0 272 0] /Function ${fn} 0 R /Extend [true true] >>`);
  const kids = [];
  for (const p of pages) {
    const [w, h] = p.size || [595, 842];
    let ops = p.ops || '';
    for (const [x, y, size, str] of p.text || []) ops += `BT /F1 ${size} Tf ${x} ${y} Td (${esc(str)}) Tj ET\n`;
    const content = add(stream('', ops));
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${w} ${h}] /Contents ${content} 0 R ` +
      `/Resources << /Font << /F1 ${font} 0 R >> /Shading << /Sh1 ${shading} 0 R >> >> >>`));
  }
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objs[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  let out = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objs.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objs.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
