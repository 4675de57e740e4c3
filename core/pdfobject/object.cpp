#include "core/pdfobject/object.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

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
  return {status, sink.count()};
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
