/*
 * Starts the `open` program on a login link. A link must first pass browser_may_open; open() then
 * spawns the program and keeps its process id, which blocks a second open() until stop() kills the
 * child and clears it. No call here waits for the child or reaps it.
 */
#include "auth/browser.h"

#include <signal.h>
#include <spawn.h>

#include <cctype>

extern char** environ;

namespace auth {

bool browser_may_open(const std::string& url) {
  static constexpr std::string_view kPrefix = "https://";
  if (url.size() <= kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kPrefix[i]) return false;
  }
  return true;
}

bool OpenCommandLauncher::open(const std::string& url) {
  if (pid_ > 0 || !browser_may_open(url)) return false;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // Ignored signals would otherwise stay ignored across the exec.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, s);
  }
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string program = "open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "open", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

void OpenCommandLauncher::stop() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  pid_ = -1;
}

}  // namespace auth
