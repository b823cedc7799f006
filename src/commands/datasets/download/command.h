// What the `datasets download` subcommand needs of the download: its arguments and its run, apart
// from the download's own parts (download.h), so that the group's other files compile without them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/outcome.h"

namespace cli {
struct Context;
}  // namespace cli

namespace datasets::download {

struct DatasetDownloadArgs {
  std::string dataset_id;
  bool include_attachments = true;
  std::optional<std::string> output;
  std::optional<std::string> topics;
  std::optional<std::int64_t> version;
  bool include_properties = false;
};

// The manifest's `generatedAt` is cli::now(ctx).
cli::Outcome download_dataset(const cli::Context& ctx, const DatasetDownloadArgs& args);

}  // namespace datasets::download
