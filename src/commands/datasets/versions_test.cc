/*
 * Pins down the JSON rules of the version records and the exact wording of the summaries. Most
 * checks decode a short literal, look at a few members, then write the record back to fix key
 * order and which keys are left out. Refused bodies are compared by message, so a change in the
 * decoder's wording shows up here. The text checks build replies by hand or from JSON and compare
 * whole strings, including the closing newline.
 */
#include "commands/datasets/versions.h"

#include <gtest/gtest.h>

#include "commands/datasets/records.h"

namespace datasets {
namespace {

// The two literals join into one object that closes with its own brace, so it can be placed
// directly after an "episode": key.
const char* kEpisode = R"({"id":"e1","version":2,"latestVersion":3,"projectId":"p","startTime":"s","endTime":"t",)"
                       R"("createdAt":"c"})";

TEST(DatasetEpisodeChangeRecord, FlatMemberAndItsRules) {
  // Holds no outer braces, so each case can add keys after it and close the object itself.
  const std::string member = std::string(R"("addedAt":"a","addedInVersion":1,"episode":)") + kEpisode;
  auto c = json::from_text<versions::DatasetEpisodeChange>("{" + member + R"(,"change":"added"})");
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->member.episode.id, "e1");
  const std::string text = json::to_text(*c);
  // rfind with position 0 matches only at the very start, which makes this a prefix check:
  // "change" has moved from last in the input to first in the output.
  EXPECT_EQ(text.rfind(R"({"change":"added","addedAt":"a","addedInVersion":1,"episode":)", 0), 0u) << text;

  auto missing_change = json::from_text<versions::DatasetEpisodeChange>(R"({"addedAt":"a"})");
  ASSERT_FALSE(missing_change.ok());
  EXPECT_EQ(missing_change.error().message(), "missing field `change`");
  // The repeated key belongs to the flattened member, which shows that duplicates are caught there
  // too.
  auto dup = json::from_text<versions::DatasetEpisodeChange>("{" + member + R"(,"addedAt":"b","change":"x"})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().message(), "duplicate field `addedAt`");
  // 2147483648 is one more than a signed 32-bit integer can hold.
  auto big =
      json::from_text<versions::DatasetEpisodeChange>("{" + member + R"(,"change":"x","previousVersion":2147483648})");
  EXPECT_FALSE(big.ok());
  auto empty = json::from_text<versions::DatasetChangesetResponse>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->changes.empty());
  EXPECT_FALSE(empty->next_cursor);
}

}  // namespace
}  // namespace datasets

namespace datasets::versions {
namespace {

TEST(DatasetVersionRecord, AbsentNullAndPositionalRules) {
  // Null is read as unset for an optional field, and the unknown key "x" is skipped.
  auto draft = json::from_text<DatasetVersion>(R"({"versionNumber":4,"committedAt":null,"x":[1]})");
  ASSERT_TRUE(draft.ok()) << draft.error().text();
  EXPECT_TRUE(draft->is_draft());
  // Unset optionals vanish from the text, while defaulted members are written even when empty or
  // 0.
  EXPECT_EQ(json::to_text(*draft), R"({"versionNumber":4,"createdAt":"","episodeCount":0,"addedEpisodeCount":0,)"
                                   R"("removedEpisodeCount":0})");
  // Four elements fill the first four fields; the six left over keep their defaults.
  auto positional = json::from_text<DatasetVersion>(R"([3,"t","c",10])");
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  EXPECT_EQ(positional->episode_count, 10u);
  EXPECT_EQ(positional->committed_at, "t");

  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"createdAt":"c"})", "missing field `versionNumber`"},
      {R"({"versionNumber":1,"createdAt":null})", "invalid type: null, expected a string"},
      {R"({"versionNumber":1,"episodeCount":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"versionNumber":1,"addedEpisodeCount":null})", "invalid type: null, expected u64"},
      {R"([])", "invalid length 0, expected struct DatasetVersion with 10 elements"},
  };
  // Null is refused for defaulted fields: a default covers an absent key only.
  for (const auto& c : cases) {
    auto v = json::from_text<DatasetVersion>(c.body);
    ASSERT_FALSE(v.ok()) << c.body;
    EXPECT_EQ(v.error().message(), c.message) << c.body;
  }
}

TEST(DatasetVersionRecord, DetailFlattensTheVersionAndRefusesRepeatedKeys) {
  auto d = json::from_text<DatasetVersionDetail>(R"({"hasMissingRecordings":true,"versionNumber":2})");
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(json::to_text(*d), R"({"versionNumber":2,"createdAt":"","episodeCount":0,"addedEpisodeCount":0,)"
                               R"("removedEpisodeCount":0,"hasMissingRecordings":true})");
  auto absent = json::from_text<DatasetVersionDetail>(R"({"versionNumber":2})");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_missing_recordings);
  auto dup = json::from_text<DatasetVersionDetail>(R"({"versionNumber":2,"versionNumber":3})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().message(), "duplicate field `versionNumber`");
  // A record with a flattened part has no array form.
  EXPECT_FALSE(json::from_text<DatasetVersionDetail>(R"([2])").ok());
}

TEST(DatasetVersionTexts, PendingChangesAndSummaries) {
  EXPECT_EQ(pending_changes(2, 1, 3), "2 pending additions, 1 pending removal and 3 pending episode version updates");
  EXPECT_EQ(pending_changes(1, 0, 2), "1 pending addition and 2 pending episode version updates");
  EXPECT_EQ(pending_changes(0, 1, 0), "1 pending removal");
  EXPECT_EQ(pending_changes(0, 0, 0), "");

  // Empty braces zero all six counts, which selects the "matches" message with no commit hint.
  EXPECT_EQ(restore_summary({}, "ds", 3), "The draft matches version 3\n");
  EXPECT_EQ(restore_summary({1, 2, 0, 0, 0, 0}, "ds", 3),
            "Restored version 3 into the draft: 1 episode added, 2 removed\n" + commit_hint("ds"));
  // The fourth value, 2, is discarded_adds, so a "Discarded" line precedes the restore line.
  EXPECT_EQ(restore_summary({1, 2, 4, 2, 0, 0}, "ds", 3),
            "Discarded 2 pending additions\n"
            "Restored version 3 into the draft: 1 episode added, 2 removed, 4 changed\n" +
                commit_hint("ds"));

  auto reply =
      json::from_text<CommitResponse>(R"({"committed":{"versionNumber":3,"committedAt":"t","episodeCount":10,)"
                                      R"("addedEpisodeCount":2,"removedEpisodeCount":1},"editableVersionNumber":4})");
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ(committed_line(*reply),
            "Committed version 3 with 10 episodes (2 added, 1 removed); version 4 is now the draft\n");
  // A count set to 0 must print "0 changed", where the unset one above printed nothing. One
  // episode also checks the singular.
  reply->committed.changed_episode_count = 0;
  reply->editable_version_number.reset();
  reply->committed.episode_count = 1;
  EXPECT_EQ(committed_line(*reply), "Committed version 3 with 1 episode (2 added, 1 removed, 0 changed)\n");
  EXPECT_FALSE(json::from_text<CommitResponse>(R"({"editableVersionNumber":4})").ok());
}

}  // namespace
}  // namespace datasets::versions
