/*
 * Checks both import lists from the command line to the request and back to the printed output,
 * against a fake platform held by the test fixture. A test registers a canned reply for a route,
 * runs a command and compares the exact URL, the output or the refusal. The two lists share one
 * sample record, since their replies have the same shape. Registering a route again within a test
 * changes the reply for the runs that follow, so the order of those steps matters.
 */
#include "commands/pending_imports/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace pending_imports {
namespace {

using qvtest::Reply;
using ImportsTest = qvtest::GroupTest;

// An errored import with a null deviceId and with deviceName, importId, projectId and
// quarantinedAt missing, so the output tests can see how both kinds of gap are written.
constexpr const char* kImport =
    R"({"createdAt":"c","updatedAt":"u","orgId":"o","filename":"f.mcap","pipelineStage":"p","requestId":"r",)"
    R"("deviceId":null,"siteId":"s","status":"errored","error":"bad"})";

// Each row holds the extra arguments, the default project ("" for none) and the URL expected.
// Flags that are false and an offset of 0 add nothing to the URL, while -5 is passed through as a
// signed number. The long row gives its options out of order to show that the URL keeps an order
// of its own.
TEST_F(ImportsTest, PendingImportQueries) {
  // An empty list is enough here, because only the request is compared.
  h.platform.on("GET", "/v1/data/pending-imports", Reply::json(200, "[]"));
  expect_sent(
      {"pending-imports", "list"},
      {
          {{}, "", "/v1/data/pending-imports?limit=50"},
          {{}, "P", "/v1/data/pending-imports?limit=50&projectId=P"},
          {{"--without-project"}, "P", "/v1/data/pending-imports?hasProjectId=false&limit=50"},
          {{"--without-project", "--project-id="}, "P", "/v1/data/pending-imports?hasProjectId=false&limit=50"},
          {{"--without-project=false"}, "", "/v1/data/pending-imports?limit=50"},
          {{"--show-completed", "--show-quarantined"},
           "",
           "/v1/data/pending-imports?limit=50&showCompleted=true&showQuarantined=true"},
          {{"--show-completed=false"}, "", "/v1/data/pending-imports?limit=50"},
          {{"--offset", "0"}, "", "/v1/data/pending-imports?limit=50"},
          {{"--offset", "-5"}, "", "/v1/data/pending-imports?limit=50&offset=-5"},
          {{"--sort-by", "createdAt"}, "", "/v1/data/pending-imports?limit=50&sortBy=createdAt"},
          {{"--updated-since", "2024-05-01"},
           "",
           "/v1/data/pending-imports?limit=50&updatedSince=2024-05-01T00%3A00%3A00Z"},
          {{"--updated-since", ""}, "", "/v1/data/pending-imports?limit=50"},
          {{"--updated-since",
            "2024-05-01",
            "--site-backfill-job-id",
            "j",
            "--site-id",
            "s",
            "--request-id",
            "q",
            "--key",
            "k",
            "--filename",
            "f",
            "--device-name",
            "n",
            "--device-id",
            "d",
            "--sort-order",
            "desc",
            "--sort-by",
            "error",
            "--limit",
            "3"},
           "P",
           "/v1/data/pending-imports?deviceId=d&deviceName=n&filename=f&key=k&limit=3&projectId=P&requestId=q&siteId=s"
           "&siteBackfillJobId=j&sortBy=error&sortOrder=desc&updatedSince=2024-05-01T00%3A00%3A00Z"},
      });
}

// These must fail before a request is made. 2024-02-30 is well formed but names a day that does
// not exist. A flag takes a value only when joined with =, so in "--show-completed yes" the second
// word is a stray argument.
TEST_F(ImportsTest, PendingImportRefusals) {
  expect_refused_locally(
      {"pending-imports", "list"},
      {
          {{"--without-project", "--project-id", "p"},
           "--without-project cannot be combined with a nonempty --project-id\n"},
          {{"--updated-since", "2024-02-30"},
           "Failed to parse value of --updated-since: failed to parse updated since time: day was not in range\n"},
          {{"--sort-order", "asc"}, "--sort-order requires --sort-by"},
          {{"--show-completed", "yes"}, "The following argument was not expected: yes"},
      });
}

// An explicit empty --project-id overrides the default project P, so no projectId is sent. The
// value "-x" belongs to --error although it looks like an option, and the * of the filename
// pattern is left unescaped in the URL.
TEST_F(ImportsTest, ImportErrorQueries) {
  h.platform.on("GET", "/v1/data/import-errors", Reply::json(200, "[]"));
  expect_sent({"import-errors", "list"},
              {
                  {{}, "P", "/v1/data/import-errors?limit=50&projectId=P"},
                  {{"--project-id="}, "P", "/v1/data/import-errors?limit=50"},
                  {{"--error", "-x", "--filename-matches", "*.bag", "--device-name", "n", "--offset", "10",
                    "--site-backfill-job-id", "j", "--sort-by", "createdAt", "--sort-order", "asc"},
                   "P",
                   "/v1/data/import-errors?deviceName=n&error=-x&filenameMatches=*.bag&limit=50&offset=10&projectId=P"
                   "&siteBackfillJobId=j&sortBy=createdAt&sortOrder=asc"},
              });
  // The sort order needs a sort field in this list as well; only the failing exit code is checked.
  EXPECT_FALSE(h.run({"import-errors", "list", "--sort-order", "asc"}).outcome.exit_code == 0);
}

TEST_F(ImportsTest, OutputsPagingAndFailures) {
  // Both routes return the same single row, so the limits chosen below decide whether a page
  // counts as full.
  h.platform.on("GET", "/v1/data/pending-imports", Reply::json(200, std::string("[") + kImport + "]"));
  h.platform.on("GET", "/v1/data/import-errors", Reply::json(200, std::string("[") + kImport + "]"));
  auto json = h.run({"pending-imports", "list", "--format", "json", "--limit", "1"});
  // Null and missing members are both written as "", so each record shows its full set of members,
  // unlike org-members, which leaves out what is absent.
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"data":[{"createdAt":"c","updatedAt":"u","orgId":"o","filename":"f.mcap","pipelineStage":"p",)"
            R"("requestId":"r","deviceId":"","deviceName":"","importId":"","siteId":"s","projectId":"",)"
            R"("status":"errored","error":"bad","quarantinedAt":""}]})"
            "\n");
  // One row under limit 1 is a full page. The hint goes to stderr, which keeps it out of the JSON.
  EXPECT_EQ(json.outcome.stderr_text,
            "Showing the first 1 results. More may exist; use --offset to page through them.\n");
  // The same single row under limit 2 is a short page, so no hint is expected.
  auto csv = h.run({"import-errors", "list", "--format", "csv", "--limit", "2"});
  // Gaps become empty cells: three between the request id and the site, one for the project, and
  // one at the end for the quarantine time.
  EXPECT_EQ(csv.outcome.stdout_text,
            "Created at,Updated at,Org ID,Filename,Pipeline stage,Request ID,Device ID,Device name,Import ID,"
            "Site ID,Project ID,Status,Error,Quarantined at\nc,u,o,f.mcap,p,r,,,,s,,errored,bad,\n");
  EXPECT_EQ(csv.outcome.stderr_text, "");

  // Leaves out siteId, which is required. The status and error are missing too, yet siteId is the
  // field the message names.
  const std::string no_site =
      R"([{"createdAt":"c","updatedAt":"u","orgId":"o","filename":"f","pipelineStage":"p","requestId":"r"}])";
  // Takes the place of the reply registered earlier for this route, so the next run sees the
  // incomplete record.
  h.platform.on("GET", "/v1/data/pending-imports", Reply::json(200, no_site));
  h.platform.on("GET", "/v1/data/import-errors", Reply::json(500, R"({"error":"down"})"));
  auto pending = h.run({"pending-imports", "list"});
  EXPECT_EQ(pending.outcome.exit_code, 1);
  // One unreadable record fails the whole list, and nothing reaches stdout.
  EXPECT_EQ(pending.outcome.stdout_text, "");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(pending.outcome.stderr_text.rfind("Failed to list pending imports: ", 0), 0u);
  EXPECT_NE(pending.outcome.stderr_text.find("missing field `siteId`"), std::string::npos);
  auto errors = h.run({"import-errors", "list"});
  EXPECT_EQ(errors.outcome.exit_code, 1);
  // The label differs from that of the pending list, which shows that each command passes its own.
  EXPECT_EQ(errors.outcome.stderr_text.rfind("Failed to list import errors: ", 0), 0u) << errors.outcome.stderr_text;
}

// The debug line has to name the scope that applies and the option it came from, even though a
// default project is set.
TEST_F(ImportsTest, ProjectScopeLine) {
  h.platform.on("GET", "/v1/data/pending-imports", Reply::json(200, "[]"));
  h.default_project("P");
  // --without-project wins over the default P, and the scope is reported as unscoped.
  auto without = h.run({"--debug", "pending-imports", "list", "--without-project"});
  // The line is looked for in the text streamed while the command runs, and it has to come first
  // there.
  EXPECT_EQ(without.streamed_err.rfind("[DEBUG] Project scope: unscoped (source: --without-project)\n", 0), 0u)
      << without.streamed_err;
  // An explicit id replaces the default, so Q is reported and not P.
  auto scoped = h.run({"--debug", "pending-imports", "list", "--project-id", "Q"});
  EXPECT_EQ(scoped.streamed_err.rfind("[DEBUG] Project scope: Q (source: --project-id)\n", 0), 0u);
}

}  // namespace
}  // namespace pending_imports
