// The episode endpoints' replies, queries and bodies as they read and write, and the path of one.
#include "commands/episodes/records.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/form.h"
#include "commands/episodes/versions.h"
#include "support/episode_replies.h"

namespace episodes {
namespace {

// The given text is passed on to the shared short episode object; an empty text adds nothing to
// it.
std::string object(std::string_view extra) { return testing::short_episode_json(extra); }
using testing::refusal;

TEST(EpisodeRecord, OneBadEpisodeFailsTheWholeList) {
  // A sound episode comes first and one with only an id second, so the refusal shows that the good
  // one is not returned on its own.
  const std::string good = object("");
  EXPECT_EQ(refusal<EpisodeListResponse>(R"({"episodes":[)" + good + R"(,{"id":"x"}]})"), "missing field `version`");
  EXPECT_EQ(refusal<EpisodeListResponse>(R"({"episodes":null})"), "invalid type: null, expected a sequence");
  // An absent `episodes` reads as an empty list because the field is marked defaulted; that does
  // not cover an explicit null, refused above. The unknown key beside it is skipped.
  auto absent = json::from_text<EpisodeListResponse>(R"({"nextCursor":"n"})");
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent->episodes.empty());
}

TEST(EpisodeReplies, CreateAndEditReplies) {
  auto created = json::from_text<CreateEpisodesResponse>(R"({})");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created->episodes.empty());
  // A record also reads from an array, its elements taken in json_fields order: the outer array is
  // the response, the next its episodes, and ["e",false] one entry with id "e" and created false.
  auto positional = json::from_text<CreateEpisodesResponse>(R"([[["e",false]]])");
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  EXPECT_EQ(positional->episodes[0].id, "e");
  // The C++ default of `created` does not stand in for a missing key; only a field marked
  // defaulted may be absent.
  EXPECT_EQ(refusal<CreateEpisodesResponse>(R"({"episodes":[{"id":"e"}]})"), "missing field `created`");
  EXPECT_EQ(refusal<CreateEpisodesResponse>(R"({"episodes":[{"id":"e","created":null}]})"),
            "invalid type: null, expected a boolean");
}

TEST(EpisodeRequests, QueriesAndBodiesLeaveOutWhatIsNotGiven) {
  // A query that cannot be turned into pairs yields its error text, so the comparison below fails
  // with the reason in view.
  auto query = [](const auto& q) {
    auto pairs = form::pairs_of(q);
    return pairs.ok() ? form::serialize(*pairs) : pairs.error();
  };
  EXPECT_EQ(query(EpisodeListQuery{}), "limit=50");
  // For an optional, being set decides, not its content: "" and false are sent here, while unset
  // ones and empty plain strings drop out.
  EpisodeListQuery empties;
  empties.cursor = "";
  empties.properties_query = "";
  empties.has_missing_recordings = false;
  EXPECT_EQ(query(empties), "cursor=&hasMissingRecordings=false&limit=50&propertiesQuery=");
  EXPECT_EQ(query(EpisodeGetQuery{}), "");
  EXPECT_EQ(query(EpisodeGetQuery{3, "recordings"}), "version=3&include=recordings");
  EXPECT_EQ(query(VersionsQuery{}), "limit=50");

  // The empty input shrinks to {} since its strings and recordings are omitted when empty and its
  // optionals are unset; projectId has no such mark and stays.
  EXPECT_EQ(json::to_text(CreateEpisodesRequest{"", {EpisodeInput{}}}), R"({"projectId":"","episodes":[{}]})");
  EpisodeInput input{"ev", {}, "", "", std::map<std::string, json::Any>{}};
  EXPECT_EQ(json::to_text(input), R"({"eventId":"ev","properties":{}})");

  edit::EpisodePatch patch;
  // A null inside the map must reach the platform, as it asks for the property's removal; only an
  // unset map is left out.
  patch.properties = std::map<std::string, json::Any>{{"k", nullptr}};
  EXPECT_EQ(json::to_text(patch), R"({"properties":{"k":null}})");
  // Start from a fresh patch so that the properties set above do not show up in the next body.
  patch = {};
  patch.recordings = edit::RecordingChanges{{}, {"r"}};
  EXPECT_EQ(json::to_text(patch), R"({"recordings":{"remove":["r"]}})");
  EXPECT_EQ(json::to_text(edit::EpisodePatch{}), "{}");
}

TEST(EpisodePaths, Endpoint) {
  // The slash becomes %2F so that the id stays a single segment, and the space becomes %20, not a
  // plus sign.
  EXPECT_EQ(episode_endpoint("a/b c"), "/v1/episodes/a%2Fb%20c");
  EXPECT_EQ(episode_endpoint(".."), "/v1/episodes/..");
}

}  // namespace
}  // namespace episodes
