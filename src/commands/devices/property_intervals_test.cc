// devices property-intervals: its records, and its commands in-process against the fake platform.
#include "commands/devices/property_intervals.h"

#include <gtest/gtest.h>

#include "json/any.h"
#include "support/group_test.h"
#include "support/record_reading.h"

namespace property_intervals {
namespace {

using qvtest::read_shown;
using qvtest::Reply;

// Checks the interval records and commands from parsing through to output. The first tests read
// and encode records and parse arguments without a server. The fixture tests then run whole
// command lines against canned replies, comparing the requests made, both output streams and the
// exit code. The constants here are shared replies: one property of each value type the update
// test needs, with k defined so that a key of k:x can be mistaken for it.
constexpr const char* kDefinitions =
    R"([{"key":"tags","valueType":"multi-enum","enumValues":["a","b"]},{"key":"n","valueType":"number"},)"
    R"({"key":"s","valueType":"string"},{"key":"e","valueType":"enum","enumValues":["a","b"]},)"
    R"({"key":"k","valueType":"string"}])";
// The lookup an update makes before its POST. Its absence from a case's requests shows that no
// lookup took place.
constexpr const char* kDefinitionsTarget = "GET /v1/custom-properties?resourceType=device";
// The first interval is closed and carries a projectId that the output must drop. The second is
// open-ended with a null value, so it covers both blank cells.
constexpr const char* kIntervals =
    R"([{"id":"i1","deviceId":"d","key":"loc","value":"sf","start":"s1","end":"e1","projectId":"p"},)"
    R"({"id":"i2","deviceId":"d","key":"tags","value":null,"start":"s2"}])";

// The expected text is the record written back as JSON, followed by its six table cells in
// brackets, or an error. A missing value and a null one must both come back as null with a blank
// cell. The number 3600.0 keeps its fraction, and the object's keys come back sorted, a before z.
// An array is read by position and may stop after start, since end is optional; one that stops
// after the key fails because start is missing.
TEST(PropertyTimeIntervalRecord, ReadsAndShowsItsValue) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"id":"i","deviceId":"d","key":"k","start":"s"})",
       R"({"id":"i","deviceId":"d","key":"k","value":null,"start":"s"} [i][d][k][][s][])"},
      {R"({"id":"i","deviceId":"d","key":"k","value":null,"start":"","end":null,"projectId":"p"})",
       R"({"id":"i","deviceId":"d","key":"k","value":null,"start":""} [i][d][k][][][])"},
      {R"({"id":"i","deviceId":"d","key":"k","value":"sf","start":"s","end":"e"})",
       R"({"id":"i","deviceId":"d","key":"k","value":"sf","start":"s","end":"e"} [i][d][k][sf][s][e])"},
      {R"({"id":"i","deviceId":"d","key":"k","value":true,"start":"s"})",
       R"({"id":"i","deviceId":"d","key":"k","value":true,"start":"s"} [i][d][k][true][s][])"},
      {R"({"id":"i","deviceId":"d","key":"k","value":3600.0,"start":"s"})",
       R"({"id":"i","deviceId":"d","key":"k","value":3600.0,"start":"s"} [i][d][k][3600.0][s][])"},
      {R"({"id":"i","deviceId":"d","key":"k","value":["a","b"],"start":"s"})",
       R"({"id":"i","deviceId":"d","key":"k","value":["a","b"],"start":"s"} [i][d][k][["a","b"]][s][])"},
      {R"({"id":"i","deviceId":"d","key":"k","value":{"z":1,"a":2},"start":"s"})",
       R"({"id":"i","deviceId":"d","key":"k","value":{"a":2,"z":1},"start":"s"} [i][d][k][{"a":2,"z":1}][s][])"},
      {R"(["i","d","k"])", "error: invalid length 4, expected struct PropertyTimeInterval with 6 elements"},
      {R"(["i","d","k",12.5,"s"])",
       R"({"id":"i","deviceId":"d","key":"k","value":12.5,"start":"s"} [i][d][k][12.5][s][])"},
      {R"({"id":"i","deviceId":"d","key":"k"})", "error: missing field `start`"},
      {R"({"deviceId":"d","key":"k"})", "error: missing field `id`"},
      {R"({"id":"i","deviceId":"d","key":"k","key":"j","start":"s"})", "error: duplicate field `key`"},
      {R"({"id":"i","deviceId":"d","key":"k","start":"s","end":1})",
       "error: invalid type: integer `1`, expected a string"},
  };
  // The input is added to the failure message because the loop gives no other sign of which case
  // broke.
  for (const auto& c : cases) EXPECT_EQ(read_shown<PropertyTimeInterval>(c.text), c.expected) << c.text;
}

