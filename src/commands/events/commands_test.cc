// The events group in-process against the fake platform: arguments, requests, outputs.
#include "commands/events/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/group_test.h"

namespace events {
namespace {

using Argv = std::vector<std::string>;
using qvtest::expect_outcome;
using qvtest::Reply;

// Checks the events commands from argument parsing through to output. The EventArgs tests stop at
// the parsed struct or the parse error. The EventCommandsTest cases register replies with
// h.platform.on, run a whole command through h.run, and compare stdout, stderr, exit code and the
// requests that were sent. Replies outlast a single run, so a loop that changes them calls
// h.platform.clear() first, and a default project set on h stays until it is set again. The
// message and JSON helpers here are shared by several tests, so changing one moves the
// expectations of each test that uses it.
std::string bad_time(std::string_view label) {
  return fmt::format("failed to parse {} time: the 'year' component could not be parsed\n", label);
}

// Expected by both list and get. It ends with its own newline, so a test appends its rows
// directly.
constexpr std::string_view kCsvHeader =
    "ID,Device ID,Device Name,Start,End,Event Type ID,Created At,Updated At,Metadata,Properties\n";

// Events without device, metadata or properties, and with keys out of order.
constexpr std::string_view kTwoEvents =
    R"([{"updatedAt":"u1","start":"s1","id":"e1","end":"x1","createdAt":"c1"},)"
    R"({"updatedAt":"u2","start":"s2","properties":{"z":1,"a":{"y":2,"b":3}},"metadata":{"k":"v","a":"b"},)"
    R"("id":"e2","eventTypeId":"t","end":"x2","device":{"id":"d","name":"Arm"},"createdAt":"c2"}])";

// The id differs from the e1 in the request path, so a confirmation reading "returned" proves that
// edit prints the id from the reply and not the one typed.
constexpr std::string_view kEvent = R"({"createdAt":"c","end":"e","id":"returned","start":"s","updatedAt":"u"})";

class EventCommandsTest : public qvtest::GroupTest {
 protected:
  // Gives a marker such as "<0 requests>" unless exactly one request was sent, so a wrong count
  // shows up as a readable mismatch instead of an index past the end of the vector.
  static std::string only_body(const qvtest::CommandRun& run) {
    return run.requests.size() == 1 ? run.requests[0].body : "<" + std::to_string(run.requests.size()) + " requests>";
  }
};

TEST(EventArgs, ParsedArguments) {
  // Values that begin with a hyphen ("-1", "-a:b", "-k:v") must be taken as values here, not as
  // options, and empty times must get through the parser.
  auto add = qvtest::parse_as<EventAddArgs>({"events", "add", "--device-id", " d1 ", "--start", "", "--end", "-1", "-m",
                                             "-a:b", "--metadata", "c:d", "-p", "-k:v", "--property", "x:y",
                                             "--project-id=", "--event-type-id", " t "});
  ASSERT_TRUE(add.ok()) << add.error();
  // The device id is trimmed: " d1 " becomes "d1". Compare the device name below, which keeps its
  // spaces.
  EXPECT_EQ(add->request.device_id, "d1");
  EXPECT_EQ(add->request.device_name, std::nullopt);
  EXPECT_EQ(add->request.start, "");
  EXPECT_EQ(add->request.end, "-1");
  EXPECT_EQ(add->metadata, (Argv{"-a:b", "c:d"}));
  EXPECT_EQ(add->property, (Argv{"-k:v", "x:y"}));
  // An empty --project-id= is kept as a present, empty value and not as nullopt. The request tests
  // rely on the difference: it suppresses the default project.
  EXPECT_EQ(add->project_id, "");
  EXPECT_EQ(add->request.event_type_id, "t");
  auto by_name = qvtest::parse_as<EventAddArgs>(
      {"events", "add", "--device-name", " Arm ", "--start", "s", "--end", "e", "--project-id", " p "});
  ASSERT_TRUE(by_name.ok()) << by_name.error();
  // The name is kept exactly as typed, since its spaces may be part of it, while the project id in
  // the same command line is trimmed.
  EXPECT_EQ(by_name->request.device_name, " Arm ");
  EXPECT_EQ(by_name->project_id, "p");

  auto edit = qvtest::parse_as<EventEditArgs>({"events", "edit", " e1 ", "--remove-event-type", "--clear-metadata",
                                               "--remove-property", "a", "--remove-property", "b", "-p", "c:1"});
  ASSERT_TRUE(edit.ok()) << edit.error();
  EXPECT_EQ(edit->event_id, "e1");
  EXPECT_TRUE(edit->remove_event_type && edit->clear_metadata);
  EXPECT_EQ(edit->remove_property, (Argv{"a", "b"}));
  EXPECT_EQ(edit->property, (Argv{"c:1"}));

  // Repeating --limit keeps the last value, so "5" then "+7" gives 7, and the plus sign is
  // accepted. The offset is the lowest 64-bit integer, which must parse without overflow.
  auto list = qvtest::parse_as<EventListArgs>({"events", "list", "--limit", "5", "--limit", "+7", "--offset",
                                               "-9223372036854775808", "--query-field", "properties", "--query-field",
                                               "metadata", "--sort-order", "sideways", "--sort-by", "-start",
                                               "--format", "csv"});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->query.limit, 7);
  EXPECT_EQ(list->query.offset, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(list->query_field, (Argv{"properties", "metadata"}));
  EXPECT_EQ(list->query.sort_by, "-start");
  // Parsing does not check the sort order: "sideways" is stored as typed.
  EXPECT_EQ(list->query.sort_order, "sideways");
  EXPECT_EQ(list->format.format, output::Format::csv);
}

TEST(EventArgs, Refusals) {
  // Leaves out the device on purpose. The first row is refused for that alone, and the other rows
  // built from it add their own device options.
  const Argv add = {"events", "add", "--start", "s", "--end", "e"};
  // Works on a copy, so the rows cannot affect one another.
  auto with = [&](Argv extra) {
    Argv a = add;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  // Each text is a fragment of the expected error, not the whole message. The limits 0 and 2001
  // sit just outside the accepted range of 1 to 2000, and 9223372036854775808 is one more than a
  // signed 64-bit offset can hold. The "-x" row shows that --remove-property refuses a value
  // starting with a hyphen, unlike -m and -p.
  const std::pair<Argv, std::string> refused[] = {
      {add, "device"},
      {with({"--device-id", "d", "--device-name", "n"}), "excludes"},
      {{"events", "add", "--device-id", "d", "--end", "e"}, "--start is required"},
      {{"events", "add", "--device-id", "d", "--start", "s"}, "--end is required"},
      {with({"--device-id", " "}), "'--device-id <DEVICE_ID>': cannot be empty"},
      {{"events", "edit", "e", "--event-type-id", "t", "--remove-event-type"}, "excludes"},
      {{"events", "edit", "e", "-m", "a:b", "--clear-metadata"}, "excludes"},
      {{"events", "edit", "e", "--start", " "}, "'--start <START>': cannot be empty"},
      {{"events", "edit", "e", "--remove-property", "-x"}, "--remove-property"},
      {{"events", "edit", "e", "--remove-event-type=true"}, "--remove-event-type"},
      {{"events", "edit"}, "EVENT_ID is required"},
      {{"events", "get", " "}, "'<EVENT_ID>': cannot be empty"},
      {{"events", "delete"}, "EVENT_ID is required"},
      {{"events", "list", "--sort-order", "asc"}, "--sort-order requires --sort-by"},
      {{"events", "list", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"events", "list", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"events", "list", "--offset", "x"}, "'--offset <OFFSET>'"},
      {{"events", "list", "--offset", "9223372036854775808"}, "'--offset <OFFSET>'"},
      {with({"--device-id", "d", "--format", "json"}), "--format"},
  };
  for (const auto& [args, want] : refused) {
    // The command is chosen by the words in args, so EventListArgs is used even for add, edit, get
    // and delete rows. Since each row must fail, no parsed value is ever read.
    auto r = qvtest::parse_as<EventListArgs>(args);
    ASSERT_FALSE(r.ok()) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_NE(r.error().find(want), std::string::npos) << fmt::format("{}", fmt::join(args, " ")) << ": " << r.error();
  }
}

TEST_F(EventCommandsTest, ListQueries) {
  h.platform.on("GET", "/v1/events", Reply::json(200, "[]"));
  // Applies to each case below that gives no --project-id, which is why projectId=dp appears in
  // targets whose arguments never mention it.
  h.default_project("dp");
  struct Case {
    Argv args;
    std::string target;
  };
  // Parameters come out sorted by name, whatever the order typed. An empty start and an offset of
  // 0 are left out, while -5 is sent. In the long row the bare date 2024-01-01 becomes midnight
  // UTC, the +02:00 offset is kept rather than converted, a space is encoded as a plus sign, and
  // the repeated query field stays repeated in the comma-joined list.
  const Case cases[] = {
      {{}, "/v1/events?limit=50&projectId=dp"},
      {{"--project-id=", "--start", "", "--offset", "0"}, "/v1/events?limit=50"},
      {{"--offset", "-5", "--sort-by", "end", "--device-id", "d"},
       "/v1/events?deviceId=d&limit=50&offset=-5&projectId=dp&sortBy=end"},
      {{"--updated-after", "2024-01-04T00:00:00Z",
        "--start",         "2024-01-02T10:00:00Z",
        "--sort-order",    "desc",
        "--sort-by",       "start",
        "--query-field",   "properties",
        "--query-field",   "metadata",
        "--query-field",   "properties",
        "--query",         "a=b",
        "--project-id",    "p 1",
        "--offset",        "100",
        "--limit",         "7",
        "--event-type-id", "t&1",
        "--event-id",      "e1",
        "--end",           "2024-01-03T00:00:00+02:00",
        "--device-name",   "Arm 1\xC3\xA9",
        "--device-id",     "d/1",
        "--created-after", "2024-01-01"},
       "/v1/events?createdAfter=2024-01-01T00%3A00%3A00Z&deviceId=d%2F1&deviceName=Arm+1%C3%A9"
       "&end=2024-01-03T00%3A00%3A00%2B02%3A00&eventId=e1&eventTypeId=t%261&limit=7&offset=100"
       "&projectId=p+1&query=a%3Db&queryFields=properties%2Cmetadata%2Cproperties&sortBy=start"
       "&sortOrder=desc&start=2024-01-02T10%3A00%3A00Z&updatedAfter=2024-01-04T00%3A00%3A00Z"},
  };
  for (const auto& c : cases) {
    Argv argv = {"events", "list"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "No records found\n", "", 0);
    // Comparing the whole list of targets also proves that exactly one request was sent.
    EXPECT_EQ(run.targets(), Argv{"GET " + c.target});
  }
  // With an empty default project the parameter disappears altogether; it is not sent as an empty
  // projectId.
  h.default_project("");
  EXPECT_EQ(h.run({"events", "list"}).targets(), Argv{"GET /v1/events?limit=50"});
}

TEST_F(EventCommandsTest, ListRefusesLocallyInOrder) {
  struct Case {
    Argv args;
    std::string err;
  };
  // Together the rows fix the order of checks: query fields, created after, end, start, updated
  // after. Each later row drops the option that was reported before it, so the next check comes to
  // light. The order typed does not matter: --updated-after comes first in its rows yet is
  // reported last. Field names are case-sensitive, so "Metadata" is refused.
  const Case cases[] = {
      {{"--query-field", "metadata", "--query-field", "Metadata", "--created-after", "soon"},
       "Invalid --query-field value \"Metadata\": must be \"metadata\" or \"properties\"\n"},
      {{"--start", "soon", "--end", "soon", "--created-after", "soon"}, bad_time("created after")},
      {{"--updated-after", "soon", "--start", "soon", "--end", "soon"}, bad_time("end")},
      {{"--updated-after", "soon", "--start", "soon"}, bad_time("start")},
      {{"--updated-after", "soon"}, bad_time("updated after")},
  };
  for (const auto& c : cases) {
    Argv argv = {"events", "list"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "", c.err, 1);
    // A refusal must come before any traffic, so not even a partly valid query reaches the
    // platform.
    EXPECT_TRUE(run.requests.empty());
  }
}

TEST_F(EventCommandsTest, ListFormatsAndTheTruncationHint) {
  h.platform.on("GET", "/v1/events", Reply::json(200, std::string(kTwoEvents)));
  // Fields missing from e1 are filled in: the device gets an empty name and id, the event type is
  // an empty string, and metadata and properties become null. Keys inside metadata and properties
  // are sorted at each depth, so {"z":1,"a":{"y":2,"b":3}} comes out with a before z and b before
  // y.
  expect_outcome(
      h.run({"events", "list", "--format", "json"}),
      R"({"data":[{"createdAt":"c1","device":{"name":"","id":""},"end":"x1","eventTypeId":"","id":"e1",)"
      R"("metadata":null,"properties":null,"start":"s1","updatedAt":"u1"},)"
      R"({"createdAt":"c2","device":{"name":"Arm","id":"d"},"end":"x2","eventTypeId":"t","id":"e2",)"
      R"("metadata":{"a":"b","k":"v"},"properties":{"a":{"b":3,"y":2},"z":1},"start":"s2","updatedAt":"u2"}]})"
      "\n",
      "", 0);
  // Missing metadata is written as null but missing properties as an empty cell, which is why the
  // e1 row ends in "null,". Cells holding JSON are quoted and have their inner quotes doubled.
  const std::string csv = std::string(kCsvHeader) +
                          "e1,,,s1,x1,,c1,u1,null,\n"
                          "e2,d,Arm,s2,x2,t,c2,u2,\"{\"\"a\"\":\"\"b\"\",\"\"k\"\":\"\"v\"\"}\","
                          "\"{\"\"a\"\":{\"\"b\"\":3,\"\"y\"\":2},\"\"z\"\":1}\"\n";
  // Two events against a limit of 3 is a short page, so stderr stays empty. The fake reply holds
  // two events whatever limit is asked for. With a limit of 2 the hint goes to stderr, which
  // leaves the CSV on stdout unchanged.
  expect_outcome(h.run({"events", "list", "--format", "csv", "--limit", "3"}), csv, "", 0);
  // Exactly the limit: the hint.
  expect_outcome(h.run({"events", "list", "--format", "csv", "--limit", "2"}), csv,
                 "Showing the first 2 results. More may exist; use --offset to page through them.\n", 0);
  auto table = h.run({"events", "list", "--format", "table"});
  EXPECT_EQ(table.outcome.stderr_text, "");
  // Only padded cells are looked for, so the test does not depend on column widths or borders. The
  // null is the missing metadata of e1.
  for (const char* cell : {" e1 ", " e2 ", " null ", " Arm "}) {
    EXPECT_NE(table.outcome.stdout_text.find(cell), std::string::npos) << cell;
  }
}

TEST_F(EventCommandsTest, ABadEventFailsTheWholeList) {
  const std::string ok = R"({"createdAt":"c","end":"e","id":"i","start":"s","updatedAt":"u"})";
  struct Case {
    std::string body;
    std::string err;
  };
  // The first row puts a good event before the bad one to show that nothing is printed for the
  // good one. A null device is refused although a missing device is accepted. The third row lacks
  // both createdAt and id, and createdAt is the one reported.
  const Case cases[] = {
      {"[" + ok + R"(,{"createdAt":"c","device":null,"end":"e","id":"i","start":"s","updatedAt":"u"}])",
       "invalid type: null, expected struct DeviceSummary"},
      {R"([{"createdAt":"c","end":"e","start":"s","updatedAt":"u"}])", "missing field `id`"},
      {R"([{"end":"e","start":"s","updatedAt":"u"}])", "missing field `createdAt`"},
      {R"([{"createdAt":"c","createdAt":"c","end":"e","id":"i","start":"s","updatedAt":"u"}])",
       "duplicate field `createdAt`"},
  };
  for (const auto& c : cases) {
    // Drops the previous case's reply, so each body is tested alone.
    h.platform.clear();
    h.platform.on("GET", "/v1/events", Reply::json(200, c.body));
    auto run = h.run({"events", "list", "--format", "json"});
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_EQ(run.outcome.exit_code, 1);
    // Only the start of the message is compared, so whatever follows the reason is left open.
    EXPECT_TRUE(run.outcome.stderr_text.starts_with("Failed to list events: invalid response: " + c.err))
        << run.outcome.stderr_text;
  }
  h.platform.clear();
  // For a list, a 404 with "event not found" is an ordinary failure line. The dedicated not-found
  // line belongs to commands that name one event.
  h.platform.on("GET", "/v1/events", Reply::json(404, R"({"error":"event not found"})"));
  expect_outcome(h.run({"events", "list"}), "", "Failed to list events: event not found\n", 1);
}

TEST_F(EventCommandsTest, AddBodies) {
  h.platform.on("POST", "/v1/events", Reply::json(200, R"({"id":"new\u001b1","x":1})"));
  h.default_project("dp");
  struct Case {
    Argv args;
    std::string body;
  };
  // Metadata splits at the first colon, so "a:x:y" gives key a with value "x:y", and the later z:2
  // replaces z:1. Without any metadata an empty object is still sent, whereas properties are left
  // out. The second row also shows that an empty project id wins over the default dp, and that
  // empty times are sent as empty strings.
  const Case cases[] = {
      {{"--device-id", "d1", "--event-type-id", "t1", "-m", "z:1", "--metadata", "a:x:y", "-m", "z:2", "--start",
        "2024-01-01", "--end", "2024-01-01T00:01:00Z"},
       R"({"projectId":"dp","deviceId":"d1","end":"2024-01-01T00:01:00Z","eventTypeId":"t1",)"
       R"("metadata":{"a":"x:y","z":"2"},"start":"2024-01-01T00:00:00Z"})"
       "\n"},
      {{"--project-id=", "--device-name", " Arm ", "--start", "", "--end", ""},
       R"({"deviceName":" Arm ","end":"","metadata":{},"start":""})"
       "\n"},
  };
  for (const auto& c : cases) {
    Argv argv = {"events", "add"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "", "Created event: new\\u{1b}1\n", 0);
    EXPECT_EQ(run.targets(), Argv{"POST /v1/events"});
    EXPECT_EQ(only_body(run), c.body);
  }
}

TEST_F(EventCommandsTest, AddRefusesEndThenMetadataThenStart) {
  const Argv base = {"events", "add", "--device-id", "d"};
  struct Case {
    Argv args;
    std::string err;
  };
  // Each row repairs the fault that was reported before it. With all three options bad, the end
  // time is reported; with a good end, the empty key in ":v"; and "k:" passes, because an empty
  // value is allowed, so the start time is reached.
  const Case cases[] = {
      {{"--start", "soon", "--end", "soon", "-m", "nocolon"}, bad_time("end")},
      {{"--start", "soon", "--end", "2024-01-01", "-m", ":v"}, "Invalid metadata key/value pair: :v\n"},
      {{"--start", "soon", "--end", "2024-01-01", "-m", "k:"}, bad_time("start")},
  };
  for (const auto& c : cases) {
    Argv argv = base;
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "", c.err, 1);
    EXPECT_TRUE(run.requests.empty());
  }
  // Empty times pass the local checks, so these runs reach the platform and test how the reply is
  // handled.
  const Argv good = {"events", "add", "--device-id", "d", "--start", "", "--end", ""};
  // A 404 with no body has no error text to quote, so the line falls back to "not found".
  h.platform.on("POST", "/v1/events", Reply::json(404, ""));
  expect_outcome(h.run(good), "", "Failed to add event: not found\n", 1);
  h.platform.clear();
  // A 200 alone is not enough: without an id in the reply there is nothing to confirm, and the
  // command fails.
  h.platform.on("POST", "/v1/events", Reply::json(200, "{}"));
  auto run = h.run(good);
  EXPECT_TRUE(run.outcome.stderr_text.starts_with("Failed to add event: invalid response: missing field `id`"))
      << run.outcome.stderr_text;
}

// One definition of each kind the tests use: a number, an enum with two allowed values, and a
// boolean.
constexpr std::string_view kDefinitions =
    R"([{"key":"speed","valueType":"number"},{"key":"color","valueType":"enum","enumValues":["red","blue"]},)"
    R"({"key":"ok","valueType":"boolean"}])";
constexpr std::string_view kDefinitionsGet = "GET /v1/custom-properties?resourceType=event";

TEST_F(EventCommandsTest, AddTypesPropertiesAfterTheDefinitions) {
  h.platform.on("GET", "/v1/custom-properties", Reply::json(200, std::string(kDefinitions)));
  h.platform.on("POST", "/v1/events", Reply::json(200, R"({"id":"e9"})"));
  const Argv base = {"events", "add", "--device-id", "d", "--start", "", "--end", ""};
  auto with = [&](Argv extra) {
    Argv a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  // The text "1.50" would be a valid number, but the later speed:2 replaces it. The body then
  // holds 2 and true as a bare number and boolean, while the enum value stays a string.
  auto ok = h.run(with({"-p", "speed:1.50", "--property", "ok:true", "-p", "color:red", "-p", "speed:2"}));
  expect_outcome(ok, "", "Created event: e9\n", 0);
  // Must stop the test on a mismatch, because the next check indexes the second request. The
  // definitions have to come first, as the types in the body depend on them.
  ASSERT_EQ(ok.targets(), (Argv{std::string(kDefinitionsGet), "POST /v1/events"}));
  EXPECT_EQ(ok.requests[1].body,
            R"({"deviceId":"d","end":"","metadata":{},"properties":{"color":"red","ok":true,"speed":2},"start":""})"
            "\n");
  struct Case {
    Argv args;
    std::string err;
  };
  // For add, even a pair without a colon is refused only after the definitions are read, and with
  // the "Failed to add event" prefix. For edit the same mistake is caught before any request and
  // has no prefix.
  const Case refused[] = {
      {{"-p", "speed"}, "Failed to add event: invalid key/value pair: speed\n"},
      {{"-p", "size:1"}, "Failed to add event: unknown key: size\n"},
      {{"-p", "color:green"}, "Failed to add event: invalid enum value: green\n"},
      {{"-p", "ok:yes"}, "Failed to add event: invalid value for boolean: yes\n"},
  };
  for (const auto& c : refused) {
    auto run = h.run(with(c.args));
    expect_outcome(run, "", c.err, 1);
    // The definitions were read; the event was not sent.
    EXPECT_EQ(run.targets(), Argv{std::string(kDefinitionsGet)});
  }
  // Local checks come first: a bad end time sends nothing at all.
  auto early = h.run({"events", "add", "--device-id", "d", "--start", "", "--end", "soon", "-p", "x"});
  // The pair "x" is malformed too, but the end time is checked first.
  expect_outcome(early, "", bad_time("end"), 1);
  EXPECT_TRUE(early.requests.empty());
  // Registered without a clear(), so this reply has to take the place of the earlier one for the
  // same path.
  h.platform.on("GET", "/v1/custom-properties", Reply::json(403, R"({"error":"no \u001b[2J"})"));
  auto failed = h.run(with({"-p", "speed:1"}));
  expect_outcome(failed, "", "Failed to add event: failed to load custom properties: no \\u{1b}[2J\n", 1);
  EXPECT_EQ(failed.targets(), Argv{std::string(kDefinitionsGet)});
}

TEST_F(EventCommandsTest, EditSetsAndRemovesProperties) {
  h.platform.on("GET", "/v1/custom-properties", Reply::json(200, std::string(kDefinitions)));
  h.platform.on("PATCH", "/v1/events/e1", Reply::json(200, std::string(kEvent)));
  // Removing a key sends it as null. The key b has no definition, and the command does not object,
  // since removals are not checked against the definitions.
  auto removal = h.run({"events", "edit", "e1", "--remove-property", "color", "--remove-property", "b"});
  expect_outcome(removal, "", "Event updated: returned\n", 0);
  // No --property: no definitions request.
  EXPECT_EQ(removal.targets(), Argv{"PATCH /v1/events/e1"});
  EXPECT_EQ(removal.requests[0].body, R"({"properties":{"b":null,"color":null}})"
                                      "\n");
  // Set and removed keys share one properties object: speed becomes the number -3 and ok becomes
  // null.
  auto full = h.run({"events", "edit", "e1", "-p", "speed:-3", "--remove-property", "ok", "-m", "k:v", "--start",
                     "2024-01-01T00:00:00Z", "--event-type-id", "t"});
  expect_outcome(full, "", "Event updated: returned\n", 0);
  ASSERT_EQ(full.targets(), (Argv{std::string(kDefinitionsGet), "PATCH /v1/events/e1"}));
  EXPECT_EQ(full.requests[1].body, R"({"start":"2024-01-01T00:00:00Z","eventTypeId":"t","metadata":{"k":"v"},)"
                                   R"("properties":{"ok":null,"speed":-3}})"
                                   "\n");
  struct Case {
    Argv args;
    std::string err;
    // How many requests went out before the refusal: 0 for a local check, 1 when the definitions
    // had to be read first.
    std::size_t requests;
  };
  const Case refused[] = {
      // Refused before any request, even ahead of a bad metadata pair.
      {{"-p", "color:red", "--remove-property", "color", "-m", "x"},
       "cannot set and remove property color in the same edit\n",
       0},
      {{"-p", "color", "-m", "x"}, "invalid key/value pair: color\n", 0},
      {{"-p", "size:1"}, "Failed to edit event: unknown key: size\n", 1},
  };
  for (const auto& c : refused) {
    Argv argv = {"events", "edit", "e1"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "", c.err, 1);
    EXPECT_EQ(run.requests.size(), c.requests);
  }
}

TEST_F(EventCommandsTest, EditBodies) {
  struct Case {
    Argv args;
    std::string body;
  };
  // Only the options given appear in the body. Removing the event type sends an empty string and
  // clearing metadata sends an empty object, because a missing field would say nothing about a
  // change. The last row shows that fields keep a fixed order and metadata keys are sorted,
  // whatever the order typed.
  const Case cases[] = {
      {{"--remove-event-type"},
       R"({"eventTypeId":""})"
       "\n"},
      {{"--clear-metadata"},
       R"({"metadata":{}})"
       "\n"},
      {{"--remove-event-type", "--clear-metadata"},
       R"({"eventTypeId":"","metadata":{}})"
       "\n"},
      {{"-m", "b:2", "--event-type-id", "t2", "--end", "2024-01-02T00:00:00Z", "--metadata", "a:1", "--start",
        "2024-01-01"},
       R"({"start":"2024-01-01T00:00:00Z","end":"2024-01-02T00:00:00Z","eventTypeId":"t2",)"
       R"("metadata":{"a":"1","b":"2"}})"
       "\n"},
  };
  h.platform.on("PATCH", "/v1/events/e1", Reply::json(200, std::string(kEvent)));
  for (const auto& c : cases) {
    Argv argv = {"events", "edit", "e1"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "", "Event updated: returned\n", 0);
    EXPECT_EQ(run.targets(), Argv{"PATCH /v1/events/e1"});
    EXPECT_EQ(only_body(run), c.body);
  }
}

TEST_F(EventCommandsTest, EditRefusesLocally) {
  struct Case {
    Argv args;
    std::string err;
  };
  // The order here is metadata, then start, then end, so the third row reports the start time
  // although --end was typed first. The add command checks its end time first, so the two orders
  // must not be mixed up.
  const Case cases[] = {
      {{}, "Nothing to update\n"},
      {{"-m", "x", "--start", "soon"}, "Invalid metadata key/value pair: x\n"},
      {{"--end", "soon", "--start", "soon"}, bad_time("start")},
      {{"--end", "soon"}, bad_time("end")},
  };
  for (const auto& c : cases) {
    Argv argv = {"events", "edit", "e1"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = h.run(argv);
    expect_outcome(run, "", c.err, 1);
    EXPECT_TRUE(run.requests.empty());
  }
}

TEST_F(EventCommandsTest, GetEditDeleteOfOneEncodedId) {
  // The slash in the id must be encoded as %2F, or it would split the path into two segments.
  // Messages and output still show a/b.
  const std::string event =
      R"({"createdAt":"c","end":"e","id":"a/b","start":"s","updatedAt":"u","metadata":{"k":"v"}})";
  h.platform.on("GET", "/v1/events/a%2Fb", Reply::json(200, event));
  h.platform.on("PATCH", "/v1/events/a%2Fb", Reply::json(200, event));
  // The reply has no body, so the id in the delete confirmation can only come from the argument.
  h.platform.on("DELETE", "/v1/events/a%2Fb", Reply::empty(200));
  auto get = h.run({"events", "get", " a/b ", "--format", "json"});
  expect_outcome(get,
                 R"({"createdAt":"c","device":{"name":"","id":""},"end":"e","eventTypeId":"","id":"a/b",)"
                 R"("metadata":{"k":"v"},"properties":null,"start":"s","updatedAt":"u"})"
                 "\n",
                 "", 0);
  EXPECT_EQ(get.targets(), Argv{"GET /v1/events/a%2Fb"});
  expect_outcome(h.run({"events", "get", "a/b", "--format", "csv"}),
                 std::string(kCsvHeader) + "a/b,,,s,e,,c,u,\"{\"\"k\"\":\"\"v\"\"}\",\n", "", 0);
  auto edit = h.run({"events", "edit", "a/b", "--end", "2024-01-01T00:00:00Z"});
  expect_outcome(edit, "", "Event updated: a/b\n", 0);
  EXPECT_EQ(edit.targets(), Argv{"PATCH /v1/events/a%2Fb"});
  auto del = h.run({"events", "delete", "a/b"});
  expect_outcome(del, "", "Event deleted: a/b\n", 0);
  EXPECT_EQ(del.targets(), Argv{"DELETE /v1/events/a%2Fb"});
}

TEST_F(EventCommandsTest, NotFoundAgainstTheFailureLine) {
  struct Case {
    Reply reply;
    // Expected stderr of each command. An empty string means the command is not run for that
    // reply.
    std::string get, edit, del;
  };
  // An empty 404, or one whose error contains "event not found" in any letter case, gives the
  // not-found line. A 404 about something else, such as a device, keeps the platform's own text.
  const Case cases[] = {
      {Reply::json(404, ""), "Event not found: a/b\n", "Event not found: a/b\n", "Event not found: a/b\n"},
      {Reply::json(404, R"({"error":"Event Not Found here"})"), "Event not found: a/b\n", "Event not found: a/b\n",
       "Event not found: a/b\n"},
      {Reply::json(404, R"({"error":"device not found"})"), "Failed to get event: device not found\n",
       "Failed to edit event: device not found\n", "Failed to delete event: device not found\n"},
      // Only 200 is a success, 204 included.
      {Reply::empty(204), "", "", "Failed to delete event: unexpected status 204\n"},
  };
  for (const auto& c : cases) {
    h.platform.clear();
    // The same reply answers all three methods, so differences in the output come from the
    // commands.
    for (const char* m : {"GET", "PATCH", "DELETE"}) h.platform.on(m, "/v1/events/a%2Fb", c.reply);
    if (!c.get.empty()) expect_outcome(h.run({"events", "get", "a/b"}), "", c.get, 1);
    if (!c.edit.empty()) expect_outcome(h.run({"events", "edit", "a/b", "--clear-metadata"}), "", c.edit, 1);
    expect_outcome(h.run({"events", "delete", "a/b"}), "", c.del, 1);
  }
  // A segment the client refuses is a failure line, not a not-found line.
  auto dot = h.run({"events", "delete", ".."});
  expect_outcome(dot, "", "Failed to delete event: IDs, keys and names must not be empty, '.' or '..'\n", 1);
  // The id ".." is refused by the client before anything is sent.
  EXPECT_TRUE(dot.requests.empty());
}

}  // namespace
}  // namespace events
