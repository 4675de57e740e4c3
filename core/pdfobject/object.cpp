#include "core/pdfobject/object.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "core/lib/text.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

std::string with_slash(std::string_view key) {
  std::string k;
  if (key.empty() || key.front() != '/') k += '/';
  k += key;
  return k;
}

// Thrown by the sink when the output would pass its limit; the sink's own
// flag, not this exception, is what callers test, because qpdf may swallow
// exceptions raised inside its filters.
struct LimitExceeded : std::runtime_error {
  LimitExceeded() : std::runtime_error("output limit reached") {}
};

// The shortest digit run that can pass 64 bits: 2^63 has 19 digits.
constexpr std::size_t kLongDigitRun = 19;

// Last stage of every decoding pipeline: keeps at most limit bytes (or only
// counts them) and refuses everything after the limit, so a decompression
// bomb stops at the bound instead of running to its end. With an allowance,
// it asks before it keeps more than allowed so far.
class BoundedSink : public Pipeline {
 public:
  BoundedSink(std::string* out, std::uint64_t limit, const OutputAllowance* allow = nullptr)
      : Pipeline("bounded sink", nullptr), out_(out), limit_(limit), allow_(allow) {}

  void write(unsigned char const* data, std::size_t len) override {
    if (over_) throw LimitExceeded();
    const bool over = len > limit_ - count_;
    const std::uint64_t keep = over ? limit_ - count_ : len;
    if (out_) {
      make_room(count_ + keep);
      out_->append(reinterpret_cast<const char*>(data), keep);
    } else {
      for (std::size_t i = 0; i < keep && !long_digits_; ++i) {
        digit_run_ = is_ascii_digit(static_cast<char>(data[i])) ? digit_run_ + 1 : 0;
        long_digits_ = digit_run_ >= kLongDigitRun;
      }
    }
    count_ += keep;
    if (over) {
      over_ = true;
      throw LimitExceeded();
    }
  }
  void finish() override {}

  bool over() const { return over_; }
  std::uint64_t count() const { return count_; }
  // Only while counting without keeping.
  bool long_digits() const { return long_digits_; }

 private:
  void make_room(std::uint64_t reach) {
    if (!allow_ || !*allow_ || reach <= allowed_) return;
    allowed_ = std::max(reach, (*allow_)(reach));
    // One buffer of the size allowed instead of copies while it doubles.
    out_->reserve(std::min(allowed_, limit_));
  }

  std::string* out_;
  std::uint64_t limit_;
  const OutputAllowance* allow_;
  std::uint64_t allowed_ = 0;
  std::uint64_t count_ = 0;
  std::size_t digit_run_ = 0;
  bool long_digits_ = false;
  bool over_ = false;
};

bool has_filter(const PdfObject& stream) {
  auto f = dict_get_resolved(stream, "Filter");
  if (!f) return false;
  if (f->isArray()) return f->getArrayNItems() > 0;
  return !f->isNull();
}

// Pipes the stream's data through all its filters into sink.
DecodeStatus pipe_decoded(PdfObject& stream, BoundedSink& sink) {
  bool attempted = false;
  bool ok = false;
  try {
    if (!stream.isStream()) return DecodeStatus::Failed;
    bool filtered = has_filter(stream);
    // qpdf reports damaged filter data (a truncated Flate stream, say) only as
    // a warning and still answers success; the warnings raised while piping
    // are what tell a broken stream apart.
    QPDF* owner = stream.getOwningQPDF();
    if (owner) owner->getWarnings();
    // DCT is lossy and needs no unpacking for any of our tests.
    ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
    if (filtered && !attempted) ok = false;
    if (owner && owner->anyWarnings()) {
      owner->getWarnings();
      ok = false;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (sink.over()) return DecodeStatus::LimitReached;
  return ok ? DecodeStatus::Ok : DecodeStatus::Failed;
}

}  // namespace

std::string pdf_text_string(std::string_view b) {
  std::string out;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF)
    return utf16_lossy_text(b.substr(2), false);
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
      static_cast<unsigned char>(b[2]) == 0xBF) {
    return xml::utf8_lossy(b.substr(3));
  }
  out.reserve(b.size());
  for (unsigned char c : b) append_utf8(out, c);
  return out;
}

