/*
 * Checks that ProcessRuntime starts threads on demand up to its cap, is current only while alive
 * and can be destroyed under a running job, and that start reports a runtime it cannot build.
 * Promises and an atomic flag order the events, so nothing relies on sleeping.
 */
#include "lib.h"

#include <unistd.h>

#include <atomic>
#include <future>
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
    EXPECT_EQ(rt.started_count(), 0u);  // nothing asked for a thread yet
    EXPECT_EQ(ProcessRuntime::current(), &rt);
    // get() also orders the job's write to worker before the read below.
    rt.spawn_blocking([&worker] { worker = std::this_thread::get_id(); }).get();
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(rt.started_count(), 1u);
    // Two jobs at once need a second thread; the cap holds after that.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto a = rt.spawn_blocking([released] { released.wait(); });
    auto b = rt.spawn_blocking([released] { released.wait(); });
    // While a and b hold both threads, c can only queue, so the count stays 2 and c.get() must
    // follow the release.
    auto c = rt.spawn_blocking([] {});
    EXPECT_EQ(rt.started_count(), 2u);
    release.set_value();
    a.get();
    b.get();
    c.get();
  }
  EXPECT_EQ(ProcessRuntime::current(), nullptr);
  EXPECT_GE(ProcessRuntime().worker_count(), 1u);
}

TEST(ProcessRuntime, ShutdownDoesNotWaitForABlockedJob) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  {
    ProcessRuntime rt(1);
    // The job outlives this block, so it holds its own copy of released.
    rt.spawn_blocking([released, &started] {
      started = true;
      released.wait();
    });
    while (!started) std::this_thread::yield();
  }
  // Reached with the job still waiting: the runtime is gone, the job ends when released.
  release.set_value();
}

TEST(Start, RuntimeThatCannotBeBuiltStopsWith101) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int code = start(
      {"version"},
      []() -> std::unique_ptr<ProcessRuntime> {
        // what() joins "thread" and the error's text with a colon, giving the tail of the expected
        // line.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread");
      },
      fds[1]);
  ::close(fds[1]);
  char buf[256];
  // With the write end closed, an empty pipe gives 0 here instead of blocking.
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  EXPECT_EQ(code, 101);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "Failed building the Runtime: thread: Resource temporarily unavailable\n");
}

}  // namespace
}  // namespace lib
