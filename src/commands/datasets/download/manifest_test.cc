#include "commands/datasets/download/manifest.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <unistd.h>

#include "commands/datasets/download/earlier_run.h"
#include "commands/datasets/download/generated_at.h"
#include "commands/datasets/download/manifest_entry.h"
#include "commands/datasets/download/manifest_files.h"
#include "commands/datasets/download/names.h"
#include "commands/datasets/episodes.h"
#include "support/binary_driver.h"
#include "support/memory_file_system.h"

namespace datasets::download {
namespace {

TEST(DownloadNames, SafeNamesDirectoriesAndFiles) {
  EXPECT_EQ(safe_name("a b!"), "a-b-");
  EXPECT_EQ(safe_name("  ** Drive / Test **  "), "-Drive-Test-");
  EXPECT_EQ(safe_name(".."), "..");
  EXPECT_EQ(safe_name("a/b"), "a-b");
  EXPECT_EQ(safe_name("a:b"), "a-b");
  EXPECT_EQ(safe_name("x\x01\ty"), "x-y");
  EXPECT_EQ(safe_name("Straße_٣-Ⅻ"), "Straße_٣-Ⅻ");
  EXPECT_EQ(safe_name("a\xFF"
                      "b"),
            "a-b");
  EXPECT_EQ(safe_name(""), "");

  EXPECT_EQ(default_directory_name("  ** Drive / Test **  ", 2), "Drive-Test-v2");
  EXPECT_EQ(default_directory_name("/// ***", 2), "dataset-v2");
  EXPECT_EQ(default_directory_name(std::string(100, 'a'), 1), std::string(64, 'a') + "-v1");
  EXPECT_EQ(default_directory_name(std::string(70, 'a') + "é", 1), std::string(64, 'a') + "-v1");
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  std::string kept;
  for (int i = 0; i < 64; ++i) kept += "é";
  EXPECT_EQ(default_directory_name(accents, 3), kept + "-v3");

  EXPECT_EQ(episode_file_name(0, "ab/cd"), "episode_0000_ab-cd.mcap");
  EXPECT_EQ(episode_file_name(12345, "x").rfind("episode_12345_", 0), 0u);
}

TEST(DownloadNames, ManifestPrefixTakesTheCanonicalLastComponent) {
  qvtest::TempDir dir;
  std::filesystem::create_directories(std::filesystem::path(dir.path()) / "run-3" / "sub");
  EXPECT_EQ(manifest_prefix(std::filesystem::path(dir.path()) / "run-3", "fb"), "run-3");
  EXPECT_EQ(manifest_prefix(std::filesystem::path(dir.path()) / "run-3" / "sub" / "..", "fb"), "run-3");
  EXPECT_EQ(manifest_prefix("/", "fb"), "fb");
  EXPECT_EQ(manifest_prefix(std::filesystem::path(dir.path()) / "missing" / "..", "fb"), "fb");
  EXPECT_EQ(manifest_prefix(".", "fb"), std::filesystem::current_path().filename().string());
}

Manifest sample() {
  Manifest m;
  m.generated_at = "2026-12-18T10:00:00Z";
  m.dataset = {"ds1", "Dåtaset", "p1"};
  m.version.version_number = 2;
  m.version.uncommitted = true;
  m.selection.topics = std::vector<std::string>{"/a", "/b"};
  m.selection.include_attachments = false;
  m.selection.episode_count = 1;
  ManifestEpisode e;
  e.index = 0;
  e.id = "e/1";
  e.version = 3;
  e.file = "out/episode_0000_e-1.mcap";
  e.start_time = "s";
  e.end_time = "t";
  e.properties = Properties{{"b", 1}, {"a", json::Any{{"z", 1}, {"y", 2.5}}}};
  e.byte_size = 10;
  e.status = Status::Downloaded;
  m.episodes.push_back(e);
  return m;
}

TEST(Manifest, PrettyFormRoundTrips) {
  const std::string text = manifest_text(sample());
  EXPECT_EQ(text,
            "{\n"
            "  \"formatVersion\": 1,\n"
            "  \"generatedAt\": \"2026-12-18T10:00:00Z\",\n"
            "  \"dataset\": {\n"
            "    \"id\": \"ds1\",\n"
            "    \"name\": \"Dåtaset\",\n"
            "    \"projectId\": \"p1\"\n"
            "  },\n"
            "  \"version\": {\n"
            "    \"versionNumber\": 2,\n"
            "    \"uncommitted\": true\n"
            "  },\n"
            "  \"selection\": {\n"
            "    \"topics\": [\n"
            "      \"/a\",\n"
            "      \"/b\"\n"
            "    ],\n"
            "    \"includeAttachments\": false,\n"
            "    \"episodeCount\": 1\n"
            "  },\n"
            "  \"episodes\": [\n"
            "    {\n"
            "      \"index\": 0,\n"
            "      \"id\": \"e/1\",\n"
            "      \"version\": 3,\n"
            "      \"file\": \"out/episode_0000_e-1.mcap\",\n"
            "      \"startTime\": \"s\",\n"
            "      \"endTime\": \"t\",\n"
            "      \"properties\": {\n"
            "        \"a\": {\n"
            "          \"y\": 2.5,\n"
            "          \"z\": 1\n"
            "        },\n"
            "        \"b\": 1\n"
            "      },\n"
            "      \"byteSize\": 10,\n"
            "      \"status\": \"downloaded\"\n"
            "    }\n"
            "  ]\n"
            "}");
  auto back = read_manifest(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(manifest_text(*back), text);

  Manifest empty = sample();
  empty.episodes.clear();
  empty.episodes.shrink_to_fit();
  empty.selection.topics.reset();
  EXPECT_NE(manifest_text(empty).find("\"episodes\": []\n}"), std::string::npos);
}

TEST(Manifest, StatusNamesAndRefusals) {
  const std::string base = manifest_text(sample());
  auto with_status = [&](const std::string& status) {
    std::string t = base;
    t.replace(t.find("\"downloaded\""), 12, status);
    return t;
  };
  auto skipped = read_manifest(with_status("\"skipped\""));
  ASSERT_TRUE(skipped.ok()) << skipped.error().text();
  EXPECT_EQ(skipped->episodes[0].status, Status::Failed);
  auto object = read_manifest(with_status("{\"downloaded\": null}"));
  ASSERT_TRUE(object.ok()) << object.error().text();
  EXPECT_EQ(object->episodes[0].status, Status::Downloaded);
  for (const std::string& bad :
       {with_status("\"done\""), with_status("{\"failed\": 1}"), with_status("\"failed\", \"status\": \"failed\""),
        base + " {}", std::string("not json")}) {
    EXPECT_FALSE(read_manifest(bad).ok()) << bad;
  }
  std::string no_generated = base;
  no_generated.erase(no_generated.find("  \"generatedAt\""), 41);
  EXPECT_FALSE(read_manifest(no_generated).ok()) << no_generated;
}

TEST(Manifest, EarlierRunIsUsedOnlyForTheSameSelection) {
  qvtest::TempDir dir;
  const Manifest earlier = sample();
  auto write = [&](const std::string& text) {
    std::ofstream(std::filesystem::path(dir.path()) / "manifest.json", std::ios::binary) << text;
  };
  EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), earlier).empty());
  write(manifest_text(earlier));
  Manifest run = earlier;
  run.episodes.clear();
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
         m.selection.topics = std::vector<std::string>{"/b", "/a"};
       }},
      {"no topics", [](Manifest& m) { m.selection.topics.reset(); }},
      {"attachments", [](Manifest& m) { m.selection.include_attachments.reset(); }},
      {"episode count", [](Manifest& m) { m.selection.episode_count = 2; }},
  };
  for (const auto& c : changes) {
    Manifest other = run;
    c.apply(other);
    EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), other).empty())
        << c.what;
  }

  Manifest partial = earlier;
  partial.episodes.push_back(partial.episodes[0]);
  partial.episodes[1].byte_size = 99;  // the later of two equal entries counts
  ManifestEpisode no_size = partial.episodes[0];
  no_size.index = 1;
  no_size.byte_size.reset();
  partial.episodes.push_back(no_size);
  write(manifest_text(partial));
  map = previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.byte_size, 99u);

  write("{\"formatVersion\": 1}");
  EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run).empty());
  std::filesystem::remove(std::filesystem::path(dir.path()) / "manifest.json");
  std::filesystem::create_directory(std::filesystem::path(dir.path()) / "manifest.json");
  EXPECT_TRUE(previously_downloaded(qv::real_file_system(), std::filesystem::path(dir.path()), run).empty());
}

