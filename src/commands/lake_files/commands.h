// The `lake-files` group: list. The records are in records.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/lake_files/records.h"

namespace lake_files {

struct LakeFileListArgs {
  static constexpr cli::CommandInfo command{
      "list", "List MCAP files in a self-managed Primary Site's lake bucket",
      "List the MCAP files that imports wrote to a self-managed Primary Site's lake bucket. Each imported "
      "recording produces one file per topic. Limit the query with --device-id, --device-name, "
      "--recording-id, or --recording-key. A device query also needs --session-id, --session-key, or "
      "--start and --end at most 24 hours apart. Only self-managed sites are supported."};
  cli::FormatArgs format;
  LakeFileListQuery query;  // the options, as the query sends them (the times once checked)
  void declare(cli::Declare& d);
  std::optional<std::string> check() const;
  cli::Outcome run(const cli::Context& ctx) const;
};

// True when --start and --end both parse and the end lies more than 24 hours after the start,
// compared as instants; a negative span is not too long.
bool exceeds_max_range(const std::string& start, const std::string& end);

}  // namespace lake_files

namespace cli {

std::unique_ptr<CommandGroup> make_lake_files_group();

}  // namespace cli
