/*
 * Runs the whole device-code login against an in-process HTTP platform with scripted replies, and
 * checks the outcome, the requests sent and the config file left behind. The fixture fills a
 * `LoginEnvironment` with fakes: a wait moves the fake clock at once, so a ten-minute expiry costs
 * no real time, and Ctrl-C is a token that the test cancels. A test sets up its replies first,
 * then calls `run()`, which returns when the login ends, and then reads what the fakes recorded.
 * The fakes belong to the fixture, since the login's own objects are gone by the time of the
 * checks.
 */
#include "commands/auth/login.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/io.h"
#include "commands/auth/browser.h"
#include "output.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"
#include "support/map_environment.h"

namespace auth {
namespace {

using qvtest::MapEnvironment;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Time stands still unless a wait or a test moves it. The value is atomic because a reply handler
// may move it while the login is waiting for that same reply.
class FakeClock : public api::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return t_.load(); }
  void advance(std::chrono::nanoseconds d) { t_.store(t_.load() + d); }

 private:
  // Starts one hour after the clock's epoch rather than at zero, so a time point of zero cannot
  // pass for the current time.
  std::atomic<std::chrono::steady_clock::time_point> t_{std::chrono::steady_clock::time_point{} +
                                                        std::chrono::hours(1)};
};

// Records the waits asked for and lets them pass at once on the fake clock.
class FakeSleeper : public api::Sleeper {
 public:
  explicit FakeSleeper(FakeClock& clock) : clock_(clock) {}
  // Follows the `Sleeper` contract as the login uses it: true when the wait ran its course, false
  // when it was cut short by the token. The clock moves only for a wait that was not already
  // cancelled on entry.
  bool sleep(std::chrono::nanoseconds d, const api::OptionalToken& token) override {
    {
      std::lock_guard lock(mu_);
      // Waits are kept in whole seconds, so a fraction of a second is cut off and would not show
      // in a test's expected list.
      waits_.push_back(std::chrono::duration_cast<seconds>(d));
      // Counted after the push, so waits are numbered from one: with 2, the second wait is
      // recorded, cancelled here, and then returns false below without moving the clock.
      if (cancel_on_wait_ && waits_.size() == *cancel_on_wait_) interrupt_.cancel();
    }
    if (token && token->is_cancelled()) return false;
    clock_.advance(d);
    return !(token && token->is_cancelled());
  }
  std::vector<seconds> waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }
  // Simulates Ctrl-C during the n-th wait.
  void press_ctrl_c_on_wait(std::size_t n, api::CancellationToken interrupt) {
    // Must be set before the login runs, as these two fields are written without the lock. The
    // token passed in is a copy that shares its state with the fixture's, which is how cancelling
    // it here reaches the login.
    cancel_on_wait_ = n;
    interrupt_ = std::move(interrupt);
  }

 private:
  FakeClock& clock_;
  std::mutex mu_;
  std::vector<seconds> waits_;
  std::optional<std::size_t> cancel_on_wait_;
  api::CancellationToken interrupt_;
};

// Lives outside the launcher because the login owns and destroys the launcher before a test can
// look at it. `starts` is what `open` answers, so false plays a browser that cannot be started.
struct BrowserLog {
  std::vector<std::string> opened;
  int stopped = 0;
  bool starts = true;
};

class RecordingBrowser : public BrowserLauncher {
 public:
  explicit RecordingBrowser(BrowserLog& log) : log_(log) {}
  bool open(const std::string& url) override {
    // Logged even when the start is going to fail, so `opened` lists attempts and not successes.
    log_.opened.push_back(url);
    return log_.starts;
  }
  void stop() override { ++log_.stopped; }

 private:
  BrowserLog& log_;
};