std::optional<PdfObject> dict_get_resolved(PdfObject dict, std::string_view key) {
  try {
    PdfObject d = dict.isStream() ? dict.getDict() : dict;
    if (!d.isDictionary()) return std::nullopt;
    std::string k = with_slash(key);
    if (!d.hasKey(k)) return std::nullopt;
    return d.getKey(k);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool dict_has(const PdfObject& dict, std::string_view key) { return dict_get_resolved(dict, key).has_value(); }

bool is_dict_or_stream(PdfObject o) {
  try {
    return o.isDictionary() || o.isStream();
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> string_or_name_bytes(PdfObject o) {
  try {
    if (o.isString()) return o.getStringValue();
    return name_bytes(o);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> dict_text_string(const PdfObject& dict, std::string_view key) {
  auto v = dict_get_resolved(dict, key);
  if (!v) return std::nullopt;
  auto b = string_or_name_bytes(*v);
  if (!b) return std::nullopt;
  return pdf_text_string(*b);
}

std::optional<std::string> name_bytes(PdfObject o) {
  try {
    if (!o.isName()) return std::nullopt;
    std::string n = o.getName();
    if (!n.empty() && n.front() == '/') n.erase(0, 1);
    // qpdf turns a stray "#" (not followed by two hex digits) into a NUL byte,
    // which a PDF name cannot hold otherwise; give the "#" back.
    for (char& c : n) {
      if (c == '\0') c = '#';
    }
    return n;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> name_text(const PdfObject& o) {
  auto b = name_bytes(o);
  if (!b) return std::nullopt;
  return xml::utf8_lossy(*b);
}

bool is_name(const PdfObject& o, std::string_view name) {
  auto t = name_text(o);
  return t && *t == name;
}

DecodedStream decode_stream(PdfObject stream, std::size_t limit, const OutputAllowance& allow) {
  DecodedStream r;
  BoundedSink sink(&r.bytes, limit, &allow);
  r.status = pipe_decoded(stream, sink);
  if (r.status != DecodeStatus::Ok) r.bytes.clear();
  return r;
}

DecodedLength decoded_length(PdfObject stream, std::size_t limit) {
  BoundedSink sink(nullptr, limit);
  const DecodeStatus status = pipe_decoded(stream, sink);
  return {status, sink.count(), sink.long_digits()};
}

bool has_long_digit_run(std::string_view bytes) {
  // A run of kLongDigitRun digits holds one of every kLongDigitRun positions:
  // only around such a position that holds a digit is the run measured.
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = kLongDigitRun - 1;
  while (i < n) {
    if (!is_ascii_digit(p[i])) {
      i += kLongDigitRun;
      continue;
    }
    std::size_t from = i;
    while (from > 0 && is_ascii_digit(p[from - 1])) --from;
    std::size_t to = i + 1;
    while (to < n && is_ascii_digit(p[to]) && to - from < kLongDigitRun) ++to;
    if (to - from >= kLongDigitRun) return true;
    i = to + kLongDigitRun;  // the next run starts after p[to], no digit
  }
  return false;
}

namespace {

bool is_regular(char c) { return std::strchr(" \t\r\n\f()<>[]{}/%", c) == nullptr && c != '\0'; }

// The entries one cross-reference stream's dictionary declares, the
// tokenizer standing after its object's "obj".
std::uint64_t entries_of_dictionary(const std::shared_ptr<InputSource>& input) {
  constexpr int kMaxTokens = 4096;
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  int depth = 0;
  std::string key;  // the name before a value at depth 1
  std::uint64_t size = 0;
  std::optional<std::uint64_t> indexed;
  auto count = [](const QPDFTokenizer::Token& t) -> std::uint64_t {
    std::uint64_t v = 0;
    const std::string& text = t.getValue();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // qpdf's object numbers are ints: no stream declares more.
    constexpr std::uint64_t kMost = std::numeric_limits<int>::max();
    return ec == std::errc() && end == text.data() + text.size() ? std::min(v, kMost) : 0;
  };
  for (int n = 0; n < kMaxTokens; ++n) {
    const QPDFTokenizer::Token t = tokenizer.readToken(input, "PDF", true);
    const auto type = t.getType();
    if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) break;
    if (type == QPDFTokenizer::tt_dict_open) {
      ++depth;
    } else if (type == QPDFTokenizer::tt_dict_close) {
      if (--depth <= 0) break;
    } else if (depth == 1 && type == QPDFTokenizer::tt_name && key.empty()) {
      key = t.getValue();
      continue;
    } else if (depth == 1 && key == "/Size" && type == QPDFTokenizer::tt_integer) {
      size = count(t);
    } else if (depth == 1 && key == "/Index" && type == QPDFTokenizer::tt_array_open) {
      // Pairs of first object and count.
      std::uint64_t sum = 0;
      for (bool second = false; n < kMaxTokens; ++n, second = !second) {
        const QPDFTokenizer::Token e = tokenizer.readToken(input, "PDF", true);
        if (e.getType() != QPDFTokenizer::tt_integer) break;
        if (second) sum += count(e);
      }
      indexed = sum;
    }
    key.clear();
  }
  return indexed.value_or(size);
}

}  // namespace

std::uint64_t declared_xref_stream_entries(std::string_view pdf) {
  constexpr std::string_view kType = "/XRef";
  // How far before its type a dictionary may begin, and how many are read.
  constexpr std::size_t kBefore = 4096;
  constexpr int kMaxStreams = 1000;
  std::uint64_t entries = 0;
  try {
    const BytesInput bytes(pdf);
    const auto& input = bytes.source();
    int streams = 0;
    for (auto at = pdf.find(kType); at != std::string_view::npos && streams < kMaxStreams;
         at = pdf.find(kType, at + kType.size())) {
      const std::size_t after = at + kType.size();
      if (after < pdf.size() && is_regular(pdf[after])) continue;  // /XRefStm and the like
      const std::size_t from = at > kBefore ? at - kBefore : 0;
      const auto obj = pdf.rfind("obj", at);
      if (obj == std::string_view::npos || obj < from) continue;
      ++streams;
      const std::size_t dictionary = obj + 3;
      input->seek(static_cast<qpdf_offset_t>(dictionary), SEEK_SET);
      entries += entries_of_dictionary(input);
    }
  } catch (const std::exception&) {
  }
  return entries;
}

std::optional<std::string> oversized_integers_as_reals(std::string_view pdf) {
  if (!has_long_digit_run(pdf)) return std::nullopt;
  std::optional<std::string> out;
  try {
    const BytesInput bytes(pdf);
    const auto& input = bytes.source();
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    for (;;) {
      const QPDFTokenizer::Token t = tokenizer.readToken(input, "PDF", true);
      const auto type = t.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      if (type == QPDFTokenizer::tt_word && t.getValue() == "stream") {
        // The data is no PDF syntax: go on after its end.
        const auto from = static_cast<std::size_t>(input->tell());
        const auto end = pdf.find("endstream", from);
        if (end == std::string_view::npos) break;
        const std::size_t after = end + 9;
        input->seek(static_cast<qpdf_offset_t>(after), SEEK_SET);
        continue;
      }
      if (type != QPDFTokenizer::tt_integer) continue;
      std::string_view digits = t.getValue();
      if (digits.size() < kLongDigitRun) continue;
      if (digits.front() == '+') digits.remove_prefix(1);
      long long value = 0;
      if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc::result_out_of_range)
        continue;
      if (!out) out.emplace(pdf);
      const auto at = static_cast<std::size_t>(input->getLastOffset()) + t.getValue().size() - 1;
      if (at < out->size()) (*out)[at] = '.';
    }
  } catch (const std::exception&) {
    // What was found so far is written; qpdf judges the rest.
  }
  return out;
}

std::optional<std::string> stored_stream_prefix(PdfObject stream, std::size_t limit, const OutputAllowance& allow) {
  std::string out;
  BoundedSink sink(&out, limit, &allow);
  bool ok = false;
  try {
    if (!stream.isStream()) return std::nullopt;
    bool attempted = false;
    ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_none, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok && !sink.over()) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> stored_stream_length(PdfObject stream) {
  BoundedSink sink(nullptr, UINT64_MAX);
  try {
    if (!stream.isStream()) return std::nullopt;
    bool attempted = false;
    if (!stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_none, true, false)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return sink.count();
}

}  // namespace lr
