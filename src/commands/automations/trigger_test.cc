// Triggers: the record, the anchor sent in UTC, and `automations trigger get|set|delete`.
#include "commands/automations/trigger.h"

#include <string>

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace automations::trigger {
namespace {

using qvtest::Reply;

// Pins how a trigger is read, printed and exchanged. Direct tests cover the anchor's conversion to
// UTC and the record's JSON and table row; the fixture tests run whole command lines against a
// canned reply and compare the request, both output streams and the exit code. The JSON constants
// below are shared between tests as replies and as expected output, so editing one shifts several
// expectations.
constexpr const char* kTrigger =
    R"({"id":"t1","automationId":"a1","eventType":"clock.updated","enabled":true,"configurationVersion":-2,)"
    R"("configuration":{"schedule":{"cadence":"daily","anchor":"2025-01-06T09:00:00+00:00"},"eventTypeId":"et"},)"
    R"("createdAt":"c","updatedAt":"u","deletedAt":"d","extra":1})";
// The same record as written back: the unknown key "extra" is dropped on reading, and the
// remaining keys keep the record's order.
constexpr const char* kTriggerJson =
    R"({"id":"t1","automationId":"a1","eventType":"clock.updated","enabled":true,"configurationVersion":-2,)"
    R"("configuration":{"schedule":{"cadence":"daily","anchor":"2025-01-06T09:00:00+00:00"},"eventTypeId":"et"},)"
    R"("createdAt":"c","updatedAt":"u","deletedAt":"d"})";
// A trigger with nothing configured. It is both a canned reply and the expected output for an
// input that has no deletedAt, which is why that key appears here as null.
constexpr const char* kBare =
    R"({"id":"t2","automationId":"a1","eventType":"recording.created","enabled":false,"configurationVersion":1,)"
    R"("configuration":{},"createdAt":"c","updatedAt":"u","deletedAt":null})";
// Nine columns, in the order in which row_of returns its cells. deletedAt is in the JSON but has
// no column.
constexpr const char* kCsvHeader =
    "ID,Automation ID,Event Type,Enabled,Event Type ID,Schedule,Configuration Version,Created At,Updated At\n";

// The offset is subtracted to reach UTC, so 09:00 at +02:00 becomes 07:00Z, and missing time parts
// count as zero, so a bare date means midnight. Fractions lose their trailing zeros, .250 giving
// .25 and .000 giving nothing, but keep all nine digits when they are used. 23:30 on 2024-12-31 at
// -01:00 crosses into 2025.
TEST(TriggerAnchor, SentAsTheSameInstantInUtc) {
  const struct {
    const char* typed;
    const char* sent;
  } cases[] = {
      {"2025-01-06T09:00:00Z", "2025-01-06T09:00:00Z"},
      {"2025-01-06T09:00:00+02:00", "2025-01-06T07:00:00Z"},
      {"2025-01-06", "2025-01-06T00:00:00Z"},
      {"2025-01-06T09", "2025-01-06T09:00:00Z"},
      {"2025-01-06T09:30:15.250-01:00", "2025-01-06T10:30:15.25Z"},
      {"2025-01-06T09:00:00.000+00:30", "2025-01-06T08:30:00Z"},
      {"2024-12-31T23:30:00.123456789-01:00", "2025-01-01T00:30:00.123456789Z"},
      {"0000-01-01T00:30:00+00:30", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    auto r = schedule_anchor_utc(c.typed);
    // This must be an ASSERT, since the next line dereferences the result, which has no value
    // after a failure.
    ASSERT_TRUE(r.ok()) << c.typed << ": " << r.error();
    EXPECT_EQ(*r, c.sent) << c.typed;
  }
  // Both inputs with this error are valid as typed but leave the years 0000 to 9999 once
  // converted. 00:30 on 0000-01-01 at +01:00 falls in the year before 0000, and 23:30 on
  // 9999-12-31 at -01:00 is 00:30 in the year 10000. The failure therefore comes from formatting,
  // not from parsing.
  const char* format_failure =
      "failed to format schedule anchor time: The year component cannot be formatted into the requested format.";
  const struct {
    const char* typed;
    const char* error;
  } refused[] = {
      {"0000-01-01T00:30:00+01:00", format_failure},
      {"9999-12-31T23:30:00-01:00", format_failure},
      {"yesterday", "failed to parse schedule anchor time: "},
      {"", "--schedule-anchor cannot be empty"},
  };
  for (const auto& c : refused) {
    auto r = schedule_anchor_utc(c.typed);
    ASSERT_FALSE(r.ok()) << c.typed;
    // rfind with position 0 can match only at the start, so this is a prefix test. It leaves open
    // the detail that follows "failed to parse schedule anchor time: ".
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
}

TEST(TriggerRecord, ReadsAndWritesItsConfiguration) {
  auto full = json::from_text<AutomationTrigger>(kTrigger);
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(json::to_text(*full), kTriggerJson);
  // The row flattens the nested configuration into an event type ID cell and a schedule cell,
  // which schedule_cell builds as cadence, "from" and anchor. The anchor keeps the +00:00 form it
  // was received in, because the record is not put through the UTC conversion.
  EXPECT_EQ(records::row_of(*full), (std::vector<std::string>{"t1", "a1", "clock.updated", "true", "et",
                                                              "daily from 2025-01-06T09:00:00+00:00", "-2", "c", "u"}));
  // A null schedule and a missing deletedAt both read as absent but are written differently: the
  // schedule key vanishes, leaving an empty configuration, while deletedAt comes back as null.
  auto bare = json::from_text<AutomationTrigger>(
      R"({"id":"t2","automationId":"a1","eventType":"recording.created","enabled":false,"configurationVersion":1,)"
      R"("configuration":{"schedule":null},"createdAt":"c","updatedAt":"u"})");
  ASSERT_TRUE(bare.ok()) << bare.error().message();
  EXPECT_EQ(json::to_text(*bare), kBare);
  // Absent values give empty cells instead of shortening the row, so the columns stay aligned with
  // the header.
  EXPECT_EQ(records::row_of(*bare),
            (std::vector<std::string>{"t2", "a1", "recording.created", "false", "", "", "1", "c", "u"}));

  // The reader insists on configurationVersion, on an object for the configuration and on an
  // anchor inside a schedule. The second and third inputs also lack createdAt and updatedAt, so
  // they show that a bad value is reported ahead of fields that are missing later. The repeated id
  // is likewise reported before the many absent fields.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"id":"t","automationId":"a","eventType":"e","enabled":true,"configuration":{},"createdAt":"c",)"
       R"("updatedAt":"u"})",
       "missing field `configurationVersion`"},
      {R"({"id":"t","automationId":"a","eventType":"e","enabled":true,"configurationVersion":1,)"
       R"("configuration":null})",
       "invalid type: null, expected struct TriggerConfiguration"},
      {R"({"id":"t","automationId":"a","eventType":"e","enabled":true,"configurationVersion":1,)"
       R"("configuration":{"schedule":{"cadence":"daily"}}})",
       "missing field `anchor`"},
      {R"({"id":"t","id":"u"})", "duplicate field `id`"},
      {R"("t")", "expected struct AutomationTrigger"},
  };
  for (const auto& c : refused) {
    auto r = json::from_text<AutomationTrigger>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // A substring match, which leaves room for text around the expected part, such as a position
    // in the input.
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
  }
}

// Each entry pairs a command line with a piece of the message it must give. A schedule flag on its
// own is answered with the name of its missing partner. "--enabled false" fails on the stray word
// false, because the value has to be attached with an equals sign, whereas --enabled=yes fails
// because yes is not a boolean.
TEST(TriggerArgs, ParserRefusals) {
  qvtest::expect_refused<AutomationTriggerSetArgs>({
      {{"automations", "trigger", "set", "a"}, "--event-type is required"},
      {{"automations", "trigger", "set", "--event-type", "e"}, "AUTOMATION_ID is required"},
      {{"automations", "trigger", "set", "a", "--event-type", " "}, "cannot be empty"},
      {{"automations", "trigger", "set", "a", "--event-type", "e", "--event-type-id", " "}, "cannot be empty"},
      {{"automations", "trigger", "set", "a", "--event-type", "e", "--schedule-cadence", "daily"}, "--schedule-anchor"},
      {{"automations", "trigger", "set", "a", "--event-type", "e", "--schedule-anchor", "2025-01-06"},
       "--schedule-cadence"},
      {{"automations", "trigger", "set", "a", "--event-type", "e", "--enabled", "false"}, "false"},
      {{"automations", "trigger", "set", "a", "--event-type", "e", "--enabled=yes"}, "invalid boolean value"},
      {{"automations", "trigger", "get", "--format", "xml", "a"}, "xml"},
  });
}

class TriggerTest : public qvtest::GroupTest {};

// Every case expects at most one request, so a PUT answered with 404 or 500 must not be repeated.
TEST_F(TriggerTest, SetSendsTheBodyVariantsOnce) {
  // This reply describes a clock.updated trigger even where the case sets recording.created, so
  // the expected message proves that the confirmation is built from the reply.
  const Reply enabled = Reply::json(200, kTrigger);
  // Status 201 covers the second success code that set_trigger accepts.
  const Reply disabled = Reply::json(201, kBare);
  // The slash in the ID a/1 has to travel as %2F, or it would split the ID into two path segments.
  // The newline separates the request line from the body.
  const std::string put = "PUT /v1/automations/a%2F1/trigger\n";
  // The ID is typed with blanks around it while the expected path and messages show a/1, so each
  // case also checks the trimming.
  auto set = [](std::vector<std::string> extra) {
    std::vector<std::string> args = {"automations", "trigger", "set", " a/1 "};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const char* path = "/v1/automations/a%2F1/trigger";
  check_all({
      {.args = set({"--event-type", " recording.created "}),
       .method = "PUT",
       .path = path,
       .reply = enabled,
       .requests = {put + R"({"eventType":" recording.created "})" + "\n"},
       .out = "",
       .err = "Trigger set for automation a/1: clock.updated (enabled)\n",
       .exit_code = 0},
      {.args = set({"--event-type", "event.created", "--event-type-id", " -et ", "--enabled"}),
       .method = "PUT",
       .path = path,
       .reply = enabled,
       .requests = {put + R"({"eventType":"event.created","enabled":true,"configuration":{"eventTypeId":"-et"}})" +
                    "\n"},
       .out = "",
       .err = "Trigger set for automation a/1: clock.updated (enabled)\n",
       .exit_code = 0},
      {.args = set({"--event-type", "clock.updated", "--schedule-anchor", "2025-01-06T09:30:15.250-01:00",
                    "--schedule-cadence", "-weekly", "--enabled=false"}),
       .method = "PUT",
       .path = path,
       .reply = disabled,
       .requests = {put +
                    R"({"eventType":"clock.updated","enabled":false,"configuration":{"schedule":{"cadence":"-weekly",)"
                    R"("anchor":"2025-01-06T10:30:15.25Z"}}})" +
                    "\n"},
       .out = "",
       .err = "Trigger set for automation a/1: recording.created (disabled)\n",
       .exit_code = 0},
      {.args = set({"--event-type", "e", "--enabled=true"}),
       .method = "PUT",
       .path = path,
       .reply = Reply::json(200, R"({"id":"t","automationId":"a","eventType":"e\u001b]0;x\u0007","enabled":true,)"
                                 R"("configurationVersion":1,"configuration":{},"createdAt":"c","updatedAt":"u"})"),
       .requests = {put + R"({"eventType":"e","enabled":true})" + "\n"},
       .out = "",
       .err = "Trigger set for automation a/1: e\\u{1b}]0;x\\u{7} (enabled)\n",
       .exit_code = 0},
      {.args = set({"--event-type", "clock.updated", "--schedule-cadence", "daily", "--schedule-anchor",
                    "9999-12-31T23:30:00-01:00"}),
       .method = "PUT",
       .path = path,
       .reply = enabled,
       .requests = {},
       .out = "",
       .err = "failed to format schedule anchor time: The year component cannot be formatted into the requested "
              "format.\n",
       .exit_code = 1},
      {.args = set({"--event-type", "clock.updated", "--schedule-cadence", "daily", "--schedule-anchor", "soon"}),
       .method = "PUT",
       .path = path,
       .reply = enabled,
       .requests = {},
       .out = "",
       .err = "failed to parse schedule anchor time: the 'year' component could not be parsed\n",
       .exit_code = 1},
      {.args = set({"--event-type", "e"}),
       .method = "PUT",
       .path = path,
       .reply = Reply::json(404, R"({"error":"trigger not found"})"),
       .requests = {put + R"({"eventType":"e"})" + "\n"},
       .out = "",
       .err = "Automation not found: a/1\n",
       .exit_code = 1},
      {.args = set({"--event-type", "e"}),
       .method = "PUT",
       .path = path,
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {put + R"({"eventType":"e"})" + "\n"},
       .out = "",
       .err = "Failed to set automation trigger: boom\n",
       .exit_code = 1},
      {.args = set({"--event-type", "e"}),
       .method = "PUT",
       .path = path,
       .reply = Reply::json(200, R"({"id":"t"})"),
       .requests = {put + R"({"eventType":"e"})" + "\n"},
       .out = "",
       .err = "Failed to set automation trigger: invalid response: missing field `automationId` at line 1 column 10\n",
       .exit_code = 1},
  });
}

// Both commands use the same path and the same 404 message, which leaves open whether the
// automation or just its trigger is missing. The server's own text, "no trigger", is not shown.
TEST_F(TriggerTest, GetAndDeleteSayWhenThereIsNoTrigger) {
  const char* path = "/v1/automations/a1/trigger";
  // Records go to stdout, and confirmations and errors go to stderr, so piped output holds data
  // alone. Absent values appear as empty CSV fields, and the table pads each column to its widest
  // cell. A 401 with an empty body still yields a hint to sign in, and delete succeeds on a reply
  // without a body. The ID "." is refused before any request, because a dot segment in a URL path
  // can be resolved away and the request would then address another resource.
  check_all({
      {.args = {"automations", "trigger", "get", "a1", "--format", "json"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, kTrigger),
       .requests = {std::string("GET ") + path},
       .out = std::string(kTriggerJson) + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "trigger", "get", "a1", "--format", "csv"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, kBare),
       .requests = {std::string("GET ") + path},
       .out = std::string(kCsvHeader) + "t2,a1,recording.created,false,,,1,c,u\n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "trigger", "get", "a1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(200, kTrigger),
       .requests = {std::string("GET ") + path},
       .out =
           " ID   Automation ID   Event Type      Enabled   Event Type ID   Schedule                               "
           "Configuration Version   Created At   Updated At \n" +
           std::string(151, '-') +
           "\n t1   a1              clock.updated   true      et              daily from 2025-01-06T09:00:00+00:00   "
           "-2                      c            u          \n",
       .err = "",
       .exit_code = 0},
      {.args = {"automations", "trigger", "get", "a1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(404, R"({"error":"no trigger"})"),
       .requests = {std::string("GET ") + path},
       .out = "",
       .err = "Automation a1 not found, or it has no trigger\n",
       .exit_code = 1},
      {.args = {"automations", "trigger", "get", "a1"},
       .method = "GET",
       .path = path,
       .reply = Reply::json(401, ""),
       .requests = {std::string("GET ") + path},
       .out = "",
       .err = "Failed to get automation trigger: forbidden: have you signed in with `quorvane auth login`?\n",
       .exit_code = 1},
      {.args = {"automations", "trigger", "delete", "a1"},
       .method = "DELETE",
       .path = path,
       .reply = Reply::empty(200),
       .requests = {std::string("DELETE ") + path},
       .out = "",
       .err = "Trigger deleted for automation a1\n",
       .exit_code = 0},
      {.args = {"automations", "trigger", "delete", "a1"},
       .method = "DELETE",
       .path = path,
       .reply = Reply::empty(404),
       .requests = {std::string("DELETE ") + path},
       .out = "",
       .err = "Automation a1 not found, or it has no trigger\n",
       .exit_code = 1},
      {.args = {"automations", "trigger", "delete", "a1"},
       .method = "DELETE",
       .path = path,
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {std::string("DELETE ") + path},
       .out = "",
       .err = "Failed to delete automation trigger: boom\n",
       .exit_code = 1},
      {.args = {"automations", "trigger", "delete", "."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete automation trigger: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace automations::trigger
