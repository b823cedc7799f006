// The fixture of command-group tests: the in-process harness with deterministic tables (no
// COLUMNS, not a terminal) and a table form of one exchange: argv and the scripted reply in, the
// requests, standard output, standard error and exit code out. Beside it, shorter tables for the
// common checks: the one GET sent, a refusal before anything is sent, a reply that fails to decode.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output.h"
#include "support/command_harness.h"
#include "terminal_probe.h"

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
  output::ScopedTerminalProbe probe_{
      output::TerminalProbe{[] { return std::optional<std::string>(); }, [] { return false; },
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
    SCOPED_TRACE(shown(x.args));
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

  // "METHOD target" of the run's one request (a failure when there is not exactly one).
  static std::string request_line(const CommandRun& run) {
    EXPECT_EQ(run.requests.size(), 1u);
    return run.requests.empty() ? std::string() : run.requests[0].method + " " + run.requests[0].target;
  }
  // The command line of a failing row, as the trace names it.
  static std::string shown(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += " " + a;
    return out;
  }
  // `base` followed by `extra`.
  static std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
  }

  // One command line's options, the default project it runs with ("" for none) and the target of
  // the one GET it must send.
  struct Sent {
    std::vector<std::string> args;
    std::string default_project;
    std::string target;
  };
  // Each case, after `command`, succeeds and sends exactly its GET.
  void expect_sent(const std::vector<std::string>& command, const std::vector<Sent>& cases) {
    for (const Sent& c : cases) {
      SCOPED_TRACE(shown(with(command, c.args)));
      h.default_project(c.default_project);
      auto run = h.run(with(command, c.args));
      EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
      EXPECT_EQ(request_line(run), "GET " + c.target);
    }
  }

  // Each case, after `command`, fails with exit 1 before anything is sent, nothing on standard
  // output, and standard error beginning with its text (all of it, when the text ends a line).
  void expect_refused_locally(const std::vector<std::string>& command, const Refusals& cases) {
    for (const auto& [extra, err] : cases) {
      SCOPED_TRACE(shown(with(command, extra)));
      auto run = h.run(with(command, extra));
      EXPECT_EQ(run.outcome.exit_code, 1);
      EXPECT_EQ(run.outcome.stdout_text, "");
      if (!err.empty() && err.back() == '\n') {
        EXPECT_EQ(run.outcome.stderr_text, err);
      } else {
        EXPECT_EQ(run.outcome.stderr_text.rfind(err, 0), 0u) << run.outcome.stderr_text;
      }
      EXPECT_TRUE(run.requests.empty());
    }
  }

  // Reply bodies, and a text the failure line must hold.
  using BadReplies = std::vector<std::pair<std::string, std::string>>;
  // `argv` against each body as the 200 reply of GET `path`: exit 1, nothing on standard output,
  // standard error beginning with `label` and ": " and holding the case's text.
  void expect_bad_replies(const std::string& path, const std::vector<std::string>& argv, const std::string& label,
                          const BadReplies& cases) {
    for (const auto& [body, want] : cases) {
      h.platform.on("GET", path, Reply::json(200, body));
      auto run = h.run(argv);
      EXPECT_EQ(run.outcome.exit_code, 1) << body;
      EXPECT_EQ(run.outcome.stdout_text, "") << body;
      EXPECT_EQ(run.outcome.stderr_text.rfind(label + ": ", 0), 0u) << run.outcome.stderr_text;
      EXPECT_NE(run.outcome.stderr_text.find(want), std::string::npos) << run.outcome.stderr_text;
    }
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
