// The device-tokens group in-process against the fake platform.
#include "commands/device_tokens/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace device_tokens {
namespace {

using qvtest::Reply;

// These tests parse command lines into the argument structs, then run whole commands against a
// fake platform and compare requests, stdout, stderr and exit code. The reply bodies and expected
// outputs are shared constants, so the cases differ mostly in their arguments and replies. A
// check_all row gives a command line, the route with its reply, and the outcome to expect. kSecret
// must stay equal to the token inside kCreated, or the debug test would search for text that could
// not appear.
constexpr const char* kSecret = "qvdt_SECRET_4f9";
// The extra "token" key is not a field of DeviceToken. Get and list must drop it, which is why
// kTokenJson is the same object without it.
constexpr const char* kToken =
    R"({"id":"t1","deviceId":null,"projectId":"p","enabled":true,"preapproved":false,"createdAt":"c","token":"leak"})";
constexpr const char* kTokenJson =
    R"({"id":"t1","deviceId":null,"projectId":"p","enabled":true,"preapproved":false,"createdAt":"c"})";
// The keys are out of order and "extra" is unknown, so matching kCreatedJson shows that output
// follows the record's field order and not the reply's.
constexpr const char* kCreated =
    R"({"token":"qvdt_SECRET_4f9","preapproved":true,"createdAt":"c","enabled":false,"projectId":"p",)"
    R"("deviceId":"d1","id":"t9","extra":1})";
constexpr const char* kCreatedJson =
    R"({"id":"t9","deviceId":"d1","projectId":"p","enabled":false,"preapproved":true,"createdAt":"c",)"
    R"("token":"qvdt_SECRET_4f9"})";
// The comparison is exact, so column padding and the spaces at the line ends count. A longer value
// in kCreated would change the widths in all three lines.
constexpr const char* kTable =
    " ID   Device ID   Project ID   Enabled   Preapproved   Created At   Token           \n"
    "------------------------------------------------------------------------------------\n"
    " t9   d1          p            false     true          c            qvdt_SECRET_4f9 \n";
// Expected on stderr for every output format, so JSON and CSV on stdout stay parseable.
constexpr const char* kNote = "Device token created: t9\nStore the token now; it is not shown again.\n";

TEST(DeviceTokenArgs, ParsedArgumentsProjectAndRefusals) {
  // A value that starts with a dash is still taken as the device id, a bare --preapproved means
  // true, and the blank project is trimmed.
  auto add = qvtest::parse_as<DeviceTokenAddArgs>(
      {"device-tokens", "add", "--device-id", "-x7", "--enabled=false", "--preapproved", "--project-id", "  "});
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->device_id, "-x7");
  EXPECT_EQ(add->enabled, false);
  EXPECT_EQ(add->preapproved, true);
  // The option is set but empty, which differs from unset: add_project_id then returns "" and not
  // the default.
  EXPECT_EQ(add->project_id, "");

  // The default "DEF" is expected just where both options are unset. An empty project stays empty,
  // and a device without a project gives an empty one.
  const struct {
    std::optional<std::string> device;
    std::optional<std::string> project;
    const char* expected;
  } projects[] = {
      {std::nullopt, std::nullopt, "DEF"},
      {std::nullopt, "", ""},
      {std::nullopt, "p", "p"},
      {"d", std::nullopt, ""},
      {"d", "p", "p"},
  };
  // The fields are set directly, so this checks the choice of project apart from parsing and
  // trimming.
  for (const auto& c : projects) {
    DeviceTokenAddArgs args;
    args.device_id = c.device;
    args.project_id = c.project;
    EXPECT_EQ(add_project_id(args, "DEF"), c.expected);
  }

  // A flag takes a value only after an equals sign. Here --enabled stands alone and means true,
  // and the word false becomes the token id.
  auto edit = qvtest::parse_as<DeviceTokenEditArgs>({"device-tokens", "edit", "--enabled", "false"});
  ASSERT_TRUE(edit.ok()) << edit.error();
  EXPECT_EQ(edit->id, "false");
  EXPECT_EQ(edit->enabled, true);

