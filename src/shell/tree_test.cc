/*
 * Checks how the command tree turns an argument list into a parsed command, a help text or an
 * error. The earlier tests run on a two-entry command table through a helper that builds a fresh
 * tree, parses once and keeps the result. The fake group hands out its values through a static
 * pointer, set when the tree finishes a successful parse, so they must be read before that group's
 * next successful parse and while the helper lives. The later tests use the real registry and
 * require a tree built for the named command alone to give the same outcome as a fuller one.
 */
#include "shell/tree.h"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "cli/kit.h"
#include "shell/registry.h"

#include "support/command_names.h"

namespace cli {
namespace {

// A group shaped like the API groups: `list` with FormatArgs, a limit, a project and a boolean
// option; `get` with a positional id.
class FakeEpisodes final : public CommandGroup {
 public:
  // The optional members tell an absent option from a given one: `archived` is unset, true after a
  // bare `--archived`, or false after `--archived=false`. `everything` belongs to a plain flag, so
  // absent is simply false.
  struct Parsed {
    std::string action;
    FormatArgs format;
    std::optional<std::int64_t> limit;
    std::optional<std::string> project_id;
    std::optional<bool> archived;
    bool everything = false;
    std::optional<std::string> sort;
    std::string id;
    std::string file;
  };
  // Points into the group whose finish() ran last. The tree moves the owning pointer into its
  // result, not the group itself, so the address holds until that result is destroyed.
  static Parsed* last;

  // Each declaration is given a member of p_ to fill, so the group must outlive the parse. The
  // exact help text expected in HelpListsGlobalOptionsBelowTheRoot follows the order of the `list`
  // options here, so moving one breaks that test.
  void add_to(CLI::App& cmd) override {
    CLI::App* list = cmd.add_subcommand("list", "List episodes");
    add_format_args(*list, p_.format);
    add_limit_option(*list, "--limit", p_.limit, "LIMIT", "Most results");
    add_text_option(*list, "--project-id", p_.project_id, "PROJECT_ID", "Project", parse_trimmed);
    add_bool_flag(*list, "--archived", p_.archived, "ARCHIVED", "Archived too");
    add_flag(*list, "--all", p_.everything, "Every page");
    add_choice_option(*list, "--sort", p_.sort, "SORT", "Order", {"asc", "desc"});
    CLI::App* get = cmd.add_subcommand("get", "Get an episode");
    add_text_positional(*get, "ID", p_.id, "Episode ID", parse_id);
    CLI::App* publish = cmd.add_subcommand("publish", "Publish a file");
    DeclaredState declared;
    // The empty last argument goes with the bare `  <FILE>` row the help test expects:
    // render_help() pads a row only when it has text on the right.
    Declare(*publish, declared).file_positional("FILE", p_.file, "");
  }
  // The tree calls this after the help and missing-subcommand checks have passed. Without a
  // filter, get_subcommands() yields the subcommands that were parsed, at most one here because
  // finalize() sets require_subcommand(0, 1). A returned text would turn the parse into a failure.
  std::optional<std::string> finish(const CLI::App& cmd) override {
    for (const CLI::App* sub : cmd.get_subcommands()) p_.action = sub->get_name();
    last = &p_;
    return std::nullopt;
  }
  Outcome run(const Context&) override { return Outcome::success(); }

 private:
  Parsed p_;
};
FakeEpisodes::Parsed* FakeEpisodes::last = nullptr;

std::unique_ptr<CommandGroup> make_fake_episodes() { return std::make_unique<FakeEpisodes>(); }

// `episodes` has a long about that differs from its short one, which lets tests tell --help from
// -h. `version` has no factory, so the tree gives it an UnavailableCommand that swallows all later
// words; global options in these tests therefore stand before it.
const TopLevelCommand kCommands[] = {
    {"episodes", "List and manage episodes", "Episodes are parts of recordings.", make_fake_episodes},
    {"version", "Print Quorvane CLI version", "", nullptr},
};

// One tree and its single parse, kept together because parsing moves the chosen group out of the
// tree. The result starts as a failure until the constructor body replaces it.
struct Parse {
  CommandTree tree{kCommands};
  qv::Result<Cli, ParseFailure> result = qv::fail(ParseFailure{});