// A body without a value records that there was none, so the encoder must drop the member rather
// than write null.
TEST(UpdateRequestBody, ValueOnlyWhenPresent) {
  // The members are filled in declaration order: project, key, value, start, end.
  UpdateRequest unset{"p", "k", std::nullopt, "s", "e"};
  EXPECT_EQ(*json::encode(unset), R"({"projectId":"p","key":"k","start":"s","end":"e"})"
                                  "\n");
  // The empty project disappears from this body, while the array is written as it stands.
  UpdateRequest typed{"", "k", json::Any(nlohmann::json::array({"a", "b"})), "s", "e"};
  EXPECT_EQ(*json::encode(typed), R"({"key":"k","value":["a","b"],"start":"s","end":"e"})"
                                  "\n");
  // The space becomes %20 and the slash %2F, which keeps the device within one path segment.
  EXPECT_EQ(intervals_path("a b/c"), "/v1/devices/a%20b%2Fc/property-time-intervals");
}

// Covers what parsing alone settles: which texts are kept, which are trimmed and which command
// lines are refused before run is reached.
TEST(PropertyIntervalArgs, ParsedArgumentsAndRefusals) {
  auto update = qvtest::parse_as<DevicePropertyIntervalUpdateArgs>({"devices", "property-intervals", "update", "d",
                                                                    "--key", "n", "--value", "-3", "--value", "",
                                                                    "--start", "2024-01-01", "--end", "2024-01-02"});
  ASSERT_TRUE(update.ok()) << update.error();
  // "-3" is taken as a value, not as a flag, and the empty text is kept, because an empty string
  // is a legitimate property value.
  EXPECT_EQ(update->value, (std::vector<std::string>{"-3", ""}));
  EXPECT_FALSE(update->unset);
  auto get = qvtest::parse_as<DevicePropertyIntervalGetArgs>({"devices", "property-intervals", "get", "d", " i 1 "});
  ASSERT_TRUE(get.ok()) << get.error();
  // The blanks around the ID are trimmed, but the one inside it stays.
  EXPECT_EQ(get->id, "i 1");

  // The times are mere placeholders: the refusals expected below concern other arguments.
  const std::vector<std::string> range = {"--key", "k", "--start", "s", "--end", "e"};
  // Builds an update command that is complete except for the choice between --unset and --value,
  // which the caller supplies.
  auto update_with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = {"devices", "property-intervals", "update", "d"};
    all.insert(all.end(), range.begin(), range.end());
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // Each entry pairs a command line with text expected in its refusal. They cover neither and both
  // of the value flags, a value given to the plain flag --unset, a blank key, a sort order without
  // a sort field, a limit of 0 when the least is 1, a missing device and a blank interval ID.
  qvtest::expect_refused<DevicePropertyIntervalUpdateArgs>({
      {update_with({}), "the following required arguments were not provided: --unset | --value <VALUE> (value)"},
      {update_with({"--unset", "--value", "x"}), "excludes"},
      {update_with({"--unset=true"}), "--unset"},
      {{"devices", "property-intervals", "update", "d", "--key", " ", "--start", "s", "--end", "e", "--unset"},
       "cannot be empty"},
      {{"devices", "property-intervals", "list", "d", "--sort-order", "asc"}, "--sort-by"},
      {{"devices", "property-intervals", "list", "d", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"devices", "property-intervals", "list"}, "DEVICE is required"},
      {{"devices", "property-intervals", "get", "d", " "}, "cannot be empty"},
  });
}

