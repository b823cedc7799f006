// The devices group in-process against the fake platform.
#include "commands/devices/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace devices {
namespace {

using qvtest::Reply;

// Two value types are enough here: the enum keeps its value as text and the number turns into a
// JSON number.
constexpr const char* kDefinitions =
    R"([{"key":"color","valueType":"enum","enumValues":["red","blue"]},{"key":"n","valueType":"number"}])";
// Listed in a row's requests when the definitions must be loaded, and absent when the command has
// to finish without them.
constexpr const char* kDefinitionsTarget = "GET /v1/custom-properties?resourceType=device";
// Property b comes before a and siteId is a field the record doesn't carry, so the expected output
// shows keys sorted and the extra field dropped.
constexpr const char* kFull =
    R"({"id":"d1","name":"robot","properties":{"b":"x","a":1},"createdAt":"c","updatedAt":"u",)"
    R"("projectId":"p1","enabled":true,"remoteAccessEnabled":false,"retainRecordingsSeconds":3600.0,)"
    R"("autoDeleteAfterImport":false,"siteId":"s"})";
// Mixes null, empty and absent fields. projectId is present though empty, because a device without
// it fails to decode.
constexpr const char* kSparse =
    R"({"id":"d2","name":"r2","properties":null,"createdAt":null,"projectId":"","enabled":null})";
constexpr const char* kFullJson =
    R"({"id":"d1","name":"robot","properties":{"a":1,"b":"x"},"createdAt":"c","updatedAt":"u",)"
    R"("projectId":"p1","enabled":true,"remoteAccessEnabled":false,"retainRecordingsSeconds":3600.0,)"
    R"("autoDeleteAfterImport":false})";
// kSparse as it is printed: null createdAt and enabled disappear, while null properties and the
// empty projectId stay.
constexpr const char* kSparseJson = R"({"id":"d2","name":"r2","properties":null,"projectId":""})";
// Ten columns, so a row needs nine separators outside quotes, even when most of its cells are
// empty.
constexpr const char* kCsvHeader =
    "ID,Name,Custom Properties,Created At,Updated At,Project ID,Enabled,Remote Access Enabled,"
    "Retain Recordings Seconds,Auto Delete After Import\n";

TEST(DeviceArgs, ParsedArgumentsAndRefusals) {
  // `-x` is taken as the name and `b:-2` as an assignment, bare `--enabled` reads as true, and
  // both spellings of the property option feed one list. The padded project ` p ` comes out
  // trimmed.
  auto edit = qvtest::parse_as<DeviceEditArgs>({"devices", "edit", "--name", "-x", "--enabled", "-p", "a:1",
                                                "--property", "b:-2", "--remote-access-enabled=false",
                                                "--retain-recordings-seconds", "0", "d1", "--project-id", " p "});
  ASSERT_TRUE(edit.ok()) << edit.error();
  EXPECT_EQ(edit->id, "d1");
  EXPECT_EQ(edit->update.name, "-x");
  EXPECT_EQ(edit->update.settings.enabled, true);
  EXPECT_EQ(edit->update.settings.remote_access_enabled, false);
  // An option not given stays empty, which changes_settings() tells apart from false.
  EXPECT_EQ(edit->update.settings.auto_delete_after_import, std::nullopt);
  // Zero is a given value, not a missing one.
  EXPECT_EQ(edit->update.settings.retain_recordings_seconds, 0u);
  EXPECT_EQ(edit->update.property, (std::vector<std::string>{"a:1", "b:-2"}));
  EXPECT_EQ(edit->update.project_id, "p");

  // A negative offset and an empty query are kept as typed, and the limit falls back to its
  // default.
  auto list = qvtest::parse_as<DeviceListArgs>({"devices", "list", "--offset", "-1", "--query", ""});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->query.offset, -1);
  EXPECT_EQ(list->query.query, "");
  EXPECT_EQ(list->query.limit, cli::kDefaultListLimit);

