#include "shell/tree.h"

#include <algorithm>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "base/utf8.h"
#include "cli/args.h"
#include "cli/values.h"
#include "output.h"
#include "shell/registry.h"

namespace cli {
namespace {

constexpr const char* kHelpAbout = "Print help";
constexpr const char* kHelpCommandAbout = "Show the help of this command or of the given subcommand";

// A top-level command whose module is not built yet: it takes any arguments and says so.
class UnavailableCommand final : public CommandGroup {
 public:
  explicit UnavailableCommand(std::string name) : name_(std::move(name)) {}
  void add_to(CLI::App& cmd) override {
    // Everything after the name is kept here rather than handed back to the root.
    cmd.fallthrough(false);
    cmd.allow_extras();
    cmd.prefix_command();
  }
  Outcome run(const Context&) override { return answer(); }
  std::optional<Outcome> run_local(const LocalContext&) override { return answer(); }

 private:
  Outcome answer() const { return Outcome::failure(fmt::format("`quorvane {}` is not available yet\n", name_)); }
  std::string name_;
};

std::string error_text(const std::string& message) { return message + "\nRun with --help for more information.\n"; }

std::vector<const CLI::App*> visible_subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

bool has_subcommands(const CLI::App& app) { return !visible_subcommands(app).empty(); }

// The deepest command the parse selected.
CLI::App* selected_leaf(CLI::App& root) {
  CLI::App* app = &root;
  for (;;) {
    auto subs = app->get_subcommands();
    if (subs.empty()) return app;
    app = subs.front();
  }
}

bool is_help_option(const CLI::App& app, const CLI::Option* opt) {
  return opt == app.get_help_ptr() || opt == app.get_help_all_ptr();
}

std::string option_left(const CLI::Option& opt) {
  if (opt.get_positional()) return usage_form(opt);
  std::vector<std::string> names;
  for (const auto& s : opt.get_snames()) names.push_back("-" + s);
  for (const auto& l : opt.get_lnames()) names.push_back("--" + l);
  std::string left = fmt::format("{}", fmt::join(names, ", "));
  if (is_bool_flag(opt)) return fmt::format("{}[=<{}>]", left, opt.get_type_name());
  if (opt.get_expected_max() == 0 || opt.get_type_name().empty()) return left;
  return fmt::format("{} <{}>", left, opt.get_type_name());
}

std::string option_right(const CLI::Option& opt) {
  std::string text = opt.get_description();
  auto add = [&text](const std::string& s) {
    if (!text.empty()) text += ' ';
    text += s;
  };
  if (!opt.get_default_str().empty()) add(fmt::format("[default: {}]", opt.get_default_str()));
  const auto values = possible_values(opt);
  if (!values.empty()) add(fmt::format("[possible values: {}]", fmt::join(values, ", ")));
  return text;
}

struct Row {
  std::string left;
  std::string right;
};

std::string usage_line(const CLI::App& app) {
  std::string usage = command_path(app) + " [OPTIONS]";
  for (const CLI::Option* opt : app.get_options()) {
    if (!opt->get_positional()) continue;
    const bool many = opt->get_expected_max() > 1;
    const std::string name = "<" + opt->get_name(true) + ">" + (many ? "..." : "");
    usage += shows_as_required(*opt) ? " " + name : " [" + name + "]";
  }
  if (has_subcommands(app)) usage += app.get_parent() == nullptr ? " [COMMAND]" : " <COMMAND>";
  return usage;
}

}  // namespace

std::string command_path(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* a = &app; a != nullptr; a = a->get_parent()) names.push_back(a->get_name());
  std::reverse(names.begin(), names.end());
  return fmt::format("{}", fmt::join(names, " "));
}

bool is_help_command(const CLI::App& app) { return app.get_parent() != nullptr && app.get_name() == kHelpCommand; }