  // With add there is no positional to take the stray "false", and with edit t1 the positional is
  // already filled, so both are refused. A blank token or device id is refused during parsing,
  // unlike the blank --project-id accepted above.
  qvtest::expect_refused<DeviceTokenEditArgs>({
      {{"device-tokens", "add", "--enabled", "false"}, "false"},
      {{"device-tokens", "edit", "t1", "--enabled", "false"}, "false"},
      {{"device-tokens", "edit", "t1", "--enabled=no"}, "no"},
      {{"device-tokens", "edit", "t1"}, "--enabled is required"},
      {{"device-tokens", "get", "  "}, "cannot be empty"},
      {{"device-tokens", "list", "--device-id", " "}, "cannot be empty"},
      {{"device-tokens"}, "device-tokens"},
  });
}

// The base class supplies the harness h and check_all.
class DeviceTokensTest : public qvtest::GroupTest {};

TEST_F(DeviceTokensTest, AddSendsTheProjectByItsRuleAndShowsTheSecretOnce) {
  // The reply is the same whatever was sent, so the output does not echo the arguments: the row
  // with --enabled still prints false. What was sent is checked through the requests field.
  const Reply created = Reply::json(200, kCreated);
  // A recorded request with a body is the method and path, a newline, the body and a final
  // newline. The rows append their body to this prefix.
  const std::string post = "POST /v1/device-tokens\n";
  // No default project is set yet, so a plain add sends an empty object: unset options and an
  // empty project are left out. In the second row " d1 " is trimmed, and the body keeps the
  // record's key order although the options come in another order.
  check_all({
      {.args = {"device-tokens", "add", "--format", "json"},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = created,
       .requests = {post + "{}\n"},
       .out = std::string(kCreatedJson) + "\n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"device-tokens", "add", "--format", "csv", "--enabled", "--project-id", "p", "--device-id", " d1 "},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = created,
       .requests = {post + R"({"deviceId":"d1","projectId":"p","enabled":true})"
                           "\n"},
       .out = "ID,Device ID,Project ID,Enabled,Preapproved,Created At,Token\nt9,d1,p,false,true,c,qvdt_SECRET_4f9\n",
       .err = kNote,
       .exit_code = 0},
  });
  // From here on a default exists, so a plain add sends DEF. It must stay out of the body when a
  // device is given or when --project-id is blank. This call has to come after the first batch,
  // whose first row expects no project.
  h.default_project("DEF");
  // The failing rows leave stdout empty and exit with 1. A null token counts as a failure although
  // the token was created. "Project not found: DEF" needs a project in the request and no device;
  // with d1, or with an empty project, the general message is used. The last row sends an array,
  // which a create reply cannot be read from.
  check_all({
      {.args = {"device-tokens", "add", "--preapproved=false"},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = created,
       .requests = {post + R"({"projectId":"DEF","preapproved":false})"
                           "\n"},
       .out = kTable,
       .err = kNote,
       .exit_code = 0},
      {.args = {"device-tokens", "add", "--device-id", "d1"},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = created,
       .requests = {post + R"({"deviceId":"d1"})"
                           "\n"},
       .out = kTable,
       .err = kNote,
       .exit_code = 0},
      {.args = {"device-tokens", "add", "--project-id", "  "},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = Reply::json(
           200, R"({"id":"t9","projectId":"p","enabled":true,"preapproved":false,"createdAt":"c","token":null})"),
       .requests = {post + "{}\n"},
       .out = "",
       .err = "Device token created: t9, but the API returned no token. Delete it and create a new one.\n",
       .exit_code = 1},
      {.args = {"device-tokens", "add"},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = Reply::json(404, R"({"error":"Project not found"})"),
       .requests = {post + R"({"projectId":"DEF"})"
                           "\n"},
       .out = "",
       .err = "Project not found: DEF\n",
       .exit_code = 1},
      {.args = {"device-tokens", "add", "--device-id", "d1", "--project-id", "p"},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {post + R"({"deviceId":"d1","projectId":"p"})"
                           "\n"},
       .out = "",
       .err = "Failed to create device token: project not found\n",
       .exit_code = 1},
      {.args = {"device-tokens", "add", "--project-id="},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = Reply::empty(404),
       .requests = {post + "{}\n"},
       .out = "",
       .err = "Failed to create device token: not found\n",
       .exit_code = 1},
      {.args = {"device-tokens", "add"},
       .method = "POST",
       .path = "/v1/device-tokens",
       .reply = Reply::json(200, "[]"),
       .requests = {post + R"({"projectId":"DEF"})"
                           "\n"},
       .out = "",
       .err = "Failed to create device token: invalid response: invalid type: sequence, expected struct "
              "CreatedDeviceToken "
              "at line 1 column 0\n",
       .exit_code = 1},
  });
}

