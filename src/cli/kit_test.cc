// The typed group: subcommands chosen by the parse, nested groups, option builders, scopes.
#include "cli/kit.h"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "api/form.h"
#include "cli/args.h"
#include "shell/dispatch.h"
#include "shell/project_scope_line.h"
#include "shell/tree.h"

namespace cli {
namespace {

// Binds one field to nearly every kind of option builder, so a single command line can check how
// each kind converts, repeats and refuses. The optional fields keep "not given" apart from an
// empty, zero or false value.
struct Everything {
  static constexpr CommandInfo command{"list", "List things", "List every thing there is."};
  FormatArgs format;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> cursor;
  std::optional<std::int32_t> version;
  std::optional<std::uint64_t> size;
  std::optional<double> tolerance;
  std::optional<std::string> project_id;
  std::optional<std::string> episode;
  std::vector<std::string> tags;
  std::vector<std::string> ids;
  bool archived = false;
  std::optional<bool> public_only;
  bool without_project = false;
  std::optional<std::string> legacy;
  // Each builder is handed the field that the parse fills. The tests never call run(); they read
  // these fields afterwards.
  void declare(Declare& d) {
    d.format(format);
    d.limit(limit);
    d.offset(offset, "Number of things to skip");
    d.cursor(cursor);
    // The handle is kept because --version names it in needs(), so the episode option has to be
    // declared first.
    auto episode_arg = d.text("--episode-id", episode, "EPISODE_ID", "Episode", parse_id);
    // Both bounds are inclusive: 0 is refused as not in 1..=2147483647. With needs(), `--version
    // 3` alone fails with "--version requires --episode-id".
    d.i32("--version", version, "VERSION", "Version", 1, 2147483647).refuses_hyphen_values().needs(episode_arg);
    d.u64("--size", size, "SIZE", "Size");
    // "-0" is accepted and equals zero, while "inf" is refused as not being a non-negative number
    // of seconds.
    d.seconds("--tolerance", tolerance, "TOLERANCE", "Gap");
    d.project_id(project_id);
    // Each occurrence adds one element, and a value may begin with a hyphen: `--tag a --tag -b`
    // gives {"a", "-b"}.
    d.list("--tag", tags, "TAG", "Tag", parse_non_blank);
    // Each occurrence is split at its commas and the pieces are appended, trimmed: " x ,y" and
    // then "z" give x, y, z. One empty piece, as in "a,,b", refuses the whole value.
    d.comma_list("--ids", ids, "IDS", "Ids", parse_id);
    // The value has to be attached with "=". In `--archived false` the second word is left over
    // and refused as an unexpected argument. shows_default supplies the "[default: false]" seen in
    // help.
    d.flag("--archived", archived, "ARCHIVED", "Archived too").shows_default("false");
    // Hidden drops the option from help, yet it still parses and fills its field.
    d.text("--legacy", legacy, "LEGACY", "Removed long ago").hidden();
    // The optional tells `--public=false` (holds false) from no option at all (holds nothing),
    // which a plain bool could not.
    d.flag("--public", public_only, "PUBLIC", "Public only");
    d.flag("--without-project", without_project, "WITHOUT_PROJECT", "No project");
  }
  // Carries the parsed flag into the scope, which is how `--without-project` comes to be reported
  // as unscoped.
  void adjust_scope(ProjectScope& s) const { s.without_project = without_project; }
  Outcome run(const Context&) const { return Outcome::success("list\n"); }
};

struct Inner {
  static constexpr CommandInfo command{"get", "Get an interval"};
  std::string id;
  // parse_id trims the word, so " i1 " is stored as "i1".
  void declare(Declare& d) { d.positional("ID", id, "Interval ID", parse_id); }
  // Judges the fields once they are filled. A returned text makes the parse itself fail with that
  // text; nullopt lets the command through.
  std::optional<std::string> check() const {
    if (id == "refused") return std::string("the id `refused` is refused");
    return std::nullopt;
  }
  Outcome run(const Context&) const { return Outcome::success("get " + id + "\n"); }
};

// Has the same command name as Everything, so telling the two apart depends on the type and the
// full path, not on the word "list".
struct InnerList {
  static constexpr CommandInfo command{"list", "List intervals"};
  std::optional<std::string> project_id;
  void declare(Declare& d) { d.project_id(project_id); }
  Outcome run(const Context&) const { return Outcome::success("intervals\n"); }
};

// Exactly one of two options: required together, refused together.
struct Pick {
  static constexpr CommandInfo command{"pick", "Pick an interval"};
  std::optional<std::string> site;
  std::vector<std::string> devices;
  void declare(Declare& d) {
    auto site_arg = d.text("--site", site, "SITE", "Site");
    auto device_arg = d.list("--device", devices, "DEVICE", "Device");
    // Asks for at least one of the two; the name "source" appears in brackets at the end of the
    // refusal.
    d.require_one_of("source", {site_arg, device_arg});
    // require_one_of alone accepts both options together, as PickOne shows, so refusing the pair
    // needs this separate rule.
    site_arg.excludes(device_arg);
  }
  Outcome run(const Context&) const { return Outcome::success(); }
};

// Has neither options nor run() of its own. `things intervals` without a further word therefore
// fails the parse, with a text that includes this description.
struct Intervals {
  static constexpr CommandInfo command{"intervals", "Property intervals"};
  using subcommands = cli::subcommands<Inner, InnerList, Pick>;
};

// A top-level command without subcommands.
struct Solo {
  static constexpr CommandInfo command{"solo", "Solo"};
  bool all = false;
  std::optional<std::string> project_id;
  void declare(Declare& d) {
    // Unlike flag(), a plain flag takes no value, so `--all=true` is refused.
    d.plain_flag("--all", all, "Everything");
    d.project_id(project_id);
  }
  std::optional<std::string> debug_preamble(const runtime::Runtime&) const { return "[DEBUG] solo\n"; }
  Outcome run(const Context&) const { return Outcome::success(); }
};

// A typed value parser for a repeatable option.
ValueResult<int> parse_digit(std::string_view raw) {
  // The size is tested first, so raw[0] is never read from an empty text. "12" fails on its size,
  // and "3" passes and becomes '3' - '0' = 3.
  if (raw.size() != 1 || raw[0] < '0' || raw[0] > '9') return qv::fail(ValueError::invalid("not a digit"));
  return raw[0] - '0';
}

// One of two options required, and a typed list.
struct PickOne {
  static constexpr CommandInfo command{"pick", "Pick"};
  std::optional<std::string> by_id;
  std::optional<std::string> by_name;
  std::vector<int> digits;
  void declare(Declare& d) {
    Arg id = d.text("--by-id", by_id, "ID", "By ID");
    Arg name = d.text("--by-name", by_name, "NAME", "By name");
    // No excludes() follows, so giving both --by-id and --by-name is accepted; giving neither is
    // refused.
    d.require_one_of("target", {id, name});
    // The parser is a template argument, and its result type matches the vector's element. Its own
    // reason, "not a digit", ends the refusal the user sees.
    d.list<parse_digit>("--digit", digits, "DIGIT", "A digit");
  }
  Outcome run(const Context&) const { return Outcome::success(); }
};

// The other offsets: signed from zero, and unsigned with a ceiling.
struct Skip {
  static constexpr CommandInfo command{"skip", "Skip things"};
  std::optional<std::int64_t> offset;
  // For a signed field the last argument is the lowest value allowed: -1 is refused as not in
  // 0..=9223372036854775807.
  void declare(Declare& d) { d.offset(offset, "Things to skip", 0); }
  Outcome run(const Context&) const { return Outcome::success(); }
};

struct Page {
  static constexpr CommandInfo command{"page", "Page through things"};
  std::optional<std::uint64_t> offset;
  // For an unsigned field the last argument is the highest value allowed, the opposite end from
  // Skip: 9 passes and 10 is refused as not in 0..=9.
  void declare(Declare& d) { d.offset(offset, "Things to skip", 9); }
  Outcome run(const Context&) const { return Outcome::success(); }
};

// Lists the subcommands by type. Intervals is itself a group, which is what makes the three-word
// path `things intervals get` possible.
std::unique_ptr<CommandGroup> make_things() { return group<Everything, Intervals, Skip, Page>(); }
// A single type becomes the top-level command itself, so its path is just {"solo"}, with no
// subcommand word after it.
std::unique_ptr<CommandGroup> make_solo() { return command<Solo>(); }
std::unique_ptr<CommandGroup> make_pick() { return command<PickOne>(); }

// Each row holds a factory and not a built group, so building the table constructs no command.
const TopLevelCommand kCommands[] = {
    {"things", "Manage things", "", make_things}, {"solo", "Solo", "", make_solo}, {"pick", "Pick", "", make_pick}};

// Runs one command line and keeps the tree next to the result, whose command is reached through a
// pointer. Pointers from as() should not be used after their Parsed is gone.
struct Parsed {
  CommandTree tree{kCommands};
  // Starts as a failure so that the member has a value before the constructor body runs the parse
  // and replaces it.
  qv::Result<Cli, ParseFailure> result = qv::fail(ParseFailure{});
  explicit Parsed(std::vector<std::string> args) {
    // The parser expects the program name first, as in argv; the tests list only the words after
    // it.
    args.insert(args.begin(), "quorvane");
    result = tree.parse(args);
  }
  template <class A>
  const A* as() const {
    // A failed parse and a different chosen type both give null, so one ASSERT_NE covers both and
    // error() tells them apart. The cast is to a reference: a group that is not a KitGroup would
    // throw std::bad_cast instead of giving null.
    if (!result.ok()) return nullptr;
    return dynamic_cast<const KitGroup&>(*result.value().command->group).chosen_args<A>();
  }
  // Empty after a successful parse, so it can be streamed into any assertion message without a
  // check.
  std::string error() const { return result.ok() ? std::string() : result.error().text; }
};

TEST(KitGroup, TheParseChoosesTheSubcommandByType) {
  // The padded values check trimming, the repeated --tag and --ids check appending, and --size
  // carries the largest 64-bit unsigned number.
  Parsed list({"things",       "list",
               "--limit",      "5",
               "--offset",     "-3",
               "--cursor",     " c ",
               "--episode-id", "e",
               "--version",    "2",
               "--size",       "18446744073709551615",
               "--tolerance",  "-0",
               "--tag",        "a",
               "--tag",        "-b",
               "--ids",        " x ,y",
               "--ids",        "z",
               "--archived",   "--public=false",
               "--project-id", " p "});
  const Everything* e = list.as<Everything>();
  ASSERT_NE(e, nullptr) << list.error();
  // Asking for a type the parse did not choose gives null, even though the parse succeeded.
  EXPECT_EQ(list.as<Inner>(), nullptr);
  EXPECT_EQ(e->limit, 5);
  EXPECT_EQ(e->offset, -3);
  EXPECT_EQ(e->cursor, "c");
  EXPECT_EQ(e->version, 2);
  EXPECT_EQ(e->size, 18446744073709551615u);
  EXPECT_EQ(e->tolerance, 0.0);
  EXPECT_EQ(e->tags, (std::vector<std::string>{"a", "-b"}));
  EXPECT_EQ(e->ids, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(e->archived);
  // Compares the optional itself, so an option that was never recorded would fail here: nullopt is
  // not equal to false.
  EXPECT_EQ(e->public_only, false);
  EXPECT_EQ(e->project_id, "p");

  Parsed nested({"things", "intervals", "get", " i1 "});
  ASSERT_NE(nested.as<Inner>(), nullptr) << nested.error();
  EXPECT_EQ(nested.as<Inner>()->id, "i1");
  // The path holds each word from the top-level command down, not just the last one.
  EXPECT_EQ(nested.result.value().command->path, (std::vector<std::string>{"things", "intervals", "get"}));
  EXPECT_EQ(nested.as<Everything>(), nullptr);
}

TEST(KitGroup, ATopLevelCommandCanBeTheOnlySubcommand) {
  // `--project-id=` counts as given with an empty value, so the field holds "" and not nullopt.
  Parsed solo({"solo", "--all", "--project-id="});
  const Solo* s = solo.as<Solo>();
  ASSERT_NE(s, nullptr) << solo.error();
  EXPECT_TRUE(s->all);
  EXPECT_EQ(s->project_id, "");
  const CliCommand& cmd = *solo.result.value().command;
  EXPECT_TRUE(cmd.project_scoped);
  EXPECT_EQ(cmd.path, std::vector<std::string>{"solo"});
  EXPECT_FALSE(Parsed({"solo", "--all=true"}).result.ok());
}

TEST(KitGroup, OneOfASetAndTypedLists) {
  Parsed by_name({"pick", "--by-name", "n", "--digit", "3", "--digit", "1", "--digit", "3"});
  ASSERT_NE(by_name.as<PickOne>(), nullptr) << by_name.error();
  // Typed lists keep the order given and the duplicates.
  EXPECT_EQ(by_name.as<PickOne>()->digits, (std::vector<int>{3, 1, 3}));
  EXPECT_NE(Parsed({"pick", "--by-id", "i"}).as<PickOne>(), nullptr);
  EXPECT_NE(Parsed({"pick", "--by-id", "i", "--by-name", "n"}).as<PickOne>(), nullptr);
  // Another option of the command does not satisfy the set, and the refusal names each alternative
  // with its value name.
  EXPECT_NE(Parsed({"pick", "--digit", "1"}).error().find("were not provided: --by-id <ID> | --by-name <NAME>"),
            std::string::npos);
  EXPECT_NE(Parsed({"pick", "--by-id", "i", "--digit", "12"})
                .error()
                .find("invalid value \"12\" for '--digit <DIGIT>': not a digit"),
            std::string::npos);
  // The set's options stay the command's own: help lists them, and no subcommand appears.
  const std::string help = Parsed({"pick", "--help"}).error();
  EXPECT_NE(help.find("--by-id <ID>"), std::string::npos) << help;
  EXPECT_NE(help.find("--by-name <NAME>"), std::string::npos) << help;
  EXPECT_EQ(help.find("Commands:"), std::string::npos) << help;
}

TEST(KitGroup, OffsetsOfEachTypeKeepTheirRangeAndTheirParsersReasons) {
  Parsed zero({"things", "skip", "--offset", "0"});
  ASSERT_NE(zero.as<Skip>(), nullptr) << zero.error();
  EXPECT_EQ(zero.as<Skip>()->offset, 0);
  Parsed top({"things", "page", "--offset", "9"});
  ASSERT_NE(top.as<Page>(), nullptr) << top.error();
  EXPECT_EQ(top.as<Page>()->offset, 9u);
  // The same "-1" fails at different steps. The signed parser reads the number and then refuses
  // its range; the unsigned one stops at the minus sign, before any range applies.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"things", "skip", "--offset", "-1"},
       "invalid value \"-1\" for '--offset <OFFSET>': -1 is not in 0..=9223372036854775807"},
      {{"things", "page", "--offset", "-1"},
       "invalid value \"-1\" for '--offset <OFFSET>': invalid digit found in string"},
      {{"things", "page", "--offset", "10"}, "invalid value \"10\" for '--offset <OFFSET>': 10 is not in 0..=9"},
  };
  for (const auto& [args, want] : cases) {
    Parsed p(args);
    ASSERT_FALSE(p.result.ok()) << args.back();
    EXPECT_NE(p.error().find(want), std::string::npos) << p.error();
  }
}

TEST(KitGroup, RefusalsAreParseErrors) {
  // Each row pairs a command line with a part of the text it must produce. The two long offsets
  // lie one step beyond the signed 64-bit limits, so they fail in conversion and not in a range
  // check.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"things", "list", "--version", "0", "--episode-id", "e"},
       "invalid value \"0\" for '--version <VERSION>': 0 is not in 1..=2147483647"},
      {{"things", "list", "--episode-id", "e", "--version", "-1"}, "--version"},
      {{"things", "list", "--version", "3"}, "--version requires --episode-id"},
      {{"things", "list", "--size", "-1"}, "invalid value \"-1\" for '--size <SIZE>': invalid digit found in string"},
      {{"things", "list", "--offset", "9223372036854775808"}, "number too large to fit in target type"},
      {{"things", "list", "--offset", "-9223372036854775809"}, "number too small to fit in target type"},
      {{"things", "list", "--offset", ""}, "cannot parse integer from empty string"},
      {{"things", "list", "--ids", "a,,b"}, "invalid value \"a,,b\" for '--ids <IDS>': cannot be empty"},
      {{"things", "list", "--tolerance", "inf"}, "must be a non-negative number of seconds"},
      {{"things", "list", "--archived", "false"}, "The following argument was not expected: false"},
      {{"things", "intervals", "get", "refused"}, "the id `refused` is refused"},
      {{"things", "intervals"}, "Property intervals"},
      {{"things", "intervals", "pick"},
       "the following required arguments were not provided: --site <SITE> | --device <DEVICE> (source)"},
      {{"things", "intervals", "pick", "--site", "s", "--device", "d"}, "excludes"},
  };
  // A substring is searched for because the error text may hold more than the reason. The last
  // word of the row identifies it when the parse unexpectedly succeeds.
  for (const auto& [args, want] : cases) {
    Parsed p(args);
    ASSERT_FALSE(p.result.ok()) << args.back();
    EXPECT_NE(p.error().find(want), std::string::npos) << p.error();
  }
}

