// The recordings group in-process against the fake platform: arguments, requests, outputs.
#include "commands/recordings/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace recordings {
namespace {

using qvtest::Reply;

using RecordingsTest = qvtest::GroupTest;

// Runs the `recordings` subcommands in process and compares the requests sent, the exit codes and
// the text written to both streams. Argument tests only parse, without a platform. The others
// register a reply for a method and path on h.platform, run an argument list through h.run and
// inspect what it returns; registering a route again replaces its earlier reply. The two sample
// records are shared between tests: this one fills the fields and adds an unknown `extra`, the
// other leaves many null or absent.
constexpr const char* kFull =
    R"({"id":"rec_1","path":"a/b.mcap","size":1024,"createdAt":"2024-01-01T00:00:00Z",)"
    R"("importedAt":"2024-01-01T00:01:00Z","start":"2024-01-01T00:00:00Z","end":"2024-01-01T00:00:10Z",)"
    R"("importStatus":"complete","site":{"name":"S","id":"s1"},"edgeSite":{"name":"E","id":"e1"},)"
    R"("device":{"name":"D","id":"d1"},"metadata":[{"name":"m","metadata":{"b":1,"a":2}}],)"
    R"("key":"k","sessionId":"ses","projectId":"p1","extra":[1,2],)"
    R"("location":{"bucket":"bk","path":"x/y"}})";

// Nulls and absences: defaults, an absent metadata list and location.
constexpr const char* kSparse =
    R"({"id":"rec_2","path":"c.bag","size":0,"createdAt":"t0","importedAt":null,"start":"t1",)"
    R"("end":"t2","importStatus":"pending","site":null,"device":null,"key":null,"projectId":"p2",)"
    R"("location":null})";

TEST(RecordingArgs, ParsedArgumentsAndRefusals) {
  // A value may begin with a dash: -5 and -x are taken as values of the options before them, not
  // as options. The project ID is trimmed, so " p " becomes p.
  auto list = qvtest::parse_as<RecordingListArgs>({"recordings", "list", "--offset", "-5", "--device-name", "-x",
                                                   "--without-session=false", "--limit", "7", "--project-id= p "});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->query.offset, -5);
  EXPECT_EQ(list->query.device_name, "-x");
  EXPECT_FALSE(list->without_session);
  EXPECT_EQ(list->query.limit, 7);
  EXPECT_EQ(list->project_id, "p");

  // The positional ID or key is checked for being blank but not trimmed, so its surrounding spaces
  // survive into the request path.
  auto get = qvtest::parse_as<RecordingGetArgs>({"recordings", "get", " key ", "--format", "json"});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->id, " key ");
  EXPECT_EQ(get->format.format, output::Format::json);

  // An empty ID gets through parsing here. It is refused later, when the command runs, as the
  // Delete test shows.
  auto del = qvtest::parse_as<RecordingDeleteArgs>({"recordings", "delete", ""});
  ASSERT_TRUE(del.ok()) << del.error();
  EXPECT_EQ(del->id, "");

  // Exclusion depends on an option being given, not on its value: --without-device=false still
  // clashes with --device-name. A flag takes a value only after an equals sign, which is why the
  // separate word "yes" is left over as an unexpected argument.
  qvtest::expect_refused<RecordingListArgs>({
      {{"recordings", "list", "--without-device", "--device-id", "d"}, "--device-id excludes --without-device"},
      {{"recordings", "list", "--device-name", "n", "--without-device=false"},
       "--device-name excludes --without-device"},
      {{"recordings", "list", "--without-session", "--session-key", "k"}, "--session-key excludes --without-session"},
      {{"recordings", "list", "--limit", "0"},
       "invalid value \"0\" for '--limit <LIMIT>': must be an integer between 1 and 2000"},
      {{"recordings", "list", "--offset", "1.5"},
       "invalid value \"1.5\" for '--offset <OFFSET>': invalid digit found in string"},
      {{"recordings", "list", "--device-id", " "},
       "invalid value \" \" for '--device-id <DEVICE_ID>': cannot be empty"},
      {{"recordings", "list", "--without-device", "yes"}, "The following argument was not expected: yes"},
      {{"recordings", "get", " "}, "invalid value \" \" for '<RECORDING_ID_OR_KEY>': cannot be empty"},
      {{"recordings", "transfer"}, "RECORDING_ID is required"},
  });
}

