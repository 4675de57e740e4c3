// The Internet mail reader on GMime. GMime parses the whole structure in one
// go; it stops nesting multiparts and attached messages by itself (some
// hundred levels), but not the number of parts, boundaries or header lines,
// so the bytes are measured first (bounded_for_parsing). The part walk is a
// loop with its own stack.
#include <glib.h>
#include <gmime/gmime.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/msg/mail.h"
#include "core/lib/text.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

// Bounds of what is handed to the parser.
constexpr std::size_t kMaxDelimiterLines = 10000;  // lines starting with "--": at most so many parts
// Multiparts declared: the parser compares every "--" line with each open
// boundary, so their product is what must stay small.
constexpr std::size_t kMaxBoundaries = 1000;
constexpr std::size_t kMaxHeaderBlockBytes = 1048576;  // one header block
constexpr std::size_t kMaxHeaderBytes = 16777216;      // all header blocks of the mail
constexpr std::size_t kMaxHeaderLines = 100000;        // all header lines of the mail
constexpr std::size_t kMaxReadChunk = 65536;

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Holds one GObject reference.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* q) : p(q) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

struct GFreeText {
  char* p;
  ~GFreeText() { g_free(p); }
};

bool starts_with_ci(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && ascii_eq_ignore_case(line.substr(0, prefix.size()), prefix);
}

// A cheap pass over the lines that over-counts what the parser will build:
// every line starting with "--" may open a part, and each part and attached
// message opens a header block that ends at the first empty line. A block
// whose Content-Type names a message/ type is followed by the attached
// message's own headers.
bool bounded_for_parsing(std::string_view bytes) {
  std::size_t delimiters = 0, boundaries = 0, header_bytes = 0, header_lines = 0, block_bytes = 0;
  bool in_header = true, block_has_message = false, in_content_type = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.starts_with("--")) {
      if (++delimiters > kMaxDelimiterLines) return false;
      // A closing delimiter ("--b--") is followed by an epilogue, not headers.
      in_header = !(line.size() > 2 && trim_ws(line).ends_with("--"));
      block_bytes = 0;
      block_has_message = in_content_type = false;
      continue;
    }
    if (!in_header) continue;
    if (line.empty()) {
      in_header = block_has_message;
      block_bytes = 0;
      block_has_message = in_content_type = false;
      continue;
    }
    block_bytes += line.size();
    header_bytes += line.size();
    if (block_bytes > kMaxHeaderBlockBytes || header_bytes > kMaxHeaderBytes || ++header_lines > kMaxHeaderLines)
      return false;
    const bool folded = line.front() == ' ' || line.front() == '\t';
    if (!folded) in_content_type = starts_with_ci(line, "content-type:");
    if (in_content_type) {
      const std::string lower = ascii_lower(line);
      if (lower.find("message/") != std::string::npos) block_has_message = true;
      if (lower.find("boundary") != std::string::npos && ++boundaries > kMaxBoundaries) return false;
    }
  }
  return true;
}

// Base64 as Python's email package reads it: line breaks and other
// characters outside the alphabet are skipped, padding ends the data, and
// a last group of two or three characters (padding left out) still gives its
// bytes. Decoded in place.
void decode_base64_in_place(std::string& text) {
  auto in_alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  std::size_t kept = 0;
  for (const char c : text) {
    if (in_alphabet(c)) {
      text[kept++] = c;
    } else if (c == '=' && kept % 4 >= 2) {
      break;
    }
  }
  if (kept % 4 == 1) --kept;  // a single character holds no whole byte
  text.resize(kept);
  if (kept % 4 != 0) text.append(4 - kept % 4, '=');
  if (text.empty()) return;
  gsize length = 0;
  g_base64_decode_inplace(text.data(), &length);
  text.resize(length);
}

