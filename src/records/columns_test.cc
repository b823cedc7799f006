#include "records/columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace records {
namespace {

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
  EXPECT_EQ(table.row(Row{"a", "n", -3, 7, 18446744073709551615u, true, false}),
            (Cells{"a", "n", "-3", "7", "18446744073709551615", "true", "false", "a!"}));
  // Absent optionals are empty cells, not "0" or "false".
  EXPECT_EQ(table.row(Row{"b", std::nullopt, 0, std::nullopt, 0, false, std::nullopt}),
            (Cells{"b", "", "0", "", "0", "false", "", "b!"}));
}

}  // namespace
}  // namespace records
