// The datasets group in-process against the fake platform: arguments, requests, outputs and the
// message of every failure.
#include "commands/datasets/commands.h"

#include <gtest/gtest.h>

#include "commands/datasets/download/download.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/versions.h"
#include "support/group_test.h"

namespace datasets {
namespace {

using qvtest::Reply;

// Runs whole command lines of the datasets group and compares what was sent and printed with exact
// text. The DatasetArgs tests stop after parsing and look at the parsed fields or the refusal. The
// DatasetsTest cases register replies on the fake platform, run a command, then check the recorded
// requests, the exit code and both output streams. Replies stay registered until they are replaced
// or cleared, so the order of steps inside a test matters.
constexpr const char* kDataset =
    R"({"id":"d1","projectId":"p1","name":"N","description":null,"createdAt":"c","updatedAt":"u","x":1})";
// The version and latest version differ, so swapped columns would show up. Two recordings make the
// CSV cell hold a comma, which forces quoting.
constexpr const char* kEpisode =
    R"({"id":"e1","version":2,"latestVersion":3,"projectId":"p","startTime":"s","endTime":"t",)"
    R"("createdAt":"c","recordings":[{"id":"r1"},{"id":"r2"}]})";

// Puts the group name in front of the arguments so that cases can start at the subcommand. The
// result holds the requests of that run alone, which is why tests can index from zero after
// earlier runs.
class DatasetsTest : public qvtest::GroupTest {
 protected:
  qvtest::CommandRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "datasets");
    return h.run(std::move(args));
  }
  // Returns a placeholder when there are too few requests, so a command that was refused locally
  // fails as a readable mismatch and not as an out-of-range access.
  static std::string request_line(const qvtest::CommandRun& r, std::size_t i = 0) {
    if (r.requests.size() <= i) return "(no request)";
    return r.requests[i].method + " " + r.requests[i].target;
  }
};

// Gives the refusal text, or "(parsed)" when the command line was accepted, so an unexpected
// success shows up in the comparison.
template <class A>
std::string parse_error(std::vector<std::string> args) {
  args.insert(args.begin(), "datasets");
  auto r = qvtest::parse_as<A>(args);
  return r.ok() ? std::string("(parsed)") : r.error();
}

TEST(DatasetArgs, ParsedValues) {
  auto dl = qvtest::parse_as<DatasetDownloadCommand>({"datasets", "download", "DS"});
  ASSERT_TRUE(dl.ok()) << dl.error();
  // Attachments are included by default and properties are not; the next parse flips both.
  EXPECT_TRUE(dl->args.include_attachments);
  EXPECT_FALSE(dl->args.include_properties);
  // The token after -o is taken as its value even though it begins with a dash.
  dl = qvtest::parse_as<DatasetDownloadCommand>(
      {"datasets", "download", "DS", "--include-attachments=false", "--include-properties", "-o", "-out"});
  ASSERT_TRUE(dl.ok()) << dl.error();
  EXPECT_FALSE(dl->args.include_attachments);
  EXPECT_TRUE(dl->args.include_properties);
  EXPECT_EQ(dl->args.output, "-out");
  // A flag takes a value only when it is joined by an equals sign. Here the separate word "false"
  // becomes the dataset id, and the flag stays on.
  dl = qvtest::parse_as<DatasetDownloadCommand>({"datasets", "download", "--include-attachments", "false"});
  ASSERT_TRUE(dl.ok()) << dl.error();
  EXPECT_EQ(dl->args.dataset_id, "false");

  using Sel = DatasetVersionSelector;
  // Signs and leading zeros are accepted, so "+3" and "003" both select 3. The parser also lets -1
  // through as a number.
  const std::pair<std::string, Sel> versions[] = {{"draft", {Sel::Kind::Draft, 0}},
                                                  {"3", {Sel::Kind::Number, 3}},
                                                  {"+3", {Sel::Kind::Number, 3}},
                                                  {"003", {Sel::Kind::Number, 3}},
                                                  {"-1", {Sel::Kind::Number, -1}}};
  for (const auto& [text, want] : versions) {
    auto l = qvtest::parse_as<DatasetEpisodeListArgs>({"datasets", "episodes", "list", "DS", "--version", text});
    ASSERT_TRUE(l.ok()) << text << ": " << l.error();
    EXPECT_EQ(l->version(), want) << text;
  }
  // A cursor is trimmed, from " c " to "c", but an empty properties query is kept as a set, empty
  // value. The listing test further down shows that it is then sent.
  auto l =
      qvtest::parse_as<DatasetEpisodeListArgs>({"datasets", "episodes", "list", "DS", "--has-missing-recordings=false",
                                                "--cursor", " c ", "--properties-query="});
  ASSERT_TRUE(l.ok()) << l.error();
  EXPECT_EQ(l->query.has_missing_recordings, false);
  EXPECT_EQ(l->query.cursor, "c");
  EXPECT_EQ(l->query.properties_query, "");
  l = qvtest::parse_as<DatasetEpisodeListArgs>({"datasets", "episodes", "list", "DS"});
  ASSERT_TRUE(l.ok());
  // The filter has three states: unset asks for everything, while true and false are both sent to
  // the server. A plain bool could not tell unset from false.
  EXPECT_FALSE(l->query.has_missing_recordings.has_value());
  EXPECT_EQ(l->query.limit, cli::kDefaultListLimit);

  // The word after --name is its value even when it looks like another option. Episode ids are
  // trimmed as they are parsed, and their order is kept.
  auto add = qvtest::parse_as<DatasetAddArgs>(
      {"datasets", "add", "--name", "--limit", "--episode-id", " e1 ", "--episode-id", "e2"});
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->name, "--limit");
  EXPECT_EQ(add->episode_id, (std::vector<std::string>{"e1", "e2"}));
  // A negative episode version needs the joined form; the refusals below show that "-1" as a
  // separate word is rejected.
  auto pin = qvtest::parse_as<DatasetEpisodeAddArgs>(
      {"datasets", "episodes", "add", "DS", "e1", "e2", "--episode-version=-1"});
  ASSERT_TRUE(pin.ok()) << pin.error();
  EXPECT_EQ(pin->ids.episode_ids.size(), 2u);
  EXPECT_EQ(pin->episode_version, -1);
  // Unlike ids and cursors, a description keeps its surrounding spaces.
  auto commit = qvtest::parse_as<DatasetCommitArgs>({"datasets", "commit", "DS", "--description= x "});
  ASSERT_TRUE(commit.ok());
  EXPECT_EQ(commit->description, " x ");
  // The double dash ends the options, which is what lets -1 through as a positional version.
  auto get = qvtest::parse_as<DatasetVersionGetArgs>({"datasets", "versions", "get", "DS", "--", "-1"});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->version, -1);
  auto restore =
      qvtest::parse_as<DatasetVersionRestoreArgs>({"datasets", "versions", "restore", "DS", "2", "--force=false"});
  ASSERT_TRUE(restore.ok());
  EXPECT_FALSE(restore->force);
  auto edit = qvtest::parse_as<DatasetVersionEditArgs>({"datasets", "versions", "edit", "DS", "3", "--description="});
  ASSERT_TRUE(edit.ok());
  EXPECT_EQ(edit->description, "");
}

