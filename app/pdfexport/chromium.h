#pragma once
// The printer of the Linux build: Chromium without a window, driven over the
// DevTools protocol on a pair of pipes (never a port), with a profile of its
// own in a private temporary folder that is removed afterwards. It prints
// the page's @page margin boxes as the platform's web view does; WebKitGTK
// leaves them out.

#include <optional>
#include <string>

#include "app/pdfexport/export.h"

namespace lr {

inline constexpr const char* kChromiumPath = "/usr/bin/chromium";

class ChromiumPrinter : public PdfPrinter {
 public:
  explicit ChromiumPrinter(std::string executable = kChromiumPath) : executable_(std::move(executable)) {}
  Expected<std::string> print(const PrintPage& page, const std::atomic<bool>& cancel) override;
  // The German refusal when the browser is not installed; nothing when it is.
  std::optional<std::string> missing() const;

 private:
  std::string executable_;
};

}  // namespace lr
