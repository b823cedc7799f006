/*
 * Checks which links may be opened and how the launcher runs and ends its child. The FakeOpen
 * fixture puts a small script named `open` first on PATH, so open() starts that script and the
 * test reads back the arguments it received. Tests that start a child reap it themselves with
 * waitpid, because the launcher never does.
 */
#include "auth/browser.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace auth {
namespace {

namespace fs = std::filesystem;

TEST(BrowserMayOpen, OnlyHttpsLinks) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://login.example.test/activate?user_code=ABCD-EFGH", true},
      {"HTTPS://LOGIN.EXAMPLE.TEST/", true},
      {"http://login.example.test/", false},
      {"-a Calculator", false},
      {"--args https://x", false},
      {" https://x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_may_open(c.url), c.allowed) << c.url;
}

// A stand-in `open` on PATH that records its arguments, one per line, after their count.
class FakeOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-open-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    record_ = dir_ / "args";
    // For one URL the script records "1", then the URL on its own line. Writing to a temporary
    // name and renaming it means the record appears complete or not at all.
    std::ofstream(dir_ / "open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << record_.string()
                                 << ".tmp\" && mv \"" << record_.string() << ".tmp\" \""
                                 << record_.string() << "\"\n";
    fs::permissions(dir_ / "open", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    // The old PATH stays behind the fake directory because the scripts still need `mv` and `sleep`
    // from it.
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  std::string recorded() {
    std::ifstream in(record_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_, record_;
  std::string old_path_;
};

TEST_F(FakeOpen, UrlIsOneArgumentAndNoShellSeesIt) {
  // The spaces, `$(...)`, backquotes and quotes would each change the result if a shell parsed the
  // link; split at its spaces, it would give a count above 1.
  const std::string url = "https://x.test/a b?c=$(touch " + (dir_ / "pwned").string() + ");`id`&d='e'";
  OpenCommandLauncher browser;
  ASSERT_TRUE(browser.open(url));
  int status = 0;
  // The record may be read only after the child has exited.
  ASSERT_EQ(waitpid(browser.pid(), &status, 0), browser.pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(recorded(), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(FakeOpen, RefusedLinkStartsNothing) {
  OpenCommandLauncher browser;
  EXPECT_FALSE(browser.open("-a Terminal"));
  EXPECT_FALSE(browser.open("http://x.test/"));
  EXPECT_EQ(browser.pid(), -1);
  browser.stop();  // nothing held: no effect
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(FakeOpen, StopKillsTheChild) {
  // Rewriting the file keeps the execute permission from SetUp, and `exec` makes the sleep take
  // over the shell's process id, so the kill hits the sleep itself.
  std::ofstream(dir_ / "open") << "#!/bin/sh\nexec sleep 30\n";
  OpenCommandLauncher browser;
  ASSERT_TRUE(browser.open("https://x.test/"));
  // Saved first because stop() resets the launcher's id to -1, and waitpid still needs it.
  pid_t pid = browser.pid();
  browser.stop();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(browser.pid(), -1);
}

TEST(OpenCommandLauncherTest, MissingProgramIsNoBrowser) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  fs::path empty = fs::temp_directory_path() / ("qv-noopen-" + std::to_string(getpid()));
  fs::create_directories(empty);
  // PATH names just an empty directory, so the lookup of `open` fails and nothing is spawned.
  setenv("PATH", empty.c_str(), 1);
  OpenCommandLauncher browser;
  EXPECT_FALSE(browser.open("https://x.test/"));
  setenv("PATH", saved.c_str(), 1);
  fs::remove_all(empty);
}

}  // namespace
}  // namespace auth
