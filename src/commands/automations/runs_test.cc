// Runs: the run records and `automations runs add|list|get|delete`.
#include "commands/automations/runs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/group_test.h"
#include "support/record_reading.h"

namespace automations::runs {
namespace {

using qvtest::Reply;

using qvtest::read_shown;

// A list row with all of the summary's keys present. It ends with `actionPrompt`, which the
// summary does not know and must pass over. The four token counts differ, so a counter read into
// the wrong member would show.
constexpr const char* kSummary =
    R"({"id":"r1","automationId":"a1","automationName":"nightly","status":"succeeded","createdAt":"c",)"
    R"("updatedAt":"u","startedAt":"s","completedAt":null,"errorMessage":null,"execution":"done","result":"ok",)"
    R"("resultSummary":"fine","model":"opus","triggerEventType":"clock.updated",)"
    R"("triggerSource":{"kind":"schedule","id":"t1","projectId":"p","available":false},)"
    R"("triggerSchedule":{"cadence":"daily","anchor":"x"},)"
    R"("tokenUsage":{"inputTokens":1,"outputTokens":2,"cacheReadTokens":3,"cacheWriteTokens":4},"actionPrompt":"gone"})";
// The same row written back. It matches the input key for key, except that the unknown
// `actionPrompt` is gone.
constexpr const char* kSummaryJson =
    R"({"id":"r1","automationId":"a1","automationName":"nightly","status":"succeeded","createdAt":"c",)"
    R"("updatedAt":"u","startedAt":"s","completedAt":null,"errorMessage":null,"execution":"done","result":"ok",)"
    R"("resultSummary":"fine","model":"opus","triggerEventType":"clock.updated",)"
    R"("triggerSource":{"kind":"schedule","id":"t1","projectId":"p","available":false},)"
    R"("triggerSchedule":{"cadence":"daily","anchor":"x"},)"
    R"("tokenUsage":{"inputTokens":1,"outputTokens":2,"cacheReadTokens":3,"cacheWriteTokens":4}})";
// The cells in column order, one pair of brackets for each. `[10]` is 1 + 2 + 3 + 4, and the two
// empty pairs are the null completion time and error message.
constexpr const char* kSummaryCells =
    "[r1][a1][nightly][succeeded][done][ok][clock.updated][schedule t1 (unavailable)][c][s][][opus][10][]";
// A detail whose keys are out of order: `tokenUsage` comes before the run's own keys and
// `execution` comes last. `triggerEventType` is a key of the summary only, and the source has an
// empty ID.
constexpr const char* kDetail =
    R"({"tokenUsage":{"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0},"id":"r1",)"
    R"("automationId":"a1","actionPrompt":"ap","runPrompt":"rp","status":"running","createdAt":"c","updatedAt":"u",)"
    R"("automationName":"nightly","finalAnswer":"42","trigger":null,)"
    R"("triggerSource":{"kind":"event","id":"","projectId":"p","available":true},"triggerEventType":"gone",)"
    R"("execution":"e1"})";
// Written in the record's order, not the reply's, so the run's own keys lead and `tokenUsage`
// closes. Keys the reply lacked, such as `startedAt` and `model`, come out as `null`.
constexpr const char* kDetailJson =
    R"({"id":"r1","automationId":"a1","actionPrompt":"ap","runPrompt":"rp","status":"running","createdAt":"c",)"
    R"("updatedAt":"u","startedAt":null,"completedAt":null,"errorMessage":null,"execution":"e1","result":null,)"
    R"("resultSummary":null,"model":null,"automationName":"nightly","finalAnswer":"42","trigger":null,)"
    R"("triggerSource":{"kind":"event","id":"","projectId":"p","available":true},)"
    R"("tokenUsage":{"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0}})";

