#pragma once
// Entry into the reading of one PDF container: bytes in, PdfInfo or a German
// error out. Pure: no files, no shared state, no output on stderr.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/lib/expected.h"
#include "core/pdfobject/object.h"
#include "core/pdf/pdf_info.h"
#include "core/pdf/read_need.h"

namespace lr {

inline constexpr std::size_t kMaxPdfBytes = 268435456;
inline constexpr std::size_t kPdfMarkerWindow = 1024;
inline constexpr std::size_t kMaxXmpBytes = 4194304;
// Largest unpacked object stream; qpdf itself would unpack any size.
inline constexpr std::size_t kMaxObjectStreamBytes = 67108864;

// hook hears what the read will hold before it holds it (see PdfReadNeed):
// before the open when cross-reference streams declare entries, once the
// cross-reference table is read, before any object is parsed, then before
// the embedded files are unpacked and while one unpacks to more.
Expected<PdfInfo> read_pdf(std::string_view bytes, const PdfReadHook& hook = {});

// Text of the catalog's /Metadata stream; when it cannot be unpacked within
// kMaxXmpBytes, the first kMaxXmpBytes of its stored bytes.
std::optional<std::string> metadata_text(QPDF& doc, const PdfObject& catalog);
// Fills the pdfaid and ZUGFeRD/Factur-X extension values of info.
void read_xmp_values(std::string_view xmp, PdfInfo& info);
bool detect_active_content(QPDF& doc, const PdfObject& catalog);

}  // namespace lr
