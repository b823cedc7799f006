// A value or an error: failures are returned, never thrown.
#pragma once

#include <cassert>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace qv {

// A type of its own for the error side, so a Result whose value and error types are the same, such
// as Result<std::string, std::string>, can still tell the two apart at construction.
template <typename E>
struct Err {
  E error;
};

// Builds the error side of any Result: `return qv::fail(Error::bad_magic());`
template <typename E>
Err<std::decay_t<E>> fail(E&& e) {
  // Decay drops references and turns arrays into pointers: fail("why") gives an Err<const char*>,
  // which a Result with a std::string error then converts.
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// One tag and a union rather than a std::variant: every Result type is instantiated in nearly
// every file, and the variant's machinery made up much of each file's compile time.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) {
    ::new (static_cast<void*>(&value_)) T(std::move(value));
  }  // NOLINT: implicit by design
  template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> e) : ok_(false) {
    ::new (static_cast<void*>(&error_)) E(std::move(e.error));
  }  // NOLINT

  // The constraint removes this constructor for move-only types, so is_copy_constructible answers
  // truthfully for the Result too.
  Result(const Result& other) requires(std::is_copy_constructible_v<T>&& std::is_copy_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(other.value_);
    } else {
      ::new (static_cast<void*>(&error_)) E(other.error_);
    }
  }
  // The source keeps its tag and a moved-from object on the same side, which its own destructor
  // still ends.
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else {
      ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
    }
  }
  Result& operator=(const Result& other) requires(std::is_copy_constructible_v<T>&& std::is_copy_constructible_v<E>) {
    if (this != &other) assign(Result(other));  // copied first, so a failed copy leaves this intact
    return *this;
  }
  Result& operator=(Result&& other) noexcept(
      std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_constructible_v<E>) {
    // The check is needed because assign() destroys this side before it reads the other.
    if (this != &other) assign(std::move(other));
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }

  // Callers check ok() first: the assert is gone under NDEBUG, and only the side named by the tag
  // is alive.
  T& value() & {
    assert(ok());
    return value_;
  }
  const T& value() const& {
    assert(ok());
    return value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!ok());
    return error_;
  }
  const E& error() const& {
    assert(!ok());
    return error_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(error_);
  }

 private:
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }
  // Ends the old side under the old tag, then builds the new one in its place, so value and error
  // may replace each other. `other` must be a different object.
  void assign(Result&& other) {
    destroy();
    ok_ = other.ok_;
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else {
      ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
    }
  }

  bool ok_;
  // A union neither builds nor ends its members by itself: the constructors use placement new on
  // one of them, and destroy() ends the one ok_ names.
  union {
    T value_;
    E error_;
  };
};

// With no value to hold, success is the empty optional, so a default-constructed Result is a
// success and copying and moving come from std::optional.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> e) : e_(E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }

  E& error() & {
    assert(!ok());
    return *e_;
  }
  const E& error() const& {
    assert(!ok());
    return *e_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*e_);
  }

 private:
  std::optional<E> e_;
};

}  // namespace qv
