/*
 * Blanks the descriptions of a command and everything below it, in place, by recursion. A request
 * for the completion script itself gets a fixed failure message.
 */
#include "cli/completion.h"

#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "cli/tree.h"

namespace cli {

void without_descriptions(CLI::App& cmd) {
  std::vector<CLI::Option*> options;
  for (CLI::Option* opt : cmd.get_options([](const CLI::Option*) { return true; })) options.push_back(opt);
  for (CLI::Option* opt : options) opt->description("");
  // Called without a filter, CLI11 returns only the subcommands that were parsed; the always-true
  // filter returns the declared ones.
  std::vector<CLI::App*> subs = cmd.get_subcommands([](const CLI::App*) { return true; });
  for (CLI::App* sub : subs) without_descriptions(*sub);
  cmd.description("");
  set_long_about(cmd, "");
}

Outcome completion_script(std::string_view, bool) {
  return Outcome::failure("`quorvane completion` is not available yet\n");
}

}  // namespace cli
