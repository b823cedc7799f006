/*
 * Pins the exact text that the automation records read and write, their table cells, and the paths
 * built from ids. The record tests run tables of input and expected output: read_shown yields the
 * JSON followed by the bracketed cells, and read_written the JSON alone. Either gives an "error:
 * ..." string when reading fails, so good and bad input share one table. Request bodies and the
 * list query are only written, since they are never read back here.
 */
#include "commands/automations/records.h"

#include <string>

#include <gtest/gtest.h>

#include "api/form.h"
#include "commands/automations/runs.h"
#include "commands/automations/trigger.h"
#include "support/record_reading.h"

namespace automations {
namespace {

using qvtest::read_shown;

// Reads the text as R and writes it again, so one comparison covers both what the reader accepts
// and what the writer emits. A failed read becomes text instead of stopping the test.
template <class R>
std::string read_written(std::string_view text) {
  auto r = json::from_text<R>(text);
  return r ? json::to_text(*r) : "error: " + r.error().message();
}

struct Case {
  const char* text;
  const char* expected;
};

// The members have no surrounding braces, so that a test can splice them into a larger object.
// modelSelection and canSetEnabled are left out on purpose: they are the two optional keys.
constexpr const char* kAutomation =
    R"("id":"a1","projectId":"p1","name":"nightly","actionPrompt":"sum up","isOwner":true,)"
    R"("permissions":{"canEdit":true,"canRun":false,"canDelete":true},"createdAt":"c","updatedAt":"u")";

TEST(AutomationRecord, NullRulesOmissionsAndCells) {
  // Case holds bare pointers, so this string must be a named local that outlives the table;
  // c_str() of a temporary would dangle.
  const std::string full = std::string("{") + kAutomation + "}";
  // The good inputs cover absent optional keys, shuffled keys with unknown ones ignored, and the
  // array form. In the first, the missing modelSelection returns as null and the missing
  // canSetEnabled stays out, yet both give an empty cell, the fifth and the tenth. The bad inputs
  // show that a required key may be neither missing, null, repeated nor of another type, and that
  // a short array reports the expected 9 elements.
  const Case cases[] = {
      {full.c_str(),
       R"({"id":"a1","projectId":"p1","name":"nightly","actionPrompt":"sum up","modelSelection":null,"isOwner":true,)"
       R"("permissions":{"canEdit":true,"canRun":false,"canDelete":true},"createdAt":"c","updatedAt":"u"} )"
       "[a1][nightly][p1][sum up][][true][true][false][true][][c][u]"},
      {R"({"updatedAt":"u","createdAt":"c","permissions":{"canSetEnabled":false,"canDelete":false,"canRun":true,)"
       R"("canEdit":false,"x":1},"isOwner":false,"modelSelection":"opus","actionPrompt":"","name":"n","projectId":"p",)"
       R"("id":"a","extra":[1]})",
       R"({"id":"a","projectId":"p","name":"n","actionPrompt":"","modelSelection":"opus","isOwner":false,)"
       R"("permissions":{"canEdit":false,"canRun":true,"canDelete":false,"canSetEnabled":false},"createdAt":"c",)"
       R"("updatedAt":"u"} [a][n][p][][opus][false][false][true][false][false][c][u])"},
      {R"(["a","p","n","x",null,true,[true,true,true],"c","u"])",
       R"({"id":"a","projectId":"p","name":"n","actionPrompt":"x","modelSelection":null,"isOwner":true,)"
       R"("permissions":{"canEdit":true,"canRun":true,"canDelete":true},"createdAt":"c","updatedAt":"u"} )"
       "[a][n][p][x][][true][true][true][true][][c][u]"},
      {R"({"name":"n"})", "error: missing field `id`"},
      {R"({"id":"a","id":"b"})", "error: duplicate field `id`"},
      {R"({"id":"a","projectId":"p","name":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"a","projectId":"p","name":"n","actionPrompt":"x","isOwner":"yes"})",
       "error: invalid type: string \"yes\", expected a boolean"},
      {R"({"id":"a","projectId":"p","name":"n","actionPrompt":"x","isOwner":true,"permissions":null})",
       "error: invalid type: null, expected struct AutomationPermissions"},
      {R"(["a","p"])", "error: invalid length 2, expected struct Automation with 9 elements"},
      {"3", "error: invalid type: integer `3`, expected struct Automation"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_shown<Automation>(c.text), c.expected) << c.text;
}

TEST(AutomationRecord, ListItemTakesItsOwnKeysFirstThenTheFlatAutomation) {
  // The count stands before the automation's keys, and the three optional fields are absent, so
  // they come back as null.
  const std::string item = std::string(R"({"lifetimeRunCount":7,)") + kAutomation + "}";
  // Mixes the entry's keys with the automation's and gives the permissions as an array; the output
  // must still come back in declared order, with permissions as an object.
  const std::string shuffled =
      std::string(R"({"lastRunStatus":"failed","id":"a1","lifetimeRunCount":-3,"triggerEnabled":false,)") +
      R"("projectId":"p1","name":"nightly","actionPrompt":"sum up","isOwner":true,"lastRunAt":"t",)"
      R"("permissions":[true,false,true,true],"createdAt":"c","updatedAt":"u","modelSelection":null})";
  // The fragment already has a name, so this makes two of them in one object; the duplicate check
  // has to work for flattened keys too.
  const std::string twice = std::string(R"({"lifetimeRunCount":7,"name":"other",)") + kAutomation + "}";
  const std::string fractional = std::string(R"({"lifetimeRunCount":2.0,)") + kAutomation + "}";
  // The two missing-field cases show the order of the checks: {"id":"a1"} fails on the entry's own
  // count, and once that is given, on the automation's projectId. 9223372036854775808 is one more
  // than the largest signed 64-bit value, so it is refused rather than wrapped.
  const Case cases[] = {
      {item.c_str(),
       R"({"id":"a1","projectId":"p1","name":"nightly","actionPrompt":"sum up","modelSelection":null,"isOwner":true,)"
       R"("permissions":{"canEdit":true,"canRun":false,"canDelete":true},"createdAt":"c","updatedAt":"u",)"
       R"("lifetimeRunCount":7,"triggerEnabled":null,"lastRunAt":null,"lastRunStatus":null} )"
       "[a1][nightly][p1][][][7][][][c][u]"},
      {shuffled.c_str(),
       R"({"id":"a1","projectId":"p1","name":"nightly","actionPrompt":"sum up","modelSelection":null,"isOwner":true,)"
       R"("permissions":{"canEdit":true,"canRun":false,"canDelete":true,"canSetEnabled":true},"createdAt":"c",)"
       R"("updatedAt":"u","lifetimeRunCount":-3,"triggerEnabled":false,"lastRunAt":"t","lastRunStatus":"failed"} )"
       "[a1][nightly][p1][][false][-3][t][failed][c][u]"},
      {R"({"id":"a1"})", "error: missing field `lifetimeRunCount`"},
      {R"({"lifetimeRunCount":1,"id":"a1"})", "error: missing field `projectId`"},
      {twice.c_str(), "error: duplicate field `name`"},
      {fractional.c_str(), "error: invalid type: floating point `2.0`, expected i64"},
      {R"({"lifetimeRunCount":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"([1,"a1"])", "error: invalid type: sequence, expected struct AutomationListItem"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_shown<AutomationListItem>(c.text), c.expected) << c.text;

  EXPECT_EQ(read_written<AutomationListResponse>(R"({"automations":[],"next":1})"), R"({"automations":[]})");
  // The outer array is the response in its positional form and the inner one is its single field,
  // the empty list.
  EXPECT_EQ(read_written<AutomationListResponse>(R"([[]])"), R"({"automations":[]})");
  EXPECT_EQ(read_written<AutomationListResponse>(R"({"automations":null})"),
            "error: invalid type: null, expected a sequence");
  EXPECT_EQ(read_written<AutomationListResponse>("{}"), "error: missing field `automations`");
  // Unknown keys are dropped, so a reply that holds more than the id still reads as Created.
  EXPECT_EQ(read_written<Created>(R"({"id":"n","name":"x"})"), R"({"id":"n"})");
  EXPECT_EQ(read_written<Created>(R"({"id":"n","id":"m"})"), "error: duplicate field `id`");
}

// Pins the difference between leaving a key out and sending null, which for an edit is the
// difference between keeping the model and clearing it.
TEST(AutomationRequests, BodiesAndQuerySayOnlyWhatWasGiven) {
  EXPECT_EQ(json::to_text(CreateAutomationRequest{"p", "n", "do", std::nullopt}),
            R"({"projectId":"p","name":"n","actionPrompt":"do"})");
  EXPECT_EQ(json::to_text(CreateAutomationRequest{"p", "n", "do", "auto"}),
            R"({"projectId":"p","name":"n","actionPrompt":"do","modelSelection":"auto"})");
  EXPECT_EQ(json::to_text(EditAutomationRequest{}), "{}");
  // The third member is an engaged change with no value, so null is written; std::nullopt in its
  // place would give "{}" as above.
  EXPECT_EQ(json::to_text(EditAutomationRequest{std::nullopt, std::nullopt, ModelSelectionChange()}),
            R"({"modelSelection":null})");
  EXPECT_EQ(json::to_text(EditAutomationRequest{"n", "p", ModelSelectionChange("opus")}),
            R"({"name":"n","actionPrompt":"p","modelSelection":"opus"})");
  // A space in a query value becomes "+", and the zero offset is left out. In the paths below a
  // space becomes %20 instead.
  EXPECT_EQ(form::serialize(form::pairs_of(AutomationListQuery{"p 1", 50, 0}).value()), "projectId=p+1&limit=50");
  EXPECT_EQ(form::serialize(form::pairs_of(AutomationListQuery{"p", 5, 20}).value()), "projectId=p&limit=5&offset=20");
}

TEST(AutomationPaths, IdsAreOneEncodedSegment) {
  EXPECT_EQ(automation_endpoint("a b/c"), "/v1/automations/a%20b%2Fc");
  EXPECT_EQ(trigger::trigger_endpoint("a b/c"), "/v1/automations/a%20b%2Fc/trigger");
  // The two bytes of the UTF-8 character are encoded one by one as %C3%A9, the slash becomes %2F,
  // and "~" passes unchanged.
  EXPECT_EQ(runs::run_endpoint("r/\xC3\xA9~"), "/v1/automations/runs/r%2F%C3%A9~");
}

}  // namespace
}  // namespace automations