// Each row holds the extra arguments, the default project and the exact request target expected.
// The limit is sent even at its default of 50, while empty strings and a zero offset are left out.
TEST_F(RecordingsTest, ListQueries) {
  h.platform.on("GET", "/v1/recordings", Reply::json(200, "[]"));
  // An explicit empty --project-id= switches the default project P off for that run, so no
  // projectId is sent. Keys follow the query's declared order, not the command line: --topic given
  // first still comes after deviceName and limit. In the last row the bare date 2024-05-01 becomes
  // midnight UTC, while the end time keeps its +02:00 offset; that plus sign has to go out as %2B
  // because a plain + stands for a space, as in a%3Ab+c.
  expect_sent({"recordings", "list"},
              {
                  {{}, "", "/v1/recordings?limit=50"},
                  {{}, "P", "/v1/recordings?limit=50&projectId=P"},
                  {{"--topic", "/a", "--device-name", "b", "--limit", "5"},
                   "",
                   "/v1/recordings?deviceName=b&limit=5&topic=%2Fa"},
                  {{"--without-device"}, "", "/v1/recordings?deviceId=&limit=50"},
                  {{"--without-device=false"}, "", "/v1/recordings?limit=50"},
                  {{"--without-session", "--device-id", " d "}, "", "/v1/recordings?deviceId=d&limit=50&sessionId="},
                  {{"--offset", "0"}, "", "/v1/recordings?limit=50"},
                  {{"--offset", "-5"}, "", "/v1/recordings?limit=50&offset=-5"},
                  {{"--project-id="}, "P", "/v1/recordings?limit=50"},
                  {{"--session-key", "k"}, "P", "/v1/recordings?limit=50&projectId=P&sessionKey=k"},
                  {{"--start", ""}, "", "/v1/recordings?limit=50"},
                  {{"--start",          "2024-05-01", "--edge-site-id",  "e",
                    "--site-id",        "s",          "--sort-by",       "size",
                    "--sort-order",     "desc",       "--import-status", "complete",
                    "--metadata-query", "a:b c",      "--path",          "p",
                    "--session-id",     "si",         "--end",           "2024-05-02T00:00:00+02:00"},
                   "",
                   "/v1/recordings?edgeSite.id=e&end=2024-05-02T00%3A00%3A00%2B02%3A00&importStatus=complete&limit=50"
                   "&metadataQuery=a%3Ab+c&path=p&sessionId=si&site.id=s&sortBy=size&sortOrder=desc"
                   "&start=2024-05-01T00%3A00%3A00Z"},
              });
}

TEST_F(RecordingsTest, ListRefusalsSendNothing) {
  // A session key needs a project to go with it, and an empty --project-id= counts as none; with a
  // default project the same option is accepted in ListQueries. 2024-02-30 is well formed, so it
  // is the day's range that fails.
  expect_refused_locally(
      {"recordings", "list"},
      {
          {{"--session-key", "k"}, "--project-id is required when using --session-key\n"},
          {{"--session-key", "k", "--project-id="}, "--project-id is required when using --session-key\n"},
          // --end is not looked at once --start failed.
          {{"--start", "2024-02-30", "--end", "nope"}, "failed to parse start time: day was not in range\n"},
      });
}