// Stands in for standard output. With `fail` set, a write stores nothing and is not counted, and
// `flush` still succeeds, so the error can come only from `write_all`.
class MemoryWriter : public cli::OutputWriter {
 public:
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override {
    if (fail) return qv::fail(std::make_error_code(std::errc::no_space_on_device));
    text += bytes;
    // Counts calls rather than bytes, which lets a test prove that the instructions went out in
    // one piece.
    ++writes;
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
  std::string text;
  int writes = 0;
  bool fail = false;
};

constexpr char kClientId[] = "0123456789abcdef0123456789abcdef";
// The plain link and the complete link differ, so a login that showed or opened the wrong one
// would be noticed. The interval of 7 is the first wait expected from a pending answer.
constexpr char kDeviceCode[] =
    R"({"deviceCode":"dc-1","userCode":"ABCD-EFGH","verificationUri":"https://id.example.test/activate",)"
    R"("verificationUriComplete":"https://id.example.test/activate?user_code=ABCD-EFGH","expiresIn":600,"interval":7})";

// For tests that vary the timing. It leaves out `verificationUri`, which the codec defaults, and
// it pastes `user_code` into the JSON as is, so the value must not need escaping.
std::string device_code_reply(std::uint64_t expires_in, std::uint64_t interval, std::string user_code = "ABCD-EFGH") {
  return R"({"deviceCode":"dc-1","userCode":")" + user_code +
         R"(","verificationUriComplete":"https://id.example.test/activate","expiresIn":)" + std::to_string(expires_in) +
         R"(,"interval":)" + std::to_string(interval) + "}";
}

// Wires the fakes into `env_`. `clock_` has to be declared before `sleeper_`, which is built from
// it. The lambdas capture `this`, so `env_` may only be used while the fixture is alive.
class LoginTest : public ::testing::Test {
 protected:
  LoginTest() : sleeper_(std::make_shared<FakeSleeper>(clock_)) {
    env_.default_base_url = platform_.base_url();
    env_.default_client_id = kClientId;
    // The clock is a plain member, so the shared pointer gets a deleter that does nothing; the
    // default one would delete an object that was never allocated with `new`.
    env_.clock = std::shared_ptr<api::Clock>(&clock_, [](api::Clock*) {});
    env_.sleeper = sleeper_;
    env_.cancellation_token = [this] { return interrupt_; };
    env_.browser = [this] { return std::make_unique<RecordingBrowser>(browser_); };
    env_.client_options.debug_sink = [this](std::string_view line) {
      // Takes the same lock as `debug()`, so a line that arrives from another thread cannot
      // collide with a read.
      std::lock_guard lock(debug_mu_);
      debug_ += line;
    };
    env_.environment = &environment_;
    // The home directory is a fresh temporary one, which keeps the login away from the real config
    // of whoever runs the tests.
    environment_.vars["HOME"] = home_.path();
    globals_.config_path = home_.file("config.yaml");
  }

  cli::Outcome run(LoginArgs args = {}) { return login(globals_, args, out_, env_); }

  // Queued replies are used up one by one, in order, ahead of a standing reply set with `on`. A
  // test that queues without a standing reply must queue one for each poll it expects.
  void script_token(std::vector<qvtest::Reply> replies) {
    for (auto& r : replies) platform_.enqueue("POST", "/v1/auth/token", std::move(r));
  }
  void sign_in_ok() {
    platform_.on("POST", "/v1/signin", qvtest::Reply::json(200, R"({"bearerToken":"bearer-s3cret"})"));
  }
  std::string debug() {
    std::lock_guard lock(debug_mu_);
    return debug_;
  }

  qvtest::FakePlatform platform_;
  qvtest::TempDir home_;
  FakeClock clock_;
  std::shared_ptr<FakeSleeper> sleeper_;
  api::CancellationToken interrupt_;
  BrowserLog browser_;
  MemoryWriter out_;
  MapEnvironment environment_;
  LoginEnvironment env_;
  GlobalOptions globals_;
  std::mutex debug_mu_;
  std::string debug_;
};

