#pragma once

#include <utility>
#include <variant>

namespace ondrel {

// Holds either a value or an error. It is [[nodiscard]], so a result that can
// fail is never silently dropped; callers test has_value() before they look.
template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)

  static Expected failure(E error) { return Expected(std::in_place_index<1>, std::move(error)); }

  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] E& error() & { return std::get<1>(state_); }
  [[nodiscard]] const E& error() const& { return std::get<1>(state_); }
  [[nodiscard]] E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  template <std::size_t I, typename U>
  Expected(std::in_place_index_t<I> index, U&& content) : state_(index, std::forward<U>(content)) {}

  std::variant<T, E> state_;
};

}  // namespace ondrel
