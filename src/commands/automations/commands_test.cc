// The automations group in-process against the fake platform: list, get, add, edit and delete.
#include "commands/automations/commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace automations {
namespace {

using qvtest::Reply;

// The server's reply for one automation. It has no `canSetEnabled` permission, so the outputs
// below must cope with its absence.
constexpr const char* kAutomation =
    R"({"id":"a1","projectId":"p1","name":"nightly","actionPrompt":"sum up","modelSelection":"opus","isOwner":true,)"
    R"("permissions":{"canEdit":true,"canRun":true,"canDelete":false},"createdAt":"c","updatedAt":"u"})";
// What `get --format json` must print for that reply. The text is the same, so the record has to
// keep the key order and must not add a null for the absent permission.
constexpr const char* kAutomationJson =
    R"({"id":"a1","projectId":"p1","name":"nightly","actionPrompt":"sum up","modelSelection":"opus","isOwner":true,)"
    R"("permissions":{"canEdit":true,"canRun":true,"canDelete":false},"createdAt":"c","updatedAt":"u"})";
// The permissions object is flattened into one column per permission. The empty cell between
// `false` and `c` is Can Set Enabled, which the reply does not carry.
constexpr const char* kAutomationCsv =
    "ID,Name,Project ID,Action Prompt,Model Selection,Is Owner,Can Edit,Can Run,Can Delete,Can Set Enabled,"
    "Created At,Updated At\na1,nightly,p1,sum up,opus,true,true,true,false,,c,u\n";

// A list of `n` entries a0, a1, ...
std::string list_of(int n) {
  // Entries differ only in their ID and run count, both taken from the index. Model selection,
  // trigger state and last run time are left out, so the expected JSON shows null for them and the
  // CSV shows empty cells.
  std::string out = R"({"automations":[)";
  for (int i = 0; i < n; ++i) {
    // The comma goes before every entry but the first, so `n` = 0 yields a valid empty array.
    if (i > 0) out += ",";
    out += R"({"id":"a)" + std::to_string(i) +
           R"(","projectId":"p","name":"n","actionPrompt":"x","isOwner":false,)"
           R"("permissions":{"canEdit":false,"canRun":true,"canDelete":false},"createdAt":"c","updatedAt":"u",)"
           R"("lifetimeRunCount":)" +
           std::to_string(i) + R"(,"lastRunStatus":"succeeded"})";
  }
  return out + "]}";
}

// Unlike the CSV of a single automation, the list has no action prompt or permission columns; it
// has the trigger and run columns instead.
constexpr const char* kListCsvHeader =
    "ID,Name,Project ID,Model Selection,Trigger Enabled,Lifetime Run Count,Last Run At,Last Run Status,Created At,"
    "Updated At\n";
// Expected when exactly as many rows arrive as were asked for, here with limit 2.
constexpr const char* kHint2 = "Showing the first 2 results. More may exist; use --offset to page through them.\n";

class AutomationsTest : public qvtest::GroupTest {};

// Refusals made while parsing, before a handler runs. The limit is probed just outside both ends
// of its range, at 0 and 2001. Required options are reported when absent, blank text is refused
// for names, models and IDs, and the clear flag accepts no `=true`. A bare `runs` or `trigger` is
// refused too, because each needs a subcommand.
TEST(AutomationArgs, ParserRefusals) {
  qvtest::expect_refused<AutomationEditArgs>({
      {{"automations", "add", "--name", "n"}, "--action-prompt is required"},
      {{"automations", "add", "--action-prompt", "x"}, "--name is required"},
      {{"automations", "add", "--name", " ", "--action-prompt", "x"}, "cannot be empty"},
      {{"automations", "add", "--name", "n", "--action-prompt", "x", "--model-selection", ""}, "cannot be empty"},
      {{"automations", "edit", "a", "--model-selection", "opus", "--clear-model-selection"}, "excludes"},
      {{"automations", "edit", "a", "--clear-model-selection=true"}, "--clear-model-selection"},
      {{"automations", "edit", " "}, "cannot be empty"},
      {{"automations", "get", "--format", "-x", "a"}, "--format"},
      {{"automations", "list", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"automations", "list", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"automations", "list", "--offset", "-1"}, "--offset"},
      {{"automations", "list", "--offset", "1.5"}, "--offset"},
      {{"automations", "delete"}, "AUTOMATION_ID is required"},
      {{"automations", "runs"}, "runs"},
      {{"automations", "trigger"}, "trigger"},
  });
  // Values may begin with a hyphen; repeated options keep the last.
  auto add = qvtest::parse_as<AutomationAddArgs>(
      {"automations", "add", "--name", "-x", "--action-prompt", " a ", "--name", "-y", "--project-id", " p "});
  // Stops here on a parse failure, since the lines below dereference the result.
  ASSERT_TRUE(add.ok()) << add.error();
  // `-x` was given first and `-y` last; both start with a hyphen and are still read as values, not
  // as options.
  EXPECT_EQ(add->name, "-y");
  // The prompt keeps its outer spaces, while the project ID on the next line loses them. Non-blank
  // checking must therefore not trim the text it passes on.
  EXPECT_EQ(add->action_prompt, " a ");
  EXPECT_EQ(add->project_id, "p");
}

