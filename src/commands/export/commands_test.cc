// The export command in-process against the fake platform: options, the request, outputs.
#include "commands/export/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/stream.h"
#include "support/command_harness.h"
#include "support/export_server.h"
#include "support/memory_file_system.h"

namespace {

using qvtest::Reply;
namespace fs = std::filesystem;

// Puts the command name in front, so a case lists only what follows it. The debug test does not
// use this, because its --debug stands before "export".
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> args{"export"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ExportArgsTest, ParsedArgumentsAndParserRefusals) {
  // Values that begin with a dash ("-dev", "-1.5", "-3") must be taken as values and not as
  // options. "--compression=" ends at its equals sign and yields an empty string without consuming
  // the "-o" after it, and " ep " loses its surrounding blanks.
  auto args = qvtest::parse_as<export_command::ExportArgs>(
      with({"--device-name", "-dev", "--include-attachments", "--replay-lookback-seconds", "-1.5",
            "--compression=", "-o", "out.mcap", "--episode-id", " ep ", "--episode-version", "-3", "--project-id="}));
  // Stops the test here on a refusal, since the lines below dereference args.
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args->device_name, "-dev");
  EXPECT_TRUE(args->include_attachments);
  EXPECT_EQ(args->replay_lookback_seconds, -1.5);
  EXPECT_EQ(args->compression, "");
  EXPECT_EQ(args->output_file, "out.mcap");
  EXPECT_EQ(args->episode_id, "ep");
  EXPECT_EQ(args->episode_version, -3);
  EXPECT_EQ(args->project_id, "");

  // Each list has one fault, and the parser has to refuse it before any request is built.
  // 2147483648 is one more than a signed 32-bit integer holds. The blank --device-id is refused,
  // although the empty --project-id= above is accepted.
  for (const auto& argv :
       std::vector<std::vector<std::string>>{{"--episode-version", "2"},                       // requires --episode-id
                                             {"--episode-id", "e", "--episode-version", "x"},  // not a number
                                             {"--episode-id", "e", "--episode-version", "2147483648"},
                                             {"--include-attachments", "false"},  // a value only after "="
                                             {"--replay-lookback-seconds", "many"},
                                             {"--device-id", " "},
                                             {"--unknown", "1"}}) {
    auto refused = qvtest::parse_as<export_command::ExportArgs>(with(argv));
    EXPECT_FALSE(refused.ok()) << argv[0];
  }
}

