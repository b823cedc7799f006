// The version a dataset download takes: the newest committed one, unless --version names one.
#include "commands/datasets/download/download.h"

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

using versions::DatasetVersion;
using versions::DatasetVersionListResponse;

// Picks the version to download and hands it back through `version`, with an empty return for
// success and a filled one for the outcome to end with. An explicit number goes to
// numbered_version, which accepts drafts; the automatic choice skips them.
std::optional<cli::Outcome> select_version(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                           const std::string& versions_path, DatasetVersion& version) {
  if (args.version) return numbered_version(ctx, versions_path, *args.version, version);
  const api::QuorvaneClient& client = ctx.client();
  api::Query query{{"sortOrder", "desc"}};
  auto list = client.get<DatasetVersionListResponse>(versions_path, query);
  if (!list) {
    return cli::failure("Failed to list dataset versions", list.error());
  }
  bool found = false;
  // The list is requested in descending order, so the first committed entry is the newest: with 5
  // (draft), 4, 3 it takes 4.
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
  return std::nullopt;
}

}  // namespace datasets::download
