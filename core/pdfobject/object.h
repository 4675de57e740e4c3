#pragma once
// Small functions over qpdf's object handles. qpdf parses, repairs, decrypts
// and resolves references by itself; what it cannot do for us is bound the
// output of a stream's filters, so every decoding goes through decode_stream.
// qpdf throws on damaged objects at unexpected places: every function here
// catches and answers "absent" instead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Handles are plain std::shared_ptr based; no legacy PointerHolder.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace lr {

using PdfObject = QPDFObjectHandle;

// PDF text string: FE FF as UTF-16BE, EF BB BF as UTF-8, else ISO 8859-1.
std::string pdf_text_string(std::string_view bytes);

// Value of key (with or without the leading slash) in dict. qpdf follows
// references itself and reads a dangling one as null, so no caller ever sees
// an unresolved reference; nullopt when the key is missing or dict is no
// dictionary (a stream counts by its dictionary).
std::optional<PdfObject> dict_get_resolved(PdfObject dict, std::string_view key);
bool dict_has(const PdfObject& dict, std::string_view key);

bool is_dict_or_stream(PdfObject o);
// Bytes of a string or name object (a name without its slash); nullopt for
// other kinds.
std::optional<std::string> string_or_name_bytes(PdfObject o);
// The string or name under key in dict read as pdf_text_string; nullopt when
// the key is missing or holds another kind.
std::optional<std::string> dict_text_string(const PdfObject& dict, std::string_view key);
// A name's bytes without the slash; nullopt for other kinds.
std::optional<std::string> name_bytes(PdfObject o);
// A name as lossy UTF-8 text; nullopt for other kinds.
std::optional<std::string> name_text(const PdfObject& o);
bool is_name(const PdfObject& o, std::string_view name);

enum class DecodeStatus { Ok, LimitReached, Failed };

struct DecodedStream {
  DecodeStatus status = DecodeStatus::Failed;
  std::string bytes;  // complete only when status is Ok
};

// Asked before a decoding keeps more bytes than it may so far (at first,
// none): gets the size its output is about to reach and answers the size it
// may reach from now on, at least that. It may wait until the memory is free.
using OutputAllowance = std::function<std::uint64_t(std::uint64_t)>;

// The stream's data through all its filters, stopped as soon as the output
// would pass limit. A filter qpdf cannot undo counts as Failed; a stream
// without filters decodes to its stored bytes.
DecodedStream decode_stream(PdfObject stream, std::size_t limit, const OutputAllowance& allow = {});

// The length decode_stream would give, counted without keeping the bytes
// (bytes is limit when the status is LimitReached), and whether the bytes
// hold a run of digits that may be a number beyond 64 bits.
struct DecodedLength {
  DecodeStatus status = DecodeStatus::Failed;
  std::uint64_t bytes = 0;
  bool longDigits = false;
};
DecodedLength decoded_length(PdfObject stream, std::size_t limit);

// qpdf's input over bytes that outlive it, read in place for its tokenizer.
class BytesInput {
 public:
  explicit BytesInput(std::string_view bytes)
      // The input only reads; nothing writes through the buffer.
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size()),
        source_(std::make_shared<BufferInputSource>("PDF", &buffer_)) {}
  BytesInput(const BytesInput&) = delete;  // the source points at buffer_
  BytesInput& operator=(const BytesInput&) = delete;
  const std::shared_ptr<InputSource>& source() const { return source_; }

 private:
  Buffer buffer_;
  std::shared_ptr<InputSource> source_;
};

// qpdf takes an integer beyond 64 bits for a parse error and drops the whole
// object that holds it: a stream dictionary with /Params /Size 2^64 loses its
// stream. Such an integer is a bad value for its key alone, so it is given to
// qpdf as a real of the same length (its last digit a point), which keeps
// every offset. Strings, comments and the data of streams are left alone.
// nullopt when pdf holds no such integer.
std::optional<std::string> oversized_integers_as_reals(std::string_view pdf);
// The entries that the cross-reference streams of pdf declare (/Index, else
// /Size), which qpdf builds its table of while it opens the file: a few
// compressed bytes can declare millions. Found without qpdf, from the
// dictionaries that name the type /XRef.
std::uint64_t declared_xref_stream_entries(std::string_view pdf);
// Whether bytes hold a run of digits long enough for such an integer.
bool has_long_digit_run(std::string_view bytes);

// Stored (still filtered, already decrypted) bytes, cut to their first limit
// bytes; nullopt when the data cannot be read at all.
std::optional<std::string> stored_stream_prefix(PdfObject stream, std::size_t limit, const OutputAllowance& allow = {});
// Length of the stored bytes, counted without keeping them.
std::optional<std::uint64_t> stored_stream_length(PdfObject stream);

}  // namespace lr