// Pairs of command lines and a fragment of the message each must produce. Only the fragment is
// compared, because the parser may put other text around it. Several rows mirror accepted forms in
// the test above: "false" after a flag, a bare -1, and a selector that differs from "draft" only
// by a capital letter.
TEST(DatasetArgs, Refusals) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"episodes", "list", "DS", "--version", "Draft"}, "expected a version number or draft, got \"Draft\""},
      {{"episodes", "list", "DS", "--version", " 3"}, "expected a version number or draft, got \" 3\""},
      {{"episodes", "list", "DS", "--version="}, "expected a version number or draft, got \"\""},
      {{"download", "DS", "--version", "draft"}, "invalid digit found in string"},
      {{"download", "DS", "--include-attachments", "false"}, "The following argument was not expected: false"},
      {{"list", "--limit", "0"}, "must be an integer between 1 and 2000"},
      {{"list", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"list", "--name", "  "}, "cannot be empty"},
      {{"commit", "DS", "--description", "  "}, "cannot be empty"},
      {{"add", "--name", "n", "--episode-id", " "}, "cannot be empty"},
      {{"episodes", "add", "DS"}, "EPISODE_ID is required"},
      {{"episodes", "add", "DS", "e1", "--episode-version", "-1"}, "--episode-version"},
      {{"episodes", "remove", "DS", "e1", "--episode-version", "2"}, "--episode-version"},
      {{"versions", "get", "DS", "-1"}, "The following argument was not expected: \"-1\""},
      {{"versions", "compare", "DS", "-1", "2"}, "The following argument was not expected: \"-1\""},
      {{"versions", "get", "DS", "draft"}, "invalid digit found in string"},
      {{"versions", "get", "DS"}, "VERSION is required"},
      {{"versions", "edit", "DS", "3"}, "--description is required"},
      {{"versions", "clone", "DS", "2"}, "--name is required"},
      {{"versions", "compare", "DS", "1", "4", "--limit", "2001"}, "must be an integer between 1 and 2000"},
      {{"versions", "restore", "DS", "2", "--force", "false"}, "The following argument was not expected: false"},
      {{"versions", "list", "DS", "--sort-order="}, "cannot be empty"},
  };
  for (const auto& [args, want] : cases) {
    // One type argument serves for every row, as only the error text is of interest.
    const std::string err = parse_error<DatasetListArgs>(args);
    EXPECT_NE(err.find(want), std::string::npos) << args[0] << " " << args.back() << ": " << err;
  }
}

// A group without a subcommand prints its usage on standard error and exits with 1. No request is
// sent, at the top level or in the nested groups.
TEST_F(DatasetsTest, BareGroupsShowTheirHelpAsAnError) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"episodes"}, {"versions"}}) {
    auto r = run(args);
    EXPECT_EQ(r.outcome.exit_code, 1);
    EXPECT_NE(r.outcome.stderr_text.find("Usage: quorvane datasets"), std::string::npos);
    EXPECT_TRUE(r.requests.empty());
  }
}

