/*
 * Checks how sessions are read from JSON, written back and shown as table cells, and which keys
 * the request bodies carry. Record cases go through read_shown, which gives one string: the JSON
 * written back, then the cells in brackets, or "error: " and the reader's message. One comparison
 * therefore covers the reader, the writer and the cells, including Session::device_cell and
 * properties_cell. Request bodies are only encoded, and the session path is compared as plain
 * text.
 */
#include "commands/sessions/records.h"
#include "support/record_reading.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sessions {
namespace {

using qvtest::read_shown;

// A session has eleven keys but ten cells, because recordings has no cell of its own. The cells
// run id, key, project, device, created, updated, recordingCount, start, end, properties, so an
// empty pair of brackets can be traced to its field by position.
TEST(SessionRecord, ReadsByItsNullRulesAndWritesBackOnlyWhatItHolds) {
  const struct {
    const char* text;
    // A successful read gives JSON, one blank and the cells; a refusal gives "error: " and the
    // message, with no JSON or cells.
    const char* expected;
  } cases[] = {
      // The bare minimum: every optional key left out, the device cell "-".
      {R"({"id":"s1","createdAt":"c","updatedAt":"u"})",
       R"({"id":"s1","createdAt":"c","updatedAt":"u"} [s1][][][-][c][u][][][][])"},
      // Null reads as absent in device, the recording window, recordingCount and properties (key,
      // projectId and recordings refuse it, below); unknown keys dropped; an empty recordings list
      // and an empty properties object, and a count of 0 that still prints.
      {R"({"id":"s1","device":null,"createdAt":"c","updatedAt":"u","recordings":[],"recordingCount":0,)"
       R"("recordingStart":null,"recordingEnd":null,"properties":{},"extra":{"x":[1]}})",
       R"({"id":"s1","createdAt":"c","updatedAt":"u","recordingCount":0,"properties":{}} [s1][][][-][c][u][0][][][{}])"},
      {R"({"id":"s1","createdAt":"c","updatedAt":"u","properties":null,"recordingCount":null})",
       R"({"id":"s1","createdAt":"c","updatedAt":"u"} [s1][][][-][c][u][][][][])"},
      // Everything, keys out of order; properties sorted, numbers kept as integer or double.
      {R"({"properties":{"b":"x","a":3600.0,"c":[true,null],"d":-2},"recordingEnd":"e","recordingStart":"s",)"
       R"("recordingCount":2,"recordings":[{"end":"e1","id":"r1","path":"p/1","start":"s1","x":1},{"id":"r2"}],)"
       R"("updatedAt":"u","createdAt":"c","device":{"id":"d1","name":"rover"},"projectId":"p","key":"k","id":"s1"})",
       R"({"id":"s1","key":"k","projectId":"p","device":{"name":"rover","id":"d1"},"createdAt":"c","updatedAt":"u",)"
       R"("recordings":[{"id":"r1","path":"p/1","start":"s1","end":"e1"},{"id":"r2"}],"recordingCount":2,)"
       R"("recordingStart":"s","recordingEnd":"e","properties":{"a":3600.0,"b":"x","c":[true,null],"d":-2}})"
       R"( [s1][k][p][rover (d1)][c][u][2][s][e][{"a":3600.0,"b":"x","c":[true,null],"d":-2}])"},
      // The device cell: the name alone for an empty id, a blank before "(d1)" for an empty name.
      {R"({"id":"s","createdAt":"c","updatedAt":"u","device":{"name":"rover","id":""}})",
       R"({"id":"s","device":{"name":"rover","id":""},"createdAt":"c","updatedAt":"u"} [s][][][rover][c][u][][][][])"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","device":{"name":"","id":"d1"}})",
       R"({"id":"s","device":{"name":"","id":"d1"},"createdAt":"c","updatedAt":"u"} [s][][][ (d1)][c][u][][][][])"},
      // The array form: defaults after the sixth element, refused before it.
      {R"(["s","k","p",null,"c","u"])",
       R"({"id":"s","key":"k","projectId":"p","createdAt":"c","updatedAt":"u"} [s][k][p][-][c][u][][][][])"},
      {R"(["s","k","p",null,"c"])", "error: invalid length 5, expected struct Session with 11 elements"},
      {R"("s")", "error: invalid type: string \"s\", expected struct Session"},
      // Refusals that fail the whole reply.
      {R"({"id":"s","key":null,"createdAt":"c","updatedAt":"u"})", "error: invalid type: null, expected a string"},
      {R"({"id":"s","projectId":null,"createdAt":"c","updatedAt":"u"})",
       "error: invalid type: null, expected a string"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","recordings":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"id":"s","updatedAt":"u"})", "error: missing field `createdAt`"},
      {R"({"updatedAt":"u"})", "error: missing field `id`"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","key":"a","key":"b"})", "error: duplicate field `key`"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","recordingCount":-1})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","recordingCount":1.5})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","device":{"name":"n"}})", "error: missing field `id`"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","recordings":[{"path":"p"}]})", "error: missing field `id`"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","recordings":[{"id":"r","path":null}]})",
       "error: invalid type: null, expected a string"},
      {R"({"id":"s","createdAt":"c","updatedAt":"u","properties":[1]})",
       "error: invalid type: sequence, expected a map"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed text tells which
  // input failed.
  for (const auto& c : cases) EXPECT_EQ(read_shown<Session>(c.text), c.expected) << c.text;
}

// The JSON keeps path second, while the cells put it after start and end, so the two orders must
// not be merged.
TEST(SessionRecordingRecord, ShowsThePathLast) {
  EXPECT_EQ(read_shown<SessionRecording>(R"({"id":"r","path":"a/b","start":"s","end":"e"})"),
            R"({"id":"r","path":"a/b","start":"s","end":"e"} [r][s][e][a/b])");
  // In the array form one element fills id; the other three take their defaults, are left out of
  // the JSON and give empty cells.
  EXPECT_EQ(read_shown<SessionRecording>(R"(["r"])"), R"({"id":"r"} [r][][][])");
}

// A missing key reads as an empty string, but an explicit null fails the read, so the two are not
// interchangeable here.
TEST(CreateSessionResponseRecord, KeyIsOptionalButNeverNull) {
  // The unknown junk key is dropped even though its value is null.
  auto r = json::from_text<CreateSessionResponse>(R"({"id":"s","junk":null})");
  // ASSERT rather than EXPECT, because the next line reads through r and needs a value there.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->key, "");
  auto nulled = json::from_text<CreateSessionResponse>(R"({"id":"s","key":null})");
  ASSERT_FALSE(nulled.ok());
  EXPECT_EQ(nulled.error().message(), "invalid type: null, expected a string");
  // An empty array lacks the id, so it is refused with the length it had, 0, and the 2 elements
  // the record has.
  auto short_array = json::from_text<CreateSessionResponse>(R"([])");
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().message(), "invalid length 0, expected struct CreateSessionResponse with 2 elements");
}