  // The rows run other subcommands too, though the helper is typed on DeviceEditArgs. A flag takes
  // its value only after an equals sign, so in `--enabled false` the second word is left over.
  // Limit 2001 is one past the top of the range, and retention takes neither a sign nor a
  // fraction.
  qvtest::expect_refused<DeviceEditArgs>({
      {{"devices", "add"}, "--name is required"},
      {{"devices", "edit", "d1", "--enabled", "false"}, "false"},
      {{"devices", "edit", "d1", "--enabled=yes"}, "yes"},
      {{"devices", "edit", "d1", "--retain-recordings-seconds", "-1"}, "--retain-recordings-seconds"},
      {{"devices", "edit", "d1", "--retain-recordings-seconds", "1.5"}, "--retain-recordings-seconds"},
      {{"devices", "edit", "d1", "--remove-property", "-x"}, "--remove-property"},
      {{"devices", "edit", "d1", "--remove-property", " "}, "cannot be empty"},
      {{"devices", "list", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"devices", "list", "--sort-by", ""}, "cannot be empty"},
      {{"devices", "get", " "}, "cannot be empty"},
      {{"devices", "delete"}, "DEVICE_NAME_OR_ID is required"},
      {{"devices", "property-intervals"}, "property-intervals"},
  });
}

class DevicesTest : public qvtest::GroupTest {};

TEST_F(DevicesTest, ListQueriesOutputsAndPagingHint) {
  // The same two devices answer the first three rows, so differences in output come from the
  // options alone.
  const Reply two = Reply::json(200, std::string("[") + kFull + "," + kSparse + "]");
  // Sent as projectId when a row has no --project-id; an explicit empty one turns it off, as the
  // first row shows.
  h.default_project("P");
  // With limit 2 the two results fill the page and the hint goes to stderr; with limit 3 they
  // don't and stderr stays empty. Offset -1 is sent but offset 0 is left out. An unknown sort
  // order such as `sideways` is passed on for the platform to judge. An empty list still prints a
  // data array. In the last row projectId is missing, and the decoder notices at the closing
  // brace, the 22nd character of the reply.
  check_all({
      {.args = {"devices", "list", "--format", "json", "--project-id="},
       .method = "GET",
       .path = "/v1/devices",
       .reply = two,
       .requests = {"GET /v1/devices?limit=50"},
       .out = std::string("{\"data\":[") + kFullJson + "," + kSparseJson + "]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "list", "--format", "csv", "--limit", "2", "--offset", "-1", "--query", "", "--sort-by",
                "name", "--sort-order", "sideways"},
       .method = "GET",
       .path = "/v1/devices",
       .reply = two,
       .requests = {"GET /v1/devices?limit=2&offset=-1&projectId=P&query=&sortBy=name&sortOrder=sideways"},
       .out = std::string(kCsvHeader) +
              "d1,robot,\"{\"\"a\"\":1,\"\"b\"\":\"\"x\"\"}\",c,u,p1,true,false,3600.0,false\n" + "d2,r2,,,,,,,,\n",
       .err = "Showing the first 2 results. More may exist; use --offset to page through them.\n",
       .exit_code = 0},
      {.args = {"devices", "list", "--offset", "0", "--limit", "3", "--format", "csv"},
       .method = "GET",
       .path = "/v1/devices",
       .reply = two,
       .requests = {"GET /v1/devices?limit=3&projectId=P"},
       .out = std::string(kCsvHeader) +
              "d1,robot,\"{\"\"a\"\":1,\"\"b\"\":\"\"x\"\"}\",c,u,p1,true,false,3600.0,false\n" + "d2,r2,,,,,,,,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/devices",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/devices?limit=50&projectId=P"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "list"},
       .method = "GET",
       .path = "/v1/devices",
       .reply = Reply::json(200, R"([{"id":"d","name":"n"}])"),
       .requests = {"GET /v1/devices?limit=50&projectId=P"},
       .out = "",
       .err = "Failed to list devices: invalid response: missing field `projectId` at line 1 column 22\n",
       .exit_code = 1},
  });
}