TEST(KitGroup, HelpShowsDeclaredTexts) {
  Parsed help({"things", "list", "--help"});
  ASSERT_FALSE(help.result.ok());
  // Refers to the text inside `help`, which has to stay alive and unchanged until the last check
  // of this test.
  const std::string& text = help.result.error().text;
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test: the long description opens the help, not the short "List things".
  EXPECT_EQ(text.rfind("List every thing there is.\n", 0), 0u) << text;
  EXPECT_NE(text.find("--limit <LIMIT>"), std::string::npos);
  // Everything passes no text for --limit, so this wording comes from the limit() builder.
  EXPECT_NE(text.find("Maximum number of items to return (1-2000, default: 50)"), std::string::npos);
  EXPECT_NE(text.find("--cursor <CURSOR>"), std::string::npos);
  EXPECT_NE(text.find("Cursor from a previous page"), std::string::npos);
  EXPECT_NE(text.find("--archived[=<ARCHIVED>]"), std::string::npos);
  EXPECT_NE(text.find("Archived too [default: false]"), std::string::npos);
  EXPECT_EQ(text.find("--legacy"), std::string::npos);
  Parsed legacy({"things", "list", "--legacy", "x"});
  ASSERT_NE(legacy.as<Everything>(), nullptr) << legacy.error();
  EXPECT_EQ(legacy.as<Everything>()->legacy, "x");
  EXPECT_FALSE(legacy.as<Everything>()->archived);

  // Options of a required set stay in their command's help, in declaration order.
  Parsed pick({"things", "intervals", "pick", "--help"});
  const std::string pick_help = pick.error();
  // Compares positions to check the order. A missing --site would give npos, the largest position,
  // and fail.
  EXPECT_LT(pick_help.find("--site <SITE>"), pick_help.find("--device <DEVICE>")) << pick_help;
  Parsed picked({"things", "intervals", "pick", "--device", "a", "--device", "b"});
  ASSERT_NE(picked.as<Pick>(), nullptr) << picked.error();
  EXPECT_EQ(picked.as<Pick>()->devices, (std::vector<std::string>{"a", "b"}));
  // Checks the list command's help again, for the shared text that project_id() supplies.
  EXPECT_NE(text.find(std::string(kProjectIdHelp)), std::string::npos);
}

