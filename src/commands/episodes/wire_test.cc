/*
 * Pins the JSON and query-string forms of the episode requests and replies. Literal JSON is read
 * into the reply types and checked by field, by table cell or by the exact refusal text; requests
 * go the other way, from filled structs to text. The thread through both directions is the
 * difference between a value that is absent, one that is null and one that is empty. No test
 * contacts a server, and the tests share no mutable state, so their order does not matter.
 */
#include "commands/episodes/wire.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/form.h"
#include "commands/episodes/edit.h"
#include "commands/episodes/version.h"
#include "records/records.h"
#include "support/episode_replies.h"

namespace episodes {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kRequired = testing::kShortEpisodeFields;
std::string object(std::string_view extra) { return testing::short_episode_json(extra); }
using testing::refusal;

TEST(EpisodeRecord, OneBadEpisodeFailsTheWholeList) {
  const std::string good = object("");
  // The good episode comes first, so this shows that elements already read are dropped when a
  // later one fails.
  EXPECT_EQ(refusal<EpisodeListResponse>(R"({"episodes":[)" + good + R"(,{"id":"x"}]})"), "missing field `version`");
  EXPECT_EQ(refusal<EpisodeListResponse>(R"({"episodes":null})"), "invalid type: null, expected a sequence");
  // An absent list reads as empty, although an explicit null is refused above.
  auto absent = json::from_text<EpisodeListResponse>(R"({"nextCursor":"n"})");
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent->episodes.empty());
}

TEST(EpisodeVersionRecord, ReadsWritesAndCells) {
  // The unknown keys `x` and `y` are skipped at both levels, whatever their type. The first
  // version has a null member id and an empty key id, which the checks below tell apart.
  auto page = json::from_text<EpisodeVersionsResponse>(
      R"({"x":[{}],"versions":[{"changedFields":["startTime","properties","startTime"],"createdAt":"c",)"
      R"("version":-1,"creatorOrgMemberId":null,"creatorApiKeyId":"","y":{"z":1}},)"
      R"({"version":2,"createdAt":"any text","changedFields":[],"creatorOrgMemberId":"m"}]})");
  ASSERT_TRUE(page.ok()) << page.error().text();
  ASSERT_EQ(page->versions.size(), 2u);
  // Cells cannot show the difference: null and the empty string both give "". Repeated changed
  // fields stay, in the order received.
  EXPECT_EQ(records::row_of(page->versions[0]),
            (std::vector<std::string>{"-1", "c", "", "", "startTime,properties,startTime"}));
  EXPECT_EQ(records::row_of(page->versions[1]), (std::vector<std::string>{"2", "any text", "m", "", ""}));
  // JSON does keep the difference: the null member id is left out, while the empty key id is
  // written as "".
  EXPECT_EQ(
      json::to_text(page->versions[0]),
      R"({"version":-1,"createdAt":"c","creatorApiKeyId":"","changedFields":["startTime","properties","startTime"]})");
  EXPECT_EQ(json::to_text(page->versions[1]),
            R"({"version":2,"createdAt":"any text","creatorOrgMemberId":"m","changedFields":[]})");

  auto empty = json::from_text<EpisodeVersionsResponse>(R"({"versions":[]})");
  ASSERT_TRUE(empty.ok());
  auto table = records::format_list_output(empty->versions, output::Format::table, records::NextCursor::present({}));
  EXPECT_EQ(table.stdout_text, "No records found\n");
}

