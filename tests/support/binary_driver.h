// Runs the built `quorvane` binary with a temporary HOME, chosen environment and optional stdin,
// capturing what it writes and how it ended.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qvtest {

// A temporary directory removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;
  std::optional<std::string> read(const std::string& relative) const;

 private:
  std::string path_;
};

// A program's arguments (the path first) and its whole environment ("NAME=value"), made ready
// before a fork, so that the child has only execve left to call.
class ExecImage {
 public:
  ExecImage(std::vector<std::string> args, std::vector<std::string> env);
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;
  // In the child: execve, or _exit(127) when it fails.
  [[noreturn]] void exec() const;

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

struct RunOptions {
  std::vector<std::string> args;  // without the program name
  std::string program;            // default: the built quorvane binary
  // Added to a minimal environment (PATH, HOME set to the run's home, LANG=C.UTF-8); nothing else of
  // the test's own environment is passed on.
  std::map<std::string, std::string> env;
  std::optional<std::string> stdin_text;  // stdin is empty (already at its end) when absent
  // Standard output: this descriptor when set (-1: closed) in place of the captured pipe; `out`
  // stays empty then.
  std::optional<int> stdout_fd;
  std::optional<std::string> home;  // default: a fresh temporary directory per run
  // Sends SIGINT once stdout or stderr contains this text (or at once when empty), `sigint_count`
  // times, `sigint_gap` apart.
  std::optional<std::string> sigint_when_output_contains;
  // When set, the signal also waits until this holds (e.g. until the fake platform has a request).
  std::function<bool()> sigint_also_when;
  // The signal also waits until the program sleeps (see asleep()): where it shows nothing else
  // while it waits (on a FIFO's reader, say).
  bool sigint_once_asleep = false;
  int sigint_count = 1;
  std::chrono::milliseconds sigint_gap{200};
  std::chrono::milliseconds timeout{60'000};  // killed after this
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;   // when it exited normally
  int term_signal = 0;  // when a signal ended it
  bool timed_out = false;
};

RunResult run_quorvane(const RunOptions& options);

// For sigint_also_when: holds once the pipe or FIFO read through `reader` holds at least `bytes`
// unread (a reader that takes nothing has let the writer fill it).
std::function<bool()> once_pipe_holds(int reader, int bytes);

// A run of `args` against the fake platform at `base_url`, signed in with a bearer token, killed
// after 30 s.
RunOptions against_platform(const std::string& base_url, std::vector<std::string> args);

// The count of the last "{label}: N bytes" progress line in `err`, empty when there is none.
std::string last_count(const std::string& err, const std::string& label);

// `err` without the progress lines that a later one redraws in place ("\r..." up to the next
// "\r"): how often a line is redrawn follows the clock, the line each run of redraws ends with
// does not.
std::string without_redraws(const std::string& err);

// Whether every thread of process `pid` sleeps, waiting on what is outside it (a reply, room in an
// output, a reader, a Ctrl-C): what it was given it has dealt with, its lines about it included,
// and until something outside changes it does nothing more. A thread about to run shows as running.
bool asleep(pid_t pid);

// The path of the built binary.
std::string quorvane_binary();

// Runs `line` in bash against the fake platform at `base_url` (signed in with a bearer token, HOME
// at `home`); gives what it wrote to stdout and stderr.
std::string run_shell(const std::string& base_url, const std::string& home, const std::string& line);

// A shell command that runs `command` with a pseudo-terminal as its standard output and prints its
// exit code, then its stderr.
std::string with_terminal_stdout(const std::string& command);

}  // namespace qvtest
