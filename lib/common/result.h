/*
 * Carries a success value or an error through one return type. fail() wraps an error in a Failure,
 * which converts implicitly to the Result the enclosing function returns, so an error can pass
 * between functions whose value types differ. TRY relies on this: it evaluates its Result once,
 * then either returns the error through fail() or yields the value through take_value. Test ok()
 * before taking value() or error().
 */
#pragma once
// A value or an error, returned across module borders instead of throwing.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace skein {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
// Being no template, this overload wins for a string literal, which would otherwise decay to a
// Failure holding a bare pointer.
inline Failure<std::string> fail(const char* error) {
  return {std::string(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // The alternative is chosen by index, not by type, so Result<std::string> still tells its value
  // from its error.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  requires std::is_constructible_v<E, F&&> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failed Result, std::get throws std::bad_variant_access.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
  requires std::is_constructible_v<E, F&&> Result(Failure<F> failure)
      : error_(std::move(failure.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {}

  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  // Built on success too, so E must be default-constructible.
  E error_{};
  bool failed_ = false;
};

namespace detail {
template <class R>
decltype(auto) take_value(R&& r) {
  if constexpr (std::is_void_v<typename std::decay_t<R>::value_type>) {
    return;
  } else {
    // Moving out lets TRY yield move-only values.
    return std::move(r).value();
  }
}
}  // namespace detail

}  // namespace skein

// Evaluates a Result; on failure returns its error from the enclosing function, otherwise
// yields the value. A GNU statement expression keeps twenty-step header reads flat.
#define TRY(expr)                                                                \
  ({                                                                             \
    auto try_result_ = (expr);                                                   \
    if (!try_result_.ok()) return ::skein::fail(std::move(try_result_).error()); \
    ::skein::detail::take_value(std::move(try_result_));                         \
  })