TEST_F(LoginTest, SignsInAfterPendingAndSlowDownAndSavesTheToken) {
  // The old file has a key the login does not own, another auth type and wide permissions. The
  // checks at the end show that the first survives and the other two change.
  home_.write("config.yaml", "default_project_id: p-1\nauth_type: 2\n");
  ::chmod(home_.file("config.yaml").c_str(), 0644);
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  script_token({qvtest::Reply::empty(403), qvtest::Reply::empty(429),
                qvtest::Reply::json(400, R"({"error":"slow_down"})"),
                qvtest::Reply::json(200, R"({"idToken":"id-s3cret"})")});
  sign_in_ok();
  // Turned on so that the search for secrets below has trace lines to look through.
  globals_.debug = true;

  cli::Outcome outcome = run();

  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.stdout_text, "");
  EXPECT_EQ(outcome.stderr_text, "");
  EXPECT_EQ(out_.writes, 1);
  EXPECT_EQ(out_.text,
            "If no window opens, copy/paste the following link into your browser:\n\n"
            "https://id.example.test/activate?user_code=ABCD-EFGH\n\n"
            "Verify this code and click 'Authorize' to complete login:  ABCD-EFGH\n");
  EXPECT_THAT(browser_.opened, ElementsAre("https://id.example.test/activate?user_code=ABCD-EFGH"));
  EXPECT_EQ(browser_.stopped, 1);
  // The slow-down answers (429, then 400 with "slow_down") each add five seconds for good.
  EXPECT_THAT(sleeper_->waits(), ElementsAre(seconds(7), seconds(12), seconds(17)));

  auto requests = platform_.requests();
  // One device-code request, four polls and one sign-in, in that order; the indexes below rely on
  // it.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].target, "/v1/auth/device-code");
  EXPECT_EQ(requests[0].body, std::string(R"({"clientId":")") + kClientId + "\"}\n");
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(requests[i].target, "/v1/auth/token");
    EXPECT_EQ(requests[i].body, std::string(R"({"clientId":")") + kClientId +
                                    R"(","deviceCode":"dc-1"})"
                                    "\n");
  }
  EXPECT_EQ(requests[5].target, "/v1/signin");
  EXPECT_EQ(requests[5].body, "{\"idToken\":\"id-s3cret\"}\n");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    // The login is what obtains the bearer token, so none of its requests may carry one.
    EXPECT_FALSE(r.header("Authorization").has_value()) << r.target;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "quorvane-cli/v2.2.0");
  }

  auto saved = home_.read("config.yaml");
  ASSERT_TRUE(saved.has_value());
  // `auth_type` changes from 2 to 1 in its old place, while the two new keys are added at the end.
  EXPECT_EQ(*saved, "default_project_id: p-1\nauth_type: 1\nbase_url: " + platform_.base_url() +
                        "\nbearer_token: bearer-s3cret\n");
  struct stat st {};
  ASSERT_EQ(::stat(home_.file("config.yaml").c_str(), &st), 0);
  // The file was 0644 before the login. Now that it holds a bearer token, only its owner may read
  // or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // One trace line per request, and no secret anywhere the user can see.
  EXPECT_THAT(debug(), HasSubstr("[DEBUG] POST " + platform_.base_url() + "/v1/auth/device-code -> 200 OK ("));
  EXPECT_THAT(debug(), HasSubstr("/v1/signin -> 200 OK ("));
  // The marker `s3cret` occurs in both the identity and the bearer token, so one search covers the
  // two. The device code `dc-1` is kept out of sight as well.
  for (const std::string& seen : {out_.text, outcome.stderr_text, debug()}) {
    EXPECT_THAT(seen, Not(HasSubstr("s3cret")));
    EXPECT_THAT(seen, Not(HasSubstr("dc-1")));
  }
}

// One row of the poll table: the timing in the device-code reply, the token answers in order, and
// the result. `token_replies` must not be empty, because the test takes its last element.
struct PollCase {
  const char* name;
  std::uint64_t expires_in;
  std::uint64_t interval;
  std::vector<qvtest::Reply> token_replies;  // the last one keeps answering
  std::string stderr_text;                   // "" for a successful login
  std::vector<seconds> waits;
};