// Encoded words (RFC 2047) in base64 written as the same bytes in Q form.
// GMime joins the text of adjacent words of one charset before it decodes
// them, which loses everything after a base64 word's padding, and it drops
// the bytes of an unpadded last group; Q text joins without loss.
std::string b_words_as_q(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = text.find("=?", i);
    if (at == std::string_view::npos) break;
    // =?charset?B?payload?= with no blank or "?" inside its parts
    const std::size_t q1 = text.find('?', at + 2);
    const bool b_word = q1 != std::string_view::npos && q1 > at + 2 && q1 + 2 < text.size() &&
                        (text[q1 + 1] == 'B' || text[q1 + 1] == 'b') && text[q1 + 2] == '?';
    const std::size_t close = b_word ? text.find("?=", q1 + 3) : std::string_view::npos;
    auto has_blank = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k)
        if (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n') return true;
      return false;
    };
    if (close == std::string_view::npos || has_blank(at + 2, close)) {
      out.append(text.substr(i, at + 2 - i));
      i = at + 2;
      continue;
    }
    std::string bytes(text.substr(q1 + 3, close - q1 - 3));
    decode_base64_in_place(bytes);
    out.append(text.substr(i, q1 + 1 - i));
    out += "Q?";
    static const char* hex = "0123456789ABCDEF";
    for (const char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      out += '=';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
    out += "?=";
    i = close + 2;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// A date header without its comments and with the blanks around the colons
// of the time taken out, which the obsolete syntax allows and GMime misreads
// (it would take "09 : 55 : 06" as 09:00:00).
std::string plain_date(std::string_view text) {
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth > 0) {
      if (c == '\\') ++i;
      else if (c == '(') ++depth;
      else if (c == ')') --depth;
      if (depth == 0) out += ' ';
    } else if (c == '(') {
      depth = 1;
    } else {
      out += c;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == ' ' || c == '\t') {
      std::size_t j = i;
      while (j < out.size() && (out[j] == ' ' || out[j] == '\t')) ++j;
      if (j < out.size() && out[j] == ':') {
        i = j - 1;
        continue;
      }
      if (!joined.empty() && joined.back() == ':') {
        i = j - 1;
        continue;
      }
    }
    joined += c;
  }
  return joined;
}

// The last header of that name in the object's list; null when there is none.
GMimeHeader* last_header(GMimeObject* obj, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  if (!list) return nullptr;
  GMimeHeader* found = nullptr;
  const int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hn = h ? g_mime_header_get_name(h) : nullptr;
    if (hn && g_ascii_strcasecmp(hn, name) == 0) found = h;
  }
  return found;
}

// GMime's copy of a header value ends at its first NUL byte. The value as the
// mail holds it, from the colon to the end of the field (lines that continue
// it start with a blank, as the parser reads them), without NUL bytes;
// nullopt when the copy is not cut by one.
std::optional<std::string> value_past_nul(GMimeHeader* h, std::string_view copy, std::string_view mail) {
  const gint64 offset = g_mime_header_get_offset(h);
  const char* name = g_mime_header_get_raw_name(h);
  if (!name || offset < 0 || static_cast<std::uint64_t>(offset) >= mail.size()) return std::nullopt;
  const std::string_view field_name = name;
  const std::size_t colon = static_cast<std::size_t>(offset) + field_name.size();
  const std::size_t start = colon + 1, cut = start + copy.size();
  if (cut >= mail.size() || mail[cut] != '\0' ||
      mail.substr(static_cast<std::size_t>(offset), field_name.size()) != field_name || mail[colon] != ':' ||
      mail.substr(start, copy.size()) != copy)
    return std::nullopt;
  std::size_t end = cut;
  do {
    end = mail.find('\n', end);
    end = end == std::string_view::npos ? mail.size() : end + 1;
  } while (end < mail.size() && (mail[end] == ' ' || mail[end] == '\t'));
  std::string value(mail.substr(start, end - start));
  std::erase(value, '\0');
  return value;
}

// The header's value unfolded and trimmed; nullopt when absent. With the
// mail's bytes, a value is read past NUL bytes.
std::optional<std::string> raw_value(GMimeObject* obj, const char* name, std::string_view mail = {}) {
  GMimeHeader* h = last_header(obj, name);
  const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
  if (!raw) return std::nullopt;
  const std::optional<std::string> whole = mail.empty() ? std::nullopt : value_past_nul(h, raw, mail);
  GFreeText unfolded{g_mime_utils_header_unfold(whole ? whole->c_str() : raw)};
  return std::string(trim_ws(unfolded.p ? unfolded.p : ""));
}

