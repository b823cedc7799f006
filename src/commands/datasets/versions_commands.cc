// The `datasets versions get` command, and the paths and positionals the version commands share.
#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "output.h"
#include "records/records.h"

namespace datasets {

// Builds on the dataset's own path, so version 3 gives that path followed by "/versions/3".
std::string version_path(const std::string& dataset_id, std::int64_t version) {
  return fmt::format("{}/versions/{}", dataset_endpoint(dataset_id), version);
}

// Binds references to the caller's members, which must outlive the parsing. The order of the two
// calls is the order on the command line.
void declare_version(cli::Declare& d, std::string& dataset_id, std::int64_t& version) {
  d.positional("DATASET_ID", dataset_id, "");
  // A value such as -1 is refused here, so it is not taken for a version number.
  d.positional("VERSION", version, "").refuses_hyphen_values();
}

using namespace versions;

void DatasetVersionGetArgs::declare(cli::Declare& d) {
  d.format(format);
  declare_version(d, dataset_id, version);
}

cli::Outcome DatasetVersionGetArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  auto r = ctx.client().get<DatasetVersionDetail>(version_path(dataset_id, v));
  if (!r) {
    // The specific "not found" line is tried first; when the error is of another kind there is no
    // line, and the general failure reports it.
    if (auto line = version_not_found_line(r.error(), dataset_id, v)) return *line;
    return cli::failure("Failed to get dataset version", r.error());
  }
  return records::format_record(*r, format.format);
}

}  // namespace datasets
