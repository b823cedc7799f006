#include "commands/event_types/records.h"

#include <gtest/gtest.h>

#include "commands/event_types/custom_property_lookup.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"

namespace event_types {
namespace {

TEST(EventTypeReader, DefaultsNullsAndOutput) {
  struct Case {
    std::string_view body;
    std::string json;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {R"({"id":"t1","name":"Stop","createdAt":"c","updatedAt":"u"})",
       R"({"colorName":"","createdAt":"c","id":"t1","name":"Stop","customProperties":[],"updatedAt":"u"})",
       {"t1", "Stop", "", "", "c", "u"}},
      {R"({"colorName":null,"customProperties":null,"id":"t1","name":"Stop","createdAt":"c","updatedAt":"u"})",
       R"({"colorName":"","createdAt":"c","id":"t1","name":"Stop","customProperties":[],"updatedAt":"u"})",
       {"t1", "Stop", "", "", "c", "u"}},
      // A key sent by the server inside an entry is not taken: the cell shows the id.
      {R"({"colorName":"red","createdAt":"c","id":"t2","name":"Go","updatedAt":"u","x":1,)"
       R"("customProperties":[{"id":"p1","required":true,"key":"k1"},["p2",false]]})",
       R"({"colorName":"red","createdAt":"c","id":"t2","name":"Go",)"
       R"("customProperties":[{"id":"p1","required":true},{"id":"p2","required":false}],"updatedAt":"u"})",
       {"t2", "Go", "red", "p1 (required), p2", "c", "u"}},
      {R"(["blue","c","t3","N",null,"u"])",
       R"({"colorName":"blue","createdAt":"c","id":"t3","name":"N","customProperties":[],"updatedAt":"u"})",
       {"t3", "N", "blue", "", "c", "u"}},
  };
  for (const auto& c : cases) {
    auto t = json::from_text<EventType>(c.body);
    ASSERT_TRUE(t.ok()) << c.body << ": " << t.error().text();
    EXPECT_EQ(json::to_text(*t), c.json) << c.body;
    EXPECT_EQ(records::row_of(*t), c.cells) << c.body;
  }
}

TEST(EventTypeReader, RefusesTheWholeReply) {
  struct Case {
    std::string_view body;
    std::string message;
  };
  const Case cases[] = {
      {R"({"id":"t","name":null,"createdAt":"c","updatedAt":"u"})", "invalid type: null, expected a string"},
      {R"({"id":"t","name":"n","createdAt":"c"})", "missing field `updatedAt`"},
      {R"({"name":"n","updatedAt":"u"})", "missing field `createdAt`"},
      {R"({"id":"t","id":"t","name":"n","createdAt":"c","updatedAt":"u"})", "duplicate field `id`"},
      {R"({"id":"t","name":"n","createdAt":"c","updatedAt":"u","customProperties":[{"id":"p"}]})",
       "missing field `required`"},
      {R"({"id":"t","name":"n","createdAt":"c","updatedAt":"u","customProperties":[{"id":"p","required":null}]})",
       "invalid type: null, expected a boolean"},
      {R"(null)", "invalid type: null, expected struct EventType"},
      {R"([])", "invalid length 1, expected struct EventType with 6 elements"},
      {R"(["red", "c", "t"])", "invalid length 3, expected struct EventType with 6 elements"},
      {R"({"id":"t","name":"n","createdAt":"c","updatedAt":"u","customProperties":[["p"]]})",
       "invalid length 1, expected struct EventTypeCustomProperty with 2 elements"},
      {R"(["", "c", "t", "n", [], "u", 7])", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto t = json::from_text<EventType>(c.body);
    ASSERT_FALSE(t.ok()) << c.body;
    EXPECT_EQ(t.error().message(), c.message) << c.body;
  }
}

TEST(EventTypeBodies, OmissionRules) {
  const std::vector<EventTypeCustomProperty> props{{"p1", true, "never-sent"}, {"p2", false, {}}};
  EditEventTypeRequest color_only;
  color_only.color_name = "red";
  EditEventTypeRequest clear;
  clear.custom_properties.emplace();
  struct Case {
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {*json::encode(CreateEventTypeRequest{"N", std::nullopt, {}}), R"({"name":"N","customProperties":[]})"
                                                                     "\n"},
      {*json::encode(CreateEventTypeRequest{" N ", " red ", props}),
       R"({"name":" N ","colorName":" red ","customProperties":[{"id":"p1","required":true},{"id":"p2","required":false}]})"
       "\n"},
      {*json::encode(EditEventTypeRequest{}), "{}\n"},
      {*json::encode(color_only), R"({"colorName":"red"})"
                                  "\n"},
      {*json::encode(clear), R"({"customProperties":[]})"
                             "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected);
}

TEST(EventTypeCustomPropertyArg, ParsesTheRequiredSuffixOnTheRawValue) {
  struct Case {
    std::string_view raw;
    std::optional<cli::EventTypeCustomPropertyArg> expected;
  };
  const Case cases[] = {
      {"p1", cli::EventTypeCustomPropertyArg{"p1", false}},
      {"p1:required", cli::EventTypeCustomPropertyArg{"p1", true}},
      {"  p1  :required", cli::EventTypeCustomPropertyArg{"p1", true}},
      {" p1 ", cli::EventTypeCustomPropertyArg{"p1", false}},
      {"p1:Required", cli::EventTypeCustomPropertyArg{"p1:Required", false}},
      {"p1:required ", cli::EventTypeCustomPropertyArg{"p1:required", false}},
      {"p1:required:required", cli::EventTypeCustomPropertyArg{"p1:required", true}},
      {"a:b:c", cli::EventTypeCustomPropertyArg{"a:b:c", false}},
      {":required", std::nullopt},
      {" \t:required", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = cli::parse_event_type_custom_property(c.raw);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << c.raw;
      EXPECT_EQ(*r, *c.expected) << c.raw;
    } else {
      ASSERT_FALSE(r.ok()) << c.raw;
      EXPECT_EQ(r.error().message, "cannot be empty") << c.raw;
    }
  }
  EXPECT_EQ(cli::parse_event_type_custom_property("p\xff").error().kind, cli::ValueError::Kind::invalid_utf8);
  // Repeats are kept, in order, without keys.
  const auto list = custom_properties({{"a", false}, {"b", true}, {"a", false}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(json::to_text(list),
            R"([{"id":"a","required":false},{"id":"b","required":true},{"id":"a","required":false}])");
  EXPECT_FALSE(list[0].key || list[1].key || list[2].key);
}

std::vector<EventType> two_types() {
  return {EventType{"", "c", "t1", "A", {{"p1", true, {}}, {"p2", false, {}}}, "u"},
          EventType{"", "c", "t2", "B", {{"p3", false, {}}, {"p1", false, {}}}, "u"}};
}

std::string cells(const std::vector<EventType>& types) {
  std::string out;
  for (const auto& t : types) out += EventType::custom_properties_cell(t) + "|";
  return out;
}

class KeyLookupTest : public ::testing::Test {
 protected:
  qvtest::FakePlatform platform;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url());
};

TEST_F(KeyLookupTest, OneRequestAndTheLastDefinitionWins) {
  for (auto format : {output::Format::table, output::Format::csv}) {
    platform.clear();
    platform.on("GET", "/v1/custom-properties",
                qvtest::Reply::json(200, R"([{"id":"p1","key":"first"},{"id":"p2","key":""},)"
                                         R"({"id":"p1","key":"last","type":"x"},{"id":"px","key":"other"}])"));
    auto types = two_types();
    auto r = resolve_custom_property_keys(client, types, format);
    ASSERT_TRUE(r.ok());
    // p2's empty key stays empty; p3 has no definition and shows its id.
    EXPECT_EQ(cells(types), "last (required), |p3, last|");
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].target, "/v1/custom-properties?resourceType=event");
  }
}

TEST_F(KeyLookupTest, NoRequestForJsonOrWithoutAttachedProperties) {
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(200, "[]"));
  auto types = two_types();
  EXPECT_TRUE(resolve_custom_property_keys(client, types, output::Format::json).ok());
  std::vector<EventType> bare{EventType{"", "c", "t", "n", {}, "u"}};
  EXPECT_TRUE(resolve_custom_property_keys(client, bare, output::Format::table).ok());
  std::vector<EventType> none;
  EXPECT_TRUE(resolve_custom_property_keys(client, none, output::Format::table).ok());
  EXPECT_EQ(platform.requests().size(), 0u);
  EXPECT_EQ(cells(types), "p1 (required), p2|p3, p1|");
}

TEST_F(KeyLookupTest, AFailedLookupOnlyWarns) {
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(403, R"({"error":"no \u001b[2Jaccess"})"));
  auto types = two_types();
  auto r = resolve_custom_property_keys(client, types, output::Format::table);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(cells(types), "p1 (required), p2|p3, p1|");
  const auto warned = with_lookup_warning(cli::Outcome{"rows\n", "before\n", 0}, r);
  EXPECT_EQ(warned.stdout_text, "rows\n");
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_EQ(warned.stderr_text, "before\nShowing custom property IDs; failed to load their keys: " +
                                    output::escape_terminal_text(r.error().text()) + "\n");
  EXPECT_EQ(warned.stderr_text.find('\x1b'), std::string::npos);
  const auto unchanged = with_lookup_warning(cli::Outcome{"rows\n", "", 0}, {});
  EXPECT_EQ(unchanged.stderr_text, "");
}

TEST(EventTypeEndpoint, OneEncodedSegment) { EXPECT_EQ(event_type_endpoint("a/b"), "/v1/event-types/a%2Fb"); }

}  // namespace
}  // namespace event_types
