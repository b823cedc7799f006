// Site token records: the read rules of a listed token and of a create reply with its secret.
#include "commands/site_tokens/records.h"

#include <gtest/gtest.h>

namespace site_tokens {
namespace {

// Reads JSON texts into the two token records and compares either the record written back or the
// error message, so each table row holds an input and one expected string. It ends with the path
// of a single token.
TEST(SiteTokenRecords, ReadRulesAndPath) {
  const std::pair<const char*, const char*> tokens[] = {
      {R"({"createdAt":"c","siteId":"s","id":"t","orgId":"o"})", R"({"id":"t","siteId":"s","createdAt":"c"})"},
      {R"({"id":"t","siteId":"s"})", "missing field `createdAt`"},
      {R"({"id":"t","siteId":null,"createdAt":"c"})", "invalid type: null, expected a string"},
      {R"({"id":"t","id":"u","siteId":"s","createdAt":"c"})", "duplicate field `id`"},
      {"[]", "invalid length 0, expected struct SiteToken with 3 elements"},
  };
  // Writing back uses the declared field order and drops unknown keys such as `orgId`. An array is
  // read as a struct by position here, so an empty one fails on its length.
  for (const auto& [text, want] : tokens) {
    auto r = json::from_text<SiteToken>(text);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  const std::pair<const char*, const char*> created[] = {
      {R"({"token":"qvst_S","createdAt":"c","siteId":"s","id":"t","x":null})",
       R"({"id":"t","siteId":"s","createdAt":"c","token":"qvst_S"})"},
      {R"({"id":"t","siteId":"s","createdAt":"c","token":null})",
       R"({"id":"t","siteId":"s","createdAt":"c","token":""})"},
      {R"({"id":"t","siteId":"s","createdAt":"c"})", R"({"id":"t","siteId":"s","createdAt":"c","token":""})"},
      {R"({"id":"t","siteId":"s","createdAt":"c","token":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"t","siteId":"s","createdAt":"c","token":"a","token":"b"})", "duplicate field `token`"},
      {R"({"id":"t","createdAt":"c","token":"a"})", "missing field `siteId`"},
      {"[]", "invalid type: sequence, expected struct CreatedSiteToken"},
  };
  // Null or absent `token` becomes an empty string, while `siteId` stays required. Unlike the
  // plain record, this one refuses an array outright.
  for (const auto& [text, want] : created) {
    auto r = json::from_text<CreatedSiteToken>(text);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  // The slash must be encoded, or "a/b c" would address two path segments.
  EXPECT_EQ(site_token_endpoint("a/b c"), "/v1/site-tokens/a%2Fb%20c");
}

}  // namespace
}  // namespace site_tokens