std::string render_help(const CLI::App& app, bool long_form) {
  std::vector<std::pair<std::string, std::vector<Row>>> sections;

  std::vector<Row> commands;
  for (const CLI::App* sub : visible_subcommands(app)) {
    commands.push_back({sub->get_name(), sub->get_description()});
  }
  if (!commands.empty()) sections.emplace_back("Commands:", std::move(commands));

  std::vector<Row> arguments;
  std::vector<Row> options;
  for (const CLI::Option* opt : app.get_options()) {
    if (is_help_option(app, opt) || is_hidden(*opt)) continue;
    (opt->get_positional() ? arguments : options).push_back({option_left(*opt), option_right(*opt)});
  }
  options.push_back({"-h, --help", kHelpAbout});
  if (!arguments.empty()) sections.emplace_back("Arguments:", std::move(arguments));
  sections.emplace_back("Options:", std::move(options));

  // Global options are accepted at any depth, so every command's help lists them.
  const CLI::App* root = &app;
  while (root->get_parent() != nullptr) root = root->get_parent();
  if (root != &app) {
    std::vector<Row> globals;
    for (const CLI::Option* opt : root->get_options()) {
      if (is_help_option(*root, opt) || opt->get_positional()) continue;
      globals.push_back({option_left(*opt), option_right(*opt)});
    }
    if (!globals.empty()) sections.emplace_back("Global options:", std::move(globals));
  }

  std::size_t width = 0;
  for (const auto& [title, rows] : sections) {
    for (const auto& r : rows) width = std::max(width, r.left.size());
  }

  std::string out;
  const std::string about = long_form && !long_about(app).empty() ? long_about(app) : app.get_description();
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + usage_line(app) + "\n";
  for (const auto& [title, rows] : sections) {
    out += "\n" + title + "\n";
    for (const auto& r : rows) {
      if (r.right.empty()) {
        out += fmt::format("  {}\n", r.left);
      } else {
        out += fmt::format("  {:<{}}  {}\n", r.left, width, r.right);
      }
    }
  }
  return out;
}

CommandTree::CommandTree(std::span<const TopLevelCommand> commands, std::optional<std::string_view> only,
                         const std::vector<std::string>* words)
    : root_(std::make_unique<CLI::App>(std::string(kRootAbout), std::string(kProgramName))) {
  CLI::App& root = *root_;
  // Set before any option exists: options and subcommands copy these defaults when created.
  root.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  root.set_help_flag("--help", kHelpAbout);
  // CLI11 has one help flag; -h is its "all" flag here so that -h and --help can differ.
  root.set_help_all_flag("-h", kHelpAbout);
  // Global options are declared once on the root and accepted below any subcommand.
  root.fallthrough();

  // A root option that takes a value takes the next word (so "--client-id -x" sets the client id;
  // --config refuses a word beginning with "-"), except a word that names a top-level command:
  // that is the command, and the option lacks its value ("--client-id version" is an error).
  // --debug takes no separate word at all, so "--debug episodes" runs episodes.
  add_text_option(root, "--client-id", globals_.client_id, "CLIENT_ID", "Quorvane client ID");
  refuses_hyphen_values(add_path_option(root, "--config", globals_.config, "CONFIG", "Config file"));
  add_bool_flag(root, "--debug", globals_.debug, "DEBUG",
                "Print debug diagnostics, including HTTP requests, to stderr");

  for (const TopLevelCommand& entry : commands) {
    if (only && *only != entry.name) continue;
    CLI::App* cmd = root.add_subcommand(std::string(entry.name), std::string(entry.about));
    if (!entry.long_about.empty()) set_long_about(*cmd, std::string(entry.long_about));
    std::unique_ptr<CommandGroup> group =
        entry.make != nullptr ? entry.make() : std::make_unique<UnavailableCommand>(std::string(entry.name));
    if (only && words != nullptr) {
      group->add_for(*cmd, *words);
    } else {
      group->add_to(*cmd);
    }
    groups_.emplace_back(cmd, std::move(group));
  }
  finalize(root);
}

CommandTree::~CommandTree() = default;

std::optional<std::string> CommandTree::command_to_build(const std::vector<std::string>& given,
                                                         std::span<const TopLevelCommand> commands) {
  auto named = [&](const std::string& word) {
    for (const TopLevelCommand& c : commands) {
      if (c.name == word) return true;
    }
    return false;
  };
  bool after_help = false;
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& a = given[i];
    if (a == "--client-id" || a == "--config") {
      // The value is the next word, unless that names a command (an error the whole tree words).
      if (i + 1 >= given.size() || named(given[i + 1])) return std::nullopt;
      ++i;
      continue;
    }
    if (a == "--debug" || a.rfind("--client-id=", 0) == 0 || a.rfind("--config=", 0) == 0 ||
        a.rfind("--debug=", 0) == 0)
      continue;
    if (!after_help && a == kHelpCommand) {
      after_help = true;
      continue;
    }
    // Completion scripts list every command; anything else here is for the whole tree to judge.
    if (!named(a) || a == "completion") return std::nullopt;
    return a;
  }
  return std::nullopt;
}

