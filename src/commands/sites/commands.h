// The `sites` group: add, delete, edit, get, list, the ingest-path-policy subgroup and
// notify-bucket.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/group.h"
#include "cli/kit.h"
#include "commands/sites/records.h"

namespace sites {

// The help of --retain-recordings-seconds, shared by add and edit.
inline constexpr std::string_view kRetainRecordingsHelp =
    "How long an Edge Site keeps the recordings it creates, in seconds; 0 keeps them indefinitely";

// Holds the parsed arguments of each site command next to its name and help text. `declare` binds
// the options to the fields and `run`, being const, only reads them. The request structs are sent
// as the JSON body, so a field set here is a field sent to the server.
struct SiteAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create a site"};
  CreateSiteRequest request;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteDeleteArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete a site",
      "Delete a site. Deletion is permanent: recordings stored at the site are no longer available "
      "through Quorvane. Shut down the site's deployment before deleting it. Files in the site's own "
      "storage are not removed."};
  // Trimmed and never blank after parsing, since `declare` uses `parse_id`; the dot names are
  // refused later, when the request is made.
  std::string site_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit a site's name, retention period, or URL"};
  std::string site_id;
  // Options that were not given stay out of the PATCH body, and `run` refuses a request with no
  // change at all.
  EditSiteRequest request;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a site"};
  cli::FormatArgs format;
  std::string site_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteListArgs {
  static constexpr cli::CommandInfo command{"list", "List sites"};
  cli::FormatArgs format;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace sites

namespace cli {
// The caller owns the group. It also contains the policy subgroup and notify-bucket, whose types
// are declared elsewhere.
std::unique_ptr<CommandGroup> make_sites_group();
}  // namespace cli
