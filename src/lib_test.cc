#include "lib.h"

#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace lib {
namespace {

TEST(ProcessRuntime, RunsBlockingWorkOnItsThreadsAndIsCurrentWhileAlive) {
  std::thread::id worker;
  {
    ProcessRuntime rt(2);
    EXPECT_EQ(rt.worker_count(), 2u);
    EXPECT_EQ(ProcessRuntime::current(), &rt);
    rt.spawn_blocking([&worker] { worker = std::this_thread::get_id(); }).get();
    EXPECT_NE(worker, std::this_thread::get_id());
  }
  EXPECT_EQ(ProcessRuntime::current(), nullptr);
  EXPECT_GE(ProcessRuntime().worker_count(), 1u);
}

TEST(Start, RuntimeThatCannotBeBuiltStopsWith101) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int code = start(
      {"version"},
      []() -> std::unique_ptr<ProcessRuntime> {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread");
      },
      fds[1]);
  ::close(fds[1]);
  char buf[256];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  EXPECT_EQ(code, 101);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "Failed building the Runtime: thread: Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace lib
