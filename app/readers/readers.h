#pragma once
// The PDF and mail readers as the rest of the program reaches them: one table
// of plain functions over the records of core/pdf and app/msg.
//
// The light program (--check, --api, the add-in's modes) loads them on first
// use from the module beside it (lorva-rudizodod-readers.so), so that a check of an
// invoice XML maps neither qpdf nor GMime, libgsf or GLib. The module leaves
// the core's code to the program, which exports it: one copy of the core and
// of its state. The window program, the tests and the fuzzers link the
// readers in. Which of the two a program gets is decided when it is linked.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/msg/mail.h"
#include "core/lib/expected.h"
#include "core/pdf/pdf_info.h"
#include "core/pdf/read_need.h"

namespace lr {

struct Readers;

// Sizes of the records that cross the seam, as the side that filled a table
// saw them: a module of another build is refused instead of misread.
using ReadersLayout = std::array<std::size_t, 5>;
constexpr ReadersLayout readers_layout();

struct Readers {
  // First, so that a module of any build can be asked for them.
  std::string_view version;
  ReadersLayout layout;

  Expected<PdfInfo> (*read_pdf)(std::string_view bytes, const PdfReadHook& hook);
  std::optional<MailRead> (*read_eml)(std::string_view bytes);
  std::optional<MailRead> (*read_msg)(std::string_view bytes);
  bool (*is_outlook_message)(std::string_view bytes);
};

constexpr ReadersLayout readers_layout() {
  return {sizeof(Readers), sizeof(PdfInfo), sizeof(EmbeddedFile), sizeof(MailRead), sizeof(PdfReadNeed)};
}

// The module's one entry point.
inline constexpr const char* kReadersEntry = "lr_readers_entry";
using ReadersEntry = const Readers* (*)();

// The readers, or the German message why they cannot be had (the module is
// missing, does not load, or belongs to another build). The answer of the
// first call stands for the life of the process; safe from any thread.
Expected<const Readers*> readers();

}  // namespace lr
