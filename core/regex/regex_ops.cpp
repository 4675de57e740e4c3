// Compiled-pattern cache and the matching functions on top of RE2.

#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <re2/re2.h>

#include "core/regex/xsd_regex.h"

namespace lr {
namespace {

constexpr std::size_t kCacheEntries = 128;
// The budget holds per pattern, so a full cache may reach 128 times 8 MiB, or 1 GiB. A pattern
// whose program does not fit fails in compile.
constexpr int64_t kRe2MaxMem = 8 << 20;  // program and DFA cache of one pattern

// U+FFFF, which no compiled pattern can consume (see char_sets.h).
constexpr std::string_view kEndMarker = "\xEF\xBF\xBF";

// Immutable once compile has returned it, so threads can share one object. matches_empty is worked
// out once here, because scan, replace and tokenize refuse such patterns on each call.
struct Compiled {
  std::unique_ptr<RE2> re;
  bool multiline = false;
  bool literal_replacement = false;
  bool matches_empty = false;
};

using CompiledPtr = std::shared_ptr<const Compiled>;

// Least-recently-used cache. map_ and order_ hold the same keys, and each map entry keeps the
// iterator of its key in order_, so a hit moves to the front without a search.
class Cache {
 public:
  CompiledPtr find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    // splice relinks the node and keeps its iterator valid, so the map entry needs no update.
    order_.splice(order_.begin(), order_, it->second.second);
    return it->second.first;
  }

  void put(const std::string& key, CompiledPtr value) {
    std::lock_guard lock(mutex_);
    // Two threads may compile the same pattern at once, as compile runs outside the lock. The
    // first result stays; the second caller goes on using its own.
    if (map_.count(key)) return;
    order_.push_front(key);
    map_.emplace(key, std::make_pair(std::move(value), order_.begin()));
    while (map_.size() > kCacheEntries) {
      // The map entry goes first, because its key is read from the list node that pop_back
      // destroys. A caller still matching with the evicted pattern keeps it alive through its
      // shared_ptr.
      map_.erase(order_.back());
      order_.pop_back();
    }
  }

 private:
  // find needs the lock as well, since a hit reorders the list.
  std::mutex mutex_;
  std::list<std::string> order_;  // most recently used first
  std::unordered_map<std::string, std::pair<CompiledPtr, std::list<std::string>::iterator>> map_;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// In multi-line mode "$" must not hold at the very end of an input that ends
// with a newline; RE2's does. Appending a character that nothing can consume
// gives the wanted answer there and changes no other position.
std::string_view subject(const Compiled& c, std::string_view input, std::string& buffer) {
  if (!c.multiline || input.empty() || input.back() != '\n') return input;
  buffer.reserve(input.size() + kEndMarker.size());
  buffer.assign(input);
  buffer += kEndMarker;
  return buffer;
}

RegexResult<CompiledPtr> compile(std::string_view pattern, std::string_view flags) {
  std::string key;
  key.reserve(flags.size() + pattern.size() + 1);
  // The NUL keeps flags and pattern apart; without it flags "i" with pattern "mx" and flags "im"
  // with pattern "x" would share one entry.
  key.append(flags).push_back('\0');
  key.append(pattern);
  if (CompiledPtr hit = cache().find(key)) return hit;

  auto text = translate_xsd_regex(pattern, flags);
  // Errors are not cached, so a bad pattern is translated again at each call.
  if (!text) return Unexpected<RegexError>{text.error()};
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_max_mem(kRe2MaxMem);
  auto c = std::make_shared<Compiled>();
  c->re = std::make_unique<RE2>(*text, options);
  if (!c->re->ok()) {
    return Unexpected<RegexError>{
        RegexError{"FORX0002", "Der reguläre Ausdruck ist zu umfangreich für die Auswertung."}};
  }
  // Flag q cancels m here, so subject leaves the input of such a pattern unchanged.
  c->multiline = flags.find('m') != std::string_view::npos && flags.find('q') == std::string_view::npos;
  c->literal_replacement = flags.find('q') != std::string_view::npos;
  c->matches_empty = RE2::PartialMatch("", *c->re);
  CompiledPtr result = std::move(c);
  cache().put(key, result);
  return result;
}

RegexError empty_match_error() {
  return {"FORX0003",
          "Der reguläre Ausdruck passt auf die leere Zeichenkette und taugt daher nicht zum Ersetzen oder Zerlegen."};
}

RegexError too_large_error() {
  return {"FOER0000", "Das Ergebnis des regulären Ausdrucks überschreitet " +
                          std::to_string(kMaxRegexResultBytes / (1024 * 1024)) + " MiB."};
}

// Calls `on_match(match_pieces)` for each non-overlapping match; pieces[0] is
// the whole match, a piece with data()==nullptr took no part.
template <class F>
void for_each_match(const Compiled& c, std::string_view text, std::size_t limit, bool with_groups, F&& on_match) {
  // Without groups RE2 can answer from its DFA alone.
  const int groups = with_groups ? c.re->NumberOfCapturingGroups() : 0;
  // One piece for the whole match and one per group, matching the groups + 1 passed to Match.
  std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(groups) + 1);
  std::size_t pos = 0;
  while (pos <= limit) {
    // Passes the whole text with a start offset, not a shortened view, so that anchors still see
    // what precedes pos.
    if (!c.re->Match(text, pos, text.size(), RE2::UNANCHORED, pieces.data(), groups + 1)) break;
    if (!on_match(pieces)) break;
    std::size_t end = static_cast<std::size_t>(pieces[0].data() - text.data()) + pieces[0].size();
    if (pieces[0].empty()) ++end;  // cannot happen: empty matches are refused before
    pos = end;
  }
}

}  // namespace