// Lets GoogleTest name the case in a failure message instead of dumping the bytes of the struct.
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class PollTest : public LoginTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollTest, AnswersDecideTheLogin) {
  const PollCase& c = GetParam();
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, device_code_reply(c.expires_in, c.interval)));
  // Copied because the parameter is const. The last answer becomes the standing reply and the rest
  // are queued before it: {503, 403} gives one 503 and then 403 for as long as the login polls.
  std::vector<qvtest::Reply> replies = c.token_replies;
  platform_.on("POST", "/v1/auth/token", replies.back());
  replies.pop_back();
  script_token(replies);
  sign_in_ok();

  cli::Outcome outcome = run();

  EXPECT_EQ(outcome.stderr_text, c.stderr_text);
  EXPECT_EQ(outcome.exit_code, c.stderr_text.empty() ? 0 : 1);
  EXPECT_EQ(outcome.stdout_text, "");
  EXPECT_EQ(sleeper_->waits(), c.waits);
  EXPECT_EQ(browser_.stopped, 1);
  // The home directory starts without a config file, so the file exists afterwards exactly when
  // the login succeeded.
  EXPECT_EQ(home_.read("config.yaml").has_value(), c.stderr_text.empty());
}

// A `std::string` copy of the constant, so that the messages below can be joined with `+`.
const std::string kExpired = std::string(kExpiredText);
using R = qvtest::Reply;

