/*
 * Builds ICU sets for the escapes, categories and blocks of a pattern, widens a set by case
 * variants and prints it as an RE2 class. The escape sets and the case table are made on first use
 * and kept in function-local statics, so later calls only read them. A set from property_set can
 * still hold surrogates, U+FFFE and U+FFFF; append_re2_class takes them out at the end. Case
 * variants have to be added before append_re2_class runs, since its result is plain text.
 */
#include "core/regex/char_sets.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace lr::regex_detail {
namespace {

// Takes a copy, so the caller's set stays as it was. The removal has to come before freeze,
// because ICU ignores changes to a frozen set.
icu::UnicodeSet frozen(icu::UnicodeSet set) {
  set.removeAll(non_xml_chars());
  set.freeze();
  return set;
}

// The mask has one bit per general category, so one call can join several, as \w does with P, Z
// and C. An ICU error gives an empty set, which the caller cannot tell from an empty category.
icu::UnicodeSet category_set(uint32_t mask) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, static_cast<int32_t>(mask), status);
  return U_SUCCESS(status) ? set : icu::UnicodeSet();
}

// NameStartChar and NameChar of XML 1.0 (fifth edition), the newer and wider
// definition; every name character of the older editions is included.
icu::UnicodeSet name_start_chars() {
  icu::UnicodeSet s;
  s.add(':').add('A', 'Z').add('_').add('a', 'z');
  s.add(0xC0, 0xD6).add(0xD8, 0xF6).add(0xF8, 0x2FF).add(0x370, 0x37D).add(0x37F, 0x1FFF);
  s.add(0x200C, 0x200D).add(0x2070, 0x218F).add(0x2C00, 0x2FEF).add(0x3001, 0xD7FF);
  s.add(0xF900, 0xFDCF).add(0xFDF0, 0xFFFD).add(0x10000, 0xEFFFF);
  return s;
}

icu::UnicodeSet name_chars() {
  icu::UnicodeSet s = name_start_chars();
  s.add('-').add('.').add('0', '9').add(0xB7).add(0x300, 0x36F).add(0x203F, 0x2040);
  return s;
}

// Full mapping in the root locale (""), so the result does not depend on the system's language and
// may be longer than its source: ß in upper case is SS. If ICU fails, c itself comes back, as if
// it had no mapping.
std::u16string map_case(UChar32 c, bool upper) {
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, c);
  UChar dst[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = upper ? u_strToUpper(dst, 16, src, len, "", &status) : u_strToLower(dst, 16, src, len, "", &status);
  if (U_FAILURE(status) || n > 16) return std::u16string(src, static_cast<size_t>(len));
  return std::u16string(dst, static_cast<size_t>(n));
}

struct CaseTable {
  // Each character that has other case variants, with those variants.
  std::vector<std::pair<UChar32, std::vector<UChar32>>> entries;
};

