// The command-group kit: a group is a list of subcommand types, each an argument struct that
// declares its options and runs itself.
//
//   struct RecordingGetArgs {
//     static constexpr cli::CommandInfo command{"get", "Get a recording by ID or key"};
//     cli::FormatArgs format;
//     std::string id;
//     void declare(cli::Declare& d) {
//       d.format(format);
//       d.positional("RECORDING_ID_OR_KEY", id, "", cli::parse_non_blank);
//     }
//     cli::Outcome run(const cli::Context& ctx) const;
//   };
//   std::unique_ptr<cli::CommandGroup> cli::make_recordings_group() {
//     return cli::group<RecordingDeleteArgs, RecordingGetArgs, RecordingListArgs>();
//   }
//
// The parse itself tells which subcommand ran (no names are compared). A nested group is a type
// with `command` and `using subcommands = cli::subcommands<...>;`, e.g. `devices
// property-intervals get`. An argument type may also have:
//   - `std::optional<std::string> check() const`: a refusal after the parse, shown as a parse
//     error (exit 1, before the Runtime is loaded);
//   - `void adjust_scope(cli::ProjectScope&) const`: changes to the project-scope debug line
//     (pending-imports --without-project, device-tokens add --device-id);
//   - `std::optional<std::string> debug_preamble(const runtime::Runtime&) const`: text written
//     under --debug after the project-scope line, before the command runs (the export request);
//   - `std::optional<Outcome> run_local(const LocalContext&) const` in place of `run`: a local
//     subcommand, run without a Runtime (auth login, config get).
// A top-level command without subcommands (export) is `cli::command<ExportArgs>()`; its
// `command` member gives nothing but the type's shape (the registry holds the name and help).
// Declaring `d.project_id(...)` is what makes a command project-scoped for the debug line.
//
// This header keeps CLI11 out: records and handlers include it freely.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/error.h"
#include "cli/context.h"
#include "cli/group.h"
#include "cli/outcome.h"
#include "cli/values.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// A subcommand's name and help texts; `long_about`, when not empty, is what --help shows.
struct CommandInfo {
  std::string_view name;
  std::string_view about;
  std::string_view long_about = {};
};

template <class... S>
struct subcommands {};

inline constexpr std::string_view kProjectIdHelp =
    "Project ID (defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved default_project_id; "
    "--project-id= bypasses defaults)";
inline constexpr std::string_view kLimitHelp = "Maximum number of items to return (1-2000, default: 50)";
inline constexpr std::string_view kCursorHelp = "Cursor from a previous page";
inline constexpr std::string_view kSortOrderHelp = "Sort order for the --sort-by field: asc or desc";
inline constexpr std::int64_t kDefaultListLimit = 50;

// One declared argument, for the rules between arguments.
class Arg {
 public:
  explicit Arg(CLI::Option* opt) : opt_(opt) {}
  // Refused together with `other`, in both directions, whatever the values.
  Arg& excludes(Arg other);
  // Refused without `other` (the parser's missing-argument error).
  Arg& needs(Arg other);
  // A word beginning with "-" after the option is not its value (values accept one by default).
  Arg& refuses_hyphen_values();
  Arg& required();
  // Parsed as usual but left out of help and completion (a removed option kept for old scripts).
  Arg& hidden();
  // The default that help shows ("[default: false]"); the value itself is the field's own.
  Arg& shows_default(std::string_view text);
  // Completes as a file path.
  Arg& completes_as_path();
  // Required, but its absence is reported by the command after the parse (help shows it required).
  Arg& required_after_parse();
  CLI::Option* option() const { return opt_; }

 private:
  CLI::Option* opt_;
};

// Whether the parse met the option (for a check the command makes after the parse).
bool was_given(const CLI::Option* opt);

// The arguments of a list command whose options fill its query record straight: the output
// format, the project that scopes it (an explicit empty value bypasses the default project), and
// the query as the other options left it. The command sets what it computes (the project, times)
// on a copy.
//   struct TopicListArgs : cli::QueryArgs<TopicListQuery> { ...command, declare, run... };
template <class Query>
struct QueryArgs {
  FormatArgs format;
  std::optional<std::string> project_id;
  Query query;
};

