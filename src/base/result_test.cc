/*
 * Checks that a Result builds and ends exactly one object as it is copied, moved and assigned
 * between value and error. A type that counts its live instances exposes a missed or repeated
 * destructor call. Move-only values and equal value and error types are covered as well.
 */
#include "base/result.h"

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Counts the live copies of itself, so a lost or doubled destruction shows.
struct Counted {
  static inline int live = 0;
  std::string text;
  explicit Counted(std::string t) : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  // Assignment neither creates nor ends an object, so the count stays as it is.
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};

using R = qv::Result<Counted, std::string>;

TEST(Result, CopiesMovesAndAssignmentsAcrossBothSides) {
  Counted::live = 0;
  {
    R value = Counted("v");
    R error = qv::fail(std::string("e"));
    R copy = value;
    EXPECT_TRUE(copy.ok());
    EXPECT_EQ(copy->text, "v");

    copy = error;  // value -> error
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error(), "e");
    copy = value;  // error -> value
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy->text, "v");
    copy = std::move(error);
    EXPECT_EQ(copy.error(), "e");

    R moved = std::move(value);
    EXPECT_EQ(moved->text, "v");
    R& self = moved;
    moved = self;
    EXPECT_EQ(moved->text, "v");
    // `copy` and `error` hold strings by now, so they add nothing to the count.
    EXPECT_EQ(Counted::live, 2);  // value (moved from) and moved
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Result, HoldsMoveOnlyValuesAndOneTypeOnBothSides) {
  qv::Result<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(7);
  auto taken = std::move(owned).value();
  EXPECT_EQ(*taken, 7);
  static_assert(!std::is_copy_constructible_v<qv::Result<std::unique_ptr<int>, std::string>>);

  qv::Result<std::string, std::string> same = qv::fail(std::string("why"));
  EXPECT_FALSE(same.ok());
  EXPECT_EQ(same.error(), "why");
  // A bare string picks the value constructor, and the temporary Result is then move-assigned over
  // the error.
  same = std::string("fine");
  EXPECT_EQ(*same, "fine");
}

}  // namespace