// Reads JSON into a record and compares two things joined in one string: the JSON written back and
// the table cells. This covers key order, flat parts, absent members, repeated keys and the array
// form.
TEST(RunRecords, OwnKeysThenFlatPartsAnywhere) {
  // The first entry has no expected text because it is joined from two constants in the check
  // below. The second leaves out `execution`, so that key is missing from its output while
  // `completedAt` prints as `null`. Its counters are the largest u64 and 1, so the total cell
  // shows the largest u64.
  const struct {
    const char* text;
    const char* expected;
  } summaries[] = {
      {kSummary, nullptr},
      {R"({"model":null,"result":"r","id":"r2","automationId":"a1","automationName":"n","status":"pending",)"
       R"("createdAt":"c","updatedAt":"u","startedAt":null,"tokenUsage":{"inputTokens":18446744073709551615,)"
       R"("outputTokens":1,"cacheReadTokens":0,"cacheWriteTokens":0},"triggerSource":null})",
       R"({"id":"r2","automationId":"a1","automationName":"n","status":"pending","createdAt":"c","updatedAt":"u",)"
       R"("startedAt":null,"completedAt":null,"errorMessage":null,"result":"r","resultSummary":null,"model":null,)"
       R"("triggerEventType":null,"triggerSource":null,"triggerSchedule":null,"tokenUsage":{"inputTokens":)"
       R"(18446744073709551615,"outputTokens":1,"cacheReadTokens":0,"cacheWriteTokens":0}} )"
       "[r2][a1][n][pending][][r][][][c][][][][18446744073709551615][]"},
  };
  EXPECT_EQ(read_shown<AutomationRunSummary>(summaries[0].text), std::string(kSummaryJson) + " " + kSummaryCells);
  EXPECT_EQ(read_shown<AutomationRunSummary>(summaries[1].text), summaries[1].expected);

  // The trigger is null, so the event type cell is empty even though the reply had a top-level
  // `triggerEventType`. Usage of all zeros shows `0`, and the source with no ID keeps its trailing
  // space.
  EXPECT_EQ(read_shown<AutomationRunDetail>(kDetail),
            std::string(kDetailJson) + " [r1][a1][nightly][running][e1][][][event ][c][][][][0][][][rp][42]");
  // The detail's event type is its trigger's.
  auto with_trigger = read_shown<AutomationRunDetail>(
      R"({"id":"r","automationId":"a","actionPrompt":"","runPrompt":"","status":"s","createdAt":"c","updatedAt":"u",)"
      R"("automationName":"n","trigger":{"id":"t","automationId":"a","eventType":"event.created","enabled":true,)"
      R"("configurationVersion":1,"configuration":{},"createdAt":"c","updatedAt":"u"},"resultSummary":"rs"})");
  // The reply had no `deletedAt`, yet the trigger is written with it as `null`. Only this fragment
  // is searched for, as the rest of the output is covered above.
  EXPECT_NE(with_trigger.find(R"("trigger":{"id":"t","automationId":"a","eventType":"event.created","enabled":true,)"
                              R"("configurationVersion":1,"configuration":{},"createdAt":"c","updatedAt":"u",)"
                              R"("deletedAt":null})"),
            std::string::npos)
      << with_trigger;
  // This reply has no usage, so the total cell is empty where the earlier detail showed `0`. The
  // event type cell is filled from the trigger.
  EXPECT_NE(with_trigger.find("[r][a][n][s][][][event.created][][c][][][][][][rs][][]"), std::string::npos)
      << with_trigger;

  // A repeated key is an error; neither the first nor the last value wins.
  EXPECT_EQ(read_shown<AutomationRunSummary>(R"({"id":"r","id":"s"})"), "error: duplicate field `id`");
  // The summary, which has a flat part, does not take the array form that the two plain records
  // below accept.
  EXPECT_EQ(read_shown<AutomationRunSummary>(R"(["r"])"),
            "error: invalid type: sequence, expected struct AutomationRunSummary");
  // Values are matched to members by position, and the written keys show which member each one
  // reached.
  EXPECT_EQ(json::to_text(json::from_text<TokenUsage>("[1,2,3,4]").value()),
            R"({"inputTokens":1,"outputTokens":2,"cacheReadTokens":3,"cacheWriteTokens":4})");
  EXPECT_EQ(json::to_text(json::from_text<TriggerSource>(R"(["k","i","p",true])").value()),
            R"({"kind":"k","id":"i","projectId":"p","available":true})");
  // Three values for four counters fail; the last one does not fall back to its zero initial
  // value.
  EXPECT_FALSE(json::from_text<TokenUsage>("[1,2,3]").ok());
}

