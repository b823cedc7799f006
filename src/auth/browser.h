// Starting the user's browser on the verification link of a login.
#pragma once

#include <string>
#include <sys/types.h>

namespace auth {

// The browser seam of the login: tests record what would be opened instead of starting a process.
class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // Starts the browser on `url` without waiting for it; false when nothing was started.
  virtual bool open(const std::string& url) = 0;
  // Ends a started browser process, if any, without waiting for it.
  virtual void stop() = 0;
};

// Whether a link from the server may be handed to the browser: only an https URL, which also keeps a
// link beginning with "-" from being read as an option by the launcher.
bool browser_may_open(const std::string& url);

// Runs `open <url>` found on PATH: the URL is one argument (no shell), the standard streams are
// inherited and the child gets default signal dispositions and an empty signal mask.
class OpenCommandLauncher final : public BrowserLauncher {
 public:
  OpenCommandLauncher() = default;
  ~OpenCommandLauncher() override = default;
  bool open(const std::string& url) override;
  void stop() override;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace auth
