// Cancellation tokens and the process-wide Ctrl-C watcher (the clock and waiting seam is
// api/clock.h, so that what only passes tokens along needs no <chrono>).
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

  // File descriptors that become readable when the token may have been cancelled (its own wake-up
  // pipe and, for a Ctrl-C token, the interrupt pipe). Readiness is only a hint: test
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

// A token cancelled by the next interrupt signal (Ctrl-C). The first call installs the one
// process-wide SIGINT handler; from then on an interrupt no longer ends the process.
CancellationToken ctrl_c_cancellation_token();

// The interrupts the handler has counted; 0 while none came or no handler is installed. A wait
// that notes the count when it begins ends once the count grows.
std::uint64_t interrupt_count();
// A descriptor that becomes readable at the first interrupt and stays readable for good (never
// drained, so any number of waiters may poll it); -1 while no handler is installed.
int first_interrupt_fd();

// A duplicate of a descriptor that is written, cut off by every interrupt from when it is made:
// the handler turns the duplicate into a descriptor open only for reading, so a write that has not
// begun fails at once (EBADF), and signals the thread that last wrote through it, so a write
// waiting for room there returns (its restart meets the cut-off descriptor). A blocking write thus
// ends at Ctrl-C without the output ever being polled, and nothing is written after it.
class InterruptCutOff {
 public:
  // fd() is -1 when the descriptor could not be duplicated; the caller then writes its own.
  explicit InterruptCutOff(int fd);
  ~InterruptCutOff();
  InterruptCutOff(const InterruptCutOff&) = delete;
  InterruptCutOff& operator=(const InterruptCutOff&) = delete;
  int fd() const { return fd_; }
  // Names the calling thread as the one to signal; called before each write.
  void writing_on_this_thread() const;

 private:
  int fd_ = -1;
  int slot_ = -1;  // -1 while unregistered (every slot taken): writes are not cut off then
};

// Holds interrupts back from the calling thread while it lives, so that they reach a thread that
// writes the output at once: a terminal that Ctrl-C restarts after Ctrl-S would otherwise let that
// thread write on until the interrupt was passed to it.
class InterruptsHeldHere {
 public:
  InterruptsHeldHere();
  ~InterruptsHeldHere();
  InterruptsHeldHere(const InterruptsHeldHere&) = delete;
  InterruptsHeldHere& operator=(const InterruptsHeldHere&) = delete;

 private:
  bool held_ = false;  // blocked here, not before
};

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