std::optional<std::string> non_empty(const std::string& s) {
  std::string t(trim_ws(s));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> decoded_subject(GMimeObject* msg, GMimeParserOptions* options) {
  auto raw = raw_value(msg, "Subject");
  if (!raw) return std::nullopt;
  raw = b_words_as_q(*raw);
  GFreeText text{g_mime_utils_header_decode_text(options, raw->c_str())};
  return non_empty(xml::utf8_lossy(text.p ? text.p : ""));
}

void append_address_texts(InternetAddressList* list, std::vector<std::string>& out) {
  // Groups are flattened into their members; a group inside a group (not
  // allowed, but parsable) is followed only so far.
  struct Level {
    InternetAddressList* list;
    int index;
  };
  std::vector<Level> stack{{list, 0}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.index >= internet_address_list_length(top.list)) {
      stack.pop_back();
      continue;
    }
    InternetAddress* a = internet_address_list_get_address(top.list, top.index++);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
      if (members && stack.size() < 8) stack.push_back({members, 0});
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    const char* name = internet_address_get_name(a);
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    const std::string n(trim_ws(xml::utf8_lossy(name ? name : "")));
    const std::string m(trim_ws(xml::utf8_lossy(addr ? addr : "")));
    if (!n.empty() && !m.empty()) out.push_back(std::string(n).append(" <").append(m).append(">"));
    else if (!n.empty()) out.push_back(n);
    else if (!m.empty()) out.push_back(m);
  }
}

std::optional<std::string> address_text(GMimeObject* msg, const char* header, GMimeParserOptions* options) {
  auto raw = raw_value(msg, header);
  if (!raw) return std::nullopt;
  raw = b_words_as_q(*raw);
  Ref<InternetAddressList> list(internet_address_list_parse(options, raw->c_str()));
  if (!list) return std::nullopt;
  std::vector<std::string> texts;
  append_address_texts(list.get(), texts);
  if (texts.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& t : texts) joined += (joined.empty() ? "" : ", ") + t;
  return joined;
}

std::optional<std::string> date_text(GMimeObject* msg) {
  auto raw = raw_value(msg, "Date");
  if (!raw) return std::nullopt;
  GDateTime* dt = g_mime_utils_header_decode_date(plain_date(*raw).c_str());
  if (!dt) return std::nullopt;
  std::string out =
      date_time_text(g_date_time_get_year(dt), g_date_time_get_month(dt), g_date_time_get_day_of_month(dt),
                     g_date_time_get_hour(dt), g_date_time_get_minute(dt), g_date_time_get_second(dt));
  const GTimeSpan offset = g_date_time_get_utc_offset(dt);
  g_date_time_unref(dt);
  const long long minutes = (offset < 0 ? -offset : offset) / G_TIME_SPAN_MINUTE;
  if (minutes == 0) return out + "Z";
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out + zone;
}

// The type and subtype of a Content-Type value as written; the subtype is
// empty when the value has none.
std::pair<std::string_view, std::string_view> type_and_subtype(std::string_view value) {
  value = value.substr(0, value.find(';'));
  const std::size_t slash = value.find('/');
  const std::string_view type = trim_ws(value.substr(0, slash));
  const std::string_view subtype =
      slash == std::string_view::npos ? std::string_view{} : trim_ws(value.substr(slash + 1));
  return {type, subtype};
}

// "type/subtype" in lower case from the last Content-Type header; "type/"
// without subtype, empty without header.
std::string media_type(GMimeObject* part) {
  auto raw = raw_value(part, "Content-Type");
  if (!raw) return {};
  const auto [type, subtype] = type_and_subtype(*raw);
  return ascii_lower(type) + "/" + ascii_lower(subtype);
}

// A parameter of a Content-Disposition or Content-Type value as GMime reads
// it; the charset is there when the value was written percent-encoded after
// a charset (RFC 2231).
struct ParameterRead {
  std::optional<std::string> value;
  std::optional<std::string> charset;
};

ParameterRead read_parameter(const std::string& raw, bool disposition, const char* param, GMimeParserOptions* options) {
  Ref<GMimeContentDisposition> d;
  Ref<GMimeContentType> t;
  Ref<GMimeParamList> params;
  GMimeParam* p = nullptr;
  if (disposition) {
    d.p = g_mime_content_disposition_parse(options, raw.c_str());
    if (d) p = g_mime_param_list_get_parameter(g_mime_content_disposition_get_parameters(d.get()), param);
  } else {
    t.p = g_mime_content_type_parse(options, raw.c_str());
    if (t) p = g_mime_param_list_get_parameter(g_mime_content_type_get_parameters(t.get()), param);
    // A type without subtype ("text; name=…") is replaced by
    // application/octet-stream without parameters: read them on their own.
    if (const std::size_t semi = raw.find(';');
        !p && type_and_subtype(raw).second.empty() && semi != std::string::npos) {
      params.p = g_mime_param_list_parse(options, raw.c_str() + semi + 1);
      p = params ? g_mime_param_list_get_parameter(params.get(), param) : nullptr;
    }
  }
  ParameterRead out;
  const char* value = p ? g_mime_param_get_value(p) : nullptr;
  if (!value) return out;
  out.value = value;
  const char* charset = g_mime_param_get_charset(p);
  if (charset && g_mime_param_get_encoding_method(p) == GMIME_PARAM_ENCODING_METHOD_RFC2231) out.charset = charset;
  return out;
}

