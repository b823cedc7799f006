// What the context answers besides the client: the environment, the wall clock, and the option
// that defaults from an environment variable.
#include "cli/context.h"

#include <csignal>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/cancel.h"
#include "api/clock.h"
#include "cli/seams.h"

#include "cli/kit.h"
#include "shell/tree.h"
#include "support/command_harness.h"

namespace cli {
namespace {

struct Notify {
  static constexpr CommandInfo command{"notify", "Notify"};
  EnvDefaulted token;
  void declare(Declare& d) { d.text_or_env("--token", token, "QV_TEST_TOKEN", "TOKEN", "Token", parse_non_blank); }
  Outcome run(const Context&) const { return Outcome::success(); }
};

std::unique_ptr<CommandGroup> make_notify() { return command<Notify>(); }
const TopLevelCommand kCommands[] = {{"notify", "Notify", "", make_notify}};

// The parsed Notify of `args`, or a failure.
std::optional<Notify> parse(std::vector<std::string> args) {
  CommandTree tree{kCommands};
  args.insert(args.begin(), "quorvane");
  auto parsed = tree.parse(args);
  if (!parsed.ok()) {
    ADD_FAILURE() << parsed.error().text;
    return std::nullopt;
  }
  const auto* n = dynamic_cast<const KitGroup&>(*parsed.value().command->group).chosen_args<Notify>();
  return n != nullptr ? std::optional<Notify>(*n) : std::nullopt;
}

TEST(Context, AnswersTheEnvironmentAndTheWallClock) {
  qvtest::CommandHarness h;
  h.env.vars["RAW"] = "a\xff ";
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  h.wall_clock = [t] { return t; };
  qvtest::HarnessContext c(h);
  EXPECT_EQ(c.ctx().env("RAW"), "a\xff ");
  EXPECT_EQ(c.ctx().env("UNSET"), std::nullopt);
  EXPECT_EQ(cli::now(c.ctx()), t);

  qvtest::CommandHarness real;
  qvtest::HarnessContext system(real);
  const auto before = std::chrono::system_clock::now();
  const auto now = cli::now(system.ctx());
  EXPECT_LE(before, now);
  EXPECT_LE(now, std::chrono::system_clock::now());
}

// One token for the run: a Ctrl-C after the first ctrl_c_token() call, and before a later one,
// is seen by the later one too (a token made afresh would count only interrupts after it).
TEST(Context, ACtrlCBeforeALaterTokenIsSeenByIt) {
  qvtest::CommandHarness h;
  h.process_ctrl_c = true;
  qvtest::HarnessContext c(h);
  const api::CancellationToken first = c.ctx().ctrl_c_token();  // the program takes interrupts
  ASSERT_FALSE(first.is_cancelled());
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_TRUE(api::wait_for(c.ctx().ctrl_c_token(), std::chrono::seconds(5)));
  EXPECT_TRUE(first.is_cancelled());

  // The seam is asked once, however many steps take the token.
  qvtest::CommandHarness seamed;
  int made = 0;
  const api::CancellationToken given;
  qvtest::HarnessContext s(seamed);
  cli::Seams counting{[&made, given] {
                        ++made;
                        return given;
                      },
                      nullptr,
                      {}};
  const Context ctx{s.ctx().rt, s.out, s.err, s.ctx().clock, s.ctx().sleeper, counting};
  (void)ctx.ctrl_c_token();
  given.cancel();
  EXPECT_TRUE(ctx.ctrl_c_token().is_cancelled());
  EXPECT_EQ(made, 1);
}

TEST(Context, AnOptionDefaultsFromItsVariable) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> variable;  // QV_TEST_TOKEN; nullopt: unset
    std::optional<std::string> want;
  } cases[] = {
      {{"notify", "--token", "t1"}, "env", "t1"},  // given wins
      {{"notify"}, " env ", " env "},              // untrimmed
      {{"notify"}, std::nullopt, std::nullopt},
      {{"notify"}, "", std::nullopt},
      {{"notify"}, " \t\u3000", std::nullopt},  // blank, Unicode white space too
      {{"notify"}, "e\xffv", std::nullopt},     // not UTF-8
  };
  for (const auto& c : cases) {
    qvtest::CommandHarness h;
    if (c.variable) h.env.vars["QV_TEST_TOKEN"] = *c.variable;
    auto n = parse(c.args);
    ASSERT_TRUE(n.has_value());
    qvtest::HarnessContext ctx(h);
    EXPECT_EQ(n->token.value(ctx.ctx()), c.want) << c.variable.value_or("(unset)");
  }
  // The option's own parser still refuses at parse time.
  CommandTree tree{kCommands};
  EXPECT_FALSE(tree.parse({"quorvane", "notify", "--token", " "}).ok());
}

}  // namespace
}  // namespace cli