TEST_F(DatasetsTest, ListQueriesAndOutputs) {
  h.platform.on("GET", "/v1/datasets", Reply::json(200, std::string("[") + kDataset + "]"));
  // Empty cursor and project options vanish from the query instead of being sent blank. Parameters
  // come out in one fixed order, whatever the order on the command line. A space in a query value
  // becomes a plus sign, unlike the %20 used in paths.
  const std::pair<std::vector<std::string>, std::string> queries[] = {
      {{}, "/v1/datasets?limit=50"},
      {{"--cursor="}, "/v1/datasets?limit=50"},
      {{"--project-id="}, "/v1/datasets?limit=50"},
      {{"--cursor", "c", "--name", "a b", "--sort-by", "name", "--sort-order", "asc", "--limit", "7", "--project-id",
        "p/1"},
       "/v1/datasets?cursor=c&limit=7&name=a+b&projectId=p%2F1&sortBy=name&sortOrder=asc"},
  };
  for (const auto& [args, target] : queries) {
    std::vector<std::string> a = {"list"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = run(a);
    EXPECT_EQ(r.outcome.exit_code, 0) << r.outcome.stderr_text;
    EXPECT_EQ(request_line(r), "GET " + target);
  }
  // With a default project set, a plain list is narrowed to it. An explicit empty option lifts the
  // default for that run.
  h.default_project("DEF");
  EXPECT_EQ(request_line(run({"list"})), "GET /v1/datasets?limit=50&projectId=DEF");
  EXPECT_EQ(request_line(run({"list", "--project-id="})), "GET /v1/datasets?limit=50");
  // Put back to empty so that the default does not carry over into the runs below.
  h.default_project("");
  auto json = run({"list", "--format", "json"});
  // The null description is printed as an empty string, the absent episode count as 0, and the
  // unknown member x is dropped.
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"data":[{"id":"d1","projectId":"p1","name":"N","description":"","episodeCount":0,)"
            R"("createdAt":"c","updatedAt":"u"}],"nextCursor":null})"
            "\n");
  EXPECT_EQ(json.outcome.stderr_text, "");
  h.platform.clear();
  h.platform.on("GET", "/v1/datasets",
                Reply::json(206, std::string("[") + kDataset + "]").header("qv-pagination-next-cursor", "nx"));
  // The hint about further pages goes to standard error, so the CSV on standard output holds
  // nothing but rows and can be piped.
  auto csv = run({"list", "--format", "csv"});
  EXPECT_EQ(csv.outcome.stdout_text,
            "ID,Name,Project ID,Description,Episode Count,Created At,Updated At\nd1,N,p1,,0,c,u\n");
  EXPECT_EQ(csv.outcome.stderr_text, "More results exist; rerun with --cursor nx to fetch the next page.\n");
  h.platform.clear();
  // A repeated key makes the entire reply invalid, so nothing is printed on standard output.
  h.platform.on("GET", "/v1/datasets", Reply::json(200, R"([{"id":"d1","id":"d2"}])"));
  auto bad = run({"list"});
  EXPECT_EQ(bad.outcome.exit_code, 1);
  EXPECT_EQ(bad.outcome.stdout_text, "");
  // rfind with position 0 can match only at the very start, which makes it a prefix test. It is
  // used wherever the end of the message does not matter.
  EXPECT_EQ(bad.outcome.stderr_text.rfind("Failed to list datasets: invalid response", 0), 0u)
      << bad.outcome.stderr_text;
}

TEST_F(DatasetsTest, GetAddEditDelete) {
  h.platform.on("GET", "/v1/datasets/a%2Fb%20c", Reply::json(200, kDataset));
  auto get = run({"get", "a/b c", "--format", "csv"});
  EXPECT_EQ(request_line(get), "GET /v1/datasets/a%2Fb%20c");
  // Cuts off the header line so that only the data row is compared.
  EXPECT_EQ(get.outcome.stdout_text.substr(get.outcome.stdout_text.find('\n') + 1), "d1,N,p1,,0,c,u\n");

  h.platform.on("POST", "/v1/datasets", Reply::json(200, R"({"id":"d9","added":2,"alreadyPresent":1})"));
  auto add =
      run({"add", "--name", " N ", "--project-id", "p", "--description=", "--episode-id", "e1", "--episode-id", "e1"});
  ASSERT_EQ(add.outcome.exit_code, 0) << add.outcome.stderr_text;
  // The name is tested for blankness but sent with its spaces, the empty description is left out,
  // and the repeated e1 is sent twice. Sorting out duplicates is left to the server, whose counts
  // are then printed.
  EXPECT_EQ(add.requests[0].body, R"({"projectId":"p","name":" N ","episodeIds":["e1","e1"]})"
                                  "\n");
  EXPECT_EQ(add.outcome.stderr_text,
            "Dataset created: d9\nAdded 2 episodes (1 already present)\n"
            "Run quorvane datasets commit d9 to commit the draft as a new version.\n");
  EXPECT_EQ(add.outcome.stdout_text, "");
  // This reply carries no counts and the command names no episodes, so neither the additions line
  // nor the commit hint appears.
  h.platform.on("POST", "/v1/datasets", Reply::json(200, R"({"id":"d9"})"));
  auto plain = run({"add", "--name", "N", "--project-id", "p", "--description", "D"});
  EXPECT_EQ(plain.requests[0].body, R"({"projectId":"p","name":"N","description":"D"})"
                                    "\n");
  EXPECT_EQ(plain.outcome.stderr_text, "Dataset created: d9\n");

  // Refusals made before any request. The first row has two faults and must report the name; the
  // last has a usable description, yet the blank name still stops it.
  const std::pair<std::vector<std::string>, std::string> local[] = {
      {{"add", "--name", "  ", "--project-id="}, "--name cannot be empty\n"},
      {{"add", "--name", "n", "--project-id="}, "--project-id is required when creating a dataset\n"},
      {{"edit", "DS"}, "Nothing to update\n"},
      {{"edit", "DS", "--name", " ", "--description", "x"}, "--name cannot be empty\n"},
  };
  // A default is set on purpose: the second row shows that an explicit empty project is refused
  // and does not fall back to DEF.
  h.default_project("DEF");
  for (const auto& [args, err] : local) {
    auto r = run(args);
    EXPECT_EQ(r.outcome.stderr_text, err);
    EXPECT_EQ(r.outcome.exit_code, 1);
    EXPECT_TRUE(r.requests.empty());
  }

  // An array is an odd answer to an edit, but any valid JSON with status 200 counts as success.
  h.platform.on("PATCH", "/v1/datasets/DS", Reply::json(200, "[1]"));
  auto clear = run({"edit", "DS", "--description="});
  EXPECT_EQ(clear.requests[0].body, R"({"description":null})"
                                    "\n");
  EXPECT_EQ(clear.outcome.stderr_text, "Dataset updated: DS\n");
  // A description of one space is not empty, so it is sent as text and does not clear the field.
  auto both = run({"edit", "DS", "--name", "M", "--description", " "});
  EXPECT_EQ(both.requests[0].body, R"({"name":"M","description":" "})"
                                   "\n");
  // The status alone is not enough: a 200 whose body is not JSON is reported as a failed edit.
  h.platform.on("PATCH", "/v1/datasets/DS", Reply::text(200, "not json"));
  EXPECT_EQ(run({"edit", "DS", "--name", "M"}).outcome.stderr_text.rfind("Failed to edit dataset: ", 0), 0u);

  // Delete, by contrast, succeeds with an empty body.
  h.platform.on("DELETE", "/v1/datasets/DS", Reply::empty(200));
  auto del = run({"delete", "DS"});
  EXPECT_EQ(del.outcome.stderr_text, "Dataset deleted: DS\n");
  EXPECT_EQ(del.outcome.stdout_text, "");
}

// The error text of a 404 decides the wording. An empty error, or one that names the command's own
// target, gives the short "not found" line with the id as typed. One that names something else,
// such as an episode during a create, is passed on behind the general prefix. The comparison
// ignores case, as the "NOT FOUND" row shows. Get also refuses a 201, even with a valid dataset in
// the body.
TEST_F(DatasetsTest, NotFoundMatrixOfDatasetCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    Reply reply;
    std::string err;
  };
  const Case cases[] = {
      {{"get", "DS"}, "GET", "/v1/datasets/DS", Reply::json(404, "{}"), "Dataset not found: DS\n"},
      {{"get", "DS"},
       "GET",
       "/v1/datasets/DS",
       Reply::json(404, R"({"error":"Dataset not found: x"})"),
       "Dataset not found: DS\n"},
      {{"get", "DS"},
       "GET",
       "/v1/datasets/DS",
       Reply::json(404, R"({"error":"Project not found"})"),
       "Failed to get dataset: Project not found\n"},
      {{"get", "DS"}, "GET", "/v1/datasets/DS", Reply::json(201, kDataset), "Failed to get dataset: "},
      {{"delete", "DS"}, "DELETE", "/v1/datasets/DS", Reply::json(403, "{}"), "Failed to delete dataset: "},
      {{"add", "--name", "n", "--project-id", "p"},
       "POST",
       "/v1/datasets",
       Reply::json(404, R"({"error":"NOT FOUND"})"),
       "Project not found: p\n"},
      {{"add", "--name", "n", "--project-id", "p"},
       "POST",
       "/v1/datasets",
       Reply::json(404, R"({"error":"Episode not found: e"})"),
       "Failed to create dataset: Episode not found: e\n"},
      {{"commit", "DS"}, "POST", "/v1/datasets/DS/commit", Reply::json(404, "{}"), "Dataset not found: DS\n"},
      {{"discard", "DS"},
       "POST",
       "/v1/datasets/DS/discard",
       Reply::json(500, "{}"),
       "Failed to discard dataset changes: "},
      {{"episodes", "add", "DS", "e9"},
       "PATCH",
       "/v1/datasets/DS/episodes",
       Reply::json(404, R"({"error":"Episode not found: e9"})"),
       "Failed to add episodes: Episode not found: e9\n"},
      {{"episodes", "remove", "DS", "e9"},
       "PATCH",
       "/v1/datasets/DS/episodes",
       Reply::json(404, ""),
       "Dataset not found: DS\n"},
  };
  for (const Case& c : cases) {
    // Several rows use the same path with different replies, so each starts from an empty
    // platform.
    h.platform.clear();
    h.platform.on(c.method, c.path, c.reply);
    auto r = run(c.args);
    EXPECT_EQ(r.outcome.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.outcome.stdout_text, "");
    EXPECT_EQ(r.outcome.stderr_text.rfind(c.err, 0), 0u) << c.args[0] << ": " << r.outcome.stderr_text;
  }
}

