// The org-members group and its record, in-process against the fake platform.
#include "commands/org_members/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace org_members {
namespace {

using qvtest::Reply;

// A member with every field set, plus an unknown "future" member that the reader has to skip.
constexpr const char* kFull =
    R"({"id":"m1","avatarImageUrl":"https://a/i.png","createdAt":"c1","displayName":"Ann","email":"a@x",)"
    R"("lastSeenAt":"l1","orgId":"o","role":"admin","updatedAt":"u1","status":"active",)"
    R"("projectIds":["p1","p2"],"future":1})";
// The same record with its optional fields null and its members out of order, to show that reading
// does not depend on their order.
constexpr const char* kSparse =
    R"({"status":"invited","updatedAt":"u2","role":"user","orgId":"o","email":"b@x","createdAt":"c2","id":"m2",)"
    R"("displayName":null,"lastSeenAt":null,"avatarImageUrl":null,"projectIds":null})";
// What kFull is written back as: the same members in the same order, without the unknown one.
constexpr const char* kFullJson =
    R"({"id":"m1","avatarImageUrl":"https://a/i.png","createdAt":"c1","displayName":"Ann","email":"a@x",)"
    R"("lastSeenAt":"l1","orgId":"o","role":"admin","updatedAt":"u1","status":"active","projectIds":["p1","p2"]})";
// What kSparse is written back as: members return to the order of json_fields, and the null ones
// are left out rather than written as null.
constexpr const char* kSparseJson =
    R"({"id":"m2","createdAt":"c2","email":"b@x","orgId":"o","role":"user","updatedAt":"u2","status":"invited"})";
// The columns follow table_columns, so the avatar URL and the organization id, which JSON output
// carries, do not appear.
constexpr const char* kCsvHeader = "ID,Email,Display Name,Role,Status,Project IDs,Last Seen At,Created At,Updated At\n";
// Expected only when the number of rows reaches the limit; the 2 in the text is that limit.
constexpr const char* kHint = "Showing the first 2 results. More may exist; use --offset to page through them.\n";

// Each entry pairs a command line with text its refusal has to mention. The offset
// 9223372036854775808 is one more than the query's signed 64-bit field can hold, and a search of
// one space counts as empty. The group's name without a subcommand is refused as well.
TEST(OrgMemberArgs, Refusals) {
  qvtest::expect_refused<OrgMemberListArgs>({
      {{"org-members"}, "org-members"},
      {{"org-members", "list", "--offset", "-1"}, "--offset"},
      {{"org-members", "list", "--offset", "9223372036854775808"}, "--offset"},
      {{"org-members", "list", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"org-members", "list", "--search", " "}, "cannot be empty"},
      {{"org-members", "list", "--project-id", ""}, "cannot be empty"},
      {{"org-members", "list", "--sort-order", "asc"}, "--sort-by"},
  });
}

class OrgMembersTest : public qvtest::GroupTest {};

// Each case gives the arguments, the fake server's reply, the exact request expected and both
// output streams. They cover the output formats, the filters, a repeated option, an empty list and
// two failures.
TEST_F(OrgMembersTest, ListQueryOutputsAndHint) {
  // Set for the whole test, so a projectId=D in any of the expected requests would show that the
  // default had leaked in.
  h.default_project("D");  // never sent
  // Two rows, so the cases below can sit under the limit (3) or exactly on it (2).
  const Reply two = Reply::json(200, std::string("[") + kFull + "," + kSparse + "]");
  // An explicit offset of 0 is not sent, and a repeated --limit keeps the last value. "-desc" is
  // taken as the value of --sort-order despite its dash, and leading spaces in values survive as
  // +. The hint goes to stderr, so stdout holds nothing but CSV. The 99 dashes match the header's
  // width, where "invited" makes the Status column one wider than its title. Column 79 in the read
  // error is the closing brace of the object, where the missing email becomes certain.
  check_all({
      {.args = {"org-members", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = two,
       .requests = {"GET /v1/org-members?limit=50"},
       .out = std::string("{\"data\":[") + kFullJson + "," + kSparseJson + "]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"org-members", "list", "--format", "csv", "--offset", "0", "--limit", "3"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = two,
       .requests = {"GET /v1/org-members?limit=3"},
       .out = std::string(kCsvHeader) + "m1,a@x,Ann,admin,active,\"p1,p2\",l1,c1,u1\nm2,b@x,,user,invited,,,c2,u2\n",
       .err = "",
       .exit_code = 0},
      {.args = {"org-members",      "list",   "--sort-order", "-desc",    "--sort-by",  "email",        "--status",
                "pending-approval", "--role", "admin",        "--search", " ann smith", "--project-id", " p:1",
                "--offset",         "100",    "--limit",      "2",        "--format",   "csv"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = two,
       .requests =
           {"GET "
            "/v1/org-members?limit=2&offset=100&projectId=+p%3A1&search=+ann+smith&role=admin&status=pending-approval"
            "&sortBy=email&sortOrder=-desc"},
       .out = std::string(kCsvHeader) + "m1,a@x,Ann,admin,active,\"p1,p2\",l1,c1,u1\nm2,b@x,,user,invited,,,c2,u2\n",
       .err = kHint,
       .exit_code = 0},
      {.args = {"org-members", "list", "--limit", "1", "--limit", "2"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = Reply::json(200, std::string("[") + kSparse + "]"),
       .requests = {"GET /v1/org-members?limit=2"},
       .out = " ID   Email   Display Name   Role   Status    Project IDs   Last Seen At   Created At   Updated At \n" +
              std::string(99, '-') +
              "\n m2   b@x                    user   invited                                c2  "
              "         u2         \n",
       .err = "",
       .exit_code = 0},
      {.args = {"org-members", "list"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/org-members?limit=50"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"org-members", "list"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = Reply::json(200, R"([{"id":"m","createdAt":"c","orgId":"o","role":"r","updatedAt":"u","status":"s"}])"),
       .requests = {"GET /v1/org-members?limit=50"},
       .out = "",
       .err = "Failed to list organization members: invalid response: missing field `email` at line 1 column 79\n",
       .exit_code = 1},
      {.args = {"org-members", "list"},
       .method = "GET",
       .path = "/v1/org-members",
       .reply = Reply::json(403, R"({"error":"needs orgMembers.list"})"),
       .requests = {"GET /v1/org-members?limit=50"},
       .out = "",
       .err = "Failed to list organization members: needs orgMembers.list\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace org_members
