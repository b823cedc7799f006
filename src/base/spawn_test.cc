/*
 * Runs real shell commands through spawn_child and reads what they print over a pipe, to see the
 * state a child starts in. One command lists its open descriptors, another its ignored signals.
 * The last test starts a program that does not exist.
 */
#include "base/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SpawnChild, ArrangedStreamsStayAndEveryOtherDescriptorIsClosed) {
  int leak[2], out[2];
  ASSERT_EQ(pipe(leak), 0);
  // dup2 leaves close-on-exec off, so 78 would reach the child unless spawn_child closes it.
  ASSERT_EQ(dup2(leak[0], 78), 78);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // $$ is the shell's own process ID, so the list shows the shell's descriptors and not those of
  // ls.
  char sh[] = "sh", c[] = "-c", script[] = "ls /proc/$$/fd | sort -n | tr '\\n' ' '";
  char* argv[] = {sh, c, script, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(
      spawn_child(&pid, argv, [&](posix_spawn_file_actions_t* a) { posix_spawn_file_actions_adddup2(a, out[1], 1); }),
      0);
  // While this process holds the write end, the read loop below would never see end of file.
  close(out[1]);
  std::string shown;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The shell's own pipe to `sort` may take a low number; 78 must not be there.
  EXPECT_EQ(shown.find(" 78 "), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("0 1 2 ", 0), 0u) << shown;
  for (int fd : {78, leak[0], leak[1], out[0]}) close(fd);
}

// The program ignores these two so that a closed pipe and a file-size limit show up as write
// errors; a child must get their default actions back.
TEST(SpawnChild, SignalsIgnoredHereAreDefaultInTheChild) {
  struct sigaction ignore {}, old_pipe {}, old_xfsz {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_xfsz), 0);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  char sh[] = "sh", c[] = "-c", script[] = "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status";
  char* argv[] = {sh, c, script, nullptr};
  pid_t pid = -1;
  const int rc =
      spawn_child(&pid, argv, [&](posix_spawn_file_actions_t* a) { posix_spawn_file_actions_adddup2(a, out[1], 1); });
  // Restored before the first assertion on the result, so a failed spawn does not leave the
  // signals ignored for later tests.
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGXFSZ, &old_xfsz, nullptr);
  ASSERT_EQ(rc, 0);
  close(out[1]);
  std::string shown;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1: SIGPIPE, 13 on Linux, is bit 12,
  // or 0x1000.
  const unsigned long long ignored = std::stoull(shown, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << shown;
  EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << shown;
}

TEST(SpawnChild, MissingProgramIsAnError) {
  char name[] = "qv-no-such-program-anywhere";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  EXPECT_NE(spawn_child(&pid, argv), 0);
}

}  // namespace
}  // namespace qv