// Every test gets its own harness and its own export server attached to the harness's fake
// platform, so replies, request counts and cancellation set up in one test do not reach another.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : server(h.platform, qvtest::Recording::sample(20)) {}

  nlohmann::json body(const qvtest::CommandRun& run, std::size_t n = 0) const {
    std::vector<nlohmann::json> posts;
    for (const auto& r : run.requests) {
      if (r.method == "POST" && r.path() == "/v1/data/stream") posts.push_back(nlohmann::json::parse(r.body));
    }
    return posts.at(n);
  }
  // Reads the raw bytes of a file in the harness's home directory. A file that cannot be opened
  // reads as an empty string, so a comparison with "old" also fails when the destination has been
  // deleted.
  std::string file(const std::string& name) const {
    std::ifstream in(h.home.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Has to stay declared before server: members are constructed in declaration order, and the
  // server's constructor is given h.platform.
  qvtest::CommandHarness h;
  qvtest::ExportServer server;
};

// Covers faults found after parsing, while the request is put together: exit code 1, a fixed
// prefix on the message and no traffic. Cases with more than one fault pin which check speaks
// first.
TEST_F(ExportTest, RequestBuildingRefusalsInTheirOrderSendNothing) {
  // The second text is only the start of the expected message, as a time that cannot be parsed is
  // followed by further detail. In the second case both times are bad and no source is named, yet
  // the start time is reported: times are parsed before the source is checked, and start before
  // end.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{},
       "either recording-id/key, session-id/session-key, episode-id, or device-id/device-name with start/end are "
       "required"},
      {{"--start", "yesterday", "--end", "nope"}, "failed to parse start time: "},
      {{"--recording-id", "r", "--start", "2024-01-01", "--end", "nope"}, "failed to parse end time: "},
      {{"--recording-id", "r", "--topics", ",,"},
       "--topics must name at least one topic; omit --topics to export all topics"},
      {{"--recording-id", "r", "--topics", ""},
       "--topics must name at least one topic; omit --topics to export all topics"},
      {{"--session-key", "k", "--project-id="}, "project-id is required when using session-key"},
      {{"--device-id", "d", "--start", "2024-01-01"},
       "start/end are required if device is supplied without recording or session"},
      {{"--recording-id", "r", "--start", "2024-01-02", "--end", "2024-01-01"}, "end must be after or equal to start"},
      {{"--recording-id", "r", "--compression", "gzip"},
       "invalid compression format \"gzip\": supply \"\", zstd, or lz4"},
      {{"--recording-id", "r", "--output-format", "json", "--compression", "zstd"},
       "compression format is only valid for mcap output"},
      {{"--recording-id", "r", "--output-format", "bag1", "--include-attachments"},
       "include-attachments is only valid for mcap output"},
      {{"--recording-id", "r", "--replay-policy", "all"},
       "invalid replay policy \"all\": supply \"\" or lastPerChannel"},
      {{"--recording-id", "r", "--replay-lookback-seconds", "-1"}, "replay-lookback-seconds must be >= 0"},
      {{"--recording-id", "r", "--start", "2024-01-01"}, "both --start and --end must be specified, or neither"},
  };
  for (const auto& [argv, text] : cases) {
    auto run = h.run(with(argv));
    EXPECT_EQ(run.outcome.exit_code, 1);
    // rfind with position 0 can match only at the very beginning, so this is a prefix test that
    // does not search the rest of the text.
    EXPECT_EQ(run.outcome.stderr_text.rfind("Failed to build request: " + text, 0), 0u) << run.outcome.stderr_text;
    EXPECT_TRUE(run.requests.empty());
  }
  // A bad output format is refused under the other prefix, "Export failed: ", and the whole
  // message is compared. "MCAP" is among the refused values because the format names are
  // case-sensitive.
  for (const char* fmt : {"MCAP", "csv"}) {
    auto run = h.run(with({"--recording-id", "r", "--output-format", fmt}));
    EXPECT_EQ(run.outcome.stderr_text, "Export failed: invalid format: supply mcap, bag1, or json\n");
    EXPECT_TRUE(run.requests.empty());
  }
}

// Compares the posted JSON as text, so the order of the keys, the fields left out and the closing
// line feed are all part of what is checked.
TEST_F(ExportTest, RequestBodies) {
  h.default_project("proj-default");
  // The default project fills in when no --project-id is given, while an explicit empty one drops
  // projectId altogether. An empty output format becomes mcap, but an empty compression is sent as
  // "". Topics are split at commas and empty pieces dropped without trimming, so "/a, /b,," gives
  // "/a" and " /b". A time keeps its given offset, and a bare date becomes midnight UTC.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--recording-id", "r"}, R"({"recordingId":"r","projectId":"proj-default","outputFormat":"mcap","topics":[]})"},
      {{"--key", "k", "--project-id=", "--output-format", "", "--compression", "", "--include-attachments=false"},
       R"({"recordingKey":"k","outputFormat":"mcap","compressionFormat":"","topics":[]})"},
      {{"--episode-id", "e", "--episode-version", "4", "--include-attachments", "--topics", "/a, /b,,"},
       R"({"episodeId":"e","episodeVersion":4,"projectId":"proj-default","outputFormat":"mcap","includeAttachments":true,"topics":["/a"," /b"]})"},
      {{"--device-name", "dev", "--start", "2024-05-01T10:00:00+02:00", "--end", "2024-05-02", "--project-id", "p",
        "--replay-policy", "lastPerChannel", "--replay-lookback-seconds", "2.5", "--output-format", "bag1"},
       R"({"projectId":"p","deviceName":"dev","start":"2024-05-01T10:00:00+02:00","end":"2024-05-02T00:00:00Z","outputFormat":"bag1","replayPolicy":"lastPerChannel","replayLookbackSeconds":2.5,"topics":[]})"},
      {{"--session-key", "sk", "--session-id", "sid"},
       R"({"projectId":"proj-default","outputFormat":"mcap","topics":[],"sessionId":"sid","sessionKey":"sk"})"},
  };
  for (const auto& [argv, expected] : cases) {
    auto run = h.run(with(argv));
    // An assertion that ends the test, because the next line indexes the first request.
    ASSERT_FALSE(run.requests.empty()) << run.outcome.stderr_text;
    EXPECT_EQ(run.requests[0].body, expected + "\n");
  }
}

