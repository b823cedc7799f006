#include "lib.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "base/os_error.h"
#include "cli/message.h"
#include "shell/dispatch.h"

namespace lib {

struct ProcessRuntime::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::packaged_task<void()>> queue;
  bool stopping = false;
  std::size_t max_workers = 1;
  std::size_t idle = 0;
  std::vector<std::thread> threads;

  void work() {
    for (;;) {
      std::packaged_task<void()> job;
      {
        std::unique_lock lock(mu);
        ++idle;
        cv.wait(lock, [this] { return stopping || !queue.empty(); });
        --idle;
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      job();
    }
  }
};

namespace {

ProcessRuntime* g_current = nullptr;

void stop(const std::shared_ptr<ProcessRuntime::State>& state) {
  {
    std::lock_guard lock(state->mu);
    state->stopping = true;
    state->queue.clear();
  }
  state->cv.notify_all();
  for (auto& t : state->threads) t.detach();
}

}  // namespace

ProcessRuntime::ProcessRuntime(std::size_t workers) : state_(std::make_shared<State>()) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  // Threads start with the first jobs that need them: most commands never run one.
  state_->max_workers = workers;
  if (g_current == nullptr) g_current = this;
}

ProcessRuntime::~ProcessRuntime() {
  stop(state_);
  if (g_current == this) g_current = nullptr;
}

std::future<void> ProcessRuntime::spawn_blocking(std::function<void()> job) {
  std::packaged_task<void()> task(std::move(job));
  std::future<void> done = task.get_future();
  {
    std::lock_guard lock(state_->mu);
    state_->queue.push_back(std::move(task));
    if (state_->idle < state_->queue.size() && state_->threads.size() < state_->max_workers) {
      try {
        state_->threads.emplace_back([s = state_] { s->work(); });
      } catch (...) {
        // Without a thread the job would never run: take it back and report.
        state_->queue.pop_back();
        throw;
      }
    }
  }
  state_->cv.notify_one();
  return done;
}

std::size_t ProcessRuntime::started_count() const {
  std::lock_guard lock(state_->mu);
  return state_->threads.size();
}

std::size_t ProcessRuntime::worker_count() const { return state_->max_workers; }

ProcessRuntime* ProcessRuntime::current() { return g_current; }

int write_outcome(const cli::Outcome& outcome, cli::OutputWriter& out, cli::OutputWriter& err) {
  auto written = out.write_all(outcome.stdout_text);
  if (written.ok()) written = out.flush();
  if (!written.ok()) {
    // A secret shown once goes nowhere else, and a reader that went away took none of it: the
    // note to save it would be false, so say what exists and how to remove it.
    if (outcome.shown_once) {
      (void)err.write_all(cli::secret_not_delivered(*outcome.shown_once, qv::os_error_text(written.error())));
      (void)err.flush();
      return 1;
    }
    if (written.error() != std::errc::broken_pipe) {
      (void)err.write_all(fmt::format("failed to write stdout: {}\n", qv::os_error_text(written.error())));
      (void)err.flush();
      return 1;
    }
  }
  (void)err.write_all(outcome.stderr_text);
  (void)err.flush();
  return outcome.exit_code;
}

int write_outcome(const cli::Outcome& outcome, cli::OutputWriter& out, int stderr_fd) {
  cli::FdWriter err(stderr_fd, false);
  return write_outcome(outcome, out, err);
}

int main_task(std::vector<std::string> args) {
  cli::FdReader in(STDIN_FILENO);
  cli::FdWriter out(STDOUT_FILENO);
  cli::FdWriter err(STDERR_FILENO, false);
  try {
    const cli::Outcome outcome = cli::dispatch(args, cli::Host{in, out, err, {}, {}, nullptr, {}});
    return write_outcome(outcome, out, STDERR_FILENO);
  } catch (const std::bad_alloc&) {
    // The dispatcher's own failure line could not be made, or the writing ran out: a fixed line
    // needs no memory.
    (void)out.flush();
    (void)cli::write_fd(STDERR_FILENO, cli::kOutOfMemoryLine);
    return 1;
  }
}

int start(std::vector<std::string> args, const RuntimeBuilder& build, int stderr_fd) {
  std::unique_ptr<ProcessRuntime> runtime;
  try {
    runtime = build();
  } catch (const std::exception& e) {
    (void)cli::write_fd(stderr_fd, fmt::format("Failed building the Runtime: {}\n", e.what()));
    return 101;
  }
  return main_task(std::move(args));
}

namespace {

// With descriptor 1 closed, the first file or socket the run opens would take its number and
// receive what is meant for stdout: hold it with a descriptor that refuses writes (EBADF).
void hold_closed_stdout() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fd == STDOUT_FILENO) return;
  // Close-on-exec as the open gives it: a child still finds its stdout closed.
  (void)::dup3(fd, STDOUT_FILENO, O_CLOEXEC);
  ::close(fd);
}

}  // namespace

int run(int argc, char** argv) {
  // A closed pipe must show up as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  hold_closed_stdout();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return start(std::move(args), [] { return std::make_unique<ProcessRuntime>(); }, STDERR_FILENO);
}

}  // namespace lib