// Whether a zero byte in text of the charset is the character NUL, not part of
// a wider character as in UTF-16: "a" is written in one byte. A charset that
// iconv does not know is read as the locale's, which is such a one.
bool zero_byte_is_nul(const std::string& charset) {
  if (charset.empty()) return true;
  gsize written = 0;
  GError* error = nullptr;
  GFreeText a{g_convert("a", 1, g_mime_charset_iconv_name(charset.c_str()), "UTF-8", nullptr, &written, &error)};
  if (!error) return written == 1;
  g_error_free(error);
  return true;
}

std::optional<std::string> header_parameter(GMimeObject* part, const char* header, const char* param,
                                            GMimeParserOptions* options, std::string_view mail) {
  auto raw = raw_value(part, header, mail);
  if (!raw) return std::nullopt;
  raw = b_words_as_q(*raw);
  const bool disposition = g_ascii_strcasecmp(header, "Content-Disposition") == 0;
  ParameterRead read = read_parameter(*raw, disposition, param, options);
  // Percent-encoded, "%00" is a zero byte, at which GMime's decoded value
  // ends. As "%01" it is kept, and left out with the other controls.
  if (read.charset && raw->find("%00") != std::string::npos && zero_byte_is_nul(*read.charset)) {
    std::string escaped = *raw;
    for (std::size_t at = escaped.find("%00"); at != std::string::npos; at = escaped.find("%00", at + 3))
      escaped[at + 2] = '1';
    read = read_parameter(escaped, disposition, param, options);
  }
  return read.value ? non_empty(xml::utf8_lossy(*read.value)) : std::nullopt;
}

// Parts given as attachments, parts with a file name, and every leaf that is
// not the text of the mail.
bool is_attachment_part(GMimeObject* part, const std::string& mime, bool named) {
  if (named) return true;
  if (auto disp = raw_value(part, "Content-Disposition"); disp && starts_with_ci(*disp, "attachment")) return true;
  return !(mime.empty() || mime == "text/plain" || mime == "text/html");
}