// Groups characters by equal lower-case and by equal upper-case forms. Example: k, K and the
// Kelvin sign U+212A share the lower-case form k, so each gets the other two as variants, although
// the Kelvin sign is its own upper-case form.
const CaseTable& case_table() {
  static const CaseTable table = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet universe;
    universe.applyIntPropertyValue(UCHAR_CHANGES_WHEN_CASEMAPPED, 1, status);
    // Single-character images of a mapping can themselves be unchanged by
    // both mappings (they still are variants of their source).
    icu::UnicodeSet images;
    for (int32_t r = 0; r < universe.getRangeCount(); ++r) {
      for (UChar32 c = universe.getRangeStart(r); c <= universe.getRangeEnd(r); ++c) {
        for (bool upper : {false, true}) {
          std::u16string m = map_case(c, upper);
          int32_t i = 0;
          UChar32 d;
          U16_NEXT(m.data(), i, static_cast<int32_t>(m.size()), d);
          // i at the end means the mapping is a single code point. For ß in upper case i stops at
          // 1 of 2, so SS adds no image.
          if (i == static_cast<int32_t>(m.size())) images.add(d);
        }
      }
    }
    // Joined only after the loop: adding to universe inside it would shift the ranges being
    // walked.
    universe.addAll(images);
    std::map<std::u16string, std::vector<UChar32>> by_lower, by_upper;
    std::vector<std::pair<UChar32, std::pair<std::u16string, std::u16string>>> keys;
    // Walks in ascending order, which leaves entries sorted for the binary search in
    // add_case_variants.
    for (int32_t r = 0; r < universe.getRangeCount(); ++r) {
      for (UChar32 c = universe.getRangeStart(r); c <= universe.getRangeEnd(r); ++c) {
        std::u16string lo = map_case(c, false), up = map_case(c, true);
        by_lower[lo].push_back(c);
        by_upper[up].push_back(c);
        keys.push_back({c, {lo, up}});
      }
    }
    CaseTable t;
    for (const auto& [c, k] : keys) {
      icu::UnicodeSet v;
      for (UChar32 d : by_lower[k.first]) v.add(d);
      for (UChar32 d : by_upper[k.second]) v.add(d);
      // c is in both of its own groups and would otherwise be listed as its own variant.
      v.remove(c);
      if (v.isEmpty()) continue;
      std::vector<UChar32> list;
      for (int32_t r = 0; r < v.getRangeCount(); ++r)
        for (UChar32 d = v.getRangeStart(r); d <= v.getRangeEnd(r); ++d) list.push_back(d);
      t.entries.push_back({c, std::move(list)});
    }
    return t;
  }();
  return table;
}

struct CategoryName {
  const char* name;
  uint32_t mask;
};

// The category names the dialect admits; Cs is left out on purpose.
constexpr CategoryName kCategories[] = {
    {"L", U_GC_L_MASK},   {"Lu", U_GC_LU_MASK}, {"Ll", U_GC_LL_MASK}, {"Lt", U_GC_LT_MASK}, {"Lm", U_GC_LM_MASK},
    {"Lo", U_GC_LO_MASK}, {"M", U_GC_M_MASK},   {"Mn", U_GC_MN_MASK}, {"Mc", U_GC_MC_MASK}, {"Me", U_GC_ME_MASK},
    {"N", U_GC_N_MASK},   {"Nd", U_GC_ND_MASK}, {"Nl", U_GC_NL_MASK}, {"No", U_GC_NO_MASK}, {"P", U_GC_P_MASK},
    {"Pc", U_GC_PC_MASK}, {"Pd", U_GC_PD_MASK}, {"Ps", U_GC_PS_MASK}, {"Pe", U_GC_PE_MASK}, {"Pi", U_GC_PI_MASK},
    {"Pf", U_GC_PF_MASK}, {"Po", U_GC_PO_MASK}, {"Z", U_GC_Z_MASK},   {"Zs", U_GC_ZS_MASK}, {"Zl", U_GC_ZL_MASK},
    {"Zp", U_GC_ZP_MASK}, {"S", U_GC_S_MASK},   {"Sm", U_GC_SM_MASK}, {"Sc", U_GC_SC_MASK}, {"Sk", U_GC_SK_MASK},
    {"So", U_GC_SO_MASK}, {"C", U_GC_C_MASK},   {"Cc", U_GC_CC_MASK}, {"Cf", U_GC_CF_MASK}, {"Co", U_GC_CO_MASK},
    {"Cn", U_GC_CN_MASK},
};

}  // namespace

const icu::UnicodeSet& non_xml_chars() {
  static const icu::UnicodeSet set = [] {
    icu::UnicodeSet s(0xD800, 0xDFFF);
    s.add(0xFFFE, 0xFFFF);
    s.freeze();
    return s;
  }();
  return set;
}