// Unlike the other functions, accepts a pattern that matches the empty string, as nothing is cut
// or replaced here.
RegexResult<bool> regex_matches(std::string_view input, std::string_view pattern, std::string_view flags) {
  auto c = compile(pattern, flags);
  if (!c) return Unexpected<RegexError>{c.error()};
  std::string buffer;
  return RE2::PartialMatch(subject(**c, input, buffer), *(*c)->re);
}

RegexResult<std::vector<RegexMatch>> regex_scan(std::string_view input, std::string_view pattern,
                                                std::string_view flags) {
  auto c = compile(pattern, flags);
  if (!c) return Unexpected<RegexError>{c.error()};
  if ((*c)->matches_empty) return Unexpected<RegexError>{empty_match_error()};
  std::string buffer;
  std::string_view text = subject(**c, input, buffer);
  std::vector<RegexMatch> matches;
  for_each_match(**c, text, input.size(), true, [&](const std::vector<re2::StringPiece>& pieces) {
    // Spans are byte offsets, not character counts: in "äb" the b starts at 2.
    auto span = [&](const re2::StringPiece& p) {
      std::size_t b = static_cast<std::size_t>(p.data() - text.data());
      return RegexSpan{b, b + p.size()};
    };
    RegexMatch m;
    m.whole = span(pieces[0]);
    for (std::size_t g = 1; g < pieces.size(); ++g) {
      // A group that took no part becomes nullopt; one that matched nothing becomes an empty span.
      if (pieces[g].data() == nullptr) m.groups.emplace_back(std::nullopt);
      else m.groups.emplace_back(span(pieces[g]));
    }
    matches.push_back(std::move(m));
    return true;
  });
  return matches;
}

