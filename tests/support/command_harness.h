// Runs command lines in-process against the fake platform: argv to an Outcome with a map
// environment, captured streams and the requests the platform received; and argv to the parsed
// arguments of one subcommand type, or the parse error.
//
//   qvtest::CommandHarness h;
//   h.platform.on("GET", "/v1/recordings", qvtest::Reply::json(200, "[]"));
//   auto run = h.run({"recordings", "list", "--limit", "5"});
//   EXPECT_EQ(run.requests.at(0).target, "/v1/recordings?limit=5");
//
//   auto args = qvtest::parse_as<recordings::RecordingListArgs>({"recordings", "list", "--offset", "-5"});
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/cancel.h"
#include "base/result.h"
#include "cli/context.h"
#include "cli/io.h"
#include "cli/kit.h"
#include "cli/outcome.h"
#include "cli/seams.h"
#include "output.h"
#include "runtime.h"
#include "shell/dispatch.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"
#include "support/map_environment.h"

namespace qvtest {

struct CommandRun {
  cli::Outcome outcome;
  std::string streamed_out;               // written to standard output while the command ran
  std::string streamed_err;               // written to standard error while it ran: debug and progress lines
  std::vector<RecordedRequest> requests;  // what the platform received during this run
  // With CommandHarness::stdout_writer: the exit code `main` gives after writing the Outcome through
  // it, and what that writing put on standard error.
  int written_code = -1;
  std::string written_err;

  // "METHOD target" of each request, in order ("GET /v1/events?limit=50").
  std::vector<std::string> targets() const;
};

class CommandHarness {
 public:
  // A fake platform, a fresh HOME without a config file, and an environment holding only HOME,
  // QUORVANE_BASE_URL (the platform) and QUORVANE_BEARER_TOKEN ("tok").
  CommandHarness();

  // Sets or clears (empty) QUORVANE_DEFAULT_PROJECT_ID.
  void default_project(const std::string& id);

  // Runs `args` (without the program name) as `main` would, with the seams below.
  CommandRun run(std::vector<std::string> args);

 private:
  // Made first, before the platform's thread starts: as in main, every thread holds SIGINT back
  // for the one that takes it.
  struct InterruptsOwned {
    InterruptsOwned();
  } interrupts_owned_;

 public:
  FakePlatform platform;
  TempDir home;
  MapEnvironment env;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
  std::string stdin_text;
  // The token every ctx.ctrl_c_token() of a run hands out; a test cancels it to act as Ctrl-C.
  api::CancellationToken ctrl_c;
  // The process's own Ctrl-C token in place of `ctrl_c`, for tests that raise SIGINT.
  bool process_ctrl_c = false;
  qv::FileSystem* fs = nullptr;
  // What cli::now(ctx) answers; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  // Whether standard output counts as a terminal.
  bool stdout_terminal = false;
  // Standard output when set (a writer that fails, say): the run streams into it, then writes the
  // Outcome through it as `main` does; streamed_out stays empty.
  cli::OutputWriter* stdout_writer = nullptr;
};

// The Context a command of `h` would get, for tests of the kit's pieces on their own: the
// harness's environment, platform, clocks, Ctrl-C token and file system, with captured streams.
//   qvtest::HarnessContext c(h);
//   auto bytes = cli::read_file(c.ctx(), path, 1024);
class HarnessContext {
 public:
  explicit HarnessContext(CommandHarness& h);
  const cli::Context& ctx() const { return *ctx_; }

  cli::StringWriter out;
  cli::StringWriter err;

 private:
  std::optional<runtime::Runtime> rt_;
  cli::Seams seams_;
  std::optional<cli::Context> ctx_;
};

// Checks the run's standard output, standard error and exit code.
void expect_outcome(const CommandRun& run, std::string_view out, std::string_view err, int code);

// Command lines (or options after a command), each with a text its refusal must hold.
using Refusals = std::vector<std::pair<std::vector<std::string>, std::string>>;

// Parses `args` (without the program name) with the real command tree; the chosen subcommand's
// arguments when it is of type A, else the parse error text (or a note that another subcommand
// was chosen).
template <class A>
qv::Result<A, std::string> parse_as(const std::vector<std::string>& args) {
  cli::CommandTree tree;
  auto parsed = tree.parse(cli::parser_arguments(args));
  if (!parsed.ok()) return qv::fail(parsed.error().text);
  if (!parsed.value().command) return qv::fail(std::string("no command"));
  const auto* group = dynamic_cast<const cli::KitGroup*>(parsed.value().command->group.get());
  const A* chosen = group != nullptr ? group->template chosen_args<A>() : nullptr;
  if (chosen == nullptr) return qv::fail(std::string("another subcommand was chosen"));
  return *chosen;
}

// Each case (after `command`, when given) is refused by the parser with an error that holds the
// paired text.
template <class A>
void expect_refused(const Refusals& cases, const std::vector<std::string>& command = {}) {
  for (const auto& [args, want] : cases) {
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = parse_as<A>(argv);
    ASSERT_FALSE(r.ok()) << argv.back();
    EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
  }
}

}  // namespace qvtest
