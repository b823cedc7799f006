// The attachments group in-process against the fake platform.
#include "commands/attachments/commands.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace attachments {
namespace {

using qvtest::Reply;

// A reply with all twelve keys plus an unknown one, `future`. The crc is the largest 32-bit value,
// the offset is a present 0, and the two times use different zone notations that must come back
// unchanged.
constexpr const char* kFull =
    R"({"id":"a1","recordingId":"r1","siteId":"s1","name":"cal.json","mediaType":"application/json",)"
    R"("logTime":"2024-05-01T10:00:00.123456789Z","createTime":"2024-05-02T00:00:00+01:00","crc":4294967295,)"
    R"("size":12,"fingerprint":"fp","dataOffset":0,"lakePath":"lake/a1","future":true})";
// The other extreme: `dataOffset` is null, `lakePath` is absent, the fingerprint is empty and the
// size is negative. All of these must be accepted.
constexpr const char* kSparse =
    R"({"id":"a2","recordingId":"r1","siteId":"s1","name":"n","mediaType":"m","logTime":"l","createTime":"c",)"
    R"("crc":0,"size":-1,"fingerprint":"","dataOffset":null})";
// What kFull becomes once read and written again: `future` is gone, while `dataOffset` stays
// because a present 0 counts as a value.
constexpr const char* kFullJson =
    R"({"id":"a1","recordingId":"r1","siteId":"s1","name":"cal.json","mediaType":"application/json",)"
    R"("logTime":"2024-05-01T10:00:00.123456789Z","createTime":"2024-05-02T00:00:00+01:00","crc":4294967295,)"
    R"("size":12,"fingerprint":"fp","dataOffset":0,"lakePath":"lake/a1"})";
// A null and an absent optional end alike: neither key is written. The empty fingerprint is no
// optional, so it stays as "".
constexpr const char* kSparseJson =
    R"({"id":"a2","recordingId":"r1","siteId":"s1","name":"n","mediaType":"m","logTime":"l","createTime":"c",)"
    R"("crc":0,"size":-1,"fingerprint":""})";
constexpr const char* kCsvHeader =
    "ID,Recording ID,Site ID,Name,Media Type,Log Time,Create Time,CRC,Size,Fingerprint,Data Offset,Lake Path\n";
// The second row ends in three empty cells after -1: the empty fingerprint, then the two optionals
// without a value.
constexpr const char* kCsvRows =
    "a1,r1,s1,cal.json,application/json,2024-05-01T10:00:00.123456789Z,2024-05-02T00:00:00+01:00,4294967295,12,"
    "fp,0,lake/a1\n"
    "a2,r1,s1,n,m,l,c,0,-1,,,\n";
// Expected only where the number of records reaches the limit: two records under `--limit 2` bring
// it, the same two under 4 or 50 do not.
constexpr const char* kHint = "Showing the first 2 results. More may exist; use --offset to page through them.\n";
constexpr const char* kList = "/v1/recording-attachments";

class AttachmentsTest : public qvtest::GroupTest {};

// Each row pins the exact query string, both output streams and the exit code. The hint goes to
// standard error, so CSV on standard output stays parseable.
TEST_F(AttachmentsTest, ListSendsItsQueryAndHintsAtAFullPage) {
  const Reply two = Reply::json(200, std::string("[") + kFull + "," + kSparse + "]");
  // Rows without `--project-id` send this project. `--project-id=` sends none at all, and " q "
  // replaces it with the trimmed `q`.
  h.default_project("P");
  // The third row gives `--limit` twice, and the later 4 wins over 3. Its ids lose their outer
  // spaces while the device name keeps them, so " my dev " is sent as `+my+dev+`. In the fifth row
  // one bad record fails the whole list and nothing is printed. Its column counts into the reply:
  // 1 for the bracket, 273 for kFull and 20 up to the end of `-1` make 294, so a change to kFull's
  // length moves it.
  check_all({
      {.args = {"attachments", "list", "--format", "json"},
       .method = "GET",
       .path = kList,
       .reply = two,
       .requests = {"GET /v1/recording-attachments?limit=50&projectId=P"},
       .out = std::string("{\"data\":[") + kFullJson + "," + kSparseJson + "]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"attachments", "list", "--format", "csv", "--limit", "2", "--project-id=", "--offset", "0"},
       .method = "GET",
       .path = kList,
       .reply = two,
       .requests = {"GET /v1/recording-attachments?limit=2"},
       .out = std::string(kCsvHeader) + kCsvRows,
       .err = kHint,
       .exit_code = 0},
      {.args = {"attachments", "list",  "--format",      "csv",      "--limit",      "3",    "--offset",       "-3",
                "--device-id", " d 1 ", "--device-name", " my dev ", "--project-id", " q ",  "--recording-id", "r,1",
                "--site-id",   "s:1",   "--sort-by",     "size",     "--sort-order", "desc", "--limit",        "4"},
       .method = "GET",
       .path = kList,
       .reply = two,
       .requests = {"GET /v1/recording-attachments?deviceId=d+1&deviceName=+my+dev+&limit=4&offset=-3&projectId=q&"
                    "recordingId=r%2C1&siteId=s%3A1&sortBy=size&sortOrder=desc"},
       .out = std::string(kCsvHeader) + kCsvRows,
       .err = "",
       .exit_code = 0},
      {.args = {"attachments", "list"},
       .method = "GET",
       .path = kList,
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/recording-attachments?limit=50&projectId=P"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"attachments", "list"},
       .method = "GET",
       .path = kList,
       .reply = Reply::json(200, std::string("[") + kFull + R"(,{"id":"a3","crc":-1}])"),
       .requests = {"GET /v1/recording-attachments?limit=50&projectId=P"},
       .out = "",
       .err = "Failed to list attachments: invalid response: invalid value: integer `-1`, expected u64 at line 1 "
              "column 294\n",
       .exit_code = 1},
      {.args = {"attachments", "list"},
       .method = "GET",
       .path = kList,
       .reply = Reply::json(404, R"({"error":"attachment not found"})"),
       .requests = {"GET /v1/recording-attachments?limit=50&projectId=P"},
       .out = "",
       .err = "Failed to list attachments: attachment not found\n",
       .exit_code = 1},
  });
}

// A 404 with an empty body gives the "not found" line with the id as typed, whereas a 404 that
// carries another message reports that message. In a path a space becomes `%20`, not the `+` of
// the list's query.
TEST_F(AttachmentsTest, GetEncodesTheIdAndTellsNotFoundApart) {
  // The last row has no route and expects no request: an id of "." is refused before anything is
  // sent, since it would change which path the URL names.
  check_all({
      {.args = {"attachments", "get", "a1", "--format", "json"},
       .method = "GET",
       .path = "/v1/recording-attachments/a1",
       .reply = Reply::json(200, kFull),
       .requests = {"GET /v1/recording-attachments/a1"},
       .out = std::string(kFullJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"attachments", "get", "a/b", "--format", "csv"},
       .method = "GET",
       .path = "/v1/recording-attachments/a%2Fb",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/recording-attachments/a%2Fb"},
       .out = std::string(kCsvHeader) + "a2,r1,s1,n,m,l,c,0,-1,,,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"attachments", "get", " a1 "},
       .method = "GET",
       .path = "/v1/recording-attachments/%20a1%20",
       .reply = Reply::json(404, ""),
       .requests = {"GET /v1/recording-attachments/%20a1%20"},
       .out = "",
       .err = "Attachment not found:  a1 \n",
       .exit_code = 1},
      {.args = {"attachments", "get", "a1"},
       .method = "GET",
       .path = "/v1/recording-attachments/a1",
       .reply = Reply::json(404, R"({"error":"recording not found"})"),
       .requests = {"GET /v1/recording-attachments/a1"},
       .out = "",
       .err = "Failed to get attachment: recording not found\n",
       .exit_code = 1},
      {.args = {"attachments", "get", "."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get attachment: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
  // Without `--format` the output is a table. This route is set by hand because only the first
  // line is compared, not the whole text.
  h.platform.on("GET", "/v1/recording-attachments/a1", Reply::json(200, kFull));
  auto table = h.run({"attachments", "get", "a1"});
  EXPECT_EQ(table.outcome.exit_code, 0);
  // Column widths follow the widest cell, so the header depends on kFull: `Name` is padded to the
  // 8 characters of `cal.json` and `Media Type` to the 16 of `application/json`, each followed by
  // 3 more spaces.
  EXPECT_EQ(table.outcome.stdout_text.substr(0, table.outcome.stdout_text.find('\n')),
            " ID   Recording ID   Site ID   Name       Media Type         Log Time                         "
            "Create Time                 CRC          Size   Fingerprint   Data Offset   Lake Path ");
}

// Covers a body in many pieces, an empty body, a refusal by the server, a refused id and the
// terminal guard.
TEST_F(AttachmentsTest, DownloadStreamsEveryChunkAndFailsWithTheFetchLine) {
  std::string body;
  Reply chunked = Reply::text(200, "");
  // Each piece has its own length and byte value, so a lost, repeated or swapped piece changes the
  // result. The first holds 1000 NUL bytes, which would expose code that treats the body as a C
  // string. The whole body is 64 * 1000 + 2016 = 66016 bytes.
  for (int i = 0; i < 64; ++i) {
    std::string piece(1000 + i, static_cast<char>(i));
    chunked.chunks.push_back(piece);
    body += piece;
  }
  // The slash inside the id must be encoded, or it would split the id into two path segments.
  const std::string path = "/v1/recording-attachments/a%2F1/download";
  h.platform.on("GET", path, chunked);
  auto run = h.run({"attachments", "download", "a/1"});
  // Streamed bytes are not part of the outcome: its texts stay empty and the body is found in
  // `streamed_out`.
  qvtest::expect_outcome(run, "", "", 0);
  EXPECT_EQ(run.streamed_out, body);

  // A 204 has no body and still counts as success. The ".." row registers no route, as no request
  // may leave.
  check_all({
      {.args = {"attachments", "download", "a1"},
       .method = "GET",
       .path = "/v1/recording-attachments/a1/download",
       .reply = Reply::empty(204),
       .requests = {"GET /v1/recording-attachments/a1/download"},
       .out = "",
       .err = "",
       .exit_code = 0},
      {.args = {"attachments", "download", "a1"},
       .method = "GET",
       .path = "/v1/recording-attachments/a1/download",
       .reply = Reply::json(404, R"({"error":"attachment not found"})"),
       .requests = {"GET /v1/recording-attachments/a1/download"},
       .out = "",
       .err = "Failed to fetch attachment: attachment not found\n",
       .exit_code = 1},
      {.args = {"attachments", "download", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to fetch attachment: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });

  // Stays set on the harness from here on, so the terminal case comes last in this test.
  h.stdout_terminal = true;
  // A good reply is ready, yet no request is expected: the guard must act before the client is
  // used.
  auto guarded = check({.args = {"attachments", "--debug", "download", "a1"},
                        .method = "GET",
                        .path = "/v1/recording-attachments/a1/download",
                        .reply = chunked,
                        .requests = {},
                        .out = "",
                        .err = "Binary output may screw up your terminal. Please redirect to a pipe or file.\n",
                        .exit_code = 1});
  // With `--debug` on, a request would be expected to leave its path in the log, so this is a
  // second sign that none was started.
  EXPECT_EQ(guarded.streamed_err.find("/download"), std::string::npos) << guarded.streamed_err;
}

// The 40 chunks make 4000 bytes and, at 50 ms each, take about 2 seconds. Cancelling after 400 ms
// leaves room for roughly 8 chunks, well away from both none and all.
TEST_F(AttachmentsTest, DownloadCancelledKeepsWhatWasWrittenAndSaysNothing) {
  Reply slow = Reply::text(200, "");
  for (int i = 0; i < 40; ++i) slow.chunks.push_back(std::string(100, 'x'));
  slow.chunk_delay = std::chrono::milliseconds(50);
  h.platform.on("GET", "/v1/recording-attachments/a1/download", slow);
  api::CancellationToken token = h.ctrl_c;
  // The thread holds its own copy of the token, so the test relies on copies sharing one cancelled
  // state with `h.ctrl_c`.
  std::thread interrupt([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    token.cancel();
  });
  auto run = h.run({"attachments", "download", "a1"});
  // Joined before any check, because destroying a thread that is still joinable ends the whole
  // process.
  interrupt.join();
  // 130 is the shell's customary code for a run ended by Ctrl-C, 128 plus signal 2. No message
  // goes with it.
  qvtest::expect_outcome(run, "", "", 130);
  // The size cannot be exact as it depends on timing, so the checks ask for some bytes, fewer than
  // all 4000, and no foreign text among them.
  EXPECT_FALSE(run.streamed_out.empty());
  EXPECT_LT(run.streamed_out.size(), 4000u);
  EXPECT_EQ(run.streamed_out, std::string(run.streamed_out.size(), 'x'));
}

// Parsing alone, with no platform behind it. A negative offset is accepted, and an id loses its
// outer spaces.
TEST(AttachmentArgs, ParseTheListOptionsAndTheirRules) {
  auto list = qvtest::parse_as<AttachmentListArgs>({"attachments", "list", "--offset", "-5", "--device-id", " d "});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->query.offset, -5);
  EXPECT_EQ(list->query.device_id, "d");
  EXPECT_EQ(list->query.limit, 50);
  // Not given stays distinct from empty, which is how the run can tell when to fall back to the
  // default project.
  EXPECT_EQ(list->project_id, std::nullopt);
  // Each row pairs arguments with text that the refusal has to contain. A sort order needs a sort
  // key, the limit runs from 1 to 2000 inclusive, and a value of spaces alone counts as empty.
  qvtest::expect_refused<AttachmentListArgs>({
      {{"attachments"}, "attachments"},
      {{"attachments", "list", "--sort-order", "desc"}, "--sort-by"},
      {{"attachments", "list", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"attachments", "list", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"attachments", "list", "--device-id", "  "}, "cannot be empty"},
      {{"attachments", "list", "--device-name", " "}, "cannot be empty"},
      {{"attachments", "list", "--sort-by", ""}, "cannot be empty"},
      {{"attachments", "download", "a1", "--format", "json"}, "--format"},
      {{"attachments", "get"}, "ATTACHMENT_ID"},
  });
}

}  // namespace
}  // namespace attachments