namespace {

// One piece of a parsed replacement: literal text or a group number.
struct ReplacementPart {
  std::string text;
  // 0 is the whole match, -1 literal text, and -2 a group the pattern lacks, which adds nothing
  // because its text is empty.
  int group = -1;
};

// The list begins and ends with a literal part, which may be empty, so parts.back() can take the
// next character.
RegexResult<std::vector<ReplacementPart>> parse_replacement(std::string_view r, int groups, bool literal) {
  std::vector<ReplacementPart> parts(1);
  if (literal) {
    parts[0].text.assign(r);
    return parts;
  }
  auto bad = [](std::string detail) {
    return Unexpected<RegexError>{RegexError{"FORX0004", "Ungültiger Ersetzungstext: " + std::move(detail)}};
  };
  for (std::size_t k = 0; k < r.size(); ++k) {
    char c = r[k];
    if (c == '\\') {
      if (k + 1 < r.size() && (r[k + 1] == '\\' || r[k + 1] == '$')) {
        parts.back().text += r[++k];
        continue;
      }
      // Reached for a backslash at the very end as well as before any other character.
      return bad("„\\“ muss vor „\\“ oder „$“ stehen.");
    }
    if (c != '$') {
      parts.back().text += c;
      continue;
    }
    std::size_t start = k + 1, end = start;
    while (end < r.size() && r[end] >= '0' && r[end] <= '9') ++end;
    if (end == start) return bad("auf „$“ muss eine Gruppennummer folgen.");
    // The longest prefix of the digits that names a group (or is a single
    // digit) is the number; the remaining digits are literal text.
    std::size_t len = 1;
    long n = r[start] - '0';
    // With 3 groups "$12" gives group 1 and the text "2"; with 12 groups it gives group 12.
    // Stopping once longer exceeds groups also keeps a long run of digits from overflowing n.
    while (start + len < end) {
      long longer = n * 10 + (r[start + len] - '0');
      if (longer > groups) break;
      n = longer;
      ++len;
    }
    parts.push_back({std::string(), n <= groups ? static_cast<int>(n) : -2});
    parts.push_back({std::string(r.substr(start + len, end - start - len)), -1});
    // The loop's ++k then lands on the first character after the digits.
    k = end - 1;
  }
  return parts;
}

}  // namespace

RegexResult<std::string> regex_replace(std::string_view input, std::string_view pattern, std::string_view replacement,
                                       std::string_view flags) {
  auto c = compile(pattern, flags);
  if (!c) return Unexpected<RegexError>{c.error()};
  const Compiled& re = **c;
  if (re.matches_empty) return Unexpected<RegexError>{empty_match_error()};
  auto parts = parse_replacement(replacement, re.re->NumberOfCapturingGroups(), re.literal_replacement);
  if (!parts) return Unexpected<RegexError>{parts.error()};
  std::string buffer;
  std::string_view text = subject(re, input, buffer);
  std::string out;
  std::size_t copied = 0;
  bool too_large = false;
  for_each_match(re, text, input.size(), true, [&](const std::vector<re2::StringPiece>& pieces) {
    std::size_t begin = static_cast<std::size_t>(pieces[0].data() - text.data());
    // Copies from input, not text. No match reaches into the end marker, so copied stays within
    // input.
    out.append(input.substr(copied, begin - copied));
    for (const auto& part : *parts) {
      if (part.group >= 0) {
        const auto& p = pieces[static_cast<std::size_t>(part.group)];
        if (p.data() != nullptr) out.append(p.data(), p.size());
      } else {
        out += part.text;
      }
    }
    copied = begin + pieces[0].size();
    // Tested after each match, so out can pass the limit by the output of one match before the
    // scan stops.
    if (out.size() > kMaxRegexResultBytes) too_large = true;
    return !too_large;
  });
  if (too_large) return Unexpected<RegexError>{too_large_error()};
  out.append(input.substr(copied));
  // The rest after the last match counts too; without a match that is the whole input.
  if (out.size() > kMaxRegexResultBytes) return Unexpected<RegexError>{too_large_error()};
  return out;
}

RegexResult<std::vector<std::string>> regex_tokenize(std::string_view input, std::string_view pattern,
                                                     std::string_view flags) {
  auto c = compile(pattern, flags);
  if (!c) return Unexpected<RegexError>{c.error()};
  const Compiled& re = **c;
  if (re.matches_empty) return Unexpected<RegexError>{empty_match_error()};
  std::vector<std::string> tokens;
  // Checked after compile, so a bad pattern is reported even for empty input.
  if (input.empty()) return tokens;
  std::string buffer;
  std::string_view text = subject(re, input, buffer);
  std::size_t copied = 0;
  for_each_match(re, text, input.size(), false, [&](const std::vector<re2::StringPiece>& pieces) {
    std::size_t begin = static_cast<std::size_t>(pieces[0].data() - text.data());
    tokens.emplace_back(input.substr(copied, begin - copied));
    copied = begin + pieces[0].size();
    return true;
  });
  // Runs even when nothing is left, so a separator at either end yields an empty token: ",a,,b"
  // split at "," gives "", "a", "" and "b", and "a," gives "a" and "".
  tokens.emplace_back(input.substr(copied));
  return tokens;
}

}  // namespace lr