TEST_F(RecordingsTest, ListOutputs) {
  // The route answers with both records whatever limit is asked for, so the runs below change only
  // how that same page is judged and printed.
  h.platform.on("GET", "/v1/recordings", Reply::json(200, std::string("[") + kFull + "," + kSparse + "]"));
  auto json = h.run({"recordings", "list", "--format", "json"});
  EXPECT_EQ(json.outcome.exit_code, 0);
  // Records are read and written anew, not passed through. The unknown `extra` is gone and the
  // metadata keys b, a come out as a, b. In rec_2 null strings turn into "", a null site into an
  // object with empty name and ID, the absent metadata into null, and the null location is left
  // out altogether.
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"data":[{"id":"rec_1","path":"a/b.mcap","size":1024,"createdAt":"2024-01-01T00:00:00Z",)"
            R"("importedAt":"2024-01-01T00:01:00Z","start":"2024-01-01T00:00:00Z","end":"2024-01-01T00:00:10Z",)"
            R"("importStatus":"complete","site":{"name":"S","id":"s1"},"edgeSite":{"name":"E","id":"e1"},)"
            R"("device":{"name":"D","id":"d1"},"metadata":[{"name":"m","metadata":{"a":2,"b":1}}],)"
            R"("key":"k","sessionId":"ses","projectId":"p1","location":{"bucket":"bk","path":"x/y"}},)"
            R"({"id":"rec_2","path":"c.bag","size":0,"createdAt":"t0","importedAt":"","start":"t1","end":"t2",)"
            R"("importStatus":"pending","site":{"name":"","id":""},"edgeSite":{"name":"","id":""},)"
            R"("device":{"name":"","id":""},"metadata":null,"key":"","sessionId":"","projectId":"p2"}]})"
            "\n");
  EXPECT_EQ(json.outcome.stderr_text, "");

  auto csv = h.run({"recordings", "list", "--format", "csv"});
  // The metadata cell is compact JSON containing commas and quotes, so it is quoted as a whole
  // with its inner quotes doubled. Location has no column, and the site, edge site and device each
  // spread over an ID and a name column.
  EXPECT_EQ(csv.outcome.stdout_text,
            "Recording ID,Path,Size,Created At,Imported At,Start,End,Import Status,Site ID,Site Name,"
            "Edge Site ID,Edge Site Name,Device ID,Device Name,Metadata,Key,Session ID,Project ID\n"
            "rec_1,a/b.mcap,1024 B,2024-01-01T00:00:00Z,2024-01-01T00:01:00Z,2024-01-01T00:00:00Z,"
            "2024-01-01T00:00:10Z,complete,s1,S,e1,E,d1,D,\"[{\"\"metadata\"\":{\"\"a\"\":2,\"\"b\"\":1},"
            "\"\"name\"\":\"\"m\"\"}]\",k,ses,p1\n"
            "rec_2,c.bag,0 B,t0,,t1,t2,pending,,,,,,,null,,,p2\n");

  auto table = h.run({"recordings", "list", "--limit", "2"});
  EXPECT_EQ(table.outcome.exit_code, 0);
  // Only the heading row is compared. Its spacing depends on the data, since a column is as wide
  // as its longest cell: "1024 B" is 6 wide, so the 4 letters of Size are followed by 2 spaces of
  // padding and 3 of separation.
  EXPECT_EQ(table.outcome.stdout_text.substr(0, table.outcome.stdout_text.find('\n')),
            " Recording ID   Path       Size     Created At             Imported At            "
            "Start                  End                    Import Status   Site ID   Site Name   "
            "Edge Site ID   Edge Site Name   Device ID   Device Name   Metadata                         "
            "         Key   Session ID   Project ID ");
  // A full page: the paging hint names the limit.
  EXPECT_EQ(table.outcome.stderr_text,
            "Showing the first 2 results. More may exist; use --offset to page through them.\n");
  // Two records under a limit of 3 are a short page, so no hint is printed.
  auto below = h.run({"recordings", "list", "--limit", "3"});
  EXPECT_EQ(below.outcome.stderr_text, "");

  // An empty page keeps its data wrapper, so a JSON consumer sees the same shape. Zero records at
  // limit 1 is not a full page either.
  h.platform.on("GET", "/v1/recordings", Reply::json(200, "[]"));
  auto empty = h.run({"recordings", "list", "--format", "json", "--limit", "1"});
  EXPECT_EQ(empty.outcome.stdout_text, "{\"data\":[]}\n");
  EXPECT_EQ(empty.outcome.stderr_text, "");
}

// A single bad record fails the whole page: in the first row a valid record comes before the
// broken one, and still nothing of it is printed.
TEST_F(RecordingsTest, BadRepliesPrintNothingButTheFailure) {
  // A wrong value stops reading at once, while missing fields are reported only when the object
  // ends. The record with size 1.5 lacks many fields, yet the error is about its size. 1e3 is
  // refused as well, although its value is whole. Where the outer record has an ID, the missing
  // `id` is that of the nested site.
  expect_bad_replies(
      "/v1/recordings", {"recordings", "list", "--format", "json"}, "Failed to list recordings",
      {
          {std::string("[") + kFull + R"(,{"id":"x","id":"y"}])", "duplicate field `id`"},
          {R"([{"id":"x","path":"p","size":1,"createdAt":"c","start":"s","end":"e","importStatus":"i"}])",
           "missing field `projectId`"},
          {R"([{"path":"p"}])", "missing field `id`"},
          {R"([{"id":"x","path":"p","size":1.5}])", "invalid type: floating point `1.5`, expected i64"},
          {R"([{"id":"x","path":"p","size":1e3}])", "expected i64"},
          {R"([{"id":"x","site":{"name":"n"}}])", "missing field `id`"},
          {R"([{"id":"x","metadata":[{"name":"n"}]}])", "missing field `metadata`"},
          {R"([{"id":"x","location":{"path":"p"}}])", "missing field `bucket`"},
          {R"([["x","p"]])", "invalid length 2, expected struct Recording with 16 elements"},
      });
}

