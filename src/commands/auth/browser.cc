/*
 * Filters a login link down to an https URL, hands it to a spawned `open` process and remembers
 * the pid, so that one launcher holds at most one child until it is stopped.
 */
#include "commands/auth/browser.h"

#include <signal.h>

#include "api/url.h"
#include "base/spawn.h"

namespace auth {

std::optional<std::string> browser_link(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed || parsed->scheme() != "https" || !parsed->host()) return std::nullopt;
  return parsed->href();
}

bool OpenCommandLauncher::open(const std::string& url) {
  if (pid_ > 0) return false;
  auto link = browser_link(url);
  if (!link) return false;
  std::string program = "open";
  char* argv[] = {program.data(), link->data(), nullptr};
  pid_t pid = -1;
  if (qv::spawn_child(&pid, argv) != 0) return false;
  pid_ = pid;
  return true;
}

void OpenCommandLauncher::stop() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  pid_ = -1;
}

}  // namespace auth