TEST_F(DatasetsTest, CommitDiscardAndMembership) {
  h.platform.on("POST", "/v1/datasets/DS/commit",
                Reply::json(200, R"({"committed":{"versionNumber":3,"committedAt":"t","episodeCount":10,)"
                                 R"("addedEpisodeCount":2,"removedEpisodeCount":1},"editableVersionNumber":4})"));
  // The three ways to give a description: left out, the body is {}; empty, it is null; otherwise
  // it is the text. The printed summary is the same each time because it is built from the reply.
  const std::pair<std::vector<std::string>, std::string> commits[] = {
      {{"commit", "DS"}, "{}\n"},
      {{"commit", "DS", "--description="}, "{\"description\":null}\n"},
      {{"commit", "DS", "--description", "v"}, "{\"description\":\"v\"}\n"},
  };
  for (const auto& [args, body] : commits) {
    auto r = run(args);
    EXPECT_EQ(r.requests.at(0).body, body);
    EXPECT_EQ(r.outcome.stderr_text,
              "Committed version 3 with 10 episodes (2 added, 1 removed); version 4 is now the draft\n");
  }
  h.platform.on("POST", "/v1/datasets/DS/discard", Reply::json(200, "{}"));
  auto none = run({"discard", "DS"});
  EXPECT_EQ(none.requests.at(0).body, "{}\n");
  EXPECT_EQ(none.outcome.stderr_text, "No pending changes to discard\n");
  // Only the nonzero kinds are named, so one update gives a sentence without additions or
  // removals.
  h.platform.on("POST", "/v1/datasets/DS/discard", Reply::json(200, R"({"discardedUpdates":1})"));
  EXPECT_EQ(run({"discard", "DS"}).outcome.stderr_text, "Discarded 1 pending episode version update\n");

  h.platform.on("PATCH", "/v1/datasets/DS/episodes", Reply::json(200, R"({"added":2,"alreadyPresent":1})"));
  // One --episode-version applies to all the ids given: three ids make three entries pinned to
  // version 4. The reply accounts for all three, as 2 added and 1 already present.
  auto add = run({"episodes", "add", "DS", "e1", "e2", "e3", "--episode-version", "4"});
  EXPECT_EQ(add.requests.at(0).body,
            R"({"add":[{"id":"e1","version":4},{"id":"e2","version":4},{"id":"e3","version":4}]})"
            "\n");
  EXPECT_EQ(add.outcome.stderr_text,
            "Added 2 episodes (1 already present)\n"
            "Run quorvane datasets commit DS to commit the draft as a new version.\n");
  h.platform.on("PATCH", "/v1/datasets/DS/episodes", Reply::json(200, R"({"removed":1})"));
  // The repeated id is sent twice, but the message follows the server's count of 1, with the noun
  // in the singular.
  auto remove = run({"episodes", "remove", "DS", "e1", "e1"});
  EXPECT_EQ(remove.requests.at(0).body, R"({"remove":["e1","e1"]})"
                                        "\n");
  EXPECT_EQ(remove.outcome.stderr_text,
            "Removed 1 episode\nRun quorvane datasets commit DS to commit the draft as a new version.\n");
  h.platform.on("PATCH", "/v1/datasets/DS/episodes", Reply::json(200, "{}"));
  // The reply has no counts, so the "1 unchanged" has to come from the ids given: 1 id minus 0
  // updated. Nothing changed in the draft, so there is no commit hint.
  auto update = run({"episodes", "update", "DS", "e1"});
  EXPECT_EQ(update.requests.at(0).body, R"({"update":["e1"]})"
                                        "\n");
  EXPECT_EQ(update.outcome.stderr_text, "Updated 0 episodes (1 unchanged)\n");

  // The limit is inclusive: 2000 ids go out in a single request. One more is refused before
  // anything is sent, and the message states the actual number, 2001.
  std::vector<std::string> many = {"episodes", "remove", "DS"};
  for (int i = 0; i < 2000; ++i) many.push_back("e" + std::to_string(i));
  EXPECT_EQ(run(many).requests.size(), 1u);
  many.push_back("extra");
  auto refused = run(many);
  EXPECT_TRUE(refused.requests.empty());
  EXPECT_EQ(refused.outcome.stderr_text,
            "At most 2000 episode IDs can be changed at once (got 2001). Split the IDs into more than "
            "one command.\n");
}

