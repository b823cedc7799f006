// The version a dataset download takes when --version names it.
#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

using versions::DatasetVersion;

// Fetches one version by its number and hands it back through `version`. An empty return means
// success; a filled one is the outcome to end the command with, and `version` is then untouched. A
// draft is accepted with a warning, and the result of writing that warning is dropped, so a failed
// write does not stop the download.
std::optional<cli::Outcome> numbered_version(const cli::Context& ctx, const std::string& versions_path,
                                             std::int64_t number, DatasetVersion& version) {
  auto v = ctx.client().get<DatasetVersion>(fmt::format("{}/{}", versions_path, number));
  if (!v) {
    if (v.error().is_not_found_for("version")) {
      return cli::failure_line("Version {} is not a version of this dataset", number);
    }
    return cli::failure("Failed to get dataset version", v.error());
  }
  version = std::move(v).value();
  if (version.is_draft()) {
    (void)ctx.err.write_all(
        fmt::format("Version {} is an uncommitted draft; its episodes can change until "
                    "it is committed\n",
                    number));
  }
  return std::nullopt;
}

}  // namespace datasets::download
