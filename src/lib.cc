#include "lib.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "base/interrupt.h"
#include "base/file_system.h"
#include "base/os_error.h"
#include "cli/message.h"
#include "shell/dispatch.h"

namespace lib {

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
    // Ctrl-C ended a wait for a reader that took nothing more: the command ends as interrupted.
    if (written.error() == std::errc::operation_canceled) return cli::Outcome::cancelled().exit_code;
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

namespace {

// The main task: arguments (without the program path), parse, one command, writing.
int main_task(const std::vector<std::string>& args) {
  cli::FdReader in(STDIN_FILENO);
  cli::FdWriter out(STDOUT_FILENO);
  cli::FdWriter err(STDERR_FILENO, false);
  try {
    const cli::Outcome outcome = cli::dispatch(args, cli::Host{in, out, err, {}, {}});
    // The command's own standard error, so that after a Ctrl-C its last lines do not wait either.
    return write_outcome(outcome, out, err);
  } catch (const std::bad_alloc&) {
    // The dispatcher's own failure line could not be made, or the writing ran out: a fixed line
    // needs no memory.
    (void)out.flush();
    (void)cli::write_fd(STDERR_FILENO, cli::kOutOfMemoryLine);
    return 1;
  }
}

// With a standard descriptor closed, the first file or pipe the run opens would take its number:
// stdout's would receive what is meant for it, stdin's would be read through /dev/stdin. Hold it
// with /dev/null opened the other way, so that its reads or writes still fail (EBADF) as closed.
void hold_closed(int target, int flags) {
  if (::fcntl(target, F_GETFD) != -1 || errno != EBADF) return;
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0 || fd == target) return;
  // Close-on-exec as the open gives it: a child still finds the descriptor closed.
  (void)::dup3(fd, target, O_CLOEXEC);
  ::close(fd);
}

}  // namespace

int run(int argc, char** argv) {
  // Before anything of the program's own is open (the /dev/null held on a closed standard
  // descriptor, the Ctrl-C descriptors): a descriptor name the user gives is one of these or none.
  qv::note_started_descriptors();
  // A closed pipe must show up as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit must fail (EFBIG) like a full disk, so the staging is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  hold_closed(STDIN_FILENO, O_WRONLY);
  hold_closed(STDOUT_FILENO, O_RDONLY);
  hold_closed(STDERR_FILENO, O_RDONLY);
  // Before any thread starts, so that every thread holds SIGINT back for the one that takes it;
  // after the standard descriptors are held, so that its own take none of their numbers. A command
  // that takes Ctrl-C reports a taker that could not be made.
  (void)qv::own_interrupts();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return main_task(args);
}

}  // namespace lib
