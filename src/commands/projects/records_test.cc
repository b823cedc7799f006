// Project records as read and written, and the summary of a membership change.
#include "commands/projects/records.h"

#include <gtest/gtest.h>

#include "commands/projects/members.h"

namespace projects {
namespace {

// Table-driven checks of how project records are read and written, and of the one line that sums
// up a membership change. Each JSON case goes in as text and comes out either as the rewritten
// record or as the reader's error message, so one string column covers success and failure. The
// summary cases call member_change_summary directly with requested and affected IDs, with no
// command run or request sent.
TEST(ProjectRecords, ReadRules) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"p","name":"","orgMemberCount":null,"lastSeenAt":null,"isInviteOnly":null,"x":[1]})", R"({"id":"p"})"},
      {R"({"isInviteOnly":false,"orgMemberCount":-3,"lastSeenAt":"2024-01-02 03:04","name":"n","id":"p"})",
       R"({"id":"p","name":"n","orgMemberCount":-3,"lastSeenAt":"2024-01-02 03:04","isInviteOnly":false})"},
      {R"({"name":"n"})", "missing field `id`"},
      {R"({"id":"p","name":null})", "invalid type: null, expected a string"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"p","id":"q"})", "duplicate field `id`"},
      {R"({"id":"p","orgMemberCount":"3"})", "invalid type: string \"3\", expected i64"},
      {R"("p")", "invalid type: string \"p\", expected struct Project"},
  };
  // Nulls in the optional fields and an empty name vanish on writing, while false and -3 are kept
  // because they are real values. The second row lists its keys backwards to show that output
  // follows the declared order.
  for (const auto& [text, want] : cases) {
    auto r = json::from_text<Project>(text);
    EXPECT_EQ(r ? json::to_text(*r) : r.error().message(), want) << text;
  }
  // A null list and an absent one fail with different messages; neither is read as an empty list.
  const auto bad = json::from_text<ProjectMembersResponse>(R"({"affectedMemberIds":null})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "invalid type: null, expected a sequence");
  EXPECT_EQ(json::from_text<ProjectMembersResponse>("{}").error().message(), "missing field `affectedMemberIds`");
  EXPECT_EQ(json::from_text<ProjectMembersResponse>("true").error().message(),
            "invalid type: boolean `true`, expected struct ProjectMembersResponse");
}

TEST(ProjectRecords, MemberChangeSummary) {
  using V = std::vector<std::string>;
  struct Case {
    MemberChange action;
    V given;
    V affected;
    const char* line;
  };
  // Unchanged means distinct requested IDs less affected ones: a, a against a leaves 1 - 1 = 0 and
  // no suffix, while a, b, c against a, c leaves 3 - 2 = 1.
  const Case cases[] = {
      {MemberChange::add, {"a", "a"}, {"a"}, "Added 1 member to project P: a\n"},
      {MemberChange::add, {"a", "b", "c"}, {"a", "c"}, "Added 2 members to project P: a, c (1 unchanged)\n"},
      {MemberChange::remove, {"x", "y"}, {}, "Removed 0 members from project P (2 unchanged)\n"},
      {MemberChange::remove, {"b"}, {"b"}, "Removed 1 member from project P: b\n"},
      // More affected than requested: all shown, and no negative unchanged count.
      {MemberChange::add, {"a"}, {"a", "b", "c"}, "Added 3 members to project P: a, b, c\n"},
      // Server text cannot move the cursor.
      {MemberChange::add, {"a"}, {"a\x1b[2J\n"}, "Added 1 member to project P: a\\u{1b}[2J\\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(member_change_summary(c.action, "P", c.given, c.affected), c.line);
}

}  // namespace
}  // namespace projects
