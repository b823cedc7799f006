/*
 * Runs the event commands against a fake platform and checks the output text, the exit code and
 * the requests that arrived. A typical test scripts replies with platform.on, calls a command
 * through the fixture's client, compares the result in expect_outcome, then reads back targets()
 * or only_body(). Loops that send requests clear the platform before each case and set its reply
 * again, so a case sees its own requests. The refusal tests also check that nothing was sent,
 * which proves the local checks run before the client is used.
 */
#include "events/commands.h"

#include <gtest/gtest.h>

#include "support/client_fixtures.h"
#include "support/fake_platform.h"

namespace events {
namespace {

constexpr std::string_view kBad = "failed to parse {} time: the 'year' component could not be parsed";

std::string bad_time(std::string_view label) {
  std::string s(kBad);
  // Replaces the two characters of {} by hand, so bad_time("end") begins "failed to parse end
  // time". If kBad lost its braces, find would give npos and replace would throw
  // std::out_of_range.
  s.replace(s.find("{}"), 2, label);
  return s + "\n";
}

// Events without device, metadata or properties, and with keys out of order.
constexpr std::string_view kTwoEvents =
    R"([{"updatedAt":"u1","start":"s1","id":"e1","end":"x1","createdAt":"c1"},)"
    R"({"updatedAt":"u2","start":"s2","properties":{"z":1,"a":{"y":2,"b":3}},"metadata":{"k":"v","a":"b"},)"
    R"("id":"e2","eventTypeId":"t","end":"x2","device":{"id":"d","name":"Arm"},"createdAt":"c2"}])";

class EventCommandsTest : public ::testing::Test {
 protected:
  // The three callbacks report no value, false and no stty output, so the tests do not take these
  // answers from the terminal they run in.
  output::ScopedTerminalProbe probe_{output::TerminalProbe{
      [] { return std::optional<std::string>(); }, [] { return false; },
      [] { return std::optional<output::TerminalProbe::SttyOutput>(); }}};
  qvtest::FakePlatform platform;
  qvtest::ClientSetup setup;
  // Members are initialised in declaration order, and this one uses platform and setup, so both
  // must stay above it.
  api::QuorvaneClient client = setup.make(platform.base_url());