TEST_F(DevicesTest, GetAndDeleteEncodeTheDeviceAndTellNotFoundApart) {
  h.default_project("P");
  // A slash becomes %2F and a space %20, and ` d 1 ` keeps its outer spaces. The table is 159
  // characters wide: 130 for the ten headings, 27 for nine gaps of three and 2 for the edges; the
  // text of the d2 row takes 8, which leaves 151 spaces. A 404 that names the device, or has an
  // empty body, prints the not-found line, while one about the project prints the general failure.
  // `.` is refused before a request, since a URL treats it as the current path level.
  check_all({
      {.args = {"devices", "get", "a/b", "--format", "json", "--project-id="},
       .method = "GET",
       .path = "/v1/devices/a%2Fb",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/devices/a%2Fb"},
       .out = std::string(kSparseJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "get", "my robot", "--format", "csv"},
       .method = "GET",
       .path = "/v1/devices/my%20robot",
       .reply = Reply::json(200, kFull),
       .requests = {"GET /v1/devices/my%20robot?projectId=P"},
       .out =
           std::string(kCsvHeader) + "d1,robot,\"{\"\"a\"\":1,\"\"b\"\":\"\"x\"\"}\",c,u,p1,true,false,3600.0,false\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "get", "d1"},
       .method = "GET",
       .path = "/v1/devices/d1",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/devices/d1?projectId=P"},
       .out =
           " ID   Name   Custom Properties   Created At   Updated At   Project ID   Enabled   Remote Access Enabled   "
           "Retain Recordings Seconds   Auto Delete After Import \n" +
           std::string(159, '-') + "\n d2   r2" + std::string(151, ' ') + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "get", "d1"},
       .method = "GET",
       .path = "/v1/devices/d1",
       .reply = Reply::json(404, R"({"error":"Device not found: d1"})"),
       .requests = {"GET /v1/devices/d1?projectId=P"},
       .out = "",
       .err = "Device not found: d1\n",
       .exit_code = 1},
      {.args = {"devices", "get", "d1"},
       .method = "GET",
       .path = "/v1/devices/d1",
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {"GET /v1/devices/d1?projectId=P"},
       .out = "",
       .err = "Failed to get device: project not found\n",
       .exit_code = 1},
      {.args = {"devices", "get", "."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get device: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"devices", "delete", "d1"},
       .method = "DELETE",
       .path = "/v1/devices/d1",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/devices/d1?projectId=P"},
       .out = "",
       .err = "Device deleted: d1\n",
       .exit_code = 0},
      {.args = {"devices", "delete", " d 1 ", "--project-id", " "},
       .method = "DELETE",
       .path = "/v1/devices/%20d%201%20",
       .reply = Reply::empty(404),
       .requests = {"DELETE /v1/devices/%20d%201%20"},
       .out = "",
       .err = "Device not found:  d 1 \n",
       .exit_code = 1},
      {.args = {"devices", "delete", "d1"},
       .method = "DELETE",
       .path = "/v1/devices/d1",
       .reply = Reply::json(409, R"({"error":"has data"})"),
       .requests = {"DELETE /v1/devices/d1?projectId=P"},
       .out = "",
       .err = "Failed to delete device: has data\n",
       .exit_code = 1},
  });
}

// Each row's request list shows how far an add gets before it ends.
TEST_F(DevicesTest, AddTypesPropertiesBeforeCreating) {
  // The lookup has to answer for several rows, beside the one reply that each row sets up for
  // itself.
  keep("GET", "/v1/custom-properties", Reply::json(200, kDefinitions));
  // The message uses the id of the reply, so its name must not show up in the output.
  const Reply created = Reply::json(200, R"({"id":"new","name":"ignored"})");
  h.default_project("P");
  // Names are sent as typed, ` r 1 ` with its spaces, but blanks alone are refused. `4.2e1` is 4.2
  // times 10, sent as 42, and color precedes n in the body although n came first. `nocolon` costs
  // a lookup here, unlike in an edit, which checks the form first. A 404 that speaks of a device
  // is an ordinary failure, since an add looks up no device.
  check_all({
      {.args = {"devices", "add", "--name", "  "},
       .method = "POST",
       .path = "/v1/devices",
       .reply = created,
       .requests = {},
       .out = "",
       .err = "--name cannot be empty\n",
       .exit_code = 1},
      {.args = {"devices", "add", "--name", " r 1 "},
       .method = "POST",
       .path = "/v1/devices",
       .reply = created,
       .requests = {"POST /v1/devices\n{\"name\":\" r 1 \",\"projectId\":\"P\"}\n"},
       .out = "",
       .err = "Device created: new\n",
       .exit_code = 0},
      {.args = {"devices", "add", "--name", "r", "--project-id=", "-p", "n:4.2e1", "-p", "color:red"},
       .method = "POST",
       .path = "/v1/devices",
       .reply = created,
       .requests = {kDefinitionsTarget,
                    "POST /v1/devices\n{\"name\":\"r\",\"properties\":{\"color\":\"red\",\"n\":42}}\n"},
       .out = "",
       .err = "Device created: new\n",
       .exit_code = 0},
      {.args = {"devices", "add", "--name", "r", "-p", "size:1"},
       .method = "POST",
       .path = "/v1/devices",
       .reply = created,
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to create device: unknown key: size\n",
       .exit_code = 1},
      {.args = {"devices", "add", "--name", "r", "-p", "nocolon"},
       .method = "POST",
       .path = "/v1/devices",
       .reply = created,
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to create device: invalid key/value pair: nocolon\n",
       .exit_code = 1},
      {.args = {"devices", "add", "--name", "r"},
       .method = "POST",
       .path = "/v1/devices",
       .reply = Reply::json(404, R"({"error":"device not found"})"),
       .requests = {"POST /v1/devices\n{\"name\":\"r\",\"projectId\":\"P\"}\n"},
       .out = "",
       .err = "Failed to create device: device not found\n",
       .exit_code = 1},
  });
  // Drops the earlier definitions reply so that the 401 below is the answer that counts.
  h.platform.clear();
  // The empty body carries no server message, so the sign-in text has to come from the status.
  h.platform.on("GET", "/v1/custom-properties", Reply::json(401, ""));
  auto unauthorized = h.run({"devices", "add", "--name", "r", "-p", "color:red"});
  EXPECT_EQ(unauthorized.outcome.stderr_text,
            "Failed to create device: failed to load custom properties: forbidden: have you signed in with "
            "`quorvane auth login`?\n");
  // Proves the order of run(): without the definitions no POST follows.
  EXPECT_EQ(requests_of(unauthorized), std::vector<std::string>{kDefinitionsTarget});
}

