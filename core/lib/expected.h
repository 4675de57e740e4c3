#pragma once
// A value or a finished German sentence for the user. Fallible functions of the
// program return this; callers show the error text unchanged.

#include <string>
#include <utility>
#include <variant>

namespace lr {

template <class E = std::string>
struct Unexpected {
  E error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

inline Unexpected<std::string> fail(std::string message) { return {std::move(message)}; }

template <class T, class E = std::string>
class Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  Expected(Unexpected<U> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

}  // namespace lr
