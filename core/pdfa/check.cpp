/*
 * Tests an opened PDF against selected PDF/A-3 rules and yields one result per group of rules.
 * check_pdfa first gathers the catalog, objects, dictionaries and pages in one RunData;
 * action_pass and stream_pass then fill its tallies, which the group functions turn into lists of
 * German problem texts. make_check_group makes an empty list Ok and any other list Fail. The
 * passes must therefore run before the groups, and xmp_group before info_group, which needs the
 * part number it reads. Exceptions from damaged objects are swallowed close to where they arise,
 * so that the remaining tests still run.
 */
#include "core/pdfa/check.h"

#include <algorithm>
#include <exception>

#include "core/lib/text.h"
#include "core/model/access.h"
#include "core/pdfa/usage.h"
#include "core/pdfa/xmp.h"
#include "core/xml/decode.h"
#include "core/xml/tree.h"

namespace lr {

namespace {

using Problems = std::vector<std::string>;

// Upper bound, in bytes (16 MiB), on what page_colour may read of a single page.
constexpr std::size_t kPageContentLimit = 16777216;
// What the colour scan tokenizes of all pages together; content beyond it
// counts as painting in device colours.
constexpr std::size_t kColorContentLimit = kPageContentLimit;
// Pages after this many are not scanned for colour and have no influence on the result.
constexpr std::size_t kColorPageLimit = 200;
// Caps only the names listed in the message; the group fails no matter how many fonts are missing.
constexpr std::size_t kFontNamesShown = 8;

// Compared exactly, case included, with the value of /S, and therefore written without the leading
// slash.
constexpr std::string_view kForbiddenActions[] = {"Launch",     "Sound",      "Movie",       "ResetForm",
                                                  "ImportData", "Hide",       "SetOCGState", "Rendition",
                                                  "Trans",      "GoTo3DView", "JavaScript"};

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Keeps the order of first appearance. The annotation group uses it so that a hundred annotations
// with the same defect give one sentence, not a hundred.
void add_once(Problems& p, std::string text) {
  if (std::find(p.begin(), p.end(), text) == p.end()) p.push_back(std::move(text));
}

// The bytes tolerated after %%EOF. Any other byte, a zero byte included, counts as further data
// there.
bool is_space_byte(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Everything gathered once for several groups.
struct RunData {
  // Becomes true only after getRoot has returned; the groups touch catalog only when it is set.
  bool has_catalog = false;
  PdfObject catalog;
  std::vector<PdfObject> objects;  // the object table, ascending
  std::vector<PdfObject> dicts;    // collected dictionaries
  // Stays empty when the page tree cannot be read; the page-based groups then find nothing to
  // object to.
  std::vector<PdfObject> pages;
  // Forbidden action names, each once, in the order they were found.
  std::vector<std::string> actions;
  // Counts streams, not filters: a stream that lists LZW twice adds one.
  unsigned lzw = 0;
  unsigned external = 0;
  unsigned postscript = 0;
  // May hold duplicates until image_group sorts and thins it.
  std::vector<std::string> images;
};

// Runs one test; an exception from qpdf on a damaged object only ends that test.
template <class F>
void guarded(F&& f) {
  // Whatever f did before the throw remains, so a problem already pushed or a counter already
  // raised still counts.
  try {
    f();
  } catch (const std::exception&) {
  }
}

// Needs the counters of stream_pass. The header and the end marker are tested on the raw bytes,
// because qpdf's object view does not show them.
void file_structure(std::string_view bytes, QPDF& doc, const RunData& run, Problems& p) {
  if (bytes.size() < 5 || bytes.substr(0, 5) != "%PDF-") {
    p.push_back("Die Datei beginnt nicht mit dem PDF-Kopf (%PDF-).");
  } else {
    // The second line must start with % and hold at least four bytes of 0x80 or above among its
    // first 64. The bytes 25 E2 E3 CF D3 pass with four; a plain text comment such as "%test" has
    // none and fails.
    bool ok = false;
    auto eol = bytes.find_first_of("\r\n");
    if (eol != std::string_view::npos) {
      // Skips the whole run of line ends, so CR LF counts as one break and does not yield an empty
      // second line.
      auto start = bytes.find_first_not_of("\r\n", eol);
      if (start != std::string_view::npos) {
        auto stop = bytes.find_first_of("\r\n", start);
        std::string_view line =
            bytes.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (!line.empty() && line[0] == '%') {
          std::string_view head = line.substr(0, 64);
          auto high =
              std::count_if(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
          ok = high > 3;
        }
      }
    }
    if (!ok) p.push_back("Die Binär-Kennzeile nach dem Dateikopf fehlt.");
  }
  guarded([&] {
    PdfObject trailer = doc.getTrailer();
    if (!trailer.isDictionary() || !trailer.hasKey("/ID")) p.push_back("Die Dokument-ID (/ID im Trailer) fehlt.");
    if (trailer.isDictionary() && trailer.hasKey("/Encrypt")) p.push_back("Die PDF ist verschlüsselt.");
  });
  // Only the last 1024 bytes are searched: in a file of 5000 bytes the tail starts at 3976. The
  // start is clamped to 0 because the unsigned subtraction would wrap for shorter files.
  std::size_t tail_start = bytes.size() > 1024 ? bytes.size() - 1024 : 0;
  std::string_view tail = bytes.substr(tail_start);
  // The last marker decides, since each incremental update appends its own %%EOF and leaves the
  // earlier ones in place.
  if (auto eof = tail.rfind("%%EOF"); eof != std::string_view::npos) {
    std::string_view after = tail.substr(eof + 5);
    if (!std::all_of(after.begin(), after.end(), [](char c) { return is_space_byte(static_cast<unsigned char>(c)); }))
      p.push_back("Nach dem Dateiende-Marker (%%EOF) folgen weitere Daten.");
  }
  if (run.lzw > 0) p.push_back(std::to_string(run.lzw) + " Datenstrom/Datenströme mit dem unzulässigen LZW-Filter.");
  if (run.external > 0)
    p.push_back(std::to_string(run.external) + " Datenstrom/Datenströme verweisen auf externe Dateien.");
}

// Looks at /S in every collected dictionary, whether or not an action leads to it. Other
// dictionaries use /S too, such as a transparency group with /S /Transparency; they pass because
// their value is not in the list.
void action_pass(RunData& run) {
  for (const PdfObject& d : run.dicts) {
    auto s = dict_text(d, "S");
    if (!s) continue;
    bool forbidden =
        std::find(std::begin(kForbiddenActions), std::end(kForbiddenActions), *s) != std::end(kForbiddenActions);
    if (forbidden && std::find(run.actions.begin(), run.actions.end(), *s) == run.actions.end())
      run.actions.push_back(*s);
  }
}

// Walking the object table is enough, as a PDF stream is always an indirect object. Each object
// has its own guard, so a damaged one does not stop the count for those after it.
void stream_pass(RunData& run) {
  for (PdfObject o : run.objects) {
    guarded([&] {
      if (!o.isStream()) return;
      PdfObject d = o.getDict();
      // /Filter is either one name or an array of names applied in turn; both forms end up in
      // names.
      if (auto f = dict_get_resolved(d, "Filter")) {
        std::vector<std::string> names;
        if (auto n = name_text(*f)) {
          names.push_back(*n);
        } else if (f->isArray()) {
          for (int i = 0; i < f->getArrayNItems(); ++i) {
            if (auto n = name_text(f->getArrayItem(i))) names.push_back(*n);
          }
        }
        if (std::any_of(names.begin(), names.end(),
                        [](const std::string& n) { return n == "LZWDecode" || n == "LZW"; }))
          ++run.lzw;
      }
      // In a stream dictionary /F points to an external file holding the data. Streams typed
      // EmbeddedFile are exempt.
      if (dict_has(d, "F") && dict_has(d, "Length")) {
        auto type = dict_get_resolved(d, "Type");
        bool embedded = type && !type->isIndirect() && is_name(*type, "EmbeddedFile");
        if (!embedded) ++run.external;
      }
      auto sub = dict_text(d, "Subtype");
      if (!sub) return;
      if (*sub == "PS") {
        ++run.postscript;
      } else if (*sub == "Form") {
        // A form with /Subtype2 /PS is the second way to carry PostScript, besides a stream whose
        // /Subtype is PS itself.
        if (auto s2 = dict_get_resolved(d, "Subtype2"); s2 && !s2->isIndirect() && is_name(*s2, "PS")) ++run.postscript;
        if (dict_has(d, "Ref")) run.images.push_back("Referenz-XObjects (/Ref)");
      } else if (*sub == "Image") {
        if (dict_has(d, "Alternates")) run.images.push_back("Alternativbilder (/Alternates)");
        if (dict_has(d, "OPI")) run.images.push_back("OPI-Verweise");
        // An explicit false is allowed, so the value is read and not just the presence of the key.
        if (auto ip = dict_get_resolved(d, "Interpolate"); ip && ip->isBool() && ip->getBoolValue())
          run.images.push_back("Bildinterpolation (/Interpolate true)");
      }
    });
  }
}

// Sets part for info_group; it stays empty when there is no XMP text or no pdfaid:part in it.
void xmp_group(const RunData& run, const std::optional<std::string>& xmp, std::optional<std::string>& part,
               Problems& p) {
  if (run.has_catalog) {
    auto md = dict_get_resolved(run.catalog, "Metadata");
    bool stream = false;
    guarded([&] { stream = md && md->isStream(); });
    if (!stream) p.push_back("Die XMP-Metadaten im Dokumentkatalog fehlen.");
  }
  // Without text there is nothing more to test; a missing stream has already been reported from
  // the catalog.
  if (!xmp) return;
  part = parse_xmp(*xmp, "pdfaid:part");
  auto conformance = parse_xmp(*xmp, "pdfaid:conformance");
  if (!part) {
    p.push_back("Die PDF/A-Kennzeichnung (pdfaid:part) fehlt in den XMP-Daten.");
  } else {
    // A part of 2 gives "PDF/A-2, nicht PDF/A-3"; 3 and 4 both pass.
    if (*part != "3" && *part != "4") p.push_back("Die XMP-Daten kennzeichnen PDF/A-" + *part + ", nicht PDF/A-3.");
    if (!conformance) p.push_back("Die PDF/A-Konformitätsstufe (pdfaid:conformance) fehlt.");
  }
  // Tested apart from the values above, so a packet can carry the right marking and still be
  // reported as malformed.
  auto packet = extract_xmp_packet(*xmp);
  if (!packet || !xml::parse_xml_no_dtd(*packet)) p.push_back("Die XMP-Daten sind nicht wohlgeformt.");
}

// Compares in one direction only: an entry in the Info dictionary needs its counterpart in XMP,
// while a property found only in XMP raises nothing.
void info_group(QPDF& doc, const std::optional<std::string>& xmp, const std::optional<std::string>& part, Problems& p) {
  // PDF/A-4 builds on PDF 2.0, which deprecates the text entries of the Info dictionary, so there
  // is no comparison for it.
  if (!xmp || (part && *part == "4")) return;
  PdfObject info;
  guarded([&] {
    PdfObject trailer = doc.getTrailer();
    if (!trailer.isDictionary() || !trailer.hasKey("/Info")) return;
    PdfObject i = trailer.getKey("/Info");
    // Only an indirect dictionary is taken, the same condition read_pdf uses for title and
    // producer. Otherwise info stays uninitialized and the group ends without a problem.
    if (i.isIndirect() && i.isDictionary()) info = i;
  });
  if (!info.isInitialized()) return;
  // One row of the comparison: the Info key, the XMP property that must match it and the German
  // label for the message.
  struct Pair {
    const char* key;
    const char* property;
    const char* name;
  };
  static constexpr Pair kText[] = {{"Title", "dc:title", "Titel"},
                                   {"Author", "dc:creator", "Autor"},
                                   {"Producer", "pdf:Producer", "Hersteller"},
                                   {"Creator", "xmp:CreatorTool", "Erstellprogramm"},
                                   {"Subject", "dc:description", "Thema"},
                                   {"Keywords", "pdf:Keywords", "Stichwörter"}};
  // Dates are tested for presence only. Info writes D:20240131120000Z where XMP writes
  // 2024-01-31T12:00:00Z, so comparing the text would report equal dates as different.
  static constexpr Pair kDates[] = {{"CreationDate", "xmp:CreateDate", "Erstelldatum"},
                                    {"ModDate", "xmp:ModifyDate", "Änderungsdatum"}};
  auto missing = [](const char* name) {
    return std::string(name) + " steht im Info-Verzeichnis, fehlt aber in den XMP-Daten.";
  };
  for (const Pair& pair : kText) {
    guarded([&] {
      auto v = dict_get_resolved(info, pair.key);
      if (!v || !v->isString()) return;
      std::string text = pdf_text_string(v->getStringValue());
      // Both sides are trimmed before comparing, so "Rechnung " in Info equals "Rechnung" in XMP.
      // An entry of nothing but white space counts as absent and needs no XMP property.
      std::string_view info_value = trim_ws(text);
      if (info_value.empty()) return;
      auto x = parse_xmp(*xmp, pair.property);
      if (!x) {
        p.push_back(missing(pair.name));
        return;
      }
      std::string_view xmp_value = trim_ws(*x);
      if (info_value != xmp_value) {
        p.push_back(std::string(pair.name) + ": Info „" + std::string(info_value) + "“ ≠ XMP „" +
                    std::string(xmp_value) + "“.");
      }
    });
  }
  for (const Pair& pair : kDates) {
    guarded([&] {
      auto v = dict_get_resolved(info, pair.key);
      if (v && v->isString() && !parse_xmp(*xmp, pair.property)) p.push_back(missing(pair.name));
    });
  }
}

// Decides in three steps, cheapest first: a PDF/A output intent, then default colour spaces, and
// only without either the scan of the page contents.
PdfaCheck color_group(const RunData& run) {
  Problems p;
  bool intent = false;
  if (run.has_catalog) {
    guarded([&] {
      auto ois = dict_get_resolved(run.catalog, "OutputIntents");
      if (!ois || !ois->isArray()) return;
      for (int i = 0; i < ois->getArrayNItems(); ++i) {
        PdfObject oi = ois->getArrayItem(i);
        // Intents for other purposes, such as GTS_PDFX, are passed over and do not settle the
        // group.
        if (!is_dict_or_stream(oi) || dict_text(oi, "S") != std::optional<std::string>("GTS_PDFA1")) continue;
        // Set before the profile is looked up: an intent lacking its profile must fail here and
        // not fall through to the page scan, which could still end in Ok.
        intent = true;
        auto profile = dict_get_resolved(oi, "DestOutputProfile");
        bool stream = false;
        guarded([&] { stream = profile && profile->isStream(); });
        if (!stream) p.push_back("Der PDF/A-OutputIntent enthält kein ICC-Farbprofil.");
      }
    });
  }
  // Takes p by reference, so it sees the problems pushed up to the moment of the call; the ok text
  // is dropped when there are any.
  auto group = [&](std::string ok) {
    return make_check_group("color", "6.2.3", "Farbprofil (OutputIntent)", p, std::move(ok));
  };
  if (intent) return group("PDF/A-OutputIntent mit ICC-Profil vorhanden");
  // One such key in any collected dictionary is enough and spares the scan of the pages.
  for (const PdfObject& d : run.dicts) {
    if (dict_has(d, "DefaultGray") || dict_has(d, "DefaultRGB") || dict_has(d, "DefaultCMYK"))
      return group("kein OutputIntent nötig – Default-Farbräume definiert");
  }
  bool content = false;
  // Budget shared by all pages. If the first page uses 10000000 bytes, 6777216 remain for the
  // second.
  std::size_t left = kColorContentLimit;
  for (std::size_t i = 0; i < run.pages.size() && i < kColorPageLimit; ++i) {
    std::size_t used = 0;
    const PageColour colour = page_colour(run.pages[i], std::min(kPageContentLimit, left), used);
    // The inner min keeps the unsigned budget from wrapping when used exceeds what was left.
    left -= std::min(used, left);
    // One page in device colours decides the group, so the scan stops there.
    if (colour == PageColour::Device) {
      p.push_back(
          "Kein PDF/A-OutputIntent mit Farbprofil vorhanden – nötig, weil die Seiten geräteabhängige Farben "
          "verwenden (auch das voreingestellte Schwarz/Grau).");
      return group("");
    }
    // Separates pages that paint in independent colours from pages without content; it only
    // selects the wording of the Ok text.
    content = content || colour == PageColour::Independent;
  }
  return group(content ? "kein OutputIntent nötig – die Seiten verwenden nur geräteunabhängige Farben"
                       : "kein OutputIntent nötig – die Seiten haben keinen Inhalt");
}

// Only fonts that something on a page renders with need embedding; a form's
// default resources (/AcroForm /DR) alone do not count.
PdfaCheck font_group(const RunData& run) {
  std::uint32_t count = 0;
  std::vector<std::string> missing;
  for (const PdfObject& d : fonts_in_use(run.pages)) {
    guarded([&] {
      if (dict_text(d, "Type") != std::optional<std::string>("Font")) return;
      auto sub = dict_text(d, "Subtype");
      bool embedded = false;
      // Type3 glyphs are drawn by content streams inside the PDF, so there is no font file to
      // embed.
      if (sub && *sub == "Type3") return;
      if (sub && *sub == "Type0") {
        auto desc = dict_get_resolved(d, "DescendantFonts");
        if (desc && desc->isArray()) {
          for (int i = 0; i < desc->getArrayNItems() && !embedded; ++i)
            embedded = is_dict_or_stream(desc->getArrayItem(i));
        }
      } else {
        ++count;
        auto fd = dict_get_resolved(d, "FontDescriptor");
        // Which of the three keys is present depends on the font format; one suffices. A font
        // without a descriptor, as is common for the standard 14 such as Helvetica, counts as not
        // embedded.
        embedded = fd && is_dict_or_stream(*fd) &&
                   (dict_has(*fd, "FontFile") || dict_has(*fd, "FontFile2") || dict_has(*fd, "FontFile3"));
      }
      if (!embedded) {
        std::string name = dict_text(d, "BaseFont").value_or("unbenannt");
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(std::move(name));
      }
    });
  }
  Problems p;
  if (!missing.empty()) {
    // With twelve missing fonts the message names the first eight.
    if (missing.size() > kFontNamesShown) missing.resize(kFontNamesShown);
    p.push_back("Nicht eingebettet: " + join(missing, ", ") + ".");
  }
  return make_check_group("fonts", "6.2.11", "Schriften eingebettet", p,
                          "alle " + std::to_string(count) + " Schriften eingebettet");
}

// Joins three sources: keys of the catalog, the names gathered by action_pass and the PostScript
// count of stream_pass.
PdfaCheck active_group(const RunData& run) {
  Problems p;
  if (run.has_catalog) {
    guarded([&] {
      auto names = dict_get_resolved(run.catalog, "Names");
      // The presence of the JavaScript name tree is enough; the scripts in it are not opened.
      if (names && names->isDictionary() && dict_has(*names, "JavaScript")) p.push_back("Die PDF enthält JavaScript.");
    });
    if (dict_has(run.catalog, "AA")) p.push_back("Der Dokumentkatalog enthält automatische Aktionen (/AA).");
  }
  if (!run.actions.empty()) p.push_back("Unzulässige Aktionen: " + join(run.actions, ", ") + ".");
  if (run.postscript > 0) p.push_back("PostScript-Objekte sind enthalten.");
  return make_check_group("active", "6.5", "Keine aktiven Inhalte", p, "kein JavaScript, keine unzulässigen Aktionen");
}

// True for [0 0 0 0] only. A missing array, another length or a value that is not a direct integer
// gives false, so the annotation then needs an appearance.
bool rect_is_zero(const PdfObject& annot) {
  auto r = dict_get_resolved(annot, "Rect");
  if (!r || r->isIndirect() || !r->isArray() || r->getArrayNItems() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    PdfObject v = r->getArrayItem(i);
    if (v.isIndirect() || !v.isInteger() || v.getIntValue() != 0) return false;
  }
  return true;
}

PdfaCheck annot_group(const RunData& run) {
  Problems p;
  std::uint32_t count = 0;
  for (PdfObject page : run.pages) {
    guarded([&] {
      if (!page.isDictionary()) return;
      if (dict_has(page, "AA")) add_once(p, "Seiten enthalten automatische Aktionen (/AA).");
      auto annots = dict_get_resolved(page, "Annots");
      if (!annots || !annots->isArray()) return;
      for (int i = 0; i < annots->getArrayNItems(); ++i) {
        // A guard of its own per annotation: a damaged one is skipped and the rest of the page is
        // still tested.
        guarded([&] {
          PdfObject a = annots->getArrayItem(i);
          if (!is_dict_or_stream(a)) return;
          ++count;
          std::string sub;
          if (auto s = dict_get_resolved(a, "Subtype")) sub = name_text(*s).value_or("");
          // Popups are exempt from the flag and appearance tests but are already included in
          // count.
          if (sub == "Popup") return;
          auto f = dict_get_resolved(a, "F");
          // The mask 0x27 picks Invisible (1), Hidden (2), Print (4) and NoView (32); of these
          // only Print may be set. 4 passes, 68 passes because 64 lies outside the mask, 6 fails
          // as hidden. A missing /F fails as well.
          bool flags_ok = f && f->isInteger() && (f->getIntValue() & 0x27) == 0x04;
          if (!flags_ok) add_once(p, "Anmerkung „" + sub + "“ ist nicht als druckbar und sichtbar gekennzeichnet.");
          // Links draw nothing of their own and a zero rectangle has no area to draw in, so
          // neither needs /AP.
          if (sub != "Link" && !dict_has(a, "AP") && !rect_is_zero(a))
            add_once(p, "Anmerkung „" + sub + "“ ohne Erscheinungsbild (/AP).");
        });
      }
    });
  }
  return make_check_group("annots", "6.3", "Anmerkungen", p,
                          count ? std::to_string(count) + " Anmerkung(en) in Ordnung" : "keine Anmerkungen");
}

// Recognizes a file specification by its /EF key alone, wherever the dictionary was found.
// Everything one file lacks goes into a single sentence.
PdfaCheck files_group(const RunData& run) {
  Problems p;
  std::uint32_t count = 0;
  for (const PdfObject& d : run.dicts) {
    guarded([&] {
      if (!dict_has(d, "EF")) return;
      ++count;
      std::string name = "?";
      // /UF, the Unicode name, is preferred to /F; the question mark stays when neither is a
      // string.
      for (const char* key : {"UF", "F"}) {
        auto v = dict_get_resolved(d, key);
        if (v && v->isString()) {
          name = pdf_text_string(v->getStringValue());
          break;
        }
      }
      std::vector<std::string> items;
      if (!dict_has(d, "F")) items.push_back("/F");
      if (!dict_has(d, "UF")) items.push_back("/UF");
      if (!dict_has(d, "AFRelationship")) items.push_back("/AFRelationship");
      auto ef = dict_get_resolved(d, "EF");
      if (ef && is_dict_or_stream(*ef)) {
        auto s = dict_get_resolved(*ef, "F");
        if (s && s->isStream()) {
          if (!dict_has(*s, "Subtype")) items.push_back("MIME-Typ (/Subtype)");
          // /Subtype and /Params belong to the embedded stream, not to the file specification, so
          // they are looked up one level deeper.
          auto params = dict_get_resolved(*s, "Params");
          if (!params || !is_dict_or_stream(*params) || !dict_has(*params, "ModDate"))
            items.push_back("Änderungsdatum (/Params /ModDate)");
        }
      }
      if (!items.empty()) p.push_back("„" + name + "“: es fehlt " + join(items, ", ") + ".");
    });
  }
  return make_check_group("files", "6.8", "Eingebettete Dateien", p,
                          std::to_string(count) + " Datei(en) korrekt als Associated File eingebettet");
}

// Takes run without const because it reorders images. std::unique removes only neighbouring
// duplicates, so the sort must come first.
PdfaCheck image_group(RunData& run) {
  std::sort(run.images.begin(), run.images.end());
  run.images.erase(std::unique(run.images.begin(), run.images.end()), run.images.end());
  Problems p;
  if (!run.images.empty()) p.push_back("Unzulässig: " + join(run.images, ", ") + ".");
  return make_check_group("images", "6.2.8", "Bilder und Formulare", p, "keine unzulässigen Bildeigenschaften");
}

}  // namespace

// The ok text is preset as the detail and replaced when there are problems. These are joined by a
// space, so each one should be a complete sentence.
PdfaCheck make_check_group(std::string id, std::string clause, std::string label,
                           const std::vector<std::string>& problems, std::string ok_text) {
  PdfaCheck c{std::move(id), std::move(clause), std::move(label), CheckStatus::Ok, std::move(ok_text)};
  if (!problems.empty()) {
    c.status = CheckStatus::Fail;
    c.detail = join(problems, " ");
  }
  return c;
}

// Adds o and the dictionaries nested directly in it to out; a stream contributes its dictionary.
// As check_pdfa starts it from each table entry and references are not followed, cyclic references
// cannot cause endless recursion.
void collect_objects(PdfObject o, int depth, std::vector<PdfObject>& out) {
  // The entry limit applies to out as a whole, across all calls that share it. It is tested before
  // a dictionary is added, so out can end one above kCollectMaxEntries.
  if (depth > kCollectMaxDepth || out.size() > kCollectMaxEntries) return;
  try {
    // Indirect objects are reached through their own table entry.
    if (depth > 0 && o.isIndirect()) return;
    if (o.isArray()) {
      for (int i = 0; i < o.getArrayNItems(); ++i) collect_objects(o.getArrayItem(i), depth + 1, out);
    } else if (o.isDictionary() || o.isStream()) {
      PdfObject d = o.isStream() ? o.getDict() : o;
      out.push_back(d);
      // qpdf keeps a dictionary's keys sorted, so "stored order" is key order here.
      for (const auto& [key, value] : d.ditems()) collect_objects(value, depth + 1, out);
    }
  } catch (const std::exception&) {
  }
}

std::optional<std::string> dict_text(const PdfObject& dict, std::string_view key) {
  auto v = dict_get_resolved(dict, key);
  if (!v) return std::nullopt;
  return name_text(*v);
}

// Expects doc to be open already, with bytes being the file as given and xmp the text of its
// metadata stream. The results come in a fixed order, and a group without findings is still
// listed, as Ok.
std::vector<PdfaCheck> check_pdfa(std::string_view bytes, QPDF& doc, const std::optional<std::string>& xmp) {
  RunData run;
  guarded([&] {
    // Order matters: if getRoot throws, has_catalog stays false and the groups skip their catalog
    // tests.
    run.catalog = doc.getRoot();
    run.has_catalog = true;
  });
  guarded([&] { run.objects = doc.getAllObjects(); });
  for (const PdfObject& o : run.objects) collect_objects(o, 0, run.dicts);
  guarded([&] { run.pages = doc.getAllPages(); });
  // Both passes read the lists filled above and must finish before the first group, since
  // file_structure already reports their LZW and external counts.
  action_pass(run);
  stream_pass(run);

  std::vector<PdfaCheck> out;
  Problems p;
  file_structure(bytes, doc, run, p);
  out.push_back(make_check_group("struct", "6.1", "Dateistruktur", p, "Dateikopf, Dokument-ID und Filter in Ordnung"));

  // p is reused by the first three groups; without the clear, file structure problems would show
  // up again under XMP.
  p.clear();
  std::optional<std::string> part;
  xmp_group(run, xmp, part, p);
  out.push_back(make_check_group("xmp", "6.6", "XMP-Metadaten", p, "vorhanden und als PDF/A-3 gekennzeichnet"));

  p.clear();
  info_group(doc, xmp, part, p);
  out.push_back(make_check_group("info", "6.6", "Info-Verzeichnis = XMP", p, "Angaben stimmen überein"));

  out.push_back(color_group(run));
  out.push_back(font_group(run));
  out.push_back(active_group(run));
  out.push_back(annot_group(run));
  out.push_back(files_group(run));
  out.push_back(image_group(run));
  return out;
}

}  // namespace lr
