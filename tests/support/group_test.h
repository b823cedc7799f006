// A fixture for command-group tests: the in-process harness with deterministic tables (no
// COLUMNS, not a terminal) and a table form of one exchange: argv and the scripted reply in, the
// requests, standard output, standard error and exit code out.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output.h"
#include "support/command_harness.h"

namespace qvtest {

// One command run against one scripted answer. `requests` lists what the platform received, one
// entry per request: "METHOD target" and, when a body was sent, a line feed and the body.
struct Exchange {
  std::vector<std::string> args;
  std::string method;  // the scripted answer's method and path; empty: nothing scripted
  std::string path;
  Reply reply;
  std::vector<std::string> requests;
  std::string out;
  std::string err;
  int exit_code = 0;
};

class GroupTest : public ::testing::Test {
 protected:
  output::ScopedTerminalProbe probe_{output::TerminalProbe{
      [] { return std::optional<std::string>(); }, [] { return false; },
      [] { return std::optional<output::TerminalProbe::SttyOutput>(); }}};
  CommandHarness h;

  static std::vector<std::string> requests_of(const CommandRun& run) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : run.requests) {
      out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : "\n" + r.body));
    }
    return out;
  }

  // An answer kept for every later exchange (e.g. the custom-property definitions).
  void keep(std::string method, std::string path, Reply reply) {
    kept_.push_back(Kept{std::move(method), std::move(path), std::move(reply)});
  }

  // Runs the exchange on a platform that answers nothing else but the kept answers.
  CommandRun check(const Exchange& x) {
    std::string shown;
    for (const auto& a : x.args) shown += " " + a;
    SCOPED_TRACE(shown);
    h.platform.clear();
    for (const Kept& k : kept_) h.platform.on(k.method, k.path, k.reply);
    if (!x.method.empty()) h.platform.on(x.method, x.path, x.reply);
    CommandRun run = h.run(x.args);
    EXPECT_EQ(requests_of(run), x.requests);
    EXPECT_EQ(run.outcome.stdout_text, x.out);
    EXPECT_EQ(run.outcome.stderr_text, x.err);
    EXPECT_EQ(run.outcome.exit_code, x.exit_code);
    return run;
  }
  void check_all(const std::vector<Exchange>& exchanges) {
    for (const Exchange& x : exchanges) check(x);
  }

 private:
  struct Kept {
    std::string method;
    std::string path;
    Reply reply;
  };
  std::vector<Kept> kept_;
};

}  // namespace qvtest
