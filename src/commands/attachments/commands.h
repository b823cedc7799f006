// The `attachments` group: download, get, list.
#pragma once

#include <memory>
#include <string>

#include "cli/group.h"
#include "cli/kit.h"
#include "commands/attachments/records.h"

namespace attachments {

// Takes no format options: the bytes go out as they came, so `--format` is refused for this
// subcommand.
struct AttachmentDownloadArgs {
  static constexpr cli::CommandInfo command{"download", "Download an MCAP attachment by ID to stdout"};
  std::string attachment_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The id is not trimmed: " a1 " is requested as `%20a1%20`.
struct AttachmentGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an MCAP attachment's details by ID"};
  cli::FormatArgs format;
  std::string attachment_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The base holds the `query` that is sent and a `project_id` that stays nullopt when the option is
// absent, which differs from giving it empty.
struct AttachmentListArgs : cli::QueryArgs<AttachmentListQuery> {
  static constexpr cli::CommandInfo command{"list", "List MCAP attachments"};
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace attachments

namespace cli {
std::unique_ptr<CommandGroup> make_attachments_group();
}
