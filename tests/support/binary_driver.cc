/*
 * Runs a program as a child process for the end-to-end tests and gathers its output and exit
 * status. run_quorvane does the work: it builds the argument and environment arrays, forks, feeds
 * stdin, then polls the two output pipes, sending SIGINT when the options ask for it.
 * against_platform prepares options for it, while once_pipe_holds and asleep can hold a signal
 * back until the child is ready. Other helpers pick progress lines out of captured stderr or go
 * through bash instead.
 */
#include "support/binary_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace qvtest {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

std::optional<std::string> TempDir::read(const std::string& relative) const {
  std::ifstream f(std::filesystem::path(path_) / relative, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

ExecImage::ExecImage(std::vector<std::string> args, std::vector<std::string> env)
    : args_(std::move(args)), env_(std::move(env)) {
  // The arrays point into the strings of args_ and env_, so they are filled after the move into
  // the members, and those must not change afterwards. execve needs the closing null in both.
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

void ExecImage::exec() const {
  ::execve(argv_[0], argv_.data(), envp_.data());
  ::_exit(127);
}

std::string quorvane_binary() { return QV_BINARY; }

bool asleep(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(t.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The line reads like "12 (name) S 1 ...". The name may itself hold spaces and parentheses, so
    // the last ')' is sought; the state letter stands two characters after it.
    const std::size_t name_end = stat.rfind(')');
    // A thread that ended meanwhile: looked at again.
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
    if (stat[name_end + 2] != 'S') return false;
    any = true;
  }
  return !ec && any;
}

std::string last_count(const std::string& err, const std::string& label) {
  const std::string head = label + ": ";
  const std::size_t at = err.rfind(head);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + head.size();
  // For "a: 10 bytes\ra: 25 bytes" and label "a" this gives "25". With no space after the number,
  // the length is clipped to the rest of the text.
  return err.substr(begin, err.find(' ', begin) - begin);
}

std::string without_redraws(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  // For "\rA\rB\n", the first piece starts with '\r' and ends at another '\r', so it is dropped;
  // the second ends at the line feed and is kept, which leaves "\rB\n".
  while (at < err.size()) {
    const std::size_t end = err.find_first_of("\r\n", at + 1);
    if (err[at] != '\r' || end == std::string::npos || err[end] != '\r') {
      // Up to and with the next line feed, or the rest.
      const std::size_t stop = end == std::string::npos ? err.size() : err[end] == '\n' ? end + 1 : end;
      kept.append(err, at, stop - at);
      at = stop;
      continue;
    }
    at = end;  // redrawn by the line at `end`
  }
  return kept;
}

RunOptions against_platform(const std::string& base_url, std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  o.env = {{"QUORVANE_BASE_URL", base_url}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.timeout = std::chrono::seconds(30);
  return o;
}

std::function<bool()> once_pipe_holds(int reader, int bytes) {
  return [reader, bytes] {
    int unread = 0;
    return ::ioctl(reader, FIONREAD, &unread) == 0 && unread >= bytes;
  };
}

RunResult run_quorvane(const RunOptions& options) {
  // Lives until the function returns, so the directory is removed only after the child has been
  // reaped.
  std::optional<TempDir> own_home;
  std::string home;
  if (options.home) {
    home = *options.home;
  } else {
    own_home.emplace();
    home = own_home->path();
  }

  std::map<std::string, std::string> env_map = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home}, {"LANG", "C.UTF-8"}};
  // Applied last, so a caller's value replaces a default, PATH and HOME included.
  for (const auto& [k, v] : options.env) env_map[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env_map) env_strings.push_back(k + "=" + v);
  std::vector<std::string> argv_strings = {options.program.empty() ? quorvane_binary() : options.program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  const ExecImage image(std::move(argv_strings), std::move(env_strings));

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) throw std::runtime_error("pipe failed");

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The child must not keep the write end of its own stdin, or it would never see the end of its
    // input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    if (options.stdout_fd && *options.stdout_fd < 0) ::close(1);
    if (options.stdout_fd && *options.stdout_fd >= 0) ::dup2(*options.stdout_fd, 1);
    // The test process may ignore signals (the fake platform ignores SIGPIPE): start clean.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    // An ignored signal stays ignored across execve, and a blocked one stays blocked, hence the
    // empty mask as well.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::sigaction(sig, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    image.exec();
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // Stdin is written whole (small inputs), then closed.
  if (options.stdin_text) {
    const std::string& s = *options.stdin_text;
    std::size_t off = 0;
    struct sigaction ign {
    }, old{};
    // A child that exits without reading makes write fail with EPIPE, which ends the loop, instead
    // of a SIGPIPE killing the tests. The old handling is put back afterwards.
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    while (off < s.size()) {
      ssize_t n = ::write(in_pipe[1], s.data() + off, s.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::sigaction(SIGPIPE, &old, nullptr);
  }
  ::close(in_pipe[1]);

  RunResult result;
  auto start = std::chrono::steady_clock::now();
  int signals_left = options.sigint_when_output_contains ? options.sigint_count : 0;
  std::optional<std::chrono::steady_clock::time_point> next_signal;
  bool out_open = true, err_open = true;
  // Runs until both pipes reach their end, which needs all holders of the write ends to be gone,
  // so a grandchild that inherited one keeps it going up to the timeout.
  while (out_open || err_open) {
    auto now = std::chrono::steady_clock::now();
    if (now - start > options.timeout) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (signals_left > 0 && !next_signal) {
      const std::string& want = *options.sigint_when_output_contains;
      if ((want.empty() || result.out.find(want) != std::string::npos || result.err.find(want) != std::string::npos) &&
          (!options.sigint_also_when || options.sigint_also_when()) && (!options.sigint_once_asleep || asleep(pid)))
        next_signal = now;
    }
    if (next_signal && now >= *next_signal && signals_left > 0) {
      ::kill(pid, SIGINT);
      --signals_left;
      // With a count of 2 and a gap of 200 ms, the second signal is due 200 ms after the first was
      // sent; having it set also keeps the trigger from being tested again.
      next_signal = signals_left > 0 ? std::optional(now + options.sigint_gap) : std::nullopt;
      if (signals_left == 0) next_signal.reset();
    }
    // poll skips a negative descriptor, so a pipe at its end no longer wakes it. revents starts at
    // 0, so after EINTR nothing is read.
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    // The 20 ms bound lets the timeout and the signal conditions be looked at again while the
    // child is silent.
    int n = ::poll(fds, 2, 20);
    if (n < 0 && errno != EINTR) break;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  // Also reached after the timeout's kill, so the child is reaped then too.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

std::string run_shell(const std::string& base_url, const std::string& home, const std::string& line) {
  // `line` sits between single quotes, so it must hold none itself; `base_url` and `home` are
  // unquoted and must have no spaces.
  const std::string cmd =
      "QUORVANE_BASE_URL=" + base_url + " QUORVANE_BEARER_TOKEN=tok HOME=" + home + " /bin/bash -c '" + line + "' 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) ::pclose(p);
  return out;
}

// The script holds no single quote, so the result can be given to run_shell as part of a line. The
// words of `command` become sys.argv[1:], split by the shell that runs it.
std::string with_terminal_stdout(const std::string& command) {
  // python3's pty gives the program a terminal as standard output.
  return "/usr/bin/python3 -c \"import os,pty,subprocess,sys; m,s=pty.openpty(); "
         "r=subprocess.run(sys.argv[1:], stdout=s, stderr=subprocess.PIPE); "
         "print(r.returncode); sys.stdout.write(r.stderr.decode())\" " +
         command;
}

}  // namespace qvtest