TEST_F(DeviceTokensTest, TheSecretReachesNoDebugLine) {
  h.platform.on("POST", "/v1/device-tokens", Reply::json(200, kCreated));
  auto run = h.run({"--debug", "device-tokens", "add", "--device-id", "d1", "--format", "json"});
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.outcome.stdout_text, std::string(kCreatedJson) + "\n");
  EXPECT_EQ(run.outcome.stderr_text, kNote);
  // This proves that debug output was written at all. Without it the searches for absent text
  // below would also pass on an empty stream.
  EXPECT_NE(run.streamed_err.find("[DEBUG] POST "), std::string::npos) << run.streamed_err;
  // adjust_scope turns the scope line off for a device without a project.
  EXPECT_EQ(run.streamed_err.find("Project scope"), std::string::npos) << run.streamed_err;
  // The streams are captured apart from the outcome. The secret belongs in stdout_text, checked
  // above, and must be in neither stream.
  EXPECT_EQ(run.streamed_err.find(kSecret), std::string::npos);
  EXPECT_EQ(run.streamed_out.find(kSecret), std::string::npos);
  // With a project given, the scope line is written as for any project-scoped command.
  auto scoped = h.run({"--debug", "device-tokens", "add", "--device-id", "d1", "--project-id", "p"});
  // Searching backwards from position 0 can match only at the start, so the scope line has to be
  // the first thing written.
  EXPECT_EQ(scoped.streamed_err.rfind("[DEBUG] Project scope: p (source: --project-id)\n", 0), 0u)
      << scoped.streamed_err;
}

