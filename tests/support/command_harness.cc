/*
 * Runs CLI commands inside the test process, without a child. CommandHarness::run empties the
 * platform's request log, builds a host from the harness's environment, clock, sleeper and
 * in-memory streams, hands it to cli::dispatch and collects what came back into a CommandRun.
 * HarnessContext takes the same settings from a harness to build a command's context without going
 * through dispatch. Tests set the harness's members before using either.
 */
#include "support/command_harness.h"

#include "base/interrupt.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "cli/io.h"
#include "lib.h"

namespace qvtest {

std::vector<std::string> CommandRun::targets() const {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.target);
  return out;
}

void expect_outcome(const CommandRun& run, std::string_view out, std::string_view err, int code) {
  EXPECT_EQ(run.outcome.stdout_text, out);
  EXPECT_EQ(run.outcome.stderr_text, err);
  EXPECT_EQ(run.outcome.exit_code, code);
}

namespace {

// A test process takes the SIGINTs its tests send, even when its runner left SIGINT ignored (a
// script's `ctest &`): the program would keep it ignored, and those tests would show nothing.
[[maybe_unused]] const bool g_sigint_taken_in_tests = [] {
  struct sigaction was {};
  // sa_handler is meaningful only when SA_SIGINFO is not set, so the flag is tested first.
  if (::sigaction(SIGINT, nullptr, &was) == 0 && (was.sa_flags & SA_SIGINFO) == 0 && was.sa_handler == SIG_IGN) {
    std::signal(SIGINT, SIG_DFL);
  }
  return true;
}();

class StringReader final : public cli::InputReader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  qv::Result<std::size_t, std::error_code> read(char* buf, std::size_t size) override {
    // At the end of the text this gives 0 bytes read, with no error.
    const std::size_t n = std::min(size, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  qv::Result<std::optional<std::string>, std::error_code> read_line() override {
    // Nothing at the end of input, as opposed to an empty string for a blank line: "a\r\n\nb"
    // gives "a", "", "b" and then nothing.
    if (pos_ >= text_.size()) return std::optional<std::string>();
    std::size_t nl = text_.find('\n', pos_);
    std::string line = text_.substr(pos_, nl == std::string::npos ? std::string::npos : nl - pos_);
    pos_ = nl == std::string::npos ? text_.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace

CommandHarness::InterruptsOwned::InterruptsOwned() { qv::own_interrupts(); }

CommandHarness::CommandHarness() {
  env.vars["HOME"] = home.path();
  env.vars["QUORVANE_BASE_URL"] = platform.base_url();
  env.vars["QUORVANE_BEARER_TOKEN"] = "tok";
}

void CommandHarness::default_project(const std::string& id) {
  if (id.empty()) {
    // An empty id removes the variable rather than setting it to an empty value.
    env.vars.erase("QUORVANE_DEFAULT_PROJECT_ID");
  } else {
    env.vars["QUORVANE_DEFAULT_PROJECT_ID"] = id;
  }
}

CommandRun CommandHarness::run(std::vector<std::string> args) {
  platform.clear_log();
  StringReader in(stdin_text);
  cli::StringWriter out;
  out.terminal = stdout_terminal;
  cli::StringWriter err;
  runtime::LoadOptions load;
  load.env = &env;
  load.client_options.clock = clock;
  load.client_options.sleeper = sleeper;
  // Debug lines go to the same buffer as stderr, so they keep their place among its other text.
  load.client_options.debug_sink = [&err](std::string_view s) { (void)err.write_all(s); };
  const api::CancellationToken token = ctrl_c;
  cli::OutputWriter& stdout_ = stdout_writer != nullptr ? *stdout_writer : out;
  std::function<api::CancellationToken()> ctrl_c_maker;
  // With process_ctrl_c set the maker stays an empty function, and the harness's token is not
  // passed on.
  if (!process_ctrl_c) ctrl_c_maker = [token] { return token; };
  cli::Host host{in, stdout_, err, std::move(load), {std::move(ctrl_c_maker), fs, wall_clock}};
  CommandRun run;
  run.outcome = cli::dispatch(args, host);
  if (stdout_writer != nullptr) {
    // Messages from writing the outcome go to a writer of their own, so written_err stays apart
    // from streamed_err.
    cli::StringWriter written_err;
    run.written_code = lib::write_outcome(run.outcome, *stdout_writer, written_err);
    run.written_err = std::move(written_err.text);
  }
  run.streamed_out = std::move(out.text);
  run.streamed_err = std::move(err.text);
  run.requests = platform.requests();
  return run;
}

HarnessContext::HarnessContext(CommandHarness& h) {
  runtime::LoadOptions load;
  load.env = &h.env;
  load.client_options.clock = h.clock;
  load.client_options.sleeper = h.sleeper;
  auto loaded = runtime::load(std::nullopt, std::nullopt, false, std::move(load));
  if (!loaded.ok()) {
    ADD_FAILURE() << loaded.error();
    // The test is marked failed and the context stays empty, so a test must not use it after a
    // failed load.
    return;
  }
  // Filled before ctx_, which is built from *rt_ and seams_.
  rt_.emplace(std::move(loaded).value());
  const api::CancellationToken token = h.ctrl_c;
  std::function<api::CancellationToken()> ctrl_c_maker;
  if (!h.process_ctrl_c) ctrl_c_maker = [token] { return token; };
  seams_ = cli::Seams{std::move(ctrl_c_maker), h.fs, h.wall_clock};
  ctx_.emplace(cli::Context{*rt_, out, err, *h.clock, *h.sleeper, seams_});
}

}  // namespace qvtest