  explicit Parse(std::vector<std::string> args) {
    // parse() drops the first entry as the program name; without this, {"episodes", "list"} would
    // lose `episodes` and be read as `list`.
    args.insert(args.begin(), "quorvane");
    result = tree.parse(args);
  }
  bool ok() const { return result.ok(); }
  const Cli& cli() const { return result.value(); }
  // Valid after a successful parse that chose `episodes`. A failed parse or `version` leaves the
  // pointer as an earlier parse set it.
  const FakeEpisodes::Parsed& episodes() const { return *FakeEpisodes::last; }
  const ParseFailure& failure() const { return result.error(); }
};

TEST(CommandTree, LastOccurrenceWins) {
  // Repeats count as one option whether the value is separate or attached: 5 then `=7` gives 7.
  // The last project value also passes through parse_trimmed, so " b " is stored as "b".
  Parse p({"episodes", "list", "--format", "json", "--format", "csv", "--limit", "5", "--limit=7", "--project-id", "a",
           "--project-id", " b "});
  // GoogleTest evaluates the streamed text only when the assertion fails, so failure() is not
  // called on a successful result.
  ASSERT_TRUE(p.ok()) << p.failure().text;
  EXPECT_EQ(p.episodes().format.format, output::Format::csv);
  EXPECT_EQ(p.episodes().limit, 7);
  EXPECT_EQ(p.episodes().project_id, "b");

  // The second --config stands below `list` but falls through to the same root option, so "two"
  // replaces "one". A bare --debug counts as true and overrides the earlier `=false`.
  Parse g({"--config", "one", "episodes", "list", "--config", "two", "--debug=false", "--debug"});
  ASSERT_TRUE(g.ok()) << g.failure().text;
  EXPECT_EQ(g.cli().config, "two");
  EXPECT_TRUE(g.cli().debug);
}

TEST(CommandTree, PlainFlagsAndChoices) {
  // Read `given` in full before building the next Parse: its successful finish() moves the shared
  // pointer to another group.
  Parse given({"episodes", "list", "--all", "--sort", "desc", "--sort=asc"});
  ASSERT_TRUE(given.ok()) << given.failure().text;
  EXPECT_TRUE(given.episodes().everything);
  EXPECT_EQ(given.episodes().sort, "asc");
  Parse absent({"episodes", "list"});
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.episodes().everything);
  EXPECT_FALSE(absent.episodes().sort.has_value());
  // prepare() itself turns away just an empty value or `{}` on a flag, so these three reach
  // root.parse() and the refusal comes from there.
  for (const char* attached : {"--all=true", "--all=1", "--all=no"}) {
    Parse p({"episodes", "list", attached});
    ASSERT_FALSE(p.ok()) << attached;
    EXPECT_NE(p.failure().text.find("the flag takes no value"), std::string::npos) << p.failure().text;
  }
  // Choices match by case: "ASC" is refused although "asc" is listed.
  Parse bad_choice({"episodes", "list", "--sort", "ASC"});
  ASSERT_FALSE(bad_choice.ok());
  EXPECT_NE(bad_choice.failure().text.find("invalid value \"ASC\" for '--sort <SORT>': possible values: asc, desc"),
            std::string::npos);
}

TEST(CommandTree, BooleanOptionsTakeTheirValueOnlyAfterEquals) {
  struct Case {
    std::vector<std::string> args;
    std::optional<bool> archived;  // when the parse succeeds
    bool debug;
    std::string error;  // a part of the error text when it fails
  };
  // Rows with an empty error expect success; in the others `archived` and `debug` are fillers that
  // nothing compares. In the last two rows the boolean option does not claim the separate word, so
  // `false` is left over and named as unexpected.
  const std::vector<Case> cases = {
      {{"episodes", "list"}, std::nullopt, false, ""},
      {{"episodes", "list", "--archived"}, true, false, ""},
      {{"episodes", "list", "--archived=false"}, false, false, ""},
      {{"episodes", "list", "--archived=T"}, true, false, ""},
      {{"episodes", "list", "--archived=0"}, false, false, ""},
      {{"--debug", "episodes", "list"}, std::nullopt, true, ""},
      {{"episodes", "list", "--debug=false"}, std::nullopt, false, ""},
      {{"episodes", "--debug", "list"}, std::nullopt, true, ""},
      {{"episodes", "list", "--archived=yes"},
       std::nullopt,
       false,
       "invalid value \"yes\" for '--archived[=<ARCHIVED>]': invalid boolean value: \"yes\""},
      {{"--debug=tRUE", "episodes", "list"},
       std::nullopt,
       false,
       "invalid value \"tRUE\" for '--debug[=<DEBUG>]': invalid boolean value: \"tRUE\""},
      {{"--debug=yes", "version"}, std::nullopt, false, "invalid boolean value: \"yes\""},
      {{"--debug=2", "version"}, std::nullopt, false, "invalid boolean value: \"2\""},
      {{"--debug", "false", "episodes", "list"}, std::nullopt, false, "false"},
      {{"episodes", "list", "--archived", "false"}, std::nullopt, false, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parse p(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(p.ok()) << p.failure().text;
      EXPECT_EQ(p.cli().debug, c.debug);
      // Each success row has to run `episodes list`, since that group's finish() is what refreshes
      // the pointer read here; a `version` row that parsed would not.
      EXPECT_EQ(p.episodes().archived, c.archived);
    } else {
      ASSERT_FALSE(p.ok());
      EXPECT_FALSE(p.failure().help_requested);
      EXPECT_NE(p.failure().text.find(c.error), std::string::npos) << p.failure().text;
    }
  }
}

TEST(CommandTree, ValueParsersShapeAndRefuseValues) {
  // Trimming removes the outer spaces and the tab but keeps the inner space.
  Parse trimmed({"episodes", "get", "  ep 1\t"});
  ASSERT_TRUE(trimmed.ok());
  EXPECT_EQ(trimmed.episodes().id, "ep 1");

  // Messages quote the value as typed, before trimming, and show a byte that is not UTF-8 as an
  // escape such as \x{ff}. The "-3" row also shows that --limit accepts a hyphen value: it fails
  // on the range, not as a missing value.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"episodes", "get", " "}, "invalid value \" \" for '<ID>': cannot be empty"},
      {{"episodes", "list", "--limit", "0"},
       "invalid value \"0\" for '--limit <LIMIT>': must be an integer between 1 and 2000"},
      {{"episodes", "list", "--limit", "-3"}, "must be an integer between 1 and 2000"},
      {{"episodes", "list", "--format", "JSON"},
       "invalid value \"JSON\" for '--format <FORMAT>': possible values: table, json, csv"},
      {{"episodes", "list", "--format", "cs\xFF"},
       "invalid value \"cs\\x{ff}\" for '--format <FORMAT>': possible values: table, json, csv"},
      {{"episodes", "get", "ep\xFF"}, "invalid UTF-8 was detected in the value of '<ID>'"},
      {{"--client-id", "id\xFF", "version"}, "invalid UTF-8"},
  };
  for (const auto& [args, message] : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Parse p(args);
    ASSERT_FALSE(p.ok());
    EXPECT_FALSE(p.failure().help_requested);
    EXPECT_NE(p.failure().text.find(message), std::string::npos) << p.failure().text;
  }

  // A path is any bytes.
  Parse path({"--config", "/tmp/\xFF.yaml", "version"});
  // Unlike --client-id with a similar stray byte above, --config must come through unchanged,
  // because file names need not be UTF-8.
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.cli().config, "/tmp/\xFF.yaml");
}

