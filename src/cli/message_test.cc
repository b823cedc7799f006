// Message lines on standard error show outside text escaped, in every group; stdout records keep
// their own JSON and CSV quoting.
#include "cli/message.h"

#include <gtest/gtest.h>

#include "api/url.h"
#include "output.h"
#include "support/group_test.h"

namespace cli {
namespace {

using qvtest::Reply;

// A tab, an escape sequence that would clear the screen, a carriage return and a bidirectional
// override: each would steer the terminal if printed raw. (The test platform routes no path
// with a carriage return, so the ids sent to it go without one.)
const std::string kId = "a\tb\x1b[2J\xE2\x80\xAE";
const std::string kShown = "a\\tb\\u{1b}[2J\\u{202e}";

TEST(Message, EscapesStringArgumentsAndKeepsNumbersAndTheFormat) {
  EXPECT_EQ(message("Version {} of dataset {} not found", 3, kId), "Version 3 of dataset " + kShown + " not found\n");
  EXPECT_EQ(message("{}: {}", std::string_view("label"), "line\nfeed\r"), "label: line\\nfeed\\n\n");
  const Outcome done = confirmation("Recording deleted: {}", std::string("plain id"));
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.stdout_text, "");
  EXPECT_EQ(done.stderr_text, "Recording deleted: plain id\n");
  const Outcome failed = failure_line("Dataset {} has no draft", kId);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.stderr_text, "Dataset " + kShown + " has no draft\n");
  // Already escaped text comes through as it was.
  EXPECT_EQ(message("{}", kShown), kShown + "\n");
}

TEST(Message, JoinEscapesEachTextAndNotTheSeparator) {
  EXPECT_EQ(terminal_safe_join({}, ", "), "");
  EXPECT_EQ(terminal_safe_join({kId}, ", "), kShown);
  EXPECT_EQ(terminal_safe_join({"a", kId, ""}, "\t"), "a\t" + kShown + "\t");
  EXPECT_EQ(message("Added: {}", terminal_safe_join({"m\n1", "m2"}, ", ")), "Added: m\\n1, m2\n");
}

// The id in the sentence is shown as it is; the command to paste quotes it for the shell and puts
// "--" before one the parser would take for an option.
TEST(Message, TheTokenLinesGiveADeleteCommandToPaste) {
  const std::pair<std::string, std::string> ids[] = {
      {"t1", "t1"},
      {"t1;$(touch X)", "'t1;$(touch X)'"},
      {"-x", "-- -x"},
      {"--help", "-- --help"},
      {"t\x1b]9", "'t\\u{1b}]9'"},
  };
  for (const auto& [id, word] : ids) {
    EXPECT_EQ(secret_not_delivered(qv::ShownOnce{"Site token", id, "site-tokens"}, "Broken pipe (os error 32)"),
              "Site token " + output::escape_terminal_text(id) +
                  " was created, but its value was not delivered: Broken pipe (os error 32). Delete it with "
                  "`quorvane site-tokens delete " +
                  word + "` and try again.\n");
    EXPECT_EQ(secret_missing("Site token", "site-tokens", id).stderr_text,
              "Site token " + output::escape_terminal_text(id) +
                  " was created, but the response did not include its value. Delete it with "
                  "`quorvane site-tokens delete " +
                  word + "` and try again.\n");
  }
}

using EscapedLines = qvtest::GroupTest;

TEST_F(EscapedLines, OutsideTextOnStandardErrorIsEscapedInEveryGroup) {
  const std::string enc = url::encode_path_segment(kId);
  h.platform.on("DELETE", "/v1/recordings/" + enc, Reply::empty(200));
  h.platform.on("DELETE", "/v1/automations/" + enc, Reply::empty(200));
  h.platform.on("DELETE", "/v1/sites/" + enc, Reply::empty(200));
  h.platform.on("PATCH", "/v1/sessions/s1", Reply::json(200, "{}"));
  h.platform.on("GET", "/v1/custom-properties",
                Reply::json(200, R"([{"key":"color","valueType":"enum","enumValues":["red","blue"]}])"));
  h.platform.on("POST", "/v1/devices", Reply::json(200, R"({"id":"d\u001b]0;t\u0007","name":"n"})"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int exit;
  };
  const std::vector<Case> cases = {
      {{"recordings", "delete", kId}, "Recording deleted: " + kShown + "\n", 0},
      // Nothing answers these paths: the not-found line names the id as typed.
      {{"recordings", "transfer", kId}, "Recording not found: " + kShown + "\n", 1},
      {{"recordings", "get", kId}, "Recording not found: " + kShown + "\n", 1},
      {{"events", "delete", kId}, "Event not found: " + kShown + "\n", 1},
      {{"devices", "add", "--name", "n"}, "Device created: d\\u{1b}]0;t\\u{7}\n", 0},
      {{"devices", "add", "--name", "n", "-p", "col\tor:red"}, "Failed to create device: unknown key: col\\tor\n", 1},
      {{"devices", "edit", "d1", "-p", "k\r\x1b:1", "--remove-property", "k\r\x1b"},
       "cannot set and remove property k\\n\\u{1b} in the same edit\n",
       1},
      {{"automations", "delete", kId}, "Automation deleted: " + kShown + "\n", 0},
      {{"sites", "delete", kId}, "Site deleted: " + kShown + "\n", 0},
      {{"layouts", "get", kId}, "Layout not found: " + kShown + "\n", 1},
      {{"sessions", "recordings", "add", "s1", kId}, "Recording " + kShown + " added to session\n", 0},
      {{"config", "set", "project-id", "p\x1b[31m\rq"}, "Configuration updated: project-id = p\\u{1b}[31m\\nq\n", 0},
  };
  for (const Case& c : cases) {
    auto run = h.run(c.args);
    EXPECT_EQ(run.outcome.stderr_text, c.err) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.outcome.exit_code, c.exit) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.outcome.stdout_text, "");
  }
}

TEST_F(EscapedLines, RecordsOnStandardOutputKeepTheirFormatWhileTheLineIsEscaped) {
  h.platform.on("POST", "/v1/device-tokens",
                Reply::json(200, R"({"token":"tok","preapproved":false,"createdAt":"c","enabled":true,)"
                                 R"("projectId":"p","deviceId":"d1","id":"t\t9\u001b"})"));
  const std::string note = "Device token created: t\\t9\\u{1b}\nStore the token now; it is not shown again.\n";
  auto json = h.run({"device-tokens", "add", "--format", "json"});
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"id":"t\t9\u001b","deviceId":"d1","projectId":"p","enabled":true,"preapproved":false,)"
            R"("createdAt":"c","token":"tok"})"
            "\n");
  EXPECT_EQ(json.outcome.stderr_text, note);
  auto csv = h.run({"device-tokens", "add", "--format", "csv"});
  EXPECT_EQ(csv.outcome.stdout_text,
            "ID,Device ID,Project ID,Enabled,Preapproved,Created At,Token\nt\t9\x1b,d1,p,true,false,c,tok\n");
  EXPECT_EQ(csv.outcome.stderr_text, note);
}

}  // namespace
}  // namespace cli