// Checks the edges of the sum. The braces fill input, output, cache read and cache write in that
// order.
TEST(RunRecords, TotalTokensSaturates) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // No usage gives an empty cell, and usage of zeros gives `0`.
  EXPECT_EQ(total_tokens_cell(std::nullopt), "");
  EXPECT_EQ(total_tokens_cell(TokenUsage{}), "0");
  // max - 1 plus 1 lands exactly on the largest value, so this passes by plain addition without
  // clamping.
  EXPECT_EQ(total_tokens_cell(TokenUsage{max - 1, 1, 0, 0}), "18446744073709551615");
  // The first counter already fills the sum, so each later one finds no room and the total stays
  // put.
  EXPECT_EQ(total_tokens_cell(TokenUsage{max, max, max, max}), "18446744073709551615");
  // The running sum goes 1, max - 1, max, and then 5 no longer fits. The clamp is reached only at
  // the last counter, which checks that the earlier steps add up exactly.
  EXPECT_EQ(total_tokens_cell(TokenUsage{1, max - 2, 1, 5}), "18446744073709551615");
}

// Adds nothing to the shared fixture, which supplies the harness `h` and the `check` helpers. The
// tests script a reply, run a command line, and compare the requests, both output streams and the
// exit code.
class RunsTest : public qvtest::GroupTest {};