  // Gives targets as received, still percent-encoded, so a comparison pins the encoding and the
  // order of the query pairs as well as the path.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  std::string only_body() const {
    const auto r = platform.requests();
    // With any count but one, returns a text such as "<0 requests>", so the comparison fails and
    // shows the count instead of indexing past the end.
    return r.size() == 1 ? r[0].body : "<" + std::to_string(r.size()) + " requests>";
  }
};

void expect_outcome(const cli::Outcome& o, std::string_view out, std::string_view err, int code) {
  EXPECT_EQ(o.stdout_text, out);
  EXPECT_EQ(o.stderr_text, err);
  EXPECT_EQ(o.exit_code, code);
}

TEST_F(EventCommandsTest, ListQueries) {
  EventListArgs all;
  // A date alone is sent as midnight UTC, 2024-01-01T00:00:00Z, while the +02:00 of end below is
  // kept, its plus sign encoded as %2B.
  all.created_after = "2024-01-01";
  all.device_id = "d/1";
  all.device_name = "Arm 1é";
  all.end = "2024-01-03T00:00:00+02:00";
  all.event_id = "e1";
  all.event_type_id = "t&1";
  all.limit = 7;
  all.offset = 100;
  all.project_id = "p 1";
  all.query = "a=b";
  all.query_field = {"properties", "metadata", "properties"};
  all.sort_by = "start";
  all.sort_order = "desc";
  all.start = "2024-01-02T10:00:00Z";
  all.updated_after = "2024-01-04T00:00:00Z";
  EventListArgs empty_values;
  // An explicit empty project id beats the default: the expected target has no projectId although
  // the default is "dp". The empty start and the zero offset vanish as well.
  empty_values.project_id = "";
  empty_values.start = "";
  empty_values.offset = 0;
  EventListArgs negative;
  negative.offset = -5;
  negative.sort_by = "end";
  negative.device_id = "d";
  struct Case {
    EventListArgs args;
    std::string default_project;
    std::string target;
  };
  // Each target is compared as a whole, so the alphabetical order of the pairs, the default limit
  // of 50 and the repeated query field are all pinned.
  const Case cases[] = {
      {EventListArgs{}, "", "/v1/events?limit=50"},
      {EventListArgs{}, "dp", "/v1/events?limit=50&projectId=dp"},
      {empty_values, "dp", "/v1/events?limit=50"},
      {negative, "", "/v1/events?deviceId=d&limit=50&offset=-5&sortBy=end"},
      {all, "dp",
       "/v1/events?createdAfter=2024-01-01T00%3A00%3A00Z&deviceId=d%2F1&deviceName=Arm+1%C3%A9"
       "&end=2024-01-03T00%3A00%3A00%2B02%3A00&eventId=e1&eventTypeId=t%261&limit=7&offset=100"
       "&projectId=p+1&query=a%3Db&queryFields=properties%2Cmetadata%2Cproperties&sortBy=start"
       "&sortOrder=desc&start=2024-01-02T10%3A00%3A00Z&updatedAfter=2024-01-04T00%3A00%3A00Z"},
  };
  for (const auto& c : cases) {
    platform.clear();
    platform.on("GET", "/v1/events", qvtest::Reply::json(200, "[]"));
    expect_outcome(list_events(client, c.args, c.default_project), "No records found\n", "", 0);
    EXPECT_EQ(targets(), std::vector<std::string>{"GET " + c.target});
  }
}

TEST_F(EventCommandsTest, ListRefusesLocallyInOrder) {
  EventListArgs field;
  // The first entry is valid, so the loop must reach the second. The bad time beside it proves
  // that query fields are checked before times.
  field.query_field = {"metadata", "Metadata"};
  field.created_after = "soon";
  EventListArgs times;
  times.end = "soon";
  times.created_after = "soon";
  times.start = "soon";
  EventListArgs later;
  later.start = "soon";
  later.updated_after = "soon";
  struct Case {
    EventListArgs args;
    std::string err;
  };
  const Case cases[] = {
      {field, "Invalid --query-field value \"Metadata\": must be \"metadata\" or \"properties\"\n"},
      {times, bad_time("created after")},
      {later, bad_time("start")},
  };
  for (const auto& c : cases) expect_outcome(list_events(client, c.args, ""), "", c.err, 1);
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(EventCommandsTest, ListFormatsAndTheTruncationHint) {
  platform.on("GET", "/v1/events", qvtest::Reply::json(200, std::string(kTwoEvents)));
  EventListArgs args;
  args.format = output::Format::json;
  // The keys inside metadata and properties come out sorted, nested objects included, whatever
  // order the platform sent. The absent device becomes an object of empty strings, and absent
  // metadata and properties become null.
  expect_outcome(
      list_events(client, args, ""),
      R"({"data":[{"createdAt":"c1","device":{"name":"","id":""},"end":"x1","eventTypeId":"","id":"e1",)"
      R"("metadata":null,"properties":null,"start":"s1","updatedAt":"u1"},)"
      R"({"createdAt":"c2","device":{"name":"Arm","id":"d"},"end":"x2","eventTypeId":"t","id":"e2",)"
      R"("metadata":{"a":"b","k":"v"},"properties":{"a":{"b":3,"y":2},"z":1},"start":"s2","updatedAt":"u2"}]})"
      "\n",
      "", 0);
  args.format = output::Format::csv;
  // In CSV an absent metadata prints null but absent properties leave the cell empty. JSON cells
  // are quoted with inner quotes doubled.
  expect_outcome(list_events(client, args, ""),
                 "ID,Device ID,Device Name,Start,End,Event Type ID,Created At,Updated At,Metadata,Properties\n"
                 "e1,,,s1,x1,,c1,u1,null,\n"
                 "e2,d,Arm,s2,x2,t,c2,u2,\"{\"\"a\"\":\"\"b\"\",\"\"k\"\":\"\"v\"\"}\","
                 "\"{\"\"a\"\":{\"\"b\"\":3,\"\"y\"\":2},\"\"z\"\":1}\"\n",
                 "", 0);
  args.format = output::Format::table;
  auto table = list_events(client, args, "");
  EXPECT_NE(table.stdout_text.find(" e1 "), std::string::npos);
  EXPECT_NE(table.stdout_text.find("null"), std::string::npos);
  EXPECT_EQ(table.stderr_text, "");
  // Two events: the hint at a limit of 2, none at 3.
  args.format = output::Format::csv;
  // The reply is scripted and still holds two events at each limit; the hint depends on the count
  // reaching the limit, not on knowing that more exist.
  args.limit = 2;
  EXPECT_EQ(list_events(client, args, "").stderr_text,
            "Showing the first 2 results. More may exist; use --offset to page through them.\n");
  args.limit = 3;
  EXPECT_EQ(list_events(client, args, "").stderr_text, "");
}

TEST_F(EventCommandsTest, ABadEventFailsTheWholeList) {
  struct Case {
    std::string body;
    std::string err;
  };
  const std::string ok = R"({"createdAt":"c","end":"e","id":"i","start":"s","updatedAt":"u"})";
  // A good event ahead of the bad one must not be printed. A null device is refused although an
  // absent one is accepted, and with createdAt and id both missing, createdAt is the one named.
  const Case cases[] = {
      {"[" + ok + R"(,{"createdAt":"c","device":null,"end":"e","id":"i","start":"s","updatedAt":"u"}])",
       "invalid type: null, expected struct DeviceSummary"},
      {R"([{"createdAt":"c","end":"e","start":"s","updatedAt":"u"}])", "missing field `id`"},
      {R"([{"end":"e","start":"s","updatedAt":"u"}])", "missing field `createdAt`"},
      {R"([{"createdAt":"c","createdAt":"c","end":"e","id":"i","start":"s","updatedAt":"u"}])",
       "duplicate field `createdAt`"},
  };
  for (const auto& c : cases) {
    platform.clear();
    platform.on("GET", "/v1/events", qvtest::Reply::json(200, c.body));
    auto o = list_events(client, EventListArgs{}, "");
    EXPECT_EQ(o.stdout_text, "");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(o.stderr_text.starts_with("Failed to list events: invalid response: " + c.err))
        << o.stderr_text;
  }
  platform.clear();
  // The list names no event, so even this text keeps the general failure line where get, edit and
  // delete would say the event was not found.
  platform.on("GET", "/v1/events", qvtest::Reply::json(404, R"({"error":"event not found"})"));
  expect_outcome(list_events(client, EventListArgs{}, ""), "",
                 "Failed to list events: event not found\n", 1);
}

EventAddArgs add_args() {
  EventAddArgs a;
  a.device_id = "d1";
  a.start = "2024-01-01T00:00:00Z";
  a.end = "2024-01-01T00:01:00Z";
  return a;
}

TEST_F(EventCommandsTest, AddBodies) {
  platform.on("POST", "/v1/events", qvtest::Reply::json(200, R"({"id":"new\u001b1","x":1})"));
  EventAddArgs full = add_args();
  full.event_type_id = "t1";
  // Pairs split at the first colon, a repeated key keeps its last value and the keys come out
  // sorted, giving {"a":"x:y","z":"2"}.
  full.metadata = {"z:1", "a:x:y", "z:2"};
  full.start = "2024-01-01";
  EventAddArgs minimal;
  // The empty project id suppresses the default "dp", so the body has no projectId. Start and end
  // are absent and go out as empty strings, and the device name keeps its spaces.
  minimal.project_id = "";
  minimal.device_name = " Arm ";
  struct Case {
    EventAddArgs args;
    std::string body;
  };
  const Case cases[] = {
      {full,
       R"({"projectId":"dp","deviceId":"d1","end":"2024-01-01T00:01:00Z","eventTypeId":"t1",)"
       R"("metadata":{"a":"x:y","z":"2"},"start":"2024-01-01T00:00:00Z"})" "\n"},
      {minimal, R"({"deviceName":" Arm ","end":"","metadata":{},"start":""})" "\n"},
  };
  for (const auto& c : cases) {
    platform.clear();
    platform.on("POST", "/v1/events", qvtest::Reply::json(200, R"({"id":"new\u001b1","x":1})"));
    expect_outcome(add_event(client, c.args, "dp"), "", "Created event: new\\u{1b}1\n", 0);
    EXPECT_EQ(targets(), std::vector<std::string>{"POST /v1/events"});
    EXPECT_EQ(only_body(), c.body);
  }
}

TEST_F(EventCommandsTest, AddRefusesEndThenMetadataThenStart) {
  // Two bad fields in one case show which is reported: end beats metadata here, and metadata beats
  // start below.
  EventAddArgs end_and_metadata = add_args();
  end_and_metadata.end = "soon";
  end_and_metadata.metadata = {"nocolon"};
  EventAddArgs metadata_and_start = add_args();
  metadata_and_start.metadata = {":v"};
  metadata_and_start.start = "soon";
  EventAddArgs start = add_args();
  start.start = "soon";
  struct Case {
    EventAddArgs args;
    std::string err;
  };
  const Case cases[] = {
      {end_and_metadata, bad_time("end")},
      {metadata_and_start, "Invalid metadata key/value pair: :v\n"},
      {start, bad_time("start")},
  };
  for (const auto& c : cases) expect_outcome(add_event(client, c.args, ""), "", c.err, 1);
  EXPECT_TRUE(platform.requests().empty());
  // An empty 404 body still yields the text "not found", and add keeps its own failure line
  // because no event was named.
  platform.on("POST", "/v1/events", qvtest::Reply::json(404, ""));
  expect_outcome(add_event(client, add_args(), ""), "", "Failed to add event: not found\n", 1);
  platform.clear();
  platform.on("POST", "/v1/events", qvtest::Reply::json(200, "{}"));
  auto o = add_event(client, add_args(), "");
  EXPECT_TRUE(o.stderr_text.starts_with("Failed to add event: invalid response: missing field `id`"));
}

// With nothing else set, these arguments are refused as "Nothing to update"; callers must add a
// change to get a request.
EventEditArgs edit_args(std::string id) {
  EventEditArgs a;
  a.event_id = std::move(id);
  return a;
}

TEST_F(EventCommandsTest, EditBodies) {
  EventEditArgs remove_type = edit_args("e1");
  remove_type.remove_event_type = true;
  EventEditArgs clear = edit_args("e1");
  clear.clear_metadata = true;
  EventEditArgs full = edit_args("e1");
  full.start = "2024-01-01";
  full.end = "2024-01-02T00:00:00Z";
  full.event_type_id = "t2";
  full.metadata = {"b:2", "a:1"};
  struct Case {
    EventEditArgs args;
    std::string body;
  };
  // Untouched fields must be missing from the body, while the two removals are sent as an empty
  // string and an empty object. The whole body is compared, trailing line end included.
  const Case cases[] = {
      {remove_type, R"({"eventTypeId":""})" "\n"},
      {clear, R"({"metadata":{}})" "\n"},
      {full,
       R"({"start":"2024-01-01T00:00:00Z","end":"2024-01-02T00:00:00Z","eventTypeId":"t2",)"
       R"("metadata":{"a":"1","b":"2"}})" "\n"},
  };
  for (const auto& c : cases) {
    platform.clear();
    // The reply's id differs from the requested e1 to show that the confirmation is taken from the
    // reply.
    platform.on("PATCH", "/v1/events/e1",
                qvtest::Reply::json(200, R"({"createdAt":"c","end":"e","id":"returned","start":"s","updatedAt":"u"})"));
    expect_outcome(edit_event(client, c.args), "", "Event updated: returned\n", 0);
    EXPECT_EQ(targets(), std::vector<std::string>{"PATCH /v1/events/e1"});
    EXPECT_EQ(only_body(), c.body);
  }
}

TEST_F(EventCommandsTest, EditRefusesLocally) {
  EventEditArgs bad_metadata = edit_args("e1");
  // Metadata is reported although start is bad too; bad_start below likewise shows start ahead of
  // end.
  bad_metadata.metadata = {"x"};
  bad_metadata.start = "soon";
  EventEditArgs bad_start = edit_args("e1");
  bad_start.start = "soon";
  bad_start.end = "soon";
  EventEditArgs bad_end = edit_args("e1");
  bad_end.end = "soon";
  struct Case {
    EventEditArgs args;
    std::string err;
  };
  const Case cases[] = {
      {edit_args("e1"), "Nothing to update\n"},
      {bad_metadata, "Invalid metadata key/value pair: x\n"},
      {bad_start, bad_time("start")},
      {bad_end, bad_time("end")},
  };
  for (const auto& c : cases) expect_outcome(edit_event(client, c.args), "", c.err, 1);
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(EventCommandsTest, GetEditDeleteOfOneEncodedId) {
  const std::string event =
      R"({"createdAt":"c","end":"e","id":"a/b","start":"s","updatedAt":"u","metadata":{"k":"v"}})";
  // The slash is encoded as %2F, so the id stays one path segment; the output below shows it as
  // a/b again.
  platform.on("GET", "/v1/events/a%2Fb", qvtest::Reply::json(200, event));
  platform.on("PATCH", "/v1/events/a%2Fb", qvtest::Reply::json(200, event));
  platform.on("DELETE", "/v1/events/a%2Fb", qvtest::Reply::empty(200));
  EventEditArgs edit = edit_args("a/b");
  edit.end = "2024-01-01T00:00:00Z";
  expect_outcome(get_event(client, {output::Format::json, "a/b"}), 
                 R"({"createdAt":"c","device":{"name":"","id":""},"end":"e","eventTypeId":"","id":"a/b",)"
                 R"("metadata":{"k":"v"},"properties":null,"start":"s","updatedAt":"u"})" "\n",
                 "", 0);
  expect_outcome(get_event(client, {output::Format::csv, "a/b"}),
                 "ID,Device ID,Device Name,Start,End,Event Type ID,Created At,Updated At,Metadata,Properties\n"
                 "a/b,,,s,e,,c,u,\"{\"\"k\"\":\"\"v\"\"}\",\n",
                 "", 0);
  expect_outcome(edit_event(client, edit), "", "Event updated: a/b\n", 0);
  expect_outcome(delete_event(client, {"a/b"}), "", "Event deleted: a/b\n", 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v1/events/a%2Fb", "GET /v1/events/a%2Fb",
                                                 "PATCH /v1/events/a%2Fb", "DELETE /v1/events/a%2Fb"}));
}

TEST_F(EventCommandsTest, NotFoundAgainstTheFailureLine) {
  EventEditArgs edit = edit_args("a/b");
  // Any change will do: without one, edit_event would stop at its local refusal and the reply
  // would go unused.
  edit.clear_metadata = true;
  struct Case {
    qvtest::Reply reply;
    std::string get, edit, del;
  };
  // An empty 404 body counts as the named event missing, and the match ignores case and extra
  // words. A 404 about the device does not match and keeps its message.
  const Case cases[] = {
      {qvtest::Reply::json(404, ""), "Event not found: a/b\n", "Event not found: a/b\n",
       "Event not found: a/b\n"},
      {qvtest::Reply::json(404, R"({"error":"Event Not Found here"})"), "Event not found: a/b\n",
       "Event not found: a/b\n", "Event not found: a/b\n"},
      {qvtest::Reply::json(404, R"({"error":"device not found"})"),
       "Failed to get event: device not found\n", "Failed to edit event: device not found\n",
       "Failed to delete event: device not found\n"},
      // Only 200 is a success, 204 included.
      {qvtest::Reply::empty(204), "", "", "Failed to delete event: unexpected status 204\n"},
  };
  for (const auto& c : cases) {
    platform.clear();
    for (const char* m : {"GET", "PATCH", "DELETE"}) platform.on(m, "/v1/events/a%2Fb", c.reply);
    // An empty expectation skips the command, as the 204 row tests delete alone.
    if (!c.get.empty()) expect_outcome(get_event(client, {output::Format::table, "a/b"}), "", c.get, 1);
    if (!c.edit.empty()) expect_outcome(edit_event(client, edit), "", c.edit, 1);
    expect_outcome(delete_event(client, {"a/b"}), "", c.del, 1);
  }
  // A segment the client refuses is a failure line, not a not-found line.
  auto dot = delete_event(client, {".."});
  EXPECT_EQ(dot.stderr_text, "Failed to delete event: IDs, keys and names must not be empty, '.' or '..'\n");
}

}  // namespace
}  // namespace events
