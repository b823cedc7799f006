/*
 * Runs the event type commands against a fake platform and checks both what the user sees and what
 * was sent. A test registers replies by method and path, calls a command, and compares stdout,
 * stderr and exit code through `expect_outcome`. The platform records requests in order, so tests
 * can also prove that a call was not made. Where one test has several rounds, `clear` comes
 * between them and the replies are registered again.
 */
#include "event_types/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/client_fixtures.h"
#include "support/fake_platform.h"

namespace event_types {
namespace {

// The id contains a slash on purpose: it must travel as `t%2F1` in the path but be shown as `t/1`.
constexpr std::string_view kType =
    R"({"id":"t/1","name":"Stop","colorName":"red","createdAt":"c","updatedAt":"u",)"
    R"("customProperties":[{"id":"p1","required":true},{"id":"p2","required":false},{"id":"p3","required":false}]})";
// Has neither color nor custom properties, so both cells must come out empty.
constexpr std::string_view kBare = R"({"id":"t2","name":"Go","createdAt":"c","updatedAt":"u"})";
// Covers three lookup edge cases: p1 is defined twice, p2 has an empty key and p3 is not defined.
constexpr std::string_view kDefinitions =
    R"([{"id":"p1","key":"speed"},{"id":"p2","key":""},{"id":"p1","key":"velocity"}])";
constexpr std::string_view kHeader = "ID,Name,Color,Custom Properties,Created At,Updated At\n";

class EventTypeCommandsTest : public ::testing::Test {
 protected:
  // Declared before `client`, whose initializer asks the platform and the setup for what it needs;
  // members are initialized in this order.
  qvtest::FakePlatform platform;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url());

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    // The target includes the query string, so a wrong `resourceType` would fail the comparison.
    for (const auto& r : platform.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

void expect_outcome(const cli::Outcome& o, std::string_view out, std::string_view err, int code) {
  EXPECT_EQ(o.stdout_text, out);
  EXPECT_EQ(o.stderr_text, err);
  EXPECT_EQ(o.exit_code, code);
}

TEST_F(EventTypeCommandsTest, GetAndListShowKeysFromOneLookup) {
  platform.on("GET", "/v1/event-types/t%2F1", qvtest::Reply::json(200, std::string(kType)));
  platform.on("GET", "/v1/event-types",
              qvtest::Reply::json(200, "[" + std::string(kType) + "," + std::string(kBare) + "]"));
  // Registered without a query, yet it answers the request with `?resourceType=event`.
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(200, std::string(kDefinitions)));
  // The later definition of p1 wins, so it shows "velocity". The empty key of p2 stays empty, and
  // p3 falls back to its id. The commas in the cell make CSV quote it.
  const std::string row = "t/1,Stop,red,\"velocity (required), , p3\",c,u\n";
  expect_outcome(get_event_type(client, {output::Format::csv, "t/1"}), std::string(kHeader) + row, "", 0);
  expect_outcome(list_event_types(client, {output::Format::csv}),
                 std::string(kHeader) + row + "t2,Go,,,c,u\n", "", 0);
  // One lookup per command, after the types have arrived. The list has two types but still makes a
  // single lookup, and nothing is kept from the earlier get.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET /v1/event-types/t%2F1", "GET /v1/custom-properties?resourceType=event",
                           "GET /v1/event-types", "GET /v1/custom-properties?resourceType=event"}));
}

// No reply is registered for the custom property definitions. JSON output shows ids anyway, and a
// type without properties or an empty list has nothing to look up.
TEST_F(EventTypeCommandsTest, JsonAndBareTypesMakeNoLookup) {
  platform.on("GET", "/v1/event-types/t%2F1", qvtest::Reply::json(200, std::string(kType)));
  platform.on("GET", "/v1/event-types/t2", qvtest::Reply::json(200, std::string(kBare)));
  platform.on("GET", "/v1/event-types", qvtest::Reply::json(200, "[]"));
  // The key order is part of the expected text and differs from the order in the reply.
  expect_outcome(
      get_event_type(client, {output::Format::json, "t/1"}),
      R"({"colorName":"red","createdAt":"c","id":"t/1","name":"Stop","customProperties":)"
      R"([{"id":"p1","required":true},{"id":"p2","required":false},{"id":"p3","required":false}],"updatedAt":"u"})"
      "\n",
      "", 0);
  expect_outcome(get_event_type(client, {output::Format::csv, "t2"}), std::string(kHeader) + "t2,Go,,,c,u\n",
                 "", 0);
  expect_outcome(list_event_types(client, {output::Format::json}), "{\"data\":[]}\n", "", 0);
  // An empty table is a success, and its message goes to stdout.
  expect_outcome(list_event_types(client, {output::Format::table}), "No records found\n", "", 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v1/event-types/t%2F1", "GET /v1/event-types/t2",
                                                 "GET /v1/event-types", "GET /v1/event-types"}));
}

// A failed lookup does not fail the command: the record is still printed with ids in place of
// keys, the "(required)" mark stays, the exit code is 0 and the reason goes to stderr.
TEST_F(EventTypeCommandsTest, AFailedLookupShowsIdsAndWarns) {
  platform.on("GET", "/v1/event-types/t%2F1", qvtest::Reply::json(200, std::string(kType)));
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(403, ""));
  auto o = get_event_type(client, {output::Format::csv, "t/1"});
  expect_outcome(o, std::string(kHeader) + "t/1,Stop,red,\"p1 (required), p2, p3\",c,u\n",
                 "Showing custom property IDs; failed to load their keys: " +
                     api::ApiError::forbidden().text() + "\n",
                 0);
}

