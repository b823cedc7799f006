// Site notification token records: the optional organisation, and a create reply with its secret.
#include "commands/site_notification_tokens/records.h"

#include <gtest/gtest.h>

namespace site_notification_tokens {
namespace {

// Each row reads a text and compares either the JSON written back or the bare error message.
TEST(SiteNotificationTokenRecords, ReadRulesAndPath) {
  // A null or missing orgId is accepted and left out when written, but a number in its place is
  // refused. siteId may not be null, a repeated key is refused, and unknown keys are dropped.
  const std::pair<const char*, const char*> tokens[] = {
      {R"({"createdAt":"c","siteId":"s","orgId":"o","id":"t"})",
       R"({"id":"t","orgId":"o","siteId":"s","createdAt":"c"})"},
      {R"({"id":"t","orgId":null,"siteId":"s","createdAt":"c"})", R"({"id":"t","siteId":"s","createdAt":"c"})"},
      {R"({"id":"t","siteId":"s","createdAt":"c","extra":{}})", R"({"id":"t","siteId":"s","createdAt":"c"})"},
      {R"({"id":"t","orgId":5,"siteId":"s","createdAt":"c"})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"t","siteId":null,"createdAt":"c"})", "invalid type: null, expected a string"},
      {R"({"id":"t","orgId":"o","orgId":"p","siteId":"s","createdAt":"c"})", "duplicate field `orgId`"},
      {"true", "invalid type: boolean `true`, expected struct SiteNotificationToken"},
  };
  for (const auto& [text, want] : tokens) {
    auto r = json::from_text<SiteNotificationToken>(text);
    // Success and failure share one string, so a row expecting an error also fails if the text is
    // accepted.
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  // Unlike orgId, a null token reads as an empty string and is still written, as "". A second
  // token key is refused even when it is null. The error for the wrong type names the created
  // record, not the plain one.
  const std::pair<const char*, const char*> created[] = {
      {R"({"token":"qvsbn_S","siteId":"s","orgId":"o","createdAt":"c","id":"t"})",
       R"({"id":"t","orgId":"o","siteId":"s","createdAt":"c","token":"qvsbn_S"})"},
      {R"({"id":"t","siteId":"s","createdAt":"c","token":null})",
       R"({"id":"t","siteId":"s","createdAt":"c","token":""})"},
      {R"({"id":"t","siteId":"s","createdAt":"c","token":"a","token":null})", "duplicate field `token`"},
      {R"({"id":"t","siteId":"s","token":"a"})", "missing field `createdAt`"},
      {"null", "invalid type: null, expected struct CreatedSiteNotificationToken"},
  };
  for (const auto& [text, want] : created) {
    auto r = json::from_text<CreatedSiteNotificationToken>(text);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  // The slash, the blank and both UTF-8 bytes of é are escaped, so the id stays one segment.
  EXPECT_EQ(notification_token_endpoint("a/b é"), "/v1/site-inbox-notification-tokens/a%2Fb%20%C3%A9");
}

}  // namespace
}  // namespace site_notification_tokens
