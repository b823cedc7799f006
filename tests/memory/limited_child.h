// Runs a check in a child process under an address-space limit, for the tests that show memory
// follows the bytes in hand rather than a length field or the size of a stream. AddressSanitizer
// cannot run under such a limit, so these tests are built without it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>

namespace qvtest {

inline constexpr std::uint64_t kLimitHeadroom = 64ull << 20;

inline std::uint64_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child limited to its current address space plus `headroom`; the child's exit
// status is the body's verdict (0 = as expected).
inline void run_limited(const std::function<int()>& body, std::uint64_t headroom = kLimitHeadroom) {
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = address_space_now() + headroom;
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace qvtest