// Covers the commands that work on existing tokens. A 404 names the token for get, edit and
// delete, but list has no single id to name and uses its general message. Other errors, such as a
// 400 or a 500, keep the command's own prefix.
TEST_F(DeviceTokensTest, ListGetEditDelete) {
  // A list of one token that still holds the stray "token" key, so the list rows also check that
  // it is dropped.
  const Reply one = Reply::json(200, std::string("[") + kToken + "]");
  // JSON lists are wrapped in a "data" object. An empty list prints just the header as CSV but "No
  // records found" as a table. The query writes a space as + while the path writes it as %20, and
  // surrounding spaces of an id are trimmed first. The id ".." fails with no request sent. Two
  // edit replies contradict their request on purpose, to show that the confirmation takes both
  // state and id from the reply.
  check_all({
      {.args = {"device-tokens", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/device-tokens",
       .reply = one,
       .requests = {"GET /v1/device-tokens"},
       .out = std::string("{\"data\":[") + kTokenJson + "]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "list", "--device-id", "dev 1&x", "--format", "csv"},
       .method = "GET",
       .path = "/v1/device-tokens",
       .reply = one,
       .requests = {"GET /v1/device-tokens?deviceId=dev+1%26x"},
       .out = "ID,Device ID,Project ID,Enabled,Preapproved,Created At\nt1,,p,true,false,c\n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/device-tokens",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/device-tokens"},
       .out = "ID,Device ID,Project ID,Enabled,Preapproved,Created At\n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "list"},
       .method = "GET",
       .path = "/v1/device-tokens",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/device-tokens"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "list"},
       .method = "GET",
       .path = "/v1/device-tokens",
       .reply = Reply::empty(404),
       .requests = {"GET /v1/device-tokens"},
       .out = "",
       .err = "Failed to list device tokens: not found\n",
       .exit_code = 1},
      {.args = {"device-tokens", "get", " a/b c ", "--format", "json"},
       .method = "GET",
       .path = "/v1/device-tokens/a%2Fb%20c",
       .reply = Reply::json(200, kToken),
       .requests = {"GET /v1/device-tokens/a%2Fb%20c"},
       .out = std::string(kTokenJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "get", "t1"},
       .method = "GET",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(200, kToken),
       .requests = {"GET /v1/device-tokens/t1"},
       .out = " ID   Device ID   Project ID   Enabled   Preapproved   Created At \n"
              "------------------------------------------------------------------\n"
              " t1               p            true      false         c          \n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "get", "t1", "--format", "csv"},
       .method = "GET",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(200, kToken),
       .requests = {"GET /v1/device-tokens/t1"},
       .out = "ID,Device ID,Project ID,Enabled,Preapproved,Created At\nt1,,p,true,false,c\n",
       .err = "",
       .exit_code = 0},
      {.args = {"device-tokens", "get", " t1 "},
       .method = "GET",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(404, R"({"error":"device token not found"})"),
       .requests = {"GET /v1/device-tokens/t1"},
       .out = "",
       .err = "Device token not found: t1\n",
       .exit_code = 1},
      {.args = {"device-tokens", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get device token: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"device-tokens", "edit", "t1", "--enabled=false"},
       .method = "PATCH",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(200, kToken),
       .requests = {"PATCH /v1/device-tokens/t1\n{\"enabled\":false}\n"},
       .out = "",
       .err = "Device token enabled: t1\n",
       .exit_code = 0},
      {.args = {"device-tokens", "edit", "t1", "--enabled"},
       .method = "PATCH",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(200, R"({"id":"t-9","projectId":"p","enabled":false,"preapproved":false,"createdAt":"c"})"),
       .requests = {"PATCH /v1/device-tokens/t1\n{\"enabled\":true}\n"},
       .out = "",
       .err = "Device token disabled: t-9\n",
       .exit_code = 0},
      {.args = {"device-tokens", "edit", "t1", "--enabled"},
       .method = "PATCH",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::empty(404),
       .requests = {"PATCH /v1/device-tokens/t1\n{\"enabled\":true}\n"},
       .out = "",
       .err = "Device token not found: t1\n",
       .exit_code = 1},
      {.args = {"device-tokens", "edit", "t1", "--enabled"},
       .method = "PATCH",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(400, R"({"error":"nope"})"),
       .requests = {"PATCH /v1/device-tokens/t1\n{\"enabled\":true}\n"},
       .out = "",
       .err = "Failed to edit device token: nope\n",
       .exit_code = 1},
      {.args = {"device-tokens", "delete", " t1 "},
       .method = "DELETE",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/device-tokens/t1"},
       .out = "",
       .err = "Device token deleted: t1\n",
       .exit_code = 0},
      {.args = {"device-tokens", "delete", "t1"},
       .method = "DELETE",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(404, R"({"error":"Not found"})"),
       .requests = {"DELETE /v1/device-tokens/t1"},
       .out = "",
       .err = "Device token not found: t1\n",
       .exit_code = 1},
      {.args = {"device-tokens", "delete", "t1"},
       .method = "DELETE",
       .path = "/v1/device-tokens/t1",
       .reply = Reply::json(500, ""),
       .requests = {"DELETE /v1/device-tokens/t1"},
       .out = "",
       .err = "Failed to delete device token: unexpected status 500\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace device_tokens
