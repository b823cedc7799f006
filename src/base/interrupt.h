// Ctrl-C, for the whole program. The rule:
//
//   Ctrl-C ends the command at once, with exit 130 and no line of its own. From that moment no
//   write of the program waits for room (standard output, standard error, a destination), and
//   nothing more reaches standard output or a destination; what was received before the Ctrl-C
//   was written before it. The command's own last lines on standard error are written where there
//   is room, without waiting for it: what does not fit is left out. A second Ctrl-C changes nothing.
//
// "At once" counts from the moment the Ctrl-C is sent, not from when the taker gets to it: until
// it is counted it stands in the pending set, where every write and every wait looks as well, so
// no write begins after it and no transfer goes on. A write already under way may still hand over
// the rest of its piece: into a pipe at most write_piece() (a quarter of what the pipe holds), into
// a terminal at most 4 KiB; a reader that reads on after the Ctrl-C gets no more than that.
//
// How it holds, all of it here:
// - SIGINT is blocked in every thread from the start (own_interrupts(), in lib::run after the
//   standard descriptors are held, before any other thread exists, so that every thread inherits
//   the mask) and taken by one thread that lives as long as the process, through a signalfd:
//   whatever threads have ended, an interrupt has its taker. The taker holds two descriptors (the
//   signalfd and an eventfd that wakes the waits) and runs on a small stack of its own, which
//   costs no mapping, so that it can be made wherever the program runs. Until the program takes
//   interrupts (take_interrupts(), with the first Ctrl-C token), the taker lets one act as it
//   would have without us, and the process ends. A process started with SIGINT ignored (a
//   script's `cmd &`) keeps it ignored: no taker is made, and no Ctrl-C token fires. When the
//   taker cannot be made, a Ctrl-C token cannot be either: the command fails naming the system's
//   error, instead of leaving Ctrl-C to SIGINT's default.
// - Every SIGINT taken off the signalfd is counted. The taker marks itself taking before it reads
//   one and counts it before it clears the mark: a thread that finds neither the count grown, nor
//   SIGINT pending, nor the taker taking knows that none has come (interrupted_since()).
// - Every output descriptor is written through an OutputFd. A write that may wait for room (a
//   pipe, a FIFO, a socket, a device) goes through a duplicate that the taker cuts off at Ctrl-C
//   (it puts the signalfd, which takes no write, in its place: a write that has not begun fails at
//   once) and its thread is signalled out of the wait; a terminal is written through a
//   non-blocking descriptor of its own, its waits in poll, signalled out of them too, since the
//   Ctrl-C that a stopped terminal takes restarts its output. After Ctrl-C, an OutputFd for
//   standard output or a destination refuses every write, and one for standard error writes
//   without waiting.
// - Bytes received are never held while the program waits for more: the writers of received bytes
//   flush after each piece they are given (cli::drain_to_output, the JSON lines writing thread
//   after every round).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "base/result.h"

namespace qv {

// Blocks SIGINT in the calling thread and starts the one thread that takes it; idempotent. Called
// in lib::run before any other thread exists; a test process calls it through take_interrupts(). A
// Ctrl-C must then be sent to the process (kill), not to one thread (raise). Gives why no thread
// takes interrupts: empty when one does, or when SIGINT was ignored at start (it stays so).
std::error_code own_interrupts();

// From now on an interrupt is counted and the process goes on; until the first call, it ends the
// process as SIGINT does. Gives own_interrupts()'s error: then nothing takes interrupts.
std::error_code take_interrupts();

// The interrupts taken so far.
std::uint64_t interrupt_count();

// The interrupts sent so far: once interrupts are taken, one sent and not yet counted is waited
// for until the taker has counted it; before, interrupt_count().
std::uint64_t interrupts_sent();

// Whether an interrupt came after `seen` were counted, one sent and not yet counted included.
bool interrupted_since(std::uint64_t seen);

// Readable after every interrupt, until drained (the Ctrl-C tokens drain it); -1 while no thread
// takes interrupts.
int interrupt_wake_fd();
void drain_interrupt_wake();

// The most one write should hand to `fd`: into a pipe a quarter of what it holds (F_GETPIPE_SZ),
// so that a write waits for its reader to take only that much and the two run side by side; a
// write larger than the pipe holds the writer (and a download feeding it) until the reader has
// drained nearly all of it. Anything else takes a write of any size (SIZE_MAX).
std::size_t write_piece(int fd);

// One descriptor written under the rule. Its file status flags are never changed, as others (the
// shell, a pager) share them: a pipe or FIFO that another made non-blocking is written through a
// blocking descriptor of its own, opened anew. The output is never polled but where it cannot wait
// in the write itself (a terminal, a non-blocking socket): a pipe that has once been polled wakes
// its reader at every later write.
class OutputFd {
 public:
  // What is called in place of write(2) (a test records the writes).
  using SystemWrite = ssize_t (*)(int fd, const void* bytes, std::size_t count);
  // What the descriptor takes once Ctrl-C has come: nothing (standard output, a destination), or
  // what fits without waiting (standard error).
  enum class AfterInterrupt { Nothing, WhatFits };

  OutputFd(int fd, AfterInterrupt after, SystemWrite system_write = nullptr);
  ~OutputFd();
  OutputFd(const OutputFd&) = delete;
  OutputFd& operator=(const OutputFd&) = delete;

  // Writes all of `bytes`, adding to `delivered` what reached the descriptor. An interrupt (since
  // the OutputFd was made) ends a wait for room with operation_canceled, as it does a write that
  // failed otherwise once it came; after it, see AfterInterrupt (what does not fit is no failure).
  qv::Result<void, std::error_code> write_all(std::string_view bytes, std::uint64_t& delivered);

 private:
  bool interrupted() const;
  enum class Path { Unchosen, Plain, Waits, Terminal };
  void choose_path();
  // Takes a slot, so that the taker signals this thread out of its waits; with `fd` >= 0, also a
  // duplicate of it to write through, which the taker cuts off.
  void watch(int fd);
  void unwatch();
  qv::Result<std::size_t, std::error_code> write_some(std::string_view bytes);
  qv::Result<std::size_t, std::error_code> write_waiting(std::string_view bytes);
  qv::Result<std::size_t, std::error_code> write_terminal(std::string_view bytes);
  qv::Result<void, std::error_code> wait_for_room(int fd) const;
  qv::Result<void, std::error_code> write_what_fits(std::string_view bytes, std::uint64_t& delivered);

  int fd_;
  AfterInterrupt after_;
  SystemWrite write_;
  std::uint64_t seen_;  // interrupt_count() when made
  Path path_ = Path::Unchosen;
  int own_ = -1;       // a descriptor of its own on fd_'s node: blocking (Waits) or not (Terminal)
  bool tried_own_ = false;
  int slot_ = -1;      // where the taker finds the writing thread (Waits, Terminal) and the duplicate
  int cut_ = -1;       // the duplicate written, cut off at Ctrl-C; -1 when none could be made
  std::size_t piece_ = 0;
  int last_ = -2;      // what the lines after Ctrl-C go through: -2 not looked for, -1 nowhere
  bool last_own_ = false;
  bool last_send_ = false;
};

}  // namespace qv
