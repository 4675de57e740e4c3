#!/usr/bin/python3
"""Writes the PDF fixtures that need a real PDF writer. Deterministic: fixed
document ids, no dates."""
import sys
import zlib
from pathlib import Path

import pikepdf
from pikepdf import Array, Dictionary, Name, Pdf, String

OUT = Path(sys.argv[1])
OUT.mkdir(parents=True, exist_ok=True)

CII = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
       b'<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100">'
       b'</rsm:CrossIndustryInvoice>\n')

XMP = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
       '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">'
       '<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>'
       '<rdf:Description rdf:about="" xmlns:fx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#">'
       '<fx:DocumentType>INVOICE</fx:DocumentType><fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>'
       '<fx:Version>1.0</fx:Version><fx:ConformanceLevel>EN 16931</fx:ConformanceLevel></rdf:Description>'
       '</rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>').encode()


def base():
    pdf = Pdf.new()
    pdf.add_blank_page(page_size=(595, 842))
    return pdf


def attach(pdf, name, data, in_af=True, relationship="/Alternative", compress=True):
    stream = pikepdf.Stream(pdf, zlib.compress(data) if compress else data)
    if compress:
        stream.Filter = Name.FlateDecode
    stream.Type = Name.EmbeddedFile
    stream.Subtype = Name("/text/xml")
    fd = pdf.make_indirect(Dictionary(F=String(name), UF=String(name),
                                        AFRelationship=Name(relationship), EF=Dictionary(F=stream, UF=stream)))
    root = pdf.Root
    if "/Names" not in root:
        root.Names = Dictionary()
    tree = root.Names.get("/EmbeddedFiles")
    if tree is None:
        root.Names.EmbeddedFiles = pdf.make_indirect(Dictionary(Names=Array()))
        tree = root.Names.EmbeddedFiles
    tree.Names.append(String(name))
    tree.Names.append(fd)
    if in_af:
        if "/AF" not in root:
            root.AF = pdf.make_indirect(Array())
        root.AF.append(fd)
    return fd


def save(pdf, name, **kw):
    pdf.save(OUT / name, static_id=True, fix_metadata_version=False, **kw)


# A hybrid written with object streams and a compressed XMP stream.
pdf = base()
md = pikepdf.Stream(pdf, zlib.compress(XMP))
md.Filter = Name.FlateDecode
md.Type = Name.Metadata
md.Subtype = Name.XML
pdf.Root.Metadata = pdf.make_indirect(md)
attach(pdf, "factur-x.xml", CII)
save(pdf, "hybrid_objstm.pdf", object_stream_mode=pikepdf.ObjectStreamMode.generate)

# Integers beyond 64 bits: on the embedded file's stream, outside the object
# stream, and on the file spec and the catalog inside it; a string of digits
# beside them stays a string. Written by hand: no PDF writer writes them.
def objstm_pdf(packed, plain):
    """packed: {number: body} into one object stream; plain: {number: body} beside it."""
    numbers = sorted(packed)
    head = b"".join(b"%d %d " % (n, o) for n, o in zip(numbers, offsets_of(packed, numbers)))
    body = b"".join(packed[n] + b"\n" for n in numbers)
    objstm = max(list(packed) + list(plain)) + 1
    data = zlib.compress(head + body)
    objects = dict(plain)
    objects[objstm] = (b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                       % (len(numbers), len(head), len(data)) + data + b"\nendstream")
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    where = {n: (2, objstm, i) for i, n in enumerate(numbers)}
    for n in sorted(objects):
        where[n] = (1, len(out), 0)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = objstm + 1
    where[xref] = (1, len(out), 0)
    rows = b"".join(bytes([k]) + a.to_bytes(4, "big") + c.to_bytes(2, "big")
                    for k, a, c in (where.get(n, (0, 0, 0)) for n in range(xref + 1)))
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n"
            % (xref, xref + 1, len(rows)) + rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % where[xref][1])
    return bytes(out)


def offsets_of(packed, numbers):
    at = 0
    for n in numbers:
        yield at
        at += len(packed[n]) + 1