TEST_F(RecordingsTest, Get) {
  // The route is registered in encoded form, so it matches only if the slash in a/b stays inside
  // the ID's segment.
  h.platform.on("GET", "/v1/recordings/a%2Fb", Reply::json(200, kSparse));
  auto json = h.run({"recordings", "get", "a/b", "--format", "json"});
  EXPECT_EQ(request_line(json), "GET /v1/recordings/a%2Fb");
  EXPECT_EQ(json.outcome.exit_code, 0);
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"id":"rec_2","path":"c.bag","size":0,"createdAt":"t0","importedAt":"","start":"t1","end":"t2",)"
            R"("importStatus":"pending","site":{"name":"","id":""},"edgeSite":{"name":"","id":""},)"
            R"("device":{"name":"","id":""},"metadata":null,"key":"","sessionId":"","projectId":"p2"})"
            "\n");
  // Cuts off the heading line and compares the record's row alone.
  auto csv = h.run({"recordings", "get", "a/b", "--format", "csv"});
  EXPECT_EQ(csv.outcome.stdout_text.substr(csv.outcome.stdout_text.find('\n') + 1),
            "rec_2,c.bag,0 B,t0,,t1,t2,pending,,,,,,,null,,,p2\n");

  // Both replies are 404s, and their text decides the message. "Recording Not Found for r 1"
  // speaks of the recording, in whatever letter case, and gives the short line; "project not
  // found" concerns something else, so the general failure must keep the server's words.
  h.platform.on("GET", "/v1/recordings/r%201", Reply::json(404, R"({"error":"Recording Not Found for r 1"})"));
  h.platform.on("GET", "/v1/recordings/r2", Reply::json(404, R"({"error":"project not found"})"));
  auto missing = h.run({"recordings", "get", "r 1"});
  EXPECT_EQ(missing.outcome.exit_code, 1);
  EXPECT_EQ(missing.outcome.stderr_text, "Recording not found: r 1\n");
  auto other = h.run({"recordings", "get", "r2"});
  EXPECT_EQ(other.outcome.exit_code, 1);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(other.outcome.stderr_text.rfind("Failed to get recording: ", 0), 0u) << other.outcome.stderr_text;
  EXPECT_NE(other.outcome.stderr_text.find("project not found"), std::string::npos);
  EXPECT_EQ(other.outcome.stdout_text, "");
}

TEST_F(RecordingsTest, Delete) {
  // The reply body is not JSON, yet the command succeeds: a delete does not read it.
  h.platform.on("DELETE", "/v1/recordings/a%20b", Reply::json(200, "ignored"));
  auto done = h.run({"recordings", "delete", "a b"});
  EXPECT_EQ(request_line(done), "DELETE /v1/recordings/a%20b");
  EXPECT_EQ(done.outcome.exit_code, 0);
  EXPECT_EQ(done.outcome.stdout_text, "");
  // Confirmations go to stderr, which leaves stdout empty for commands that have no data to print.
  EXPECT_EQ(done.outcome.stderr_text, "Recording deleted: a b\n");

  h.platform.on("DELETE", "/v1/recordings/gone", Reply::json(404, R"({"error":"not found"})"));
  EXPECT_EQ(h.run({"recordings", "delete", "gone"}).outcome.stderr_text, "Recording not found: gone\n");

  // A 202 is reported as a failure with exit code 1, although it is in the 2xx range. The transfer
  // test expects the same.
  h.platform.on("DELETE", "/v1/recordings/busy", Reply::json(202, "{}"));
  auto accepted = h.run({"recordings", "delete", "busy"});
  EXPECT_EQ(accepted.outcome.exit_code, 1);
  EXPECT_EQ(accepted.outcome.stderr_text.rfind("Failed to delete recording: ", 0), 0u);

  // "." and the empty ID are refused before anything is sent.
  auto dot = h.run({"recordings", "delete", "."});
  EXPECT_TRUE(dot.requests.empty());
  EXPECT_EQ(dot.outcome.stderr_text,
            "Failed to delete recording: IDs, keys and names must not be empty, '.' or '..'\n");
}