TEST_F(DatasetsTest, EpisodeListingPathsQueriesAndMessages) {
  const std::string page = std::string(R"({"episodes":[{"addedAt":"a","addedInVersion":1,"episode":)") + kEpisode +
                           R"(,"hasMissingRecordings":false}]})";
  h.platform.on("GET", "/v1/datasets/DS/episodes", Reply::json(200, page));
  // An empty cursor is dropped, yet an empty properties query is sent as an empty parameter,
  // placed after the others. The two include flags merge into one value, recordings first, though
  // the row gives them the other way round. A bare date is widened to midnight UTC, so 2024-01-01
  // is sent as 2024-01-01T00:00:00Z with its colons escaped.
  const std::pair<std::vector<std::string>, std::string> queries[] = {
      {{}, "/v1/datasets/DS/episodes?limit=50"},
      {{"--cursor=", "--properties-query="}, "/v1/datasets/DS/episodes?limit=50&propertiesQuery="},
      {{"--include-properties", "--include-recordings", "--has-missing-recordings=false"},
       "/v1/datasets/DS/episodes?hasMissingRecordings=false&include=recordings%2Cproperties&limit=50"},
      {{"--start", "2024-01-01", "--end", "2024-01-02T00:00:00Z", "--recording-id", "r", "--sort-by", "addedAt",
        "--sort-order", "asc", "--cursor", "c", "--has-missing-recordings", "--limit", "9", "--properties-query",
        "a:b"},
       "/v1/datasets/DS/episodes?cursor=c&end=2024-01-02T00%3A00%3A00Z&hasMissingRecordings=true"
       "&limit=9&recordingId=r&sortBy=addedAt&sortOrder=asc&start=2024-01-01T00%3A00%3A00Z"
       "&propertiesQuery=a%3Ab"},
  };
  for (const auto& [args, target] : queries) {
    std::vector<std::string> a = {"episodes", "list", "DS"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = run(a);
    EXPECT_EQ(r.outcome.exit_code, 0) << r.outcome.stderr_text;
    EXPECT_EQ(request_line(r), "GET " + target);
  }
  // The two recording ids share one cell, which is quoted because of the comma between them.
  auto csv = run({"episodes", "list", "DS", "--format", "csv"});
  EXPECT_EQ(csv.outcome.stdout_text,
            "Episode ID,Project ID,Start Time,End Time,Recordings,Added At,Added In Version,Created At,"
            "Version,Latest Version,Custom Properties,Missing Recordings\n"
            "e1,p,s,t,\"r1,r2\",a,1,c,2,3,,false\n");
  auto json = run({"episodes", "list", "DS", "--format", "json"});
  EXPECT_EQ(json.outcome.stdout_text.rfind(
                R"({"data":[{"addedAt":"a","addedInVersion":1,"hasMissingRecordings":false,"episode":{)", 0),
            0u)
      << json.outcome.stdout_text;

  // Any 2xx status carries a page.
  h.platform.on("GET", "/v1/datasets/DS/episodes", Reply::json(206, page));
  auto partial = run({"episodes", "list", "DS", "--format", "csv"});
  EXPECT_EQ(partial.outcome.exit_code, 0) << partial.outcome.stderr_text;
  EXPECT_EQ(partial.outcome.stdout_text, csv.outcome.stdout_text);

  // A time range needs both ends, and half of one is refused without a request.
  auto lone = run({"episodes", "list", "DS", "--start", "2024-01-01"});
  EXPECT_EQ(lone.outcome.stderr_text, "both --start and --end must be specified, or neither\n");
  EXPECT_TRUE(lone.requests.empty());

  // Finding the draft takes a request of its own: the newest version is fetched with limit 1 in
  // descending order, and it is the draft if it has no committedAt. Its number, 7, then goes into
  // the path of the second request. That one answers 404 with no text, so the message has to allow
  // for either the dataset or the version being absent.
  h.platform.on("GET", "/v1/datasets/DS/versions", Reply::json(200, R"({"versions":[{"versionNumber":7}]})"));
  h.platform.on("GET", "/v1/datasets/DS/versions/7/episodes", Reply::json(404, ""));
  auto draft = run({"episodes", "list", "DS", "--version", "draft"});
  EXPECT_EQ(request_line(draft, 0), "GET /v1/datasets/DS/versions?limit=1&sortOrder=desc");
  EXPECT_EQ(request_line(draft, 1), "GET /v1/datasets/DS/versions/7/episodes?limit=50");
  EXPECT_EQ(draft.outcome.stderr_text, "Dataset DS not found, or it has no version 7\n");
  // Now the newest version has a commit time, so there is no draft and the run stops after the
  // first request.
  h.platform.on("GET", "/v1/datasets/DS/versions",
                Reply::json(200, R"({"versions":[{"versionNumber":7,"committedAt":"t"}]})"));
  auto committed = run({"episodes", "list", "DS", "--version", "draft"});
  EXPECT_EQ(committed.outcome.stderr_text, "Dataset DS has no draft\n");
  EXPECT_EQ(committed.requests.size(), 1u);
  // A failed lookup has its own prefix, which tells it apart from a failure of the listing itself.
  h.platform.on("GET", "/v1/datasets/DS/versions", Reply::json(403, "{}"));
  EXPECT_EQ(run({"episodes", "list", "DS", "--version", "draft"})
                .outcome.stderr_text.rfind("Failed to find the draft of dataset DS: ", 0),
            0u);

  struct Case {
    std::vector<std::string> extra;
    std::string path;
    std::string body;
    std::string err;
  };
  // With a version in the path, a 404 without text is ambiguous and the message says so; the
  // server's text settles it when there is one. Without a version only the dataset can be meant,
  // unless the text names something else, as the last row does.
  const Case errors[] = {
      {{"--version", "3"}, "/v1/datasets/DS/versions/3/episodes", "", "Dataset DS not found, or it has no version 3\n"},
      {{"--version", "3"},
       "/v1/datasets/DS/versions/3/episodes",
       R"({"error":"Version not found"})",
       "Version 3 of dataset DS not found\n"},
      {{}, "/v1/datasets/DS/episodes", "", "Dataset not found: DS\n"},
      {{}, "/v1/datasets/DS/episodes", R"({"error":"dataset not found: DS"})", "Dataset not found: DS\n"},
      {{},
       "/v1/datasets/DS/episodes",
       R"({"error":"Recording not found"})",
       "Failed to list dataset episodes: Recording not found\n"},
  };
  for (const Case& c : errors) {
    h.platform.clear();
    h.platform.on("GET", c.path, Reply::json(404, c.body));
    std::vector<std::string> a = {"episodes", "list", "DS"};
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run(a).outcome.stderr_text, c.err) << c.body;
  }
}