TEST(KitGroup, ProjectScopeComesFromTheDeclaration) {
  Parsed scoped({"things", "list", "--project-id", "p"});
  ASSERT_TRUE(scoped.result.ok()) << scoped.error();
  const CliCommand& list = *scoped.result.value().command;
  EXPECT_TRUE(list.project_scoped);
  // "d" stands for the default project and "none" for its source. The explicit p wins over both.
  EXPECT_EQ(project_scope_line(list.group->project_scope(), "d", "none"),
            "[DEBUG] Project scope: p (source: --project-id)\n");

  Parsed without({"things", "list", "--without-project"});
  ASSERT_TRUE(without.result.ok());
  // The default "d" is passed here too, but the flag set through adjust_scope overrides it.
  EXPECT_EQ(project_scope_line(without.result.value().command->group->project_scope(), "d", "none"),
            "[DEBUG] Project scope: unscoped (source: --without-project)\n");

  Parsed inner({"things", "intervals", "list"});
  ASSERT_TRUE(inner.result.ok());
  EXPECT_TRUE(inner.result.value().command->project_scoped);
  // With no option given, the scope falls back to the default project and reports the source name
  // passed with it.
  EXPECT_EQ(
      project_scope_line(inner.result.value().command->group->project_scope(), "d", "QUORVANE_DEFAULT_PROJECT_ID"),
      "[DEBUG] Project scope: d (source: QUORVANE_DEFAULT_PROJECT_ID)\n");

  Parsed get({"things", "intervals", "get", "i"});
  ASSERT_TRUE(get.result.ok());
  // Inner declares no project option, and that alone makes the command unscoped; its sibling
  // InnerList declares one.
  EXPECT_FALSE(get.result.value().command->project_scoped);
}

