// The version a dataset download takes.
#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

using versions::DatasetVersion;
using versions::DatasetVersionListResponse;

std::optional<cli::Outcome> select_version(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                           const std::string& versions_path, DatasetVersion& version) {
  const api::QuorvaneClient& client = ctx.client();
  if (args.version) {
    auto v = client.get<DatasetVersion>(fmt::format("{}/{}", versions_path, *args.version));
    if (!v) {
      if (v.error().is_not_found_for("version")) {
        return cli::failure_line("Version {} is not a version of this dataset", *args.version);
      }
      return cli::failure("Failed to get dataset version", v.error());
    }
    version = std::move(v).value();
    if (version.is_draft()) {
      (void)ctx.err.write_all(
          fmt::format("Version {} is an uncommitted draft; its episodes can change until "
                      "it is committed\n",
                      *args.version));
    }
  } else {
    api::Query query{{"sortOrder", "desc"}};
    auto list = client.get<DatasetVersionListResponse>(versions_path, query);
    if (!list) {
      return cli::failure("Failed to list dataset versions", list.error());
    }
    bool found = false;
    for (DatasetVersion& v : list->versions) {
      if (!v.is_draft()) {
        version = std::move(v);
        found = true;
        break;
      }
    }
    if (!found) {
      return cli::Outcome::failure(
          "This dataset has no committed version to download; pass --version <draft number> to "
          "download its draft\n");
    }
  }
  return std::nullopt;
}

}  // namespace datasets::download
