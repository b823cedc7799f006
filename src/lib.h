// The process entry of `quorvane`: signal set-up, the process runtime, and the main task.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "cli/io.h"
#include "cli/outcome.h"

namespace lib {

// The threads commands may start (Ctrl-C watchers, blocking jobs), owned by `main` for the run.
// When it is destroyed, work still queued is dropped, and a job still running is not waited for
// (a watcher may block until the process ends); idle threads end at once.
class ProcessRuntime {
 public:
  // Up to `workers` threads (0: one per hardware thread), each started when a job finds no idle
  // one.
  explicit ProcessRuntime(std::size_t workers = 0);
  ~ProcessRuntime();
  ProcessRuntime(const ProcessRuntime&) = delete;
  ProcessRuntime& operator=(const ProcessRuntime&) = delete;

  // Runs `job` on a worker thread. Throws std::system_error when no thread can be started for it.
  std::future<void> spawn_blocking(std::function<void()> job);

  // The most threads it starts, and how many it has started.
  std::size_t worker_count() const;
  std::size_t started_count() const;

  // The runtime of this process while `main` runs, else nullptr.
  static ProcessRuntime* current();

  struct State;  // opaque: the queue and the threads

 private:
  std::shared_ptr<State> state_;  // shared with the threads, which may outlive this object
};

// Writes `outcome`: stdout through `out` (a broken pipe is ignored; another failure prints
// "failed to write stdout: ..." and gives exit code 1 without the Outcome's stderr), then stderr
// to `stderr_fd` (or `err`). Returns the exit code. When stdout carries a secret shown once, any failure, a
// broken pipe included, gives exit code 1 with cli::secret_not_delivered in place of the stderr.
int write_outcome(const cli::Outcome& outcome, cli::OutputWriter& out, int stderr_fd);
int write_outcome(const cli::Outcome& outcome, cli::OutputWriter& out, cli::OutputWriter& err);

// The main task: arguments (without the program path), parse, one command, writing.
int main_task(std::vector<std::string> args);

using RuntimeBuilder = std::function<std::unique_ptr<ProcessRuntime>()>;

// Builds the runtime with `build` and runs the main task on `args`; when the runtime cannot be
// built, writes "Failed building the Runtime: ..." to `stderr_fd` and returns 101.
int start(std::vector<std::string> args, const RuntimeBuilder& build, int stderr_fd);

// `main`: ignores SIGPIPE, then start() with the default runtime.
int run(int argc, char** argv);

}  // namespace lib
