#pragma once
// What reading one PDF holds besides its own bytes and qpdf's objects for
// them, told to the caller before it is held: the caller reserves that memory
// first (and may wait for it there).

#include <cstdint>
#include <functional>

namespace lr {

struct PdfReadNeed {
  std::uint64_t objectStreams = 0;  // unpacked object streams, which qpdf parses
  std::uint64_t files = 0;          // embedded files unpacked, held at once at most
  std::uint64_t largestFile = 0;    // the largest of them
};

// Called whenever the need grows; every figure is at least the one before.
using PdfReadHook = std::function<void(const PdfReadNeed&)>;

}  // namespace lr