// Covers how options become the query string and how the rows are printed in each format. Data is
// expected on standard output and the paging hint on standard error, so piped JSON or CSV stays
// parseable.
TEST_F(AutomationsTest, ListQueriesOutputsAndPagingHint) {
  // Supplies `projectId=P` wherever a case gives no --project-id; the `q&r` case overrides it and
  // must arrive as `q%26r`, or the ampersand would split the query.
  h.default_project("P");
  // An offset of 20 is sent, but an explicit 0 is left out like an absent one. An empty result
  // prints a sentence as a table but just the header line as CSV. The table rule is 139 dashes:
  // ten columns with widths adding up to 110, nine gaps of 3 and one space at each edge. Column
  // widths follow the headers here, as the cells are no wider, so renaming a column changes the
  // dashes and the padding counts in the row.
  check_all({
      {.args = {"automations", "list"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = Reply::json(200, R"({"automations":[]})"),
       .requests = {"GET /v1/automations?projectId=P&limit=50"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "list", "--format", "json", "--limit", "2", "--offset", "20"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = Reply::json(200, list_of(2)),
       .requests = {"GET /v1/automations?projectId=P&limit=2&offset=20"},
       .out =
           R"({"data":[{"id":"a0","projectId":"p","name":"n","actionPrompt":"x","modelSelection":null,"isOwner":false,)"
           R"("permissions":{"canEdit":false,"canRun":true,"canDelete":false},"createdAt":"c","updatedAt":"u",)"
           R"("lifetimeRunCount":0,"triggerEnabled":null,"lastRunAt":null,"lastRunStatus":"succeeded"},)"
           R"({"id":"a1","projectId":"p","name":"n","actionPrompt":"x","modelSelection":null,"isOwner":false,)"
           R"("permissions":{"canEdit":false,"canRun":true,"canDelete":false},"createdAt":"c","updatedAt":"u",)"
           R"("lifetimeRunCount":1,"triggerEnabled":null,"lastRunAt":null,"lastRunStatus":"succeeded"}]})"
           "\n",
       .err = kHint2,
       .exit_code = 0},
      {.args = {"automations", "list", "--format", "csv", "--limit", "2", "--offset", "0", "--project-id", "q&r"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = Reply::json(200, list_of(2)),
       .requests = {"GET /v1/automations?projectId=q%26r&limit=2"},
       .out = std::string(kListCsvHeader) + "a0,n,p,,,0,,succeeded,c,u\na1,n,p,,,1,,succeeded,c,u\n",
       .err = kHint2,
       .exit_code = 0},
      {.args = {"automations", "list", "--format", "csv", "--limit", "3"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = Reply::json(200, list_of(2)),
       .requests = {"GET /v1/automations?projectId=P&limit=3"},
       .out = std::string(kListCsvHeader) + "a0,n,p,,,0,,succeeded,c,u\na1,n,p,,,1,,succeeded,c,u\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "list", "--limit", "3"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = Reply::json(200, list_of(1)),
       .requests = {"GET /v1/automations?projectId=P&limit=3"},
       .out = " ID   Name   Project ID   Model Selection   Trigger Enabled   Lifetime Run Count   Last Run At   "
              "Last Run Status   Created At   Updated At \n" +
              std::string(139, '-') + "\n a0   n      p" + std::string(48, ' ') + "0" + std::string(34, ' ') +
              "succeeded         c            u          \n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = Reply::json(200, list_of(0)),
       .requests = {"GET /v1/automations?projectId=P&limit=50"},
       .out = kListCsvHeader,
       .err = "",
       .exit_code = 0},
      // The list has no not-found line of its own.
      {{"automations", "list"},
       "GET",
       "/v1/automations",
       Reply::json(404, R"({"error":"Automation not found"})"),
       {"GET /v1/automations?projectId=P&limit=50"},
       "",
       "Failed to list automations: Automation not found\n",
       1},
  });
}

// A project can be missing in two ways: no usable default, or an option given but blank. Both must
// end in the same message, which names the operation, and in no request.
TEST_F(AutomationsTest, ProjectRuleForListAndAdd) {
  const Reply list = Reply::json(200, R"({"automations":[]})");
  // A success reply is on hand even for the refused commands, so a request sent by mistake would
  // show up as a success and as an entry in the request list.
  const Reply created = Reply::json(201, R"({"id":"new"})");
  // An empty default counts as no project at all, instead of being sent as an empty `projectId`.
  h.default_project("");
  check_all({
      {.args = {"automations", "list"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = list,
       .requests = {},
       .out = "",
       .err = "--project-id is required when listing automations\n",
       .exit_code = 1},
      {.args = {"automations", "add", "--name", "n", "--action-prompt", "x"},
       .method = "POST",
       .path = "/v1/automations",
       .reply = created,
       .requests = {},
       .out = "",
       .err = "--project-id is required when creating an automation\n",
       .exit_code = 1},
  });
  // From here a valid default exists, so the refusals below show that a blank option does not fall
  // back to it.
  h.default_project("P");
  // Both `"  "` and `--project-id=` get through the parser and are refused by the handler, with
  // exit code 1. The last case shows the normal override: `Q` replaces the default `P` in the
  // query.
  check_all({
      {.args = {"automations", "list", "--project-id", "  "},
       .method = "GET",
       .path = "/v1/automations",
       .reply = list,
       .requests = {},
       .out = "",
       .err = "--project-id is required when listing automations\n",
       .exit_code = 1},
      {.args = {"automations", "add", "--name", "n", "--action-prompt", "x", "--project-id="},
       .method = "POST",
       .path = "/v1/automations",
       .reply = created,
       .requests = {},
       .out = "",
       .err = "--project-id is required when creating an automation\n",
       .exit_code = 1},
      {.args = {"automations", "list", "--project-id", "Q", "--format", "json"},
       .method = "GET",
       .path = "/v1/automations",
       .reply = list,
       .requests = {"GET /v1/automations?projectId=Q&limit=50"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
  });
}

// The ID is escaped for the URL but shown as typed in messages: `a/b` travels as `a%2Fb`, so its
// slash cannot start a new path segment, and is reported as `a/b`. Spaces around an ID are
// trimmed, so ` a1 ` asks for `a1`.
TEST_F(AutomationsTest, GetEncodesTheIdAndNamesAnyNotFound) {
  const Reply one = Reply::json(200, kAutomation);
  // A 404 always reads as the automation not being found, even when the body blames the project,
  // while a 403 keeps the server's text. A 201 is refused although its body is a valid record. The
  // incomplete record fails at column 11, which is the closing brace of `{"id":"a1"}`. The `..`
  // case expects no request: escaping leaves dots alone, and as a path segment it would mean the
  // parent path. The table rule is 150 dashes: twelve columns totalling 115, eleven gaps of 3 and
  // two edge spaces. Name is 7 wide there because of `nightly`.
  check_all({
      {.args = {"automations", "get", "a/b", "--format", "json"},
       .method = "GET",
       .path = "/v1/automations/a%2Fb",
       .reply = one,
       .requests = {"GET /v1/automations/a%2Fb"},
       .out = std::string(kAutomationJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "get", " a1 ", "--format", "csv"},
       .method = "GET",
       .path = "/v1/automations/a1",
       .reply = one,
       .requests = {"GET /v1/automations/a1"},
       .out = kAutomationCsv,
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "get", "a1"},
       .method = "GET",
       .path = "/v1/automations/a1",
       .reply = one,
       .requests = {"GET /v1/automations/a1"},
       .out = " ID   Name      Project ID   Action Prompt   Model Selection   Is Owner   Can Edit   Can Run   Can "
              "Delete   "
              "Can Set Enabled   Created At   Updated At \n" +
              std::string(150, '-') +
              "\n a1   nightly   p1           sum up          opus              true       true       true      false" +
              std::string(26, ' ') + "c            u          \n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "get", "a/b"},
       .method = "GET",
       .path = "/v1/automations/a%2Fb",
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {"GET /v1/automations/a%2Fb"},
       .out = "",
       .err = "Automation not found: a/b\n",
       .exit_code = 1},
      {.args = {"automations", "get", "a1"},
       .method = "GET",
       .path = "/v1/automations/a1",
       .reply = Reply::json(403, R"({"error":"not yours"})"),
       .requests = {"GET /v1/automations/a1"},
       .out = "",
       .err = "Failed to get automation: not yours\n",
       .exit_code = 1},
      {.args = {"automations", "get", "a1"},
       .method = "GET",
       .path = "/v1/automations/a1",
       .reply = Reply::json(200, R"({"id":"a1"})"),
       .requests = {"GET /v1/automations/a1"},
       .out = "",
       .err = "Failed to get automation: invalid response: missing field `projectId` at line 1 column 11\n",
       .exit_code = 1},
      {.args = {"automations", "get", "a1"},
       .method = "GET",
       .path = "/v1/automations/a1",
       .reply = Reply::json(201, kAutomation),
       .requests = {"GET /v1/automations/a1"},
       .out = "",
       .err = "Failed to get automation: unexpected status 201\n",
       .exit_code = 1},
      {.args = {"automations", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get automation: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// One request is expected per command, including after a 500, so a creation is not repeated and
// cannot leave a duplicate behind.
TEST_F(AutomationsTest, AddSendsItsBodyOnceAndEscapesTheNewId) {
  h.default_project("P");
  // A recorded request with a body reads as the method and path, a newline, the body and another
  // newline; the cases append the last two parts.
  const char* post = "POST /v1/automations\n";
  check_all({
      {.args = {"automations", "add", "--name", " n ", "--action-prompt", "-x"},
       .method = "POST",
       .path = "/v1/automations",
       .reply = Reply::json(201, R"({"id":"new"})"),
       .requests = {std::string(post) + R"({"projectId":"P","name":" n ","actionPrompt":"-x"})" + "\n"},
       .out = "",
       .err = "Automation created: new\n",
       .exit_code = 0},
      {.args = {"automations", "add", "--name", "n", "--action-prompt", "x", "--model-selection", "gpt", "--project-id",
                "Q"},
       .method = "POST",
       .path = "/v1/automations",
       .reply = Reply::json(200, R"({"id":"n\u001b[2J"})"),
       .requests = {std::string(post) + R"({"projectId":"Q","name":"n","actionPrompt":"x","modelSelection":"gpt"})" +
                    "\n"},
       .out = "",
       .err = "Automation created: n\\u{1b}[2J\n",
       .exit_code = 0},
      {.args = {"automations", "add", "--name", "n", "--action-prompt", "x"},
       .method = "POST",
       .path = "/v1/automations",
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {std::string(post) + R"({"projectId":"P","name":"n","actionPrompt":"x"})" + "\n"},
       .out = "",
       .err = "Failed to create automation: project not found\n",
       .exit_code = 1},
      {.args = {"automations", "add", "--name", "n", "--action-prompt", "x"},
       .method = "POST",
       .path = "/v1/automations",
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {std::string(post) + R"({"projectId":"P","name":"n","actionPrompt":"x"})" + "\n"},
       .out = "",
       .err = "Failed to create automation: boom\n",
       .exit_code = 1},
  });
}

// Follows each edit from the options to the PATCH body, then to the line built from the reply.
TEST_F(AutomationsTest, EditSendsOnlyTheChangesAndShowsTheReturnedId) {
  // The reply's ID is `a1` while the commands name `x/y`, so the success line shows which of the
  // two was used.
  const Reply edited = Reply::json(200, std::string(kAutomation));
  const char* patch = "PATCH /v1/automations/x%2Fy\n";
  // The first case gives no change and must send nothing. Clearing the model sends an explicit
  // null, whereas the name-only edit has no model key at all. Body keys come in a fixed order,
  // name, prompt, model, whatever the order of the options. The reply with
  // `"permissions":[true,true,true]` checks that a record written as an array is also accepted,
  // its values taken by position. The carriage return in that reply's ID must come out as a
  // visible `\n` and not break the line. A 404 names the ID as typed, `x/y`.
  check_all({
      {.args = {"automations", "edit", "x/y"},
       .method = "PATCH",
       .path = "/v1/automations/x%2Fy",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"automations", "edit", "x/y", "--clear-model-selection"},
       .method = "PATCH",
       .path = "/v1/automations/x%2Fy",
       .reply = edited,
       .requests = {std::string(patch) + R"({"modelSelection":null})" + "\n"},
       .out = "",
       .err = "Automation updated: a1\n",
       .exit_code = 0},
      {.args = {"automations", "edit", "x/y", "--name", "-n"},
       .method = "PATCH",
       .path = "/v1/automations/x%2Fy",
       .reply = edited,
       .requests = {std::string(patch) + R"({"name":"-n"})" + "\n"},
       .out = "",
       .err = "Automation updated: a1\n",
       .exit_code = 0},
      {.args = {"automations", "edit", "x/y", "--model-selection", "opus", "--action-prompt", " p ", "--name", "n"},
       .method = "PATCH",
       .path = "/v1/automations/x%2Fy",
       .reply = edited,
       .requests = {std::string(patch) + R"({"name":"n","actionPrompt":" p ","modelSelection":"opus"})" + "\n"},
       .out = "",
       .err = "Automation updated: a1\n",
       .exit_code = 0},
      {.args = {"automations", "edit", "x/y", "--name", "n"},
       .method = "PATCH",
       .path = "/v1/automations/x%2Fy",
       .reply = Reply::json(200, R"({"id":"a\r1","projectId":"p","name":"n","actionPrompt":"x","isOwner":true,)"
                                 R"("permissions":[true,true,true],"createdAt":"c","updatedAt":"u"})"),
       .requests = {std::string(patch) + R"({"name":"n"})" + "\n"},
       .out = "",
       .err = "Automation updated: a\\n1\n",
       .exit_code = 0},
      // Only 200 counts for an edit.
      {{"automations", "edit", "x/y", "--name", "n"},
       "PATCH",
       "/v1/automations/x%2Fy",
       Reply::json(201, kAutomation),
       {std::string(patch) + R"({"name":"n"})" + "\n"},
       "",
       "Failed to edit automation: unexpected status 201\n",
       1},
      {.args = {"automations", "edit", "x/y", "--name", "n"},
       .method = "PATCH",
       .path = "/v1/automations/x%2Fy",
       .reply = Reply::json(404, R"({"error":"gone"})"),
       .requests = {std::string(patch) + R"({"name":"n"})" + "\n"},
       .out = "",
       .err = "Automation not found: x/y\n",
       .exit_code = 1},
  });
}

// Success rests on the status alone: a 200 whose body is not JSON still deletes, and an empty 404
// still gives the not-found line.
TEST_F(AutomationsTest, DeleteReadsNoBody) {
  // The space in `a 1` becomes `%20` in the path but stays a space in the message. A 500 body is
  // still read for its error text. A 201 is refused even with a valid JSON body, so only 200 is
  // accepted among the success codes tried here.
  check_all({
      {.args = {"automations", "delete", "a 1"},
       .method = "DELETE",
       .path = "/v1/automations/a%201",
       .reply = Reply::text(200, "not json"),
       .requests = {"DELETE /v1/automations/a%201"},
       .out = "",
       .err = "Automation deleted: a 1\n",
       .exit_code = 0},
      {.args = {"automations", "delete", "a1"},
       .method = "DELETE",
       .path = "/v1/automations/a1",
       .reply = Reply::empty(404),
       .requests = {"DELETE /v1/automations/a1"},
       .out = "",
       .err = "Automation not found: a1\n",
       .exit_code = 1},
      {.args = {"automations", "delete", "a1"},
       .method = "DELETE",
       .path = "/v1/automations/a1",
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {"DELETE /v1/automations/a1"},
       .out = "",
       .err = "Failed to delete automation: boom\n",
       .exit_code = 1},
      {.args = {"automations", "delete", "a1"},
       .method = "DELETE",
       .path = "/v1/automations/a1",
       .reply = Reply::json(201, "{}"),
       .requests = {"DELETE /v1/automations/a1"},
       .out = "",
       .err = "Failed to delete automation: unexpected status 201\n",
       .exit_code = 1},
  });
}

// Checks the content type across the group, including the trigger and runs subcommands, which have
// their own handlers.
TEST_F(AutomationsTest, BodiesAreSentAsJson) {
  h.default_project("P");
  // Each entry pairs a command line with the path it must reach. `runs add` differs from the
  // others that take an ID: its path is the shared `/v1/automations/runs`, without the `a`.
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"automations", "add", "--name", "n", "--action-prompt", "x"}, "/v1/automations"},
      {{"automations", "edit", "a", "--name", "n"}, "/v1/automations/a"},
      {{"automations", "trigger", "set", "a", "--event-type", "e"}, "/v1/automations/a/trigger"},
      {{"automations", "runs", "add", "a"}, "/v1/automations/runs"},
  };
  for (const auto& [args, path] : commands) {
    // Resets the platform between commands, as the harness is shared by the whole loop and the
    // count below must cover one command.
    h.platform.clear();
    // The outcome of the command is not compared; only the request it sent matters here.
    auto run = h.run(args);
    // Must be a fatal check, because the next lines index the first request. The path is printed
    // to tell which entry failed.
    ASSERT_EQ(run.requests.size(), 1u) << path;
    EXPECT_EQ(run.requests[0].path(), path);
    EXPECT_EQ(run.requests[0].header("Content-Type"), "application/json") << path;
  }
}

}  // namespace
}  // namespace automations
