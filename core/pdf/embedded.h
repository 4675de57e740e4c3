#pragma once
// Embedded files of a PDF (name tree and /AF), loaded within fixed limits,
// and the choice of the one that is the invoice XML.

#include "core/lib/text.h"  // ascii_eq_ignore_case
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdfobject/object.h"
#include "core/pdf/pdf_info.h"

namespace lr {

inline constexpr int kNameTreeMaxDepth = 16;
inline constexpr std::size_t kNameTreeEntryLimit = 500;
// Nodes walked per tree at most: the depth and entry bounds alone let a node
// whose /Kids repeat one child grow the walk exponentially.
inline constexpr std::size_t kNameTreeNodeBudget = 100000;
inline constexpr std::uint64_t kMaxEmbeddedFileBytes = 67108864;
inline constexpr std::uint64_t kMaxEmbeddedTotalBytes = 268435456;
inline constexpr const char* kInvoiceXmlNames[] = {"factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml",
                                                   "zugferd_invoice.xml", "order-x.xml"};

inline constexpr std::string_view kNoteTooLarge = "Nicht geladen: Die Datei ist größer als 64 MB.";
inline constexpr std::string_view kNoteUnpack =
    "Nicht geladen: Die Datei ist entpackt größer als 64 MB oder beschädigt (angegebene Größe = gepackte Größe).";
inline constexpr std::string_view kNoteTotal =
    "Nicht geladen: Die eingebetteten Dateien dieser PDF überschreiten zusammen 256 MB.";

struct NameTreeEntry {
  std::string key;
  std::optional<QPDFObjGen> id;  // absent when the value is no indirect reference
};

// The limits are parameters so that the totals logic can be exercised with
// small files; read_pdf always uses the defaults.
struct EmbeddedLimits {
  std::uint64_t perFile = kMaxEmbeddedFileBytes;
  std::uint64_t total = kMaxEmbeddedTotalBytes;
};

// Told before the embedded files hold more than told so far: the bytes they
// may hold at once, unpacked, and those of the one expected to be taken as
// the invoice XML (by its name: an invoice name first, else the first one
// named .xml or typed as XML; 0 when none is). First from what their streams
// say (stored length, filters, /Params /Size), then again whenever a stream
// unpacks to more.
using UnpackHook = std::function<void(std::uint64_t files, std::uint64_t invoice_xml)>;

std::vector<EmbeddedFile> collect_embedded_files(QPDF& doc, const PdfObject& catalog, EmbeddedLimits limits = {},
                                                 const UnpackHook& told = {});

// What an embedded file's stream of `stored` bytes is expected to unpack to,
// before it is unpacked: its /Params /Size, else a typical ratio for its
// filters, never more than those filters can make of the stored bytes nor
// more than limit.
std::uint64_t expected_unpacked_size(const PdfObject& stream, std::uint64_t stored, std::uint64_t limit);

// Walks one name tree from node at depth; visited and budget are shared by
// the whole walk (a node reached twice is read once).
struct NameTreeWalk {
  std::vector<NameTreeEntry> entries;
  std::set<QPDFObjGen> visited;
  std::size_t nodes = 0;
};
void walk_name_tree(QPDF& doc, const PdfObject& node, NameTreeWalk& walk, int depth);

// "#2F" -> "/"; an escape that is not two hexadecimal digits stays as written.
std::string decode_name_escapes(std::string_view text);

// Marks the invoice XML among files and returns its position.
std::optional<std::size_t> choose_invoice_xml(std::vector<EmbeddedFile>& files);

}  // namespace lr
