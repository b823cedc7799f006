/*
 * Pins how an episode is read from JSON, written back and shown as table, CSV and JSON output.
 * Most tests build a text from the shortest valid episode plus some extra keys, deserialize it,
 * then compare cells, serialized text or the refusal message. Exact strings are compared, so a
 * change in key order, cell order or error wording fails here.
 */
#include "episode/record.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/records.h"
#include "support/episode_replies.h"

namespace episodes {
namespace {

using ::testing::HasSubstr;

// The required keys in declaration order and compact form. The first test depends on that, since
// it expects the written record to equal this text inside braces.
constexpr std::string_view kRequired = testing::kShortEpisodeFields;
// Extra keys are passed without a comma at either end, and an empty text gives the shortest valid
// episode.
std::string object(std::string_view extra) { return testing::short_episode_json(extra); }
using testing::refusal;

TEST(EpisodeRecord, RequiredKeysOnlyWriteBackInDeclarationOrder) {
  auto e = Episode::deserialize(object(""));
  ASSERT_TRUE(e.ok()) << e.error().text();
  std::string out;
  e->serialize(out);
  EXPECT_EQ(out, "{" + std::string(kRequired) + "}");
  const auto cells = records::row_of(*e);
  // Cells follow `table_columns`, not the JSON order, which is why "c" comes before the versions 2
  // and 3. The three empty cells are the absent recordings, properties and missing-recordings
  // flag.
  EXPECT_EQ(cells, (std::vector<std::string>{"e1", "p", "s", "t", "", "c", "2", "3", "", ""}));
}

TEST(EpisodeRecord, OptionalPartsAndTheirCells) {
  // One text covers several reader rules. `skipped` and `size` are unknown keys and must be
  // ignored, even when nested. The key `b` comes twice, so its later value 2 must win.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes back unchanged only if
  // integers are not read as floating point.
  const std::string text =
      object(R"("skipped":{"deep":[1,{"x":null}]},"properties":{"b":1,"a":{"z":true,"y":[]},"C":"x","b":2},)"
             R"("creationContext":{"q":"w","a":9007199254740993},"recordings":[)"
             R"({"id":"r1","deviceId":"d","available":true,"size":4},)"
             R"({"id":"r2","path":"p2","location":{"path":"k","bucket":"b"},"start":"1","end":"2","deviceId":""},)"
             R"({"id":"r1","location":null}],"hasMissingRecordings":false)");
  auto e = Episode::deserialize(text);
  ASSERT_TRUE(e.ok()) << e.error().text();
  // Byte order puts "C" (0x43) before "a" (0x61), and nested objects are sorted as well: `y`
  // before `z`.
  EXPECT_EQ(e->property_cell(), R"({"C":"x","a":{"y":[],"z":true},"b":2})");
  EXPECT_EQ(e->recording_ids(), "r1,r2,r1");
  // Index 9 is the last column, Missing Recordings. A false flag shows as "false", unlike an
  // absent one, which leaves the cell empty.
  EXPECT_EQ(records::row_of(*e)[9], "false");
  std::string out;
  e->serialize(out);
  // Empty `path`, `start` and `end` are written as "", but an empty `deviceId` is left out, as r2
  // shows. The null location of the last recording is dropped, and the unknown keys do not come
  // back.
  EXPECT_EQ(out, R"({"id":"e1","version":2,"latestVersion":3,"properties":{"C":"x","a":{"y":[],"z":true},"b":2},)"
                 R"("creationContext":{"a":9007199254740993,"q":"w"},"projectId":"p","startTime":"s",)"
                 R"("endTime":"t","recordings":[{"id":"r1","path":"","start":"","end":"","deviceId":"d",)"
                 R"("available":true},{"id":"r2","path":"p2","location":{"bucket":"b","path":"k"},)"
                 R"("start":"1","end":"2","available":false},{"id":"r1","path":"","start":"",)"
                 R"("end":"","available":false}],"hasMissingRecordings":false,"createdAt":"c"})");
}

TEST(EpisodeRecord, NullOptionalPartsAreAbsentAndEmptyOnesStay) {
  auto nulls = Episode::deserialize(
      object(R"("properties":null,"creationContext":null,"recordings":null,"hasMissingRecordings":null)"));
  ASSERT_TRUE(nulls.ok()) << nulls.error().text();
  // Whole-record equality shows that a null optional part leaves no trace: it equals an episode
  // that never had the key.
  EXPECT_EQ(*nulls, *Episode::deserialize(object("")));

  auto empty = Episode::deserialize(object(R"("properties":{},"recordings":[],"hasMissingRecordings":true)"));
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  // Empty properties show as "{}", but empty recordings give the same blank cell as absent ones.
  // Only the JSON below tells those two apart.
  EXPECT_EQ(empty->property_cell(), "{}");
  EXPECT_EQ(empty->recording_ids(), "");
  EXPECT_EQ(records::row_of(*empty)[9], "true");
  std::string out;
  empty->serialize(out);
  EXPECT_THAT(out, HasSubstr(R"("properties":{},)"));
  EXPECT_THAT(out, HasSubstr(R"("recordings":[],"hasMissingRecordings":true,)"));
}

TEST(EpisodeRecord, ReaderRefusals) {
  const std::string required(kRequired);
  // Reading stops at the first bad value, so many texts can leave out required keys and still get
  // a type message. When several keys are missing, the first in declaration order is named. The
  // first case cuts 10 characters, the length of `"id":"e1",`, to place `id` at both ends. In the
  // positional case `["e",1,1]`, positions 3 and 4 are optional, so position 5, `projectId`, gives
  // "invalid length 5".
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"id":"e1",)" + required.substr(10) + R"(,"id":"e1"})", "duplicate field `id`"},
      {R"({"id":"e","version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t"})",
       "missing field `createdAt`"},
      {R"({"version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t"})", "missing field `id`"},
      {R"({"ID":"e","project_id":"p","version":1,"latestVersion":1,"startTime":"s","endTime":"t","createdAt":"c"})",
       "missing field `id`"},
      {R"({"id":"e","version":2147483648,"latestVersion":1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"e","version":3.0})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"id":"e","version":"3"})", "invalid type: string \"3\", expected i32"},
      {R"({"id":3})", "invalid type: integer `3`, expected a string"},
      {R"({"id":"e","startTime":null})", "invalid type: null, expected a string"},
      {R"({"properties":[1]})", "invalid type: sequence, expected a map"},
      {R"({"hasMissingRecordings":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"recordings":[null]})", "invalid type: null, expected struct EpisodeRecording"},
      {R"({"recordings":[{"path":"p"}]})", "missing field `id`"},
      {R"({"recordings":[{"id":"r","path":null}]})", "invalid type: null, expected a string"},
      {R"({"recordings":[{"id":"r","available":null}]})", "invalid type: null, expected a boolean"},
      {R"({"recordings":[{"id":"r","start":1}]})", "invalid type: integer `1`, expected a string"},
      {R"({"recordings":[{"id":"r","path":"a","path":"a"}]})", "duplicate field `path`"},
      {R"({"recordings":[{"Id":"r"}]})", "missing field `id`"},
      {R"({"recordings":[{"id":"r","location":{"path":"p"}}]})", "missing field `bucket`"},
      {R"({"recordings":[[]]})", "invalid length 0, expected struct EpisodeRecording with 7 elements"},
      {R"("e")", "invalid type: string \"e\", expected struct Episode"},
      // Short positional forms name the first required position without a value.
      {R"(["e",1,1])", "invalid length 5, expected struct Episode with 11 elements"},
      {R"(["e",1,1,null,null,"p","s","t",null,null])", "invalid length 10, expected struct Episode with 11 elements"},
      {R"(["e",1,1,null,null,"p","s","t",null,null,"c",1])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<Episode>(c.text), c.message) << c.text;

  // 2147483647 is the largest 32-bit value, one below the number refused above. A negative
  // version, empty texts and a time that is no time are all accepted, because the reader checks
  // types and not meaning.
  auto max = Episode::deserialize(R"({"id":"e","version":2147483647,"latestVersion":-1,"projectId":"",)"
                                  R"("startTime":"not a time","endTime":"","createdAt":""})");
  ASSERT_TRUE(max.ok()) << max.error().text();
  EXPECT_EQ(records::row_of(*max)[6], "2147483647");
  EXPECT_EQ(records::row_of(*max)[7], "-1");
  EXPECT_EQ(records::row_of(*max)[2], "not a time");
}

TEST(EpisodeRecord, ReadsFromAHeldValueByTheSameRules) {
  const std::string text = object(R"("recordings":[{"id":"r","location":null}],"properties":{"k":[1]})");
  auto held = json::parse_held(text);
  ASSERT_TRUE(held.ok());
  auto from_held = Episode::deserialize(*held);
  ASSERT_TRUE(from_held.ok()) << from_held.error().text();
  // The text path serves as the reference: both ways of reading must give equal records.
  EXPECT_EQ(*from_held, *Episode::deserialize(text));

  // The helper already supplies `createdAt`, so this text has it twice. Parsing to a held value
  // succeeds and the repeat is refused only when the episode is read, so the held value must keep
  // both entries.
  auto twice = json::parse_held(object(R"("createdAt":"c")"));
  ASSERT_TRUE(twice.ok());
  auto refused = Episode::deserialize(*twice);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "duplicate field `createdAt`");
}

