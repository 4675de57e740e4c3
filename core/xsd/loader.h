#pragma once
// Internal to core/xsd: libxml2 set-up and the per-thread policy of its
// external entity loader.

#include <optional>
#include <string>
#include <string_view>

#include "core/lib/expected.h"

namespace lr {

// Initialises libxml2 and installs the process-wide entity loader, once.
void ensure_libxml_ready();

// Loads and compiles a schema set from `url` through the embedded resolver,
// from the trimmed set of that name where one is given; the result is an
// xmlSchemaPtr, or the loader's description of the failure.
Expected<void*> compile_embedded_schema(const std::string& url, std::string_view trimmed = {});

// While alive, libxml2 on this thread gets embedded schema texts only
// (embedded_schemas) or nothing at all: no file system, no network.
class ScopedLoadMode {
 public:
  explicit ScopedLoadMode(bool embedded_schemas);
  ~ScopedLoadMode();
  ScopedLoadMode(const ScopedLoadMode&) = delete;
  ScopedLoadMode& operator=(const ScopedLoadMode&) = delete;
  std::optional<std::string> refusal() const;

 private:
  int saved_;
};

}  // namespace lr
