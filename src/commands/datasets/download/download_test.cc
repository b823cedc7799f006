// `datasets download` in-process against the fake platform, whose export streams are MCAP files
// written by a test-side writer; then what a rerun takes from an earlier run's manifest.
#include "commands/datasets/download/download.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/datasets/download/episode.h"
#include "commands/datasets/download/manifest.h"
#include "commands/datasets/episodes.h"
#include "format/file.h"
#include "format/mcap_read.h"
#include "output.h"
#include "support/command_harness.h"
#include "support/dataset_manifest.h"
#include "support/export_server.h"
#include "support/memory_file_system.h"

namespace datasets::download {
namespace {

using qvtest::Reply;
namespace fs = std::filesystem;

// Episode windows inside the sample recording (its first message is at 2023-11-14T22:13:20Z).
std::string episode_json(const std::string& id, int version, const std::string& start = "2023-11-14T22:13:20Z",
                         const std::string& end = "2023-11-14T23:13:25+01:00") {
  // The default window is five seconds long, though its ends are in different offsets:
  // 23:13:25+01:00 is 22:13:25Z. The mix shows whether a time's text is passed on as it came or
  // rewritten.
  return nlohmann::json{{"id", id},         {"version", version},      {"latestVersion", version},
                        {"projectId", "p"}, {"startTime", start},      {"endTime", end},
                        {"createdAt", "c"}, {"properties", {{"k", 1}}}}
      .dump();
}

// Wraps an episode's JSON text as one member of a version by joining strings, so `episode` must
// already be valid JSON. With `missing` set, the member makes the whole version undownloadable.
std::string member(const std::string& episode, bool missing = false) {
  return R"({"addedAt":"a","addedInVersion":1,"hasMissingRecordings":)" + std::string(missing ? "true" : "false") +
         R"(,"episode":)" + episode + "}";
}

// Each test gets its own harness, export server and temporary directory. `out` is only a path
// here: the run has to create it, unless a test puts something there first.
class DatasetDownloadTest : public ::testing::Test {
 protected:
  // The export server is built on the harness's platform, so it serves the stream requests while
  // `defaults` scripts the dataset routes beside it.
  DatasetDownloadTest() : server(h.platform, qvtest::Recording::sample(10)) { defaults(); }

  // Also called between the cases of a table test, to put back the routes that an earlier case
  // replaced.
  void defaults() {
    // The space in the name matters to the default directory, which becomes `My-Set-v3` for
    // version 3.
    h.platform.on("GET", "/v1/datasets/DS",
                  Reply::json(200, R"({"id":"DS","projectId":"p1","name":"My Set","createdAt":"c","updatedAt":"u"})"));
    // Version 3 has no `committedAt`, which makes it a draft. A run without --version passes over
    // it and takes version 2, the newest committed one.
    h.platform.on("GET", "/v1/datasets/DS/versions",
                  Reply::json(200, R"({"versions":[{"versionNumber":3},{"versionNumber":2,"committedAt":"t2"}]})"));
    // The slash in `a/b` can't stand in a file name, so this id also exercises the replacement:
    // its file is `episode_0000_a-b.mcap`.
    episodes({member(episode_json("a/b", 1)), member(episode_json("c", 4))});
  }

  // Replaces the single page of version 2 for the runs that follow. Tests use it to change an
  // episode's version or id between two runs into the same directory.
  void episodes(const std::vector<std::string>& members) {
    std::string body = R"({"episodes":[)";
    for (std::size_t i = 0; i < members.size(); ++i) body += (i ? "," : "") + members[i];
    h.platform.on("GET", "/v1/datasets/DS/versions/2/episodes", Reply::json(200, body + "]}"));
  }

  // The extra arguments come after `-o out`, so a test can pass another --output and the later one
  // wins.
  qvtest::CommandRun download(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"datasets", "download", "DS", "-o", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return h.run(args);
  }