// With --debug the finished request is printed in full, and that has to happen before the line
// that logs the POST.
TEST_F(ExportTest, DebugShowsTheRequestBeforeItIsSent) {
  auto run = h.run({"--debug", "export", "--recording-id", "r", "--topics", "/a", "--start", "2024-01-01T00:00:00.5Z",
                    "--end", "2024-01-02"});
  // Absent values print as None and present times as Some. The fraction of a second is always
  // there: the start given with .5 prints as 0:00:00.5, and the bare end date as 0:00:00.0. No
  // default project is set in this test, so project_id is empty.
  const std::string block =
      "[DEBUG] exporting with request: StreamRequest {\n"
      "    recording_id: \"r\",\n    recording_key: \"\",\n    episode_id: \"\",\n    episode_version: None,\n"
      "    project_id: \"\",\n    device_id: \"\",\n    device_name: \"\",\n"
      "    start: Some(\n        2024-01-01 0:00:00.5 +00:00:00,\n    ),\n"
      "    end: Some(\n        2024-01-02 0:00:00.0 +00:00:00,\n    ),\n"
      "    output_format: \"mcap\",\n    compression_format: None,\n    include_attachments: false,\n"
      "    replay_policy: \"\",\n    replay_lookback_seconds: 0.0,\n    topics: [\n        \"/a\",\n    ],\n"
      "    session_id: \"\",\n    session_key: \"\",\n}\n";
  // Searched for instead of expected at the start, so other debug lines may come first.
  const std::size_t at = run.streamed_err.find("[DEBUG] exporting");
  ASSERT_NE(at, std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.streamed_err.substr(at, block.size()), block);
  EXPECT_LT(at, run.streamed_err.find("[DEBUG] POST"));

  // A request that cannot be built is never dumped, and the refusal reads the same as without
  // --debug.
  auto bad = h.run({"--debug", "export", "--recording-id", "r", "--start", "2024-01-01"});
  EXPECT_EQ(bad.streamed_err.find("exporting with request"), std::string::npos);
  EXPECT_EQ(bad.outcome.stderr_text, "Failed to build request: both --start and --end must be specified, or neither\n");
}

// Without a destination the bytes go to standard output and the counter to standard error. Both
// are streamed while the command runs, which is why the texts in the outcome stay empty.
TEST_F(ExportTest, ToStandardOutputWithAProgressLine) {
  auto run = h.run(with({"--recording-id", "r", "--output-format", "bag1"}));
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  const std::string bag = qvtest::export_bytes(server.recording(), "bag1", std::nullopt, std::nullopt);
  EXPECT_EQ(run.streamed_out, bag);
  // Expects exactly one drawing, the closing one from finish. A redraw by advance during the
  // transfer would put a second "\rexporting: " in front.
  EXPECT_EQ(run.streamed_err, "\rexporting: " + std::to_string(bag.size()) + " bytes\n");
  EXPECT_EQ(run.outcome.stdout_text, "");
  EXPECT_EQ(run.outcome.stderr_text, "");
}