// Empty strings, lists and properties that were never set leave their keys out, so an untouched
// request encodes as an empty object. The encoded body ends in a newline.
TEST(SessionRequestBodies, WriteOnlyWhatWasGiven) {
  CreateSessionRequest none;
  EXPECT_EQ(*json::encode(none), "{}\n");
  CreateSessionRequest all;
  all.device_id = "d";
  all.key = "k";
  all.project_id = "p";
  all.recording_ids = {"r1", "r2"};
  // Given as b then a, but expected as a then b: properties are written in key order, not in the
  // order they were listed.
  all.properties = custom_properties::Properties{{"b", 1}, {"a", "x"}};
  EXPECT_EQ(*json::encode(all),
            R"({"deviceId":"d","key":"k","projectId":"p","recordingIds":["r1","r2"],"properties":{"a":"x","b":1}})"
            "\n");

  // The key's three states: absent, removed (null) and set.
  PatchSessionRequest patch;
  EXPECT_EQ(*json::encode(patch), "{}\n");
  // This fills the outer optional with an empty inner one, which is written as null. Assigning
  // std::nullopt to patch.key would clear the outer one instead, and the key would vanish from the
  // body.
  patch.key.emplace(std::nullopt);
  EXPECT_EQ(*json::encode(patch), "{\"key\":null}\n");
  patch.key.emplace("K");
  // A null property is a value of its own and is written as null, not left out.
  patch.properties = custom_properties::Properties{{"a", nullptr}};
  EXPECT_EQ(*json::encode(patch), "{\"key\":\"K\",\"properties\":{\"a\":null}}\n");

  // The first list holds the ids to add and the second those to remove; the empty one leaves its
  // key out of the body.
  PatchSessionRecordingsRequest add{{"r"}, {}};
  EXPECT_EQ(*json::encode(add), "{\"addRecordingIds\":[\"r\"]}\n");
  PatchSessionRecordingsRequest remove{{}, {"r"}};
  EXPECT_EQ(*json::encode(remove), "{\"removeRecordingIds\":[\"r\"]}\n");
}

TEST(SessionPath, EncodesTheIdOrKeyAsOneSegment) {
  // The slash has to become %2F, or the id would split into two path segments.
  EXPECT_EQ(session_path("a b/c"), "/v1/sessions/a%20b%2Fc");
  EXPECT_EQ(session_path("-._~"), "/v1/sessions/-._~");
  // Encoding works byte by byte: the two UTF-8 bytes C3 and A9 give %C3%A9.
  EXPECT_EQ(session_path("k\xC3\xA9"), "/v1/sessions/k%C3%A9");
}

}  // namespace
}  // namespace sessions