// With an expiry of 10 and an interval of 5, polls happen at 0 and 5 seconds and the second wait
// reaches the deadline at 10, hence two waits. A 503 is retried and named at the end, but a later
// 403 clears it. A slow-down answer adds five seconds, so an interval of 2 becomes a wait of 7.
// Cases with an empty wait list end at the first answer, or, with zero expiry, before a good token
// can count.
INSTANTIATE_TEST_SUITE_P(
    Login, PollTest,
    ::testing::Values(
        PollCase{"ZeroIntervalPollsEverySecond",
                 600,
                 0,
                 {R::empty(403), R::empty(403), R::json(200, R"({"idToken":"t"})")},
                 "",
                 {seconds(1), seconds(1)}},
        PollCase{
            "ZeroExpiryEndsAtOnce", 0, 5, {R::json(200, R"({"idToken":"t"})")}, "Login failed: " + kExpired + "\n", {}},
        PollCase{"ServerErrorThenDeadlineNamesIt",
                 10,
                 5,
                 {R::empty(503)},
                 "Login failed: " + kExpired + " (last error: unexpected status 503)\n",
                 {seconds(5), seconds(5)}},
        PollCase{"PendingClearsTheLastError",
                 10,
                 5,
                 {R::empty(503), R::empty(403)},
                 "Login failed: " + kExpired + "\n",
                 {seconds(5), seconds(5)}},
        PollCase{"SlowDownMessageOnOtherStatus",
                 600,
                 2,
                 {R::json(400, R"({"error":"slow_down"})"), R::json(200, R"({"idToken":"t"})")},
                 "",
                 {seconds(7)}},
        PollCase{"OtherClientErrorFails",
                 600,
                 2,
                 {R::json(400, R"({"error":"expired_token"})")},
                 "Login failed: failed to request token: expired_token\n",
                 {}},
        PollCase{"NotFoundFailsEvenWithSlowDown",
                 600,
                 2,
                 {R::json(404, R"({"error":"slow_down"})")},
                 "Login failed: failed to request token: slow_down\n",
                 {}},
        PollCase{"UnauthorizedFails",
                 600,
                 2,
                 {R::json(401, R"({"error":"denied"})")},
                 "Login failed: failed to request token: forbidden: have you signed in with "
                 "`quorvane auth login`?\n",
                 {}},
        PollCase{"OtherSuccessStatusFails",
                 600,
                 2,
                 {R::json(201, R"({"idToken":"t"})")},
                 "Login failed: failed to request token: unexpected status 201\n",
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 200 whose body lacks `idToken` is final and is not polled again. Column 13 is the closing
// brace of the 13-character body, where the missing field is noticed.
TEST_F(LoginTest, UnreadableTokenReplyFails) {
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  script_token({qvtest::Reply::json(200, R"({"token":"x"})")});
  cli::Outcome outcome = run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.stderr_text,
            "Login failed: failed to request token: invalid response: missing field `idToken` at line 1 column 13\n");
}

TEST_F(LoginTest, CtrlCDuringAWaitEndsWith130AndLeavesTheConfig) {
  home_.write("config.yaml", "auth_type: 2\nbearer_token: old\n");
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  platform_.on("POST", "/v1/auth/token", qvtest::Reply::empty(403));
  // The first poll is followed by a full wait, the second by the cancelled one. That is why
  // exactly two polls are counted and no sign-in.
  sleeper_->press_ctrl_c_on_wait(2, interrupt_);

  cli::Outcome outcome = run();

  EXPECT_EQ(outcome.exit_code, 130);
  EXPECT_EQ(outcome.stdout_text, "");
  EXPECT_EQ(outcome.stderr_text, "");
  EXPECT_EQ(platform_.count("POST", "/v1/auth/token"), 2u);
  EXPECT_EQ(platform_.count("POST", "/v1/signin"), 0u);
  // The old token must survive byte for byte: a cancelled login may not touch a config that still
  // works.
  EXPECT_EQ(home_.read("config.yaml"), "auth_type: 2\nbearer_token: old\n");
}

// The handler cancels while its own request is open, so the login has to give up on a reply whose
// head has not arrived. Waiting between polls plays no part here.
TEST_F(LoginTest, CtrlCDuringARequestEndsWith130) {
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  platform_.on("POST", "/v1/auth/token", [this](const qvtest::RecordedRequest&) {
    interrupt_.cancel();
    qvtest::Reply slow = qvtest::Reply::json(200, R"({"idToken":"t"})");
    slow.head_delay = std::chrono::minutes(20);  // only the cancellation can end it in time
    return slow;
  });
  cli::Outcome outcome = run();
  // Comes after `run()` has returned, so releasing the platform's delays cannot be what ended the
  // request.
  platform_.stop_waits();
  EXPECT_EQ(outcome.exit_code, 130);
  EXPECT_EQ(outcome.stderr_text, "");
  EXPECT_FALSE(home_.read("config.yaml").has_value());
}

TEST_F(LoginTest, DeadlineEndsARequestInFlight) {
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, device_code_reply(60, 5)));
  platform_.on("POST", "/v1/auth/token", [this](const qvtest::RecordedRequest&) {
    // Moves the clock to 61 seconds with an expiry of 60, so the deadline passes while the request
    // is open. The login must notice this during the request, not just between polls.
    clock_.advance(seconds(61));
    qvtest::Reply slow = qvtest::Reply::json(200, R"({"idToken":"t"})");
    slow.head_delay = std::chrono::minutes(20);  // only the cancellation can end it in time
    return slow;
  });
  cli::Outcome outcome = run();
  platform_.stop_waits();
  EXPECT_EQ(outcome.exit_code, 1);
  // Reported as the plain expiry: the request that was cut off is not named as a last error.
  EXPECT_EQ(outcome.stderr_text, "Login failed: " + kExpired + "\n");
}

