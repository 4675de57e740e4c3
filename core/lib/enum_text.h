#pragma once
// Tables of closed sets. A closed set is an enum class whose last enumerator,
// Count_, counts the values before it and is never a value itself; a value
// added before it makes every table of the set without a row for it fail to
// build. A switch that maps a closed set names every value, Count_ too, and
// has no default, so that -Wswitch names a value it misses (scripts/check-style
// builds without a warning).

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace lr {

template <typename E>
inline constexpr std::size_t kClosedSetSize = static_cast<std::size_t>(E::Count_);

// Whether the rows, read by key, hold every value of E exactly once.
template <typename E, typename Rows, typename Key>
constexpr bool one_row_per_value(const Rows& rows, Key key) {
  std::array<bool, kClosedSetSize<E>> seen{};
  std::size_t count = 0;
  for (const auto& row : rows) {
    const auto i = static_cast<std::size_t>(row.*key);
    if (i >= seen.size() || seen[i]) return false;
    seen[i] = true;
    ++count;
  }
  return count == seen.size();
}

// Whether row i is the row of value i, for every value of E.
template <typename E, typename Rows, typename Key>
constexpr bool one_row_per_value_in_order(const Rows& rows, Key key) {
  std::size_t i = 0;
  for (const auto& row : rows)
    if (static_cast<std::size_t>(row.*key) != i++) return false;
  return i == kClosedSetSize<E>;
}

namespace closed_set_detail {
// Not constexpr: reached while a table is built, they stop the build with their names.
inline void a_value_has_no_row_or_two() {}
inline void rows_are_not_one_per_value_in_enum_order() {}
}  // namespace closed_set_detail

// The one table that maps the values of a closed set to their texts, read
// both ways. Built at compile time, with one row per value in any order.
template <typename E>
class EnumTexts {
 public:
  using Row = std::pair<E, std::string_view>;

  template <std::size_t N>
  consteval EnumTexts(const Row (&rows)[N]) {
    static_assert(N == kClosedSetSize<E>, "a closed set's table has one row per value");
    for (std::size_t i = 0; i < N; ++i) rows_[i] = rows[i];
    if (!one_row_per_value<E>(rows_, &Row::first)) closed_set_detail::a_value_has_no_row_or_two();
  }

  constexpr auto begin() const { return rows_.begin(); }
  constexpr auto end() const { return rows_.end(); }

 private:
  std::array<Row, kClosedSetSize<E>> rows_{};
};

// A table of rows with one row per value of a closed set, in the order of the
// enum, so that a value finds its row by index; key names the member of a
// row that holds its value.
template <typename E, typename Row, auto Key>
class EnumTable {
 public:
  template <std::size_t N>
  consteval EnumTable(const Row (&rows)[N]) {
    static_assert(N == kClosedSetSize<E>, "a closed set's table has one row per value");
    for (std::size_t i = 0; i < N; ++i) rows_[i] = rows[i];
    if (!one_row_per_value_in_order<E>(rows_, Key)) closed_set_detail::rows_are_not_one_per_value_in_enum_order();
  }

  constexpr const Row& operator[](E value) const { return rows_[static_cast<std::size_t>(value)]; }
  constexpr auto begin() const { return rows_.begin(); }
  constexpr auto end() const { return rows_.end(); }

 private:
  std::array<Row, kClosedSetSize<E>> rows_{};
};

template <typename E>
constexpr std::string_view enum_to_text(const EnumTexts<E>& table, E value) {
  for (const auto& [v, t] : table)
    if (v == value) return t;
  return {};  // Count_ only
}

template <typename E>
constexpr std::optional<E> enum_from_text(const EnumTexts<E>& table, std::string_view text) {
  for (const auto& [v, t] : table)
    if (t == text) return v;
  return std::nullopt;
}

}  // namespace lr