// The order of the checks shows in the messages. A bad value is refused as soon as it is read, so
// 2147483648, one above the i32 maximum, is reported although other fields are missing too.
// Records may also come as arrays in field order: [1,"c"] reports length 4 because the two creator
// ids may be absent, and the first required position without a value is index 4. "(read)" is what
// the helper gives for text that was accepted, here an array of all five.
TEST(EpisodeVersionRecord, ReaderRefusals) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"versions":[{"version":1,"createdAt":"c"}]})", "missing field `changedFields`"},
      {R"({"versions":[{"changedFields":[]}]})", "missing field `version`"},
      {R"({"versions":[{"version":1,"version":1,"createdAt":"c","changedFields":[]}]})", "duplicate field `version`"},
      {R"({"versions":[{"version":1,"CreatedAt":"c","created_at":"c","changedFields":[]}]})",
       "missing field `createdAt`"},
      {R"({"versions":[{"version":1,"createdAt":"c","changedFields":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"versions":[{"version":1,"createdAt":"c","changedFields":[1]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"versions":[{"version":2147483648}]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"versions":[{"version":3.0}]})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"versions":[{"version":"3"}]})", "invalid type: string \"3\", expected i32"},
      {R"({"versions":null})", "invalid type: null, expected a sequence"},
      {R"({"page":[]})", "missing field `versions`"},
      {R"([])", "invalid length 0, expected struct EpisodeVersionsResponse with 1 element"},
      {R"({"versions":[[1,"c"]]})", "invalid length 4, expected struct EpisodeVersion with 5 elements"},
      {R"({"versions":[[1,"c",null,"k",["f"]]]})", "(read)"},
      {R"(7)", "invalid type: integer `7`, expected struct EpisodeVersionsResponse"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<EpisodeVersionsResponse>(c.text), c.message) << c.text;
}

TEST(EpisodeReplies, CreateAndEditReplies) {
  auto created = json::from_text<CreateEpisodesResponse>(R"({})");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created->episodes.empty());
  // The outer array is the reply, its one element is the episode list, and ["e",false] is an
  // episode given by position as id and created.
  auto positional = json::from_text<CreateEpisodesResponse>(R"([[["e",false]]])");
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  EXPECT_EQ(positional->episodes[0].id, "e");
  EXPECT_EQ(refusal<CreateEpisodesResponse>(R"({"episodes":[{"id":"e"}]})"), "missing field `created`");
  EXPECT_EQ(refusal<CreateEpisodesResponse>(R"({"episodes":[{"id":"e","created":null}]})"),
            "invalid type: null, expected a boolean");
}

TEST(EpisodeRequests, QueriesAndBodiesLeaveOutWhatIsNotGiven) {
  // A failed encoding returns its error text, so a mismatch prints the cause instead of
  // dereferencing an empty result.
  auto query = [](const auto& q) {
    auto pairs = form::pairs_of(q);
    return pairs.ok() ? form::serialize(*pairs) : pairs.error();
  };
  EXPECT_EQ(query(EpisodeListQuery{}), "limit=50");
  // Empty strings and false count as given and are sent; a field is left out only while it is
  // unset.
  EpisodeListQuery empties;
  empties.cursor = "";
  empties.properties_query = "";
  empties.has_missing_recordings = false;
  EXPECT_EQ(query(empties), "cursor=&hasMissingRecordings=false&limit=50&propertiesQuery=");
  EXPECT_EQ(query(EpisodeGetQuery{}), "");
  EXPECT_EQ(query(EpisodeGetQuery{3, "recordings"}), "version=3&include=recordings");
  EXPECT_EQ(query(VersionsQuery{}), "limit=50");

  EXPECT_EQ(json::to_text(CreateEpisodesRequest{"", {EpisodeInput{}}}), R"({"projectId":"","episodes":[{}]})");
  // Bodies differ from queries here: the two empty strings are dropped, while an empty but present
  // properties map is still written as {}.
  EpisodeInput input{"ev", {}, "", "", std::map<std::string, json::Any>{}};
  EXPECT_EQ(json::to_text(input), R"({"eventId":"ev","properties":{}})");

  edit::EpisodePatch patch;
  // A null inside the map must survive as "k":null; dropping it like an unset field would lose the
  // change to that key.
  patch.properties = std::map<std::string, json::Any>{{"k", nullptr}};
  EXPECT_EQ(json::to_text(patch), R"({"properties":{"k":null}})");
  patch = {};
  // The empty first list is left out, so the body names just the removal.
  patch.recordings = edit::RecordingChanges{{}, {"r"}};
  EXPECT_EQ(json::to_text(patch), R"({"recordings":{"remove":["r"]}})");
  EXPECT_EQ(json::to_text(edit::EpisodePatch{}), "{}");
}

TEST(EpisodePaths, Endpoint) {
  // The slash becomes %2F and the space %20, which keeps the id within one path segment.
  EXPECT_EQ(episode_endpoint("a/b c"), "/v1/episodes/a%2Fb%20c");
  // Percent-encoding does not touch dots, and the builder returns such a path rather than refusing
  // it.
  EXPECT_EQ(episode_endpoint(".."), "/v1/episodes/..");
}

}  // namespace
}  // namespace episodes