// The first call builds all five sets, whichever letter it asks for. The pointers stay valid until
// the program ends and are not the caller's to delete.
const icu::UnicodeSet* multi_char_escape_set(char32_t letter) {
  static const icu::UnicodeSet s = frozen(icu::UnicodeSet().add(' ').add('\t').add('\n').add('\r'));
  static const icu::UnicodeSet i = frozen(name_start_chars());
  static const icu::UnicodeSet c = frozen(name_chars());
  static const icu::UnicodeSet d = frozen(category_set(U_GC_ND_MASK));
  static const icu::UnicodeSet w =
      frozen(icu::UnicodeSet(0, 0x10FFFF).removeAll(category_set(U_GC_P_MASK | U_GC_Z_MASK | U_GC_C_MASK)));
  switch (letter) {
    case 's': return &s;
    case 'i': return &i;
    case 'c': return &c;
    case 'd': return &d;
    case 'w': return &w;
    default: return nullptr;
  }
}

// "IsBasicLatin" is looked up as block "BasicLatin", anything else as a category with exact case.
// A bare "Is" is too short for a block and fails as a category. An unknown name leaves out
// untouched.
bool property_set(std::u32string_view name, icu::UnicodeSet& out) {
  std::string ascii;
  for (char32_t ch : name) {
    if (ch > 0x7F) return false;
    ascii.push_back(static_cast<char>(ch));
  }
  if (ascii.size() > 2 && ascii.compare(0, 2, "Is") == 0) {
    std::string block = ascii.substr(2);
    for (char ch : block) {
      // Blanks and '_' are refused here, since ICU would skip them and accept more spellings.
      bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
      if (!ok) return false;
    }
    // ICU compares block names loosely (case, blanks, '-' and '_' ignored),
    // which also accepts the older names such as "Greek".
    int32_t value = u_getPropertyValueEnum(UCHAR_BLOCK, block.c_str());
    if (value <= 0) return false;  // unknown, or "No_Block"
    UErrorCode status = U_ZERO_ERROR;
    out.clear();
    out.applyIntPropertyValue(UCHAR_BLOCK, value, status);
    return U_SUCCESS(status);
  }
  for (const auto& cat : kCategories) {
    if (ascii == cat.name) {
      out = category_set(cat.mask);
      return true;
    }
  }
  return false;
}

// set must not be frozen, or the additions have no effect.
void add_case_variants(icu::UnicodeSet& set) {
  const auto& entries = case_table().entries;  // sorted by character
  // The copy keeps the walk independent of the additions, so variants of newly added characters
  // are not followed.
  const icu::UnicodeSet original(set);
  auto add_variants_of = [&](const std::pair<UChar32, std::vector<UChar32>>& e) {
    for (UChar32 d : e.second) set.add(d);
  };
  if (original.size() <= 64) {
    // Small sets (single characters above all): look each member up.
    for (int32_t r = 0; r < original.getRangeCount(); ++r) {
      for (UChar32 c = original.getRangeStart(r); c <= original.getRangeEnd(r); ++c) {
        auto it = std::lower_bound(entries.begin(), entries.end(), c,
                                   [](const auto& e, UChar32 key) { return e.first < key; });
        if (it != entries.end() && it->first == c) add_variants_of(*it);
      }
    }
    return;
  }
  // For larger sets one pass over the table replaces a search per member; the result is the same.
  for (const auto& e : entries) {
    if (original.contains(e.first)) add_variants_of(e);
  }
}

// Writes code points as hexadecimal escapes, so ']', '-' or '^' need no quoting: A to Z with '_'
// becomes [\x{41}-\x{5A}\x{5F}].
void append_re2_class(const icu::UnicodeSet& input, std::string& out) {
  icu::UnicodeSet set(input);
  set.removeAll(non_xml_chars());
  if (set.isEmpty()) {
    out += "[^\\x00-\\x{10FFFF}]";
    return;
  }
  // The longest text, \x{10FFFF}-\x{10FFFF}, takes 21 characters and the terminator.
  char buf[32];
  out += '[';
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    UChar32 a = set.getRangeStart(r), b = set.getRangeEnd(r);
    if (a == b) std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(a));
    else std::snprintf(buf, sizeof buf, "\\x{%X}-\\x{%X}", static_cast<unsigned>(a), static_cast<unsigned>(b));
    out += buf;
  }
  out += ']';
}

}  // namespace lr::regex_detail
