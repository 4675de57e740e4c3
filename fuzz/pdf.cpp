// PDF reading with the PDF/A run, the container findings and the JSON form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/pdf/container.h"
#include "core/pdf/read_pdf.h"

// Feeds the bytes to read_pdf and, if it returns a value, runs container_findings with its three
// optional arguments empty and then all set, and dumps the JSON; results are dropped, so just a
// crash or sanitizer report fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = lr::read_pdf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!info) return 0;
  (void)lr::container_findings(*info, std::nullopt, std::nullopt, std::nullopt);
  (void)lr::container_findings(*info, lr::InvoiceStandard::XRechnung, std::string("EN 16931"),
                               std::string("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"));
  (void)lr::to_json(*info).dump();
  return 0;
}
