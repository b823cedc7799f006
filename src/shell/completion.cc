/*
 * Turns the command tree into a completion script for one of four shells. build_model flattens the
 * CLI11 tree into a list of nodes, root first, and each script writer works from that list alone.
 * The scripts share one plan: go over the words before the cursor, skip the word after a
 * value-taking option, extend a `__`-joined key whenever the longer key is a known command, then
 * offer what the node with that key holds. Descriptions and candidate words pass through the
 * quoting helper of the target shell.
 */
#include "shell/completion.h"

#include <set>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "shell/tree.h"

namespace cli {
namespace {

// One argument as the scripts need it.
struct Arg {
  std::vector<std::string> flags;  // "--config", "-h"; empty for a positional
  std::string about;
  bool takes_value = false;  // a separate value word follows
  // Makes the bash, fish and zsh scripts offer file names; the PowerShell writer does not read it.
  bool is_path = false;
  // Fixed choices. For an option that is also a path, bash and zsh offer only files, while fish
  // offers both.
  std::vector<std::string> values;
};

// One command of the tree, keyed by its path ("quorvane__config__get").
struct Node {
  // Also the label the scripts switch on, so it must be unique in the list and usable unquoted in
  // a shell pattern.
  std::string key;
  std::vector<std::pair<std::string, std::string>> subcommands;  // name, about
  std::vector<Arg> options;
  std::vector<Arg> positionals;
};

// CLI11 hands out names without dashes, so they are put back here: `h` becomes `-h` and `config`
// becomes `--config`.
Arg describe(const CLI::Option& opt) {
  Arg a;
  for (const auto& s : opt.get_snames()) a.flags.push_back("-" + s);
  for (const auto& l : opt.get_lnames()) a.flags.push_back("--" + l);
  a.about = opt.get_description();
  // A positional also expects a value, but that value is the word itself, so only a named option
  // may make the scripts skip a word. A plain flag has a maximum of 0 and stays false.
  a.takes_value = !opt.get_positional() && opt.get_expected_max() > 0;
  a.is_path = is_path_argument(opt);
  a.values = possible_values(opt);
  return a;
}

// Appends the node for `app` before those of its subcommands, so parents come ahead of children in
// `out`. Each level adds `__` and a name to the key: `quorvane`, then `quorvane__config`, then
// `quorvane__config__get`.
void collect(const CLI::App& app, const std::string& key, const std::vector<Arg>& globals,
             const std::string& help_about, std::vector<Node>& out) {
  Node node;
  node.key = key;
  for (const CLI::Option* opt : app.get_options()) {
    // The parser's help flags are dropped because one uniform `-h`, `--help` entry is added below.
    if (opt == app.get_help_ptr() || opt == app.get_help_all_ptr() || is_hidden(*opt)) continue;
    (opt->get_positional() ? node.positionals : node.options).push_back(describe(*opt));
  }
  // The root already lists these as its own options; adding them there would offer each one twice.
  if (app.get_parent() != nullptr) node.options.insert(node.options.end(), globals.begin(), globals.end());
  node.options.push_back(Arg{{"-h", "--help"}, help_about, false, false, {}});
  // With a filter CLI11 returns the declared subcommands; without one it returns those seen in a
  // parse, and nothing has been parsed here.
  const auto subs = app.get_subcommands([](const CLI::App*) { return true; });
  for (const CLI::App* sub : subs) node.subcommands.emplace_back(sub->get_name(), sub->get_description());
  out.push_back(std::move(node));
  for (const CLI::App* sub : subs) collect(*sub, key + "__" + sub->get_name(), globals, help_about, out);
}

struct Model {
  std::vector<Node> nodes;
  // The walk over earlier words consults this one set whatever the command, so a flag that takes a
  // value in one command has its next word skipped in all of them. A set also drops the repeats
  // that come from copying root options into the other nodes.
  std::set<std::string> value_flags;  // options followed by a separate value, anywhere in the tree
};

// Describes the root's options once for copying into the subcommands, then gathers the
// value-taking flags from the finished nodes. The node list is never empty, because the root
// itself is pushed first.
Model build_model(const CLI::App& root) {
  Model m;
  std::vector<Arg> globals;
  for (const CLI::Option* opt : root.get_options()) {
    if (opt == root.get_help_ptr() || opt == root.get_help_all_ptr() || opt->get_positional()) continue;
    globals.push_back(describe(*opt));
  }
  const std::string help_about = root.get_help_ptr() != nullptr ? root.get_help_ptr()->get_description() : "";
  collect(root, root.get_name(), globals, help_about, m.nodes);
  for (const Node& n : m.nodes) {
    for (const Arg& a : n.options) {
      if (a.takes_value) m.value_flags.insert(a.flags.begin(), a.flags.end());
    }
  }
  return m;
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  return fmt::format("{}", fmt::join(v, sep));
}

// A single-quoted word for bash and zsh.
std::string sh_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: `it's` becomes `'it'\''s'`.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Inside fish single quotes a backslash escapes a quote or another backslash, so both get one:
// `it's` becomes `'it\'s'`.
std::string fish_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// PowerShell writes a quote inside a single-quoted string by doubling it: `it's` becomes
// `'it''s'`. Backslashes are ordinary there.
std::string ps_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The path keys of every command, root first.
std::vector<std::string> all_keys(const Model& m) {
  std::vector<std::string> keys;
  for (const Node& n : m.nodes) keys.push_back(n.key);
  return keys;
}

// Writes one function that finds the command, then one case branch per node. For `quorvane
// --config f config ge`, with `--config` taking a value, the loop skips `f`, moves `cmd` from
// `quorvane` to `quorvane__config` and matches `ge` against that command's words. `name` must
// equal the root's key, or no branch would match.
std::string bash_script(const Model& m, const std::string& name) {
  std::string s;
  s += fmt::format("_{}() {{\n", name);
  s += "    local i w cur prev cmd opts words\n";
  s += "    COMPREPLY=()\n";
  s += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  s += fmt::format("    cmd=\"{}\"\n", name);
  s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "        w=\"${COMP_WORDS[i]}\"\n";
  // A case branch without a pattern is a syntax error, so the block is left out when no option
  // takes a value.
  if (!m.value_flags.empty()) {
    s += "        case \"${w}\" in\n";
    s += fmt::format("            {})\n",
                     join(std::vector<std::string>(m.value_flags.begin(), m.value_flags.end()), "|"));
    // This increment steps onto the value and the loop's own one goes past it, so a value that
    // spells a command name cannot change `cmd`.
    s += "                ((i++))\n";
    s += "                continue\n";
    s += "                ;;\n";
    s += "        esac\n";
  }
  s += "        case \"${cmd}__${w}\" in\n";
  const std::vector<std::string> keys = all_keys(m);
  // Leaves out the root key, which is always first and is where `cmd` starts. A word that matches
  // no key leaves `cmd` unchanged and the walk goes on.
  s += fmt::format("            {})\n", join(std::vector<std::string>(keys.begin() + 1, keys.end()), "|"));
  s += "                cmd=\"${cmd}__${w}\"\n";
  s += "                ;;\n";
  s += "        esac\n";
  s += "    done\n\n";
  s += "    case \"${cmd}\" in\n";
  for (const Node& n : m.nodes) {
    std::vector<std::string> flags;
    for (const Arg& a : n.options) flags.insert(flags.end(), a.flags.begin(), a.flags.end());
    std::vector<std::string> words;
    for (const auto& [sub, about] : n.subcommands) words.push_back(sub);
    bool path_positional = false;
    for (const Arg& p : n.positionals) {
      words.insert(words.end(), p.values.begin(), p.values.end());
      path_positional = path_positional || p.is_path;
    }
    s += fmt::format("        {})\n", n.key);
    s += fmt::format("            opts={}\n", sh_quote(join(flags, " ")));
    // Tested before `prev`, so a word that begins with a dash gets flags even straight after a
    // value-taking option.
    s += "            if [[ \"${cur}\" == -* ]]; then\n";
    s += "                COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))\n";
    s += "                return 0\n";
    s += "            fi\n";
    s += "            case \"${prev}\" in\n";
    for (const Arg& a : n.options) {
      if (!a.takes_value) continue;
      s += fmt::format("                {})\n", join(a.flags, "|"));
      if (a.is_path) {
        s += "                    COMPREPLY=($(compgen -f -- \"${cur}\"))\n";
      } else if (!a.values.empty()) {
        // The doubled braces are for fmt, which prints `${cur}`; literals appended without fmt
        // carry single ones.
        s += fmt::format("                    COMPREPLY=($(compgen -W {} -- \"${{cur}}\"))\n",
                         sh_quote(join(a.values, " ")));
      } else {
        s += "                    COMPREPLY=()\n";
      }
      s += "                    return 0\n";
      s += "                    ;;\n";
    }
    s += "            esac\n";
    s += fmt::format("            COMPREPLY=($(compgen -W {} -- \"${{cur}}\"))\n", sh_quote(join(words, " ")));
    // Added with `+=`, so files join the subcommands and fixed values instead of replacing them.
    if (path_positional) s += "            COMPREPLY+=($(compgen -f -- \"${cur}\"))\n";
    s += "            return 0\n";
    s += "            ;;\n";
  }
  s += "    esac\n";
  s += "}\n\n";
  // When COMPREPLY stays empty, as for a free-form value, these two options fall back to bash's
  // own and then readline's completion.
  s += fmt::format("complete -F _{0} -o bashdefault -o default {0}\n", name);
  return s;
}

// Writes two helper functions and then a flat list of `complete` rules. `__quorvane_path` echoes
// the key for the words before the cursor, and `__quorvane_at` compares it with the key in a
// rule's condition, so a node's rules apply only while that command is being typed.
std::string fish_script(const Model& m, const std::string& name) {
  std::string s;
  s += fmt::format("function __{}_path\n", name);
  s += "    set -l tokens (commandline -opc)\n";
  s += fmt::format("    set -l path {}\n", name);
  // A fish `for` loop cannot advance its own position as the bash one does, so `skip` carries the
  // decision to the next word.
  s += "    set -l skip 0\n";
  s += "    for t in $tokens[2..-1]\n";
  s += "        if test $skip -eq 1\n";
  s += "            set skip 0\n";
  s += "            continue\n";
  s += "        end\n";
  if (!m.value_flags.empty()) {
    s += "        switch $t\n";
    s += fmt::format("            case {}\n",
                     join(std::vector<std::string>(m.value_flags.begin(), m.value_flags.end()), " "));
    s += "                set skip 1\n";
    s += "                continue\n";
    s += "        end\n";
  }
  s += fmt::format("        if contains -- \"$path\"__\"$t\" $__{}_commands\n", name);
  s += "            set path \"$path\"__\"$t\"\n";
  s += "        end\n";
  s += "    end\n";
  s += "    echo $path\n";
  s += "end\n\n";
  s += fmt::format("function __{}_at\n", name);
  s += fmt::format("    test (__{}_path) = $argv[1]\n", name);
  s += "end\n\n";
  // Set after the functions that read it, which works because fish expands the variable when they
  // run.
  s += fmt::format("set -g __{}_commands", name);
  for (const Node& n : m.nodes) s += " " + n.key;
  s += "\n\n";
  // Turns file completion off for the whole program; the `-F` rules below bring it back for path
  // arguments.
  s += fmt::format("complete -c {} -f\n", name);
  for (const Node& n : m.nodes) {
    const std::string cond = fmt::format("-n {}", fish_quote(fmt::format("__{}_at {}", name, n.key)));
    for (const auto& [sub, about] : n.subcommands) {
      s += fmt::format("complete -c {} {} -a {}", name, cond, fish_quote(sub));
      if (!about.empty()) s += " -d " + fish_quote(about);
      s += "\n";
    }
    for (const Arg& a : n.options) {
      s += fmt::format("complete -c {} {}", name, cond);
      for (const auto& f : a.flags) {
        // fish wants names without dashes: `--config` gives `-l 'config'` and `-h` gives `-s 'h'`.
        if (f.rfind("--", 0) == 0) {
          s += " -l " + fish_quote(f.substr(2));
        } else {
          s += " -s " + fish_quote(f.substr(1));
        }
      }
      if (a.takes_value) {
        s += " -r";
        if (a.is_path) s += " -F";
        if (!a.values.empty()) s += " -a " + fish_quote(join(a.values, " "));
      }
      if (!a.about.empty()) s += " -d " + fish_quote(a.about);
      s += "\n";
    }
    for (const Arg& p : n.positionals) {
      if (p.is_path) s += fmt::format("complete -c {} {} -F\n", name, cond);
      if (!p.values.empty()) {
        // fish splits the `-a` text at spaces into separate candidates, so the values share one
        // rule and one description.
        s += fmt::format("complete -c {} {} -a {}", name, cond, fish_quote(join(p.values, " ")));
        if (!p.about.empty()) s += " -d " + fish_quote(p.about);
        s += "\n";
      }
    }
  }
  return s;
}

// Builds one `_describe` entry, `word:about`. zsh splits it at the first unescaped colon, so
// colons in the word get a backslash and those in the description can stay: `a:b` with `x` becomes
// `'a\:b:x'`.
std::string zsh_item(std::string_view word, std::string_view about) {
  std::string escaped;
  for (char c : word) {
    if (c == ':') escaped += '\\';
    escaped += c;
  }
  if (about.empty()) return sh_quote(escaped);
  return sh_quote(escaped + ":" + std::string(about));
}

// Follows the bash plan under zsh's rules: `words` counts from 1, so the first argument is at
// index 2. `cmdpath` must not be shortened to `path`, which zsh ties to PATH.
std::string zsh_script(const Model& m, const std::string& name) {
  std::string s;
  s += fmt::format("#compdef {}\n\n", name);
  s += fmt::format("_{}() {{\n", name);
  s += fmt::format("    local cmdpath={} w prev cur\n", name);
  s += "    local -i i skip=0\n";
  s += "    local -a known=(";
  for (const Node& n : m.nodes) s += " " + n.key;
  s += " )\n";
  s += "    for (( i = 2; i < CURRENT; i++ )); do\n";
  s += "        w=${words[i]}\n";
  s += "        if (( skip )); then\n";
  s += "            skip=0\n";
  s += "            continue\n";
  s += "        fi\n";
  if (!m.value_flags.empty()) {
    s += "        case $w in\n";
    s += fmt::format("            ({})\n",
                     join(std::vector<std::string>(m.value_flags.begin(), m.value_flags.end()), "|"));
    s += "                skip=1\n";
    s += "                continue\n";
    s += "                ;;\n";
    s += "        esac\n";
  }
  // `(Ie)` looks for the exact text and yields its index, or 0 when it is absent, so the test
  // holds only for a known command.
  s += "        if (( ${known[(Ie)${cmdpath}__${w}]} )); then\n";
  s += "            cmdpath=${cmdpath}__${w}\n";
  s += "        fi\n";
  s += "    done\n";
  s += "    cur=${words[CURRENT]}\n";
  s += "    prev=${words[CURRENT-1]}\n";
  s += "    local -a items\n";
  s += "    case $cmdpath in\n";
  for (const Node& n : m.nodes) {
    s += fmt::format("        ({})\n", n.key);
    s += "            if [[ $cur == -* ]]; then\n";
    s += "                items=(";
    for (const Arg& a : n.options) {
      for (const auto& f : a.flags) s += " " + zsh_item(f, a.about);
    }
    s += " )\n";
    s += "                _describe -t options 'option' items\n";
    s += "                return\n";
    s += "            fi\n";
    s += "            case $prev in\n";
    for (const Arg& a : n.options) {
      if (!a.takes_value) continue;
      s += fmt::format("                ({})\n", join(a.flags, "|"));
      if (a.is_path) {
        s += "                    _files\n";
      } else if (!a.values.empty()) {
        s += "                    items=(";
        for (const auto& v : a.values) s += " " + zsh_item(v, "");
        s += " )\n";
        s += "                    _describe -t values 'value' items\n";
      }
      // Reached for free-form values too, so subcommands are not offered where a value belongs.
      s += "                    return\n";
      s += "                    ;;\n";
    }
    s += "            esac\n";
    s += "            items=(";
    for (const auto& [sub, about] : n.subcommands) s += " " + zsh_item(sub, about);
    for (const Arg& p : n.positionals) {
      for (const auto& v : p.values) s += " " + zsh_item(v, "");
    }
    s += " )\n";
    s += "            (( ${#items} )) && _describe -t commands 'command' items\n";
    for (const Arg& p : n.positionals) {
      if (p.is_path) {
        s += "            _files\n";
        break;
      }
    }
    s += "            ;;\n";
  }
  s += "    esac\n";
  s += "}\n\n";
  // When zsh autoloads the file, its body runs as the first completion call and must call the
  // function itself; when sourced, it only registers the function.
  s += fmt::format(
      "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n    _{0} \"$@\"\nelse\n    compdef _{0} {0}\nfi\n", name);
  return s;
}

// Writes a native argument completer. The block walks the command's elements to find `$command`
// and `$prev`, a `switch` emits that command's candidates, and the last pipeline filters them by
// the typed prefix. Flags are therefore emitted without waiting for a dash, unlike in bash and
// zsh.
std::string powershell_script(const Model& m, const std::string& name) {
  std::string s;
  s += "using namespace System.Management.Automation\n";
  s += "using namespace System.Management.Automation.Language\n\n";
  s += fmt::format("Register-ArgumentCompleter -Native -CommandName {} -ScriptBlock {{\n", ps_quote(name));
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  s += "    $known = @(";
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    if (i > 0) s += ", ";
    s += ps_quote(m.nodes[i].key);
  }
  s += ")\n";
  s += "    $valueFlags = @(";
  bool first = true;
  for (const auto& f : m.value_flags) {
    if (!first) s += ", ";
    first = false;
    s += ps_quote(f);
  }
  s += ")\n";
  s += fmt::format("    $command = {}\n", ps_quote(name));
  s += "    $skip = $false\n";
  s += "    $prev = ''\n";
  // An element that ends right at the cursor counts only when the word being completed is empty;
  // otherwise it is that word and must not steer the walk.
  s += "    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition -or "
       "($_.Extent.EndOffset -eq $cursorPosition -and $wordToComplete -eq '') })\n";
  s += "    for ($i = 1; $i -lt $elements.Count; $i++) {\n";
  s += "        $element = $elements[$i].ToString()\n";
  s += "        if ($element -eq $wordToComplete -and $i -eq $elements.Count - 1) { break }\n";
  // Set before the skip test, so after `--config f` it holds `f`, and after a bare `--config` it
  // holds the flag whose value comes next.
  s += "        $prev = $element\n";
  s += "        if ($skip) { $skip = $false; continue }\n";
  s += "        if ($valueFlags -contains $element) { $skip = $true; continue }\n";
  s += "        if ($known -contains ($command + '__' + $element)) { $command = $command + '__' + $element }\n";
  s += "    }\n\n";
  s += "    $completions = @(switch ($command) {\n";
  for (const Node& n : m.nodes) {
    s += fmt::format("        {} {{\n", ps_quote(n.key));
    for (const Arg& a : n.options) {
      if (!a.takes_value) continue;
      for (const auto& f : a.flags) {
        s += fmt::format("            if ($prev -eq {}) {{\n", ps_quote(f));
        for (const auto& v : a.values) {
          s += fmt::format(
              "                [CompletionResult]::new({0}, {0}, [CompletionResultType]::ParameterValue, {0})\n",
              ps_quote(v));
        }
        // Leaves the `switch`, so after such a flag only its fixed values are emitted, or nothing
        // when it has none.
        s += "                break\n";
        s += "            }\n";
      }
    }
    for (const auto& [sub, about] : n.subcommands) {
      // CompletionResult rejects an empty tooltip, so the name stands in when there is no
      // description.
      s += fmt::format("            [CompletionResult]::new({0}, {0}, [CompletionResultType]::ParameterValue, {1})\n",
                       ps_quote(sub), ps_quote(about.empty() ? sub : about));
    }
    for (const Arg& p : n.positionals) {
      for (const auto& v : p.values) {
        s += fmt::format("            [CompletionResult]::new({0}, {0}, [CompletionResultType]::ParameterValue, {0})\n",
                         ps_quote(v));
      }
    }
    for (const Arg& a : n.options) {
      for (const auto& f : a.flags) {
        s += fmt::format("            [CompletionResult]::new({0}, {0}, [CompletionResultType]::ParameterName, {1})\n",
                         ps_quote(f), ps_quote(a.about.empty() ? f : a.about));
      }
    }
    s += "            break\n";
    s += "        }\n";
  }
  s += "    })\n\n";
  s += "    $completions | Where-Object { $_.CompletionText -like \"$wordToComplete*\" } |\n";
  s += "        Sort-Object -Property ListItemText\n";
  s += "}\n";
  return s;
}

}  // namespace

