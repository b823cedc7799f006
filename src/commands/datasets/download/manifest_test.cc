/*
 * Tests the names made for directories and episode files, the manifest's text in both directions,
 * and its write to disk. The text tests start from `sample()` and make damaged inputs by editing
 * its text in place, so a change to the sample can break both the expected strings and the edits.
 * Most writes go to an in-memory file system that can be told to fail, while the link and prefix
 * tests need real directories, because they depend on symbolic links and canonical paths.
 */
#include "commands/datasets/download/manifest.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/binary_driver.h"
#include "support/dataset_manifest.h"
#include "support/memory_file_system.h"

namespace datasets::download {
namespace {

TEST(DownloadNames, SafeNamesDirectoriesAndFiles) {
  EXPECT_EQ(safe_name("a b!"), "a-b-");
  // Each run of refused characters gives one '-', here at the start, around the slash and at the
  // end. The outer dashes stay, since only default_directory_name trims them.
  EXPECT_EQ(safe_name("  ** Drive / Test **  "), "-Drive-Test-");
  // Dots are kept, so ".." passes unchanged. The result must not serve alone as a path component;
  // the two name builders add text around it.
  EXPECT_EQ(safe_name(".."), "..");
  EXPECT_EQ(safe_name("a/b"), "a-b");
  EXPECT_EQ(safe_name("a:b"), "a-b");
  EXPECT_EQ(safe_name("x\x01\ty"), "x-y");
  // A non-ASCII letter, an Arabic digit and a Roman numeral sign are all kept.
  EXPECT_EQ(safe_name("Straße_٣-Ⅻ"), "Straße_٣-Ⅻ");
  // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
  // one. The invalid byte itself becomes '-'.
  EXPECT_EQ(safe_name("a\xFF"
                      "b"),
            "a-b");
  EXPECT_EQ(safe_name(""), "");

  EXPECT_EQ(default_directory_name("  ** Drive / Test **  ", 2), "Drive-Test-v2");
  // The whole name collapses to a single '-', trimming leaves nothing, and the fallback word steps
  // in.
  EXPECT_EQ(default_directory_name("/// ***", 2), "dataset-v2");
  EXPECT_EQ(default_directory_name(std::string(100, 'a'), 1), std::string(64, 'a') + "-v1");
  EXPECT_EQ(default_directory_name(std::string(70, 'a') + "é", 1), std::string(64, 'a') + "-v1");
  // Each "é" is two bytes in UTF-8, so 64 characters take 128 bytes; a cut at 64 bytes would keep
  // only 32 of them.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  std::string kept;
  for (int i = 0; i < 64; ++i) kept += "é";
  EXPECT_EQ(default_directory_name(accents, 3), kept + "-v3");

  EXPECT_EQ(episode_file_name(0, "ab/cd"), "episode_0000_ab-cd.mcap");
  // Four digits are a minimum width, so a five-digit index is not cut. rfind from position 0 tests
  // for a prefix.
  EXPECT_EQ(episode_file_name(12345, "x").rfind("episode_12345_", 0), 0u);
}

TEST(DownloadNames, ManifestPrefixTakesTheCanonicalLastComponent) {
  qvtest::TempDir dir;
  std::filesystem::create_directories(std::filesystem::path(dir.path()) / "run-3" / "sub");
  EXPECT_EQ(manifest_prefix(std::filesystem::path(dir.path()) / "run-3", "fb"), "run-3");
  // Without resolving the path, its last component would be "..".
  EXPECT_EQ(manifest_prefix(std::filesystem::path(dir.path()) / "run-3" / "sub" / "..", "fb"), "run-3");
  EXPECT_EQ(manifest_prefix("/", "fb"), "fb");
  // The canonical path cannot be found because "missing" does not exist, so the path is used as
  // given, and its last component ".." is refused.
  EXPECT_EQ(manifest_prefix(std::filesystem::path(dir.path()) / "missing" / "..", "fb"), "fb");
  // Holds only when the tests run outside the root directory, whose last component is empty and
  // would give "fb".
  EXPECT_EQ(manifest_prefix(".", "fb"), std::filesystem::current_path().filename().string());
}

using testing::sample;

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
  // Manifest has no equality operator, so the texts are compared. A written field lost in reading
  // would show up here.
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
    // 12 is the length of "downloaded" with its two quotes. The replacement is raw text, so it may
    // also be an object or bring in a further key.
    t.replace(t.find("\"downloaded\""), 12, status);
    return t;
  };
  auto skipped = read_manifest(with_status("\"skipped\""));
  ASSERT_TRUE(skipped.ok()) << skipped.error().text();
  EXPECT_EQ(skipped->episodes[0].status, Status::Failed);
  auto object = read_manifest(with_status("{\"downloaded\": null}"));
  ASSERT_TRUE(object.ok()) << object.error().text();
  EXPECT_EQ(object->episodes[0].status, Status::Downloaded);
  // In order: an unknown name, an object whose value is not null, a repeated key, text after the
  // top-level object, and input that is not JSON.
  for (const std::string& bad :
       {with_status("\"done\""), with_status("{\"failed\": 1}"), with_status("\"failed\", \"status\": \"failed\""),
        base + " {}", std::string("not json")}) {
    EXPECT_FALSE(read_manifest(bad).ok()) << bad;
  }
  std::string no_generated = base;
  // 41 characters are the whole line: two spaces, the key, the colon and space, the quoted
  // 20-character time, the comma and the line feed.
  no_generated.erase(no_generated.find("  \"generatedAt\""), 41);
  EXPECT_FALSE(read_manifest(no_generated).ok()) << no_generated;
}

TEST(Manifest, WriteReplacesTheFileThroughAFreshTemporary) {
  qvtest::MemoryFileSystem fs;
  fs.make_directories("out");
  fs.put("out/manifest.json", "old");
  Manifest m = sample();
  const auto now =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{9} + std::chrono::milliseconds{250};
  ASSERT_TRUE(write_manifest(fs, "out", m, now).ok());
  // The 250 milliseconds appear as ".25" without a trailing zero, and the caller's manifest
  // carries the new stamp.
  EXPECT_EQ(m.generated_at, "2026-12-18T09:00:00.25Z");
  EXPECT_EQ(fs.content("out/manifest.json"), manifest_text(m));
  EXPECT_EQ(fs.entries(), (std::vector<std::string>{"out", "out/manifest.json"}));

  for (auto op : {qvtest::MemoryFileSystem::Op::write, qvtest::MemoryFileSystem::Op::rename}) {
    fs.fail(op, "", std::errc::no_space_on_device);
    EXPECT_FALSE(write_manifest(fs, "out", m, now).ok());
    fs.clear_failures();
    EXPECT_EQ(fs.content("out/manifest.json"), manifest_text(m));
    // No temporary may remain after a failed write or a failed rename.
    EXPECT_EQ(fs.entries(), (std::vector<std::string>{"out", "out/manifest.json"}));
  }
  // A whole second is written without a fraction.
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
  // The link is neither removed nor replaced, and the unchanged "victim" shows that nothing was
  // written through it.
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_FALSE(std::filesystem::is_symlink(out / "manifest.json"));
  EXPECT_EQ(dir.read("manifest.json"), manifest_text(m));
}

}  // namespace
}  // namespace datasets::download