TEST_F(EventTypeCommandsTest, AddAndEditBodies) {
  // The two reply ids differ from what was asked for, which shows that add prints the id it
  // receives while edit prints the id it was given.
  platform.on("POST", "/v1/event-types", qvtest::Reply::json(200, R"({"id":"created"})"));
  platform.on("PATCH", "/v1/event-types/t1", qvtest::Reply::json(200, R"({"id":"other"})"));
  // The spaces around the name must reach the platform untouched.
  EventTypeEditArgs name_only{"t1", false, std::nullopt, {}, " N "};
  EventTypeEditArgs clear{"t1", true, std::nullopt, {}, std::nullopt};
  // Property `a` appears twice and is sent twice, in the given order.
  EventTypeEditArgs full{"t1", false, "blue", {{"a", false}, {"b", true}, {"a", false}}, "N"};
  expect_outcome(add_event_type(client, {std::nullopt, {}, "N"}), "", "Event type created: created\n", 0);
  expect_outcome(add_event_type(client, {" red ", {{"p1", true}, {"p2", false}}, " N "}), "",
                 "Event type created: created\n", 0);
  for (const auto* args : {&name_only, &clear, &full}) {
    expect_outcome(edit_event_type(client, *args), "", "Event type updated: t1\n", 0);
  }
  std::vector<std::string> bodies;
  for (const auto& r : platform.requests()) bodies.push_back(r.method + " " + r.target + " " + r.body);
  // An add without properties still sends an empty list and leaves out the missing color. An edit
  // sends only what was given, and an empty list only when clearing.
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "POST /v1/event-types {\"name\":\"N\",\"customProperties\":[]}\n",
                        "POST /v1/event-types {\"name\":\" N \",\"colorName\":\" red \",\"customProperties\":"
                        "[{\"id\":\"p1\",\"required\":true},{\"id\":\"p2\",\"required\":false}]}\n",
                        "PATCH /v1/event-types/t1 {\"name\":\" N \"}\n",
                        "PATCH /v1/event-types/t1 {\"customProperties\":[]}\n",
                        "PATCH /v1/event-types/t1 {\"name\":\"N\",\"colorName\":\"blue\",\"customProperties\":"
                        "[{\"id\":\"a\",\"required\":false},{\"id\":\"b\",\"required\":true},"
                        "{\"id\":\"a\",\"required\":false}]}\n"}));
  // Empties the request record, so that the check below sees only what the edit without changes
  // sent.
  platform.clear();
  expect_outcome(edit_event_type(client, {"t1", false, std::nullopt, {}, std::nullopt}), "",
                 "Nothing to update\n", 1);
  EXPECT_TRUE(platform.requests().empty());
  // A 200 reply without the required `id` counts as a failed edit. Only the start of the message
  // is compared.
  platform.on("PATCH", "/v1/event-types/t1", qvtest::Reply::json(200, R"({"name":"x"})"));
  auto bad = edit_event_type(client, name_only);
  EXPECT_TRUE(bad.stderr_text.starts_with("Failed to edit event type: invalid response: missing field `id`"))
      << bad.stderr_text;
}

TEST_F(EventTypeCommandsTest, NotFoundAndFailureLines) {
  struct Case {
    qvtest::Reply reply;
    bool not_found;
    std::string message;  // the error's text
  };
  // A 404 without a message counts as a missing event type, and so does one that names it in other
  // letter case. "event not found" is about a different thing, so it gets the general failure line
  // despite its 404.
  const Case cases[] = {
      {qvtest::Reply::json(404, ""), true, "not found"},
      {qvtest::Reply::json(404, R"({"error":"EVENT TYPE not found: t/1"})"), true,
       "EVENT TYPE not found: t/1"},
      {qvtest::Reply::json(404, R"({"error":"event not found"})"), false, "event not found"},
      {qvtest::Reply::json(500, R"({"error":"boom"})"), false, "boom"},
  };
  // The clear flag gives the edit something to send; otherwise it would stop at "Nothing to
  // update" and never meet the reply.
  EventTypeEditArgs edit{"t/1", true, std::nullopt, {}, std::nullopt};
  for (const auto& c : cases) {
    platform.clear();
    for (const char* m : {"GET", "PATCH", "DELETE"}) platform.on(m, "/v1/event-types/t%2F1", c.reply);
    platform.on("GET", "/v1/event-types", c.reply);
    platform.on("POST", "/v1/event-types", c.reply);
    // Builds the expected line for the three commands that take an id, which differ only in the
    // verb.
    const auto line = [&](std::string_view verb) {
      return c.not_found ? std::string("Event type not found: t/1\n")
                         : fmt::format("Failed to {} event type: {}\n", verb, c.message);
    };
    expect_outcome(get_event_type(client, {output::Format::table, "t/1"}), "", line("get"), 1);
    expect_outcome(edit_event_type(client, edit), "", line("edit"), 1);
    expect_outcome(delete_event_type(client, {"t/1"}), "", line("delete"), 1);
    // Neither list nor add has a not-found line.
    expect_outcome(list_event_types(client, {output::Format::table}), "",
                   "Failed to list event types: " + c.message + "\n", 1);
    expect_outcome(add_event_type(client, {std::nullopt, {}, "N"}), "",
                   "Failed to create event type: " + c.message + "\n", 1);
  }
  platform.clear();
  // Delete needs only the successful status: an empty body is accepted.
  platform.on("DELETE", "/v1/event-types/t%2F1", qvtest::Reply::empty(200));
  expect_outcome(delete_event_type(client, {"t/1"}), "", "Event type deleted: t/1\n", 0);
}

}  // namespace
}  // namespace event_types