// Works depth first, clearing the subcommands before `cmd` itself.
void without_descriptions(CLI::App& cmd) {
  // Names first, then edits, so the tree is not changed while it is being walked. The help flags
  // and the help subcommand are the parser's own and keep their texts.
  const CLI::Option* help = cmd.get_help_ptr();
  const CLI::Option* help_all = cmd.get_help_all_ptr();
  std::vector<CLI::Option*> options =
      cmd.get_options([help, help_all](const CLI::Option* o) { return o != help && o != help_all; });
  for (CLI::Option* opt : options) opt->description("");
  // Leaving out the help command also leaves out everything below it, since only this recursion
  // goes down.
  std::vector<CLI::App*> subs = cmd.get_subcommands([](const CLI::App* a) { return !is_help_command(*a); });
  for (CLI::App* sub : subs) without_descriptions(*sub);
  cmd.description("");
  set_long_about(cmd, "");
}

// The caller has to check `shell`: anything but the three names compared below, even an unknown
// one, yields the zsh script.
Outcome completion_script(std::string_view shell, bool no_descriptions) {
  CommandTree tree;
  CLI::App& root = tree.root();
  // Must come before build_model, which copies the texts; clearing them later would not change the
  // script.
  if (no_descriptions) without_descriptions(root);
  const Model model = build_model(root);
  const std::string name(kProgramName);
  if (shell == "bash") return Outcome::success(bash_script(model, name));
  if (shell == "fish") return Outcome::success(fish_script(model, name));
  if (shell == "powershell") return Outcome::success(powershell_script(model, name));
  return Outcome::success(zsh_script(model, name));
}

}  // namespace cli
