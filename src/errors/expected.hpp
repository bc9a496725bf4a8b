#pragma once

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

namespace ondrel {

// An error on its way into an Expected of any value type:
// `return Unexpected(SystemError("openat", errno));`.
template <typename E>
struct Unexpected {
  explicit Unexpected(E e) : error(std::move(e)) {}
  E error;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// Holds either a value or an error. It is [[nodiscard]], so a result that can
// fail is never silently dropped; callers test has_value() before they look.
template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Expected(Unexpected<E> failed)                                           // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, std::move(failed.error)) {}
  // An error of another type that converts to E: a step's failure handed up
  // by ONDREL_TRY into a caller whose error type wraps it.
  template <typename F>
  requires(!std::same_as<F, E> && std::convertible_to<F, E>)
      Expected(Unexpected<F> failed)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, E(std::move(failed.error))) {}

  static Expected failure(E error) { return Expected(Unexpected<E>(std::move(error))); }

  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] E& error() & { return std::get<1>(state_); }
  [[nodiscard]] const E& error() const& { return std::get<1>(state_); }
  [[nodiscard]] E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// A step that gives no value: done, or the error.
template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(Unexpected<E> failed) : error_(std::move(failed.error)) {}  // NOLINT(google-explicit-constructor)
  template <typename F>
  requires(!std::same_as<F, E> && std::convertible_to<F, E>)
      Expected(Unexpected<F> failed)  // NOLINT(google-explicit-constructor)
      : error_(E(std::move(failed.error))) {}

  static Expected failure(E error) { return Expected(Unexpected<E>(std::move(error))); }

  [[nodiscard]] bool has_value() const { return !error_.has_value(); }
  [[nodiscard]] E& error() & { return *error_; }
  [[nodiscard]] const E& error() const& { return *error_; }
  [[nodiscard]] E&& error() && { return *std::move(error_); }

 private:
  std::optional<E> error_;
};

}  // namespace ondrel
