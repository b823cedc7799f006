// The event-types group in-process against the fake platform: arguments, the key lookup,
// requests, outputs.
#include "commands/event_types/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/client_fixtures.h"
#include "support/fake_platform.h"
#include "support/group_test.h"

namespace event_types {
namespace {

using Argv = std::vector<std::string>;
using Prop = cli::EventTypeCustomPropertyArg;
using qvtest::expect_outcome;
using qvtest::Reply;

// The slash in the id makes the path escaping visible, as t%2F1. Against kDefinitions, the three
// properties cover a key that is defined twice, an empty key and a missing definition.
constexpr std::string_view kType =
    R"({"id":"t/1","name":"Stop","colorName":"red","createdAt":"c","updatedAt":"u",)"
    R"("customProperties":[{"id":"p1","required":true},{"id":"p2","required":false},{"id":"p3","required":false}]})";
// Leaves out colorName and customProperties, which read as an empty string and an empty list.
constexpr std::string_view kBare = R"({"id":"t2","name":"Go","createdAt":"c","updatedAt":"u"})";
// p1 twice (the last wins), p2 with an empty key, p3 missing.
constexpr std::string_view kDefinitions =
    R"([{"id":"p1","key":"speed"},{"id":"p2","key":""},{"id":"p1","key":"velocity"}])";
constexpr std::string_view kHeader = "ID,Name,Color,Custom Properties,Created At,Updated At\n";
// Written as method, space and target, the form in which a run lists its requests.
constexpr std::string_view kLookup = "GET /v1/custom-properties?resourceType=event";

class EventTypeCommandsTest : public qvtest::GroupTest {
 protected:
};

TEST(EventTypeArgs, ParsedArgumentsAndRefusals) {
  auto add = qvtest::parse_as<EventTypeAddArgs>({"event-types", "add", "--name", " N ", "--color", " red ",
                                                 "--custom-property", "a", "--custom-property", " b :required",
                                                 "--custom-property", "a"});
  ASSERT_TRUE(add.ok()) << add.error();
  // Names and colors must not be blank, but their surrounding spaces are kept.
  EXPECT_EQ(add->request.name, " N ");
  EXPECT_EQ(add->request.color_name, " red ");
  // Property ids are trimmed, unlike names, and the repeated "a" stays as a separate entry.
  EXPECT_EQ(add->custom_property, (std::vector<Prop>{{"a", false}, {"b", true}, {"a", false}}));
  auto edit = qvtest::parse_as<EventTypeEditArgs>({"event-types", "edit", " t1 ", "--clear-custom-properties"});
  ASSERT_TRUE(edit.ok()) << edit.error();
  // The positional id loses its spaces.
  EXPECT_EQ(edit->event_type_id, "t1");
  EXPECT_TRUE(edit->clear_custom_properties);
  EXPECT_TRUE(edit->custom_property.empty());
  auto get = qvtest::parse_as<EventTypeGetArgs>({"event-types", "get", "t", "--format", "json"});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->format.format, output::Format::json);
  auto list = qvtest::parse_as<EventTypeListArgs>({"event-types", "list", "--format", "csv"});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->format.format, output::Format::csv);

  // Arguments paired with a fragment that the refusal must contain, not with the whole message.
  const std::pair<Argv, std::string> refused[] = {
      {{"event-types", "add"}, "--name is required"},
      {{"event-types", "add", "--name", "  "}, "'--name <NAME>': cannot be empty"},
      {{"event-types", "add", "--name", "n", "--custom-property", " :required"},
       "invalid value \" :required\" for '--custom-property <ID[:required]>': cannot be empty"},
      {{"event-types", "add", "--name", "n", "--format", "json"}, "--format"},
      {{"event-types", "edit", "t", "--clear-custom-properties", "--custom-property", "a"}, "excludes"},
      {{"event-types", "edit", "t", "--format", "json"}, "--format"},
      {{"event-types", "delete", "t", "--format", "json"}, "--format"},
      {{"event-types", "edit"}, "EVENT_TYPE_ID is required"},
      // No option of this group takes a word beginning with "-" as its value.
      {{"event-types", "add", "--name", "-n"}, "--name"},
      {{"event-types", "add", "--name", "n", "--color", "-red"}, "--color"},
      {{"event-types", "add", "--name", "n", "--custom-property", "-p"}, "--custom-property"},
      {{"event-types", "edit", "t", "--name", "-n"}, "--name"},
      {{"event-types", "edit", "t", "--color", "-red"}, "--color"},
      {{"event-types", "edit", "t", "--custom-property", "-p:required"}, "--custom-property"},
      {{"event-types", "get", " "}, "'<EVENT_TYPE_ID>': cannot be empty"},
  };
  // The rows name several subcommands but are parsed as EventTypeListArgs, because no value is
  // expected from them. The fragment is checked as well, so a refusal for some other reason does
  // not pass.
  for (const auto& [args, want] : refused) {
    auto r = qvtest::parse_as<EventTypeListArgs>(args);
    ASSERT_FALSE(r.ok()) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_NE(r.error().find(want), std::string::npos) << fmt::format("{}", fmt::join(args, " ")) << ": " << r.error();
  }
}

