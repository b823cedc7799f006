// The `site-tokens` group: add (showing the new secret once), delete and list.
#pragma once

#include <memory>
#include <string>

#include "cli/group.h"
#include "cli/kit.h"
#include "commands/site_tokens/records.h"

namespace site_tokens {

// Declares one argument struct per subcommand, each pairing a static `command` name and help text
// with `declare`, which binds options to the fields, and a const `run`, which reads them. Parsing
// must therefore fill the struct before `run` is called. `make_site_tokens_group` hands the three
// as one group to the caller, who owns it.
struct SiteTokenAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create a token for a site controller and print it once"};
  cli::FormatArgs format;
  SiteTokenRequest request;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteTokenDeleteArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete a site token"};
  std::string site_token_id;  // as typed
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteTokenListArgs {
  static constexpr cli::CommandInfo command{"list", "List site tokens"};
  cli::FormatArgs format;
  SiteTokenListQuery query;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace site_tokens

namespace cli {
std::unique_ptr<CommandGroup> make_site_tokens_group();
}  // namespace cli
