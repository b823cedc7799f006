// The sessions group in-process against the fake platform.
#include "commands/sessions/commands.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/group_test.h"

namespace sessions {
namespace {

using qvtest::Reply;

// Checks the session commands from argument parsing to the exact requests and output. The first
// test stops at parsing; the others run whole commands through the fixture's harness against fake
// replies. A table case pairs arguments and one reply with the expected requests, stdout, stderr
// and exit code, and an empty request list means the command must stop before contacting the
// platform. The shared constants hold two sessions, one full and one sparse, in the forms the list
// formats print.
constexpr const char* kDefinitions = R"([{"key":"a","valueType":"string"},{"key":"b","valueType":"number"},)"
                                     R"({"key":"tags","valueType":"multi-enum","enumValues":["x","y"]}])";
// The request expected before a write whenever -p is used. It carries no projectId, even while a
// default project is set.
constexpr const char* kDefinitionsTarget = "GET /v1/custom-properties?resourceType=session";

// A full session: keys out of order, an unknown key, a line feed in the key and the device name.
constexpr const char* kFull =
    R"({"properties":{"b":2,"a":"night\nrun"},"recordings":[{"id":"r1","path":"p/1","start":"s1","end":"e1"},)"
    R"({"id":"r2","extra":1}],"recordingCount":2,"recordingStart":"rs","recordingEnd":null,"updatedAt":"u",)"
    R"("createdAt":"c","device":{"name":"rover\n1","id":"d1"},"projectId":"p1","key":"k\n1","id":"s1","siteId":"x"})";
// What kFull looks like after decoding and writing. The keys take the record's order, the unknown
// siteId and extra are gone, the null recordingEnd is omitted, and the property keys are sorted, a
// before b.
constexpr const char* kFullJson =
    R"({"id":"s1","key":"k\n1","projectId":"p1","device":{"name":"rover\n1","id":"d1"},"createdAt":"c",)"
    R"("updatedAt":"u","recordings":[{"id":"r1","path":"p/1","start":"s1","end":"e1"},{"id":"r2"}],)"
    R"("recordingCount":2,"recordingStart":"rs","properties":{"a":"night\nrun","b":2}})";
// Exercises the optional parts: a null device, and no project, recordings or properties at all.
constexpr const char* kSparse = R"({"id":"s2","createdAt":"c2","updatedAt":"u2","device":null,"key":"k2"})";
// The null device is left out, just like the keys that were never sent.
constexpr const char* kSparseJson = R"({"id":"s2","key":"k2","createdAt":"c2","updatedAt":"u2"})";
// Ten columns. An empty list still prints this header in CSV, while the table format prints "No
// records found".
constexpr const char* kCsvHeader =
    "ID,Key,Project ID,Device,Created At,Updated At,Recordings,Recording Start,Recording End,Custom Properties\n";
// Line feeds in the key and device name stay real ones inside quoted fields. The one in the
// properties is a backslash and an n, because that cell is JSON text, and its quotes are doubled
// for CSV. The recording end was null, so its field is empty.
constexpr const char* kFullCsv =
    "s1,\"k\n1\",p1,\"rover\n1 (d1)\",c,u,2,rs,,\"{\"\"a\"\":\"\"night\\nrun\"\",\"\"b\"\":2}\"\n";
// A missing device shows as "-", while the other missing values, the recording count included, are
// empty fields and not 0.
constexpr const char* kSparseCsv = "s2,k2,,-,c2,u2,,,,\n";
// Expected on stderr, so that CSV on stdout stays plain data.
constexpr const char* kHint = "Showing the first 2 results. More may exist; use --offset to page through them.\n";

// Joins the texts without parsing them, so both arguments must be complete JSON values.
std::string both(const char* a, const char* b) { return std::string("[") + a + "," + b + "]"; }

// Covers the rules set up by the declare methods: trimming, repeated options, hyphen values, and
// options that need or exclude one another.
TEST(SessionArgs, ParsedArgumentsAndRefusals) {
  // The ids are trimmed, so " R2 " arrives as "R2" and " d " as "d". -p and --property fill one
  // list in the order given, and "-k" is taken as the key's value although it looks like an
  // option.
  auto add = qvtest::parse_as<SessionAddArgs>({"sessions", "add", "--recording-id", "R1", "--recording-id", " R2 ",
                                               "-p", "a:1", "--property", "b:2", "--key", "-k", "--device-id", " d "});
  // An assertion, not an expectation, because the lines below read through the parsed value.
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->recording_id, (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(add->property, (std::vector<std::string>{"a:1", "b:2"}));
  EXPECT_EQ(add->key, "-k");
  EXPECT_EQ(add->device_id, "d");
  // A recording alone satisfies the rule that a device or a recording is given.
  EXPECT_TRUE(qvtest::parse_as<SessionAddArgs>({"sessions", "add", "--recording-id", "R"}).ok());

  // Each option takes the next word as its value, even one that looks like an option. The words
  // pair up as offset -5, query "--limit", limit +2000, sort-by colour, sort-order up and limit 7.
  // "+2000" has to be a valid number for the parse to succeed, even though 7 replaces it.
  auto list = qvtest::parse_as<SessionListArgs>({"sessions", "list", "--offset", "-5", "--query", "--limit", "--limit",
                                                 "+2000", "--sort-by", "colour", "--sort-order", "up", "--limit", "7"});
  ASSERT_TRUE(list.ok()) << list.error();
  // A negative offset passes the parser, unlike a limit outside its range.
  EXPECT_EQ(list->query.offset, -5);
  EXPECT_EQ(list->query.query, "--limit");
  EXPECT_EQ(list->query.limit, 7);  // the last of repeated options wins
  // Sort fields are not checked against the names in the help text.
  EXPECT_EQ(list->query.sort_by, "colour");
  auto empty_query = qvtest::parse_as<SessionListArgs>({"sessions", "list", "--query", "", "--limit", "2000"});
  ASSERT_TRUE(empty_query.ok()) << empty_query.error();
  // An absent optional does not equal "", so this also proves that the empty query was recorded as
  // given.
  EXPECT_EQ(empty_query->query.query, "");
  // 2000 is the highest limit accepted; 2001 is among the refusals below.
  EXPECT_EQ(empty_query->query.limit, 2000);

  // The session keeps its outer spaces because they may be part of a key, while the project id is
  // trimmed.
  auto get = qvtest::parse_as<SessionGetArgs>({"sessions", "get", " s 1 ", "--project-id", " p "});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->session, " s 1 ");
  EXPECT_EQ(get->project_id, "p");

  // A key change and a property change may be combined in one edit.
  auto edit = qvtest::parse_as<SessionEditArgs>({"sessions", "edit", "s", "--key", "K", "-p", "a:1"});
  ASSERT_TRUE(edit.ok()) << edit.error();
  EXPECT_FALSE(edit->remove_key);
  EXPECT_EQ(edit->key, "K");

  // Each row pairs arguments with a fragment the refusal must contain. The limits 0 and 2001 sit
  // just outside the range 1 to 2000. "(change)" is the name edit gives its group of options, so a
  // bare edit is refused with it. A sort order alone fails because it needs --sort-by, and get
  // refuses --format because it declares no such option.
  qvtest::expect_refused<SessionAddArgs>({
      {{"sessions", "add"}, "--device-id"},
      {{"sessions", "add", "--device-id", "d", "--key", " k"}, "cannot start or end with whitespace"},
      {{"sessions", "add", "--device-id", " "}, "cannot be empty"},
      {{"sessions", "edit", "s"}, "(change)"},
      {{"sessions", "edit", "s", "--key", "k", "--remove-key"}, "--remove-key"},
      {{"sessions", "edit", "s", "--remove-property", "-x"}, "--remove-property"},
      {{"sessions", "edit", "s", "--remove-property", " "}, "cannot be empty"},
      {{"sessions", "edit", "--key", "k"}, "SESSION_ID_OR_KEY"},
      {{"sessions", "list", "--sort-order", "asc"}, "--sort-by"},
      {{"sessions", "list", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"sessions", "list", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"sessions", "list", "--key-matches", "  "}, "cannot be empty"},
      {{"sessions", "list", "--sort-by", ""}, "cannot be empty"},
      {{"sessions", "list", "--format", "-x"}, "--format"},
      {{"sessions", "get", "  "}, "cannot be empty"},
      {{"sessions", "get", "s", "--format", "json"}, "--format"},
      {{"sessions", "recordings", "add", "s"}, "RECORDING"},
      {{"sessions", "recordings", "list", "s", "--format", "json"}, "--format"},
  });
}

// Adds nothing of its own; it names the suite and takes the harness h and the table helpers from
// GroupTest.
class SessionsTest : public qvtest::GroupTest {};

// A group without a subcommand has nothing to run. Its help goes to stderr with exit code 1, so a
// script does not take it for output.
TEST_F(SessionsTest, BareGroupsShowTheirHelpAsAnError) {
  for (const auto& args : {std::vector<std::string>{"sessions"}, std::vector<std::string>{"sessions", "recordings"}}) {
    auto run = h.run(args);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    // The words are joined with spaces, so the nested group must show its full path, "sessions
    // recordings", in the usage line.
    const std::string usage = "Usage: quorvane " + fmt::format("{}", fmt::join(args, " ")) + " [OPTIONS] <COMMAND>";
    // A search rather than an equality check, so the rest of the help can change without breaking
    // this test.
    EXPECT_NE(run.outcome.stderr_text.find(usage), std::string::npos) << run.outcome.stderr_text;
    EXPECT_TRUE(run.requests.empty());
  }
}

// Covers query encoding, the three output formats, the paging hint, and failures before and after
// the request. In the sparse table the rule has 125 dashes: the ten headings take 96 characters,
// each has a space on both sides, which adds 20, and nine single spaces separate them.
TEST_F(SessionsTest, ListQueriesFormatsAndPagingHint) {
  // From here on, a command without --project-id must send projectId=P.
  h.default_project("P");
  // Two rows, so a limit of 2 is a full page and a limit of 3 is not.
  const Reply two = Reply::json(200, both(kFull, kSparse));
  // The two time range refusals expect no request although a reply is ready. The end time keeps
  // its +01:00 offset, with the plus sent as %2B, since a bare plus means a space in a
  // form-encoded query. The null key is reported at column 21, the last letter of null in that
  // reply, so a null is an error for the key although it is accepted for the device. In the last
  // case the escape character of the server's message must come out as visible text.
  check_all({
      {.args = {"sessions", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = two,
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = std::string("{\"data\":[") + kFullJson + "," + kSparseJson + "]}\n",
       .err = "",
       .exit_code = 0},
      // All eleven keys in their order, form-encoded: a blank as "+", "~" as %7E, "*" kept.
      {{"sessions",      "list",      "--start",      "2024-01-01",
        "--sort-order",  "asc",       "--query",      "vehicle:car note:\"night run\"",
        "--key-matches", "a~b*",      "--end",        "2024-01-02T01:00:00+01:00",
        "--device-name", "big rover", "--device-id",  "d/1",
        "--offset",      "20",        "--limit",      "2",
        "--sort-by",     "createdAt", "--project-id", "q",
        "--format",      "csv"},
       "GET",
       "/v1/sessions",
       two,
       {"GET /v1/sessions?deviceId=d%2F1&deviceName=big+rover&end=2024-01-02T01%3A00%3A00%2B01%3A00&keyMatches=a%7Eb*"
        "&limit=2&offset=20&projectId=q&query=vehicle%3Acar+note%3A%22night+run%22&sortBy=createdAt&sortOrder=asc"
        "&start=2024-01-01T00%3A00%3A00Z"},
       std::string(kCsvHeader) + kFullCsv + kSparseCsv,
       kHint,
       0},
      // One below the limit: no hint; an explicit empty project bypasses the default; offset 0 is not sent.
      {{"sessions", "list", "--limit", "3", "--offset", "0", "--project-id=", "--query", "", "--format", "csv"},
       "GET",
       "/v1/sessions",
       two,
       {"GET /v1/sessions?limit=3&query="},
       std::string(kCsvHeader) + kFullCsv + kSparseCsv,
       "",
       0},
      {.args = {"sessions", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = kCsvHeader,
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "list"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "list"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = Reply::json(200, std::string("[") + kSparse + "]"),
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out =
           " ID   Key   Project ID   Device   Created At   Updated At   Recordings   Recording Start   Recording End   "
           "Custom Properties \n" +
           std::string(125, '-') + "\n s2   k2                 -        c2           u2" + std::string(76, ' ') + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "list", "--start", "2024-01-01"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = two,
       .requests = {},
       .out = "",
       .err = "both --start and --end must be specified, or neither\n",
       .exit_code = 1},
      {.args = {"sessions", "list", "--start", "2024-W01-1", "--end", "2024-01-02"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = two,
       .requests = {},
       .out = "",
       .err = "failed to parse start time: the 'month' component could not be parsed\n",
       .exit_code = 1},
      {.args = {"sessions", "list"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = Reply::json(200, R"([{"id":"s","key":null,"createdAt":"c","updatedAt":"u"}])"),
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = "",
       .err = "Failed to list sessions: invalid response: invalid type: null, expected a string at line 1 column 21\n",
       .exit_code = 1},
      {.args = {"sessions", "list"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = Reply::json(400, R"({"error":"boom\u001b[2J"})"),
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = "",
       .err = "Failed to list sessions: boom\\u{1b}[2J\n",
       .exit_code = 1},
  });
}

// Pins the aligned block, the escaping of server text, and the wording of each kind of failure.
TEST_F(SessionsTest, GetPrintsTheDetailBlock) {
  h.default_project("P");
  // "a b/c" must stay one path segment, so its space becomes %20 and its slash %2F. A 404 gets the
  // not-found line when it speaks of the session; "project not found" keeps the general label. The
  // decoding errors give positions: the missing updatedAt is noticed at column 26, the closing
  // brace, and the repeated id at column 46, where the second id key ends. ".." is refused before
  // any request, because URL handling treats such a segment as a step up to the parent path.
  check_all({
      {.args = {"sessions", "get", "a b/c"},
       .method = "GET",
       .path = "/v1/sessions/a%20b%2Fc",
       .reply = Reply::json(200, kFull),
       .requests = {"GET /v1/sessions/a%20b%2Fc?projectId=P"},
       .out = "ID:         s1\n"
              "Key:        k\\n1\n"
              "Project ID: p1\n"
              "Device:     rover\\n1 (d1)\n"
              "Created At: c\n"
              "Updated At: u\n"
              "Recordings: r1, r2\n"
              "Properties: {\"a\":\"night\\nrun\",\"b\":2}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "get", "s2", "--project-id="},
       .method = "GET",
       .path = "/v1/sessions/s2",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/sessions/s2"},
       .out = "ID:         s2\nKey:        k2\nProject ID: \nCreated At: c2\nUpdated At: u2\nRecordings: (none)\n",
       .err = "",
       .exit_code = 0},
      // Every server text is escaped; an empty device id keeps its "()"; empty properties show {}.
      {{"sessions", "get", "s3"},
       "GET",
       "/v1/sessions/s3",
       Reply::json(200, R"({"id":"s\u001b3","projectId":"p\r","device":{"name":"","id":""},"createdAt":"c\t",)"
                        R"("updatedAt":"u\u202e","recordings":[{"id":"r\n"}],"properties":{"x":"\u009b"}})"),
       {"GET /v1/sessions/s3?projectId=P"},
       "ID:         s\\u{1b}3\nKey:        \nProject ID: p\\n\nDevice:      ()\nCreated At: c\\t\n"
       "Updated At: u\\u{202e}\nRecordings: r\\n\nProperties: {\"x\":\"\\u{9b}\"}\n",
       "",
       0},
      {.args = {"sessions", "get", "s4"},
       .method = "GET",
       .path = "/v1/sessions/s4",
       .reply = Reply::json(200, R"({"id":"s4","createdAt":"c","updatedAt":"u","properties":{}})"),
       .requests = {"GET /v1/sessions/s4?projectId=P"},
       .out = "ID:         s4\nKey:        \nProject ID: \nCreated At: c\nUpdated At: u\nRecordings: "
              "(none)\nProperties: {}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "get", "k 1"},
       .method = "GET",
       .path = "/v1/sessions/k%201",
       .reply = Reply::json(404, R"({"error":"Session not found"})"),
       .requests = {"GET /v1/sessions/k%201?projectId=P"},
       .out = "",
       .err = "Session not found: k 1\n",
       .exit_code = 1},
      {.args = {"sessions", "get", "k1"},
       .method = "GET",
       .path = "/v1/sessions/k1",
       .reply = Reply::json(404, R"({"error":"project not found"})"),
       .requests = {"GET /v1/sessions/k1?projectId=P"},
       .out = "",
       .err = "Failed to get session: project not found\n",
       .exit_code = 1},
      {.args = {"sessions", "get", "k1"},
       .method = "GET",
       .path = "/v1/sessions/k1",
       .reply = Reply::json(200, R"({"id":"s","createdAt":"c"})"),
       .requests = {"GET /v1/sessions/k1?projectId=P"},
       .out = "",
       .err = "Failed to get session: invalid response: missing field `updatedAt` at line 1 column 26\n",
       .exit_code = 1},
      {.args = {"sessions", "get", "k1"},
       .method = "GET",
       .path = "/v1/sessions/k1",
       .reply = Reply::json(200, R"({"id":"s","createdAt":"c","updatedAt":"u","id":"t"})"),
       .requests = {"GET /v1/sessions/k1?projectId=P"},
       .out = "",
       .err = "Failed to get session: invalid response: duplicate field `id` at line 1 column 46\n",
       .exit_code = 1},
      {.args = {"sessions", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get session: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// A property number beyond a double's range is shown as the reply wrote it, in every format.
TEST_F(SessionsTest, PropertiesShowWideNumbersAsWritten) {
  // A double ends near 1.8e308, so reading 1E400 as one would give infinity, which JSON cannot
  // express. The cases check that the digits survive in the detail block and in all three list
  // formats.
  h.default_project("P");
  const char* session = R"({"id":"s","createdAt":"c","updatedAt":"u","properties":{"i":1E400,"a":1,"n":[-1e400]}})";
  // The keys are sorted, so a moves ahead of i, but each number keeps its own spelling, a capital
  // E in one and a small e in the other. The cell has 30 characters against 17 in its heading,
  // which widens the table rule below from 125 to 138 dashes.
  const std::string cell = R"({"a":1,"i":1E400,"n":[-1e400]})";
  const Reply list = Reply::json(200, std::string("[") + session + "]");
  check_all({
      {.args = {"sessions", "get", "s"},
       .method = "GET",
       .path = "/v1/sessions/s",
       .reply = Reply::json(200, session),
       .requests = {"GET /v1/sessions/s?projectId=P"},
       .out = "ID:         s\nKey:        \nProject ID: \nCreated At: c\nUpdated At: u\nRecordings: (none)\n"
              "Properties: " +
              cell + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = list,
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = std::string(kCsvHeader) + "s,,,-,c,u,,,,\"{\"\"a\"\":1,\"\"i\"\":1E400,\"\"n\"\":[-1e400]}\"\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "list"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = list,
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out =
           " ID   Key   Project ID   Device   Created At   Updated At   Recordings   Recording Start   Recording End   "
           "Custom Properties              \n" +
           std::string(138, '-') + "\n s" + std::string(23, ' ') + "-        c            u" + std::string(59, ' ') +
           cell + " \n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/sessions",
       .reply = list,
       .requests = {"GET /v1/sessions?limit=50&projectId=P"},
       .out = R"({"data":[{"id":"s","createdAt":"c","updatedAt":"u","properties":)" + cell + "}]}\n",
       .err = "",
       .exit_code = 0},
  });
}

// Properties are typed from the definitions before the session is posted, so a bad one must leave
// no POST behind.
TEST_F(SessionsTest, AddTypesPropertiesBeforeCreating) {
  // Several cases below request the definitions, so this reply is registered once beside the one
  // each case brings.
  keep("GET", "/v1/custom-properties", Reply::json(200, kDefinitions));
  h.default_project("P");
  // An unknown key is ignored, and a reply without a session key prints no key line.
  const Reply created = Reply::json(200, R"({"id":"s1","other":1})");
  // In the second case "b:1" becomes the number 1 because b is defined as a number, and the two
  // tags collect into one array in the order typed, y then x. The empty project id drops projectId
  // from the body, which is where a create request carries it. "size:1" and "b:many" list just the
  // definitions request, so nothing was posted. A 201 counts as a failure, since 200 is the status
  // expected.
  check_all({
      {.args = {"sessions", "add", "--device-id", "D"},
       .method = "POST",
       .path = "/v1/sessions",
       .reply = created,
       .requests = {"POST /v1/sessions\n{\"deviceId\":\"D\",\"projectId\":\"P\"}\n"},
       .out = "",
       .err = "Session created: s1\n",
       .exit_code = 0},
      {.args = {"sessions", "add", "--recording-id", "R1", "--recording-id", "R2", "--project-id=", "--key", "k", "-p",
                "b:1", "-p", "a:x", "-p", "tags:y", "-p", "tags:x"},
       .method = "POST",
       .path = "/v1/sessions",
       .reply = Reply::json(200, R"({"id":"s\u001b1","key":"k\n"})"),
       .requests = {kDefinitionsTarget,
                    "POST /v1/sessions\n{\"key\":\"k\",\"recordingIds\":[\"R1\",\"R2\"],"
                    "\"properties\":{\"a\":\"x\",\"b\":1,\"tags\":[\"y\",\"x\"]}}\n"},
       .out = "",
       .err = "Session created: s\\u{1b}1\nSession key: k\\n\n",
       .exit_code = 0},
      {.args = {"sessions", "add", "--device-id", "D", "-p", "size:1"},
       .method = "POST",
       .path = "/v1/sessions",
       .reply = created,
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to create session: unknown key: size\n",
       .exit_code = 1},
      {.args = {"sessions", "add", "--device-id", "D", "-p", "b:many"},
       .method = "POST",
       .path = "/v1/sessions",
       .reply = created,
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to create session: invalid value for number: many\n",
       .exit_code = 1},
      {.args = {"sessions", "add", "--device-id", "D"},
       .method = "POST",
       .path = "/v1/sessions",
       .reply = Reply::json(400, R"({"error":"recordings belong to two devices"})"),
       .requests = {"POST /v1/sessions\n{\"deviceId\":\"D\",\"projectId\":\"P\"}\n"},
       .out = "",
       .err = "Failed to create session: recordings belong to two devices\n",
       .exit_code = 1},
      {.args = {"sessions", "add", "--device-id", "D"},
       .method = "POST",
       .path = "/v1/sessions",
       .reply = Reply::json(201, R"({"id":"s1"})"),
       .requests = {"POST /v1/sessions\n{\"deviceId\":\"D\",\"projectId\":\"P\"}\n"},
       .out = "",
       .err = "Failed to create session: unexpected status 201\n",
       .exit_code = 1},
      // A creation reply that does not decode is a failure, not a success without an id.
      {{"sessions", "add", "--device-id", "D"},
       "POST",
       "/v1/sessions",
       Reply::json(200, R"({"key":"k"})"),
       {"POST /v1/sessions\n{\"deviceId\":\"D\",\"projectId\":\"P\"}\n"},
       "",
       "Failed to create session: invalid response: missing field `id` at line 1 column 11\n",
       1},
  });
  // Drops the definitions registered above, so the failing reply set next is the one the command
  // meets.
  h.platform.clear();
  h.platform.on("GET", "/v1/custom-properties", Reply::json(400, R"({"error":"down"})"));
  auto failed = h.run({"sessions", "add", "--device-id", "D", "-p", "a:x"});
  // The message has three layers: the command's label, the loading step's own text, and the
  // server's "down".
  EXPECT_EQ(failed.outcome.stderr_text, "Failed to create session: failed to load custom properties: down\n");
  // The definitions request is the whole list, so the session was not posted after the failure.
  EXPECT_EQ(requests_of(failed), std::vector<std::string>{kDefinitionsTarget});
}

// An edit can stop at three points: in the local check with no request, after the definitions with
// one, or at the PATCH itself.
TEST_F(SessionsTest, EditChecksLocallyThenPatches) {
  keep("GET", "/v1/custom-properties", Reply::json(200, kDefinitions));
  h.default_project("P");
  // The reply's key is k2, which matches neither "-K" nor "K". The key lines expected below
  // therefore show that the command prints the key it was given.
  const Reply edited = Reply::json(200, kSparse);
  // The slash in "k/1" must be sent as %2F, or it would split the path. The project goes in the
  // URL here, while the body holds nothing but the changes; each case appends its body to this
  // text.
  const std::string patch = "PATCH /v1/sessions/k%2F1?projectId=P\n";
  // A removed key or property is sent as null, and anything untouched is left out of the body.
  // Setting and removing a together, or "nocolon", is refused with no request, and the message has
  // no "Failed to edit session" label because nothing was tried. "zz:1" is well formed, so it
  // takes the definitions to find that the key is unknown. A 404 with an empty body still gives
  // the not-found line, while the 409 shows the server's own message.
  check_all({
      {.args = {"sessions", "edit", "k/1", "--remove-key"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = edited,
       .requests = {patch + "{\"key\":null}\n"},
       .out = "",
       .err = "Session updated: s2\nSession key removed\n",
       .exit_code = 0},
      {.args = {"sessions", "edit", "k/1", "--key", "-K"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = edited,
       .requests = {patch + "{\"key\":\"-K\"}\n"},
       .out = "",
       .err = "Session updated: s2\nSession key: -K\n",
       .exit_code = 0},
      // Only removals: no definitions are fetched.
      {{"sessions", "edit", "k/1", "--remove-property", "a", "--remove-property", "b"},
       "PATCH",
       "/v1/sessions/k%2F1",
       edited,
       {patch + "{\"properties\":{\"a\":null,\"b\":null}}\n"},
       "",
       "Session updated: s2\n",
       0},
      {.args = {"sessions", "edit", "k/1", "-p", "b:2", "--remove-property", "a", "--key", "K", "--project-id="},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = edited,
       .requests = {kDefinitionsTarget,
                    "PATCH /v1/sessions/k%2F1\n{\"key\":\"K\",\"properties\":{\"a\":null,\"b\":2}}\n"},
       .out = "",
       .err = "Session updated: s2\nSession key: K\n",
       .exit_code = 0},
      {.args = {"sessions", "edit", "k/1", "-p", "a:x", "--remove-property", "a"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "cannot set and remove property a in the same edit\n",
       .exit_code = 1},
      {.args = {"sessions", "edit", "k/1", "-p", "nocolon"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = edited,
       .requests = {},
       .out = "",
       .err = "invalid key/value pair: nocolon\n",
       .exit_code = 1},
      {.args = {"sessions", "edit", "k/1", "-p", "zz:1"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = edited,
       .requests = {kDefinitionsTarget},
       .out = "",
       .err = "Failed to edit session: unknown key: zz\n",
       .exit_code = 1},
      {.args = {"sessions", "edit", "k/1", "--remove-key"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = Reply::empty(404),
       .requests = {patch + "{\"key\":null}\n"},
       .out = "",
       .err = "Session not found: k/1\n",
       .exit_code = 1},
      {.args = {"sessions", "edit", "k/1", "--key", "K"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = Reply::json(409, R"({"error":"key taken"})"),
       .requests = {patch + "{\"key\":\"K\"}\n"},
       .out = "",
       .err = "Failed to edit session: key taken\n",
       .exit_code = 1},
      {.args = {"sessions", "edit", "k/1", "--key", "K"},
       .method = "PATCH",
       .path = "/v1/sessions/k%2F1",
       .reply = Reply::json(200, R"({"id":"s\n","createdAt":"c","updatedAt":"u"})"),
       .requests = {patch + "{\"key\":\"K\"}\n"},
       .out = "",
       .err = "Session updated: s\\n\nSession key: K\n",
       .exit_code = 0},
  });
}

// Success is the single status 200; a 204 is reported as unexpected even though it has no error
// text.
TEST_F(SessionsTest, DeleteNeedsExactly200) {
  h.default_project("P");
  // The outer spaces of " k 1 " survive into the path as %20 and into the confirmation, which
  // therefore has two spaces after its colon. The reply names the id "other", and the output must
  // not pick it up.
  check_all({
      {.args = {"sessions", "delete", " k 1 "},
       .method = "DELETE",
       .path = "/v1/sessions/%20k%201%20",
       .reply = Reply::json(200, "{\"id\":\"other\"}"),
       .requests = {"DELETE /v1/sessions/%20k%201%20?projectId=P"},
       .out = "",
       .err = "Session deleted:  k 1 \n",
       .exit_code = 0},
      {.args = {"sessions", "delete", "s1", "--project-id", "q"},
       .method = "DELETE",
       .path = "/v1/sessions/s1",
       .reply = Reply::empty(204),
       .requests = {"DELETE /v1/sessions/s1?projectId=q"},
       .out = "",
       .err = "Failed to delete session: unexpected status 204\n",
       .exit_code = 1},
      {.args = {"sessions", "delete", "s1"},
       .method = "DELETE",
       .path = "/v1/sessions/s1",
       .reply = Reply::json(404, R"({"error":"session not found"})"),
       .requests = {"DELETE /v1/sessions/s1?projectId=P"},
       .out = "",
       .err = "Session not found: s1\n",
       .exit_code = 1},
      {.args = {"sessions", "delete", "s1"},
       .method = "DELETE",
       .path = "/v1/sessions/s1",
       .reply = Reply::json(403, R"({"error":"no"})"),
       .requests = {"DELETE /v1/sessions/s1?projectId=P"},
       .out = "",
       .err = "Failed to delete session: no\n",
       .exit_code = 1},
  });
}

// The nested group works on the session resource itself: list reads the session with a GET, and
// add and remove patch it.
TEST_F(SessionsTest, RecordingsListAddAndRemove) {
  h.default_project("P");
  // The recording r2 has just an id, so its other cells are blank, and a session without
  // recordings prints a sentence instead of a table. Add and remove send one id in a list under
  // different keys. Their reply must be JSON, but its shape does not matter: "[1]" and "null" both
  // confirm, while an empty body fails at column 0. The confirmation names the recording as typed.
  check_all({
      {.args = {"sessions", "recordings", "list", "k 1"},
       .method = "GET",
       .path = "/v1/sessions/k%201",
       .reply = Reply::json(200, kFull),
       .requests = {"GET /v1/sessions/k%201?projectId=P"},
       .out = " ID   Start   End   Path \n"
              "-------------------------\n"
              " r1   s1      e1    p/1  \n"
              " r2                      \n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "recordings", "list", "s2", "--project-id="},
       .method = "GET",
       .path = "/v1/sessions/s2",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/sessions/s2"},
       .out = "No recordings in this session.\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sessions", "recordings", "list", "s2"},
       .method = "GET",
       .path = "/v1/sessions/s2",
       .reply = Reply::empty(404),
       .requests = {"GET /v1/sessions/s2?projectId=P"},
       .out = "",
       .err = "Session not found: s2\n",
       .exit_code = 1},
      {.args = {"sessions", "recordings", "list", "s2"},
       .method = "GET",
       .path = "/v1/sessions/s2",
       .reply = Reply::json(400, R"({"error":"down"})"),
       .requests = {"GET /v1/sessions/s2?projectId=P"},
       .out = "",
       .err = "Failed to list session recordings: down\n",
       .exit_code = 1},
      {.args = {"sessions", "recordings", "add", "a b", "R 1"},
       .method = "PATCH",
       .path = "/v1/sessions/a%20b",
       .reply = Reply::json(200, "[1]"),
       .requests = {"PATCH /v1/sessions/a%20b?projectId=P\n{\"addRecordingIds\":[\"R 1\"]}\n"},
       .out = "",
       .err = "Recording R 1 added to session\n",
       .exit_code = 0},
      {.args = {"sessions", "recordings", "remove", "s", "R", "--project-id="},
       .method = "PATCH",
       .path = "/v1/sessions/s",
       .reply = Reply::json(200, "null"),
       .requests = {"PATCH /v1/sessions/s\n{\"removeRecordingIds\":[\"R\"]}\n"},
       .out = "",
       .err = "Recording R removed from session\n",
       .exit_code = 0},
      // No not-found line of its own, and an empty 200 reply is no confirmation.
      {{"sessions", "recordings", "add", "s", "R"},
       "PATCH",
       "/v1/sessions/s",
       Reply::json(404, R"({"error":"session not found"})"),
       {"PATCH /v1/sessions/s?projectId=P\n{\"addRecordingIds\":[\"R\"]}\n"},
       "",
       "Failed to add recording to session: session not found\n",
       1},
      {.args = {"sessions", "recordings", "remove", "s", "R"},
       .method = "PATCH",
       .path = "/v1/sessions/s",
       .reply = Reply::empty(200),
       .requests = {"PATCH /v1/sessions/s?projectId=P\n{\"removeRecordingIds\":[\"R\"]}\n"},
       .out = "",
       .err =
           "Failed to remove recording from session: invalid response: EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace sessions