// An edit goes through local checks, then the lookup if properties are set, then the PATCH; the
// request lists show where each row stops.
TEST_F(DevicesTest, EditChecksLocallyThenPatches) {
  keep("GET", "/v1/custom-properties", Reply::json(200, kDefinitions));
  // The confirmation prints this name, r2, even for edits that don't rename.
  const Reply edited = Reply::json(200, R"({"id":"d1","name":"r2"})");
  h.default_project("P");
  // Request line for the rows that use the default project; the row with an empty --project-id
  // spells out its own, without a query.
  const char* patch = "PATCH /v1/devices/d1?projectId=P\n";
  // --project-id alone is no change. A removal needs no type, so `--remove-property color` sends
  // null without a lookup, while setting n loads the definitions and keeps the sign of `-0` as
  // -0.0. `--auto-delete-after-import=1` reads as true, and a retention of 0 is in the body. The
  // empty ID passes the parser and is caught when the path is made, so no request goes out.
  check_all({
      {.args = {"devices", "edit", "d1"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"devices", "edit", "d1", "--project-id", "q"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"devices", "edit", "d1", "--name", " "},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "--name cannot be empty\n",
       .exit_code = 1},
      {.args = {"devices", "edit", "d1", "-p", "color:red", "--remove-property", "color"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "cannot set and remove property color in the same edit\n",
       .exit_code = 1},
      {.args = {"devices", "edit", "d1", "-p", "nocolon"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "invalid key/value pair: nocolon\n",
       .exit_code = 1},
      {.args = {"devices", "edit", "d1", "--remove-property", "color"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {std::string(patch) + "{\"properties\":{\"color\":null}}\n"},
       .out = "",
       .err = "Device updated: r2\n",
       .exit_code = 0},
      {.args = {"devices", "edit", "d1", "-p", "n:-0", "--remove-property", "x", "--enabled=false"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {kDefinitionsTarget,
                    std::string(patch) + "{\"properties\":{\"n\":-0.0,\"x\":null},\"enabled\":false}\n"},
       .out = "",
       .err = "Device updated: r2\n",
       .exit_code = 0},
      {.args = {"devices", "edit", "d1", "--name", "-x", "--enabled", "--remote-access-enabled",
                "--retain-recordings-seconds", "0", "--auto-delete-after-import=1", "--project-id="},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {"PATCH /v1/devices/d1\n{\"name\":\"-x\",\"enabled\":true,\"remoteAccessEnabled\":true,"
                    "\"retainRecordingsSeconds\":0,\"autoDeleteAfterImport\":true}\n"},
       .out = "",
       .err = "Device updated: r2\n",
       .exit_code = 0},
      {.args = {"devices", "edit", "d1", "-p", "n:x"},
       .method = "PATCH",
       .path = "/v1/devices/d1",
       .reply = edited,
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to edit device: invalid value for number: x\n",
       .exit_code = 1},
      // Edit has no not-found line of its own.
      {{"devices", "edit", "d1", "--enabled"},
       "PATCH",
       "/v1/devices/d1",
       Reply::json(404, R"({"error":"device not found"})"),
       {std::string(patch) + "{\"enabled\":true}\n"},
       "",
       "Failed to edit device: device not found\n",
       1},
      {.args = {"devices", "edit", "", "--enabled"},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to edit device: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace devices