// Gives the command tests their harness h, the case runner check_all and the helpers for replies
// and requests.
class PropertyIntervalsTest : public qvtest::GroupTest {};

// Follows the list command from flags to query string and from reply to output. The first three
// cases cover JSON, CSV and the table; the rest cover a bad time, three ways of failing on the
// device or project, and the order of the checks, seen in whether a request was made.
TEST_F(PropertyIntervalsTest, ListQueriesAndOutputs) {
  // The device "a b/c" has both a space and a slash, so a path that wasn't encoded as one segment
  // would not match.
  const std::string path = "/v1/devices/a%20b%2Fc/property-time-intervals";
  // Two rows are enough to test the paging hint: a limit of 2 is reached and prints it, while
  // limits of 3 and 50 are not and leave stderr empty.
  const Reply two = Reply::json(200, kIntervals);
  // Cases without --project-id must send projectId=P. The CSV case passes an empty one and must
  // send none.
  h.default_project("P");
  // In the CSV case an empty --query and an offset of -10 are still sent, and the end 2024-02-01
  // becomes midnight UTC with its colons encoded. An offset of 0 is dropped. When both times are
  // unreadable, the start is the one reported and nothing is requested. An empty 404 blames the
  // device, but a 404 that names the project keeps the server's text. The device ".." is refused
  // with no request made.
  check_all({
      {.args = {"devices", "property-intervals", "list", "a b/c", "--format", "json", "--limit", "2"},
       .method = "GET",
       .path = path,
       .reply = two,
       .requests = {"GET " + path + "?limit=2&projectId=P"},
       .out = R"({"data":[{"id":"i1","deviceId":"d","key":"loc","value":"sf","start":"s1","end":"e1"},)"
              R"({"id":"i2","deviceId":"d","key":"tags","value":null,"start":"s2"}]})"
              "\n",
       .err = "Showing the first 2 results. More may exist; use --offset to page through them.\n",
       .exit_code = 0},
      {.args = {"devices", "property-intervals", "list", "a b/c", "--format", "csv", "--project-id=", "--offset", "-10",
                "--start", "2024-01-01T00:00:00Z", "--end", "2024-02-01", "--query", "", "--sort-by", "key",
                "--sort-order", "desc"},
       .method = "GET",
       .path = path,
       .reply = two,
       .requests = {"GET " + path +
                    "?end=2024-02-01T00%3A00%3A00Z&limit=50&offset=-10&query=&sortBy=key&sortOrder=desc&start=2024-01-"
                    "01T00%3A00%3A00Z"},
       .out = "ID,Device ID,Key,Value,Start,End\ni1,d,loc,sf,s1,e1\ni2,d,tags,,s2,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "property-intervals", "list", "d", "--limit", "3"},
       .method = "GET",
       .path = "/v1/devices/d/property-time-intervals",
       .reply = two,
       .requests = {"GET /v1/devices/d/property-time-intervals?limit=3&projectId=P"},
       .out = " ID   Device ID   Key    Value   Start   End \n"
              "---------------------------------------------\n"
              " i1   d           loc    sf      s1      e1  \n"
              " i2   d           tags           s2          \n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "property-intervals", "list", "d", "--start", "nope", "--end", "nope"},
       .method = "GET",
       .path = "/v1/devices/d/property-time-intervals",
       .reply = two,
       .requests = {},
       .out = "",
       .err = "failed to parse start time: the 'year' component could not be parsed\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "list", "d", "--offset", "0"},
       .method = "GET",
       .path = "/v1/devices/d/property-time-intervals",
       .reply = Reply::empty(404),
       .requests = {"GET /v1/devices/d/property-time-intervals?limit=50&projectId=P"},
       .out = "",
       .err = "Device not found: d\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "list", "d"},
       .method = "GET",
       .path = "/v1/devices/d/property-time-intervals",
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {"GET /v1/devices/d/property-time-intervals?limit=50&projectId=P"},
       .out = "",
       .err = "Failed to list property time intervals: project not found\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "list", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to list property time intervals: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// A 404 on this path may concern the device or the interval, and these cases pin down which one
// the user is told about.
TEST_F(PropertyIntervalsTest, GetTellsTheDeviceFromTheInterval) {
  // The ID is typed as " i 1 " in some cases and as "i 1" in others; both must reach this same
  // path.
  const std::string path = "/v1/devices/d/property-time-intervals/i%201";
  // No default project is set in this test, so the target has no query string.
  const std::string target = "GET " + path;
  // The first three cases show a value of 12.5, a null and a missing one, the last two with blank
  // cells. The error cases then vary the 404 body. An empty body and a bare "Not Found" both blame
  // the interval, "device not found" blames the device, and "project not found" falls through to
  // the general failure message with the server's words.
  check_all({
      {.args = {"devices", "property-intervals", "get", "d", " i 1 ", "--format", "json"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, R"({"id":"i 1","deviceId":"d","key":"n","value":12.5,"start":"s"})"),
       .requests = {target},
       .out = R"({"id":"i 1","deviceId":"d","key":"n","value":12.5,"start":"s"})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "property-intervals", "get", "d", "i 1", "--format", "csv"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, R"({"id":"i 1","deviceId":"d","key":"n","value":null,"start":"s","end":null})"),
       .requests = {target},
       .out = "ID,Device ID,Key,Value,Start,End\ni 1,d,n,,s,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "property-intervals", "get", "d", "i 1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, R"({"id":"i 1","deviceId":"d","key":"n","start":"s"})"),
       .requests = {target},
       .out = " ID    Device ID   Key   Value   Start   End \n"
              "---------------------------------------------\n"
              " i 1   d           n             s           \n",
       .err = "",
       .exit_code = 0},
      {.args = {"devices", "property-intervals", "get", "d", " i 1 "},
       .method = "GET",
       .path = path,
       .reply = Reply::empty(404),
       .requests = {target},
       .out = "",
       .err = "Property time interval not found: i 1\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "get", "d", "i 1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(404, R"({"error":"Not Found"})"),
       .requests = {target},
       .out = "",
       .err = "Property time interval not found: i 1\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "get", "d", "i 1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(404, R"({"error":"device not found"})"),
       .requests = {target},
       .out = "",
       .err = "Device not found: d\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "get", "d", "i 1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(404, R"({"error":"property time interval not found"})"),
       .requests = {target},
       .out = "",
       .err = "Property time interval not found: i 1\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "get", "d", "i 1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {target},
       .out = "",
       .err = "Failed to get property time interval: project not found\n",
       .exit_code = 1},
  });
}

// An update needs up to two requests, the definitions lookup and then the POST. The expected
// request lists show both the order and the point at which a refused update stops.
TEST_F(PropertyIntervalsTest, UpdateTypesItsValueThenPosts) {
  // Set up once, apart from the table, since several cases need the lookup as well as the POST
  // reply of their own.
  keep("GET", "/v1/custom-properties", Reply::json(200, kDefinitions));
  const std::string path = "/v1/actions/devices/d/update-property-time-interval";
  // A recorded POST is its target line followed by the body, so the expected bodies are appended
  // to this.
  const std::string post = "POST " + path + "\n";
  // Supplies the device and the range; a case adds the key and the value flags. The start is a
  // bare date and the end has an offset, so both forms of time are exercised.
  auto update = [](std::vector<std::string> extra) {
    std::vector<std::string> all = {"devices", "property-intervals", "update", "d",
                                    "--start", "2024-01-01",         "--end",  "2024-01-02T00:00:00+02:00"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The tail shared by the expected bodies. The bare date gains midnight UTC, while the end keeps
  // its +02:00 offset instead of being converted. The encoder ends the body with a newline.
  const char* times = R"("start":"2024-01-01T00:00:00Z","end":"2024-01-02T00:00:00+02:00"})"
                      "\n";
  // The confirmation is expected on stderr, with stdout left empty, and it shows the converted
  // times.
  auto line = [](const std::string& key) {
    return "Property time interval updated: " + key + " from 2024-01-01T00:00:00Z to 2024-01-02T00:00:00+02:00\n";
  };
  h.default_project("P");
  // With --unset, even an undefined key is posted without a lookup. The values a, b, a for tags
  // become ["a","b"], and a single b is still an array. For n, "-3" becomes a number, and for s an
  // empty text stays an empty string. Repeating a value for n or e fails after the lookup and
  // before the POST. The key k:x is read as k, which exists, so its value is missing; zz:x is read
  // as zz, which is unknown. A bad time stops the command before either request.
  check_all({
      {.args = update({"--key", "undefined", "--unset"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(204),
       .requests = {post + R"({"projectId":"P","key":"undefined",)" + times},
       .out = "",
       .err = line("undefined"),
       .exit_code = 0},
      {.args = update({"--key", "tags", "--value", "a", "--value", "b", "--value", "a", "--project-id="}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget, post + R"({"key":"tags","value":["a","b"],)" + times},
       .out = "",
       .err = line("tags"),
       .exit_code = 0},
      {.args = update({"--key", "tags", "--value", "b"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget, post + R"({"projectId":"P","key":"tags","value":["b"],)" + times},
       .out = "",
       .err = line("tags"),
       .exit_code = 0},
      {.args = update({"--key", "n", "--value", "-3"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget, post + R"({"projectId":"P","key":"n","value":-3,)" + times},
       .out = "",
       .err = line("n"),
       .exit_code = 0},
      {.args = update({"--key", "s", "--value", ""}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget, post + R"({"projectId":"P","key":"s","value":"",)" + times},
       .out = "",
       .err = line("s"),
       .exit_code = 0},
      {.args = update({"--key", "n", "--value", "1", "--value", "2"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to update property time interval: --value can be repeated only for multi-enum properties; n "
              "takes one value\n",
       .exit_code = 1},
      {.args = update({"--key", "e", "--value", "a", "--value", "a"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to update property time interval: --value can be repeated only for multi-enum properties; e "
              "takes one value\n",
       .exit_code = 1},
      {.args = update({"--key", "k:x", "--value", "1"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to update property time interval: missing value for k:x\n",
       .exit_code = 1},
      {.args = update({"--key", "zz:x", "--value", "1"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to update property time interval: unknown key: zz\n",
       .exit_code = 1},
      {.args = update({"--key", "s", "--value", "v"}),
       .method = "POST",
       .path = path,
       .reply = Reply::empty(404),
       .requests = {kDefinitionsTarget, post + R"({"projectId":"P","key":"s","value":"v",)" + times},
       .out = "",
       .err = "Device not found: d\n",
       .exit_code = 1},
      {.args = update({"--key", "s", "--unset"}),
       .method = "POST",
       .path = path,
       .reply = Reply::json(400, R"({"error":"range in the future"})"),
       .requests = {post + R"({"projectId":"P","key":"s",)" + times},
       .out = "",
       .err = "Failed to update property time interval: range in the future\n",
       .exit_code = 1},
      {.args = {"devices", "property-intervals", "update", "d", "--key", "s", "--unset", "--start", "x", "--end", "y"},
       .method = "POST",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {},
       .out = "",
       .err = "failed to parse start time: the 'year' component could not be parsed\n",
       .exit_code = 1},
  });
  // The earlier definitions reply has to go, so that the failing one takes its place.
  h.platform.clear();
  // The lookup itself fails here, which the table above doesn't cover.
  h.platform.on("GET", "/v1/custom-properties", Reply::json(400, R"({"error":"bad"})"));
  auto failed = h.run(update({"--key", "s", "--value", "v"}));
  // The message is nested: the update's own prefix, then the lookup's, then the server's text.
  EXPECT_EQ(failed.outcome.stderr_text,
            "Failed to update property time interval: failed to load custom properties: bad\n");
  // The lookup is the sole request, so nothing was posted with an untyped value.
  EXPECT_EQ(requests_of(failed), std::vector<std::string>{kDefinitionsTarget});
}

}  // namespace
}  // namespace property_intervals
