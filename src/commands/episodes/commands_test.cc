// The episodes command line against the fake platform: what each argv parses to or why it is
// refused, and add, get, delete, list and edit.
#include "commands/episodes/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/episodes/edit_bulk.h"
#include "commands/episodes/versions.h"
#include "support/episode_replies.h"
#include "support/group_test.h"

namespace episodes {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using testing::episode_json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failed parse it returns a default A, so the caller's checks carry on without reading the value
// of a failed result.
template <class A>
A parsed(const Argv& argv) {
  auto r = qvtest::parse_as<A>(argv);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : A{};
}

TEST(EpisodesCommandLine, AddSourceGroupAndValues) {
  // Repeats of --recording-id add up in the order given, and parse_id trims each one, so " r2 "
  // arrives as r2.
  auto two = parsed<EpisodeAddArgs>({"episodes", "add", "--recording-id", "r1", "--recording-id", " r2 "});
  EXPECT_EQ(two.recording_id, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_FALSE(two.event_id);

  auto props = parsed<EpisodeAddArgs>({"episodes", "add", "-p", "a:1", "--property", "b:2", "--recording-id", "r"});
  EXPECT_EQ(props.property, (std::vector<std::string>{"a:1", "b:2"}));

  // The hidden option still parses, which is what lets `run` explain its removal. `--project-id=`
  // yields a present but empty value, distinct from an absent one, so that add can refuse it
  // instead of falling back to the default.
  auto hidden = parsed<EpisodeAddArgs>({"episodes", "add", "--recording-id", "r", "--metadata", "x", "--project-id="});
  EXPECT_EQ(hidden.metadata, "x");
  EXPECT_EQ(hidden.project_id, "");

  // --start takes the next token even when it looks like an option, so "--end" becomes its value
  // and no end is set. Whether the text is a time is checked later, in `run`.
  auto hyphen = parsed<EpisodeAddArgs>({"episodes", "add", "--recording-id", "r", "--start", "--end"});
  EXPECT_EQ(hyphen.start, "--end");
  EXPECT_FALSE(hyphen.end);

  // In turn: both sources, no source, an event with an end, an event with a start, and a blank
  // event id.
  for (const Argv& refused :
       {Argv{"episodes", "add", "--event-id", "e", "--recording-id", "r"},
        Argv{"episodes", "add", "--start", "a", "--end", "b"}, Argv{"episodes", "add", "--event-id", "e", "--end", "b"},
        Argv{"episodes", "add", "--event-id", "e", "--start", "a"}, Argv{"episodes", "add", "--event-id", " "}}) {
    EXPECT_FALSE(qvtest::parse_as<EpisodeAddArgs>(refused).ok()) << refused.back();
  }
}

TEST(EpisodesCommandLine, IdsAndIntegers) {
  // Edit trims its positional id while get keeps it as typed, so the same " e1 " gives two
  // different values.
  EXPECT_EQ(parsed<EpisodeEditArgs>({"episodes", "edit", " e1 ", "--start", "x"}).episode_id, "e1");
  EXPECT_EQ(parsed<EpisodeGetArgs>({"episodes", "get", " e1 "}).episode_id, " e1 ");
  // This is the largest 32-bit signed integer; the refused cases below hold the next number up,
  // and 0 on the low side.
  EXPECT_EQ(parsed<EpisodeEditArgs>({"episodes", "edit", "e", "--applies-to-version", "2147483647"}).applies_to_version,
            2147483647);
  EXPECT_EQ(parsed<EpisodeEditArgs>({"episodes", "edit", "e", "--remove-property", " k"}).remove_property,
            (std::vector<std::string>{" k"}));
  EXPECT_EQ(parsed<EpisodeGetArgs>({"episodes", "get", "e", "--version", "3"}).version, 3);

  // `--include-recordings false` is refused because a flag takes its value after `=`, which leaves
  // `false` as a stray argument. The "\xff" row gives a byte that cannot occur in UTF-8, and the
  // error then shows the option with its value name.
  struct Case {
    Argv argv;
    std::string error;
  } cases[] = {
      {{"episodes", "edit", "  "}, "cannot be empty"},
      {{"episodes", "edit", "e", "--applies-to-version", "0"}, "--applies-to-version"},
      {{"episodes", "edit", "e", "--applies-to-version", "2147483648"}, "--applies-to-version"},
      {{"episodes", "edit", "e", "--remove-property", "  "}, "cannot be empty"},
      {{"episodes", "edit", "e", "--add-recording-id", "-r"}, "--add-recording-id"},
      {{"episodes", "get", "e", "--version", "-3"}, "--version"},
      {{"episodes", "get", "e", "--include-recordings=yes"}, "invalid boolean value: \"yes\""},
      {{"episodes", "get", "e", "--include-recordings", "false"}, "false"},
      {{"episodes", "get"}, "EPISODE_ID"},
      {{"episodes", "versions", "list"}, "EPISODE_ID"},
      {{"episodes", "edit-bulk"}, "FILE"},
      // The hidden --metadata is still named when refused.
      {{"episodes", "add", "--recording-id", "r", "--metadata"}, "--metadata"},
      {{"episodes", "add", "--recording-id", "r", "--metadata", "\xff"}, "'--metadata <METADATA>'"},
  };
  // All rows are expected to fail, so no EpisodeGetArgs value is read, even where the argv names
  // edit, add or versions. The last argument labels a failing row.
  for (const auto& c : cases) {
    auto r = qvtest::parse_as<EpisodeGetArgs>(c.argv);
    ASSERT_FALSE(r.ok()) << c.argv.back();
    EXPECT_THAT(r.error(), HasSubstr(c.error)) << c.argv.back();
  }
}

TEST(EpisodesCommandLine, ListOptions) {
  // A bare flag means true, and an explicit value can follow `=`; 0 reads as false.
  auto flags = parsed<EpisodeGetArgs>({"episodes", "get", "e", "--include-recordings"});
  EXPECT_TRUE(flags.include_recordings);
  EXPECT_FALSE(parsed<EpisodeGetArgs>({"episodes", "get", "e", "--include-recordings=0"}).include_recordings);

  EXPECT_EQ(
      parsed<EpisodeListArgs>({"episodes", "list", "--has-missing-recordings=false"}).query.has_missing_recordings,
      false);
  // With no option given the filter holds no value at all. An optional holding false would convert
  // to true here and fail the check, so this tells "unset" from the "false" above.
  auto plain = parsed<EpisodeListArgs>({"episodes", "list"});
  EXPECT_FALSE(plain.query.has_missing_recordings);
  EXPECT_EQ(plain.query.limit, cli::kDefaultListLimit);

  // Comma-separated and repeated ids end up in one trimmed list: "a, b" and then "c" give a, b, c.
  // "+5" reads as 5, an unlisted sort field passes, and a cursor may begin with a hyphen.
  auto list = parsed<EpisodeListArgs>({"episodes", "list", "--exact-recording-ids", "a, b", "--exact-recording-ids",
                                       "c", "--limit", "+5", "--sort-by", "startedAt", "--recording-id", "a",
                                       "--recording-id", "b", "--cursor", "-abc"});
  EXPECT_EQ(list.exact_recording_ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.query.limit, 5);
  EXPECT_EQ(list.query.sort_by, "startedAt");
  EXPECT_EQ(list.query.recording_id, "b");  // the last of a repeated single-value option
  EXPECT_EQ(list.query.cursor, "-abc");
  // A blank cursor is accepted and becomes an empty string, which `run` later drops from the
  // query.
  EXPECT_EQ(parsed<EpisodeListArgs>({"episodes", "list", "--cursor", "  "}).query.cursor, "");

  // The refusals cover an empty item between commas, limits just outside the range at 0 and 2001,
  // a number with a leading space, and a blank sort field.
  for (const Argv& refused : {Argv{"episodes", "list", "--exact-recording-ids", "a,,b"},
                              Argv{"episodes", "list", "--limit", "0"}, Argv{"episodes", "list", "--limit", "2001"},
                              Argv{"episodes", "list", "--limit", " 5"}, Argv{"episodes", "list", "--sort-by", "  "}}) {
    EXPECT_FALSE(qvtest::parse_as<EpisodeListArgs>(refused).ok()) << refused.back();
  }

  // These two types are declared in versions.h and edit_bulk.h but parse through the same command
  // line, including the nested `versions list`.
  auto versions = parsed<EpisodeVersionListArgs>({"episodes", "versions", "list", "e1", "--limit", "10"});
  EXPECT_EQ(versions.episode_id, "e1");
  EXPECT_EQ(versions.query.limit, 10);
  auto bulk = parsed<EpisodeBulkEditArgs>({"episodes", "edit-bulk", "f.json", "--format", "json"});
  EXPECT_EQ(bulk.file, "f.json");
  EXPECT_EQ(bulk.format.format, output::Format::json);
}

using EpisodesCommandRun = qvtest::GroupTest;

TEST_F(EpisodesCommandRun, HelpAndRefusalsReachNoPlatform) {
  auto help = h.run({"episodes", "add", "--help"});
  EXPECT_EQ(help.outcome.exit_code, 0);
  EXPECT_THAT(help.outcome.stdout_text, HasSubstr("--event-id"));
  // The hidden option must not appear in the help although it still parses.
  EXPECT_THAT(help.outcome.stdout_text, Not(HasSubstr("--metadata")));
  auto completion = h.run({"completion", "bash"});
  const std::string& script = completion.outcome.stdout_text;
  // The section of `episodes add` alone: other commands have a --metadata of their own.
  const std::size_t from = script.find("quorvane__episodes__add)");
  // The check has to be fatal: `substr` below throws when given npos as its start.
  ASSERT_NE(from, std::string::npos);
  // The section runs from the add label to the end of its case arm, found as the `;;` followed by
  // the next subcommand's label. The search begins at `from`, so earlier arms cannot match.
  const std::string add = script.substr(from, script.find(";;\n        quorvane__", from) - from);
  EXPECT_THAT(add, HasSubstr("--event-id"));
  // The character after the name must not be a hyphen, so a longer option that merely begins with
  // --metadata- does not count as a match.
  EXPECT_THAT(add, Not(ContainsRegex("--metadata[^-]")));
  auto get_help = h.run({"episodes", "get", "--help"});
  EXPECT_THAT(get_help.outcome.stdout_text, HasSubstr("[default: false]"));

  // A group without its subcommand is refused like a bad value: exit code 1, a message on stderr
  // and no request.
  for (const Argv& refused : {Argv{"episodes"}, Argv{"episodes", "versions"}, Argv{"episodes", "list", "--limit", "0"},
                              Argv{"episodes", "add", "--event-id", "e", "--recording-id", "r"},
                              Argv{"episodes", "edit", "e", "--applies-to-version", "0"}}) {
    auto run = h.run(refused);
    EXPECT_EQ(run.outcome.exit_code, 1) << refused.back();
    EXPECT_FALSE(run.outcome.stderr_text.empty());
    EXPECT_TRUE(run.requests.empty());
  }
}

constexpr char kDefinitions[] = "/v1/custom-properties";
// The second definition has no id or label, so these replies also show that typing a value needs
// no more than the key and the value type.
const std::string kDefinitionsReply =
    R"([{"key":"weather","valueType":"string","id":"1","label":"W"},{"key":"count","valueType":"number"}])";

// The second episode is marked created in both variants. When `is_new` is false, a handler that
// read the wrong entry would print "created" with e10, so the expected text proves that the first
// one is used.
qvtest::Reply created(bool is_new) {
  return qvtest::Reply::json(200, std::string(R"({"episodes":[{"id":"e9","created":)") + (is_new ? "true" : "false") +
                                      R"(},{"id":"e10","created":true}]})");
}

using EpisodeAdd = qvtest::GroupTest;
using EpisodeGet = qvtest::GroupTest;
using EpisodeGetAndDelete = qvtest::GroupTest;

TEST_F(EpisodeAdd, BodiesAndOutcomes) {
  h.platform.on("POST", "/v1/episodes", created(true));
  // A date alone becomes midnight UTC in the body, while a full time keeps the offset it was
  // given, +01:00 here.
  auto recordings = h.run({"episodes", "add", "--recording-id", "r1", "--recording-id", "r2", "--start", "2024-01-01",
                           "--end", "2024-01-02T03:04:05+01:00", "--project-id", "p"});
  EXPECT_EQ(recordings.outcome.exit_code, 0) << recordings.outcome.stderr_text;
  // The confirmation goes to stderr, which leaves stdout empty for a command that prints no
  // record.
  EXPECT_EQ(recordings.outcome.stdout_text, "");
  EXPECT_EQ(recordings.outcome.stderr_text, "Episode created: e9\n");
  // Without -p there is nothing to type, so the definitions are not fetched and the POST is the
  // sole request.
  ASSERT_EQ(recordings.requests.size(), 1u);
  EXPECT_EQ(recordings.requests[0].target, "/v1/episodes");
  EXPECT_EQ(recordings.requests[0].body,
            R"({"projectId":"p","episodes":[{"recordings":["r1","r2"],"startTime":"2024-01-01T00:00:00Z",)"
            R"("endTime":"2024-01-02T03:04:05+01:00"}]})"
            "\n");

  h.default_project("dp");
  h.platform.on("GET", kDefinitions, qvtest::Reply::json(200, kDefinitionsReply));
  // Registering the same method and path again replaces the earlier reply, so this add is told
  // that the episode already existed.
  h.platform.on("POST", "/v1/episodes", created(false));
  // An assignment splits at its first colon, so `weather:rain:heavy` sets weather to "rain:heavy".
  // 4.2e1 is sent as the number 42, and count comes before weather in the body although it was
  // given second.
  auto event = h.run({"episodes", "add", "--event-id", "ev", "-p", "weather:rain:heavy", "-p", "count:4.2e1"});
  EXPECT_EQ(event.outcome.exit_code, 0) << event.outcome.stderr_text;
  EXPECT_EQ(event.outcome.stderr_text, "Episode already exists: e9\n");
  // The definitions come first, then the POST, which relies on the saved default project dp.
  ASSERT_EQ(event.requests.size(), 2u);
  EXPECT_EQ(event.requests[0].target, "/v1/custom-properties?resourceType=episode");
  EXPECT_EQ(event.requests[1].body,
            R"({"projectId":"dp","episodes":[{"eventId":"ev","properties":{"count":42,"weather":"rain:heavy"}}]})"
            "\n");

  // The reply has a success status and a valid shape but no episode, which must end in a failure
  // and not in a read of a missing element.
  h.platform.on("POST", "/v1/episodes", qvtest::Reply::json(200, R"({"episodes":[]})"));
  auto none = h.run({"episodes", "add", "--recording-id", "r"});
  EXPECT_EQ(none.outcome.exit_code, 1);
  EXPECT_EQ(none.outcome.stderr_text, "Failed to create episode: the API returned no episode\n");
}

TEST_F(EpisodeAdd, CheckOrderSendsNothingOrOnlyTheDefinitions) {
  h.platform.on("POST", "/v1/episodes", created(true));
  h.platform.on("GET", kDefinitions, qvtest::Reply::json(200, kDefinitionsReply));
  // The first three rows each carry a second fault that a later check would report: bad times
  // behind --metadata, then a missing project behind a bad window. The message therefore proves
  // the order of the checks as well as the refusal.
  struct Case {
    bool default_project;
    Argv extra;
    std::string stderr_text;
    std::size_t requests;  // the definitions GET at most: no POST
  } cases[] = {
      {true,
       {"--metadata", "x", "--start", "bad", "--end", "bad"},
       "--metadata is no longer supported; set episode custom properties with --property\n",
       0},
      {false, {"--start", "2024-01-01"}, "both --start and --end must be specified, or neither\n", 0},
      {false, {"--start", "bad", "--end", "2024-01-01"}, "failed to parse start time: ", 0},
      {false, {}, "--project-id is required when creating an episode\n", 0},
      {true, {"--project-id="}, "--project-id is required when creating an episode\n", 0},
      {true, {"-p", "weather"}, "Failed to create episode: invalid key/value pair: weather\n", 1},
      {true, {"-p", "wind:3"}, "Failed to create episode: unknown key: wind\n", 1},
      {true, {"-p", "count:x"}, "Failed to create episode: invalid value for number: x\n", 1},
  };
  for (const auto& c : cases) {
    // An empty string clears the default left by the row before, so the rows do not depend on each
    // other.
    h.default_project(c.default_project ? "dp" : "");
    // The recording satisfies the parser's need for a source, so what is refused here comes from
    // `run`.
    Argv argv{"episodes", "add", "--recording-id", "r"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto run = h.run(argv);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_EQ(run.requests.size(), c.requests) << c.stderr_text;
    for (const auto& r : run.requests) EXPECT_EQ(r.method, "GET");
  }

  // `-p weather` is malformed, yet the failed fetch is what gets reported: add loads the
  // definitions before it looks at the assignments. Edit differs, since it checks their form first
  // and sends nothing.
  h.platform.on("GET", kDefinitions, qvtest::Reply::json(400, R"({"error":"down"})"));
  auto down = h.run({"episodes", "add", "--recording-id", "r", "-p", "weather"});
  EXPECT_EQ(down.outcome.stderr_text, "Failed to create episode: failed to load custom properties: down\n");
  EXPECT_EQ(down.requests.size(), 1u);
}

TEST_F(EpisodeAdd, ProjectNotFoundAgainstFailure) {
  // A 404 counts as a missing project when its text is empty, a plain "not found" in any case, or
  // names the project. "episode not found" names something else, and a 400 never qualifies, so
  // both keep the failure prefix. The last row is a success whose episode lacks `created`.
  struct Case {
    qvtest::Reply reply;
    std::string stderr_text;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":""})"), "Project not found: p\n"},
      {qvtest::Reply::json(404, R"({"error":"NOT FOUND"})"), "Project not found: p\n"},
      {qvtest::Reply::json(404, R"({"error":"Project not found: p"})"), "Project not found: p\n"},
      {qvtest::Reply::json(404, R"({"error":"episode not found"})"), "Failed to create episode: episode not found\n"},
      {qvtest::Reply::json(400, R"({"error":"project not found"})"), "Failed to create episode: project not found\n"},
      {qvtest::Reply::json(200, R"({"episodes":[{"id":"e"}]})"),
       "Failed to create episode: invalid response: missing field `created`"},
  };
  for (const auto& c : cases) {
    h.platform.on("POST", "/v1/episodes", c.reply);
    auto run = h.run({"episodes", "add", "--recording-id", "r", "--project-id", "p"});
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    // A prefix match is used because the message for an undecodable reply may go on after the
    // quoted part.
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
  }
}

TEST_F(EpisodeGet, PathQueryAndOutput) {
  // The id "a/b c" has to stay one path segment, so its slash becomes %2F and its space %20.
  const std::string path = "/v1/episodes/a%2Fb%20c";
  // The reply carries a field the record does not know. The output below equals the plain episode,
  // so that field is ignored on reading and not printed back.
  h.platform.on("GET", path, qvtest::Reply::json(200, episode_json(R"("unknown":[{}])")));
  // The include list has a fixed order: recordings come before properties even when the flags are
  // given the other way round, joined by an encoded comma. Without options there is no query
  // string at all.
  struct Case {
    Argv extra;
    std::string query;
  } cases[] = {
      {{}, ""},
      {{"--include-properties"}, "?include=properties"},
      {{"--version", "3", "--include-recordings"}, "?version=3&include=recordings"},
      {{"--include-properties", "--include-recordings=1"}, "?include=recordings%2Cproperties"},
  };
  for (const auto& c : cases) {
    Argv argv{"episodes", "get", "a/b c", "--format", "json"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto run = h.run(argv);
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.requests[0].target, path + c.query);
    EXPECT_EQ(run.requests[0].body, "");
    EXPECT_EQ(run.outcome.stdout_text, episode_json() + "\n");
  }
  // In CSV the same record gets a header row followed by its values; the match stops at the start
  // time.
  auto csv = h.run({"episodes", "get", "a/b c", "--format", "csv"});
  EXPECT_THAT(csv.outcome.stdout_text, StartsWith("ID,Project ID,"));
  EXPECT_THAT(csv.outcome.stdout_text, HasSubstr("\ne1,p,2024-01-01T00:00:00Z,"));
}

TEST_F(EpisodeGetAndDelete, RefusedPathsAndNotFound) {
  // Put into a path, "." and ".." would be resolved as dot segments and an empty id would leave no
  // episode segment, so the client refuses all three and nothing is sent.
  for (const std::string id : {"..", ".", ""}) {
    auto get = h.run({"episodes", "get", id});
    EXPECT_EQ(get.outcome.stderr_text, "Failed to get episode: IDs, keys and names must not be empty, '.' or '..'\n");
    auto del = h.run({"episodes", "delete", id});
    EXPECT_EQ(del.outcome.stderr_text,
              "Failed to delete episode: IDs, keys and names must not be empty, '.' or '..'\n");
    EXPECT_TRUE(get.requests.empty() && del.requests.empty());
  }

  // One reply serves both commands, so the columns show where they differ. On "{}" get fails
  // because it decodes an episode, while delete succeeds because it does not read the body. The
  // "one or more episodes" text, which edit takes as not found, is an ordinary failure for both,
  // and so is a 204.
  struct Case {
    qvtest::Reply reply;
    std::string get;
    std::string del;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":""})"), "Episode not found: e 1\n", "Episode not found: e 1\n"},
      {qvtest::Reply::json(404, R"({"error":"Episode Not Found here"})"), "Episode not found: e 1\n",
       "Episode not found: e 1\n"},
      {qvtest::Reply::json(404, R"({"error":"gone"})"), "Failed to get episode: gone\n",
       "Failed to delete episode: gone\n"},
      {qvtest::Reply::json(404, R"({"error":"one or more episodes were not found"})"),
       "Failed to get episode: one or more episodes were not found\n",
       "Failed to delete episode: one or more episodes were not found\n"},
      {qvtest::Reply::empty(204), "Failed to get episode: unexpected status 204\n",
       "Failed to delete episode: unexpected status 204\n"},
      {qvtest::Reply::json(200, "{}"), "Failed to get episode: invalid response: missing field `id`",
       "Episode deleted: e 1\n"},
  };
  for (const auto& c : cases) {
    h.platform.on("GET", "/v1/episodes/e%201", c.reply);
    h.platform.on("DELETE", "/v1/episodes/e%201", c.reply);
    auto get = h.run({"episodes", "get", "e 1"});
    EXPECT_EQ(get.outcome.exit_code, 1);
    EXPECT_EQ(get.outcome.stdout_text, "");
    EXPECT_THAT(get.outcome.stderr_text, StartsWith(c.get));
    auto del = h.run({"episodes", "delete", "e 1"});
    EXPECT_EQ(del.outcome.stdout_text, "");
    EXPECT_EQ(del.outcome.stderr_text, c.del);
    // The expected exit code comes from the expected text: `rfind` with position 0 can match at
    // the very start alone, so it works as a starts-with test.
    EXPECT_EQ(del.outcome.exit_code, c.del.rfind("Episode deleted", 0) == 0 ? 0 : 1);
    ASSERT_EQ(del.requests.size(), 1u);
    EXPECT_EQ(del.requests[0].method, "DELETE");
  }
}

