/*
 * Fills one constant table with this build's version, record sizes and reader functions, and hands
 * out a reference to it.
 */
#include "app/readers_linked/table.h"

#include "app/msg/mail.h"
#include "core/pdf/read_pdf.h"
#include "lr_version.h"

namespace lr {

const Readers& reader_table() {
  static constexpr Readers kTable{
      .version = kProgramVersion,
      .layout = readers_layout(),
      .read_pdf = read_pdf,
      .read_eml = read_eml,
      .read_msg = read_msg,
      .is_outlook_message = is_outlook_message,
  };
  // Static storage keeps the returned reference valid after the call.
  return kTable;
}

}  // namespace lr