TEST(CommandTree, GlobalOptionValuesAndCommandNames) {
  // prepare() passes "-abc" on as the value because --client-id, unlike --config, does not refuse
  // hyphen values.
  Parse hyphen({"--client-id", "-abc", "episodes", "list"});
  ASSERT_TRUE(hyphen.ok()) << hyphen.failure().text;
  EXPECT_EQ(hyphen.cli().client_id, "-abc");
  EXPECT_EQ(hyphen.cli().command->name, "episodes");

  Parse empty({"--client-id", "", "version"});
  ASSERT_TRUE(empty.ok());
  // Comparing the optional with "" also fails when it is unset, so this proves that the empty word
  // was stored and not skipped.
  EXPECT_EQ(empty.cli().client_id, "");

  // At the root a word naming a top-level command is that command even where an option still
  // owes a value, so the option lacks its value; other words are values.
  for (std::vector<std::string> argv :
       {std::vector<std::string>{"--client-id", "episodes", "version"},
        std::vector<std::string>{"--client-id", "version"}, std::vector<std::string>{"--config", "episodes", "list"}}) {
    Parse named(argv);
    ASSERT_FALSE(named.ok()) << argv[1];
    EXPECT_FALSE(named.failure().help_requested);
    // prepare() produces this text with CLI11's own ArgumentMismatch, so it reads like the
    // library's error although root.parse() never ran.
    EXPECT_NE(named.failure().text.find(argv[0] + ": 1 required"), std::string::npos) << named.failure().text;
  }
  Parse value({"--client-id", "my-client", "version"});
  ASSERT_TRUE(value.ok()) << value.failure().text;
  EXPECT_EQ(value.cli().client_id, "my-client");
  EXPECT_EQ(value.cli().command->name, "version");
  // Below the root the rule does not apply: a global option there takes the word as its value.
  Parse below({"episodes", "--client-id", "version", "list"});
  // prepare() applies the command-name rule while it is still at the root; after `episodes` it has
  // moved down, so `version` is an ordinary value.
  ASSERT_TRUE(below.ok()) << below.failure().text;
  EXPECT_EQ(below.cli().client_id, "version");

  // An empty value attached with "=" is the empty text, not a request for the next word.
  Parse attached({"--client-id=", "version"});
  // prepare() splits `--client-id=` into the name and a separate empty word. Passed on as it
  // stands, CLI11 would take `version` as the value and no command would be left.
  ASSERT_TRUE(attached.ok()) << attached.failure().text;
  EXPECT_EQ(attached.cli().client_id, "");
  EXPECT_EQ(attached.cli().command->name, "version");
  Parse empty_bool({"--debug=", "version"});
  // A boolean option gets no such split: prepare() fails at once when the attached value is empty.
  ASSERT_FALSE(empty_bool.ok());
  EXPECT_EQ(
      empty_bool.failure().text.rfind("invalid value \"\" for '--debug[=<DEBUG>]': invalid boolean value: \"\"\n", 0),
      0u);

  // After "--" every word is a positional: a command name there is no command.
  Parse marked({"--", "version"});
  // The root has no positional to take the word, so CLI11 stops and leaves it unread; parse() then
  // reports what remains as unexpected.
  ASSERT_FALSE(marked.ok());
  EXPECT_FALSE(marked.failure().help_requested);
  // prepare() copies `--` and all that follows without looking at it, so its hyphen checks do not
  // touch "-ep".
  Parse hyphen_id({"episodes", "get", "--", "-ep"});
  ASSERT_TRUE(hyphen_id.ok()) << hyphen_id.failure().text;
  EXPECT_EQ(hyphen_id.episodes().id, "-ep");

  // A root without a command is a successful parse with no command set. The missing-subcommand
  // check in parse() applies to commands below the root.
  Parse none({"--debug"});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.cli().command.has_value());
}

