/*
 * Checks which links may reach the browser and how the launcher treats its child process. The link
 * cases call the filter directly, while the process tests put a small script named `open` at the
 * front of PATH and read back what it recorded. Launching does not wait, so a test that reads a
 * record reaps the child first.
 */
#include "commands/auth/browser.h"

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

TEST(BrowserLink, OnlyHttpsUrlsInTheirSerialisedForm) {
  struct Case {
    const char* url;
    std::optional<std::string> opened;
  } cases[] = {
      {"https://login.example.test/activate?user_code=ABCD-EFGH",
       "https://login.example.test/activate?user_code=ABCD-EFGH"},
      {"HTTPS://LOGIN.EXAMPLE.TEST", "https://login.example.test/"},
      // Line breaks and controls never reach the browser as they came.
      {"https://x.test/a\nb\r\tc", "https://x.test/abc"},
      {"https://x.test/\x1b[2J?q=\x07x", "https://x.test/%1B[2J?q=%07x"},
      {"https://x.test/a b", "https://x.test/a%20b"},
      {"http://login.example.test/", std::nullopt},
      {"-a Calculator", std::nullopt},
      {"--args https://x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://", std::nullopt},
      {"https://bad host/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_link(c.url), c.opened) << c.url;
}

// A stand-in `open` on PATH that records its arguments, one per line, after their count.
class FakeOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() / ("qv-open-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    record_ = dir_ / "args";
    // The script writes the argument count, then each argument, to a temporary name and renames
    // it, so the record appears only when complete. One argument `u` gives "1\nu\n".
    std::ofstream(dir_ / "open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << record_.string()
                                 << ".tmp\" && mv \"" << record_.string() << ".tmp\" \"" << record_.string() << "\"\n";
    fs::permissions(dir_ / "open", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    // The fake directory comes first so its `open` wins, and the old PATH stays behind it because
    // the script still has to find `mv`.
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
  // A shell would split this at the space, run the touch and leave the `pwned` file behind; its
  // absence is checked below.
  const std::string url = "https://x.test/a b?c=$(touch " + (dir_ / "pwned").string() + ");`id`&d='e'";
  OpenCommandLauncher browser;
  ASSERT_TRUE(browser.open(url));
  int status = 0;
  ASSERT_EQ(waitpid(browser.pid(), &status, 0), browser.pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(recorded(), "1\n" + *browser_link(url) + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(FakeOpen, ChildGetsOnlyTheStandardStreams) {
  // A descriptor of ours without close-on-exec, as libcurl's sockets are.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // dup2 leaves close-on-exec off on the new descriptor, so 77 would survive into the child unless
  // the spawn closes it. The fixed number lets the script look for it.
  ASSERT_EQ(dup2(fds[0], 77), 77);
  std::ofstream(dir_ / "open") << "#!/bin/sh\nif [ -e /proc/$$/fd/77 ]; then r=inherited; else r=closed; fi\n"
                               << "echo $r > \"" << record_.string() << "\"\n";
  OpenCommandLauncher browser;
  ASSERT_TRUE(browser.open("https://x.test/"));
  int status = 0;
  ASSERT_EQ(waitpid(browser.pid(), &status, 0), browser.pid());
  EXPECT_EQ(recorded(), "closed\n");
  close(77);
  close(fds[0]);
  close(fds[1]);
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
  // With exec, sleep takes over the shell's pid, so the kill hits the sleeping process itself and
  // leaves no orphan.
  std::ofstream(dir_ / "open") << "#!/bin/sh\nexec sleep 30\n";
  OpenCommandLauncher browser;
  ASSERT_TRUE(browser.open("https://x.test/"));
  // Kept aside because stop() resets the launcher's pid to -1, and the child still has to be
  // reaped here.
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
  // PATH is replaced, not extended, so no real `open` can be found.
  setenv("PATH", empty.c_str(), 1);
  OpenCommandLauncher browser;
  EXPECT_FALSE(browser.open("https://x.test/"));
  setenv("PATH", saved.c_str(), 1);
  fs::remove_all(empty);
}

}  // namespace
}  // namespace auth
