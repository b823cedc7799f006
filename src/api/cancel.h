// Cancellation tokens, a Ctrl-C one among them (the clock and waiting seam is api/clock.h, so that
// what only passes tokens along needs no <chrono>).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "api/error.h"
#include "base/result.h"

namespace api {

// A shared one-way flag: every copy sees the same state; once cancelled it stays cancelled.
class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;

  // Waits until the token is cancelled or `nanoseconds` have passed; true when cancelled
  // (api::wait_for takes a duration).
  bool wait_for_nanoseconds(std::int64_t nanoseconds) const;

  // File descriptors that become readable when the token may have been cancelled (its own and, for
  // a Ctrl-C token, the interrupt wake-up). Readiness is only a hint: test
  // is_cancelled() after waking. Used by the transfer loop to wake at once.
  int wake_fd() const;
  int interrupt_fd() const;  // -1 unless a Ctrl-C token

  // Drains wake-up bytes after a poll reported one of the descriptors readable.
  void drain() const;

  struct State;

 private:
  friend CancellationToken ctrl_c_cancellation_token();
  std::shared_ptr<State> s_;
};

using OptionalToken = std::optional<CancellationToken>;

// A token cancelled by the next interrupt (Ctrl-C; base/interrupt.h holds what Ctrl-C does). The
// first one makes the program take interrupts: from then on an interrupt no longer ends the process.
// With SIGINT ignored at start, no interrupt comes: the token is cancelled only by cancel(). Throws
// std::runtime_error ("cannot take Ctrl-C: ...", the system's error) when no thread can take
// interrupts.
CancellationToken ctrl_c_cancellation_token();

// Runs blocking work against an optional token, the token first: an already cancelled token gives the
// cancelled case without running the work; the work itself waits on the token where it blocks, and a
// token cancelled while it ran wins over its result.
template <typename F>
auto with_optional_cancellation(const OptionalToken& token, F&& work) -> std::invoke_result_t<F> {
  if (token && token->is_cancelled()) return qv::fail(ApiError::cancelled());
  auto result = std::forward<F>(work)();
  if (token && token->is_cancelled()) return qv::fail(ApiError::cancelled());
  return result;
}

}  // namespace api
