// The one taker of SIGINT: it counts every interrupt it takes, costs two descriptors and no mapping
// of its own, leaves an ignored SIGINT ignored, and a Ctrl-C token made without it fails aloud.
// What depends on the start of a process runs in a fresh one (a death test run anew).
#include "base/interrupt.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/cancel.h"
#include "api/clock.h"
#include "base/os_error.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `body` in a process of its own, started anew with no signal blocked (the test process may
// block SIGINT, and the mask outlives exec): its exit code is the verdict (0 as expected), what it
// printed on standard error the reason.
void in_a_fresh_process(const std::function<int()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto unblocked = [&body] {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    return body();
  };
  EXPECT_EXIT(::_exit(unblocked()), ::testing::ExitedWithCode(0), "");
}

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

int open_descriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n - 1;  // the listing's own
}

std::uint64_t address_space() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void spin(int turns) {
  for (int i = 0; i < turns; ++i) __asm__ __volatile__("" ::: "memory");
}

bool sigint_pending() {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1;
}

bool sigint_blocked() {
  sigset_t mask;
  return ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGINT) == 1;
}

// Waits up to 10 s for the count to pass `seen`.
bool counted_in_time(std::uint64_t seen) {
  const auto bound = Clock::now() + 10s;
  while (qv::interrupt_count() <= seen) {
    if (Clock::now() > bound) return false;
    std::this_thread::yield();
  }
  return true;
}

// A SIGINT sent the moment the one before it is counted reaches the taker while it is still busy
// with that one; it must be counted all the same, every time.
TEST(InterruptTaker, CountsEverySigintItTakes) {
  const api::CancellationToken interrupts_taken = api::ctrl_c_cancellation_token();
  for (int round = 0; round < 20'000; ++round) {
    const std::uint64_t seen = qv::interrupt_count();
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_TRUE(counted_in_time(seen)) << "round " << round << ": a SIGINT was taken and never counted";
  }
  EXPECT_TRUE(interrupts_taken.is_cancelled());
}

// Until the first Ctrl-C token, a SIGINT ends the process as SIGINT does; from then on it cancels
// the token. One sent as that token is made does one or the other, never neither.
TEST(InterruptTaker, ASigintAsTheFirstTokenIsMadeEndsTheProcessOrCancelsTheToken) {
  in_a_fresh_process([] {
    std::mt19937 random(20261220);
    const auto bound = Clock::now() + 3s;
    for (int round = 0; round < 20'000 && Clock::now() < bound; ++round) {
      // The token is made about when the taker finds the SIGINT, a little before or after.
      const int spin_turns = static_cast<int>(random() % 4'000'000);
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child < 0) return fail("fork failed");
      if (child == 0) {
        (void)qv::own_interrupts();
        ::kill(::getpid(), SIGINT);
        spin(spin_turns);
        const api::CancellationToken token = api::ctrl_c_cancellation_token();
        ::_exit(api::wait_for(token, 10s) ? 0 : 3);
      }
      int status = 0;
      if (::waitpid(child, &status, 0) != child) return fail("waitpid failed");
      const bool ended = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
      const bool cancelled = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!ended && !cancelled) {
        return fail("round " + std::to_string(round) + ": the SIGINT neither ended the process nor cancelled the token");
      }
    }
    return 0;
  });
}

// The taker holds two descriptors (a token one more), and its stack maps nothing: where a
// descriptor limit or an address-space limit leaves the program room, it leaves the taker room.
TEST(InterruptTaker, TakesTwoDescriptorsAndNoMapping) {
  in_a_fresh_process([] {
    const int descriptors = open_descriptors();
    const std::uint64_t mapped = address_space();
    if (qv::own_interrupts()) return fail("no taker");
    const int taker_descriptors = open_descriptors() - descriptors;
    const std::uint64_t grown = address_space() - mapped;
    if (taker_descriptors != 2) return fail("the taker holds " + std::to_string(taker_descriptors) + " descriptors");
    if (grown >= (1u << 20)) return fail("the taker mapped " + std::to_string(grown) + " bytes");
    const api::CancellationToken token = api::ctrl_c_cancellation_token();
    const int token_descriptors = open_descriptors() - descriptors - taker_descriptors;
    if (token_descriptors != 1) return fail("a token holds " + std::to_string(token_descriptors) + " descriptors");
    // And it works: a SIGINT cancels the token.
    ::kill(::getpid(), SIGINT);
    if (!api::wait_for(token, 10s)) return fail("the SIGINT did not cancel the token");
    return 0;
  });
}

// A process started with SIGINT ignored (a script's `cmd &`) keeps it ignored: nothing blocks it,
// so a SIGINT sent is dropped as it is sent, and no token fires.
TEST(InterruptTaker, ASigintIgnoredAtStartStaysIgnored) {
  in_a_fresh_process([] {
    std::signal(SIGINT, SIG_IGN);
    const int descriptors = open_descriptors();
    const api::CancellationToken token = api::ctrl_c_cancellation_token();
    if (qv::interrupt_wake_fd() != -1) return fail("a taker was made");
    if (sigint_blocked()) return fail("SIGINT is blocked");
    ::kill(::getpid(), SIGINT);
    if (sigint_pending() || qv::interrupt_count() != 0 || qv::interrupted_since(0))
      return fail("the SIGINT was taken");
    if (token.is_cancelled()) return fail("the token fired");
    struct sigaction now {};
    if (::sigaction(SIGINT, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) return fail("SIGINT is no longer ignored");
    // The token's own descriptor alone.
    if (open_descriptors() - descriptors != 1) return fail("descriptors were taken");
    return 0;
  });
}

// Where the taker cannot be made (here no descriptor is left), a Ctrl-C token cannot be made
// either: its command fails naming the system's error, and SIGINT is left as it was, unblocked.
TEST(InterruptTaker, WithoutATakerACtrlCTokenFailsWithTheSystemsError) {
  in_a_fresh_process([] {
    // Under the sanitizers, their check of a type seen for the first time needs descriptors of
    // its own: the failure's types are met once while there are some.
    const std::runtime_error met(qv::os_error_text(std::error_code(EMFILE, std::generic_category())));
    (void)met.what();
    const int lowest_free = ::dup(0);
    if (lowest_free < 0) return fail("dup failed");
    ::close(lowest_free);
    const rlimit none_left{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    if (::setrlimit(RLIMIT_NOFILE, &none_left) != 0) return fail("setrlimit failed");
    try {
      (void)api::ctrl_c_cancellation_token();
      return fail("a token was made without a taker");
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) != "cannot take Ctrl-C: Too many open files (os error 24)") return fail(e.what());
    }
    if (sigint_blocked()) return fail("SIGINT is blocked");
    return 0;
  });
}

}  // namespace