TEST(EventTypeCustomPropertyArg, ParsesTheRequiredSuffixOnTheRawValue) {
  // No expected value means that the input must be refused.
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
      // The refused rows share one message, since each leaves nothing once the suffix and the
      // white space are gone.
      ASSERT_FALSE(r.ok()) << c.raw;
      EXPECT_EQ(r.error().message, "cannot be empty") << c.raw;
    }
  }
  // The byte 0xFF cannot occur in UTF-8. The kind is checked, not the text, to tell this refusal
  // from a blank id.
  EXPECT_EQ(cli::parse_event_type_custom_property("p\xff").error().kind, cli::ValueError::Kind::invalid_utf8);
  // Repeats are kept, in order, without keys.
  const auto list = custom_properties({{"a", false}, {"b", true}, {"a", false}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(json::to_text(list),
            R"([{"id":"a","required":false},{"id":"b","required":true},{"id":"a","required":false}])");
  // Absent keys are also why the JSON above has no `key` field.
  EXPECT_FALSE(list[0].key || list[1].key || list[2].key);
}

// The values follow the field order color, created at, id, name, properties, updated at. Both
// types attach p1, first as required and then not, so one definition has to reach two records. In
// the lookup test p3 has no definition.
std::vector<EventType> two_types() {
  return {EventType{"", "c", "t1", "A", {{"p1", true, {}}, {"p2", false, {}}}, "u"},
          EventType{"", "c", "t2", "B", {{"p3", false, {}}, {"p1", false, {}}}, "u"}};
}

// The bar closes each type's cell, so the expected strings show which type a property belongs to,
// even when a cell ends in an empty key.
std::string cells(const std::vector<EventType>& types) {
  std::string out;
  for (const auto& t : types) out += EventType::custom_properties_cell(t) + "|";
  return out;
}

class KeyLookupTest : public ::testing::Test {
 protected:
  // Member order matters: the client's initializer uses both the platform and the setup, so they
  // must be declared, and thus constructed, before it.
  qvtest::FakePlatform platform;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url());
};

TEST_F(KeyLookupTest, OneRequestAndTheLastDefinitionWins) {
  for (auto format : {output::Format::table, output::Format::csv}) {
    // Forgets the previous format's request, so that the count of one below belongs to this pass
    // alone.
    platform.clear();
    // p1 is defined as "first" and then "last", and the second must win. px is attached to no type
    // and must not show up, and the extra "type" field is ignored.
    platform.on("GET", "/v1/custom-properties",
                qvtest::Reply::json(200, R"([{"id":"p1","key":"first"},{"id":"p2","key":""},)"
                                         R"({"id":"p1","key":"last","type":"x"},{"id":"px","key":"other"}])"));
    auto types = two_types();
    auto r = resolve_custom_property_keys(client, types, format);
    ASSERT_TRUE(r.ok());
    // p2's empty key stays empty; p3 has no definition and shows its id.
    EXPECT_EQ(cells(types), "last (required), |p3, last|");
    // Two types share this single request; a lookup per type would make the count 2.
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].target, "/v1/custom-properties?resourceType=event");
  }
}

TEST_F(KeyLookupTest, NoRequestForJsonOrWithoutAttachedProperties) {
  // A working reply is registered on purpose: a needless lookup would succeed quietly, and the
  // request count and the unchanged cells are what reveal it.
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(200, "[]"));
  auto types = two_types();
  EXPECT_TRUE(resolve_custom_property_keys(client, types, output::Format::json).ok());
  // A type without properties and an empty list both skip the lookup, even though a table shows
  // keys.
  std::vector<EventType> bare{EventType{"", "c", "t", "n", {}, "u"}};
  EXPECT_TRUE(resolve_custom_property_keys(client, bare, output::Format::table).ok());
  std::vector<EventType> none;
  EXPECT_TRUE(resolve_custom_property_keys(client, none, output::Format::table).ok());
  EXPECT_EQ(platform.requests().size(), 0u);
  // With no keys filled in, the cells fall back to the ids.
  EXPECT_EQ(cells(types), "p1 (required), p2|p3, p1|");
}

