/*
 * Checks dataset JSON and user-facing text against exact expected strings. The record tests parse
 * literal JSON and write it back, so they pin wire names, defaults and field order together. The
 * text tests call the path and message helpers directly with small ids and counts, and need no
 * client or server.
 */
#include "commands/datasets/records.h"

#include <gtest/gtest.h>

#include "cli/kit.h"

namespace datasets {
namespace {

TEST(DatasetRecord, NullAndAbsentReadAsDefaultsAndWriteInDeclarationOrder) {
  // The keys come out of declaration order, with an unknown key and two nulls, so one parse covers
  // all three cases.
  auto d =
      json::from_text<Dataset>(R"({"updatedAt":"u","extra":1,"createdAt":"c","name":"n","projectId":"p","id":"d1",)"
                               R"("description":null,"creatorOrgMemberId":null})");
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_EQ(d->description, "");
  EXPECT_EQ(d->episode_count, 0);
  // Unset creator fields are left out of the written text, while the empty description and the
  // zero count stay in it.
  EXPECT_EQ(json::to_text(*d), R"({"id":"d1","projectId":"p","name":"n","description":"","episodeCount":0,)"
                               R"("createdAt":"c","updatedAt":"u"})");
  d->creator_api_key_id = "k";
  EXPECT_NE(json::to_text(*d).find(R"("episodeCount":0,"creatorApiKeyId":"k","createdAt")"), std::string::npos);
}

TEST(DatasetRecord, RefusesWrongShapes) {
  // The duplicate-key body also lacks required fields, so its expected message pins that the
  // repeat is reported before the missing ones.
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"id":"d","projectId":"p","name":"n","createdAt":"c","updatedAt":"u","episodeCount":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {R"({"id":"d","projectId":"p","name":"n","createdAt":"c","updatedAt":"u","episodeCount":"3"})",
       "invalid type: string \"3\", expected i64"},
      {R"({"id":"d","id":"e"})", "duplicate field `id`"},
      {R"({"id":"d","projectId":"p","name":"n","updatedAt":"u"})", "missing field `createdAt`"},
  };
  for (const auto& c : cases) {
    auto d = json::from_text<Dataset>(c.body);
    ASSERT_FALSE(d.ok()) << c.body;
    EXPECT_EQ(d.error().message(), c.message) << c.body;
  }
}

TEST(DatasetRecord, CreateReplyReadsFlatCounts) {
  auto r = json::from_text<CreateDatasetResponse>(R"({"id":"d1","added":2,"alreadyPresent":1})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->id, "d1");
  EXPECT_EQ(r->counts.added, 2u);
  EXPECT_EQ(r->counts.removed, 0u);
  EXPECT_EQ(r->counts.already_present, 1u);
  auto dup = json::from_text<CreateDatasetResponse>(R"({"id":"d1","added":2,"added":3})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().message(), "duplicate field `added`");
  EXPECT_FALSE(json::from_text<CreateDatasetResponse>(R"({"added":1})").ok());
}

TEST(DatasetTexts, PathsAndNotFoundLines) {
  // A slash or space in an id is percent-encoded, which keeps the id a single path segment.
  EXPECT_EQ(dataset_endpoint("a/b c"), "/v1/datasets/a%2Fb%20c");
  EXPECT_EQ(dataset_endpoint("Az0-._~"), "/v1/datasets/Az0-._~");
  EXPECT_EQ(cli::not_found("dataset", "a/b").stderr_text, "Dataset not found: a/b\n");
  EXPECT_EQ(version_not_found("d1", 3).stderr_text, "Version 3 of dataset d1 not found\n");
  EXPECT_EQ(dataset_or_version_not_found("d1", 3).stderr_text, "Dataset d1 not found, or it has no version 3\n");
  EXPECT_EQ(dataset_or_version_not_found("d1", 3).exit_code, 1);
}

TEST(DatasetTexts, MembershipSummaries) {
  auto reply = [](std::uint64_t a, std::uint64_t r, std::uint64_t u, std::uint64_t p) {
    return EpisodesPatchResponse{a, r, u, p};
  };
  EXPECT_EQ(additions(reply(0, 0, 0, 3)), "Added 0 episodes (3 already present)\n");
  EXPECT_EQ(additions(reply(2, 0, 0, 1)), "Added 2 episodes (1 already present)\n");
  EXPECT_EQ(additions(reply(1, 0, 0, 0)), "Added 1 episode\n");
  // Five distinct ids less three removed leaves two that were not in the draft.
  EXPECT_EQ(removals(reply(0, 3, 0, 0), {"a", "b", "c", "d", "e"}), "Removed 3 episodes (2 not in the draft)\n");
  // The repeated id counts once, so one removal leaves nothing to report as missing.
  EXPECT_EQ(removals(reply(0, 1, 0, 0), {"e1", "e1"}), "Removed 1 episode\n");
  // With more removals than ids the note is dropped, so the unsigned difference must not wrap
  // below zero.
  EXPECT_EQ(removals(reply(0, 5, 0, 0), {"e1"}), "Removed 5 episodes\n");
  EXPECT_EQ(updates(reply(0, 0, 0, 0), {"e1"}), "Updated 0 episodes (1 unchanged)\n");
  EXPECT_EQ(commit_hint("ds1"), "Run quorvane datasets commit ds1 to commit the draft as a new version.\n");
  // An id with shell characters is quoted, so the printed command can be pasted as it stands.
  EXPECT_EQ(commit_hint("d$(x) 1"), "Run quorvane datasets commit 'd$(x) 1' to commit the draft as a new version.\n");
}

}  // namespace
}  // namespace datasets
