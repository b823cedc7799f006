/*
 * Builds a tree of CLI11 commands and runs the one the user chose. Each LeafNode owns an argument
 * object and lets its command declare options bound to it; GroupNode nests such nodes. KitGroup
 * adds the tree to the app before the parse; afterwards finish must come first, since it picks the
 * leaf that run, run_local, project_scope and debug_preamble pass their calls to. Declare and Arg
 * are thin wrappers over the option builders, and the closing functions build failure Outcomes
 * whose outside text is escaped for the terminal.
 */
#include "cli/kit.h"

#include <algorithm>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "cli/internal_fault.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "output.h"
#include "records/project_fallback.h"

namespace cli {

// Registered on both options, so the pair is refused whichever of them is looked at first.
Arg& Arg::excludes(Arg other) {
  opt_->excludes(other.opt_);
  other.opt_->excludes(opt_);
  return *this;
}

// One-way, unlike excludes: this option is refused without the other, while the other may stand
// alone.
Arg& Arg::needs(Arg other) {
  opt_->needs(other.opt_);
  return *this;
}

Arg& Arg::refuses_hyphen_values() {
  // The qualified name reaches the free function; unqualified, the call would find this member
  // itself. The same holds for hidden, completes_as_path and required_after_parse.
  cli::refuses_hyphen_values(opt_);
  return *this;
}

Arg& Arg::required() {
  opt_->required();
  return *this;
}

Arg& Arg::hidden() {
  cli::hidden(opt_);
  return *this;
}

// Changes only the text that help prints; the bound variable keeps its own initial value, so the
// two have to be kept in step by the caller.
Arg& Arg::shows_default(std::string_view text) {
  opt_->default_str(std::string(text));
  return *this;
}

Arg& Arg::completes_as_path() {
  cli::completes_as_path(opt_);
  return *this;
}

Arg& Arg::required_after_parse() {
  cli::required_after_parse(opt_);
  return *this;
}

// Goes by what the parse collected, not by the bound variable, so an option left at its default
// counts as not given.
bool was_given(const CLI::Option* opt) { return opt->count() > 0; }

namespace {
std::string str(std::string_view s) { return std::string(s); }
}  // namespace

Arg Declare::format(FormatArgs& into) {
  add_format_args(app_, into);
  // The option is fetched by name after the helper has run; CLI11 throws here if no "--format" was
  // declared by then.
  return Arg(app_.get_option("--format"));
}

Arg Declare::text(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                  std::string_view help, TextParser parser) {
  return Arg(add_text_option(app_, str(name), into, str(value_name), str(help), parser));
}

// The value stays a string, taken through parse_text; it is not converted to a time here.
Arg Declare::timestamp(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                       std::string_view help) {
  return text(name, into, value_name, help, parse_text);
}

Arg Declare::text(std::string_view name, std::string& into, std::string_view value_name, std::string_view help,
                  TextParser parser) {
  return Arg(add_text_option(app_, str(name), into, str(value_name), str(help), parser));
}

Arg Declare::timestamp(std::string_view name, std::string& into, std::string_view value_name, std::string_view help) {
  return text(name, into, value_name, help, parse_text);
}

Arg Declare::positional(std::string_view value_name, std::string& into, std::string_view help, TextParser parser) {
  return Arg(add_text_positional(app_, str(value_name), into, str(help), parser));
}

Arg Declare::positional(std::string_view value_name, std::int64_t& into, std::string_view help) {
  return Arg(add_i64_positional(app_, str(value_name), into, str(help)));
}

Arg Declare::positionals(std::string_view value_name, std::vector<std::string>& into, std::string_view help,
                         TextParser parser) {
  return Arg(add_text_list_positional(app_, str(value_name), into, str(help), parser));
}

Arg Declare::project_id(std::optional<std::string>& into, std::string_view help) {
  // Keeps the address of the bound variable, not its value, because the value arrives only with
  // the parse; LeafNode::scope reads it later. The variable must live as long as the state, and a
  // second call would replace the first.
  state_.project_id = &into;
  return Arg(marks_project_scope(add_text_option(app_, "--project-id", into, "PROJECT_ID", str(help), parse_trimmed)));
}

Arg Declare::limit(std::optional<std::int64_t>& into, std::string_view help) {
  return Arg(add_limit_option(app_, "--limit", into, "LIMIT", str(help)));
}

Arg Declare::offset(std::optional<std::int64_t>& into, std::string_view help, std::int64_t min) {
  return i64("--offset", into, "OFFSET", help, min);
}

Arg Declare::offset(std::optional<std::uint64_t>& into, std::string_view help, std::uint64_t max) {
  return u64("--offset", into, "OFFSET", help, 0, max);
}

Arg Declare::limit(std::int64_t& into, std::string_view help) {
  return Arg(add_limit_option(app_, "--limit", into, "LIMIT", str(help)));
}

Arg Declare::offset(std::int64_t& into, std::string_view help) {
  // The whole int64 range is passed as bounds, negative values included, where the optional forms
  // take a bound from the caller.
  return Arg(add_i64_option(app_, "--offset", into, "OFFSET", str(help), std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max()));
}

Arg Declare::sort_order(std::string& into, std::string_view help) {
  return text("--sort-order", into, "SORT_ORDER", help, parse_non_blank);
}

Arg Declare::sort_order(std::optional<std::string>& into, std::string_view help) {
  return text("--sort-order", into, "SORT_ORDER", help, parse_non_blank);
}

Arg Declare::sort_by(std::string& into, std::string_view help) {
  return text("--sort-by", into, "SORT_BY", help, parse_non_blank);
}

Arg Declare::sort_by(std::optional<std::string>& into, std::string_view help) {
  return text("--sort-by", into, "SORT_BY", help, parse_non_blank);
}

Arg Declare::cursor(std::optional<std::string>& into, std::string_view help) {
  return text("--cursor", into, "CURSOR", help, parse_trimmed);
}

Arg Declare::i64(std::string_view name, std::optional<std::int64_t>& into, std::string_view value_name,
                 std::string_view help, std::int64_t min, std::int64_t max) {
  return Arg(add_i64_option(app_, str(name), into, str(value_name), str(help), min, max));
}

Arg Declare::u64(std::string_view name, std::optional<std::uint64_t>& into, std::string_view value_name,
                 std::string_view help, std::uint64_t min, std::uint64_t max) {
  return Arg(add_u64_option(app_, str(name), into, str(value_name), str(help), min, max));
}

Arg Declare::i32(std::string_view name, std::optional<std::int32_t>& into, std::string_view value_name,
                 std::string_view help, std::int32_t min, std::int32_t max) {
  return Arg(add_i32_option(app_, str(name), into, str(value_name), str(help), min, max));
}

Arg Declare::seconds(std::string_view name, std::optional<double>& into, std::string_view value_name,
                     std::string_view help) {
  return Arg(add_seconds_option(app_, str(name), into, str(value_name), str(help)));
}

Arg Declare::f64(std::string_view name, std::optional<double>& into, std::string_view value_name,
                 std::string_view help) {
  return Arg(add_double_option(app_, str(name), into, str(value_name), str(help), parse_f64));
}

Arg Declare::flag(std::string_view name, bool& into, std::string_view value_name, std::string_view help) {
  return Arg(add_bool_flag(app_, str(name), into, str(value_name), str(help)));
}

Arg Declare::flag(std::string_view name, std::optional<bool>& into, std::string_view value_name,
                  std::string_view help) {
  return Arg(add_bool_flag(app_, str(name), into, str(value_name), str(help)));
}

Arg Declare::plain_flag(std::string_view name, bool& into, std::string_view help) {
  return Arg(add_flag(app_, str(name), into, str(help)));
}

Arg Declare::list(std::string_view name, std::vector<std::string>& into, std::string_view value_name,
                  std::string_view help, TextParser parser) {
  return Arg(add_text_list_option(app_, str(name), into, str(value_name), str(help), parser));
}

// The typed target is hidden behind a void pointer, and store is the plain function that knows its
// real type, so one body serves lists of different element types. The lambda copies both pointers,
// so the target has to outlive the parse.
Arg Declare::stored_list(std::string_view name, std::string_view value_name, std::string_view help, TextParser check,
                         void* into, void (*store)(void*, const std::vector<std::string>&)) {
  return Arg(add_list_option(
      app_, str(name), [into, store](const std::vector<std::string>& values) { store(into, values); }, str(value_name),
      str(help), check));
}

Arg Declare::comma_list(std::string_view name, std::vector<std::string>& into, std::string_view value_name,
                        std::string_view help, TextParser parser) {
  return Arg(add_comma_list_option(app_, str(name), into, str(value_name), str(help), parser));
}

Arg Declare::choice(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                    std::string_view help, std::vector<std::string> values) {
  return Arg(add_choice_option(app_, str(name), into, str(value_name), str(help), std::move(values)));
}

Arg Declare::choice_positional(std::string_view value_name, std::string& into, std::string_view help,
                               std::vector<std::string> values) {
  // CLI11 treats a name without leading dashes as a positional, so the value name serves as the
  // option name too.
  return Arg(add_choice_option(app_, str(value_name), into, str(value_name), str(help), std::move(values)));
}

Arg Declare::path(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                  std::string_view help) {
  return Arg(add_path_option(app_, str(name), into, str(value_name), str(help)));
}

void Declare::require_one_of(std::string_view name, std::initializer_list<Arg> members) {
  // Checked after the parse rather than with a CLI11 option group, which would take the options
  // out of their command's help, in its declaration order, and out of completion.
  std::vector<const CLI::Option*> options;
  // Only pointers are kept; the options belong to the CLI11 app, which must still exist when
  // missing_one_of reads their counts. One given member satisfies the set, and several together
  // are not refused by it.
  for (const Arg& a : members) options.push_back(a.option());
  state_.one_of.emplace_back(str(name), std::move(options));
}

namespace detail {

namespace {

// The parent owns the new subcommand, so the reference is good for as long as the parent is.
// Without a long description the short one stands alone.
CLI::App& add_command(CLI::App& parent, const CommandInfo& info) {
  CLI::App* app = parent.add_subcommand(str(info.name), str(info.about));
  if (!info.long_about.empty()) set_long_about(*app, str(info.long_about));
  return *app;
}

// Whether a parse of `words` may choose the subcommand `info`: always, without words.
bool may_choose(const CommandInfo& info, const std::vector<std::string>* words) {
  // The name is looked for anywhere among the words, whatever its role. For the words "get --name
  // list", both get and list match, although list is only a value: the cost is one command
  // declared in full without need.
  return words == nullptr || std::find(words->begin(), words->end(), info.name) != words->end();
}

// The refusal of a required set of options of which none was given.
std::optional<std::string> missing_one_of(const DeclaredState& state) {
  // Sets are checked in the order they were declared, and the first one with nothing given is
  // reported.
  for (const auto& [name, options] : state.one_of) {
    std::vector<std::string> forms;
    bool given = false;
    for (const CLI::Option* opt : options) {
      given = given || opt->count() > 0;
      // Every form is collected even after a given option is found, since the message lists the
      // whole set: forms F1 and F2 of a set named TARGET end it with "F1 | F2 (TARGET)".
      forms.push_back(usage_form(*opt));
    }
    if (!given) {
      return fmt::format("the following required arguments were not provided: {} ({})", fmt::join(forms, " | "), name);
    }
  }
  return std::nullopt;
}

// One command: its place in the tree and, once chosen, the thing that runs. The argument object
// comes from ops.create and goes back through ops.destroy, so copying is off; two owners would
// destroy it twice. The ops are held by reference and must outlive the node, and the node must
// outlive the parse, because declared options write into its arguments.
class LeafNode final : public Node, public Leaf {
 public:
  LeafNode(const LeafOps& ops, bool at_top) : ops_(ops), at_top_(at_top), args_(ops.create()) {}
  ~LeafNode() override { ops_.destroy(args_); }
  LeafNode(const LeafNode&) = delete;
  LeafNode& operator=(const LeafNode&) = delete;

