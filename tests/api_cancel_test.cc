// The Ctrl-C watcher: an interrupt cancels the tokens made before it and no longer ends the process.
#include <signal.h>

#include <gtest/gtest.h>

#include "api/cancel.h"
#include "api/clock.h"

namespace {

using namespace std::chrono;

TEST(CtrlCTest, InterruptCancelsWaitingTokensAndTheProcessSurvives) {
  api::CancellationToken first = api::ctrl_c_cancellation_token();
  api::CancellationToken second = api::ctrl_c_cancellation_token();
  api::CancellationToken plain;
  EXPECT_FALSE(first.is_cancelled());
  // The signal goes to the test process itself, so without the watcher SIGINT's default action
  // would end the whole test run.
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_TRUE(api::wait_for(first, 5s));
  // Checked without a wait of its own, so both tokens must be cancelled by the time the wait on
  // the first returns.
  EXPECT_TRUE(second.is_cancelled());
  EXPECT_FALSE(plain.is_cancelled());

  // A token made after an interrupt starts fresh: the earlier signal must not cancel it.
  api::CancellationToken later = api::ctrl_c_cancellation_token();
  EXPECT_FALSE(api::wait_for(later, 50ms));
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);  // a second interrupt is survived too
  EXPECT_TRUE(api::wait_for(later, 5s));
  EXPECT_TRUE(first.is_cancelled());
}

TEST(CancellationTest, TokenFirstInTheRace) {
  int ran = 0;
  auto work = [&]() -> qv::Result<int, api::ApiError> {
    ++ran;
    return 7;
  };
  EXPECT_EQ(*api::with_optional_cancellation(std::nullopt, work), 7);
  api::CancellationToken token;
  EXPECT_EQ(*api::with_optional_cancellation(token, work), 7);
  auto failing = [&]() -> qv::Result<int, api::ApiError> { return qv::fail(api::ApiError::other("own")); };
  EXPECT_EQ(api::with_optional_cancellation(token, failing).error().text(), "own");
  token.cancel();
  EXPECT_EQ(api::with_optional_cancellation(token, work).error().kind(), api::ApiError::Kind::Cancelled);
  // Two runs: one without a token and one with a live token. The cancelled token returned
  // Cancelled without calling work.
  EXPECT_EQ(ran, 2);
  api::CancellationToken copy = token;
  EXPECT_TRUE(copy.is_cancelled());
  // A copy shares the cancelled state, so even a zero wait reports it.
  EXPECT_TRUE(api::wait_for(copy, 0ns));
}

}  // namespace
