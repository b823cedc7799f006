// The event records: how they read and print, the bodies sent, and the metadata pairs.
#include "commands/events/records.h"

#include <gtest/gtest.h>

namespace events {
namespace {

// Pins the JSON and table forms of the event records, the bodies built for create and patch, the
// splitting of metadata pairs and the encoding of the endpoint path. Most tests run a table of
// cases through one function and compare exact text, so a change in key order, omission or error
// wording shows up here. The sample below carries unknown keys and unsorted maps on purpose: the
// reader has to drop the former, and the writer has to sort the latter.
constexpr std::string_view kFull =
    R"({"id":"e1","extra":[1,{"x":2}],"createdAt":"c","device":{"id":"d1","name":"Arm","more":1},)"
    R"("end":"e","eventTypeId":"t1","metadata":{"b":"2","a":"1"},)"
    R"("properties":{"z":{"y":1,"x":[true]},"a":null},"start":"s","updatedAt":"u"})";

// Each body is read once and then checked in two forms. The JSON follows the order of json_fields,
// while the cells follow table_columns, which puts the ID first. Absent metadata and absent
// properties are both written as null in JSON, but their cells differ: \"null\" for metadata and
// an empty cell for properties. An empty array is not null, so the last case prints [] in its
// properties cell.
TEST(EventReader, ReadsAndWritesAllNineKeys) {
  struct Case {
    std::string_view body;
    std::string json;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {kFull,
       R"({"createdAt":"c","device":{"name":"Arm","id":"d1"},"end":"e","eventTypeId":"t1",)"
       R"("id":"e1","metadata":{"a":"1","b":"2"},"properties":{"a":null,"z":{"x":[true],"y":1}},)"
       R"("start":"s","updatedAt":"u"})",
       {"e1", "d1", "Arm", "s", "e", "t1", "c", "u", R"({"a":"1","b":"2"})", R"({"a":null,"z":{"x":[true],"y":1}})"}},
      // No device, event type, metadata or properties.
      {R"({"createdAt":"c","end":"e","id":"e2","start":"s","updatedAt":"u"})",
       R"({"createdAt":"c","device":{"name":"","id":""},"end":"e","eventTypeId":"","id":"e2",)"
       R"("metadata":null,"properties":null,"start":"s","updatedAt":"u"})",
       {"e2", "", "", "s", "e", "", "c", "u", "null", ""}},
      {R"({"createdAt":"c","end":"e","eventTypeId":null,"id":"e3","metadata":null,)"
       R"("properties":null,"start":"s","updatedAt":"u"})",
       R"({"createdAt":"c","device":{"name":"","id":""},"end":"e","eventTypeId":"","id":"e3",)"
       R"("metadata":null,"properties":null,"start":"s","updatedAt":"u"})",
       {"e3", "", "", "s", "e", "", "c", "u", "null", ""}},
      // The positional form, ending after the last required value.
      {R"(["c",{"name":"n","id":"d"},"e","t","e4",{"k":"v"},[],"s","u"])",
       R"({"createdAt":"c","device":{"name":"n","id":"d"},"end":"e","eventTypeId":"t","id":"e4",)"
       R"("metadata":{"k":"v"},"properties":[],"start":"s","updatedAt":"u"})",
       {"e4", "d", "n", "s", "e", "t", "c", "u", R"({"k":"v"})", "[]"}},
  };
  for (const auto& c : cases) {
    auto e = json::from_text<Event>(c.body);
    // ASSERT leaves the test at once, which keeps the lines below from dereferencing a failed
    // result.
    ASSERT_TRUE(e.ok()) << c.body << ": " << e.error().text();
    EXPECT_EQ(json::to_text(*e), c.json) << c.body;
    EXPECT_EQ(records::row_of(*e), c.cells) << c.body;
  }
}

// One bad field fails the read; no event with a gap is returned.
TEST(EventReader, RefusesTheWholeReply) {
  struct Case {
    std::string_view body;
    std::string message;
  };
  // A missing device is filled in, but an explicit null is refused, because json::defaulted covers
  // absence only; eventTypeId uses json::or_default and takes null as well. When several fields
  // are missing, the first in record order is named: the third body lacks createdAt, id and
  // updatedAt, and the message names createdAt.
  const Case cases[] = {
      {R"({"createdAt":"c","device":null,"end":"e","id":"i","start":"s","updatedAt":"u"})",
       "invalid type: null, expected struct DeviceSummary"},
      {R"({"createdAt":"c","end":"e","start":"s","updatedAt":"u"})", "missing field `id`"},
      {R"({"end":"e","start":"s"})", "missing field `createdAt`"},
      {R"({"createdAt":"c","end":"e","id":"i","id":"j","start":"s","updatedAt":"u"})", "duplicate field `id`"},
      {R"({"createdAt":"c","end":null,"id":"i","start":"s","updatedAt":"u"})", "invalid type: null, expected a string"},
      // The position of the first required value missing: `end`, after the optional device.
      {R"(["c"])", "invalid length 2, expected struct Event with 9 elements"},
      {R"("e1")", R"(invalid type: string "e1", expected struct Event)"},
  };
  for (const auto& c : cases) {
    auto e = json::from_text<Event>(c.body);
    ASSERT_FALSE(e.ok()) << c.body;
    EXPECT_EQ(e.error().message(), c.message) << c.body;
  }
  // One bad event fails the list.
  auto list = json::from_text<std::vector<Event>>(
      R"([{"createdAt":"c","end":"e","id":"i","start":"s","updatedAt":"u"},)"
      R"({"createdAt":"c","device":null,"end":"e","id":"i","start":"s","updatedAt":"u"}])");
  // The first element is valid on its own; the null device in the second fails the whole vector.
  EXPECT_FALSE(list.ok());
  auto created = json::from_text<CreateEventResponse>("{}");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "missing field `id`");
}

// Separates the two ways a key can be left out: json::omit_empty drops an empty string, while an
// optional is dropped only when it holds no value. An optional holding an empty string or map is
// still written, and the patches depend on that.
TEST(EventBodies, OmissionRules) {
  // Initialized by position, so the values follow the member order: end comes before the event
  // type, and start is last. Swapping two string members in the struct would still compile.
  CreateEventRequest full{"p",
                          "d",
                          std::nullopt,
                          "2024-01-02T00:00:00Z",
                          "t",
                          Metadata{{"b", "2"}, {"a", "1"}},
                          custom_properties::Properties{{"z", 1}, {"c", "x"}},
                          "2024-01-01T00:00:00Z"};
  // End, start and metadata are written even when empty; the project, event type, device ID and
  // properties disappear from the body.
  CreateEventRequest minimal{"", std::nullopt, "Arm", "", "", {}, std::nullopt, ""};
  // Each of the three patches sets one field to its removing value, which must not be confused
  // with a field left unset.
  EventPatch remove_type;
  remove_type.event_type_id = "";
  EventPatch clear_metadata;
  clear_metadata.metadata = Metadata{};
  EventPatch remove_property;
  remove_property.properties = custom_properties::Properties{{"color", nullptr}};
  struct Case {
    std::string body;
    std::string expected;
  };
  // The expected bodies end in a newline because json::encode adds one; the untouched patch
  // encodes as {}.
  const Case cases[] = {
      {*json::encode(full),
       R"({"projectId":"p","deviceId":"d","end":"2024-01-02T00:00:00Z","eventTypeId":"t",)"
       R"("metadata":{"a":"1","b":"2"},"properties":{"c":"x","z":1},"start":"2024-01-01T00:00:00Z"})"
       "\n"},
      {*json::encode(minimal), R"({"deviceName":"Arm","end":"","metadata":{},"start":""})"
                               "\n"},
      {*json::encode(EventPatch{}), "{}\n"},
      {*json::encode(remove_type), R"({"eventTypeId":""})"
                                   "\n"},
      {*json::encode(clear_metadata), R"({"metadata":{}})"
                                      "\n"},
      {*json::encode(remove_property), R"({"properties":{"color":null}})"
                                       "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected);
}

// Only the first colon separates, so \"a:b:c\" gives key a and value b:c, and \"k:\" gives an
// empty value. Spaces are kept on both sides.
TEST(EventMetadata, SplitsAtTheFirstColon) {
  struct Case {
    std::vector<std::string> pairs;
    // No value here means the pairs must be refused with the text in error.
    std::optional<Metadata> expected;
    std::string error;
  };
  // In the fourth case z:3 overwrites z:1, and the map's ordering puts a first. In the last two, a
  // single bad pair discards the good one beside it, whichever comes first.
  const Case cases[] = {
      {{}, Metadata{}, ""},
      {{"k:"}, Metadata{{"k", ""}}, ""},
      {{"a:b:c"}, Metadata{{"a", "b:c"}}, ""},
      {{"z:1", "a:2", "z:3"}, Metadata{{"a", "2"}, {"z", "3"}}, ""},
      {{" k : v "}, Metadata{{" k ", " v "}}, ""},
      {{"a:1", ":v"}, std::nullopt, "Invalid metadata key/value pair: :v"},
      {{"plain", "b:"}, std::nullopt, "Invalid metadata key/value pair: plain"},
  };
  for (const auto& c : cases) {
    auto m = metadata(c.pairs);
    if (c.expected) {
      ASSERT_TRUE(m.ok()) << m.error();
      EXPECT_EQ(*m, *c.expected);
    } else {
      ASSERT_FALSE(m.ok());
      EXPECT_EQ(m.error(), c.error);
    }
  }
}

// The slash must become %2F, or the ID would reach into a second path segment. The tilde needs no
// encoding, and é is encoded as its two UTF-8 bytes, C3 and A9.
TEST(EventEndpoint, OneEncodedSegment) { EXPECT_EQ(event_endpoint("a/b c~é"), "/v1/events/a%2Fb%20c~%C3%A9"); }

}  // namespace
}  // namespace events
