// Where a progress line's text goes: any callable taking the text, held without <functional>,
// which would otherwise weigh on every file that shows a progress line.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace api {

class ProgressSink {
 public:
  ProgressSink() = default;
  // Implicit, as std::function's is: a lambda goes wherever a sink is asked for.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, ProgressSink> &&
                                              std::is_invocable_v<std::decay_t<F>&, std::string_view>>>
  ProgressSink(F&& f) : held_(std::make_unique<Held<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT

  explicit operator bool() const { return held_ != nullptr; }
  void operator()(std::string_view text) const { held_->write(text); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void write(std::string_view text) = 0;
  };
  template <class F>
  struct Held final : Base {
    template <class G>
    explicit Held(G&& g) : f(std::forward<G>(g)) {}
    void write(std::string_view text) override { f(text); }
    F f;
  };
  std::unique_ptr<Base> held_;
};

}  // namespace api