TEST(Manifest, WriteReplacesTheFileThroughAFreshTemporary) {
  qvtest::MemoryFileSystem fs;
  fs.make_directories("out");
  fs.put("out/manifest.json", "old");
  Manifest m = sample();
  const auto now =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{9} + std::chrono::milliseconds{250};
  ASSERT_TRUE(write_manifest(fs, "out", m, now).ok());
  EXPECT_EQ(m.generated_at, "2026-12-18T09:00:00.25Z");
  EXPECT_EQ(fs.content("out/manifest.json"), manifest_text(m));
  EXPECT_EQ(fs.entries(), (std::vector<std::string>{"out", "out/manifest.json"}));

  for (auto op : {qvtest::MemoryFileSystem::Op::write, qvtest::MemoryFileSystem::Op::rename}) {
    fs.fail(op, "", std::errc::no_space_on_device);
    EXPECT_FALSE(write_manifest(fs, "out", m, now).ok());
    fs.clear_failures();
    EXPECT_EQ(fs.content("out/manifest.json"), manifest_text(m));
    EXPECT_EQ(fs.entries(), (std::vector<std::string>{"out", "out/manifest.json"}));
  }
  EXPECT_EQ(generated_at_text(std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}), "2026-01-02T00:00:00Z");
}

TEST(Manifest, WriteNeverFollowsALinkPlantedBesideTheManifest) {
  qvtest::TempDir dir;
  const std::filesystem::path out(dir.path());
  dir.write("victim", "keep");
  // The name a process-id scheme would use, planted as a link to another file.
  const auto planted = out / (".manifest.json." + std::to_string(::getpid()) + ".tmp");
  std::filesystem::create_symlink(out / "victim", planted);
  Manifest m = sample();
  ASSERT_TRUE(write_manifest(qv::real_file_system(), out, m, std::chrono::system_clock::now()).ok());
  EXPECT_EQ(dir.read("victim"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_FALSE(std::filesystem::is_symlink(out / "manifest.json"));
  EXPECT_EQ(dir.read("manifest.json"), manifest_text(m));
}

DatasetEpisode member(const std::string& id, std::int32_t version) {
  DatasetEpisode d;
  d.episode.id = id;
  d.episode.version = version;
  d.episode.start_time = "s";
  d.episode.end_time = "t";
  return d;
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
  Manifest m = sample();  // one entry of this run
  EarlierRun earlier;
  ManifestEpisode old;
  old.index = 2;
  old.id = "c";
  old.version = 1;
  old.file = "elsewhere/episode_0002_c.mcap";
  old.byte_size = 5;
  old.status = Status::Downloaded;
  earlier[episode_file_name(2, "c")] = old;
  const std::vector<DatasetEpisode> remaining = {member("b", 1), member("c", 1)};
  ASSERT_TRUE(checkpoint(fs, "out", m, remaining, earlier, "run", std::chrono::system_clock::now()).ok());
  EXPECT_EQ(m.episodes.size(), 1u);
  auto written = read_manifest(*fs.content("out/manifest.json"));
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(written->episodes.size(), 2u);
  EXPECT_EQ(written->episodes[1].file, "run/episode_0002_c.mcap");
  EXPECT_EQ(written->episodes[1].byte_size, 5u);
  EXPECT_FALSE(written->episodes[1].properties.has_value());
}

}  // namespace
}  // namespace datasets::download