// The check comes before any traffic, so a refused export costs no request.
TEST_F(ExportTest, BinaryOutputRefusesATerminalBeforeAnyRequest) {
  h.stdout_terminal = true;
  for (const char* fmt : {"mcap", "bag1"}) {
    // An empty --output-file= counts as no destination, which leaves standard output as the
    // target.
    auto run = h.run(with({"--recording-id", "r", "--output-format", fmt, "--output-file="}));
    EXPECT_EQ(run.outcome.stderr_text,
              "Binary output may screw up your terminal. Please redirect to a pipe or file.\n");
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_TRUE(run.requests.empty());
  }
  // Standard output is still a terminal here, but it does not matter once the bytes go to a file.
  auto to_file = h.run(with({"--recording-id", "r", "-o", h.home.file("t.mcap")}));
  EXPECT_EQ(to_file.outcome.exit_code, 0) << to_file.outcome.stderr_text;
}

// An interrupted download is taken up again within the same run, and the finished file is the only
// thing left in the directory.
TEST_F(ExportTest, ToAFileEndsTheProgressLineThenOneEmptyLine) {
  // Breaks off the first download half-way, so a second GET is needed to complete the file; the
  // count of 2 below confirms it.
  server.cut_fraction(0, 0.5);
  auto run = h.run(with({"--recording-id", "r", "-o", h.home.file("out.mcap")}));
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  // This line feed is the empty line. The progress line is streamed separately and ends with a
  // line feed of its own.
  EXPECT_EQ(run.outcome.stderr_text, "\n");
  // The 12 characters are the carriage return, the ten of "exporting:" and one blank. The numbers
  // drawn in between are left open.
  EXPECT_EQ(run.streamed_err.substr(0, 12), "\rexporting: ");
  EXPECT_EQ(run.streamed_err.back(), '\n');
  EXPECT_EQ(run.streamed_out, "");
  EXPECT_EQ(server.gets(), 2u);
  std::vector<std::string> names;
  // Lists the whole directory, so a leftover staging directory would fail the comparison.
  for (const auto& e : fs::directory_iterator(h.home.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.mcap"});
}

TEST_F(ExportTest, FailuresAreReportedAndTheDestinationKept) {
  // The temporary stream closes at the end of this statement, so "old" is on disk before the
  // command starts. Any truncation or early replacement of the destination would show.
  std::ofstream(h.home.file("out.bag")) << "old";
  // Both tries end at the same position, so the second one adds nothing to the first and the
  // client gives up.
  server.cut_at(0, 20);
  server.cut_at(1, 20);
  auto stopped = h.run(with({"--recording-id", "r", "--output-format", "bag1", "-o", h.home.file("out.bag")}));
  EXPECT_EQ(stopped.outcome.stderr_text,
            "Export failed: the download stopped making progress; the destination was not changed\n");
  EXPECT_EQ(stopped.outcome.exit_code, 1);
  EXPECT_EQ(file("out.bag"), "old");

  // Downloads are numbered across runs: 0 and 1 were used by the run above, so 2 is the first one
  // of the next run.
  server.refuse(2, Reply::empty(404));
  auto missing = h.run(with({"--recording-id", "r", "-o", h.home.file("out.bag")}));
  EXPECT_EQ(missing.outcome.stderr_text, "Export failed: not found\n");
  EXPECT_EQ(file("out.bag"), "old");
}

// Cancels once in the middle of a body and once during the wait before a retry. Both have to end
// quietly with 130 and leave the old destination as it was.
TEST_F(ExportTest, CtrlCDuringTheTransferOrABackOffEndsWith130AndNoMessage) {
  // A slow body: the first piece, then a long pause that only the cancellation ends.
  Reply slow;
  slow.content_type = "application/octet-stream";
  slow.chunks = {std::string(1000, 'x'), std::string(1000, 'y')};
  slow.chunk_delay = std::chrono::milliseconds(20000);
  // Replaces the server's own answer for the first signed link with the slow body.
  h.platform.on("GET", "/signed/export/0", slow);
  std::ofstream(h.home.file("out.mcap")) << "old";
  // Waits until the download has been requested, then 100 ms more, so that the cancellation falls
  // into the long pause between the two pieces and not before the transfer.
  std::thread cancel([this] {
    while (h.platform.count("GET", "/signed/export/0") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.ctrl_c.cancel();
  });
  const auto began = std::chrono::steady_clock::now();
  auto run = h.run(with({"--recording-id", "r", "-o", h.home.file("out.mcap")}));
  cancel.join();
  // The pause alone is 20 seconds, so finishing in under 10 proves that the cancellation
  // interrupted it.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(run.outcome.exit_code, 130);
  EXPECT_EQ(run.outcome.stderr_text, "");
  EXPECT_EQ(file("out.mcap"), "old");

  // The signed link answers 503: the client backs off before its next try; Ctrl-C comes then.
  h.platform.on("GET", "/signed/export/1", Reply::json(503, "{}"));
  // The first token has already been cancelled. The second run needs a new one to get as far as
  // the back-off.
  h.ctrl_c = api::CancellationToken();
  // Cancels from inside the wait itself, so this half needs neither a second thread nor real time.
  h.sleeper->on_sleep = [this] { h.ctrl_c.cancel(); };
  auto backoff = h.run(with({"--recording-id", "r", "-o", h.home.file("out.mcap")}));
  EXPECT_EQ(backoff.outcome.exit_code, 130);
  EXPECT_EQ(backoff.outcome.stderr_text, "");
  EXPECT_EQ(file("out.mcap"), "old");
  // One wait in total over both runs: the slow transfer caused none, and after the cancelled one
  // no other try followed.
  EXPECT_EQ(h.sleeper->waits().size(), 1u);
}

// A destination that is no regular file, or is reached through a descriptor, is written straight
// as standard output is: the same bytes and progress line, nothing staged or renamed. A link to a
// file is written through to its final target, and stays.
TEST_F(ExportTest, EachKindOfDestination) {
  const std::string mcap = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
  const std::string progress = "\rexporting: " + std::to_string(mcap.size()) + " bytes\n";
  const std::string terminal = "Binary output may screw up your terminal. Please redirect to a pipe or file.\n";
  using Fake = qvtest::MemoryFileSystem;
  // Each name with what it is: a link's target, else its kind.
  const auto shape = [](Fake& f) {
    std::vector<std::string> out;
    for (const auto& name : f.entries()) {
      auto st = f.stat(name);
      // The link is looked up first, so a link is described by its target text and not by the kind
      // of what it points to. "?" stands for an entry that stat cannot describe.
      out.push_back(name + " " + f.link(name).value_or(st ? std::to_string(static_cast<int>(st->kind)) : "?"));
    }
    return out;
  };
  // Regular files reached by name are staged and report the extra empty line ("\n" in
  // stderr_text). Destinations written straight have an empty stderr_text on success.
  const struct {
    const char* name;
    std::function<void(Fake&)> setup;
    std::string destination;
    std::string received_at;  // where the bytes land
    std::string want;         // what is there afterwards
    int exit_code;
    std::string stderr_text;
    std::string streamed_err;  // the progress line; a failure's depends on when the write failed
  } cases[] = {
      {"a device", [](Fake& f) { f.put_device("/dev/sink", {}); }, "/dev/sink", "/dev/sink", mcap, 0, "", progress},
      {"a full device", [](Fake& f) { f.put_device("/dev/full", {std::errc::no_space_on_device}); }, "/dev/full",
       "/dev/full", "", 1, "Export failed: No space left on device (os error 28)\n", "(any)"},
      {"a FIFO with a reader", [](Fake& f) { f.put_fifo("/o/fifo", true); }, "/o/fifo", "/o/fifo", mcap, 0, "",
       progress},
      {"standard output appending to a log",
       [](Fake& f) {
         // Resolves in steps: /dev/stdout leads to /proc/self/fd/1, and self to 4242, so the bytes
         // arrive at /proc/4242/fd/1. They have to follow "old\n" there, not replace it.
         f.put_link("/proc/self", "4242");
         f.put_link("/dev/stdout", "/proc/self/fd/1");
         f.put("/proc/4242/fd/1", "old\n");
       },
       "/dev/stdout", "/proc/4242/fd/1", "old\n" + mcap, 0, "", progress},
      {"a link to a file",
       [](Fake& f) {
         // The link's target is relative and resolves against the link's own directory, /o. The
         // old contents are replaced in the target, while the link keeps its text.
         f.put("/o/runs/2024.mcap", "old");
         f.put_link("/o/latest.mcap", "runs/2024.mcap");
       },
       "/o/latest.mcap", "/o/runs/2024.mcap", mcap, 0, "\n", progress},
      {"a terminal",
       [](Fake& f) {
         f.put_device("/dev/tty", {std::nullopt, true});
       },
       "/dev/tty", "/dev/tty", "", 1, terminal, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    c.setup(fake);
    const std::vector<std::string> before = shape(fake);
    // The harness holds only the address of a file system that lives for one iteration. It is
    // therefore set again before each run and cleared at the end of the test.
    h.fs = &fake;
    auto run = h.run(with({"--recording-id", "r", "-o", c.destination}));
    EXPECT_EQ(run.outcome.exit_code, c.exit_code);
    EXPECT_EQ(run.outcome.stderr_text, c.stderr_text);
    EXPECT_EQ(run.streamed_out, "");
    if (c.streamed_err != "(any)") {
      EXPECT_EQ(run.streamed_err, c.streamed_err);
    }
    // "(none)" keeps a path without any record apart from one that received zero bytes, which is
    // what the full device and the terminal expect.
    EXPECT_EQ(fake.received(c.received_at).value_or("(none)"), c.want);
    EXPECT_EQ(shape(fake), before);  // nothing staged is left, nothing replaced
    // Only the terminal is refused before the request is sent. The full device fails later, when
    // its bytes are written.
    EXPECT_EQ(run.requests.empty(), c.stderr_text == terminal);
  }
  // A link whose target is not there yet gets its target.
  Fake fake;
  // The target's directory exists but the target does not, so the link dangles until the export
  // creates the file behind it.
  fake.make_directories("/o/runs");
  fake.put_link("/o/latest.mcap", "runs/new.mcap");
  h.fs = &fake;
  auto run = h.run(with({"--recording-id", "r", "-o", "/o/latest.mcap"}));
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  EXPECT_EQ(fake.content("/o/runs/new.mcap"), mcap);
  EXPECT_EQ(fake.link("/o/latest.mcap"), "runs/new.mcap");
  // The complete list of entries, so neither a staging directory nor a second copy can remain
  // unnoticed.
  EXPECT_EQ(fake.entries(), (std::vector<std::string>{"/o", "/o/latest.mcap", "/o/runs", "/o/runs/new.mcap"}));
  h.fs = nullptr;
}

// A FIFO without a reader makes the command wait before it sends anything. Cancelling has to end
// that wait with 130, no message and no request.
TEST_F(ExportTest, CtrlCEndsTheWaitForAFifosReader) {
  qvtest::MemoryFileSystem fake;
  fake.put_fifo("/o/fifo", false);
  h.fs = &fake;
  std::thread cancel([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.ctrl_c.cancel();
  });
  // The token is not renewed between the two formats: mcap is cancelled while it waits, and json
  // starts with a token that is already cancelled.
  for (const char* format : {"mcap", "json"}) {
    auto run = h.run(with({"--recording-id", "r", "--output-format", format, "-o", "/o/fifo"}));
    // The thread is joined in the first pass, and joining it again in the second would throw.
    if (cancel.joinable()) cancel.join();
    EXPECT_EQ(run.outcome.exit_code, 130) << format;
    EXPECT_EQ(run.outcome.stderr_text, "") << format;
    EXPECT_TRUE(run.requests.empty()) << format;
  }
  EXPECT_EQ(fake.entries(), (std::vector<std::string>{"/o", "/o/fifo"}));
  h.fs = nullptr;
}

}  // namespace
