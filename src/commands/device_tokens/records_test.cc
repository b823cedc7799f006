// The device token records: how a token and a create reply read, and the token's path.
#include "commands/device_tokens/records.h"

#include <utility>

#include <gtest/gtest.h>

namespace device_tokens {
namespace {

// Passes JSON text through the record codecs and compares the result with either the rewritten
// JSON or the error message, so one table can hold both good and bad input. Tokens and create
// replies have separate tables because their rules differ: a token may be read from an array, a
// create reply may not. The last checks cover how an id is encoded into a path.
TEST(DeviceTokenRecords, ReadRulesAndPaths) {
  const std::pair<const char*, const char*> tokens[] = {
      {R"({"id":"t","projectId":"p","enabled":false,"preapproved":true,"createdAt":"c"})",
       R"({"id":"t","deviceId":null,"projectId":"p","enabled":false,"preapproved":true,"createdAt":"c"})"},
      {R"(["t","d","p",true,true,"c"])",
       R"({"id":"t","deviceId":"d","projectId":"p","enabled":true,"preapproved":true,"createdAt":"c"})"},
      {R"({"id":"t","projectId":"p","enabled":false,"createdAt":"c"})", "missing field `preapproved`"},
      {R"({"id":"t","deviceId":1,"projectId":"p","enabled":false,"preapproved":true,"createdAt":"c"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"t","projectId":"p","enabled":null,"preapproved":true,"createdAt":"c"})",
       "invalid type: null, expected a boolean"},
      {"1", "invalid type: integer `1`, expected struct DeviceToken"},
  };
  for (const auto& [text, want] : tokens) {
    auto r = json::from_text<DeviceToken>(text);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  // A null token reads as "". The repeated id shows that duplicates are also caught among the keys
  // that belong to the nested token.
  const std::pair<const char*, const char*> created[] = {
      {R"({"id":"t","projectId":"p","enabled":false,"preapproved":true,"createdAt":"c","token":null})",
       R"({"id":"t","deviceId":null,"projectId":"p","enabled":false,"preapproved":true,"createdAt":"c","token":""})"},
      {R"({"projectId":"p","enabled":false,"preapproved":true,"createdAt":"c","token":"s"})", "missing field `id`"},
      {R"({"id":"t","projectId":"p","enabled":false,"preapproved":true,"createdAt":"c","token":"s","token":"s"})",
       "duplicate field `token`"},
      {R"({"id":"t","id":"u","projectId":"p","enabled":false,"preapproved":true,"createdAt":"c"})",
       "duplicate field `id`"},
      {R"(["t",null,"p",true,true,"c","s"])", "invalid type: sequence, expected struct CreatedDeviceToken"},
  };
  for (const auto& [text, want] : created) {
    auto r = json::from_text<CreatedDeviceToken>(text);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  EXPECT_EQ(device_token_endpoint("a/b c"), "/v1/device-tokens/a%2Fb%20c");
  // The letter is two bytes in UTF-8, C3 and A9, and each is encoded on its own.
  EXPECT_EQ(device_token_endpoint("é"), "/v1/device-tokens/%C3%A9");
  // Dots are not encoded, so the path function does not reject this id; the get command reports it
  // as an error.
  EXPECT_EQ(device_token_endpoint(".."), "/v1/device-tokens/..");
}

}  // namespace
}  // namespace device_tokens