TEST_F(LoginTest, CtrlCDuringAStalledErrorBodyEndsWith130) {
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  qvtest::Reply stalled = qvtest::Reply::json(500, "");
  // The first piece arrives and the second is held back, so the login is stuck inside the body of
  // an error reply. Cancellation must win over treating the 500 as a server error to retry.
  stalled.chunks = {"{\"error\":", "\"never\"}"};
  stalled.chunk_delay = std::chrono::minutes(20);  // only the cancellation can end it in time
  platform_.on("POST", "/v1/auth/token", stalled);
  // Ctrl-C once the reply's head is in and its body is being read.
  std::thread press([this] {
    while (platform_.count("POST", "/v1/auth/token") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Real time, not the fake clock: a counted request only shows that the platform has seen it,
    // and the pause gives the reply's head time to reach the client.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupt_.cancel();
  });
  cli::Outcome outcome = run();
  // Joined before the checks, since a `std::thread` that is still joinable when destroyed ends the
  // program.
  press.join();
  platform_.stop_waits();
  EXPECT_EQ(outcome.exit_code, 130);
  EXPECT_EQ(outcome.stderr_text, "");
  EXPECT_FALSE(home_.read("config.yaml").has_value());
}

// Three logins in one test, each failing one step later or in another way; every `on` replaces the
// standing reply of its path. The output and the browser log keep growing between runs, so the
// empty output is checked only after the first.
TEST_F(LoginTest, FailuresOfTheDeviceCodeAndSignInRequests) {
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(500, R"({"error":"boom"})"));
  cli::Outcome outcome = run();
  EXPECT_EQ(outcome.stderr_text, "Login failed: failed to fetch device code: boom\n");
  EXPECT_EQ(out_.text, "");
  EXPECT_EQ(platform_.count("POST", "/v1/auth/device-code"), 1u);  // a POST is sent once

  // Only `deviceCode`, `expiresIn` and `interval` are required, and `deviceCode` is the first one
  // missed. Column 16 is the closing brace of the 16-character body.
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, R"({"userCode":"x"})"));
  outcome = run();
  EXPECT_EQ(
      outcome.stderr_text,
      "Login failed: failed to fetch device code: invalid response: missing field `deviceCode` at line 1 column 16\n");

  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  platform_.on("POST", "/v1/auth/token", qvtest::Reply::json(200, R"({"idToken":"t"})"));
  platform_.on("POST", "/v1/signin", qvtest::Reply::empty(401));
  outcome = run();
  EXPECT_EQ(outcome.stderr_text,
            "Login failed: failed to sign in: forbidden: have you signed in with `quorvane auth "
            "login`?\n");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_FALSE(home_.read("config.yaml").has_value());
}

// `open` returns false, so `open_browser` gives null and the shorter first line is used, yet the
// login still succeeds. The empty user code also shows that its line is kept.
TEST_F(LoginTest, BrowserThatDoesNotStartOnlyChangesTheFirstLine) {
  browser_.starts = false;
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, device_code_reply(600, 1, "")));
  platform_.on("POST", "/v1/auth/token", qvtest::Reply::json(200, R"({"idToken":"t"})"));
  sign_in_ok();
  cli::Outcome outcome = run();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.stderr_text;
  EXPECT_EQ(out_.text,
            "copy/paste the following link into your browser:\n\nhttps://id.example.test/activate\n\n"
            "Verify this code and click 'Authorize' to complete login:  \n");
}

TEST_F(LoginTest, OnlyAnHttpsLinkGoesToTheBrowser) {
  // An http link, text that would read as a command-line option, and a local file. None may reach
  // a launcher, but each is still printed for the user to judge.
  for (const char* link : {"http://id.example.test/a", "-a Terminal", "file:///Applications"}) {
    browser_.opened.clear();
    out_.text.clear();
    // An expiry of zero ends each login right after the instructions, so no token reply needs to
    // be scripted.
    platform_.on("POST", "/v1/auth/device-code",
                 qvtest::Reply::json(200, std::string(R"({"deviceCode":"d","expiresIn":0,"interval":1,)") +
                                              R"("verificationUriComplete":")" + link + "\"}"));
    run();
    EXPECT_TRUE(browser_.opened.empty()) << link;
    EXPECT_THAT(out_.text, ::testing::StartsWith("copy/paste the following link into your browser:\n\n" +
                                                 std::string(link) + "\n"));
  }
}