  // Gives an empty string when the file can't be opened, so a missing file shows up as a failed
  // comparison or a manifest that doesn't parse. Binary mode keeps the bytes exact.
  std::string read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declaration order is construction order: `server` takes this harness's platform, and `out` is
  // computed from `dir`, so neither may move above what it uses.
  qvtest::CommandHarness h;
  qvtest::ExportServer server;
  qvtest::TempDir dir;
  fs::path out = fs::path(dir.path()) / "out";
};

TEST_F(DatasetDownloadTest, FirstRunRequestsFilesManifestAndRerun) {
  // Splits the list over two pages: a request without a cursor gets `a/b` and the cursor `p2`, a
  // request with one gets `c` and no further cursor, which ends the paging.
  h.platform.on("GET", "/v1/datasets/DS/versions/2/episodes", [&](const qvtest::RecordedRequest& r) {
    if (r.query().find("cursor=") == std::string::npos) {
      return Reply::json(200, R"({"episodes":[)" + member(episode_json("a/b", 1)) + "]}")
          .header("qv-pagination-next-cursor", "p2");
    }
    return Reply::json(200, R"({"episodes":[)" + member(episode_json("c", 4)) + "]}");
  });
  // The blanks and the empty piece must vanish: " /a , ,/b" becomes the topics `/a` and `/b`, as
  // the request body and the manifest show below.
  auto run = download({"--topics", " /a , ,/b", "--include-attachments=false"});
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  std::vector<std::string> lines;
  for (const auto& r : run.requests) lines.push_back(r.method + " " + r.target);
  // The order is part of the check. Both pages are listed before the first stream request, and
  // each episode takes a POST for the export followed by a GET of the signed link it returned.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "GET /v1/datasets/DS", "GET /v1/datasets/DS/versions?sortOrder=desc",
                       "GET /v1/datasets/DS/versions/2/episodes?limit=2000&sortBy=startTime&sortOrder=asc",
                       "GET /v1/datasets/DS/versions/2/episodes?limit=2000&sortBy=startTime&sortOrder=asc&cursor=p2",
                       "POST /v1/data/stream", "GET /signed/export/0?sig=secret", "POST /v1/data/stream",
                       "GET /signed/export/1?sig=secret"}));
  const auto bodies = server.stream_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The episode's times go out exactly as the platform gave them, with the +01:00 offset kept and
  // not normalised to UTC.
  EXPECT_EQ(bodies[0], R"({"episodeId":"a/b","episodeVersion":1,"start":"2023-11-14T22:13:20Z",)"
                       R"("end":"2023-11-14T23:13:25+01:00","outputFormat":"mcap","topics":["/a","/b"]})"
                       "\n");

  const std::string file0 = read(out / "episode_0000_a-b.mcap");
  // The file must equal, byte for byte, what the server exports for the window, so nothing is
  // added or lost between the stream and the disk.
  EXPECT_EQ(file0, qvtest::export_bytes(server.recording(), "mcap", qvtest::rfc3339_nanos("2023-11-14T22:13:20Z"),
                                        qvtest::rfc3339_nanos("2023-11-14T23:13:25+01:00")));
  const std::string size0 = std::to_string(file0.size());
  const std::string size1 = std::to_string(fs::file_size(out / "episode_0001_c.mcap"));
  // Progress counts episodes from 1 while file names and manifest indexes count from 0. The
  // leading carriage return puts the final line over the progress shown before it.
  EXPECT_NE(run.streamed_err.find("\rEpisode 1 of 2: " + size0 + " bytes\n"), std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.outcome.stderr_text, "Downloaded 2 of 2 episodes to " + out.string() + " (0 failed)\n");
  EXPECT_NE(run.streamed_err.find("Episode 2 of 2: " + size1 + " bytes\n"), std::string::npos) << run.streamed_err;

  std::string manifest = read(out / "manifest.json");
  // The generation time is the one field that differs from run to run. Replacing it with `T` lets
  // the rest be compared as exact text, key order and indentation included.
  manifest = std::regex_replace(manifest, std::regex(R"("generatedAt": "[^"]*")"), R"("generatedAt": "T")");
  // Each `file` starts with the output directory's own name, `out/`. The episodes carry
  // `properties` on the platform, but the entries don't, as the run didn't ask for them.
  EXPECT_EQ(manifest,
            "{\n  \"formatVersion\": 1,\n  \"generatedAt\": \"T\",\n"
            "  \"dataset\": {\n    \"id\": \"DS\",\n    \"name\": \"My Set\",\n    \"projectId\": \"p1\"\n  },\n"
            "  \"version\": {\n    \"versionNumber\": 2,\n    \"committedAt\": \"t2\"\n  },\n"
            "  \"selection\": {\n    \"topics\": [\n      \"/a\",\n      \"/b\"\n    ],\n"
            "    \"includeAttachments\": false,\n    \"episodeCount\": 2\n  },\n"
            "  \"episodes\": [\n"
            "    {\n      \"index\": 0,\n      \"id\": \"a/b\",\n      \"version\": 1,\n"
            "      \"file\": \"out/episode_0000_a-b.mcap\",\n      \"startTime\": \"2023-11-14T22:13:20Z\",\n"
            "      \"endTime\": \"2023-11-14T23:13:25+01:00\",\n      \"byteSize\": " +
                size0 +
                ",\n"
                "      \"status\": \"downloaded\"\n    },\n"
                "    {\n      \"index\": 1,\n      \"id\": \"c\",\n      \"version\": 4,\n"
                "      \"file\": \"out/episode_0001_c.mcap\",\n      \"startTime\": \"2023-11-14T22:13:20Z\",\n"
                "      \"endTime\": \"2023-11-14T23:13:25+01:00\",\n      \"byteSize\": " +
                size1 +
                ",\n"
                "      \"status\": \"downloaded\"\n    }\n  ]\n}");

  h.platform.clear_log();
  // The topics are spelled differently from the first run but parse to the same list, so the
  // selection matches and both files are reused.
  auto again = download({"--topics", "/a,/b", "--include-attachments=false"});
  EXPECT_EQ(again.outcome.exit_code, 0);
  // The server's list of stream bodies is not emptied by `clear_log`: it still holds the 2 of the
  // first run, so the rerun made no export request.
  EXPECT_EQ(server.stream_bodies().size(), 2u);
  EXPECT_EQ(again.streamed_err, "Episode 1 of 2: " + size0 + " bytes already downloaded\nEpisode 2 of 2: " + size1 +
                                    " bytes already downloaded\n");
  // Another selection does not reuse the files.
  download({"--topics", "/a"});
  // Both episodes are fetched again, 2 + 2 = 4. This run differs in its topics and, with the
  // default, in its attachments choice.
  EXPECT_EQ(server.stream_bodies().size(), 4u);
}

// The stream count grows by exactly one at each step, 2, 3, 4, 5: a change to one episode must not
// cost a download of the other.
TEST_F(DatasetDownloadTest, RefetchesWhatNoLongerMatches) {
  ASSERT_EQ(download().outcome.exit_code, 0);
  ASSERT_EQ(server.stream_bodies().size(), 2u);
  // One byte short.
  fs::resize_file(out / "episode_0001_c.mcap", fs::file_size(out / "episode_0001_c.mcap") - 1);
  // The file's size no longer equals the manifest's `byteSize`, so `c` is fetched again while
  // `a/b` is reused.
  download();
  EXPECT_EQ(server.stream_bodies().size(), 3u);
  // A new episode version.
  episodes({member(episode_json("a/b", 2)), member(episode_json("c", 4))});
  // The file of `a/b` is intact, but its entry records version 1 and the dataset now holds version
  // 2.
  download();
  EXPECT_EQ(server.stream_bodies().size(), 4u);
  // Another id with the same file name is not this episode's file.
  episodes({member(episode_json("a:b", 2)), member(episode_json("c", 4))});
  // `a:b` and `a/b` both turn into `episode_0000_a-b.mcap`, and version and size agree as well.
  // Only the id recorded in the entry tells them apart.
  auto swapped = download();
  ASSERT_EQ(server.stream_bodies().size(), 5u);
  EXPECT_NE(server.stream_bodies().back().find("\"episodeId\":\"a:b\""), std::string::npos);
  EXPECT_EQ(swapped.outcome.exit_code, 0);
}

// Refusals are addressed by the number of the stream request, counted from 0 over all runs of the
// test. Each step below therefore depends on how many requests the earlier ones made.
TEST_F(DatasetDownloadTest, RetriesAndFailedEpisodes) {
  // 503 three times: three requests with waits of 1 s and 2 s, then a failed entry; the next
  // episode still downloads.
  for (int i = 0; i < 3; ++i) server.refuse(i, Reply::json(503, R"({"error":"busy"})"));
  auto run = download();
  EXPECT_EQ(run.outcome.exit_code, 1);
  // Requests 0 to 2 are the first episode's three attempts, and request 3 is the second episode's
  // only one.
  EXPECT_EQ(server.stream_bodies().size(), 4u);
  // The waits lie between attempts, so three attempts have two waits, and none follows the last
  // failure.
  EXPECT_EQ(h.sleeper->waits(),
            (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
  EXPECT_NE(run.streamed_err.find("Episode 1 of 2: failed: "), std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.outcome.stderr_text, "Downloaded 1 of 2 episodes to " + out.string() + " (1 failed)\n");
  auto m = read_manifest(read(out / "manifest.json"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->episodes[0].status, Status::Failed);
  // Nothing complete is on disk for this episode, so the entry names no file. A `file` on a failed
  // entry would claim one kept from an earlier run.
  EXPECT_FALSE(m->episodes[0].file.has_value());

  // 429 then success after one more wait; the second episode is reused.
  server.refuse(4, Reply::json(429, "{}"));
  // Request 4 is refused and request 5 succeeds, which makes 6 in all. The waits go from 2 to 3.
  auto second = download();
  EXPECT_EQ(second.outcome.exit_code, 0) << second.outcome.stderr_text;
  EXPECT_EQ(server.stream_bodies().size(), 6u);
  EXPECT_EQ(h.sleeper->waits().size(), 3u);

  // A 404 with the streamable-recordings code is not retried and gives its own reason.
  episodes({member(episode_json("a/b", 1)), member(episode_json("c", 5))});
  // Raising `c` to version 5 keeps the rerun from reusing its file, while `a/b` is still reused.
  // The one new request is therefore number 6, for the second episode.
  server.refuse(6, Reply::json(404, R"({"error":"none","code":"NoStreamableRecordings"})"));
  auto none = download();
  EXPECT_EQ(server.stream_bodies().size(), 7u);
  EXPECT_NE(none.streamed_err.find("Episode 2 of 2: failed: No Primary Site holds data for any recording in "
                                   "this episode. Import those recordings to include it.\n"),
            std::string::npos)
      << none.streamed_err;

  // A refusal's text is shown made safe; the manifest keeps it as it came.
  episodes({member(episode_json("a/b", 1)), member(episode_json("c", 6))});
  // The error text holds an escape character. Sent raw to a terminal it would start a control
  // sequence, here one that clears the screen.
  server.refuse(7, Reply::json(400, R"({"error":"no\u001b[2J"})"));
  auto refused = download();
  EXPECT_NE(refused.streamed_err.find("Episode 2 of 2: failed: " + output::escape_terminal_text("no\x1b[2J") + "\n"),
            std::string::npos)
      << refused.streamed_err;
  // No escape byte may appear anywhere in what was streamed, not just outside the expected line.
  EXPECT_EQ(refused.streamed_err.find('\x1b'), std::string::npos);
  auto kept = read_manifest(read(out / "manifest.json"));
  ASSERT_TRUE(kept.ok());
  // The manifest is data, not terminal output, so its reason holds the original character, which
  // JSON escapes when it is written.
  EXPECT_EQ(kept->episodes[1].reason, "no\x1b[2J");

  // A time that is not RFC 3339: no request for that episode.
  episodes({member(episode_json("x", 1, "yesterday"))});
  auto bad = download();
  // The count stays at 8: the time is checked before the request is sent, and the failure belongs
  // to the episode and not to the run.
  EXPECT_EQ(server.stream_bodies().size(), 8u);
  EXPECT_NE(bad.streamed_err.find("Episode 1 of 1: failed: Invalid episode time yesterday: "), std::string::npos)
      << bad.streamed_err;
}

// These failures all come from looking up the dataset, choosing the version or listing its
// episodes. The directory is made only after that, so a failed run leaves nothing behind.
TEST_F(DatasetDownloadTest, RunsThatEndBeforeTheDirectoryExists) {
  struct Case {
    // Runs after `defaults`, so it only has to change the route that the case is about.
    std::function<void()> script;
    std::vector<std::string> extra;
    std::string err;
  };
  const Case cases[] = {
      {[&] { h.platform.on("GET", "/v1/datasets/DS", Reply::json(404, "")); }, {}, "Dataset not found: DS\n"},
      // The server's words reach the terminal made safe.
      {[&] { h.platform.on("GET", "/v1/datasets/DS", Reply::json(500, R"({"error":"down\u001b[2J"})")); },
       {},
       "Failed to get dataset: " + output::escape_terminal_text("down\x1b[2J") + "\n"},
      {[&] { h.platform.on("GET", "/v1/datasets/DS/versions/9", Reply::json(400, R"({"error":"no\u001b]0;x"})")); },
       {"--version", "9"},
       "Failed to get dataset version: " + output::escape_terminal_text("no\x1b]0;x") + "\n"},
      {[&] { h.platform.on("GET", "/v1/datasets/DS/versions", Reply::json(400, R"({"error":"v\u001b[1m"})")); },
       {},
       "Failed to list dataset versions: " + output::escape_terminal_text("v\x1b[1m") + "\n"},
      {[&] {
         h.platform.on("GET", "/v1/datasets/DS/versions/2/episodes", Reply::json(400, R"({"error":"e\u001b[1m"})"));
       },
       {},
       "Failed to list dataset episodes: " + output::escape_terminal_text("e\x1b[1m") + "\n"},
      {[&] {
         h.platform.on("GET", "/v1/datasets/DS/versions/9", Reply::json(404, R"({"error":"version not found"})"));
       },
       {"--version", "9"},
       "Version 9 is not a version of this dataset\n"},
      {[&] {
         // The only version listed has no `committedAt`, so there is nothing to pick by default.
         // The message points to --version, which does accept a draft.
         h.platform.on("GET", "/v1/datasets/DS/versions", Reply::json(200, R"({"versions":[{"versionNumber":1}]})"));
       },
       {},
       "This dataset has no committed version to download; pass --version <draft number> to download its draft\n"},
      // A page must be an object: an array is a bad reply, not an empty version.
      {[&] { h.platform.on("GET", "/v1/datasets/DS/versions/2/episodes", Reply::json(200, "[]")); },
       {},
       "Failed to list dataset episodes: invalid response: invalid type: sequence, expected struct "
       "DatasetEpisodeListResponse at line 1 column 0\n"},
      // A server that hands out the cursor it was given again would be asked for pages for ever.
      {[&] {
         // The first request, sent without a cursor, is given `c1`. The second sends `c1` and is
         // given `c1` again, and there the run stops.
         h.platform.on("GET", "/v1/datasets/DS/versions/2/episodes",
                       Reply::json(200, R"({"episodes":[]})").header("qv-pagination-next-cursor", "c1"));
       },
       {},
       "Failed to list dataset episodes: the server repeated the next-page cursor c1\n"},
      {[&] {
         // One affected episode is enough to refuse the whole version, although `b` could be
         // downloaded. The message counts only the affected ones, hence the singular.
         episodes({member(episode_json("a", 1), true), member(episode_json("b", 1))});
       },
       {},
       "Version 2 can't be downloaded: 1 episode has recordings that are no longer available.\n"
       "Select another version with --version, or remove the affected episodes from the dataset and commit a new "
       "version.\nList them with: quorvane datasets episodes list DS --version 2 --has-missing-recordings\n"},
  };
  for (const Case& c : cases) {
    // Routes outlast a case, so without this the first case's 404 for the dataset would answer the
    // later ones too.
    defaults();
    c.script();
    auto run = download(c.extra);
    EXPECT_EQ(run.outcome.stderr_text, c.err);
    EXPECT_EQ(run.outcome.exit_code, 1);
    // Checked after each case, since a directory left by one would also spoil the check for the
    // next.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(DatasetDownloadTest, DraftVersionEmptyListAndDefaultDirectory) {
  // No `committedAt` again marks a draft. Asked for by number it is downloaded, with a warning on
  // the terminal and `uncommitted` in the manifest.
  h.platform.on("GET", "/v1/datasets/DS/versions/3", Reply::json(200, R"({"versionNumber":3})"));
  // A page that is an object without `episodes` counts as an empty list. The run then succeeds and
  // still writes a manifest with no entries.
  h.platform.on("GET", "/v1/datasets/DS/versions/3/episodes", Reply::json(200, "{}"));
  auto run = download({"--version", "3"});
  EXPECT_EQ(run.streamed_err, "Version 3 is an uncommitted draft; its episodes can change until it is committed\n");
  EXPECT_EQ(run.outcome.stderr_text, "Downloaded 0 of 0 episodes to " + out.string() + " (0 failed)\n");
  EXPECT_EQ(run.outcome.exit_code, 0);
  auto m = read_manifest(read(out / "manifest.json"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->version.uncommitted, true);
  EXPECT_TRUE(m->episodes.empty());

  // An empty --output is no --output: the default name, relative to the working directory.
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is put back right after the run and
  // before the checks, so that a failing check can't leave it changed for other tests.
  fs::current_path(dir.path());
  auto fallback = download({"--version", "3", "--output="});
  fs::current_path(before);
  EXPECT_EQ(fallback.outcome.stderr_text, "Downloaded 0 of 0 episodes to My-Set-v3 (0 failed)\n");
  EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "My-Set-v3" / "manifest.json"));

  // An output that is a file is refused with the system's reason.
  std::ofstream(fs::path(dir.path()) / "plain") << "x";
  auto refused = download({"--version", "3", "-o", (fs::path(dir.path()) / "plain").string()});
  EXPECT_EQ(refused.outcome.exit_code, 1);
  // Only the start is compared, because the rest is the system's own wording of the error.
  EXPECT_EQ(
      refused.outcome.stderr_text.rfind("Failed to create " + (fs::path(dir.path()) / "plain").string() + ": ", 0), 0u)
      << refused.outcome.stderr_text;
}

TEST_F(DatasetDownloadTest, StopRules) {
  // A directory where the first episode's file goes: the run stops, the rest is not attempted.
  fs::create_directories(out / "episode_0000_a-b.mcap" / "x");
  // A file can't take the place of a directory that has something in it, so storing the first
  // episode fails. That is a fault of the disk and not of the episode, so the run stops instead of
  // going on to the second.
  auto io = download();
  EXPECT_EQ(io.outcome.exit_code, 1);
  EXPECT_NE(io.streamed_err.find("1 more episode not attempted: an earlier episode could not be written: "),
            std::string::npos)
      << io.streamed_err;
  // The first episode was requested before the trouble showed, the second never was.
  EXPECT_EQ(server.stream_bodies().size(), 1u);
  fs::remove_all(out);

  // A manifest that cannot be written: the checkpoint stops the run, the final write fails.
  fs::create_directories(out / "manifest.json" / "x");
  // The first episode is stored, then the checkpoint after it can't replace the directory at
  // `manifest.json`. Going on would add files that no manifest records, so the second episode is
  // not attempted.
  auto manifest = download();
  EXPECT_EQ(manifest.outcome.exit_code, 1);
  EXPECT_NE(manifest.streamed_err.find("1 more episode not attempted: the manifest could not be written: "),
            std::string::npos)
      << manifest.streamed_err;
  EXPECT_EQ(manifest.outcome.stderr_text.rfind("Failed to write " + (out / "manifest.json").string() + ": ", 0), 0u);
  fs::remove_all(out);
}

// A manifest that could hang the read (a FIFO) or never end (a link to /dev/zero) is unreadable,
// which counts as none: the run downloads everything and writes a manifest of its own.
TEST_F(DatasetDownloadTest, AManifestThatIsNoRegularFileCountsAsNone) {
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::seconds{1};
  // Captured by value, as the harness keeps this function beyond the statement that sets it. The
  // fixed clock makes `generated_at` predictable.
  h.wall_clock = [t] { return t; };
  // The first pass plants the FIFO, the second the link. Opening a FIFO to read waits for a
  // writer, so a run that simply opened it would hang the test.
  for (const bool fifo : {true, false}) {
    fs::create_directories(out);
    const fs::path manifest = out / "manifest.json";
    if (fifo) {
      ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", manifest);
    }
    auto run = download();
    EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
    EXPECT_EQ(run.outcome.stderr_text, "Downloaded 2 of 2 episodes to " + out.string() + " (0 failed)\n");
    // `symlink_status` looks at the name itself and doesn't follow a link. It shows that the link
    // was replaced by a file, not written through.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(manifest))) << fifo;
    auto m = read_manifest(read(manifest));
    ASSERT_TRUE(m.ok()) << fifo;
    EXPECT_EQ(m->episodes.size(), 2u);
    EXPECT_EQ(m->generated_at, "2026-12-18T00:00:01Z");  // the context's wall clock
    // Clears the planted manifest and the episode files, so the second pass starts from nothing as
    // the first did.
    fs::remove_all(out);
  }
}

TEST_F(DatasetDownloadTest, CtrlCDuringTheThirdOfFiveEpisodes) {
  std::vector<std::string> five;
  for (const char* id : {"e1", "e2", "e3", "e4", "e5"}) five.push_back(member(episode_json(id, 1)));
  episodes(five);
  // Requests 0 and 1 serve e1 and e2, so request 2 is the first attempt at e3. The 503 is
  // retryable, which sends the run into a wait.
  server.refuse(2, Reply::json(503, "{}"));
  // Cancels from inside that wait. The interrupt thus arrives at a known point, in the middle of
  // the third episode, without threads or real time.
  h.sleeper->on_sleep = [&] { h.ctrl_c.cancel(); };
  auto run = download();
  // 130 is the shell's customary status for a program ended by Ctrl-C: 128 plus SIGINT's number,
  // 2.
  EXPECT_EQ(run.outcome.exit_code, 130);
  EXPECT_NE(run.streamed_err.find("Episode 3 of 5: failed: operation cancelled\n"), std::string::npos)
      << run.streamed_err;
  EXPECT_NE(run.streamed_err.find("2 more episodes not attempted: the download was cancelled\n"), std::string::npos);
  // The 3 failed are e3, which was cancelled, and e4 and e5, which were not attempted.
  EXPECT_EQ(run.outcome.stderr_text, "Downloaded 2 of 5 episodes to " + out.string() + " (3 failed)\n");
  EXPECT_TRUE(fs::exists(out / "episode_0001_e2.mcap"));
  auto m = read_manifest(read(out / "manifest.json"));
  ASSERT_TRUE(m.ok());
  // Episodes that were not attempted get entries too, so the manifest describes all five and a
  // rerun can see what is missing.
  ASSERT_EQ(m->episodes.size(), 5u);
  EXPECT_EQ(m->episodes[4].reason, "Not attempted: the download was cancelled");
  // A cancelled export must not leave its partial file, recognisable by `.export` in the name,
  // among the episodes.
  for (const auto& entry : fs::directory_iterator(out)) {
    EXPECT_EQ(entry.path().filename().string().find(".export"), std::string::npos) << entry.path();
  }
}

// A skipped entry is not taken as done: the run asks for the episode again. Its complete file must
// survive when that attempt fails.
TEST_F(DatasetDownloadTest, AnEarlierSkippedFileIsKeptWhenTheNewAttemptFails) {
  ASSERT_EQ(download().outcome.exit_code, 0);
  const std::uint64_t size = fs::file_size(out / "episode_0001_c.mcap");
  std::string text = read(out / "manifest.json");
  // The inner search moves past the first episode's status, so the one found belongs to `c`.
  const std::size_t second = text.find("\"status\": \"downloaded\"", text.find("\"id\": \"c\""));
  text.replace(second, 24, "\"status\": \"skipped\"");
  std::ofstream(out / "manifest.json", std::ios::binary) << text;
  // The first run made requests 0 and 1, so request 2 is the new attempt at `c`. A 403 is not
  // retried: a second attempt would have succeeded.
  server.refuse(2, Reply::json(403, "{}"));
  auto run = download();
  EXPECT_EQ(run.outcome.exit_code, 1);
  EXPECT_NE(
      run.streamed_err.find("Episode 2 of 2: " + std::to_string(size) + " bytes kept from an earlier run (failed: "),
      std::string::npos)
      << run.streamed_err;
  auto m = read_manifest(read(out / "manifest.json"));
  ASSERT_TRUE(m.ok());
  // The status tells of this run, the size and file of the earlier one. Together they record a
  // complete file whose latest fetch failed.
  EXPECT_EQ(m->episodes[1].status, Status::Failed);
  EXPECT_EQ(m->episodes[1].byte_size, size);
  EXPECT_EQ(m->episodes[1].file, "out/episode_0001_c.mcap");
  EXPECT_EQ(fs::file_size(out / "episode_0001_c.mcap"), size);
}

// The download names its files from what the server says: a link planted at one of those names
// inside the directory is replaced by the file, never followed (unlike an export's -o).
TEST_F(DatasetDownloadTest, ALinkAtAnEpisodesNameIsReplacedNeverFollowed) {
  fs::create_directories(out);
  std::ofstream(fs::path(dir.path()) / "victim") << "keep";
  // A relative target is resolved from the link's own directory, so inside `out` this names the
  // `victim` file beside it.
  fs::create_symlink("../victim", out / "episode_0000_a-b.mcap");
  // Writing through this link would seem to succeed and store nothing, which is why the sizes are
  // checked below.
  fs::create_symlink("/dev/null", out / "episode_0001_c.mcap");
  auto run = download();
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  for (const char* name : {"episode_0000_a-b.mcap", "episode_0001_c.mcap"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / name))) << name;
    EXPECT_GT(fs::file_size(out / name), 0u) << name;
  }
  // Had the link been followed, the episode's bytes would have replaced this text.
  EXPECT_EQ(read(fs::path(dir.path()) / "victim"), "keep");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The messages of a complete MCAP file, one "topic log-time sequence size" line each.
std::vector<std::string> messages_of(const std::string& bytes) {
  struct Sink final : format::RecordSink {
    // A message carries only its channel's id. MCAP puts a channel's record before its messages,
    // so the topic is known by the time a message needs it.
    std::map<std::uint16_t, std::string> topics;
    std::vector<std::string> lines;
    qv::Result<void, format::Error> schema(format::Schema) override { return {}; }
    qv::Result<void, format::Error> channel(format::Channel c) override {
      topics[c.id] = c.topic;
      return {};
    }
    qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
      // Log time and sequence go into the line so that a message lost or repeated where a stream
      // was resumed changes the list.
      lines.push_back(topics[m.channel_id] + " " + std::to_string(m.log_time) + " " + std::to_string(m.sequence) + " " +
                      std::to_string(m.data.size()));
      return {};
    }
    qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
    qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }
  } sink;
  // The span only points into `bytes`, which has to stay alive until the reading is done.
  format::MemoryInput in(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  auto r = format::read_mcap_inner(in, sink, false);
  // An ASSERT would return without a value, which a function returning a vector can't do, so a bad
  // file is reported here and the lines read so far are still returned.
  EXPECT_TRUE(r.ok()) << r.error().text();
  return sink.lines;
}

TEST_F(DatasetDownloadTest, ACutStreamResumesThroughTheExportLoop) {
  episodes({member(episode_json("a", 1, "2023-11-14T22:13:20Z", "2023-11-14T22:13:25Z"))});
  // Ends the first stream halfway through its bytes, so the rest has to come from a second
  // request.
  server.cut_fraction(0, 0.5);
  auto run = download();
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  // One GET for the stream that was cut and one for its continuation, both for the same episode.
  EXPECT_EQ(server.gets(), 2u);
  // Every message of the episode's window, each once.
  const auto want =
      messages_of(qvtest::export_bytes(server.recording(), "mcap", qvtest::rfc3339_nanos("2023-11-14T22:13:20Z"),
                                       qvtest::rfc3339_nanos("2023-11-14T22:13:25Z")));
  // A fixed count keeps the comparison below from passing on two empty lists.
  EXPECT_EQ(want.size(), 12u);
  // Comparing the lists in order catches a message that is missing, doubled or out of place at the
  // join.
  EXPECT_EQ(messages_of(read(out / "episode_0000_a.mcap")), want);
}

TEST(DownloadPieces, TopicsAndTexts) {
  EXPECT_EQ(topic_list(std::string("a , ,b")), (std::vector<std::string>{"a", "b"}));
  // Two empty pieces leave nothing, and that means no filter, not a filter that matches no topic.
  EXPECT_EQ(topic_list(std::string(",")), std::nullopt);
  EXPECT_EQ(topic_list(std::nullopt), std::nullopt);
  EXPECT_EQ(not_attempted_line(1, "r"), "1 more episode not attempted: r\n");
  EXPECT_EQ(incomplete_version_message("d", 3, 2).rfind(
                "Version 3 can't be downloaded: 2 episodes have recordings that are no longer available.\n", 0),
            0u);
  // An id the parser would take for an option follows "--", after the options.
  const std::pair<std::string, std::string> listed[] = {
      {"d", "d --version 3 --has-missing-recordings"},
      {"a b", "'a b' --version 3 --has-missing-recordings"},
      {"-d", "--version 3 --has-missing-recordings -- -d"},
      {"-a b", "--version 3 --has-missing-recordings -- '-a b'"},
  };
  // The command must work when pasted into a shell: an id with a blank is quoted, and one that
  // starts with a dash goes behind `--`, with the options moved ahead of it.
  for (const auto& [id, words] : listed) {
    const std::string message = incomplete_version_message(id, 3, 2);
    EXPECT_TRUE(message.ends_with("\nList them with: quorvane datasets episodes list " + words + "\n")) << message;
  }
  // A server error or a rate limit may pass, so it is worth another attempt. A conflict, a missing
  // episode or the user's own cancellation would not change by asking again.
  EXPECT_TRUE(is_retryable(api::ApiError::unexpected_status(500, "")));
  EXPECT_TRUE(is_retryable(api::ApiError::unexpected_status(429, "")));
  EXPECT_FALSE(is_retryable(api::ApiError::unexpected_status(409, "")));
  EXPECT_FALSE(is_retryable(api::ApiError::not_found(std::nullopt, "")));
  EXPECT_FALSE(is_retryable(api::ApiError::cancelled()));
}

}  // namespace
}  // namespace datasets::download

// What a rerun takes from an earlier run, on manifest records alone: fixtures of their own (this
// `member` is a record, not the platform's JSON of one above).
namespace datasets::download::on_records {
namespace {

using testing::sample;

// "s" and "t" are no real times. The functions tested here only carry the times along and don't
// parse them.
DatasetEpisode member(const std::string& id, std::int32_t version) {
  DatasetEpisode d;
  d.episode.id = id;
  d.episode.version = version;
  d.episode.start_time = "s";
  d.episode.end_time = "t";
  return d;
}

// `run` stands for the new run's manifest before it has entries. Every check compares it, or a
// changed copy, with the file on disk.
TEST(Manifest, EarlierRunIsUsedOnlyForTheSameSelection) {
  qvtest::TempDir dir;
  const Manifest earlier = sample();
  auto write = [&](const std::string& text) {
    std::ofstream(std::filesystem::path(dir.path()) / "manifest.json", std::ios::binary) << text;
  };
  // Nothing has been written yet: a directory without a manifest gives an empty map and no error.
  EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), earlier).empty());
  write(manifest_text(earlier));
  Manifest run = earlier;
  run.episodes.clear();
  // The dataset's name, the format version and the run's own entries don't decide reuse, so
  // changing them must still find the earlier entry.
  run.dataset.name = "renamed";
  run.format_version = 7;
  auto map = previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first, "episode_0000_e-1.mcap");

  struct Change {
    const char* what;
    void (*apply)(Manifest&);
  } changes[] = {
      {"dataset id", [](Manifest& m) { m.dataset.id = "other"; }},
      {"version", [](Manifest& m) { m.version.version_number = 3; }},
      {"topic order",
       [](Manifest& m) {
         // The same two topics in another order count as another selection.
         m.selection.topics = std::vector<std::string>{"/b", "/a"};
       }},
      {"no topics", [](Manifest& m) { m.selection.topics.reset(); }},
      {"attachments", [](Manifest& m) { m.selection.include_attachments.reset(); }},
      {"episode count", [](Manifest& m) { m.selection.episode_count = 2; }},
  };
  for (const auto& c : changes) {
    // Starts each time from the matching manifest, so one changed field alone is what empties the
    // map.
    Manifest other = run;
    c.apply(other);
    EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), other).empty())
        << c.what;
  }

  Manifest partial = earlier;
  // Three entries now stand under an unchanged `episodeCount`. The selection still matches,
  // because that number is compared and not how many entries there are.
  partial.episodes.push_back(partial.episodes[0]);
  partial.episodes[1].byte_size = 99;  // the later of two equal entries counts
  ManifestEpisode no_size = partial.episodes[0];
  no_size.index = 1;
  // Without a size there is nothing to check the file on disk against, so this entry must not be
  // offered for reuse.
  no_size.byte_size.reset();
  partial.episodes.push_back(no_size);
  write(manifest_text(partial));
  map = previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.byte_size, 99u);

  // Valid JSON that lacks the rest of the manifest counts as none, just as a directory in the
  // manifest's place does below.
  write("{\"formatVersion\": 1}");
  EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run).empty());
  std::filesystem::remove(std::filesystem::path(dir.path()) / "manifest.json");
  std::filesystem::create_directory(std::filesystem::path(dir.path()) / "manifest.json");
  EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run).empty());
}