  void add_to(CLI::App& parent, const std::vector<std::string>* words) override {
    // A command that the words cannot choose gets just its name and description, enough for the
    // parent's help. Its options are not declared and app_ stays null, so chosen passes it over.
    if (!at_top_ && !may_choose(*ops_.command, words)) {
      (void)add_command(parent, *ops_.command);
      return;
    }
    // At the top there is no subcommand: the options go directly on the parent.
    app_ = at_top_ ? &parent : &add_command(parent, *ops_.command);
    Declare d(*app_, state_);
    ops_.declare(args_, d);
  }
  // A top leaf has no subcommand whose parse could be asked about, so it answers for itself each
  // time. The null test covers commands added by name only.
  Leaf* chosen() override { return at_top_ || (app_ != nullptr && app_->parsed()) ? this : nullptr; }
  Outcome run(const Context& ctx) override {
    // A local subcommand never reaches the router; one that does is a fault of the main task.
    if (ops_.run == nullptr) unreachable("handled before API dispatch");
    return ops_.run(args_, ctx);
  }
  // Absent means that the command has no local form; a local run that fails still comes back as an
  // Outcome.
  std::optional<Outcome> run_local(const LocalContext& ctx) override {
    if (ops_.run_local == nullptr) return std::nullopt;
    return ops_.run_local(args_, ctx);
  }
  // Required sets come first, so the command's own check can count on each set having at least one
  // option given. Absent means the arguments are accepted.
  std::optional<std::string> check() const override {
    if (auto missing = missing_one_of(state_)) return missing;
    if (ops_.check == nullptr) return std::nullopt;
    return ops_.check(args_);
  }
  ProjectScope scope() const override {
    ProjectScope s;
    if (state_.project_id != nullptr) s.project_id = *state_.project_id;
    // Runs last, so the command can replace what the project option gave.
    if (ops_.adjust_scope != nullptr) ops_.adjust_scope(args_, s);
    return s;
  }
  std::optional<std::string> debug_preamble(const runtime::Runtime& rt) const override {
    if (ops_.debug_preamble == nullptr) return std::nullopt;
    return ops_.debug_preamble(args_, rt);
  }
  // Guards the untyped pointer: it is handed out only when the requested type is exactly the one
  // the ops name, and a base class of it gives null.
  const void* args_if(const std::type_info& t) const override { return t == *ops_.type ? args_ : nullptr; }