// Undecodable replies: one failure line naming the fault, nothing on standard output.
TEST_F(RunsTest, BadRepliesGiveOneFailureLine) {
  // The keys a summary must have, so that a list case fails only on the part it adds.
  const std::string run_keys =
      R"("id":"r","automationId":"a","automationName":"n","status":"s","createdAt":"c","updatedAt":"u")";
  // The same for an automation, but without `lifetimeRunCount`, because its absence or wrong type
  // is what those cases are about.
  const std::string automation_keys = R"("id":"a","projectId":"p","name":"n","actionPrompt":"x","isOwner":true,)"
                                      R"("permissions":[true,true,true],"createdAt":"c","updatedAt":"u")";
  // Takes the counter as raw JSON text, which allows values no u64 can hold, such as `-1` or
  // `18446744073709551616`, one more than the largest.
  auto usage = [&](const std::string& counter) {
    return R"({"runs":[{)" + run_keys + R"(,"tokenUsage":{"inputTokens":)" + counter +
           R"(,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0}}]})";
  };
  const std::vector<std::string> list = {"automations", "runs", "list", "--project-id", "p"};
  const std::vector<std::string> get = {"automations", "runs", "get", "r"};
  const std::vector<std::string> automations = {"automations", "list", "--project-id", "p"};
  // `label` must open the error line, while `fault` may stand anywhere after it. A case can
  // therefore give just the telling part of the message, such as `expected u64`. The replies all
  // have status 200, so the failure comes from decoding and not from the request.
  const struct {
    std::vector<std::string> args;
    std::string path;
    std::string body;
    std::string label;
    std::string fault;
  } cases[] = {
      {list, "/v1/automations/runs", R"({"runs":[{)" + run_keys + R"(,"model":"a","model":"b"}]})",
       "Failed to list automation runs", "duplicate field `model`"},
      {get, "/v1/automations/runs/r",
       R"({"status":"s","automationName":"n","id":"r","automationId":"a","actionPrompt":"","runPrompt":"",)"
       R"("status":"t","createdAt":"c","updatedAt":"u"})",
       "Failed to get automation run", "duplicate field `status`"},
      {get, "/v1/automations/runs/r", R"({"automationId":"a","actionPrompt":"","runPrompt":""})",
       "Failed to get automation run", "missing field `automationName`"},
      {get, "/v1/automations/runs/r", R"({"automationName":"n","automationId":"a"})", "Failed to get automation run",
       "missing field `id`"},
      {automations, "/v1/automations", R"({"automations":[{)" + automation_keys + "}]}", "Failed to list automations",
       "missing field `lifetimeRunCount`"},
      {automations, "/v1/automations", R"({"automations":[{"name":"n"}]})", "Failed to list automations",
       "missing field `lifetimeRunCount`"},
      {automations, "/v1/automations", R"({"automations":[{"lifetimeRunCount":2.0,)" + automation_keys + "}]}",
       "Failed to list automations", "floating point `2.0`, expected i64"},
      {list, "/v1/automations/runs", usage("-1"), "Failed to list automation runs", "integer `-1`, expected u64"},
      {list, "/v1/automations/runs", usage("1.5"), "Failed to list automation runs", "floating point `1.5`"},
      {list, "/v1/automations/runs", usage("18446744073709551616"), "Failed to list automation runs", "expected u64"},
      {list, "/v1/automations/runs", R"({"runs":[{)" + run_keys + R"(,"execution":3}]})",
       "Failed to list automation runs", "integer `3`, expected a string"},
      {list, "/v1/automations/runs", R"({"runs":[{)" + run_keys + R"(,"tokenUsage":{}}]})",
       "Failed to list automation runs", "missing field `inputTokens`"},
      {list, "/v1/automations/runs", "{}", "Failed to list automation runs", "missing field `runs`"},
  };
  for (const auto& c : cases) {
    // Several cases share a path, so the earlier replies are dropped before this case sets its
    // own.
    h.platform.clear();
    h.platform.on("GET", c.path, Reply::json(200, c.body));
    auto run = h.run(c.args);
    EXPECT_EQ(run.outcome.exit_code, 1) << c.body;
    // A bad row must not leave a partial table or JSON on standard output, where a script could
    // take it for a result.
    EXPECT_EQ(run.outcome.stdout_text, "") << c.body;
    const std::string& err = run.outcome.stderr_text;
    // `rfind` with position 0 looks only at the start, so it returns 0 exactly when the line opens
    // with this text.
    EXPECT_EQ(err.rfind(c.label + ": invalid response: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.fault), std::string::npos) << err;
    // The first newline must be the last character, which means one line. Empty text would pass
    // this check by itself, since both sides would then equal `npos`, but the prefix check above
    // fails on it.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

// Compares the full list of requests sent, so a second POST after the 500 reply would fail the
// test as a start that was repeated.
TEST_F(RunsTest, AddStartsTheRunOnce) {
  // Ends with a newline because a recorded POST is its request line, then the body, then another
  // newline.
  const char* post = "POST /v1/automations/runs\n";
  check_all({
      {.args = {"automations", "runs", "add", " a/1 "},
       .method = "POST",
       .path = "/v1/automations/runs",
       .reply = Reply::json(201, R"({"id":"r9"})"),
       .requests = {std::string(post) + R"({"automationId":"a/1"})" + "\n"},
       .out = "",
       .err = "Automation run created: r9\nRun quorvane automations runs get r9 to follow its progress.\n",
       .exit_code = 0},
      {.args = {"automations", "runs", "add", "a1", "--run-prompt", "-look at x"},
       .method = "POST",
       .path = "/v1/automations/runs",
       .reply = Reply::json(200, R"({"id":"r\u001b9"})"),
       .requests = {std::string(post) + R"({"automationId":"a1","runPrompt":"-look at x"})" + "\n"},
       .out = "",
       .err =
           "Automation run created: r\\u{1b}9\nRun quorvane automations runs get 'r\\u{1b}9' to follow its progress.\n",
       .exit_code = 0},
      // A server's id in the printed command is one shell word, so pasting it runs nothing else.
      {.args = {"automations", "runs", "add", "a1"},
       .method = "POST",
       .path = "/v1/automations/runs",
       .reply = Reply::json(201, R"({"id":"r9;rm -rf ~ 'x'"})"),
       .requests = {std::string(post) + R"({"automationId":"a1"})" + "\n"},
       .out = "",
       .err = "Automation run created: r9;rm -rf ~ 'x'\nRun quorvane automations runs get 'r9;rm -rf ~ '\\''x'\\''' to "
              "follow its progress.\n",
       .exit_code = 0},
      {.args = {"automations", "runs", "add", "a1"},
       .method = "POST",
       .path = "/v1/automations/runs",
       .reply = Reply::json(404, R"({"error":"run not found"})"),
       .requests = {std::string(post) + R"({"automationId":"a1"})" + "\n"},
       .out = "",
       .err = "Automation not found: a1\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "add", "a1"},
       .method = "POST",
       .path = "/v1/automations/runs",
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {std::string(post) + R"({"automationId":"a1"})" + "\n"},
       .out = "",
       .err = "Failed to start automation run: boom\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "add", "a1"},
       .method = "POST",
       .path = "/v1/automations/runs",
       .reply = Reply::json(403, R"({"error":"API keys cannot give a run prompt"})"),
       .requests = {std::string(post) + R"({"automationId":"a1"})" + "\n"},
       .out = "",
       .err = "Failed to start automation run: API keys cannot give a run prompt\n",
       .exit_code = 1},
  });
  // A prompt of one space counts as blank, and the automation ID cannot be left out.
  qvtest::expect_refused<AutomationRunAddArgs>({
      {{"automations", "runs", "add", "a1", "--run-prompt", " "}, "cannot be empty"},
      {{"automations", "runs", "add"}, "AUTOMATION_ID is required"},
  });
}

// Compares the exact URL for each set of options, and checks that a refused option sends no
// request at all.
TEST_F(RunsTest, ListBuildsItsQuery) {
  // An empty page is enough for most cases, as they are about the query and not the rows.
  const Reply none = Reply::json(200, R"({"runs":[]})");
  const char* runs = "/v1/automations/runs";
  // Used when --project-id is absent; the case that gives `Q` shows that the option wins over it.
  h.default_project("P");
  // Repeated and comma-separated values merge into one list, with ` c ` trimmed, and the commas
  // are sent as `%2C`. An offset of 0 and an empty created-after leave no trace in the URL. The
  // sort values `anything` and `up` go through unchecked. With two bad times only created-after is
  // reported. A blank --project-id is refused even though a default project is set, so it does not
  // fall back to `P`. A 404 on the list gives the general failure text, as there is no single ID
  // to name.
  check_all({
      {.args = {"automations", "runs", "list"},
       .method = "GET",
       .path = runs,
       .reply = none,
       .requests = {"GET /v1/automations/runs?projectId=P&limit=50"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "runs", "list", "--automation-id", "a,b", "--automation-id", " c ", "--status", "Failed",
                "--status", "running,-x", "--offset", "0", "--created-after", ""},
       .method = "GET",
       .path = runs,
       .reply = none,
       .requests =
           {"GET /v1/automations/runs?projectId=P&automationId=a%2Cb%2Cc&status=Failed%2Crunning%2C-x&limit=50"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations",
                "runs",
                "list",
                "--created-after",
                "2025-01-06",
                "--created-before",
                "2025-01-07T10:00+02:00",
                "--sort-by",
                "anything",
                "--sort-order",
                "up",
                "--owner-member-id",
                " me ",
                "--limit",
                "7",
                "--offset",
                "18446744073709551615",
                "--project-id",
                "Q",
                "--format",
                "json"},
       .method = "GET",
       .path = runs,
       .reply = none,
       .requests =
           {"GET "
            "/v1/automations/runs?projectId=Q&createdAfter=2025-01-06T00%3A00%3A00Z&createdBefore=2025-01-07T10%3A00"
            "%3A00%2B02%3A00&sortBy=anything&sortOrder=up&ownerMemberId=me&limit=7&offset=18446744073709551615"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "runs", "list", "--created-after", "later", "--created-before", "never"},
       .method = "GET",
       .path = runs,
       .reply = none,
       .requests = {},
       .out = "",
       .err = "failed to parse created-after time: the 'year' component could not be parsed\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "list", "--created-before", "never"},
       .method = "GET",
       .path = runs,
       .reply = none,
       .requests = {},
       .out = "",
       .err = "failed to parse created-before time: the 'year' component could not be parsed\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "list", "--project-id", " "},
       .method = "GET",
       .path = runs,
       .reply = none,
       .requests = {},
       .out = "",
       .err = "--project-id is required when listing automation runs\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "list"},
       .method = "GET",
       .path = runs,
       .reply = Reply::json(404, R"({"error":"Automation run not found"})"),
       .requests = {"GET /v1/automations/runs?projectId=P&limit=50"},
       .out = "",
       .err = "Failed to list automation runs: Automation run not found\n",
       .exit_code = 1},
  });
  // An empty default counts as no project, so the command that worked in the first case now stops
  // before it sends anything.
  h.default_project("");
  check({.args = {"automations", "runs", "list"},
         .method = "GET",
         .path = runs,
         .reply = none,
         .requests = {},
         .out = "",
         .err = "--project-id is required when listing automation runs\n",
         .exit_code = 1});
  // One empty piece refuses the whole list, be it in the middle as in `a,,b` or at the end as in
  // `a, `. A negative offset is refused while parsing, since the field is unsigned. An empty
  // --sort-by is an error, unlike the empty --created-after accepted above.
  qvtest::expect_refused<AutomationRunListArgs>({
      {{"automations", "runs", "list", "--automation-id", "a,,b"}, "cannot be empty"},
      {{"automations", "runs", "list", "--status", "a, "}, "cannot be empty"},
      {{"automations", "runs", "list", "--offset", "-1"}, "--offset"},
      {{"automations", "runs", "list", "--limit", "-5"}, "must be an integer between 1 and 2000"},
      {{"automations", "runs", "list", "--sort-by", ""}, "cannot be empty"},
      {{"automations", "runs", "list", "--owner-member-id", " "}, "cannot be empty"},
  });
}

TEST_F(RunsTest, ListOutputsAndPagingHint) {
  // Two rows make a full page for a limit of 2 and a short one for a limit of 3.
  const std::string two = std::string(R"({"runs":[)") + kSummary + "," + kSummary + "]}";
  // The titles follow the order of the summary's `table_columns`, so a column added or moved there
  // must be changed here too.
  const char* header =
      "ID,Automation ID,Automation Name,Status,Execution,Result,Trigger Event Type,Trigger Source,Created At,"
      "Started At,Completed At,Model,Total Tokens,Error Message\n";
  // The same cells as `kSummaryCells`. The empty error message is the last column, so the line
  // ends with a comma.
  const char* row = "r1,a1,nightly,succeeded,done,ok,clock.updated,schedule t1 (unavailable),c,s,,opus,10,\n";
  h.default_project("P");
  // The hint appears when the rows fill the limit: 2 rows for a limit of 2 may mean more, while 2
  // rows for a limit of 3 do not. It goes to standard error, so the CSV on standard output holds
  // nothing but the header and rows. JSON output wraps the rows in `data`, and a nonzero offset is
  // sent on.
  check_all({
      {.args = {"automations", "runs", "list", "--limit", "2", "--format", "csv"},
       .method = "GET",
       .path = "/v1/automations/runs",
       .reply = Reply::json(200, two),
       .requests = {"GET /v1/automations/runs?projectId=P&limit=2"},
       .out = std::string(header) + row + row,
       .err = "Showing the first 2 results. More may exist; use --offset to page through them.\n",
       .exit_code = 0},
      {.args = {"automations", "runs", "list", "--limit", "3", "--format", "json", "--offset", "10"},
       .method = "GET",
       .path = "/v1/automations/runs",
       .reply = Reply::json(200, two),
       .requests = {"GET /v1/automations/runs?projectId=P&limit=3&offset=10"},
       .out = std::string("{\"data\":[") + kSummaryJson + "," + kSummaryJson + "]}\n",
       .err = "",
       .exit_code = 0},
  });
}

// Checks that the ID reaches the path encoded, as `r%2F1` and `r%201`, while messages show it as
// the user knows it, trimmed but not encoded. The not-found line comes from the command and the
// ID: a 404 whose body speaks of an automation still prints `Automation run not found: r1`.
TEST_F(RunsTest, GetAndDeleteNameTheRun) {
  // The fourteen titles of the list followed by the three columns that only the detail has.
  const char* header =
      "ID,Automation ID,Automation Name,Status,Execution,Result,Trigger Event Type,Trigger Source,Created At,"
      "Started At,Completed At,Model,Total Tokens,Error Message,Result Summary,Run Prompt,Final Answer\n";
  // A single run is printed as a bare JSON object, without the `data` wrapper of the list. In the
  // plain table the widest cells add up to 182, the gaps of three between 17 columns add 48, and
  // one space at each end makes the 232 dashes. That reply has no usage, so its total is blank,
  // unlike the `0` in the CSV case. The ID `..` is refused before a request is sent. Delete needs
  // no reply body, and a 403 passes on the server's text.
  check_all({
      {.args = {"automations", "runs", "get", "r/1", "--format", "json"},
       .method = "GET",
       .path = "/v1/automations/runs/r%2F1",
       .reply = Reply::json(200, kDetail),
       .requests = {"GET /v1/automations/runs/r%2F1"},
       .out = std::string(kDetailJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "runs", "get", "r1", "--format", "csv"},
       .method = "GET",
       .path = "/v1/automations/runs/r1",
       .reply = Reply::json(200, kDetail),
       .requests = {"GET /v1/automations/runs/r1"},
       .out = std::string(header) + "r1,a1,nightly,running,e1,,,event ,c,,,,0,,,rp,42\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "runs", "get", "r1"},
       .method = "GET",
       .path = "/v1/automations/runs/r1",
       .reply = Reply::json(
           200, R"({"id":"r1","automationId":"a1","actionPrompt":"ap","runPrompt":"rp","status":"running",)"
                R"("createdAt":"c","updatedAt":"u","automationName":"nightly","finalAnswer":"42","execution":"e1"})"),
       .requests = {"GET /v1/automations/runs/r1"},
       .out = " ID   Automation ID   Automation Name   Status    Execution   Result   Trigger Event Type   Trigger "
              "Source   "
              "Created At   Started At   Completed At   Model   Total Tokens   Error Message   Result Summary   Run "
              "Prompt   "
              "Final Answer \n" +
              std::string(232, '-') + "\n r1   a1              nightly           running   e1" + std::string(57, ' ') +
              "c" + std::string(96, ' ') + "rp" + std::string(11, ' ') + "42" + std::string(11, ' ') + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "runs", "get", "r1"},
       .method = "GET",
       .path = "/v1/automations/runs/r1",
       .reply = Reply::json(404, R"({"error":"Automation not found"})"),
       .requests = {"GET /v1/automations/runs/r1"},
       .out = "",
       .err = "Automation run not found: r1\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get automation run: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "delete", " r 1 "},
       .method = "DELETE",
       .path = "/v1/automations/runs/r%201",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/automations/runs/r%201"},
       .out = "",
       .err = "Automation run deleted: r 1\n",
       .exit_code = 0},
      {.args = {"automations", "runs", "delete", "r1"},
       .method = "DELETE",
       .path = "/v1/automations/runs/r1",
       .reply = Reply::empty(404),
       .requests = {"DELETE /v1/automations/runs/r1"},
       .out = "",
       .err = "Automation run not found: r1\n",
       .exit_code = 1},
      {.args = {"automations", "runs", "delete", "r1"},
       .method = "DELETE",
       .path = "/v1/automations/runs/r1",
       .reply = Reply::json(403, R"({"error":"not yours"})"),
       .requests = {"DELETE /v1/automations/runs/r1"},
       .out = "",
       .err = "Failed to delete automation run: not yours\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace automations::runs