// Quoted-printable as Python's email package reads it: every line break of
// the text (CR LF, LF or CR) is one "\n", a "=" ending a line joins it to the
// next, "=XX" is the byte XX and any other "=" stays as written. The text
// ends at the last line, whose break belongs to the boundary.
std::string decode_quoted_printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += '\n';
      i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (c != '=') {
      out += c;
      ++i;
    } else if (i + 1 == text.size()) {
      ++i;  // a soft break at the very end
    } else if (text[i + 1] == '\r' || text[i + 1] == '\n') {
      i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 3 : 2;
    } else if (i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 3;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The bytes of a stream from its start.
std::string stream_bytes(GMimeStream* stream) {
  std::string out;
  if (const gint64 length = g_mime_stream_length(stream); length > 0) out.reserve(static_cast<std::size_t>(length));
  g_mime_stream_reset(stream);
  char buf[kMaxReadChunk];
  for (;;) {
    const gssize n = g_mime_stream_read(stream, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// The encoded text of a part. GMime cuts a part's text before the line
// break that precedes the next boundary line, but guesses that break's width
// from other lines: with mixed line ends it keeps a CR or cuts off the last
// character. When the text lies in the mail's own bytes, its end is set
// again from the bytes that follow it.
std::string encoded_text(GMimeStream* raw, std::string_view mail) {
  if (GMIME_IS_STREAM_MEM(raw)) {
    const GByteArray* array = GMIME_STREAM_MEM(raw)->buffer;
    const gint64 start = raw->bound_start, end = raw->bound_end;
    if (array && reinterpret_cast<const char*>(array->data) == mail.data() && start >= 0 && end >= start &&
        static_cast<std::uint64_t>(end) <= mail.size()) {
      const auto b = static_cast<std::size_t>(start);
      auto e = static_cast<std::size_t>(end);
      const std::size_t from = e > b ? e - 1 : e;
      const std::string_view near = mail.substr(from, 5);
      if (const std::size_t at = near.find("\n--"); at != std::string_view::npos) {
        e = from + at;
        if (e > b && mail[e - 1] == '\r') --e;
      }
      return std::string(mail.substr(b, e - b));
    }
  }
  return stream_bytes(raw);
}

// The transfer-decoded bytes of a leaf part, unchanged: a text part keeps its
// own charset so that its digest and its XML declaration stay true. Base64
// and quoted-printable are decoded here, as Python's email package does:
// GMime's filters drop the last bytes of unpadded base64.
std::string decoded_content(GMimePart* part, std::string_view mail) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (!wrapper) return {};
  GMimeStream* raw = g_mime_data_wrapper_get_stream(wrapper);
  if (!raw) return {};
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
  if (encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
    g_mime_stream_reset(raw);
    Ref<GMimeStream> filtered(g_mime_stream_filter_new(raw));
    Ref<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter.get());
    return stream_bytes(filtered.get());
  }
  std::string text = encoded_text(raw, mail);
  if (encoding == GMIME_CONTENT_ENCODING_BASE64) {
    decode_base64_in_place(text);
    return text;
  }
  if (encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) return decode_quoted_printable(text);
  return text;
}

// The attachment walk, depth first in the parser's order.
void read_eml_file(GMimeMessage* message, MailRead& out, GMimeParserOptions* options, std::string_view mail) {
  struct Item {
    GMimeObject* obj;
    int depth;
    std::uint64_t message_no;
  };
  std::uint64_t counter = 0;
  std::vector<Item> stack;
  if (GMimeObject* body = g_mime_message_get_mime_part(message)) stack.push_back({body, 0, 0});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (GMIME_IS_MULTIPART(item.obj)) {
      GMimeMultipart* mp = GMIME_MULTIPART(item.obj);
      for (int i = g_mime_multipart_get_count(mp) - 1; i >= 0; --i)
        if (GMimeObject* child = g_mime_multipart_get_part(mp, i))
          stack.push_back({child, item.depth, item.message_no});
      continue;
    }
    if (GMIME_IS_MESSAGE_PART(item.obj)) {
      if (item.depth >= kMaxMailDepth) continue;
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(item.obj));
      ++counter;
      if (GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr)
        stack.push_back({body, item.depth + 1, counter});
      continue;
    }
    if (!GMIME_IS_PART(item.obj)) continue;
    std::string mime = media_type(item.obj);
    std::optional<std::string> name = header_parameter(item.obj, "Content-Disposition", "filename", options, mail);
    if (!name) name = header_parameter(item.obj, "Content-Type", "name", options, mail);
    if (!is_attachment_part(item.obj, mime, name.has_value())) continue;
    std::string content = decoded_content(GMIME_PART(item.obj), mail);
    add_mail_attachment(out, name ? std::move(*name) : default_attachment_name(out.info), std::move(mime),
                        std::move(content), item.message_no);
  }
}

GMimeParserOptions* parser_options() {
  static GMimeParserOptions* options = [] {
    GMimeParserOptions* o = g_mime_parser_options_new();
    // 8-bit header text that is not UTF-8 is taken as Windows-1252.
    const char* charsets[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(o, charsets);
    return o;
  }();
  return options;
}

}  // namespace

std::optional<MailRead> read_eml(std::string_view bytes) {
  if (bytes.size() > 0xFFFFFFFFu || !bounded_for_parsing(bytes)) return std::nullopt;
  init_gmime();
  GMimeParserOptions* options = parser_options();

  // The parser reads the caller's bytes in place: the array only lends them
  // (freed without its data below) and the stream neither owns nor writes it.
  static char empty = 0;
  char* data = bytes.empty() ? &empty : const_cast<char*>(bytes.data());
  GByteArray* array = g_byte_array_new_take(reinterpret_cast<guint8*>(data), bytes.size());
  MailRead out;
  bool ok = false;
  {
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(array));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (message) {
      GMimeObject* top = GMIME_OBJECT(message.get());
      out.info.subject = decoded_subject(top, options);
      out.info.from = address_text(top, "From", options);
      out.info.to = address_text(top, "To", options);
      out.info.date = date_text(top);
      read_eml_file(message.get(), out, options, bytes);
      ok = true;
    }
  }
  g_byte_array_free(array, FALSE);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace lr
