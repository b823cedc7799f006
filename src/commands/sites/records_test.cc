// Site and policy revision records: the read rules, the number kept as read, the request bodies.
#include "commands/sites/records.h"

#include <gtest/gtest.h>

namespace sites {
namespace {

// Feeds JSON text through the record codecs and compares what is written back, or the error, with
// one wanted string; sites that were read also have their retention table cell checked. The rows
// pin rules that are easy to break: `url` may be missing or empty but not null, an unknown member
// is dropped, and an array is read by field position. A retention of 18446744073709551616 is one
// past the unsigned 64-bit range, so it comes back as a double. Requests are only written, and
// paths only built.
TEST(SiteRecords, ReadRulesAndTheRetentionAsRead) {
  const struct {
    const char* reply;
    const char* json;  // the record written back, or the reading error
    const char* retain_cell;
  } cases[] = {
      {R"({"id":"s","name":"n","type":"edge"})", R"({"id":"s","name":"n","type":"edge"})", ""},
      {R"({"id":"s","name":"n","type":"edge","url":"","retainRecordingsSeconds":null,"orgId":"o"})",
       R"({"id":"s","name":"n","type":"edge"})", ""},
      {R"({"type":"self-hosted","url":"https://u","id":"s","name":"n","retainRecordingsSeconds":3600.0})",
       R"({"id":"s","name":"n","type":"self-hosted","url":"https://u","retainRecordingsSeconds":3600.0})", "3600.0"},
      {R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":3600})",
       R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":3600})", "3600"},
      {R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":0})",
       R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":0})", "0"},
      {R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":-5})",
       R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":-5})", "-5"},
      {R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":18446744073709551616})",
       R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":1.8446744073709552e19})",
       "1.8446744073709552e19"},
      {R"(["s","n","edge"])", R"({"id":"s","name":"n","type":"edge"})", ""},
      {R"({"id":"s","name":"n","type":"edge","url":null})", "invalid type: null, expected a string at line 1 column 45",
       ""},
      {R"({"id":"s","name":"n"})", "missing field `type` at line 1 column 21", ""},
      {R"({"id":"s","id":"t","name":"n","type":"edge"})", "duplicate field `id` at line 1 column 14", ""},
      {R"({"id":"s","name":"n","type":"edge","retainRecordingsSeconds":"3600"})",
       R"(invalid type: string "3600", expected a number at line 1 column 67)", ""},
      {"null", "invalid type: null, expected struct Site at line 1 column 4", ""},
      {R"({"id":"s","name":"n","type":"edge"} x)", "trailing characters at line 1 column 37", ""},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<Site>(c.reply);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().text(), c.json) << c.reply;
    if (r) {
      // Index 4 is the retention, fifth in Site::table_columns; adding or moving a column there
      // shifts it.
      EXPECT_EQ(records::row_of(*r)[4], c.retain_cell) << c.reply;
    }
  }
}

TEST(SiteRecords, RevisionsRequestsAndPaths) {
  // The revision is signed, so -1 is read, while 1.5 is refused and not rounded. A null policy
  // counts as present; only a missing member is an error.
  const std::pair<const char*, const char*> revisions[] = {
      {R"({"policy":{"rules":[],"a":1},"createdAt":"c","revision":3,"x":0})",
       R"({"revision":3,"createdAt":"c","policy":{"a":1,"rules":[]}})"},
      {R"({"revision":-1,"createdAt":"c","policy":null})", R"({"revision":-1,"createdAt":"c","policy":null})"},
      {R"({"revision":1.5,"createdAt":"c","policy":{}})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"revision":1,"createdAt":"c"})", "missing field `policy`"},
  };
  for (const auto& [text, want] : revisions) {
    auto r = json::from_text<PolicyRevision>(text);
    // message() leaves out the position that text() adds in the site test.
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }

  EXPECT_EQ(json::to_text(CreateSiteRequest{"Lab", "edge", std::nullopt}), R"({"name":"Lab","type":"edge"})");
  // A retention of 0 is sent, unlike nullopt, and the record does not trim the name.
  EXPECT_EQ(json::to_text(CreateSiteRequest{" Lab ", "edge", 0}),
            R"({"name":" Lab ","type":"edge","retainRecordingsSeconds":0})");
  EXPECT_EQ(json::to_text(EditSiteRequest{}), "{}");
  EXPECT_EQ(json::to_text(EditSiteRequest{std::nullopt, std::nullopt, "https://u"}), R"({"url":"https://u"})");
  // The largest unsigned 64-bit value must be written digit for digit, as a double could not hold
  // it.
  EXPECT_EQ(json::to_text(EditSiteRequest{"n", 18446744073709551615u, "u"}),
            R"({"name":"n","retainRecordingsSeconds":18446744073709551615,"url":"u"})");

  EXPECT_EQ(site_endpoint("a/b c"), "/v1/sites/a%2Fb%20c");
  // The two UTF-8 bytes of é are encoded one by one, while ~ is unreserved and stays.
  EXPECT_EQ(policy_endpoint("é~"), "/v1/sites/%C3%A9~/ingest-path-policy");
}

}  // namespace
}  // namespace sites
