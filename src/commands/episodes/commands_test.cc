// The episodes command line: what each argv parses to, or why it is refused.
#include "commands/episodes/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/group_test.h"

namespace episodes {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using Argv = std::vector<std::string>;

template <class A>
A parsed(const Argv& argv) {
  auto r = qvtest::parse_as<A>(argv);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : A{};
}

TEST(EpisodesCommandLine, AddSourceGroupAndValues) {
  auto two = parsed<EpisodeAddArgs>({"episodes", "add", "--recording-id", "r1", "--recording-id", " r2 "});
  EXPECT_EQ(two.recording_id, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_FALSE(two.event_id);

  auto props = parsed<EpisodeAddArgs>({"episodes", "add", "-p", "a:1", "--property", "b:2", "--recording-id", "r"});
  EXPECT_EQ(props.property, (std::vector<std::string>{"a:1", "b:2"}));

  auto hidden = parsed<EpisodeAddArgs>({"episodes", "add", "--recording-id", "r", "--metadata", "x", "--project-id="});
  EXPECT_EQ(hidden.metadata, "x");
  EXPECT_EQ(hidden.project_id, "");

  auto hyphen = parsed<EpisodeAddArgs>({"episodes", "add", "--recording-id", "r", "--start", "--end"});
  EXPECT_EQ(hyphen.start, "--end");
  EXPECT_FALSE(hyphen.end);

  for (const Argv& refused :
       {Argv{"episodes", "add", "--event-id", "e", "--recording-id", "r"},
        Argv{"episodes", "add", "--start", "a", "--end", "b"}, Argv{"episodes", "add", "--event-id", "e", "--end", "b"},
        Argv{"episodes", "add", "--event-id", "e", "--start", "a"}, Argv{"episodes", "add", "--event-id", " "}}) {
    EXPECT_FALSE(qvtest::parse_as<EpisodeAddArgs>(refused).ok()) << refused.back();
  }
}

TEST(EpisodesCommandLine, IdsAndIntegers) {
  EXPECT_EQ(parsed<EpisodeEditArgs>({"episodes", "edit", " e1 ", "--start", "x"}).episode_id, "e1");
  EXPECT_EQ(parsed<EpisodeGetArgs>({"episodes", "get", " e1 "}).episode_id, " e1 ");
  EXPECT_EQ(parsed<EpisodeEditArgs>({"episodes", "edit", "e", "--applies-to-version", "2147483647"}).applies_to_version,
            2147483647);
  EXPECT_EQ(parsed<EpisodeEditArgs>({"episodes", "edit", "e", "--remove-property", " k"}).remove_property,
            (std::vector<std::string>{" k"}));
  EXPECT_EQ(parsed<EpisodeGetArgs>({"episodes", "get", "e", "--version", "3"}).version, 3);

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
  for (const auto& c : cases) {
    auto r = qvtest::parse_as<EpisodeGetArgs>(c.argv);
    ASSERT_FALSE(r.ok()) << c.argv.back();
    EXPECT_THAT(r.error(), HasSubstr(c.error)) << c.argv.back();
  }
}

TEST(EpisodesCommandLine, ListOptions) {
  auto flags = parsed<EpisodeGetArgs>({"episodes", "get", "e", "--include-recordings"});
  EXPECT_TRUE(flags.include_recordings);
  EXPECT_FALSE(parsed<EpisodeGetArgs>({"episodes", "get", "e", "--include-recordings=0"}).include_recordings);

  EXPECT_EQ(
      parsed<EpisodeListArgs>({"episodes", "list", "--has-missing-recordings=false"}).query.has_missing_recordings,
      false);
  auto plain = parsed<EpisodeListArgs>({"episodes", "list"});
  EXPECT_FALSE(plain.query.has_missing_recordings);
  EXPECT_EQ(plain.query.limit, cli::kDefaultListLimit);

  auto list = parsed<EpisodeListArgs>({"episodes", "list", "--exact-recording-ids", "a, b", "--exact-recording-ids",
                                       "c", "--limit", "+5", "--sort-by", "startedAt", "--recording-id", "a",
                                       "--recording-id", "b", "--cursor", "-abc"});
  EXPECT_EQ(list.exact_recording_ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.query.limit, 5);
  EXPECT_EQ(list.query.sort_by, "startedAt");
  EXPECT_EQ(list.query.recording_id, "b");  // the last of a repeated single-value option
  EXPECT_EQ(list.query.cursor, "-abc");
  EXPECT_EQ(parsed<EpisodeListArgs>({"episodes", "list", "--cursor", "  "}).query.cursor, "");

  for (const Argv& refused : {Argv{"episodes", "list", "--exact-recording-ids", "a,,b"},
                              Argv{"episodes", "list", "--limit", "0"}, Argv{"episodes", "list", "--limit", "2001"},
                              Argv{"episodes", "list", "--limit", " 5"}, Argv{"episodes", "list", "--sort-by", "  "}}) {
    EXPECT_FALSE(qvtest::parse_as<EpisodeListArgs>(refused).ok()) << refused.back();
  }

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
  EXPECT_THAT(help.outcome.stdout_text, Not(HasSubstr("--metadata")));
  auto completion = h.run({"completion", "bash"});
  const std::string& script = completion.outcome.stdout_text;
  // The section of `episodes add` alone: other commands have a --metadata of their own.
  const std::size_t from = script.find("quorvane__episodes__add)");
  ASSERT_NE(from, std::string::npos);
  const std::string add = script.substr(from, script.find(";;\n        quorvane__", from) - from);
  EXPECT_THAT(add, HasSubstr("--event-id"));
  EXPECT_THAT(add, Not(ContainsRegex("--metadata[^-]")));
  auto get_help = h.run({"episodes", "get", "--help"});
  EXPECT_THAT(get_help.outcome.stdout_text, HasSubstr("[default: false]"));

  for (const Argv& refused : {Argv{"episodes"}, Argv{"episodes", "versions"}, Argv{"episodes", "list", "--limit", "0"},
                              Argv{"episodes", "add", "--event-id", "e", "--recording-id", "r"},
                              Argv{"episodes", "edit", "e", "--applies-to-version", "0"}}) {
    auto run = h.run(refused);
    EXPECT_EQ(run.outcome.exit_code, 1) << refused.back();
    EXPECT_FALSE(run.outcome.stderr_text.empty());
    EXPECT_TRUE(run.requests.empty());
  }
}

}  // namespace
}  // namespace episodes