void CommandTree::finalize(CLI::App& app) {
  const std::vector<CLI::App*> subs = app.get_subcommands([](CLI::App*) { return true; });
  if (subs.empty()) return;
  for (CLI::App* sub : subs) finalize(*sub);

  // One subcommand per command; whether one is required is checked after the parse, where a
  // bare group can show its help instead of an error.
  app.require_subcommand(0, 1);
  const CLI::App* self = &app;
  bare_[self] = false;
  app.preparse_callback([this, self](std::size_t remaining) { bare_[self] = remaining == 0; });

  CLI::App* help = app.add_subcommand(std::string(kHelpCommand), kHelpCommandAbout);
  help->add_option("COMMAND", "The subcommand whose help to show")
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->allow_extra_args()
      ->type_name("COMMAND")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

namespace {

// The option that `word` ("--config", "-p") names where `app` is being parsed: an option of
// `app` or of a command above it (their options fall through), or nullptr.
const CLI::Option* option_in_scope(const CLI::App* app, const std::string& word) {
  for (; app != nullptr; app = app->get_parent()) {
    const CLI::Option* opt = app->get_option_no_throw(word);
    if (opt != nullptr && !opt->get_positional()) return opt;
  }
  return nullptr;
}

const CLI::App* subcommand_named(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : visible_subcommands(app)) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

std::string unexpected_text(const std::vector<std::string>& words) {
  // A word that would not show as itself on a terminal is shown quoted, with escapes.
  std::vector<std::string> shown;
  for (const std::string& w : words) {
    shown.push_back(qv::utf8::valid(w) && output::escape_terminal_text(w) == w ? w : quoted_form(w));
  }
  return fmt::format("The following argument{} not expected: {}", words.size() == 1 ? " was" : "s were",
                     fmt::join(shown, " "));
}

// The words that the first command refusing extra words was left with, in the order given.
std::vector<std::string> left_over(const CLI::App& app) {
  if (!app.get_allow_extras() && !app.get_prefix_command() && app.remaining_size() > 0) {
    return app.remaining(false);
  }
  for (const CLI::App* sub : app.get_subcommands()) {
    auto words = left_over(*sub);
    if (!words.empty()) return words;
  }
  return {};
}

}  // namespace

namespace {
bool has_hyphen_refusing_positional(const CLI::App& app) {
  for (const CLI::Option* o : app.get_options()) {
    if (o->get_positional() && !accepts_hyphen_values(*o)) return true;
  }
  return false;
}
}  // namespace

qv::Result<std::vector<std::string>, std::string> CommandTree::prepare(const std::vector<std::string>& given) const {
  // Follows the commands as CLI11 will, for what CLI11 gets wrong about option values:
  // - it reads "--name=" as "--name" and takes the next word as the value, where an empty value
  //   attached with "=" is meant;
  // - it reads "=" followed by nothing or by "{}" as the bare flag, where a boolean option has no
  //   such spelling and a plain flag takes no value;
  // - it takes the next word as the value whatever it is, where some options refuse a value
  //   that begins with "-".
  std::vector<std::string> args;
  if (given.empty()) return args;
  args.push_back(given[0]);
  const CLI::App* at = root_.get();
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& a = given[i];
    // After "--" every word is a positional; a command that takes everything parses its own.
    if (a == "--" || at->get_prefix_command()) {
      args.insert(args.end(), given.begin() + static_cast<std::ptrdiff_t>(i), given.end());
      break;
    }
    const bool is_long = a.size() > 2 && a.rfind("--", 0) == 0;
    const bool is_short = a.size() == 2 && a[0] == '-' && a[1] != '-';
    // A word such as "-1" is not taken as a positional that refuses hyphen values: a negative
    // number there must follow "--".
    if (a.size() > 1 && a[0] == '-' && option_in_scope(at, a.substr(0, a.find('='))) == nullptr &&
        has_hyphen_refusing_positional(*at)) {
      return qv::fail(fmt::format(
          "The following argument was not expected: {}; put -- before a value that begins with '-'", quoted_form(a)));
    }
    if (!is_long && !is_short) {
      if (const CLI::App* sub = subcommand_named(*at, a)) at = sub;
      args.push_back(a);
      continue;
    }
    const std::size_t eq = is_long ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const CLI::Option* opt = option_in_scope(at, name);
    if (opt == nullptr) {
      args.push_back(a);
      continue;
    }
    const bool flag = is_bool_flag(*opt) || is_plain_flag(*opt);
    if (eq != std::string::npos) {
      const std::string value = a.substr(eq + 1);
      if (flag && (value.empty() || value == "{}")) return qv::fail(flag_value_error(*opt, value));
      args.push_back(value.empty() && opt->get_expected_max() > 0 ? name : a);
      if (value.empty() && opt->get_expected_max() > 0) args.emplace_back();
      continue;
    }
    args.push_back(a);
    if (flag || opt->get_expected_max() == 0 || i + 1 >= given.size()) continue;
    const std::string& value = given[i + 1];
    // At the root a top-level command's name is always that command, never an option's value.
    const bool names_command = at == root_.get() && value != kHelpCommand && subcommand_named(*at, value) != nullptr;
    if (names_command || (!accepts_hyphen_values(*opt) && value.size() > 1 && value[0] == '-')) {
      return qv::fail(
          std::string(CLI::ArgumentMismatch::TypedAtLeast(opt->get_name(), 1, opt->get_type_name()).what()));
    }
    args.push_back(value);
    ++i;
  }
  return args;
}

