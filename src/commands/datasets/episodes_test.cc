/*
 * Decodes dataset episodes from literal JSON and checks the membership cells, the key order when
 * written back, the decoding error messages and the empty page.
 */
#include "commands/datasets/episodes.h"

#include <gtest/gtest.h>

namespace datasets {
namespace {

// Has neither recordings nor custom properties, which is why the fifth and the last expected cells
// are empty.
const char* kEpisode = R"({"id":"e1","version":2,"latestVersion":3,"projectId":"p","startTime":"s","endTime":"t",)"
                       R"("createdAt":"c"})";

TEST(DatasetEpisodeRecord, NestedEpisodeAndMembershipCells) {
  // The keys are out of declaration order and zzz is unknown: decoding must accept both, and read
  // the null flag as unset.
  auto d = json::from_text<DatasetEpisode>(std::string(R"({"episode":)") + kEpisode +
                                           R"(,"hasMissingRecordings":null,"addedInVersion":4,"addedAt":"a","zzz":1})");
  ASSERT_TRUE(d.ok()) << d.error().text();
  EXPECT_FALSE(d->has_missing_recordings);
  // Eleven cells: the table's twelfth column, Missing Recordings, is not among them.
  EXPECT_EQ(d->membership_fields(), (std::vector<std::string>{"e1", "p", "s", "t", "", "a", "4", "c", "2", "3", ""}));
  const std::string text = json::to_text(*d);
  // rfind from position 0 that returns 0 is a starts-with test, so only the beginning of the text
  // is fixed.
  EXPECT_EQ(text.rfind(R"({"addedAt":"a","addedInVersion":4,"episode":{"id":"e1")", 0), 0u) << text;

  struct Case {
    std::string body;
    const char* message;
  } cases[] = {
      {R"({"addedAt":"a","addedInVersion":1})", "missing field `episode`"},
      {std::string(R"({"addedAt":"a","addedInVersion":1.5,"episode":)") + kEpisode + "}",
       "invalid type: floating point `1.5`, expected i64"},
      {std::string(R"({"addedAt":null,"addedInVersion":1,"episode":)") + kEpisode + "}",
       "invalid type: null, expected a string"},
      {R"({"addedAt":"a","addedInVersion":1,"episode":{"id":"e1"}})", "missing field `version`"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<DatasetEpisode>(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message(), c.message) << c.body;
  }
  // A missing episodes key gives an empty list, but an explicit null is an error.
  auto page = json::from_text<DatasetEpisodeListResponse>("{}");
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->episodes.empty());
  EXPECT_FALSE(json::from_text<DatasetEpisodeListResponse>(R"({"episodes":null})").ok());
}

}  // namespace
}  // namespace datasets
