// Layout records as read and written, and the query and bodies of the layout requests.
#include "commands/layouts/records.h"

#include <gtest/gtest.h>

#include "api/form.h"

namespace layouts {
namespace {

// The members every case shares, in the order the writer puts them and without braces, so that a
// case's remaining members can follow.
constexpr const char* kHead = R"("id":"l","name":"n","createdAt":"c","updatedAt":"u")";

// The rest must be empty or begin with a comma, as it is joined directly to the shared members.
std::string layout(const std::string& rest) { return std::string("{") + kHead + rest + "}"; }

// Each case pairs an input with the text it is written back as, or with the error message when it
// cannot be read. In the nested case the repeated "c" drops 3.50 for -0.0, 1e2 comes back as
// 100.0, and 18446744073709551615, too large for a signed 64-bit integer, keeps its digits.
TEST(LayoutRecord, ReadAndWriteBack) {
  const std::string base = layout(R"(,"permission":"ORG_READ")");
  const std::pair<std::string, std::string> cases[] = {
      // Not saved and in no folder, however the server says so.
      {layout(R"(,"savedAt":null,"permission":"ORG_READ")"), base},
      {layout(R"(,"savedAt":"","folderName":"","permission":"ORG_READ","data":null)"), base},
      {layout(R"(,"permission":"P","folderName":"f","savedAt":"2024-01-01 00:00","future":{"k":1})"),
       layout(R"(,"savedAt":"2024-01-01 00:00","folderName":"f","permission":"P")")},
      // Free data: keys sorted at every depth, repeated keys keep the last, numbers keep their value.
      {layout(
           R"(,"permission":"P","data":{"b":1,"a":{"d":2,"c":3.50,"c":-0.0},"e":[{"z":1e2,"y":18446744073709551615}]})"),
       layout(R"(,"permission":"P","data":{"a":{"c":-0.0,"d":2},"b":1,"e":[{"y":18446744073709551615,"z":100.0}]})")},
      {layout(R"(,"permission":"P","data":["x",1])"), layout(R"(,"permission":"P","data":["x",1])")},
      {layout(R"(,"permission":"P","data":"text")"), layout(R"(,"permission":"P","data":"text")")},
      {layout(""), "missing field `permission`"},
      {layout(R"(,"permission":null)"), "invalid type: null, expected a string"},
      {layout(R"(,"permission":"P","id":"again")"), "duplicate field `id`"},
      {layout(R"(,"permission":"P","savedAt":5)"), "invalid type: integer `5`, expected a string"},
      {"[]", "invalid length 0, expected struct Layout with 8 elements"},
      {"7", "invalid type: integer `7`, expected struct Layout"},
  };
  for (const auto& [text, want] : cases) {
    auto r = json::from_text<Layout>(text);
    // One comparison serves both kinds of case: a failed read puts its message where the rewritten
    // JSON would be.
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
}

TEST(LayoutRequests, QueryAndBodies) {
  auto query = [](const LayoutQuery& q) { return form::serialize(form::pairs_of(q).value()); };
  // includeData is sent even when false, while the empty time is left out.
  EXPECT_EQ(query(LayoutQuery{}), "includeData=false");
  // The plus sign of the zone offset has to become %2B, because a bare + in a form-encoded query
  // reads as a space.
  EXPECT_EQ(query(LayoutQuery{true, "2024-01-02T03:04:05+01:00"}),
            "includeData=true&updatedSince=2024-01-02T03%3A04%3A05%2B01%3A00");

  CreateLayoutRequest create;
  create.name = "n";
  create.permission = "P";
  // Unset optionals disappear, but data is a plain member that starts as an empty object, so {} is
  // still sent.
  EXPECT_EQ(json::to_text(create), R"({"name":"n","permission":"P","data":{}})");
  create.folder_name = "";
  create.id = "i";
  create.saved_at = "t";
  create.data = json::parse_any(R"({"b":{"y":1,"x":2},"a":0})").value();
  // Members follow the order of json_fields, not the order of assignment, and the free data has
  // its keys sorted at both depths.
  EXPECT_EQ(json::to_text(create),
            R"({"id":"i","name":"n","savedAt":"t","folderName":"","permission":"P","data":{"a":0,"b":{"x":2,"y":1}}})");

  EditLayoutRequest edit;
  // The edit body holds optionals only, data included, so an untouched request writes no members.
  EXPECT_EQ(json::to_text(edit), "{}");
  edit.folder_name = "";
  edit.saved_at = "t";
  EXPECT_EQ(json::to_text(edit), R"({"savedAt":"t","folderName":""})");
  // The slash is encoded so that the id stays one path segment; the space becomes %20 rather than
  // +, and é becomes its two UTF-8 bytes.
  EXPECT_EQ(layout_endpoint("a/b c~é"), "/v1/layouts/a%2Fb%20c~%C3%A9");
  EXPECT_EQ(layout_endpoint(".."), "/v1/layouts/..");
}

}  // namespace
}  // namespace layouts