TEST_F(KeyLookupTest, AFailedLookupOnlyWarns) {
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(403, R"({"error":"no \u001b[2Jaccess"})"));
  auto types = two_types();
  auto r = resolve_custom_property_keys(client, types, output::Format::table);
  ASSERT_FALSE(r.ok());
  // The records are as they were before the failed lookup.
  EXPECT_EQ(cells(types), "p1 (required), p2|p3, p1|");
  // Starts with text already on standard error, to show that the warning is appended and does not
  // replace it.
  const auto warned = with_lookup_warning(cli::Outcome{"rows\n", "before\n", 0}, r);
  EXPECT_EQ(warned.stdout_text, "rows\n");
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_EQ(warned.stderr_text, "before\nShowing custom property IDs; failed to load their keys: " +
                                    output::escape_terminal_text(r.error().text()) + "\n");
  // The expected text above is built with the same escaping function, so this checks separately
  // that no raw ESC is left.
  EXPECT_EQ(warned.stderr_text.find('\x1b'), std::string::npos);
  // {} stands for a lookup that succeeded, which leaves the outcome untouched.
  const auto unchanged = with_lookup_warning(cli::Outcome{"rows\n", "", 0}, {});
  EXPECT_EQ(unchanged.stderr_text, "");
}

TEST_F(EventTypeCommandsTest, GetAndListShowKeysFromOneLookup) {
  h.platform.on("GET", "/v1/event-types/t%2F1", Reply::json(200, std::string(kType)));
  h.platform.on("GET", "/v1/event-types", Reply::json(200, "[" + std::string(kType) + "," + std::string(kBare) + "]"));
  h.platform.on("GET", "/v1/custom-properties", Reply::json(200, std::string(kDefinitions)));
  // p1 takes its last key, p2 its empty one, and p3 falls back to its id: "velocity (required), ,
  // p3". The commas inside the cell are why CSV puts it in quotes.
  const std::string row = "t/1,Stop,red,\"velocity (required), , p3\",c,u\n";
  auto get = h.run({"event-types", "get", "t/1", "--format", "csv"});
  expect_outcome(get, std::string(kHeader) + row, "", 0);
  // The record is fetched first, since its properties decide whether a lookup is needed.
  EXPECT_EQ(get.targets(), (Argv{"GET /v1/event-types/t%2F1", std::string(kLookup)}));
  auto list = h.run({"event-types", "list", "--format", "csv"});
  // The bare type adds a row with empty color and property cells, and no second lookup.
  expect_outcome(list, std::string(kHeader) + row + "t2,Go,,,c,u\n", "", 0);
  EXPECT_EQ(list.targets(), (Argv{"GET /v1/event-types", std::string(kLookup)}));
  auto table = h.run({"event-types", "list"});
  // With no --format the output is a table. One key is searched for rather than the full text, so
  // column widths are not fixed here.
  EXPECT_NE(table.outcome.stdout_text.find("velocity (required)"), std::string::npos);
  EXPECT_EQ(table.requests.size(), 2u);
}

// Definitions are registered throughout, and the last check counts that they were not requested by
// any run of this test.
TEST_F(EventTypeCommandsTest, JsonAndBareTypesMakeNoLookup) {
  h.platform.on("GET", "/v1/event-types/t%2F1", Reply::json(200, std::string(kType)));
  h.platform.on("GET", "/v1/event-types/t2", Reply::json(200, std::string(kBare)));
  h.platform.on("GET", "/v1/custom-properties", Reply::json(200, std::string(kDefinitions)));
  // The output has its own field order, different from that of the reply, and the properties have
  // no `key`.
  const std::string type_json =
      R"({"colorName":"red","createdAt":"c","id":"t/1","name":"Stop","customProperties":)"
      R"([{"id":"p1","required":true},{"id":"p2","required":false},{"id":"p3","required":false}],"updatedAt":"u"})";
  // Fields missing from the reply are written with their empty values rather than left out.
  const std::string bare_json =
      R"({"colorName":"","createdAt":"c","id":"t2","name":"Go","customProperties":[],"updatedAt":"u"})";
  expect_outcome(h.run({"event-types", "get", "t/1", "--format", "json"}), type_json + "\n", "", 0);
  // CSV does show keys, so it is the lack of properties that prevents the lookup here.
  expect_outcome(h.run({"event-types", "get", "t2", "--format", "csv"}), std::string(kHeader) + "t2,Go,,,c,u\n", "", 0);
  h.platform.on("GET", "/v1/event-types", Reply::json(200, "[" + std::string(kType) + "," + std::string(kBare) + "]"));
  // A list is wrapped in a "data" object, while get prints the record bare.
  expect_outcome(h.run({"event-types", "list", "--format", "json"}),
                 "{\"data\":[" + type_json + "," + bare_json + "]}\n", "", 0);
  // Not paged: no query, and no hint however many come back.
  std::string many = "[";
  // Sixty is more than the 50 that the episode queries ask for by default, so a hint about further
  // pages would show up here.
  for (int i = 0; i < 60; ++i) many += (i ? "," : "") + std::string(kBare);
  h.platform.on("GET", "/v1/event-types", Reply::json(200, many + "]"));
  auto all = h.run({"event-types", "list", "--format", "csv"});
  EXPECT_EQ(all.targets(), Argv{"GET /v1/event-types"});
  EXPECT_EQ(all.outcome.stderr_text, "");
  // An empty list stays an empty "data" array in JSON, while a table says so in words.
  h.platform.on("GET", "/v1/event-types", Reply::json(200, "[]"));
  expect_outcome(h.run({"event-types", "list", "--format", "json"}), "{\"data\":[]}\n", "", 0);
  expect_outcome(h.run({"event-types", "list"}), "No records found\n", "", 0);
  EXPECT_EQ(h.platform.count("GET", "/v1/custom-properties"), 0u);
}

