/*
 * Checks how a column table turns a record into titles and cell texts. Row covers the member kinds
 * that member_text handles plus a computed cell, and Held wraps a Row to exercise columns_of.
 * Tables are built as constexpr values, so a table that cannot be built at compile time stops the
 * build rather than failing a test.
 */
#include "records/columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace records {
namespace {

// The tests fill this by position, so the order of the members must match their initializer lists.
struct Row {
  std::string id;
  std::optional<std::string> note;
  std::int64_t count = 0;
  std::optional<std::int32_t> version;
  std::uint64_t size = 0;
  bool enabled = false;
  std::optional<bool> shared;
  static constexpr auto table_columns() {
    return columns<Row>(col("ID", &Row::id), col("Note", &Row::note), col("Count", &Row::count),
                        col("Version", &Row::version), col("Size", &Row::size), col("Enabled", &Row::enabled),
                        col("Shared", &Row::shared), col("Computed", [](const Row& r) { return r.id + "!"; }));
  }
};

TEST(Columns, MembersOfEachKindAsCellText) {
  static constexpr auto table = Row::table_columns();
  EXPECT_EQ(table.titles.size(), 8u);
  using Cells = std::vector<std::string>;
  // The size is the largest 64-bit unsigned value, which a cell routed through a signed type would
  // get wrong. A present false in the optional prints "false".
  EXPECT_EQ(table.row(Row{"a", "n", -3, 7, 18446744073709551615u, true, false}),
            (Cells{"a", "n", "-3", "7", "18446744073709551615", "true", "false", "a!"}));
  // Absent optionals are empty cells, not "0" or "false".
  EXPECT_EQ(table.row(Row{"b", std::nullopt, 0, std::nullopt, 0, false, std::nullopt}),
            (Cells{"b", "", "0", "", "0", "false", "", "b!"}));
}

// A record that holds a Row: Row's columns as Row declares them, then its own.
struct Held {
  Row row;
  std::string secret;
  static constexpr auto table_columns() { return columns_of(&Held::row, col("Secret", &Held::secret)); }
};

TEST(Columns, ThroughAMemberTheHeldRecordsColumnsComeFirst) {
  static constexpr auto table = Held::table_columns();
  static constexpr auto inner = Row::table_columns();
  using Titles = std::vector<std::string_view>;
  // Taken from Row's own table, so a new Row column needs no change to the expected titles.
  Titles want(inner.titles.begin(), inner.titles.end());
  want.push_back("Secret");
  EXPECT_EQ(Titles(table.titles.begin(), table.titles.end()), want);
  const Row row{"c", std::nullopt, 4, 2, 9, true, std::nullopt};
  std::vector<std::string> cells = inner.row(row);
  cells.push_back("s");
  EXPECT_EQ(table.row(Held{row, "s"}), cells);
  // Pins the literal texts too, since comparing the two tables alone would miss an error they
  // share.
  EXPECT_EQ(cells, (std::vector<std::string>{"c", "", "4", "2", "9", "true", "", "c!", "s"}));
}

}  // namespace
}  // namespace records
