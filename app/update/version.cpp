/*
 * Decides whether the feed's version is newer than the running one. Both texts are split into
 * numbers, pre-release and build identifiers, which are then compared from the most to the least
 * significant part. If either text does not parse, the comparison reports a separate value and the
 * decision falls back to comparing the plain texts. The parsed form only points into the texts it
 * was given, so these must outlive it.
 */
#include "app/update/version.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lr_version.h"

namespace lr {

namespace {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
  std::vector<std::string_view> build;
};

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Refuses leading zeros and values beyond 64 bits instead of wrapping: "0" passes, "01" does not.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying. With v = 1844674407370955161 a next digit 5 just fits, as (max -
    // 5) / 10 equals v; for 6 the quotient is one less and the number is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Splits at the dots: "rc.1" gives "rc" and "1". An empty piece refuses the whole list, so "rc..1"
// and a bare trailing "-" or "+" make the version invalid.
std::optional<std::vector<std::string_view>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return std::nullopt;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return std::nullopt;
    }
    // Lets compare_identifier take the longer number as the larger. "0" and "0a" pass, "01" does
    // not.
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.push_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::optional<SemVer> parse(std::string_view s) {
  SemVer v;
  // The build part must come off first, because it may contain hyphens: in "1.0.0+a-b" the hyphen
  // starts no pre-release.
  std::size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(s.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    s = s.substr(0, plus);
  }
  std::size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(s.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    s = s.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int n = 0; n < 3; ++n) {
    std::size_t dot = s.find('.');
    if ((n < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto num = number(s.substr(0, dot));
    if (!num) return std::nullopt;
    *parts[n] = *num;
    s = n < 2 ? s.substr(dot + 1) : std::string_view();
  }
  return v;
}

int cmp(auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; }

int compare_identifier(std::string_view a, std::string_view b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Numbers of any length are compared without conversion: the shorter is smaller (9 before 10),
    // and at equal length text order is number order.
    if (a.size() != b.size()) return cmp(a.size(), b.size());
    return cmp(a.compare(b), 0);
  }
  // A numeric identifier ranks below one with letters: "1" comes before "alpha".
  if (na != nb) return na ? -1 : 1;
  return cmp(a.compare(b), 0);
}

// Build identifiers may carry leading zeros: 0 < 00 < 1 < 01 < 2 < 10.
int compare_build_identifier(std::string_view a, std::string_view b) {
  if (!all_digits(a) || !all_digits(b)) return compare_identifier(a, b);
  // For a text of zeros alone the search finds nothing, and min turns that into the full length:
  // "00" counts two zeros and leaves an empty rest.
  const std::size_t za = std::min(a.find_first_not_of('0'), a.size());
  const std::size_t zb = std::min(b.find_first_not_of('0'), b.size());
  const std::string_view ra = a.substr(za), rb = b.substr(zb);
  if (ra.size() != rb.size()) return cmp(ra.size(), rb.size());
  if (int c = cmp(ra.compare(rb), 0)) return c;
  // Equal in value, so the count of leading zeros decides: "1" before "01".
  return cmp(za, zb);
}

}  // namespace

// Gives -1, 0 or 1, or 2 when either text is no valid version. Callers must test for 2 first, as
// it would otherwise pass for "greater".
int compare_semver(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x || !y) return 2;
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // A version without a pre-release part is the higher: 1.0.0 comes after 1.0.0-rc.
  if (x->pre.empty() != y->pre.empty()) return cmp(x->pre.empty(), y->pre.empty());
  for (std::size_t n = 0; n < x->pre.size() && n < y->pre.size(); ++n)
    if (int c = compare_identifier(x->pre[n], y->pre[n])) return c;
  // When all shared identifiers are equal, the longer list wins: 1.0.0-rc.1 comes after 1.0.0-rc.
  if (int c = cmp(x->pre.size(), y->pre.size())) return c;
  // Build metadata breaks the last tie, so that a rebuild of the same version
  // (1.0.4+7) is offered over the plain release.
  if (x->build.empty() != y->build.empty()) return cmp(y->build.empty(), x->build.empty());
  for (std::size_t n = 0; n < x->build.size() && n < y->build.size(); ++n)
    if (int c = compare_build_identifier(x->build[n], y->build[n])) return c;
  return cmp(x->build.size(), y->build.size());
}

bool is_newer_version(std::string_view feed_version, std::string_view running) {
  std::string_view stripped = feed_version;
  while (!stripped.empty() && stripped.front() == 'v') stripped.remove_prefix(1);
  // Only the feed's text loses its leading "v"; the running version is taken as it is.
  int c = compare_semver(stripped, running);
  if (c != 2) return c > 0;
  // std::string_view compares as unsigned bytes (char_traits<char>::lt).
  return feed_version.compare(running) > 0;
}

bool is_newer_version(std::string_view feed_version) { return is_newer_version(feed_version, kProgramVersion); }

}  // namespace lr
