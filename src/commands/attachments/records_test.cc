/*
 * Checks how an attachment is read from JSON and written back as JSON and table cells, and how a
 * list query turns into name and value pairs. Record cases pass through one helper that yields
 * either both renderings or the error as a single string, so good and bad input share one table.
 * No platform or command is involved.
 */
#include "commands/attachments/records.h"

#include <string>

#include <gtest/gtest.h>

#include "api/form.h"

namespace attachments {
namespace {

// Success gives the JSON, a space and then every cell in brackets, so an empty cell shows as `[]`.
// An error loses its position, which would otherwise change with the length of each input.
std::string read_shown(std::string_view text) {
  auto r = json::from_text<Attachment>(text);
  if (!r) {
    std::string m = r.error().message();
    return "error: " + m.substr(0, m.find(" at line"));
  }
  std::string out = json::to_text(*r) + " ";
  for (const auto& cell : records::row_of(*r)) out += "[" + cell + "]";
  return out;
}

// The object is left open after the fingerprint, so a non-empty `extra` has to start with a comma.
std::string with(std::string_view extra) {
  return std::string(R"({"id":"a","recordingId":"r","siteId":"s","name":"n","mediaType":"m",)"
                     R"("logTime":"2024-01-01T00:00:00.5+02:00","createTime":"c","crc":18446744073709551615,)"
                     R"("size":-5,"fingerprint":"f")") +
         std::string(extra) + "}";
}

// The numbers sit on the edges of their types: 18446744073709551615 is the largest u64 and is kept
// exactly, while 9223372036854775808 is one more than an i64 can hold and fails. An unknown key is
// skipped even when its value is an object, but a repeated known key is an error.
TEST(AttachmentRecord, ReadsItsTwelveKeysAndWritesTheOptionalOnesOnlyWhenPresent) {
  const std::string base_json =
      R"({"id":"a","recordingId":"r","siteId":"s","name":"n","mediaType":"m","logTime":"2024-01-01T00:00:00.5+02:00",)"
      R"("createTime":"c","crc":18446744073709551615,"size":-5,"fingerprint":"f")";
  // Stops after ten cells; each case adds the last two for the optionals.
  const std::string base_cells = "[a][r][s][n][m][2024-01-01T00:00:00.5+02:00][c][18446744073709551615][-5][f]";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {with(""), base_json + "} " + base_cells + "[][]"},
      {with(R"(,"dataOffset":null,"lakePath":null,"future":{"x":1})"), base_json + "} " + base_cells + "[][]"},
      {with(R"(,"dataOffset":0,"lakePath":"lake/p")"),
       base_json + R"(,"dataOffset":0,"lakePath":"lake/p"} )" + base_cells + "[0][lake/p]"},
      {with(R"(,"crc":1)"), "error: duplicate field `crc`"},
      {R"({"id":"a","recordingId":"r","siteId":"s","name":"n","mediaType":"m","logTime":"l","createTime":"c",)"
       R"("crc":-1,"size":1,"fingerprint":"f"})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","recordingId":"r","siteId":"s","name":"n","mediaType":"m","logTime":"l","createTime":"c",)"
       R"("crc":1.5,"size":1,"fingerprint":"f"})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"a","recordingId":"r","siteId":"s","name":"n","mediaType":"m","logTime":"l","createTime":"c",)"
       R"("crc":1,"size":9223372036854775808,"fingerprint":"f"})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","recordingId":"r","siteId":"s","name":"n","mediaType":"m","logTime":"l","createTime":"c","crc":1,"size":1})",
       "error: missing field `fingerprint`"},
      {R"({"id":"a","recordingId":"r","siteId":null,"name":"n"})", "error: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_shown(c.text), c.expected) << c.text;
}

TEST(AttachmentListQuery, WritesTheLimitAlwaysAndTheRestOnlyWhenSet) {
  // Pairs are joined without URL encoding, so "dev name" keeps its space here.
  auto pairs = [](const AttachmentListQuery& q) {
    auto p = form::pairs_of(q);
    std::string out;
    for (const auto& [k, v] : p.value()) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
  };
  EXPECT_EQ(pairs(AttachmentListQuery{}), "limit=50");
  // Filled by position in the order of declaration. The offset of -1 must appear, since only 0
  // counts as unset.
  AttachmentListQuery all{"d", "dev name", 7, -1, "p", "r", "s", "logTime", "desc"};
  EXPECT_EQ(pairs(all),
            "deviceId=d&deviceName=dev name&limit=7&offset=-1&projectId=p&recordingId=r&siteId=s&sortBy=logTime&"
            "sortOrder=desc");
}

}  // namespace
}  // namespace attachments
