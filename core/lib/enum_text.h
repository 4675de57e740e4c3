#pragma once
// The one table that maps the values of a closed set to their texts, read
// both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace lr {

template <typename E, std::size_t N>
using EnumTexts = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N>
constexpr std::string_view enum_to_text(const EnumTexts<E, N>& table, E value) {
  for (const auto& [v, t] : table)
    if (v == value) return t;
  return {};
}

template <typename E, std::size_t N>
constexpr std::optional<E> enum_from_text(const EnumTexts<E, N>& table, std::string_view text) {
  for (const auto& [v, t] : table)
    if (t == text) return v;
  return std::nullopt;
}

}  // namespace lr