invoice = zlib.compress(CII)
(OUT / "objstm_big_integers.pdf").write_bytes(objstm_pdf(
    {1: b"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(factur-x.xml) 4 0 R] >> >> "
        b"/AF [4 0 R] /Bar [1 (99999999999999999999) 99999999999999999999] >>",
     2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
     3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
     4: b"<< /Type /Filespec /F (factur-x.xml) /Foo -9223372036854775809 /EF << /F 5 0 R >> >>"},
    {5: b"<< /Type /EmbeddedFile /Filter /FlateDecode /Params << /Size 18446744073709551617 >> /Length %d >>"
        b"\nstream\n" % len(invoice) + invoice + b"\nendstream"}))

# The same, encrypted with an empty user password.
save(pdf, "encrypted.pdf", encryption=pikepdf.Encryption(user="", owner="owner", R=6))

# A user password is needed: the file cannot be read at all.
save(pdf, "locked.pdf", encryption=pikepdf.Encryption(user="secret", owner="owner", R=6))

# Flate bomb: 70 MiB of zeros in about 70 KB, as embedded file and as metadata.
bomb = zlib.compress(b"\0" * (70 * 1024 * 1024), 9)
pdf = base()
s = pikepdf.Stream(pdf, bomb)
s.Filter = Name.FlateDecode
s.Type = Name.EmbeddedFile
fd = pdf.make_indirect(Dictionary(F=String("bomb.xml"), EF=Dictionary(F=s)))
pdf.Root.Names = Dictionary(EmbeddedFiles=pdf.make_indirect(Dictionary(Names=Array([String("bomb.xml"), fd]))))
md = pikepdf.Stream(pdf, bomb)
md.Filter = Name.FlateDecode
pdf.Root.Metadata = pdf.make_indirect(md)
save(pdf, "flate_bomb.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)

# A page whose content is 20 MiB of blanks: only the 16 MiB bound makes it count as drawing.
pdf = base()
pdf.pages[0].Contents = pdf.make_stream(zlib.compress(b" " * (20 * 1024 * 1024), 9))
pdf.pages[0].Contents.Filter = Name.FlateDecode
save(pdf, "content_bomb.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)


# Two pages of 9 MiB each that paint in an ICC colour only: together they pass
# what the colour scan reads of a document, so the second page counts as
# painting in device colours.
pdf = base()
pdf.add_blank_page(page_size=(595, 842))
icc = pdf.make_stream(b"icc")
icc.N = 3
line = b"/CS0 cs 0 0 1 sc 0 0 10 10 re f\n"
for page in pdf.pages:
    page.Resources = Dictionary(ColorSpace=Dictionary(CS0=Array([Name.ICCBased, icc])))
    page.Contents = pdf.make_stream(zlib.compress(line * (9 * 1024 * 1024 // len(line)), 9))
    page.Contents.Filter = Name.FlateDecode
save(pdf, "colour_budget.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)


def raw_pdf_with_xref_stream(objects, compressed):
    """Writes a PDF by hand: objects is {number: body bytes}; compressed is
    {number: (object stream number, index)}; the cross-reference stream is
    the last object and stays unfiltered."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref_n = max(list(objects) + list(compressed)) + 1
    offsets[xref_n] = len(out)
    rows = bytearray(b"\x00\x00\x00\x00\x00\xff\xff")
    for n in range(1, xref_n + 1):
        if n in compressed:
            stm, idx = compressed[n]
            rows += bytes([2]) + stm.to_bytes(4, "big") + idx.to_bytes(2, "big")
        else:
            rows += bytes([1]) + offsets[n].to_bytes(4, "big") + (0).to_bytes(2, "big")
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n"
            % (xref_n, xref_n + 1, len(rows))) + rows + b"\nendstream\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % offsets[xref_n]
    return bytes(out)


# An object stream that inflates past 64 MiB: qpdf would unpack it whole.
payload = b"5 0 " + b"<< /X 1 >>" + b" " * (70 * 1024 * 1024)
packed = zlib.compress(payload, 9)
objstm = (b"<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length %d >>\nstream\n" % len(packed)
          + packed + b"\nendstream")
(OUT / "objstm_bomb.pdf").write_bytes(raw_pdf_with_xref_stream({
    1: b"<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
    4: objstm,
}, {5: (4, 0)}))