qv::Result<Cli, ParseFailure> CommandTree::parse(const std::vector<std::string>& given) {
  CLI::App& root = *root_;
  auto prepared = prepare(given);
  if (!prepared.ok()) return qv::fail(ParseFailure{false, error_text(prepared.error())});
  const std::vector<std::string>& args = prepared.value();
  std::vector<std::string> reversed;
  if (args.size() > 1) reversed.assign(args.rbegin(), args.rend() - 1);
  try {
    root.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return qv::fail(ParseFailure{true, render_help(*selected_leaf(root), true)});
  } catch (const CLI::CallForAllHelp&) {
    return qv::fail(ParseFailure{true, render_help(*selected_leaf(root), false)});
  } catch (const CLI::ExtrasError& e) {
    // CLI11 lists the words last to first.
    const auto words = left_over(root);
    return qv::fail(ParseFailure{false, error_text(words.empty() ? e.what() : unexpected_text(words))});
  } catch (const CLI::RequiredError& e) {
    // A word that no argument took ("config set project-id -x") is named rather than reported
    // as the argument it left missing.
    const auto words = left_over(root);
    return qv::fail(ParseFailure{false, error_text(words.empty() ? e.what() : unexpected_text(words))});
  } catch (const CLI::ParseError& e) {
    return qv::fail(ParseFailure{false, error_text(e.what())});
  }

  // CLI11 stops, without an error, at a command name that follows "--" where no positional can
  // take it; whatever it left unread is an unexpected argument.
  if (!reversed.empty()) {
    return qv::fail(
        ParseFailure{false, error_text(unexpected_text(std::vector<std::string>(reversed.rbegin(), reversed.rend())))});
  }

  CLI::App* leaf = selected_leaf(root);
  if (is_help_command(*leaf)) {
    const CLI::App* target = leaf->get_parent();
    for (const std::string& word : leaf->get_option("COMMAND")->results()) {
      const CLI::App* next = nullptr;
      for (const CLI::App* sub : visible_subcommands(*target)) {
        if (sub->get_name() == word) next = sub;
      }
      if (next == nullptr) {
        return qv::fail(ParseFailure{false, error_text(fmt::format("unrecognized subcommand {} for '{}'",
                                                                   quoted_form(word), command_path(*target)))});
      }
      target = next;
    }
    return qv::fail(ParseFailure{true, render_help(*target, true)});
  }
  if (leaf != &root && has_subcommands(*leaf)) {
    if (bare_[leaf]) return qv::fail(ParseFailure{false, render_help(*leaf, true)});
    return qv::fail(ParseFailure{false, error_text(fmt::format("'{}' requires a subcommand", command_path(*leaf)))});
  }

  Cli cli;
  cli.client_id = globals_.client_id;
  cli.config = globals_.config;
  cli.debug = globals_.debug;
  auto selected = root.get_subcommands();
  if (!selected.empty()) {
    CLI::App* top = selected.front();
    for (auto& [cmd, group] : groups_) {
      if (cmd != top) continue;
      if (!group) {
        chose_unbuilt_ = true;
        return qv::fail(ParseFailure{false, ""});
      }
      if (auto problem = group->finish(*cmd)) return qv::fail(ParseFailure{false, error_text(*problem)});
      std::vector<std::string> path;
      for (const CLI::App* a = leaf; a != &root; a = a->get_parent()) path.insert(path.begin(), a->get_name());
      cli.command = CliCommand{cmd->get_name(), std::move(path), std::move(group), is_project_scoped(*leaf)};
      break;
    }
  }
  return cli;
}

}  // namespace cli