TEST_F(RecordingsTest, TransferOutcomes) {
  // `err` is the complete stderr text for confirmations and failures alike; stdout has to stay
  // empty in every case.
  struct Case {
    Reply reply;
    int exit;
    std::string err;
  };
  // Null and absent fields behave the same, and the ID the user typed stands in when the reply has
  // none. "failed" still exits 0, because the exit code reflects the request and not the state of
  // the transfer. "Complete " differs from "complete" in case and by a trailing space, so it gets
  // the general label.
  const Case cases[] = {
      {Reply::json(200, "{}"), 0, "Transfer request accepted: r1\n"},
      {Reply::json(200, R"({"id":null,"importStatus":null})"), 0, "Transfer request accepted: r1\n"},
      {Reply::json(200, R"({"id":"rec_2","importStatus":"complete"})"), 0,
       "Recording already available at its Primary Site: rec_2 (importStatus: complete)\n"},
      {Reply::json(200, R"({"importStatus":"pending"})"), 0, "Transfer request accepted: r1 (importStatus: pending)\n"},
      {Reply::json(200, R"({"importStatus":"importing"})"), 0,
       "Transfer request accepted: r1 (importStatus: importing)\n"},
      {Reply::json(200, R"({"importStatus":"failed"})"), 0, "Recording transfer status: r1 (importStatus: failed)\n"},
      {Reply::json(200, R"({"importStatus":"Complete "})"), 0,
       "Recording transfer status: r1 (importStatus: Complete )\n"},
      {Reply::json(200, R"({"importStatus":""})"), 0, "Recording transfer status: r1 (importStatus: )\n"},
      // Server text cannot steer the terminal.
      {Reply::json(200, R"({"id":"x\u001b[2J","importStatus":"complete"})"), 0,
       "Recording already available at its Primary Site: x\\u{1b}[2J (importStatus: complete)\n"},
      {Reply::json(404, R"({"error":"Recording not found"})"), 1, "Recording not found: r1\n"},
  };
  for (const Case& c : cases) {
    h.platform.on("POST", "/v1/recordings/r1/import", c.reply);
    auto run = h.run({"recordings", "transfer", "r1"});
    // Has to be an ASSERT: with no request recorded, the index 0 below would be out of range.
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.requests[0].body, "{}\n");
    EXPECT_EQ(run.requests[0].header("content-type"), "application/json");
    EXPECT_EQ(run.outcome.exit_code, c.exit) << c.err;
    EXPECT_EQ(run.outcome.stderr_text, c.err);
    EXPECT_EQ(run.outcome.stdout_text, "");
  }
  h.platform.on("POST", "/v1/recordings/r1/import", Reply::json(202, "{}"));
  auto accepted = h.run({"recordings", "transfer", "r1"});
  EXPECT_EQ(accepted.outcome.exit_code, 1);
  EXPECT_EQ(accepted.outcome.stderr_text.rfind("Failed to transfer edge recording: ", 0), 0u);
  // An empty ID is refused before anything is sent, under the transfer's own failure text.
  auto empty = h.run({"recordings", "transfer", ""});
  EXPECT_TRUE(empty.requests.empty());
  EXPECT_EQ(empty.outcome.stderr_text,
            "Failed to transfer edge recording: IDs, keys and names must not be empty, '.' or '..'\n");
}

TEST_F(RecordingsTest, DebugLinesComeFromTheDeclaration) {
  h.platform.on("GET", "/v1/recordings", Reply::json(200, "[]"));
  h.platform.on("GET", "/v1/recordings/r", Reply::json(200, kSparse));
  // Set for both runs, so that the difference between them comes from the subcommand alone.
  h.default_project("P");
  auto list = h.run({"--debug", "recordings", "list"});
  // The scope line must be the very first debug output, ahead of the request it applies to, and
  // must name where the project came from.
  EXPECT_EQ(list.streamed_err.rfind("[DEBUG] Project scope: P (source: QUORVANE_DEFAULT_PROJECT_ID)\n", 0), 0u)
      << list.streamed_err;
  EXPECT_NE(list.streamed_err.find("[DEBUG] GET "), std::string::npos) << list.streamed_err;
  // get declares no project option, so the default project is neither used nor mentioned.
  auto get = h.run({"--debug", "recordings", "get", "r"});
  EXPECT_EQ(get.streamed_err.find("Project scope"), std::string::npos) << get.streamed_err;
}

}  // namespace
}  // namespace recordings
