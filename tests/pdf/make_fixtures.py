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
    spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String(name), UF=String(name),
                                        AFRelationship=Name(relationship), EF=Dictionary(F=stream, UF=stream)))
    root = pdf.Root
    if "/Names" not in root:
        root.Names = Dictionary()
    tree = root.Names.get("/EmbeddedFiles")
    if tree is None:
        root.Names.EmbeddedFiles = pdf.make_indirect(Dictionary(Names=Array()))
        tree = root.Names.EmbeddedFiles
    tree.Names.append(String(name))
    tree.Names.append(spec)
    if in_af:
        if "/AF" not in root:
            root.AF = pdf.make_indirect(Array())
        root.AF.append(spec)
    return spec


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
spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("bomb.xml"), EF=Dictionary(F=s)))
pdf.Root.Names = Dictionary(EmbeddedFiles=pdf.make_indirect(Dictionary(Names=Array([String("bomb.xml"), spec]))))
md = pikepdf.Stream(pdf, bomb)
md.Filter = Name.FlateDecode
pdf.Root.Metadata = pdf.make_indirect(md)
save(pdf, "flate_bomb.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)

# A page whose content is 20 MiB of blanks: only the 16 MiB bound makes it count as drawing.
pdf = base()
pdf.pages[0].Contents = pdf.make_stream(zlib.compress(b" " * (20 * 1024 * 1024), 9))
pdf.pages[0].Contents.Filter = Name.FlateDecode
save(pdf, "content_bomb.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
