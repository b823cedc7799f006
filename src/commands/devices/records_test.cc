// The device records: how they read and print, and the bodies and queries they make.
#include "commands/devices/records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/form.h"
#include "commands/devices/property_intervals.h"
#include "json/any.h"
#include "support/record_reading.h"

namespace devices {
namespace {

using qvtest::read_shown;

// Pins the exact text that the device records read and produce. The first test feeds JSON to
// Device and compares one string holding the record written back and its table cells, or the read
// error. The other two fill request and query structs by hand and compare the encoded body or form
// text. Since whole strings are compared, a change in field order, omission rules or number format
// shows up here.
TEST(DeviceRecord, ReadsByItsNullRulesAndWritesBackItsOwnKeys) {
  const struct {
    // The array texts show reading by position: six elements are enough because projectId is the
    // sixth field and the four after it are optional, while five stop short of it and fail.
    const char* text;
    // The JSON written back, a space, then ten bracketed cells in column order. An unknown key
    // such as siteId is gone from both parts.
    const char* expected;
  } cases[] = {
      {R"({"id":"d1","name":"n","projectId":"p"})",
       R"({"id":"d1","name":"n","properties":null,"projectId":"p"} [d1][n][][][][p][][][][])"},
      {R"({"id":"d1","name":"n","projectId":"","properties":null,"createdAt":null,"enabled":null,"siteId":"s"})",
       R"({"id":"d1","name":"n","properties":null,"projectId":""} [d1][n][][][][][][][][])"},
      {R"({"updatedAt":"u","autoDeleteAfterImport":true,"retainRecordingsSeconds":3600.0,"enabled":false,)"
       R"("remoteAccessEnabled":true,"createdAt":"c","projectId":"p","properties":{"b":1,"a":[2]},"name":"n","id":"d1"})",
       R"({"id":"d1","name":"n","properties":{"a":[2],"b":1},"createdAt":"c","updatedAt":"u","projectId":"p",)"
       R"("enabled":false,"remoteAccessEnabled":true,"retainRecordingsSeconds":3600.0,"autoDeleteAfterImport":true})"
       R"( [d1][n][{"a":[2],"b":1}][c][u][p][false][true][3600.0][true])"},
      {R"({"id":"d","name":"n","projectId":"p","retainRecordingsSeconds":86400})",
       R"({"id":"d","name":"n","properties":null,"projectId":"p","retainRecordingsSeconds":86400} [d][n][][][][p][][][86400][])"},
      {R"({"id":"d","name":"n","projectId":"p","retainRecordingsSeconds":-1,"properties":"x"})",
       R"({"id":"d","name":"n","properties":"x","projectId":"p","retainRecordingsSeconds":-1} [d][n]["x"][][][p][][][-1][])"},
      {R"({"id":"d","name":"n","projectId":"p","retainRecordingsSeconds":1.5})",
       R"({"id":"d","name":"n","properties":null,"projectId":"p","retainRecordingsSeconds":1.5} [d][n][][][][p][][][1.5][])"},
      {R"(["d","n",null,"",""," p"])",
       R"({"id":"d","name":"n","properties":null,"projectId":" p"} [d][n][][][][ p][][][][])"},
      {R"(["d","n",null,"",""])", "error: invalid length 5, expected struct Device with 10 elements"},
      {R"({"id":"d","name":"n","projectId":"p","retainRecordingsSeconds":"3600"})",
       "error: invalid type: string \"3600\", expected a number"},
      {R"({"id":"d","name":"n"})", "error: missing field `projectId`"},
      {R"({"id":"d","id":"e","name":"n","projectId":"p"})", "error: duplicate field `id`"},
      {R"({"id":"d","name":null,"projectId":"p"})", "error: invalid type: null, expected a string"},
      {R"({"id":"d","name":"n","projectId":"p","createdAt":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"id":"d","name":"n","projectId":"p","enabled":"true"})",
       "error: invalid type: string \"true\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_shown<Device>(c.text), c.expected) << c.text;
}

TEST(DeviceRequestBody, LeavesOutWhatIsNotGiven) {
  // Empty strings and unset optionals both count as not given, so nothing is left but the braces
  // and the newline that ends a body.
  DeviceRequest none;
  EXPECT_EQ(*json::encode(none), "{}\n");
  DeviceRequest disabled;
  // false is a given value: an optional is dropped for being unset, not for what it holds.
  disabled.enabled = false;
  EXPECT_EQ(*json::encode(disabled), "{\"enabled\":false}\n");
  DeviceRequest all;
  all.name = " r 2 ";
  all.project_id = "p";
  // Inserted as b, a but expected as a, b: properties are written with ascending keys, and a null
  // value keeps its key.
  all.properties = custom_properties::Properties{{"b", nullptr}, {"a", 1}};
  all.enabled = true;
  all.remote_access_enabled = false;
  // Zero must reach the body too, as it differs from leaving the setting out.
  all.retain_recordings_seconds = 0;
  all.auto_delete_after_import = true;
  EXPECT_EQ(*json::encode(all),
            R"({"name":" r 2 ","projectId":"p","properties":{"a":1,"b":null},"enabled":true,)"
            R"("remoteAccessEnabled":false,"retainRecordingsSeconds":0,"autoDeleteAfterImport":true})"
            "\n");
  DeviceRequest empty_properties;
  // emplace() makes the optional present but empty, which is written as {} instead of being
  // dropped.
  empty_properties.properties.emplace();
  EXPECT_EQ(*json::encode(empty_properties), "{\"properties\":{}}\n");
}

TEST(DeviceQueries, PairsInFieldOrderWithTheirOmissions) {
  DeviceListQuery q;
  EXPECT_EQ(form::serialize(*form::pairs_of(q)), "limit=50");
  q.offset = 100;
  q.project_id = "my project";
  // Present but empty, so "query=" is sent, while sort_by stays unset and leaves no pair.
  q.query = "";
  q.sort_order = "desc";
  // Form encoding turns the space in the project into "+".
  EXPECT_EQ(form::serialize(*form::pairs_of(q)), "limit=50&offset=100&projectId=my+project&query=&sortOrder=desc");
  EXPECT_EQ(form::serialize(*form::pairs_of(ProjectQuery{})), "");

  property_intervals::ListQuery iq;
  iq.start = "2024-01-01T00:00:00Z";
  // The colons of the time become %3A, and the untouched offset of 0 is left out.
  EXPECT_EQ(form::serialize(*form::pairs_of(iq)), "limit=50&start=2024-01-01T00%3A00%3A00Z");
  // A negative offset is passed on as it is; just 0 is dropped.
  iq.offset = -5;
  iq.end = "e";
  iq.query = "";
  // Here the pairs come out as end, limit, offset, query, start, whatever order the members were
  // set in.
  EXPECT_EQ(form::serialize(*form::pairs_of(iq)), "end=e&limit=50&offset=-5&query=&start=2024-01-01T00%3A00%3A00Z");
}

}  // namespace
}  // namespace devices