TEST(CommandTree, FlagsRefuseTheSpellingsCli11ReadsAsBare) {
  // prepare() has to catch these itself, since CLI11 would read each one as the bare flag and turn
  // it on.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--debug={}", "episodes", "list"},
       "invalid value \"{}\" for '--debug[=<DEBUG>]': invalid boolean value: \"{}\"\n"},
      {{"episodes", "list", "--archived={}"},
       "invalid value \"{}\" for '--archived[=<ARCHIVED>]': invalid boolean value: \"{}\"\n"},
      {{"episodes", "list", "--all="}, "unexpected value \"\" for '--all': the flag takes no value\n"},
      {{"episodes", "list", "--all={}"}, "unexpected value \"{}\" for '--all': the flag takes no value\n"},
  };
  for (const auto& [args, starts] : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Parse p(args);
    ASSERT_FALSE(p.ok());
    // error_text() appends a hint about --help, so the start alone is compared; the newline ending
    // each expected text pins the whole first line.
    EXPECT_EQ(p.failure().text.substr(0, starts.size()), starts) << p.failure().text;
  }
}

TEST(CommandTree, HyphenValuesOnlyWhereTheOptionTakesThem) {
  // The word after --client-id is its value even though it spells another option, which is why
  // `config` must stay unset.
  Parse project({"episodes", "list", "--project-id", "-p", "--client-id", "--config"});
  ASSERT_TRUE(project.ok()) << project.failure().text;
  EXPECT_EQ(project.episodes().project_id, "-p");
  EXPECT_EQ(project.cli().client_id, "--config");
  EXPECT_FALSE(project.cli().config.has_value());

  // --config and --format take no separate word that begins with "-"; attached they still do.
  const std::vector<std::pair<std::vector<std::string>, std::string>> missing = {
      {{"--config", "-x", "episodes", "list"}, "--config: 1 required CONFIG missing\n"},
      {{"episodes", "list", "--config", "--debug"}, "--config: 1 required CONFIG missing\n"},
      {{"episodes", "list", "--format", "-x"}, "--format: 1 required FORMAT missing\n"}};
  // The word after the option begins with "-", so prepare() reports the value as missing instead
  // of parsing that word as an option of its own.
  for (const auto& [args, starts] : missing) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Parse p(args);
    ASSERT_FALSE(p.ok());
    EXPECT_FALSE(p.failure().help_requested);
    EXPECT_EQ(p.failure().text.substr(0, starts.size()), starts) << p.failure().text;
  }
  // A lone "-" is allowed as a separate value because the check in prepare() needs more than one
  // character. It also comes last, so it replaces "-x".
  Parse attached({"--config=-x", "episodes", "list", "--config", "-"});
  ASSERT_TRUE(attached.ok()) << attached.failure().text;
  EXPECT_EQ(attached.cli().config, "-");
  // Parsed without a later --config, since in the case above the last value hides whether the
  // attached "-x" was accepted.
  Parse attached_first({"--config=-x", "episodes", "list"});
  ASSERT_TRUE(attached_first.ok()) << attached_first.failure().text;
  EXPECT_EQ(attached_first.cli().config, "-x");
}

