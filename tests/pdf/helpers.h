/*
 * Loads fixture files, runs read_pdf on bytes and picks one check group by id; a failed read or
 * missing id is recorded as a test failure, and the caller goes on with an empty result.
 */
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/pdf/read_pdf.h"
#include "tests/support/support.h"

namespace lr::test {

inline std::string fixture(std::string_view name) {
  return slurp(std::string(LR_PDF_FIXTURES) + "/" + std::string(name));
}

inline PdfInfo read_ok(std::string_view bytes) {
  auto r = read_pdf(bytes);
  if (!r) ADD_FAILURE() << r.error();
  return r ? std::move(r.value()) : PdfInfo{};
}

inline PdfaCheck group(const PdfInfo& info, std::string_view id) {
  for (const auto& c : info.pdfaChecks) {
    if (c.id == id) return c;
  }
  ADD_FAILURE() << "no group " << id;
  return {};
}

}  // namespace lr::test