TEST_F(EventTypeCommandsTest, AFailedLookupShowsIdsAndWarns) {
  h.platform.on("GET", "/v1/event-types/t%2F1", Reply::json(200, std::string(kType)));
  h.platform.on("GET", "/v1/event-types", Reply::json(200, "[" + std::string(kType) + "]"));
  // A 403 with an empty body carries no message, so the warning uses the standard text of the
  // forbidden error.
  h.platform.on("GET", "/v1/custom-properties", Reply::json(403, ""));
  const std::string row = "t/1,Stop,red,\"p1 (required), p2, p3\",c,u\n";
  const std::string warning =
      "Showing custom property IDs; failed to load their keys: " + api::ApiError::forbidden().text() + "\n";
  // The exit code stays 0 and the rows are complete, with ids in place of keys, because the event
  // type itself was fetched.
  expect_outcome(h.run({"event-types", "get", "t/1", "--format", "csv"}), std::string(kHeader) + row, warning, 0);
  expect_outcome(h.run({"event-types", "list", "--format", "csv"}), std::string(kHeader) + row, warning, 0);
}

TEST_F(EventTypeCommandsTest, AddAndEditBodies) {
  // The replies' ids differ from what is typed, so the confirmations show where their id comes
  // from: add prints the server's "created", while edit prints the typed "t1" and not "other".
  h.platform.on("POST", "/v1/event-types", Reply::json(200, R"({"id":"created"})"));
  h.platform.on("PATCH", "/v1/event-types/t1", Reply::json(200, R"({"id":"other"})"));
  // `args` leaves out the group name, and `request` is method, target and body joined by spaces.
  // Its final newline is part of the body.
  struct Case {
    Argv args;
    std::string request;
    std::string err;
  };
  // An add without properties still sends an empty list, whereas an edit without them leaves the
  // field out, since an empty list there would clear what is attached. Repeated ids and their
  // order reach the body unchanged.
  const Case cases[] = {
      {{"add", "--name", "N"},
       "POST /v1/event-types {\"name\":\"N\",\"customProperties\":[]}\n",
       "Event type created: created\n"},
      {{"add", "--name", " N ", "--color", " red ", "--custom-property", "p1:required", "--custom-property", "p2"},
       "POST /v1/event-types {\"name\":\" N \",\"colorName\":\" red \",\"customProperties\":"
       "[{\"id\":\"p1\",\"required\":true},{\"id\":\"p2\",\"required\":false}]}\n",
       "Event type created: created\n"},
      {{"edit", " t1 ", "--name", " N "}, "PATCH /v1/event-types/t1 {\"name\":\" N \"}\n", "Event type updated: t1\n"},
      {{"edit", "t1", "--color", "blue"},
       "PATCH /v1/event-types/t1 {\"colorName\":\"blue\"}\n",
       "Event type updated: t1\n"},
      {{"edit", "t1", "--clear-custom-properties"},
       "PATCH /v1/event-types/t1 {\"customProperties\":[]}\n",
       "Event type updated: t1\n"},
      {{"edit", "t1", "--custom-property", "a", "--custom-property", "b:required", "--custom-property", "a", "--name",
        "N", "--color", "blue"},
       "PATCH /v1/event-types/t1 {\"name\":\"N\",\"colorName\":\"blue\",\"customProperties\":"
       "[{\"id\":\"a\",\"required\":false},{\"id\":\"b\",\"required\":true},{\"id\":\"a\",\"required\":false}]}\n",
       "Event type updated: t1\n"},
  };
  for (const auto& c : cases) {
    Argv argv = {"event-types"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    // Confirmations go to standard error, which leaves standard output empty.
    expect_outcome(run, "", c.err, 0);
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.requests[0].method + " " + run.requests[0].target + " " + run.requests[0].body, c.request);
  }
  // With no change given, the command fails before any request is made.
  auto nothing = h.run({"event-types", "edit", "t1"});
  expect_outcome(nothing, "", "Nothing to update\n", 1);
  EXPECT_TRUE(nothing.requests.empty());
  // Replaces the earlier reply with one that has no id: a status of 200 is not enough, as the body
  // must decode too.
  h.platform.on("PATCH", "/v1/event-types/t1", Reply::json(200, R"({"name":"x"})"));
  auto bad = h.run({"event-types", "edit", "t1", "--name", "n"});
  EXPECT_TRUE(bad.outcome.stderr_text.starts_with("Failed to edit event type: invalid response: missing field `id`"))
      << bad.outcome.stderr_text;
  EXPECT_EQ(bad.outcome.exit_code, 1);
}

