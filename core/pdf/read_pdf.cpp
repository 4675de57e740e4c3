#include "core/pdf/read_pdf.h"

#include <exception>
#include <memory>
#include <set>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include "core/model/access.h"
#include "core/pdf/embedded.h"
#include "core/pdfa/check.h"
#include "core/pdfa/xmp.h"
#include "core/xml/decode.h"
#include "core/xml/tree.h"

namespace lr {

namespace {

bool marker_in_window(std::string_view bytes) {
  std::string_view head = bytes.substr(0, kPdfMarkerWindow);
  return head.find("%PDF") != std::string_view::npos;
}

// A private logger with every channel discarded: qpdf's default logger is
// process-wide and writes to stderr.
std::shared_ptr<QPDFLogger> silent_logger() {
  auto lg = QPDFLogger::create();
  lg->setInfo(lg->discard());
  lg->setWarn(lg->discard());
  lg->setError(lg->discard());
  return lg;
}

std::optional<std::string> trimmed(std::string_view s) {
  std::string_view t = trim_ws(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Cuts the first span from open to the end of the last close.
std::optional<std::string_view> span_between(std::string_view text, std::string_view open, std::string_view close) {
  auto a = text.find(open);
  auto b = text.rfind(close);
  if (a == std::string_view::npos || b == std::string_view::npos || a >= b) return std::nullopt;
  return text.substr(a, b + close.size() - a);
}

// The extension schemas of the invoice: ZUGFeRD 1.0 (its release candidate
// wrote urn:ferd:pdfa:invoice:rc#), ZUGFeRD 2.x and Factur-X. Other schemas
// whose names contain "zugferd", such as the community's additional data,
// carry fields of the same names about other files.
bool is_invoice_extension(std::string_view ns) {
  std::string lower(ns);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with("urn:ferd:pdfa:") || lower.starts_with("urn:zugferd:pdfa:") ||
         lower.starts_with("urn:factur-x:pdfa:") || lower.find("crossindustrydocument:invoice") != std::string::npos;
}

std::optional<std::string>* fx_field(PdfInfo& info, std::string_view local) {
  if (local == "DocumentType") return &info.fxDocumentType;
  if (local == "DocumentFileName") return &info.fxDocumentFileName;
  if (local == "Version") return &info.fxVersion;
  if (local == "ConformanceLevel") return &info.fxConformanceLevel;
  return nullptr;
}

void apply_xmp_value(PdfInfo& info, std::string_view ns, std::string_view local, const std::optional<std::string>& v,
                     bool keep_on_absent) {
  if (ns.find("aiim.org/pdfa/ns/id") != std::string_view::npos) {
    std::optional<std::string>* f = local == "part"          ? &info.pdfaPart
                                    : local == "conformance" ? &info.pdfaConformance
                                                             : nullptr;
    if (f && (v || !keep_on_absent)) *f = v;
  }
  // The namespace met first stays; a value is the last one met, an empty one clears it.
  if (is_invoice_extension(ns)) {
    if (!info.fxNamespace) info.fxNamespace = std::string(ns);
    if (auto* f = fx_field(info, local)) *f = v;
  }
}

// qpdf unpacks an object stream whole, without any bound, as soon as one of
// its objects is needed. Each one is unpacked here first through the bounded
// pipeline, so that a small compressed stream cannot inflate without end; the
// bytes they unpack to are added to unpacked. One that may hold an integer
// beyond 64 bits is replaced by its bytes with such integers made reals.
std::optional<std::string> oversized_object_stream(QPDF& doc, std::uint64_t& unpacked) {
  std::set<int> streams;
  for (const auto& [og, entry] : doc.getXRefTable()) {
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  }
  for (int n : streams) {
    PdfObject stream = doc.getObject(n, 0);
    const DecodedLength d = decoded_length(stream, kMaxObjectStreamBytes);
    if (d.status == DecodeStatus::LimitReached)
      return "Der Objektstrom " + std::to_string(n) + " ist entpackt größer als 64 MB.";
    unpacked += d.bytes;
    if (!d.longDigits) continue;
    const DecodedStream objects = decode_stream(stream, kMaxObjectStreamBytes);
    if (objects.status != DecodeStatus::Ok) continue;
    if (auto readable = oversized_integers_as_reals(objects.bytes))
      stream.replaceStreamData(*readable, PdfObject::newNull(), PdfObject::newNull());
  }
  return std::nullopt;
}

// Opens bytes in doc; the German reason when it cannot be read. The entries
// its cross-reference streams declare are told to hook before the open; the
// objects and the bytes the object streams unpack to are added to need. qpdf reads
// the bytes in place, or readable where they hold an integer it would drop;
// both must outlive doc.
std::optional<std::string> open_pdf(QPDF& doc, std::string_view bytes, PdfReadNeed& need,
                                    std::optional<std::string>& readable, const PdfReadHook& hook) {
  if (bytes.size() > kMaxPdfBytes) return "PDF-Datei ist zu groß.";
  if (bytes.size() < 4 || !marker_in_window(bytes)) return "Die Datei ist keine PDF-Datei.";
  try {
    doc.setLogger(silent_logger());
    doc.setSuppressWarnings(true);
    doc.setAttemptRecovery(true);
    readable = oversized_integers_as_reals(bytes);
    const std::string_view read = readable ? std::string_view(*readable) : bytes;
    // qpdf builds its cross-reference table while it opens the file.
    need.xrefEntries = declared_xref_stream_entries(read);
    if (hook && need.xrefEntries > 0) hook(need);
    doc.processMemoryFile("PDF", read.data(), read.size());
    need.objects = doc.getXRefTable().size();
    if (auto too_big = oversized_object_stream(doc, need.objectStreams))
      return "PDF kann nicht gelesen werden: " + *too_big;
  } catch (const std::exception& e) {
    return std::string("PDF kann nicht gelesen werden: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> metadata_text(QPDF&, const PdfObject& catalog) {
  auto md = dict_get_resolved(catalog, "Metadata");
  if (!md) return std::nullopt;
  try {
    if (!md->isStream()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  DecodedStream d = decode_stream(*md, kMaxXmpBytes);
  if (d.status == DecodeStatus::Ok) return xml::utf8_lossy(d.bytes);
  auto raw = stored_stream_prefix(*md, kMaxXmpBytes);
  return xml::utf8_lossy(raw.value_or(std::string()));
}

void read_xmp_values(std::string_view xmp, PdfInfo& info) {
  std::optional<xml::Document> tree;
  std::optional<std::string_view> span = span_between(xmp, "<x:xmpmeta", "</x:xmpmeta>");
  if (!span) span = span_between(xmp, "<rdf:RDF", "</rdf:RDF>");
  if (span) {
    auto parsed = xml::parse_xml_no_dtd(*span);
    if (parsed) tree = std::move(parsed.value());
  }
  if (!tree) {
    auto packet = extract_xmp_packet(xmp);
    if (!packet) return;
    auto parsed = xml::parse_xml_no_dtd(*packet);
    if (!parsed) return;
    tree = std::move(parsed.value());
  }
  const xml::Document& doc = *tree;
  for (xml::NodeId n = 0; n < doc.size(); ++n) {
    if (!doc.is_element(n)) continue;
    std::optional<std::string> t;
    xml::NodeId first = doc.first_child(n);
    if (first != xml::kNoNode && doc.kind(first) == xml::NodeKind::Text) t = trimmed(doc.value(first));
    apply_xmp_value(info, doc.namespace_uri(n), doc.local_name(n), t, true);
    for (xml::NodeId a : doc.attributes(n)) {
      apply_xmp_value(info, doc.namespace_uri(a), doc.local_name(a), trimmed(doc.value(a)), false);
    }
  }
}

bool detect_active_content(QPDF&, const PdfObject& catalog) {
  try {
    if (auto names = dict_get_resolved(catalog, "Names");
        names && names->isDictionary() && dict_has(*names, "JavaScript"))
      return true;
    if (auto oa = dict_get_resolved(catalog, "OpenAction"); oa && oa->isDictionary()) {
      if (auto s = dict_get_resolved(*oa, "S")) {
        auto t = name_text(*s);
        if (t && (*t == "JavaScript" || *t == "Launch")) return true;
      }
    }
    return dict_has(catalog, "AA");
  } catch (const std::exception&) {
    return false;
  }
}

Expected<PdfInfo> read_pdf(std::string_view bytes, const PdfReadHook& hook) {
  std::optional<std::string> readable;  // outlives doc, which reads it in place
  QPDF doc;
  PdfInfo info;
  PdfObject catalog;
  PdfReadNeed need;
  if (auto unreadable = open_pdf(doc, bytes, need, readable, hook)) return fail(std::move(*unreadable));
  if (hook) hook(need);

  try {
    info.pdfVersion = doc.getPDFVersion();
  } catch (const std::exception&) {
  }
  PdfObject trailer;
  try {
    trailer = doc.getTrailer();
    info.encrypted = trailer.isDictionary() && trailer.hasKey("/Encrypt");
  } catch (const std::exception&) {
  }
  try {
    info.pages = doc.getAllPages().size();
  } catch (const std::exception&) {
    info.pages = 0;
  }
  try {
    if (trailer.isInitialized() && trailer.isDictionary() && trailer.hasKey("/Info")) {
      PdfObject di = trailer.getKey("/Info");
      if (di.isIndirect() && di.isDictionary()) {
        info.title = dict_text_string(di, "Title");
        info.producer = dict_text_string(di, "Producer");
        info.creator = dict_text_string(di, "Creator");
      }
    }
  } catch (const std::exception&) {
  }

  try {
    catalog = doc.getRoot();
  } catch (const std::exception& e) {
    return fail(std::string("PDF ohne Katalog: ") + e.what());
  }

  info.xmp = metadata_text(doc, catalog);
  if (info.xmp) read_xmp_values(*info.xmp, info);
  info.pdfaChecks = check_pdfa(bytes, doc, info.xmp);
  info.hasJavascript = detect_active_content(doc, catalog);
  info.attachments = collect_embedded_files(doc, catalog, {}, [&](std::uint64_t files, std::uint64_t invoice_xml) {
    need.files = files;
    need.invoiceXml = invoice_xml;
    if (hook) hook(need);
  });
  info.invoiceAttachment = choose_invoice_xml(info.attachments);
  // The content chose another file than the names did, or one larger.
  if (info.invoiceAttachment && info.attachments[*info.invoiceAttachment].size > need.invoiceXml) {
    need.invoiceXml = info.attachments[*info.invoiceAttachment].size;
    if (hook) hook(need);
  }
  return info;
}

}  // namespace lr
