#!/usr/bin/python3
"""Writes the hybrid PDFs that the memory budget is measured on.

    make_budget_pdfs.py KIND INVOICE.xml OUT.pdf

KIND:
  objstream  catalog, page tree and file spec in one object stream together
             with 200,000 small arrays (about 6 MB unpacked)
  manyfiles  200 embedded files that each inflate to 5 MB and state no size
  liar       an embedded file of 60 MB whose stream states /Params /Size 30
Each also embeds INVOICE.xml as factur-x.xml. Standard library only.
"""
import sys
import zlib


def pdf_string(text):
    return b"(" + text.encode("latin-1") + b")"


class Writer:
    """Numbered objects; written with a cross-reference stream, so that
    objects may also lie in an object stream."""

    def __init__(self):
        self.objects = {}  # number -> bytes of a plain object
        self.streams = {}  # number -> (dictionary bytes, data)
        self.packed = {}   # number -> bytes, put into one object stream
        self.next = 1

    def reserve(self):
        n = self.next
        self.next += 1
        return n

    def add(self, body, packed=False):
        n = self.reserve()
        (self.packed if packed else self.objects)[n] = body
        return n

    def add_stream(self, dictionary, data):
        n = self.reserve()
        self.streams[n] = (dictionary, data)
        return n

    def write(self, path, root):
        out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        where = {}
        if self.packed:
            numbers = sorted(self.packed)
            head, body = bytearray(), bytearray()
            for n in numbers:
                head += b"%d %d " % (n, len(body))
                body += self.packed[n] + b"\n"
            data = zlib.compress(bytes(head) + bytes(body), 6)
            objstm = self.reserve()
            self.streams[objstm] = (b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode >>" % (len(numbers), len(head)),
                                    data)
            for i, n in enumerate(numbers):
                where[n] = (2, objstm, i)
        for n in sorted(self.objects):
            where[n] = (1, len(out), 0)
            out += b"%d 0 obj\n" % n + self.objects[n] + b"\nendobj\n"
        for n in sorted(self.streams):
            dictionary, data = self.streams[n]
            where[n] = (1, len(out), 0)
            d = dictionary[:-2].rstrip() + b" /Length %d >>" % len(data)
            out += b"%d 0 obj\n" % n + d + b"\nstream\n" + data + b"\nendstream\nendobj\n"
        xref = self.reserve()
        where[xref] = (1, len(out), 0)
        size = xref + 1
        rows = bytearray()
        for n in range(size):
            kind, a, b = where.get(n, (0, 0, 65535 if n == 0 else 0))
            rows += bytes([kind]) + a.to_bytes(4, "big") + b.to_bytes(3, "big")
        data = zlib.compress(bytes(rows))
        out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 3] /Root %d 0 R /Filter /FlateDecode /Length %d >>\nstream\n"
                % (xref, size, root, len(data)))
        out += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % where[xref][1]
        with open(path, "wb") as f:
            f.write(out)


def embedded(w, name, data, stated=None, packed=False):
    """A file spec of name; its stream deflated, /Params /Size stated: the real size unless given, none for False."""
    size = len(data) if stated is None else stated
    params = b"" if size is False else b" /Params << /Size %d >>" % size
    stream = w.add_stream(b"<< /Type /EmbeddedFile /Subtype /text#2Fxml /Filter /FlateDecode%s >>" % params,
                          zlib.compress(data, 9))
    return w.add(b"<< /Type /Filespec /F %s /UF %s /AFRelationship /Alternative /EF << /F %d 0 R >> >>"
                 % (pdf_string(name), pdf_string(name), stream), packed)


def main():
    kind, invoice, out = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(invoice, "rb") as f:
        xml = f.read()
    w = Writer()
    packed = kind == "objstream"
    root, pages, page = w.reserve(), w.reserve(), w.reserve()
    files = [(b"factur-x.xml", embedded(w, "factur-x.xml", xml, packed=packed))]
    extra = b""
    if kind == "objstream":
        arrays = [w.add(b"[0 0 0 0]", packed=True) for i in range(200000)]
        junk = w.add(b"[" + b" ".join(b"%d 0 R" % n for n in arrays) + b"]", packed=True)
        extra = b" /PieceInfo %d 0 R" % junk
    elif kind == "manyfiles":
        chunk = bytes(5 * 1024 * 1024)
        for i in range(200):
            name = "daten-%03d.bin" % i
            files.append((name.encode(), embedded(w, name, chunk, stated=False)))
    elif kind == "liar":
        files.append((b"daten.bin", embedded(w, "daten.bin", bytes(60 * 1024 * 1024), stated=30)))
    else:
        raise SystemExit("unknown kind: " + kind)
    names = b" ".join(b"(%s) %d 0 R" % (name, spec) for name, spec in files)
    af = b" ".join(b"%d 0 R" % spec for _, spec in files)
    catalog = (b"<< /Type /Catalog /Pages %d 0 R /Names << /EmbeddedFiles << /Names [%s] >> >> /AF [%s]%s >>"
               % (pages, names, af, extra))
    for n, body in ((root, catalog), (pages, b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page),
                    (page, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] >>" % pages)):
        (w.packed if packed else w.objects)[n] = body
    w.write(out, root)


if __name__ == "__main__":
    main()