// Replies are set through `answer` or `answer_episodes`, the latter wrapping ready-made items in
// the array the endpoint returns. `list` then runs the command, and `target_of` reduces a
// successful run to the URL it asked for.
class EpisodeListTest : public qvtest::GroupTest {
 protected:
  void answer(qvtest::Reply reply) { h.platform.on("GET", "/v1/episodes", std::move(reply)); }
  void answer_episodes(const std::string& items) {
    answer(qvtest::Reply::json(200, R"({"episodes":[)" + items + "]}"));
  }
  qvtest::CommandRun list(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{"episodes", "list"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return h.run(argv);
  }
  std::string target_of(std::vector<std::string> extra) {
    auto run = list(std::move(extra));
    EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
    // When there is not exactly one request, the placeholder makes the caller's comparison fail
    // with a readable text instead of indexing past the end of the vector.
    return run.requests.size() == 1 ? run.requests[0].target : "(no single request)";
  }
};

TEST_F(EpisodeListTest, QueryKeysOrderEncodingAndProject) {
  answer_episodes("");
  // The default limit of 50 is sent explicitly, even with no options and no project.
  EXPECT_EQ(target_of({}), "/v1/episodes?limit=50");
  h.default_project("dp");
  EXPECT_EQ(target_of({}), "/v1/episodes?limit=50&projectId=dp");
  // An explicit empty project turns off the saved default for this run, so the key disappears.
  EXPECT_EQ(target_of({"--project-id="}), "/v1/episodes?limit=50");
  // A blank cursor and an empty pair of times count as not given, but an empty properties query is
  // still sent as a key without a value.
  EXPECT_EQ(target_of({"--cursor", " ", "--properties-query", "", "--start", "", "--end", ""}),
            "/v1/episodes?limit=50&projectId=dp&propertiesQuery=");
  // The options are given in a jumbled order while the keys come out alphabetically, from cursor
  // to start. Spaces turn into `+` here, unlike the %20 of a path segment, and the include list
  // keeps its own order: recordings, creationContext, properties.
  EXPECT_EQ(target_of({"--start",
                       "2024-01-01",
                       "--sort-order",
                       "desc",
                       "--has-missing-recordings=false",
                       "--include-properties",
                       "--properties-query",
                       "weather:rain note:\"night run\"",
                       "--recording-id",
                       "r",
                       "--exact-recording-ids",
                       "a,b",
                       "--sort-by",
                       "startTime",
                       "--include-creation-context",
                       "--limit",
                       "7",
                       "--project-id",
                       "p 1",
                       "--include-recordings",
                       "--cursor",
                       "c",
                       "--end",
                       "2024-01-02T03:04:05Z"}),
            "/v1/episodes?cursor=c&end=2024-01-02T03%3A04%3A05Z&exactRecordingIds=a%2Cb"
            "&hasMissingRecordings=false&include=recordings%2CcreationContext%2Cproperties&limit=7"
            "&projectId=p+1&propertiesQuery=weather%3Arain+note%3A%22night+run%22&recordingId=r"
            "&sortBy=startTime&sortOrder=desc&start=2024-01-01T00%3A00%3A00Z");
  EXPECT_EQ(target_of({"--include-properties", "--include-recordings"}),
            "/v1/episodes?include=recordings%2Cproperties&limit=50&projectId=dp");
}

// The scope line comes from resolving a project, so list prints it along with its source, and get,
// which takes no project, does not.
TEST_F(EpisodeListTest, ProjectScopeDebugLine) {
  answer_episodes("");
  h.platform.on("GET", "/v1/episodes/e", qvtest::Reply::json(200, episode_json()));
  auto scoped = h.run({"--debug", "episodes", "list", "--project-id", "p"});
  EXPECT_THAT(scoped.streamed_err, StartsWith("[DEBUG] Project scope: p (source: --project-id)\n"));
  auto get = h.run({"--debug", "episodes", "get", "e"});
  EXPECT_THAT(get.streamed_err, Not(HasSubstr("Project scope")));
}

TEST_F(EpisodeListTest, LocalChecksSendNothing) {
  answer_episodes("");
  // The second element grows from r0 to r49 as one comma-separated value, exactly 50 ids and so
  // the largest accepted list.
  std::vector<std::string> fifty{"--exact-recording-ids", "r0"};
  for (int i = 1; i < 50; ++i) fifty.back() += ",r" + std::to_string(i);
  auto ok = list(fifty);
  EXPECT_EQ(ok.outcome.exit_code, 0);
  ASSERT_EQ(ok.requests.size(), 1u);
  // The last two ids followed by `&` show that the list arrives uncut and that another key comes
  // after it.
  EXPECT_THAT(ok.requests[0].target, HasSubstr("r48%2Cr49&"));

  // Adding r50 to the accepted list makes 51 ids, one too many. An empty --start beside a real
  // --end counts as missing, so it gets the same refusal as a lone time.
  struct Case {
    std::vector<std::string> extra;
    std::string stderr_text;
  } cases[] = {
      {{fifty[0], fifty[1] + ",r50"}, "--exact-recording-ids accepts at most 50 IDs\n"},
      {{"--start", "2024-01-01"}, "both --start and --end must be specified, or neither\n"},
      {{"--start", "", "--end", "2024-01-01"}, "both --start and --end must be specified, or neither\n"},
      {{"--start", "x", "--end", "y"}, "failed to parse start time: "},
  };
  for (const auto& c : cases) {
    auto run = list(c.extra);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_TRUE(run.requests.empty()) << c.stderr_text;
  }
}

TEST_F(EpisodeListTest, CursorHintAndJsonEnvelope) {
  answer_episodes("");
  // With no cursor header the page is the last one: nextCursor is an explicit null and no hint is
  // printed.
  auto last = list({"--format", "json"});
  EXPECT_EQ(last.outcome.stdout_text, "{\"data\":[],\"nextCursor\":null}\n");
  EXPECT_EQ(last.outcome.stderr_text, "");

  // The next cursor travels in a response header and not in the body. The hint about it goes to
  // stderr, so stdout stays a single JSON document.
  answer(
      qvtest::Reply::json(200, R"({"episodes":[)" + episode_json() + "]}").header("qv-pagination-next-cursor", "abc"));
  auto more = list({"--format", "json"});
  EXPECT_EQ(more.outcome.exit_code, 0);
  EXPECT_EQ(more.outcome.stdout_text, R"({"data":[)" + episode_json() +
                                          R"(],"nextCursor":"abc"})"
                                          "\n");
  EXPECT_EQ(more.outcome.stderr_text, "More results exist; rerun with --cursor abc to fetch the next page.\n");
}

TEST_F(EpisodeListTest, ColumnsInTableAndCsv) {
  // One episode fills the optional fields and the other sends them as explicit nulls, which must
  // decode too and leave empty cells.
  answer_episodes(
      episode_json(R"("properties":{"b":1,"a":{"y":2,"x":1},"C":"c"},"recordings":[{"id":"r1"},{"id":"r2"}],)"
                   R"("hasMissingRecordings":true,"creationContext":{"q":1})") +
      "," + episode_json(R"("properties":null,"recordings":null,"hasMissingRecordings":null,"creationContext":null)"));
  auto csv = list({"--format", "csv"});
  // The object is written with sorted keys, capitals before small letters, at both levels: C, a, b
  // and inside a, x, y. Its quotes are doubled for CSV. The creation context was in the reply but
  // has no column.
  EXPECT_EQ(csv.outcome.stdout_text,
            "ID,Project ID,Start Time,End Time,Recordings,Created At,Version,Latest Version,"
            "Custom Properties,Missing Recordings\n"
            "e1,p,2024-01-01T00:00:00Z,2024-01-02T00:00:00Z,\"r1,r2\",2024-01-03T00:00:00Z,2,3,"
            "\"{\"\"C\"\":\"\"c\"\",\"\"a\"\":{\"\"x\"\":1,\"\"y\"\":2},\"\"b\"\":1}\",true\n"
            "e1,p,2024-01-01T00:00:00Z,2024-01-02T00:00:00Z,,2024-01-03T00:00:00Z,2,3,,\n");
  // The table holds the same compact JSON without CSV quoting, so the text can be searched for as
  // it stands.
  auto table = list({});
  EXPECT_EQ(table.outcome.exit_code, 0);
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr("Missing Recordings"));
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr(R"({"C":"c","a":{"x":1,"y":2},"b":1})"));
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr("r1,r2"));
}