TEST(EpisodeRecord, RendersTableCsvAndJson) {
  auto e = Episode::deserialize(object(R"("properties":{"b":1,"a":2,"C":3})"));
  ASSERT_TRUE(e.ok());
  std::vector<Episode> page{*e};
  // The cursor "n" leaves no mark in the CSV text on stdout. The properties cell contains commas
  // and quotes, so it is quoted and its inner quotes are doubled.
  auto csv = records::format_list_output(page, output::Format::csv, records::NextCursor::present("n"));
  EXPECT_EQ(csv.stdout_text,
            "ID,Project ID,Start Time,End Time,Recordings,Created At,Version,Latest Version,"
            "Custom Properties,Missing Recordings\n"
            "e1,p,s,t,,c,2,3,\"{\"\"C\"\":3,\"\"a\"\":2,\"\"b\"\":1}\",\n");
  // JSON output wraps the page in `data` and writes the cursor beside it; a cursor that is present
  // but holds no value becomes null.
  auto json = records::format_list_output(page, output::Format::json, records::NextCursor::present({}));
  EXPECT_EQ(json.stdout_text, R"({"data":[{"id":"e1","version":2,"latestVersion":3,"properties":{"C":3,"a":2,"b":1},)"
                              R"("projectId":"p","startTime":"s","endTime":"t","createdAt":"c"}],"nextCursor":null})"
                              "\n");
}

}  // namespace
}  // namespace episodes
