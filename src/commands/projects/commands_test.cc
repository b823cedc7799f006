// The projects group in-process against the fake platform.
#include "commands/projects/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace projects {
namespace {

using qvtest::Reply;

// The second project's name is null, which the decoder refuses. The body is 152 characters long
// and the last letter of that null is character 150, the column quoted in the expected error.
// Moving or adding any text before it changes that number.
constexpr const char* kProjects =
    R"([{"id":"p1","name":"Alpha","orgMemberCount":0,"lastSeenAt":"2024-05-01T10:00:00.5+02:00",)"
    R"("isInviteOnly":false,"future":{"x":1}},{"id":"p2","name":null}])";
// Covers the ways a value can be empty: null count and time, a missing name on p2 and an empty
// name on p3. All of them vanish from JSON output and leave blank cells in the table.
constexpr const char* kSparse = R"([{"id":"p2","orgMemberCount":null,"lastSeenAt":null},{"id":"p3","name":""}])";

// Each row pairs a command line with text the refusal must contain. Stopping at a group name is
// refused, as is a blank ID, even when a good member ID stands before it. The last row holds
// `list` to taking no project option.
TEST(ProjectArgs, Refusals) {
  qvtest::expect_refused<ProjectMembersAddArgs>({
      {{"projects"}, "projects"},
      {{"projects", "members"}, "members"},
      {{"projects", "members", "add", "p"}, "MEMBER_ID is required"},
      {{"projects", "members", "add", " ", "m"}, "cannot be empty"},
      {{"projects", "members", "remove", "p", "m", "  "}, "cannot be empty"},
      {{"projects", "list", "--project-id", "p"}, "--project-id"},
  });
}

class ProjectsTest : public qvtest::GroupTest {};

// Each case fixes the one request expected, both output streams and the exit code. The request
// strings are bare paths, so a default project leaking into the query would fail the cases.
TEST_F(ProjectsTest, ListInEachFormat) {
  h.default_project("D");  // never sent
  const Reply sparse = Reply::json(200, kSparse);
  // Shared by the filled and the empty CSV cases, since an empty list still prints its header.
  const std::string csv_header = "ID,Name,Member Count,Last Recording Uploaded At,Invite Only\n";
  // The table is 69 wide: headings of 2, 4, 12, 26 and 11 characters make 55, a space on both
  // sides of each adds 10, and four gaps between columns add 4. A row such as " p2" takes 3 and is
  // padded with 66 spaces. An empty list gives a message as a table, a header as CSV and an empty
  // data array as JSON. Unknown keys such as "future" are ignored, and the upload time keeps its
  // fraction and offset as received.
  check_all({
      {.args = {"projects", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = sparse,
       .requests = {"GET /v1/projects"},
       .out = "{\"data\":[{\"id\":\"p2\"},{\"id\":\"p3\"}]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"projects", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(
           200, R"([{"id":"p1","name":"Alpha","orgMemberCount":0,"lastSeenAt":"2024-05-01T10:00:00.5+02:00",)"
                R"("isInviteOnly":false,"future":{"x":1}},{"id":"p2"}])"),
       .requests = {"GET /v1/projects"},
       .out = csv_header + "p1,Alpha,0,2024-05-01T10:00:00.5+02:00,false\np2,,,,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"projects", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(200, R"([{"id":"p1","orgMemberCount":7,"isInviteOnly":true,"x":null}])"),
       .requests = {"GET /v1/projects"},
       .out = "{\"data\":[{\"id\":\"p1\",\"orgMemberCount\":7,\"isInviteOnly\":true}]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"projects", "list"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = sparse,
       .requests = {"GET /v1/projects"},
       .out = " ID   Name   Member Count   Last Recording Uploaded At   Invite Only \n" + std::string(69, '-') +
              "\n p2" + std::string(66, ' ') + "\n p3" + std::string(66, ' ') + "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"projects", "list"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/projects"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"projects", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/projects"},
       .out = csv_header,
       .err = "",
       .exit_code = 0},
      {.args = {"projects", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/projects"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      // A null name anywhere fails the whole list.
      {{"projects", "list"},
       "GET",
       "/v1/projects",
       Reply::json(200, kProjects),
       {"GET /v1/projects"},
       "",
       "Failed to list projects: invalid response: invalid type: null, expected a string at line 1 column 150\n",
       1},
      {.args = {"projects", "list"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(200, R"({"data":[]})"),
       .requests = {"GET /v1/projects"},
       .out = "",
       .err = "Failed to list projects: invalid response: invalid type: map, expected a sequence at line 1 column 0\n",
       .exit_code = 1},
      {.args = {"projects", "list"},
       .method = "GET",
       .path = "/v1/projects",
       .reply = Reply::json(404, R"({"error":"not found"})"),
       .requests = {"GET /v1/projects"},
       .out = "",
       .err = "Failed to list projects: not found\n",
       .exit_code = 1},
  });
}

// Each accepted change makes exactly one PATCH, with the summary on stderr and nothing on stdout.
TEST_F(ProjectsTest, MembersChangeSendsOnePatchAndSummarizes) {
  // Names two of the three members requested below, so the summary has both a list and an
  // unchanged count; the extra key must be ignored.
  const Reply two = Reply::json(200, R"({"affectedMemberIds":["a","c"],"extra":true})");
  // In the first case a, b and c are requested and a and c affected, so 3 - 2 gives 1 unchanged.
  // In the second, x is sent twice but counts once, so 1 - 0 is also 1; the slash and space are
  // encoded in the path yet printed plainly in the message. Replies of 201 and 204 count as
  // failures although they are 2xx, and a body of {} fails on its closing brace, column 2. A
  // project ID of ".." fails before any request is made.
  check_all({
      {.args = {"projects", "members", "add", " P ", " a ", "b", "c"},
       .method = "PATCH",
       .path = "/v1/projects/P/members",
       .reply = two,
       .requests = {"PATCH /v1/projects/P/members\n{\"action\":\"add\",\"memberIds\":[\"a\",\"b\",\"c\"]}\n"},
       .out = "",
       .err = "Added 2 members to project P: a, c (1 unchanged)\n",
       .exit_code = 0},
      {.args = {"projects", "members", "remove", "a/b c", "x", "x"},
       .method = "PATCH",
       .path = "/v1/projects/a%2Fb%20c/members",
       .reply = Reply::json(200, R"({"affectedMemberIds":[]})"),
       .requests = {"PATCH /v1/projects/a%2Fb%20c/members\n{\"action\":\"remove\",\"memberIds\":[\"x\",\"x\"]}\n"},
       .out = "",
       .err = "Removed 0 members from project a/b c (1 unchanged)\n",
       .exit_code = 0},
      {.args = {"projects", "members", "add", "P", "a"},
       .method = "PATCH",
       .path = "/v1/projects/P/members",
       .reply = Reply::json(201, R"({"affectedMemberIds":["a"]})"),
       .requests = {"PATCH /v1/projects/P/members\n{\"action\":\"add\",\"memberIds\":[\"a\"]}\n"},
       .out = "",
       .err = "Failed to add project members: unexpected status 201\n",
       .exit_code = 1},
      {.args = {"projects", "members", "add", "P", "a"},
       .method = "PATCH",
       .path = "/v1/projects/P/members",
       .reply = Reply::empty(204),
       .requests = {"PATCH /v1/projects/P/members\n{\"action\":\"add\",\"memberIds\":[\"a\"]}\n"},
       .out = "",
       .err = "Failed to add project members: unexpected status 204\n",
       .exit_code = 1},
      {.args = {"projects", "members", "add", "P", "a"},
       .method = "PATCH",
       .path = "/v1/projects/P/members",
       .reply = Reply::json(404, R"({"error":"Project not found"})"),
       .requests = {"PATCH /v1/projects/P/members\n{\"action\":\"add\",\"memberIds\":[\"a\"]}\n"},
       .out = "",
       .err = "Failed to add project members: Project not found\n",
       .exit_code = 1},
      // The change may have happened; an undecodable reply still reports the failure.
      {{"projects", "members", "remove", "P", "a"},
       "PATCH",
       "/v1/projects/P/members",
       Reply::json(200, "{}"),
       {"PATCH /v1/projects/P/members\n{\"action\":\"remove\",\"memberIds\":[\"a\"]}\n"},
       "",
       "Failed to remove project members: invalid response: missing field `affectedMemberIds` at line 1 column 2\n",
       1},
      {.args = {"projects", "members", "add", "..", "a"},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to add project members: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
  // Runs once more because the cases above compare method, path and body but not headers. The
  // outcome is not checked, so the reply does not matter here.
  auto run = h.run({"projects", "members", "add", "P", "a"});
  // Must be an ASSERT: the next line indexes the first request, which would be out of bounds if
  // none had been sent.
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].header("Content-Type"), "application/json");
}

// Tests both sides of the limit with one growing argument list.
TEST_F(ProjectsTest, FiftyMemberIdsAreSentFiftyOneRefused) {
  std::vector<std::string> argv = {"projects", "members", "add", "P"};
  // Builds the expected JSON array body, "m0","m1" and so on to "m49", alongside the arguments, so
  // the two cannot drift apart.
  std::string ids;
  for (int i = 0; i < 50; ++i) {
    argv.push_back("m" + std::to_string(i));
    // The comma goes before each element but the first, which leaves no trailing one.
    ids += (i > 0 ? ",\"m" : "\"m") + std::to_string(i) + "\"";
  }
  // Reports just one member as affected, so the summary has to work out the rest: 50 distinct IDs
  // less 1 gives 49 unchanged. It also shows the singular "1 member".
  h.platform.on("PATCH", "/v1/projects/P/members", Reply::json(200, R"({"affectedMemberIds":["m0"]})"));
  auto fifty = h.run(argv);
  EXPECT_EQ(
      requests_of(fifty),
      std::vector<std::string>{"PATCH /v1/projects/P/members\n{\"action\":\"add\",\"memberIds\":[" + ids + "]}\n"});
  EXPECT_EQ(fifty.outcome.stderr_text, "Added 1 member to project P: m0 (49 unchanged)\n");
  argv.push_back("m0");  // a repeat counts toward the limit
  // The list now has 51 entries but still 50 distinct IDs, so a check that dropped repeats first
  // would let it through.
  auto fifty_one = h.run(argv);
  // The PATCH reply is still registered, so an empty request list shows that the refusal comes
  // before anything is sent.
  EXPECT_TRUE(fifty_one.requests.empty());
  qvtest::expect_outcome(fifty_one, "",
                         "At most 50 member IDs can be changed at once (got 51). Split the IDs into more than one "
                         "command.\n",
                         1);
}

}  // namespace
}  // namespace projects