TEST_F(EpisodeListTest, ABadReplyFailsWholeWithNothingPrinted) {
  const std::string required(testing::kEpisodeFields);
  // A valid first episode does not save the page: one bad entry after it fails the whole list.
  // Field names must match exactly, so "Id" and "id " do not supply an id. A wrong type is
  // reported as soon as it is read, before the fields that are still missing.
  struct Case {
    std::string episodes;
    std::string message;
  } cases[] = {
      {episode_json(R"("id":"e0")"), "duplicate field `id`"},
      {R"({"id":"e","version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t"})",
       "missing field `createdAt`"},
      {R"({"version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t"})", "missing field `id`"},
      {R"({"Id":"e","id ":"e","version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t","createdAt":"c"})",
       "missing field `id`"},
      {episode_json() + R"(,{"id":"e","version":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"e","version":3.0})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"id":"e","version":"3"})", "invalid type: string \"3\", expected i32"},
      {R"(["e",1,1])", "invalid length 5, expected struct Episode with 11 elements"},
      {R"(["e",1,1,null,null,"p","s","t",null,null])", "invalid length 10, expected struct Episode with 11 elements"},
      {episode_json(R"("recordings":[null])"), "invalid type: null, expected struct EpisodeRecording"},
  };
  for (const auto& c : cases) {
    answer_episodes(c.episodes);
    auto run = list({"--format", "json"});
    EXPECT_EQ(run.outcome.exit_code, 1);
    // Even in JSON nothing is printed before the whole reply has been decoded, so a script never
    // sees half a page.
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith("Failed to list episodes: invalid response: " + c.message))
        << c.episodes;
  }
  // An episode may also arrive as an array of its 11 fields in a fixed order. The nulls leave
  // empty cells, and the last element, "c", lands in the Created At column.
  auto positional = R"(["e",1,1,null,null,"p","s","t",null,null,"c"])";
  answer_episodes(positional);
  EXPECT_THAT(list({"--format", "csv"}).outcome.stdout_text, EndsWith("\ne,p,s,t,,c,1,1,,\n"));
}

