#!/usr/bin/python3
"""Writes a hybrid PDF whose invoice XML inflates to about SIZE bytes.

    make_inflating_pdf.py SOURCE.pdf SIZE OUT.pdf

The embedded invoice XML of SOURCE gets notes in its document header until it
has SIZE bytes; the notes repeat, so the compressed stream stays small.
"""
import sys
import zlib

import pikepdf


def invoice_stream(pdf):
    names = pdf.Root.Names.EmbeddedFiles.Names
    for i in range(0, len(names), 2):
        if str(names[i]).lower().endswith(".xml"):
            return names[i + 1].EF.F
    raise SystemExit("no embedded XML in the source PDF")


def main():
    source, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    pdf = pikepdf.open(source)
    stream = invoice_stream(pdf)
    xml = stream.read_bytes()
    anchor = b"</rsm:ExchangedDocument>"
    at = xml.find(anchor)
    if at < 0:
        raise SystemExit("no ExchangedDocument in the embedded XML")
    note = b"\n<ram:IncludedNote><ram:Content>Hinweis zur Rechnung</ram:Content></ram:IncludedNote>"
    count = max(0, (size - len(xml)) // len(note))
    body = xml[:at] + note * count + xml[at:]
    stream.write(zlib.compress(body, 9), filter=pikepdf.Name.FlateDecode)
    stream.Params.Size = len(body)
    pdf.save(out)
    print(len(body))


if __name__ == "__main__":
    main()