// A request body that is also a query: what is left out, and how the rest is written.
struct Request {
  std::optional<std::string> device_id;
  std::string device_name;
  std::vector<std::string> topics;
  // Written without an omission flag, so the limit is sent even at its default: an untouched
  // Request gives {"limit":50}.
  std::int64_t limit = 50;
  std::int64_t offset = 0;
  bool include_schemas = false;
  double tolerance = 0;
  static constexpr auto json_fields() {
    using R = Request;
    // The order here is the order of the output, in bodies and queries alike. Each flag drops the
    // field at its empty, zero or false value; deviceId needs none, since an unset optional is
    // left out.
    return json::record<R>("Request", json::field("deviceId", &R::device_id),
                           json::field("deviceName", &R::device_name, json::omit_empty),
                           json::field("topics", &R::topics, json::omit_empty), json::field("limit", &R::limit),
                           json::field("offset", &R::offset, json::omit_zero),
                           json::field("includeSchemas", &R::include_schemas, json::omit_false),
                           json::field("tolerance", &R::tolerance, json::omit_zero));
  }
};

TEST(KitDeclarations, OmissionFlagsShapeBodiesAndQueries) {
  struct Case {
    Request request;
    std::string body;
    std::string query;
  };
  Request given;
  // An optional holding "" is present, so it is written as "deviceId":"" in the body and as
  // deviceId= in the query.
  given.device_id = "";
  given.device_name = "a b/c";
  given.limit = 5;
  given.offset = -5;
  given.include_schemas = true;
  given.tolerance = 2.5;
  Request listed;
  listed.topics = {"/x"};
  // An empty query marks a row whose conversion to pairs must fail; its JSON body is still
  // checked.
  const Case cases[] = {
      {Request{}, R"({"limit":50})", "limit=50"},
      {given, R"({"deviceId":"","deviceName":"a b/c","limit":5,"offset":-5,"includeSchemas":true,"tolerance":2.5})",
       "deviceId=&deviceName=a+b%2Fc&limit=5&offset=-5&includeSchemas=true&tolerance=2.5"},
      {listed, R"({"topics":["/x"],"limit":50})", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_text(c.request), c.body);
    auto pairs = form::pairs_of(c.request);
    if (c.query.empty()) {
      // A list cannot be a query pair.
      EXPECT_FALSE(pairs.ok());
    } else {
      ASSERT_TRUE(pairs.ok()) << pairs.error();
      // Queries use form encoding: in "a b/c" the space becomes + and the slash %2F.
      EXPECT_EQ(form::serialize(*pairs), c.query);
    }
  }
}