TEST_F(EpisodeListTest, NotFoundIsAPlainFailure) {
  // The same text makes add print "Project not found: p"; list names no resource, so the
  // platform's words follow the usual prefix.
  answer(qvtest::Reply::json(404, R"({"error":"Project not found"})"));
  auto run = list({});
  EXPECT_EQ(run.outcome.exit_code, 1);
  EXPECT_EQ(run.outcome.stderr_text, "Failed to list episodes: Project not found\n");
  answer(qvtest::Reply::json(201, R"({"episodes":[]})"));
  EXPECT_EQ(list({}).outcome.exit_code, 0);  // any 2xx is a page
}

// The constructor sets up a successful PATCH that returns version 7 and two definitions, a number
// `a` and a multi-enum `t`. A test that needs another answer registers it over these.
class EpisodeEditTest : public qvtest::GroupTest {
 protected:
  EpisodeEditTest() {
    h.platform.on("PATCH", "/v1/episodes/e1",
                  qvtest::Reply::json(200, R"({"id":"e1","version":7,"latestVersion":7,"projectId":"p",)"
                                           R"("startTime":"s","endTime":"t","createdAt":"c"})"));
    h.platform.on(
        "GET", "/v1/custom-properties",
        qvtest::Reply::json(
            200, R"([{"key":"a","valueType":"number"},{"key":"t","valueType":"multi-enum","enumValues":["x","y"]}])"));
  }
  qvtest::CommandRun edit(Argv extra) {
    Argv argv{"episodes", "edit", "e1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return h.run(argv);
  }
};

TEST_F(EpisodeEditTest, LocalChecksInOrderSendNothing) {
  // Rows two to five also hold a fault that a later check would find, so each message proves its
  // place in the order: property edits, recordings, start, end. R and r are different ids, so that
  // row gets past the recordings and fails on its start. A version alone is no change.
  struct Case {
    Argv extra;
    std::string stderr_text;
  } cases[] = {
      {{"--applies-to-version", "3"}, "Nothing to update\n"},
      {{"-p", "a:1", "--remove-property", "a", "--add-recording-id", "r", "--remove-recording-id", "r"},
       "cannot set and remove property a in the same edit\n"},
      {{"-p", "x", "--start", "bad"}, "invalid key/value pair: x\n"},
      {{"--add-recording-id", "r1", "--add-recording-id", "r2", "--remove-recording-id", "r2", "--remove-recording-id",
        "r1", "--start", "bad"},
       "cannot add and remove recording r1 in the same edit\n"},
      {{"--add-recording-id", "R", "--remove-recording-id", "r", "--start", "bad", "--end", "bad"},
       "failed to parse start time: "},
      {{"--end", "bad"}, "failed to parse end time: "},
  };
  for (const auto& c : cases) {
    auto run = edit(c.extra);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    // Edit checks the form of its pairs before fetching definitions, so even `-p x` sends nothing.
    EXPECT_TRUE(run.requests.empty()) << c.stderr_text;
  }
}

TEST_F(EpisodeEditTest, PatchBodies) {
  // A removal needs no type, so it costs one request, while any -p adds the fetch of the
  // definitions. The values y, x, y for the multi-enum become ["y","x"]: first appearance sets the
  // order and the repeat is dropped. 1.50 is sent as 1.5, and fields not given stay out of the
  // body.
  struct Case {
    Argv extra;
    std::string body;
    std::size_t requests;
  } cases[] = {
      {{"--start", "2024-01-01"}, R"({"startTime":"2024-01-01T00:00:00Z"})", 1},
      {{"--remove-recording-id", "r"}, R"({"recordings":{"remove":["r"]}})", 1},
      {{"--remove-property", "k"}, R"({"properties":{"k":null}})", 1},
      {{"-p", "t:y", "--end", "2024-01-02T00:00:00Z", "--remove-property", "b", "-p", "a:1.50", "--applies-to-version",
        "3", "--add-recording-id", "r", "-p", "t:x", "-p", "t:y"},
       R"({"appliesToVersion":3,"endTime":"2024-01-02T00:00:00Z","recordings":{"add":["r"]},)"
       R"("properties":{"a":1.5,"b":null,"t":["y","x"]}})",
       2},
  };
  for (const auto& c : cases) {
    auto run = edit(c.extra);
    EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
    EXPECT_EQ(run.outcome.stdout_text, "");
    // The version printed is the 7 from the reply, not the 3 that one row asks for.
    EXPECT_EQ(run.outcome.stderr_text, "Episode updated: e1 (version 7)\n");
    ASSERT_EQ(run.requests.size(), c.requests);
    // The PATCH is last whether or not a definitions request went before it.
    EXPECT_EQ(run.requests.back().method, "PATCH");
    EXPECT_EQ(run.requests.back().target, "/v1/episodes/e1");
    EXPECT_EQ(run.requests.back().body, c.body + "\n");
  }
  // The pair is well formed, so the local checks let it through; that `one` is no number shows
  // once the definitions are in, and the PATCH is then never sent.
  auto bad = edit({"-p", "a:one"});
  EXPECT_EQ(bad.outcome.stderr_text, "Failed to edit episode: invalid value for number: one\n");
  ASSERT_EQ(bad.requests.size(), 1u);
  EXPECT_EQ(bad.requests[0].method, "GET");
}

TEST_F(EpisodeEditTest, NotFoundRuleAndConflictHint) {
  // The conflicts list is folded into the error text, which is why the expected messages end in ";
  // e1: current version 4".
  const std::string conflict = R"({"error":"version conflict","conflicts":[{"id":"e1","currentVersion":4}]})";
  // The platform's "one or more episodes" text means not found with a 400 as well as a 404, and
  // that wins even with a version given. The same 409 is run with and without a version, and the
  // hint appears in the first case alone. The last row is a success that cannot be decoded.
  struct Case {
    qvtest::Reply reply;
    bool applies_to_version;
    std::string stderr_text;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":""})"), false, "Episode not found: e1\n"},
      {qvtest::Reply::json(404, R"({"error":"Not Found"})"), false, "Episode not found: e1\n"},
      {qvtest::Reply::json(404, R"({"error":"One or more episodes were not found"})"), false,
       "Episode not found: e1\n"},
      {qvtest::Reply::json(400, R"({"error":"one or more episodes were not found"})"), true, "Episode not found: e1\n"},
      {qvtest::Reply::json(404, R"({"error":"episode not found"})"), false,
       "Failed to edit episode: episode not found\n"},
      {qvtest::Reply::json(409, conflict), true,
       "Failed to edit episode: version conflict; e1: current version 4\n"
       "Run quorvane episodes get e1 to see its latest version.\n"},
      {qvtest::Reply::json(409, conflict), false, "Failed to edit episode: version conflict; e1: current version 4\n"},
      {qvtest::Reply::json(200, R"({"id":"e1"})"), false,
       "Failed to edit episode: invalid response: missing field `version`"},
  };
  for (const auto& c : cases) {
    h.platform.on("PATCH", "/v1/episodes/e1", c.reply);
    // A start time is enough to count as a change and needs no definitions, so each run sends the
    // PATCH and nothing else.
    Argv extra{"--start", "2024-01-01"};
    if (c.applies_to_version) extra.insert(extra.end(), {"--applies-to-version", "3"});
    auto run = edit(extra);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

}  // namespace
}  // namespace episodes
