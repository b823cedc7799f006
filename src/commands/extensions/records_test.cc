// The extension records as they read, write and print.
#include "commands/extensions/records.h"
#include "support/record_reading.h"

#include <string>

#include <gtest/gtest.h>

namespace extensions {
namespace {

using qvtest::read_shown;

// Only the four required keys, so each case that uses it shows what an absent optional key turns
// into: null in the JSON, an empty cell in the table.
constexpr const char* kBare = R"({"id":"e","name":"n","publisher":"p","displayName":"d"})";

// Keys are written in declared order even when they arrive reversed, as in the second case, whose
// unknown createdAt is dropped. The array form fills fields by position: null in sixth place
// leaves the active version empty, three elements are too few, and an eighth is trailing text.
TEST(ExtensionRecord, ReadsRequiredAndOptionalKeysAndItsArrayForm) {
  const struct {
    const char* text;
    // Either the record written back as JSON, followed by its table cells in brackets, or the
    // error text.
    const char* expected;
  } cases[] = {
      {kBare, R"({"id":"e","name":"n","publisher":"p","displayName":"d","description":null,"activeVersion":null,)"
              R"("sha256Sum":null} [e][n][p][d][][][])"},
      {R"({"sha256Sum":"AB12","activeVersion":"1.0","description":null,"createdAt":"x","displayName":"d",)"
       R"("publisher":"p","name":"n","id":"e"})",
       R"({"id":"e","name":"n","publisher":"p","displayName":"d","description":null,"activeVersion":"1.0",)"
       R"("sha256Sum":"AB12"} [e][n][p][d][][1.0][AB12])"},
      {R"(["e","n","p","d","desc",null,"s"])",
       R"({"id":"e","name":"n","publisher":"p","displayName":"d","description":"desc","activeVersion":null,)"
       R"("sha256Sum":"s"} [e][n][p][d][desc][][s])"},
      {R"(["e","n","p"])", "error: invalid length 3, expected struct Extension with 7 elements"},
      {R"(["e","n","p","d",null,null,null,"extra"])", "error: trailing characters"},
      {R"({"id":"e","name":"n","publisher":"p"})", "error: missing field `displayName`"},
      {R"({"id":"e","name":"n","publisher":"p","displayName":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"e","id":"f","name":"n","publisher":"p","displayName":"d"})", "error: duplicate field `id`"},
      {R"({"id":"e","name":"n","publisher":"p","displayName":"d","description":3})",
       "error: invalid type: integer `3`, expected a string"},
      {R"("e")", "error: invalid type: string \"e\", expected struct Extension"},
  };
  for (const auto& c : cases) {
    std::string shown = read_shown<Extension>(c.text);
    // A parse error ends with its position, which is cut off here. In a successful result find
    // gives npos, so substr keeps the whole string.
    EXPECT_EQ(shown.substr(0, shown.find(" at line")), c.expected) << c.text;
  }
}

// The extension's keys sit beside zelk in one object, so a missing `id` is reported by its bare
// name. Unlike Extension, the details refuse the array form.
TEST(ExtensionDetailsRecord, ReadsItsKeysFlatWithTheLinkLast) {
  // Shared by two cases: an absent zelk and a null one both read as the empty string, and are
  // written back as "" and not null. The eighth bracket is the link's cell.
  const std::string bare_out =
      R"({"id":"e","name":"n","publisher":"p","displayName":"d","description":null,"activeVersion":null,)"
      R"("sha256Sum":null,"zelk":""} [e][n][p][d][][][][])";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {kBare, bare_out},
      {R"({"zelk":null,"id":"e","name":"n","publisher":"p","displayName":"d"})", bare_out},
      {R"({"zelk":"https://x/y?s=1","id":"e","name":"n","publisher":"p","displayName":"d","activeVersion":"2"})",
       R"({"id":"e","name":"n","publisher":"p","displayName":"d","description":null,"activeVersion":"2",)"
       R"("sha256Sum":null,"zelk":"https://x/y?s=1"} [e][n][p][d][][2][][https://x/y?s=1])"},
      {R"({"id":"e","name":"n","publisher":"p","displayName":"d","zelk":5})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"id":"e","name":"n","publisher":"p","displayName":"d","zelk":"a","zelk":"b"})",
       "error: duplicate field `zelk`"},
      {R"({"zelk":"a","name":"n","publisher":"p","displayName":"d"})", "error: missing field `id`"},
      {R"(["e","n","p","d",null,null,null,"z"])", "error: invalid type: sequence, expected struct ExtensionDetails"},
  };
  for (const auto& c : cases) {
    std::string shown = read_shown<ExtensionDetails>(c.text);
    EXPECT_EQ(shown.substr(0, shown.find(" at line")), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace extensions