TEST_F(DatasetsTest, VersionCommands) {
  // The second entry is an array, read by position, so [3] is version 3 with everything else
  // absent. The listing also accepts status 201, which a single get refuses.
  h.platform.on("GET", "/v1/datasets/DS/versions",
                Reply::json(201, R"({"versions":[{"versionNumber":2,"committedAt":"t","changedEpisodeCount":1},[3]]})")
                    .header("qv-pagination-next-cursor", "n2"));
  auto list = run({"versions", "list", "DS", "--cursor", " ", "--format", "csv"});
  EXPECT_EQ(request_line(list), "GET /v1/datasets/DS/versions?limit=50");
  // An entry without a commit time is shown as a draft. Its changed count is blank, not 0, because
  // the reply did not give one, while absent added and removed counts print as 0.
  EXPECT_EQ(list.outcome.stdout_text,
            "Version,Status,Committed At,Episode Count,Added,Removed,Changed,Created At,Description,"
            "Committed By Member,Committed By API Key\n2,committed,t,0,0,0,1,,,,\n3,draft,,0,0,0,,,,,\n");
  EXPECT_EQ(list.outcome.stderr_text, "More results exist; rerun with --cursor n2 to fetch the next page.\n");
  // The sort order is passed on as typed, so "up" reaches the server; only a blank one is refused
  // while parsing.
  EXPECT_EQ(request_line(run({"versions", "list", "DS", "--sort-order", "up", "--limit", "5"})),
            "GET /v1/datasets/DS/versions?limit=5&sortOrder=up");

  h.platform.on("GET", "/v1/datasets/DS/versions/4", Reply::json(200, R"({"versionNumber":4})"));
  auto get = run({"versions", "get", "DS", "4", "--format", "json"});
  // Absent values are treated in two ways: the creation time and the counts get an empty or zero
  // default, while others, such as the commit time, are left out of the object.
  EXPECT_EQ(get.outcome.stdout_text, R"({"versionNumber":4,"createdAt":"","episodeCount":0,"addedEpisodeCount":0,)"
                                     R"("removedEpisodeCount":0,"hasMissingRecordings":false})"
                                     "\n");

  // Even a null reply is accepted, since the confirmation is built from the arguments alone.
  h.platform.on("PATCH", "/v1/datasets/DS/versions/4", Reply::json(200, "null"));
  auto edit = run({"versions", "edit", "DS", "4", "--description="});
  EXPECT_EQ(edit.requests.at(0).body, "{\"description\":null}\n");
  EXPECT_EQ(edit.outcome.stderr_text, "Version 4 of dataset DS updated\n");
  EXPECT_EQ(run({"versions", "edit", "DS", "4", "--description", " d "}).requests.at(0).body,
            "{\"description\":\" d \"}\n");

  h.platform.on("POST", "/v1/datasets/DS/versions/2/clone", Reply::json(200, R"({"id":"new"})"));
  // An empty description is simply left out here, whereas the edit above sends null. A clone has
  // no earlier text of its own to clear.
  auto clone = run({"versions", "clone", "DS", "2", "--name", " N ", "--description="});
  EXPECT_EQ(clone.requests.at(0).body, "{\"name\":\" N \"}\n");
  EXPECT_EQ(clone.outcome.stderr_text, "Dataset created: new\nCloned from version 2 of dataset DS\n");
  EXPECT_EQ(run({"versions", "clone", "DS", "2", "--name", "N", "--description", "d", "--include-history"})
                .requests.at(0)
                .body,
            "{\"name\":\"N\",\"description\":\"d\",\"includeHistory\":true}\n");
  // The ideographic space U+3000 counts as blank, so the check goes beyond ASCII spaces.
  auto blank = run({"versions", "clone", "DS", "2", "--name", "\u3000"});
  EXPECT_EQ(blank.outcome.stderr_text, "--name cannot be empty\n");
  EXPECT_TRUE(blank.requests.empty());
  // A 409 on a clone means the name is taken. The name is printed in quotes, and a quote inside it
  // is escaped.
  h.platform.on("POST", "/v1/datasets/DS/versions/2/clone", Reply::json(409, "{}"));
  EXPECT_EQ(run({"versions", "clone", "DS", "2", "--name", "a\"b"}).outcome.stderr_text,
            "A dataset named \"a\\\"b\" already exists in this project\n");

  h.platform.on(
      "GET", "/v1/datasets/DS/versions/4/compare",
      Reply::json(200, R"({"changes":[],"addedCount":1,"removedCount":0,"changedCount":2,"nextCursor":"x"})"));
  // The second version goes into the path and the first into the query: comparing 1 with 4 asks
  // version 4 for its differences from version=1. The page of changes is empty here, so the cursor
  // in the reply is ignored: the JSON says null and no hint follows.
  auto compare = run({"versions", "compare", "DS", "1", "4", "--include-properties", "--format", "json"});
  EXPECT_EQ(request_line(compare), "GET /v1/datasets/DS/versions/4/compare?version=1&limit=50&include=properties");
  EXPECT_EQ(compare.outcome.stdout_text, "{\"data\":[],\"nextCursor\":null}\n");
  EXPECT_EQ(compare.outcome.stderr_text, "1 episode added, 0 removed, 2 changed\n");
  const std::string change = std::string(R"({"change":"added","addedAt":"a","addedInVersion":4,"episode":)") +
                             kEpisode + R"(,"previousVersion":1})";
  h.platform.on("GET", "/v1/datasets/DS/versions/4/compare",
                Reply::json(200, R"({"changes":[)" + change + R"(],"addedCount":2,"nextCursor":"x"})"));
  // With at least one change on the page the same cursor is reported. The removed and changed
  // counts are missing from the reply and print as 0.
  auto more = run({"versions", "compare", "DS", "1", "4", "--cursor", "c", "--format", "csv"});
  EXPECT_EQ(request_line(more), "GET /v1/datasets/DS/versions/4/compare?version=1&limit=50&cursor=c");
  EXPECT_EQ(more.outcome.stdout_text.substr(more.outcome.stdout_text.find('\n') + 1),
            "added,e1,p,s,t,\"r1,r2\",a,4,c,2,3,,1,\n");
  EXPECT_EQ(more.outcome.stderr_text,
            "2 episodes added, 0 removed, 0 changed\n"
            "More changes exist; rerun with --cursor x to fetch the next page.\n");
  // The cursor of the reply's body is quoted for the shell like the header's.
  h.platform.on("GET", "/v1/datasets/DS/versions/4/compare",
                Reply::json(200, R"({"changes":[)" + change + R"(],"addedCount":1,"nextCursor":"x';rm -rf ~"})"));
  // A plain x needs no quoting, but this cursor does. The text is wrapped in single quotes, and
  // the quote inside it is written by closing the string, adding an escaped quote and opening it
  // again.
  EXPECT_EQ(run({"versions", "compare", "DS", "1", "4"}).outcome.stderr_text,
            "1 episode added, 0 removed, 0 changed\n"
            "More changes exist; rerun with --cursor 'x'\\'';rm -rf ~' to fetch the next page.\n");

  h.platform.on("POST", "/v1/datasets/DS/versions/3/restore", Reply::json(200, R"({"discardedAdds":2,"added":1})"));
  // The force flag travels in the query and the body stays {}. The output follows the course of
  // events: first what was discarded, then what was restored, then the commit hint, as the draft
  // now differs.
  auto restore = run({"versions", "restore", "DS", "3", "--force"});
  EXPECT_EQ(request_line(restore), "POST /v1/datasets/DS/versions/3/restore?force=true");
  EXPECT_EQ(restore.requests.at(0).body, "{}\n");
  EXPECT_EQ(restore.outcome.stderr_text,
            "Discarded 2 pending additions\nRestored version 3 into the draft: 1 episode added, 0 removed\n"
            "Run quorvane datasets commit DS to commit the draft as a new version.\n");
  // With every count at zero the draft already equals the version, so one line says so and there
  // is no commit hint. Without --force the query is absent altogether.
  h.platform.on("POST", "/v1/datasets/DS/versions/3/restore", Reply::json(200, "{}"));
  auto same = run({"versions", "restore", "DS", "3"});
  EXPECT_EQ(request_line(same), "POST /v1/datasets/DS/versions/3/restore");
  EXPECT_EQ(same.outcome.stderr_text, "The draft matches version 3\n");
}

// Failures of the version commands, each row a status and body with the start of the message
// expected.
TEST_F(DatasetsTest, VersionMessageMatrix) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    int status;
    std::string body;
    std::string err;
  };
  // The wording depends on the command as well as on the status. Clone speaks of a committed
  // version, and compare names both numbers, since a 404 does not tell which one is absent. A 409
  // on restore suggests --force, but with --force already given that advice would be useless, so
  // the general failure is used. The last row has status 200, but its change lacks required
  // members, so the reply is rejected as invalid.
  const Case cases[] = {
      {{"list", "DS"}, "GET", "/v1/datasets/DS/versions", 404, "", "Dataset not found: DS\n"},
      {{"list", "DS"}, "GET", "/v1/datasets/DS/versions", 500, "", "Failed to list dataset versions: "},
      {{"get", "DS", "3"},
       "GET",
       "/v1/datasets/DS/versions/3",
       404,
       "",
       "Dataset DS not found, or it has no version 3\n"},
      {{"get", "DS", "3"},
       "GET",
       "/v1/datasets/DS/versions/3",
       404,
       R"({"error":"version not found"})",
       "Version 3 of dataset DS not found\n"},
      {{"get", "DS", "3"},
       "GET",
       "/v1/datasets/DS/versions/3",
       404,
       R"({"error":"Dataset not found"})",
       "Dataset not found: DS\n"},
      {{"get", "DS", "3"},
       "GET",
       "/v1/datasets/DS/versions/3",
       201,
       R"({"versionNumber":3})",
       "Failed to get dataset version: "},
      {{"edit", "DS", "3", "--description", "d"},
       "PATCH",
       "/v1/datasets/DS/versions/3",
       403,
       "",
       "Failed to edit dataset version: "},
      {{"clone", "DS", "3", "--name", "n"},
       "POST",
       "/v1/datasets/DS/versions/3/clone",
       404,
       "",
       "Dataset DS not found, or it has no committed version 3\n"},
      {{"clone", "DS", "3", "--name", "n"},
       "POST",
       "/v1/datasets/DS/versions/3/clone",
       404,
       R"({"error":"Version not found"})",
       "Committed version 3 of dataset DS not found\n"},
      {{"clone", "DS", "3", "--name", "n"},
       "POST",
       "/v1/datasets/DS/versions/3/clone",
       500,
       "",
       "Failed to clone version 3: "},
      {{"restore", "DS", "3"},
       "POST",
       "/v1/datasets/DS/versions/3/restore",
       409,
       "",
       "Dataset DS has pending changes. Commit them first, or pass --force to discard them.\n"},
      {{"restore", "DS", "3", "--force"},
       "POST",
       "/v1/datasets/DS/versions/3/restore",
       409,
       "",
       "Failed to restore version 3: "},
      {{"compare", "DS", "1", "4"},
       "GET",
       "/v1/datasets/DS/versions/4/compare",
       404,
       "",
       "Dataset DS not found, or it has no version 1 or 4\n"},
      {{"compare", "DS", "1", "4"},
       "GET",
       "/v1/datasets/DS/versions/4/compare",
       404,
       R"({"error":"version not found"})",
       "Version 1 or 4 of dataset DS not found\n"},
      {{"compare", "DS", "1", "4"},
       "GET",
       "/v1/datasets/DS/versions/4/compare",
       200,
       R"({"changes":[{"addedAt":"a"}]})",
       "Failed to compare dataset versions: invalid response"},
  };
  for (const Case& c : cases) {
    h.platform.clear();
    h.platform.on(c.method, c.path, Reply::json(c.status, c.body));
    // The rows leave out the shared "versions" word, which is put in front here.
    std::vector<std::string> a = {"versions"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    auto r = run(a);
    EXPECT_EQ(r.outcome.exit_code, 1) << c.args[0] << " " << c.status;
    EXPECT_EQ(r.outcome.stdout_text, "");
    // A prefix is compared because rows for general failures give only the start of the message.
    // The status printed above helps tell apart rows that run the same command.
    EXPECT_EQ(r.outcome.stderr_text.rfind(c.err, 0), 0u) << c.args[0] << ": " << r.outcome.stderr_text;
  }
}

}  // namespace
}  // namespace datasets
