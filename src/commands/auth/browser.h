// Starting the user's browser on the verification link of a login.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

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

// The link from the server as the browser may be given it: only one that parses as an https URL, in
// its serialised form (no control characters or line breaks, and never a leading "-" that the
// launcher would read as an option); none otherwise.
std::optional<std::string> browser_link(std::string_view url);

// Runs `open <link>` found on PATH with the link's serialised form as one argument (no shell); the
// child gets only the standard streams, default signal dispositions and an empty signal mask.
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