// An option whose value, when not given, comes from an environment variable (a token kept out of
// shell history). Nothing is bound at parse time: the handler asks value(ctx).
struct EnvDefaulted {
  std::optional<std::string> given;
  std::string_view variable;
  // The option's value when given; else the variable's when it is set, valid UTF-8 and not blank
  // (returned as it is, untrimmed); else nullopt.
  std::optional<std::string> value(const Context& ctx) const;
};

// What a subcommand's declaration recorded besides its options.
struct DeclaredState {
  const std::optional<std::string>* project_id = nullptr;  // the scoping --project-id
  // Sets of options of which at least one must be given, each with its name.
  std::vector<std::pair<std::string, std::vector<const CLI::Option*>>> one_of;
};

// The option builders: every value kind the commands use, parsed at parse time, the last of
// repeated options kept. Value options take a value that begins with "-" unless marked.
class Declare {
 public:
  Declare(CLI::App& app, DeclaredState& state) : app_(app), state_(state) {}

  // --format table|json|csv, default table; refuses hyphen values.
  Arg format(FormatArgs& into);
  // One text value through `parser` (default: any UTF-8 text).
  Arg text(std::string_view name, std::optional<std::string>& into, std::string_view value_name, std::string_view help,
           TextParser parser = parse_text);
  // A time as the user typed it, any text: the handler reads it (records::parse_timestamp).
  Arg timestamp(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                std::string_view help);
  // The same two into a field of a request record, which keeps its value (empty) when the option
  // is absent: a list command's options fill its query record straight.
  Arg text(std::string_view name, std::string& into, std::string_view value_name, std::string_view help,
           TextParser parser = parse_text);
  Arg timestamp(std::string_view name, std::string& into, std::string_view value_name, std::string_view help);
  // A required positional; `value_name` is its name in usage ("RECORDING_ID").
  Arg positional(std::string_view value_name, std::string& into, std::string_view help, TextParser parser = parse_text);
  // A required positional signed 64-bit integer (a version number).
  Arg positional(std::string_view value_name, std::int64_t& into, std::string_view help);
  // One or more positionals.
  Arg positionals(std::string_view value_name, std::vector<std::string>& into, std::string_view help,
                  TextParser parser = parse_text);
  // The project option that scopes the command: parse_trimmed (an explicit empty value counts),
  // and the command writes the project-scope debug line.
  Arg project_id(std::optional<std::string>& into, std::string_view help = kProjectIdHelp);
  // --limit LIMIT through parse_list_limit; absent means kDefaultListLimit to the handler.
  Arg limit(std::optional<std::int64_t>& into, std::string_view help = kLimitHelp);
  // --offset OFFSET, a signed 64-bit integer from `min` (default: any).
  Arg offset(std::optional<std::int64_t>& into, std::string_view help,
             std::int64_t min = std::numeric_limits<std::int64_t>::min());
  // --offset OFFSET, an unsigned 64-bit integer up to `max`: a minus sign is refused as a digit
  // ("invalid digit found in string"), not as out of range.
  Arg offset(std::optional<std::uint64_t>& into, std::string_view help,
             std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
  // The same two into query fields, which keep their defaults (kDefaultListLimit, 0) when absent.
  Arg limit(std::int64_t& into, std::string_view help = kLimitHelp);
  Arg offset(std::int64_t& into, std::string_view help);
  // --sort-order SORT_ORDER through parse_non_blank, into a query field.
  Arg sort_order(std::string& into, std::string_view help = kSortOrderHelp);
  // --sort-by SORT_BY through parse_non_blank; the help names the fields.
  Arg sort_by(std::string& into, std::string_view help);
  Arg sort_by(std::optional<std::string>& into, std::string_view help);
  Arg sort_order(std::optional<std::string>& into, std::string_view help = kSortOrderHelp);
  // --cursor CURSOR through parse_trimmed.
  Arg cursor(std::optional<std::string>& into, std::string_view help = kCursorHelp);
  // Integers within [min, max] (default: the type's range).
  Arg i64(std::string_view name, std::optional<std::int64_t>& into, std::string_view value_name, std::string_view help,
          std::int64_t min = std::numeric_limits<std::int64_t>::min(),
          std::int64_t max = std::numeric_limits<std::int64_t>::max());
  Arg u64(std::string_view name, std::optional<std::uint64_t>& into, std::string_view value_name, std::string_view help,
          std::uint64_t min = 0, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
  Arg i32(std::string_view name, std::optional<std::int32_t>& into, std::string_view value_name, std::string_view help,
          std::int32_t min = std::numeric_limits<std::int32_t>::min(),
          std::int32_t max = std::numeric_limits<std::int32_t>::max());
  // A number of seconds through parse_non_negative_seconds.
  Arg seconds(std::string_view name, std::optional<double>& into, std::string_view value_name, std::string_view help);
  // Any finite decimal number (parse_f64); the handler judges its range.
  Arg f64(std::string_view name, std::optional<double>& into, std::string_view value_name, std::string_view help);
  // A boolean switch: bare means true, a value only after "=" (parse_bool), absent false.
  Arg flag(std::string_view name, bool& into, std::string_view value_name, std::string_view help);
  // The same, telling absent (nullopt) from an explicit false.
  Arg flag(std::string_view name, std::optional<bool>& into, std::string_view value_name, std::string_view help);
  // A plain flag: given means true; it takes no value at all.
  Arg plain_flag(std::string_view name, bool& into, std::string_view help);
  // Repeatable: every occurrence kept, in order.
  Arg list(std::string_view name, std::vector<std::string>& into, std::string_view value_name, std::string_view help,
           TextParser parser = parse_text);
  // Repeatable, each value read by a typed value parser, in order:
  //   d.list<cli::parse_event_type_custom_property>("--custom-property", into, "ID[:required]", "...");
  template <auto Parse, class T>
  Arg list(std::string_view name, std::vector<T>& into, std::string_view value_name, std::string_view help) {
    return stored_list(name, value_name, help, &checked_text<Parse>, &into, &store_parsed<Parse, T>);
  }
  // Repeatable, each value split at commas and each piece through `parser`, in order.
  Arg comma_list(std::string_view name, std::vector<std::string>& into, std::string_view value_name,
                 std::string_view help, TextParser parser = parse_text);
  // One of fixed values, compared exactly.
  Arg choice(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
             std::string_view help, std::vector<std::string> values);
  // The same as a required positional ("KEY").
  Arg choice_positional(std::string_view value_name, std::string& into, std::string_view help,
                        std::vector<std::string> values);
  // A file path: any bytes, completes as a path.
  Arg path(std::string_view name, std::optional<std::string>& into, std::string_view value_name, std::string_view help);
  // A text option whose value defaults from `variable` (cli::EnvDefaulted); the help text says
  // so if it should.
  Arg text_or_env(std::string_view name, EnvDefaulted& into, std::string_view variable, std::string_view value_name,
                  std::string_view help, TextParser parser = parse_text);
  // An option naming a file to read (cli/files.h): the value taken as raw bytes, completes as a
  // path.
  Arg file(std::string_view name, std::optional<std::string>& into, std::string_view value_name, std::string_view help);
  // The same as a required positional ("FILE").
  Arg file_positional(std::string_view value_name, std::string& into, std::string_view help);
  // At least one of `members` must be given: "one of --a or --b is required" after the parse.
  // (`name` documents the set; the options stay where they were declared, for help and
  // completion.)
  void require_one_of(std::string_view name, std::initializer_list<Arg> members);

 private:
  // The raw value once the typed parser accepts it; the parser reads it again when stored.
  template <auto Parse>
  static ValueResult<std::string> checked_text(std::string_view raw) {
    auto r = Parse(raw);
    if (!r) return qv::fail(std::move(r).error());
    return std::string(raw);
  }
  // Every value again through the typed parser, which accepted it at parse time.
  template <auto Parse, class T>
  static void store_parsed(void* into, const std::vector<std::string>& values) {
    auto& list = *static_cast<std::vector<T>*>(into);
    list.clear();
    for (const std::string& v : values) list.push_back(Parse(v).value());
  }
  // A plain function and its target, as LeafOps below: a command file instantiates only the thunk
  // store_parsed, and kit.cc wraps it for the parser once, where a std::function built here would
  // instantiate its machinery for every list type in every command file.
  Arg stored_list(std::string_view name, std::string_view value_name, std::string_view help, TextParser check,
                  void* into, void (*store)(void*, const std::vector<std::string>&));

  CLI::App& app_;
  DeclaredState& state_;
};

namespace detail {

class Leaf {
 public:
  virtual ~Leaf() = default;
  virtual Outcome run(const Context& ctx) = 0;
  // A local subcommand's outcome (it runs without a Runtime); nothing for a routed one.
  virtual std::optional<Outcome> run_local(const LocalContext& ctx) = 0;
  virtual std::optional<std::string> check() const = 0;
  virtual ProjectScope scope() const = 0;
  virtual std::optional<std::string> debug_preamble(const runtime::Runtime& rt) const = 0;
  // The parsed argument struct when it is of type `t`, else nullptr.
  virtual const void* args_if(const std::type_info& t) const = 0;
};

class Node {
 public:
  virtual ~Node() = default;
  // With `words` (CommandGroup::add_for), a subcommand that none of them names is added with its
  // name and help texts alone.
  virtual void add_to(CLI::App& parent, const std::vector<std::string>* words) = 0;
  // The leaf the parse chose below this node, or nullptr.
  virtual Leaf* chosen() = 0;
};

// What the kit needs of one argument type, as plain functions over its storage: the tree code
// itself is compiled once, in kit.cc, and each command file instantiates only these few thunks.
// The optional members are null when the type lacks them.
struct LeafOps {
  const CommandInfo* command;
  const std::type_info* type;
  void* (*create)();
  void (*destroy)(void* args);
  void (*declare)(void* args, Declare& d);
  Outcome (*run)(const void* args, const Context& ctx);  // null for a local subcommand
  std::optional<Outcome> (*run_local)(const void* args, const LocalContext& ctx);
  std::optional<std::string> (*check)(const void* args);
  void (*adjust_scope)(const void* args, ProjectScope& scope);
  std::optional<std::string> (*debug_preamble)(const void* args, const runtime::Runtime& rt);
};

template <class A>
concept IsGroupType = requires {
  typename A::subcommands;
};

template <class A>
const A& args_of(const void* args) {
  return *static_cast<const A*>(args);
}

template <class A>
inline constexpr LeafOps leaf_ops{
    &A::command,
    &typeid(A),
    []() -> void* { return new A{}; },
    [](void* args) { delete static_cast<A*>(args); },
    [](void* args, Declare& d) { static_cast<A*>(args)->declare(d); },
    [] {
      Outcome (*f)(const void*, const Context&) = nullptr;
      if constexpr (requires(const A& a, const Context& c) { a.run(c); }) {
        f = [](const void* args, const Context& ctx) { return args_of<A>(args).run(ctx); };
      }
      return f;
    }(),
    [] {
      std::optional<Outcome> (*f)(const void*, const LocalContext&) = nullptr;
      if constexpr (requires(const A& a, const LocalContext& c) { a.run_local(c); }) {
        f = [](const void* args, const LocalContext& ctx) -> std::optional<Outcome> {
          return args_of<A>(args).run_local(ctx);
        };
      }
      return f;
    }(),
    [] {
      std::optional<std::string> (*f)(const void*) = nullptr;
      if constexpr (requires(const A& a) { a.check(); }) {
        f = [](const void* args) -> std::optional<std::string> { return args_of<A>(args).check(); };
      }
      return f;
    }(),
    [] {
      void (*f)(const void*, ProjectScope&) = nullptr;
      if constexpr (requires(const A& a, ProjectScope& p) { a.adjust_scope(p); }) {
        f = [](const void* args, ProjectScope& scope) { args_of<A>(args).adjust_scope(scope); };
      }
      return f;
    }(),
    [] {
      std::optional<std::string> (*f)(const void*, const runtime::Runtime&) = nullptr;
      if constexpr (requires(const A& a, const runtime::Runtime& rt) { a.debug_preamble(rt); }) {
        f = [](const void* args, const runtime::Runtime& rt) -> std::optional<std::string> {
          return args_of<A>(args).debug_preamble(rt);
        };
      }
      return f;
    }(),
};

// The nodes of a leaf (`at_top`: the top-level command itself, declared on the app it is given)
// and of a nested group (kit.cc).
std::unique_ptr<Node> make_leaf(const LeafOps& ops, bool at_top = false);
std::unique_ptr<Node> make_group(const CommandInfo& command, std::vector<std::unique_ptr<Node>> children);

template <class A>
std::unique_ptr<Node> make_node();

template <class... S>
std::vector<std::unique_ptr<Node>> make_nodes(subcommands<S...>) {
  std::vector<std::unique_ptr<Node>> nodes;
  (nodes.push_back(make_node<S>()), ...);
  return nodes;
}

template <class A>
std::unique_ptr<Node> make_node() {
  if constexpr (IsGroupType<A>) {
    return make_group(A::command, make_nodes(typename A::subcommands{}));
  } else {
    return make_leaf(leaf_ops<A>);
  }
}

}  // namespace detail

// The CommandGroup of a typed group: adds every subcommand under the top-level command and runs
// the one the parse chose.
class KitGroup final : public CommandGroup {
 public:
  explicit KitGroup(std::vector<std::unique_ptr<detail::Node>> children) : children_(std::move(children)) {}
  void add_to(CLI::App& cmd) override;
  void add_for(CLI::App& cmd, const std::vector<std::string>& words) override;
  std::optional<std::string> finish(const CLI::App& cmd) override;
  Outcome run(const Context& ctx) override;
  std::optional<Outcome> run_local(const LocalContext& ctx) override;
  ProjectScope project_scope() const override;
  std::optional<std::string> debug_preamble(const runtime::Runtime& rt) const override;

  // The parsed arguments when the chosen subcommand is of type A, else nullptr (tests).
  template <class A>
  const A* chosen_args() const {
    return leaf_ != nullptr ? static_cast<const A*>(leaf_->args_if(typeid(A))) : nullptr;
  }

 private:
  std::vector<std::unique_ptr<detail::Node>> children_;
  detail::Leaf* leaf_ = nullptr;
};

template <class... S>
std::unique_ptr<CommandGroup> group() {
  return std::make_unique<KitGroup>(detail::make_nodes(subcommands<S...>{}));
}

// ---- what handlers share ----

// A top-level command that is itself the one subcommand type A.
template <class A>
std::unique_ptr<CommandGroup> command() {
  std::vector<std::unique_ptr<detail::Node>> only;
  only.push_back(detail::make_leaf(detail::leaf_ops<A>, true));
  return std::make_unique<KitGroup>(std::move(only));
}

// The project the command works in: the explicit --project-id (also when empty), else the
// runtime's default project.
std::string project_or_default(const std::optional<std::string>& project_id, const Context& ctx);
// The same for a command that cannot run without a project: refused with
// "--project-id is required when {doing}" when it is empty ("creating a dataset").
qv::Result<std::string, Outcome> required_project(const std::optional<std::string>& project_id, const Context& ctx,
                                                  std::string_view doing);

// The option's value when given and not empty: an empty --cursor or --description counts as absent.
inline std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  if (value && !value->empty()) return value;
  return std::nullopt;
}

// Every message helper below makes the outside text it is given safe for the terminal
// (output::escape_terminal_text); cli/message.h builds other lines the same way.
//
// "{label}: {error}\n" (e.g. "Failed to list recordings"), exit 1.
Outcome failure(std::string_view label, const api::ApiError& error);
// A resource as the server's not-found text names it and as the not-found line shows it, when the
// two differ: cli::Resource{"inbox notification token", "site notification token"}.
struct Resource {
  std::string_view matched;  // the words the server's text begins with, in any case
  std::string_view display;  // the line's name, its first letter made upper case
};
// A named resource's failure: "{Resource} not found: {id}\n" (the id as the user typed it) when
// the error is a not-found for `resource` ("recording" gives "Recording not found: "), else
// failure(label, error).
Outcome failure_for(std::string_view resource, const std::string& id, std::string_view label,
                    const api::ApiError& error);
// The same, matching `resource.matched` and showing `resource.display`.
Outcome failure_for(const Resource& resource, std::string_view id, std::string_view label, const api::ApiError& error);
// The same for an endpoint whose every 404 means the resource is missing, whatever the server's
// text says: not_found(resource, id) on any not-found, else failure(label, error).
Outcome not_found_any(std::string_view resource, std::string_view id, std::string_view label,
                      const api::ApiError& error);
// "{Resource} not found: {id}\n", exit 1: the not-found line of failure_for on its own.
Outcome not_found(std::string_view resource, std::string_view id);
// The text, escaped as one line, and a line feed on standard error, exit 1 (local checks before
// any request).
Outcome refusal(std::string_view text);

}  // namespace cli