TEST(CommandTree, AFilePositionalTakesOneRequiredPathAsBytes) {
  // prepare() treats a lone "-" as a plain word, not an option, so it reaches the positional
  // without a `--` before it.
  Parse given({"episodes", "publish", "-"});
  ASSERT_TRUE(given.ok()) << given.failure().text;
  EXPECT_EQ(given.episodes().file, "-");
  Parse bytes({"episodes", "publish", "f\xff.json"});
  ASSERT_TRUE(bytes.ok()) << bytes.failure().text;
  EXPECT_EQ(bytes.episodes().file, "f\xff.json");
  Parse missing({"episodes", "publish"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().text.rfind("FILE is required\n", 0), 0u) << missing.failure().text;
  Parse help({"episodes", "publish", "--help"});
  // A help request ends the parse as a failure that carries the text, so help is read through
  // failure().
  const std::string& text = help.failure().text;
  EXPECT_NE(text.find("Usage: quorvane episodes publish [OPTIONS] <FILE>\n\nArguments:\n  <FILE>\n"), std::string::npos)
      << text;
  const CLI::App* publish = help.tree.root().get_subcommand("episodes")->get_subcommand("publish");
  EXPECT_TRUE(is_path_argument(*publish->get_option("FILE")));
}

TEST(CommandTree, UnexpectedWordsAreListedInTheOrderGiven) {
  // `get` takes "a" as its ID and refuses the rest. CLI11 reports leftovers last to first, so "c
  // b" here would mean the order was not restored.
  Parse leaf({"episodes", "get", "a", "b", "c"});
  ASSERT_FALSE(leaf.ok());
  EXPECT_EQ(leaf.failure().text.rfind("The following arguments were not expected: b c\n", 0), 0u)
      << leaf.failure().text;
  // `--conf` is not accepted as a short form of --config. It stays at the root together with its
  // word, while `episodes list` is still recognised and so is not listed.
  Parse root({"--conf", "x", "episodes", "list"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.failure().text.rfind("The following arguments were not expected: --conf x\n", 0), 0u)
      << root.failure().text;
}

TEST(CommandTree, HelpRequestsAndMissingSubcommands) {
  // help_requested separates help that was asked for from an error, or from help shown in place of
  // an error; both arrive as failures.
  struct Case {
    std::vector<std::string> args;
    bool help_requested;
    std::string starts_with;
  };
  // The pre-parse callback notes how many words follow a command's name. `--debug episodes` leaves
  // 0, so the group counts as bare and shows its help; `episodes --debug` leaves 1 and gets the
  // "requires a subcommand" text. `help nope` parses cleanly and fails later, when parse() looks
  // the word up, hence wording that differs from plain `nope`.
  const std::vector<Case> cases = {
      {{"--help"}, true, "Command line client for the Quorvane data platform\n\nUsage: quorvane [OPTIONS] [COMMAND]\n"},
      {{"help"}, true, "Command line client for the Quorvane data platform\n"},
      {{"episodes", "--help"}, true, "Episodes are parts of recordings.\n\nUsage: quorvane episodes"},
      {{"episodes", "-h"}, true, "List and manage episodes\n\nUsage: quorvane episodes"},
      {{"help", "episodes"}, true, "Episodes are parts of recordings.\n"},
      {{"episodes", "help"}, true, "Episodes are parts of recordings.\n"},
      {{"help", "episodes", "list"}, true, "List episodes\n\nUsage: quorvane episodes list [OPTIONS]"},
      {{"episodes", "help", "get"}, true, "Get an episode\n\nUsage: quorvane episodes get [OPTIONS] <ID>"},
      {{"episodes", "list", "-h"}, true, "List episodes\n"},
      {{"help", "--help"}, true, "Show the help of this command or of the given subcommand\n"},
      {{"episodes"}, false, "Episodes are parts of recordings.\n\nUsage: quorvane episodes [OPTIONS] <COMMAND>"},
      {{"--debug", "episodes"}, false, "Episodes are parts of recordings.\n"},
      {{"episodes", "--debug"}, false, "'quorvane episodes' requires a subcommand\n"},
      {{"help", "nope"}, false, "unrecognized subcommand \"nope\" for 'quorvane'\n"},
      {{"episodes", "nope"}, false, "The following argument was not expected: nope\n"},
      {{"nope"}, false, "The following argument was not expected: nope\n"},
      {{"--version"}, false, "The following argument was not expected: --version\n"},
      {{"-V"}, false, "The following argument was not expected: -V\n"},
      {{"episodes", "list", "--version"}, false, "The following argument was not expected: --version\n"},
      {{"episodes", "get"}, false, "ID is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parse p(c.args);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.failure().help_requested, c.help_requested);
    EXPECT_EQ(p.failure().text.substr(0, c.starts_with.size()), c.starts_with) << p.failure().text;
  }
}

TEST(CommandTree, HelpListsGlobalOptionsBelowTheRoot) {
  Parse p({"episodes", "list", "--help"});
  const std::string& text = p.failure().text;
  // The left column is as wide as the longest entry of all sections: `--project-id <PROJECT_ID>`
  // has 25 characters. With two spaces before and two after, each description starts after 29
  // characters, under both headings. The help row closes the command's own options and is not
  // repeated among the global ones.
  EXPECT_EQ(text,
            "List episodes\n"
            "\n"
            "Usage: quorvane episodes list [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  --format <FORMAT>          Render output in table, JSON, or CSV format [default: table] [possible "
            "values: table, json, csv]\n"
            "  --limit <LIMIT>            Most results\n"
            "  --project-id <PROJECT_ID>  Project\n"
            "  --archived[=<ARCHIVED>]    Archived too\n"
            "  --all                      Every page\n"
            "  --sort <SORT>              Order [possible values: asc, desc]\n"
            "  -h, --help                 Print help\n"
            "\n"
            "Global options:\n"
            "  --client-id <CLIENT_ID>    Quorvane client ID\n"
            "  --config <CONFIG>          Config file\n"
            "  --debug[=<DEBUG>]          Print debug diagnostics, including HTTP requests, to stderr\n");
}

TEST(CommandTree, RealTreeHasTheTopLevelCommandsInOrder) {
  CommandTree tree;
  std::vector<std::string> names;
  // With a filter, get_subcommands() returns the declared subcommands; without one it would return
  // those parsed, and nothing has been parsed here.
  for (const CLI::App* sub : tree.root().get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  std::vector<std::string> want = qvtest::kTopLevelCommands;
  // finalize() adds `help` after the constructor has added the registry's commands, so it comes
  // last.
  want.push_back("help");
  EXPECT_EQ(names, want);
}

TEST(CommandTree, LocalSubtrees) {
  CommandTree tree;
  auto parse = [&tree](std::vector<std::string> args) {
    args.insert(args.begin(), "quorvane");
    return tree.parse(args);
  };
  EXPECT_FALSE(parse({"config", "get", "PROJECT-ID"}).ok());
  // A separate tree per parse: CLI11 keeps state between parses.
  CommandTree t2;
  auto r = t2.parse({"quorvane", "config", "set", "project-id", "   "});
  // A blank value is let through by the parse here, while the fake group's ID refuses one.
  EXPECT_TRUE(r.ok());
  CommandTree t3;
  auto missing = t3.parse({"quorvane", "config", "set", "project-id"});
  ASSERT_FALSE(missing.ok());
  // 17 is the length of "VALUE is required"; keep the two in step when the text changes.
  EXPECT_EQ(missing.error().text.substr(0, 17), "VALUE is required");
  CommandTree t4;
  // --base-url accepts a separate value that begins with "-"; the parse does not reject its form.
  auto login = t4.parse({"quorvane", "auth", "login", "--base-url", "-http://x"});
  EXPECT_TRUE(login.ok());
}

// Every command below `app` with the words that name it ({"devices", "property-intervals", "get"}).
void command_paths(const CLI::App& app, std::vector<std::string> path, std::vector<std::vector<std::string>>& out) {
  // Parents are added before their children. Each call gets its own copy of the path, so siblings
  // do not see each other's names.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    // finalize() gives each command with subcommands its own `help`; without this skip the list
    // would hold paths such as {"devices", "help"}.
    if (is_help_command(*sub)) continue;
    std::vector<std::string> named = path;
    named.push_back(sub->get_name());
    out.push_back(named);
    command_paths(*sub, named, out);
  }
}

// Parses `words` on `reference` and on the tree a run builds for them, expecting the same help,
// the same errors and the same command.
void expect_same_parse(const std::vector<std::string>& words, CommandTree& reference) {
  std::vector<std::string> args = {"quorvane"};
  args.insert(args.end(), words.begin(), words.end());
  std::string shown;
  for (const auto& w : words) shown += w + " ";
  // This uses up the reference tree, so callers must pass one that has not parsed yet.
  auto expected = reference.parse(args);
  // When no single command can be told from the words, this is empty and the next line builds the
  // whole tree; the words passed with it then have no effect.
  const auto only = CommandTree::command_to_build(args, top_level_commands());
  CommandTree lazy(top_level_commands(), only, &args);
  auto got = lazy.parse(args);
  // Set when the parse selects a command that has no group in the tree, which would force the
  // caller to parse again on a whole tree.
  EXPECT_FALSE(lazy.chose_unbuilt()) << shown;
  // A failed ASSERT returns from this helper, not from the test, so the caller's loop goes on to
  // its next case. It also guards the reads below, which need both results to be of the same kind.
  ASSERT_EQ(got.ok(), expected.ok()) << shown;
  if (!expected.ok()) {
    EXPECT_EQ(got.error().help_requested, expected.error().help_requested) << shown;
    EXPECT_EQ(got.error().text, expected.error().text) << shown;
    // Failures hold no command or global values, so there is nothing more to compare.
    return;
  }
  ASSERT_EQ(got->command.has_value(), expected->command.has_value()) << shown;
  if (expected->command) {
    EXPECT_EQ(got->command->path, expected->command->path) << shown;
    EXPECT_EQ(got->command->project_scoped, expected->command->project_scoped) << shown;
  }
  EXPECT_EQ(got->client_id, expected->client_id) << shown;
  EXPECT_EQ(got->config, expected->config) << shown;
  EXPECT_EQ(got->debug, expected->debug) << shown;
}

// A tree built only for the command the words name, and in it only for the subcommands the words
// name, parses them exactly as the whole tree does.
TEST(CommandTreeLazy, TheNamedCommandAloneParsesAsTheWholeTree) {
  // Some rows name no command to build and compare two whole trees, such as {} or {"--client-id",
  // "version"}. In {"--config", "-x", "version"} command_to_build() skips "-x" as a value and
  // picks `version`, yet both trees must still refuse "-x". Rows such as {"devices", "version"}
  // name a command that the smaller tree lacks, and the error must not show it.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"-h"},
      {"nonsense"},
      {"help", "devices", "list"},
      {"help", "nosuch"},
      {"--debug", "devices", "list", "--limit", "0"},
      {"--client-id", "x", "version"},
      {"--client-id", "version"},
      {"--config", "-x", "version"},
      {"--config=c", "config", "get", "project-id"},
      {"devices", "list", "version"},
      {"--", "version"},
      {"episodes", "list", "--limit", "3", "--format", "json"},
      {"completion", "bash"},
      {"devices", "help", "list"},
      {"datasets", "versions"},
      // Words that name other top-level commands, where the named command's parse may meet them.
      {"devices", "version"},
      {"config", "get", "version"},
      {"devices", "list", "--format", "version"},
      {"episodes", "get", "devices"},
      {"auth", "info", "episodes"},
      {"version", "devices"},
      {"devices", "get", "--", "episodes"},
      {"version", "--debug", "help"},
      {"topics", "list", "help", "devices"},
      // Words that name other subcommands of the named command.
      {"devices", "list", "get"},
      {"devices", "get", "list"},
      {"devices", "list", "--device-id", "get"},
      {"devices", "property-intervals", "list", "get"},
      {"episodes", "versions", "list", "list"}};
  // Adds six shapes for each registered command, so a new registry entry is covered without a
  // change here.
  for (const TopLevelCommand& c : top_level_commands()) {
    const std::string name(c.name);
    cases.push_back({name});
    cases.push_back({name, "--help"});
    cases.push_back({"--debug", name, "-h"});
    cases.push_back({"help", name});
    cases.push_back({name, "--no-such-option"});
    cases.push_back({name, "no-such-word"});
  }
  for (const auto& words : cases) {
    CommandTree whole;
    expect_same_parse(words, whole);
  }
}

// Below the named command, only the subcommands the words name are built in full: every
// subcommand, bare, with a value for its options, asking for help and followed by a sibling's
// name, parses as on the named command's whole subtree.
TEST(CommandTreeLazy, TheNamedSubcommandsAloneParseAsTheWholeSubtree) {
  std::vector<std::vector<std::string>> paths;
  {
    // Needed just for the names; the paths are copies, so the tree can go at the end of this
    // block.
    CommandTree whole;
    command_paths(whole.root(), {}, paths);
  }
  for (const auto& path : paths) {
    // A top-level command alone builds its whole subtree, and completion always the whole tree.
    if (path.size() < 2 || path.front() == "completion") continue;
    // Copies the path before adding words, so each case starts from the same command.
    auto with = [&path](std::initializer_list<std::string> more) {
      std::vector<std::string> words = path;
      words.insert(words.end(), more);
      return words;
    };
    // Not every command need accept --format; where one refuses it, both trees have to refuse it
    // with the same text.
    std::vector<std::vector<std::string>> cases = {path, with({"--format", "json"}), with({"--help"})};
    for (const auto& other : paths) {
      // Matches depth and top-level command but not the words between, so for a path of three
      // words the other may sit under a different parent. One such name per path is enough.
      if (other.size() == path.size() && other.front() == path.front() && other != path) {
        cases.push_back(with({other.back()}));
        break;
      }
    }
    for (const auto& words : cases) {
      // Built without the words, so the constructor calls add_to() and the reference has the full
      // subtree, while the tree under test goes through add_for().
      CommandTree subtree(top_level_commands(), path.front());
      expect_same_parse(words, subtree);
    }
  }
}

TEST(CommandTreeLazy, NamedCommandsAreBuiltAlone) {
  // Named commands are built alone; the rest is left to the whole tree.
  EXPECT_EQ(CommandTree::command_to_build({"quorvane", "--debug", "--client-id", "c", "devices", "list"},
                                          top_level_commands()),
            "devices");
  // The first `help` is passed over and the word after it decides, because rendering that help
  // needs the command's subtree.
  EXPECT_EQ(CommandTree::command_to_build({"quorvane", "help", "episodes"}, top_level_commands()), "episodes");
  EXPECT_EQ(CommandTree::command_to_build({"quorvane", "completion", "bash"}, top_level_commands()), std::nullopt);
  // --help is neither a global option that command_to_build() skips nor a command name, so the
  // choice is left open: root help lists every command.
  EXPECT_EQ(CommandTree::command_to_build({"quorvane", "--help"}, top_level_commands()), std::nullopt);
}

}  // namespace
}  // namespace cli