TEST(Manifest, EntriesAndNotesByOutcome) {
  using K = EpisodeOutcome::Kind;
  auto outcome = [](K kind, std::uint64_t size, const char* text) {
    EpisodeOutcome o;
    o.kind = kind;
    o.size = size;
    o.text = text;
    return o;
  };
  DatasetEpisode ep = member("e1", 3);
  // Present though empty, so the entry must carry it along for every outcome.
  ep.episode.properties = Properties{};
  struct Case {
    EpisodeOutcome outcome;
    bool kept;
    Status status;
    std::optional<std::string> file;
    std::optional<std::uint64_t> size;
    std::optional<std::string> reason;
    std::optional<std::string> note;
  };
  // The first four cases don't keep a file, and of these only the successes name one. The last is
  // the same failure with `kept`, which adds the file and the 7 bytes. A stop reason is
  // capitalised in the manifest but not in the printed note.
  const std::vector<Case> cases = {
      {outcome(K::AlreadyDownloaded, 10, ""), false, Status::Downloaded, "p/f", 10, std::nullopt,
       "10 bytes already downloaded"},
      {outcome(K::Downloaded, 11, ""), false, Status::Downloaded, "p/f", 11, std::nullopt, std::nullopt},
      {outcome(K::Failed, 0, "boom"), false, Status::Failed, std::nullopt, std::nullopt, "boom", "failed: boom"},
      {outcome(K::NotAttempted, 0, "stopped"), false, Status::Failed, std::nullopt, std::nullopt,
       "Not attempted: stopped", "not attempted: stopped"},
      {outcome(K::Failed, 0, "boom"), true, Status::Failed, "p/f", 7, "boom",
       "7 bytes kept from an earlier run (failed: boom)"},
  };
  for (const auto& c : cases) {
    // The kept size 7 and the file name are passed for every case. They must show up only where
    // the outcome calls for them.
    EntryAndNote got = manifest_entry(4, ep, c.outcome, c.kept, 7, "p/f");
    EXPECT_EQ(got.entry.index, 4u);
    EXPECT_EQ(got.entry.version, 3);
    EXPECT_TRUE(got.entry.properties.has_value());
    EXPECT_EQ(got.entry.status, c.status);
    EXPECT_EQ(got.entry.file, c.file);
    EXPECT_EQ(got.entry.byte_size, c.size);
    EXPECT_EQ(got.entry.reason, c.reason);
    EXPECT_EQ(got.note, c.note);
  }
}