 private:
  const LeafOps& ops_;
  bool at_top_;
  void* args_;
  DeclaredState state_;
  CLI::App* app_ = nullptr;
};

// Owns its children, while the command description is only referenced and must outlive the node.
class GroupNode final : public Node {
 public:
  GroupNode(const CommandInfo& command, std::vector<std::unique_ptr<Node>> children)
      : command_(command), children_(std::move(children)) {}
  void add_to(CLI::App& parent, const std::vector<std::string>* words) override {
    CLI::App& app = add_command(parent, command_);
    // The group is already added by now, so help still lists it; only its children are skipped
    // when the words do not name it.
    if (!may_choose(command_, words)) return;
    for (auto& child : children_) child->add_to(app, words);
  }
  Leaf* chosen() override {
    // Depth first, in the order the children were given; the first chosen leaf ends the search.
    for (auto& child : children_) {
      if (Leaf* leaf = child->chosen()) return leaf;
    }
    return nullptr;
  }

 private:
  const CommandInfo& command_;
  std::vector<std::unique_ptr<Node>> children_;
};

}  // namespace

std::unique_ptr<Node> make_leaf(const LeafOps& ops, bool at_top) { return std::make_unique<LeafNode>(ops, at_top); }

std::unique_ptr<Node> make_group(const CommandInfo& command, std::vector<std::unique_ptr<Node>> children) {
  return std::make_unique<GroupNode>(command, std::move(children));
}

}  // namespace detail

void KitGroup::add_to(CLI::App& cmd) {
  // Null words turn the pruning off, so the whole tree is declared.
  for (auto& child : children_) child->add_to(cmd, nullptr);
}

void KitGroup::add_for(CLI::App& cmd, const std::vector<std::string>& words) {
  // The nodes use the words only during this call and keep no pointer to them.
  for (auto& child : children_) child->add_to(cmd, &words);
}

// Must run after the parse and before run. A returned text is the reason for refusing the command
// line; absent means the command may go ahead.
std::optional<std::string> KitGroup::finish(const CLI::App&) {
  leaf_ = nullptr;
  for (auto& child : children_) {
    if ((leaf_ = child->chosen()) != nullptr) break;
  }
  // The tree refuses a group without its subcommand before this runs.
  if (leaf_ == nullptr) return std::string("a subcommand is required but one was not provided");
  return leaf_->check();
}

// Needs a leaf picked by finish. The calls below also work without one and then give an empty
// answer.
Outcome KitGroup::run(const Context& ctx) { return leaf_->run(ctx); }

std::optional<Outcome> KitGroup::run_local(const LocalContext& ctx) {
  return leaf_ != nullptr ? leaf_->run_local(ctx) : std::nullopt;
}

ProjectScope KitGroup::project_scope() const { return leaf_ != nullptr ? leaf_->scope() : ProjectScope{}; }

std::optional<std::string> KitGroup::debug_preamble(const runtime::Runtime& rt) const {
  return leaf_ != nullptr ? leaf_->debug_preamble(rt) : std::nullopt;
}

std::string project_or_default(const std::optional<std::string>& project_id, const Context& ctx) {
  return records::ProjectFallback::or_project(project_id, ctx.default_project_id());
}

// An empty project counts as none, whether it came from the option or the default. With doing as
// "listing runs", the refusal reads "--project-id is required when listing runs".
qv::Result<std::string, Outcome> required_project(const std::optional<std::string>& project_id, const Context& ctx,
                                                  std::string_view doing) {
  std::string project = project_or_default(project_id, ctx);
  if (project.empty()) return qv::fail(refusal(fmt::format("--project-id is required when {}", doing)));
  return project;
}

// The id appears twice in different forms: escaped in the sentence, and made a shell argument
// before escaping in the delete command, so that the command can be copied. The numbered
// placeholders follow the argument order below.
Outcome secret_missing(std::string_view kind, std::string_view group, std::string_view id) {
  return Outcome::failure(fmt::format(
      "{0} {1} was created, but the response did not include its value. Delete it with `quorvane {2} delete {3}` "
      "and try again.\n",
      kind, output::escape_terminal_text(id), group, output::escape_terminal_text(output::shell_positional(id))));
}

// Stores what secret_not_delivered needs to name the record and its delete command. The fields go
// in as kind, id, group, unlike the parameter order here; swapping the last two would produce a
// wrong delete command.
void carry_secret(Outcome& shown, std::string_view kind, std::string_view group, std::string_view id) {
  // A record that failed to render holds no secret on stdout.
  if (shown.exit_code == 0) shown.shown_once = qv::ShownOnce{std::string(kind), std::string(id), std::string(group)};
}

void note_secret_shown_once(Outcome& shown, std::string_view kind, std::string_view group, std::string_view id) {
  carry_secret(shown, kind, group, id);
  // A failed Outcome keeps its own error text; on success the note replaces whatever stderr_text
  // held.
  if (shown.exit_code == 0)
    shown.stderr_text = fmt::format("{} created. Save the token now; it is not shown again.\n", kind);
}

// The counterpart of secret_missing for a value that did arrive but could not be handed on. The
// reason takes placeholder 3, which moves the shell form of the id to 4.
std::string secret_not_delivered(const qv::ShownOnce& secret, std::string_view reason) {
  return fmt::format(
      "{0} {1} was created, but its value was not delivered: {3}. Delete it with `quorvane {2} delete {4}` and "
      "try again.\n",
      secret.kind, output::escape_terminal_text(secret.id), secret.group, output::escape_terminal_text(reason),
      output::escape_terminal_text(output::shell_positional(secret.id)));
}

Outcome failure(std::string_view label, const api::ApiError& error) {
  return Outcome::failure(
      fmt::format("{}: {}\n", output::escape_terminal_text(label), output::escape_terminal_text(error.text())));
}

Outcome failure_for(std::string_view resource, const std::string& id, std::string_view label,
                    const api::ApiError& error) {
  // One word serves both for matching the error and for display.
  return failure_for(Resource{resource, resource}, id, label, error);
}

Outcome failure_for(const Resource& resource, std::string_view id, std::string_view label, const api::ApiError& error) {
  // Only a not-found error about this very resource becomes the short message. If a different
  // resource was missing, the labelled failure keeps the error's text, so the id is not wrongly
  // blamed.
  if (!error.is_not_found_for(resource.matched)) return failure(label, error);
  return not_found(resource.display, id);
}

Outcome not_found_any(std::string_view resource, std::string_view id, std::string_view label,
                      const api::ApiError& error) {
  // Looser than failure_for: a not-found error counts whatever resource it names.
  if (!is_not_found(error)) return failure(label, error);
  return not_found(resource, id);
}

Outcome not_found(std::string_view resource, std::string_view id) {
  std::string name(resource);
  // Raises only an ASCII lower-case first letter, independent of locale: "dataset" gives "Dataset
  // not found: ...". An empty name or another first character is left alone.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return Outcome::failure(fmt::format("{} not found: {}\n", name, output::escape_terminal_text(id)));
}

Outcome refusal(std::string_view text) {
  // The newline is added outside the escaping, so it stays a real line end.
  return Outcome::failure(fmt::format("{}\n", output::escape_terminal_text(text)));
}

}  // namespace cli
