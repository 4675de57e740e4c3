#pragma once
// What reading one PDF holds besides its own bytes, told to the caller before
// it is held: the caller reserves that memory first (and may wait for it).

#include <cstdint>
#include <functional>

namespace lr {

struct PdfReadNeed {
  std::uint64_t xrefEntries = 0;    // entries the cross-reference streams declare, which qpdf's table holds
  std::uint64_t objects = 0;        // the cross-reference table's objects, which qpdf parses and keeps
  std::uint64_t objectStreams = 0;  // bytes the object streams unpack to, which qpdf parses
  std::uint64_t files = 0;          // embedded files unpacked, held at once at most
  std::uint64_t invoiceXml = 0;     // the one of them taken, or expected to be taken, as the invoice XML
};

// Called whenever the need grows; every figure is at least the one before.
using PdfReadHook = std::function<void(const PdfReadNeed&)>;

}  // namespace lr