TEST_F(EventTypeCommandsTest, NotFoundAndFailureLines) {
  // `not_found` says whether the commands that take an id should print the not-found line;
  // `message` is what follows the failure prefix otherwise.
  struct Case {
    Reply reply;
    bool not_found;
    std::string message;  // the error's text
  };
  // A 404 alone does not decide it. An empty one counts as not found, as does one whose message
  // names an event type, in capitals too. "event not found" speaks of another resource, so it is
  // reported as a plain failure with the server's words.
  const Case cases[] = {
      {Reply::json(404, ""), true, "not found"},
      {Reply::json(404, R"({"error":"EVENT TYPE not found: t/1"})"), true, "EVENT TYPE not found: t/1"},
      {Reply::json(404, R"({"error":"event not found"})"), false, "event not found"},
      {Reply::json(500, R"({"error":"boom"})"), false, "boom"},
  };
  for (const auto& c : cases) {
    h.platform.clear();
    // The same reply answers for the single record under three methods, so get, edit and delete
    // are held to one rule.
    for (const char* m : {"GET", "PATCH", "DELETE"}) h.platform.on(m, "/v1/event-types/t%2F1", c.reply);
    h.platform.on("GET", "/v1/event-types", c.reply);
    h.platform.on("POST", "/v1/event-types", c.reply);
    // The not-found line is the same for the three commands and shows the typed id, not the
    // server's message; the failure line differs by verb.
    const auto line = [&](std::string_view verb) {
      return c.not_found ? std::string("Event type not found: t/1\n")
                         : fmt::format("Failed to {} event type: {}\n", verb, c.message);
    };
    expect_outcome(h.run({"event-types", "get", " t/1 "}), "", line("get"), 1);
    // Clearing is used as the change because an edit with nothing to send would stop before
    // reaching the server.
    expect_outcome(h.run({"event-types", "edit", "t/1", "--clear-custom-properties"}), "", line("edit"), 1);
    expect_outcome(h.run({"event-types", "delete", "t/1"}), "", line("delete"), 1);
    // Neither list nor add has a not-found line.
    expect_outcome(h.run({"event-types", "list"}), "", "Failed to list event types: " + c.message + "\n", 1);
    expect_outcome(h.run({"event-types", "add", "--name", "N"}), "", "Failed to create event type: " + c.message + "\n",
                   1);
    // A failed get or list returns before the key lookup, so one error does not lead to a second
    // request.
    EXPECT_EQ(h.platform.count("GET", "/v1/custom-properties"), 0u);
  }
  h.platform.clear();
  // Delete needs no reply body: an empty 200 is a success, confirmed with the trimmed id.
  h.platform.on("DELETE", "/v1/event-types/t%2F1", Reply::empty(200));
  expect_outcome(h.run({"event-types", "delete", " t/1 "}), "", "Event type deleted: t/1\n", 0);
  // A lone dot passes the argument parser, unlike a blank id, and is refused when the request is
  // made. The text therefore carries the delete prefix and is not taken for a not-found error.
  expect_outcome(h.run({"event-types", "delete", "."}), "",
                 "Failed to delete event type: IDs, keys and names must not be empty, '.' or '..'\n", 1);
}

}  // namespace
}  // namespace event_types