// The same rules for every field at once: each says only what was given.
struct Given {
  std::optional<std::string> device_id;
  std::string device_name;
  std::vector<std::string> topics;
  std::int64_t offset = 0;
  bool include_schemas = false;
  double tolerance = 0;
  json::Any props;
  static constexpr auto json_fields() {
    using G = Given;
    // No field carries an omission flag, because request_record applies the rule to them all. A
    // plain record would need one on each, as in Request.
    return json::request_record<G>("Given", json::field("deviceId", &G::device_id),
                                   json::field("deviceName", &G::device_name), json::field("topics", &G::topics),
                                   json::field("offset", &G::offset),
                                   json::field("includeSchemas", &G::include_schemas),
                                   json::field("tolerance", &G::tolerance), json::field("props", &G::props));
  }
};

TEST(KitDeclarations, ARequestRecordLeavesOutWhatWasNotGiven) {
  Given all;
  all.device_id = "";  // present though empty: sent
  all.device_name = "n";
  all.topics = {"/x"};
  all.offset = -5;
  all.include_schemas = true;
  all.tolerance = 2.5;
  all.props = json::Any{{"k", 1}};
  Given empties;
  // An empty object counts as not given, so this body is {} just like that of an untouched Given.
  empties.props = json::Any::object();
  const std::pair<Given, std::string> cases[] = {
      {Given{}, "{}"},
      {empties, "{}"},
      {all, R"({"deviceId":"","deviceName":"n","topics":["/x"],"offset":-5,"includeSchemas":true,"tolerance":2.5,)"
            R"("props":{"k":1}})"},
  };
  for (const auto& [given, body] : cases) EXPECT_EQ(json::to_text(given), body);
}

}  // namespace
}  // namespace cli