TEST_F(LoginTest, ServerTextIsEscapedInTheInstructions) {
  platform_.on("POST", "/v1/auth/device-code",
               qvtest::Reply::json(200, R"({"deviceCode":"d","userCode":"AB\u001b[2JCD","expiresIn":1,)"
                                        R"("interval":1,"verificationUriComplete":"https://x.test/\u202eevil"})"));
  // Always pending, so the expiry of one second ends the login after a single wait of one second.
  platform_.on("POST", "/v1/auth/token", qvtest::Reply::empty(403));
  run();
  EXPECT_THAT(out_.text, Not(HasSubstr("\x1b")));
  EXPECT_THAT(out_.text, Not(HasSubstr("\u202e")));
  EXPECT_THAT(out_.text, HasSubstr(output::escape_terminal_text("AB\x1b[2JCD")));
  // The browser gets the link as its URL serialises.
  EXPECT_THAT(browser_.opened, ElementsAre("https://x.test/%E2%80%AEevil"));
}

// The browser is already open when the write fails, so it has to be stopped on this path too.
// Without instructions the user could not finish, so no poll may be sent.
TEST_F(LoginTest, InstructionsThatCannotBeWrittenEndTheLogin) {
  out_.fail = true;
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  cli::Outcome outcome = run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.stderr_text, "failed to write login instructions: No space left on device (os error 28)\n");
  EXPECT_EQ(browser_.stopped, 1);
  EXPECT_EQ(platform_.count("POST", "/v1/auth/token"), 0u);
}

// The server, the location of the config and its content are checked before the first request.
// Otherwise the user could approve a login whose token then has nowhere to go.
TEST_F(LoginTest, NothingIsSentWhenTheResultCouldNotBeSaved) {
  LoginArgs bad{std::string("http://example.test")};
  cli::Outcome outcome = run(bad);
  EXPECT_EQ(outcome.stderr_text,
            "Login failed: unsupported API base URL http://example.test; use https, or http for "
            "localhost\n");

  // Both sources of the config path are removed: the home variable and the explicit path.
  environment_.vars.clear();
  globals_.config_path.reset();
  outcome = run();
  EXPECT_EQ(outcome.stderr_text,
            "Login failed: cannot locate the config file because HOME (or USERPROFILE on Windows) "
            "is not set; pass --config\n");

  // The home variable is still unset here, so this run also shows that an explicit path does not
  // need it. `[1, 2]` is valid YAML but a list, so there are no keys to update.
  globals_.config_path = home_.file("config.yaml");
  home_.write("config.yaml", "[1, 2]\n");
  outcome = run();
  EXPECT_EQ(outcome.stderr_text,
            "Login failed: failed to parse config " + home_.file("config.yaml") + ": expected a YAML mapping\n");
  // Covers the three runs together, as the platform keeps its record from one to the next.
  EXPECT_TRUE(platform_.requests().empty());
}

TEST_F(LoginTest, EmptyBaseUrlMeansTheDefaultAndASaveFailureIsReported) {
  platform_.on("POST", "/v1/auth/device-code", qvtest::Reply::json(200, kDeviceCode));
  platform_.on("POST", "/v1/auth/token", qvtest::Reply::json(200, R"({"idToken":"t"})"));
  sign_in_ok();
  // The stored server differs from the default. A login that fell back to the stored one would
  // never reach the fake platform, and the saved file shows the entry replaced in its place.
  home_.write("config.yaml", "base_url: https://elsewhere.example.test\nauth_type: 2\n");
  cli::Outcome outcome = run(LoginArgs{std::string()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.stderr_text;
  EXPECT_EQ(home_.read("config.yaml"),
            "base_url: " + platform_.base_url() + "\nauth_type: 1\nbearer_token: bearer-s3cret\n");

  // A missing file alone is fine, as other tests start without one. Here its directory is missing
  // too and is not created, so the failure comes at the save, after the sign-in.
  globals_.config_path = home_.file("missing-dir/config.yaml");
  outcome = run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.stderr_text,
            "Login failed: failed to configure auth: failed to write config: No such file or "
            "directory (os error 2)\n");
}

}  // namespace
}  // namespace auth
