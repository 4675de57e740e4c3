#pragma once
// Character sets of the XML Schema regular-expression dialect, built on ICU so
// that categories, blocks and case variants follow one Unicode version.
// Internal to the regex module.

#include <string>
#include <string_view>

#include <unicode/uniset.h>

namespace lr::regex_detail {

// \s \i \c \d \w (lower-case letter); the upper-case escapes are complements.
// Returns nullptr for a letter that is no multi-character escape.
const icu::UnicodeSet* multi_char_escape_set(char32_t letter);

// The set named inside \p{...}: a general category ("Lu", "N") or a block
// ("IsBasicLatin"). Returns false when the name is unknown.
bool property_set(std::u32string_view name, icu::UnicodeSet& out);

// Adds every case variant of the members of `set`: characters whose lower-case
// or upper-case form (full mapping) equals that of a member.
void add_case_variants(icu::UnicodeSet& set);

// Characters that never occur in a string of XML text (surrogates, U+FFFE,
// U+FFFF). They are removed from every class, so U+FFFF can serve as an
// end marker that no pattern can consume.
const icu::UnicodeSet& non_xml_chars();

// RE2 syntax for the set: a bracketed class with \x{...} ranges; an empty set
// becomes a class that matches nothing.
void append_re2_class(const icu::UnicodeSet& set, std::string& out);

}  // namespace lr::regex_detail
