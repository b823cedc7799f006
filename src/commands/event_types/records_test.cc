// The event type records: how they read and print, and the bodies of a create and an edit.
#include "commands/event_types/records.h"

#include <gtest/gtest.h>

namespace event_types {
namespace {

// Each body is read once, then checked both as written back to JSON and as a table row, so a
// change to json_fields() or table_columns() shows up here.
TEST(EventTypeReader, DefaultsNullsAndOutput) {
  struct Case {
    std::string_view body;
    std::string json;
    // Cells follow table_columns(), where the id comes first, while the JSON text follows
    // json_fields(), where colorName does.
    std::vector<std::string> cells;
  };
  // The first two bodies show that an absent and a null colorName or customProperties read alike,
  // through or_default. The last is an array read by position in json_fields() order: colorName,
  // createdAt, id, name, customProperties, updatedAt. Unknown fields such as "x" are skipped.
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
    // Must stop the test on failure, because the lines below dereference the result.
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
  // Missing fields are reported in json_fields() order: the third body lacks both createdAt and
  // id, and createdAt is named. For arrays the length in the message is the index of the first
  // element that is needed but absent: [] gives 1, since colorName at index 0 may default, and
  // three elements give 3, where name should be.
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
  // The first property carries a key to prove that the writer leaves it out: the expected text has
  // just id and required.
  const std::vector<EventTypeCustomProperty> props{{"p1", true, "never-sent"}, {"p2", false, {}}};
  EditEventTypeRequest color_only;
  color_only.color_name = "red";
  EditEventTypeRequest clear;
  // Engages the optional with an empty list, the same state that --clear-custom-properties
  // produces.
  clear.custom_properties.emplace();
  struct Case {
    std::string body;
    std::string expected;
  };
  // A create writes customProperties even when empty but omits an unset colorName; an edit omits
  // whatever is unset, down to "{}". Spaces in " N " survive, so the writer does no trimming, and
  // each body ends with a newline.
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

// The slash becomes %2F, so an id cannot add a path segment of its own.
TEST(EventTypeEndpoint, OneEncodedSegment) { EXPECT_EQ(event_type_endpoint("a/b"), "/v1/event-types/a%2Fb"); }

}  // namespace
}  // namespace event_types