TEST(Manifest, CheckpointCarriesEarlierEntriesForEpisodesAhead) {
  qvtest::MemoryFileSystem fs;
  fs.make_directories("out");
  // Its one entry fills index 0, so the episodes ahead begin at index 1: `b` is 1 and `c` is 2.
  Manifest m = sample();  // one entry of this run
  EarlierRun earlier;
  ManifestEpisode old;
  old.index = 2;
  old.id = "c";
  old.version = 1;
  // Recorded under another directory name, as when the output directory was renamed between runs.
  // The checkpoint has to rewrite it with the new prefix.
  old.file = "elsewhere/episode_0002_c.mcap";
  old.byte_size = 5;
  old.status = Status::Downloaded;
  // Keyed by the file name for index 2, the place `c` has in this run. Under another index the
  // checkpoint would not find it.
  earlier[episode_file_name(2, "c")] = old;
  // `b` has no earlier entry, so it must be left out of the file and not written as a failure.
  const std::vector<DatasetEpisode> remaining = {member("b", 1), member("c", 1)};
  ASSERT_TRUE(checkpoint(fs, "out", m, remaining, earlier, "run", std::chrono::system_clock::now()).ok());
  // The carried entries go only into the file. Left in `m`, they would stand beside the entries
  // the run adds when it reaches those episodes.
  EXPECT_EQ(m.episodes.size(), 1u);
  auto written = read_manifest(*fs.content("out/manifest.json"));
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(written->episodes.size(), 2u);
  EXPECT_EQ(written->episodes[1].file, "run/episode_0002_c.mcap");
  EXPECT_EQ(written->episodes[1].byte_size, 5u);
  EXPECT_FALSE(written->episodes[1].properties.has_value());
}

}  // namespace
}  // namespace datasets::download::on_records
