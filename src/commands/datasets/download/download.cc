#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "cli/kit.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

cli::Outcome download_dataset(const cli::Context& ctx, const DatasetDownloadArgs& args) {
  const api::QuorvaneClient& client = ctx.client();
  const std::string endpoint = dataset_endpoint(args.dataset_id);

  // 1. The dataset.
  auto dataset = client.get<Dataset>(endpoint);
  if (!dataset) return cli::failure_for("dataset", args.dataset_id, "Failed to get dataset", dataset.error());

  // 2. The version.
  versions::DatasetVersion version;
  const std::string versions_path = endpoint + "/versions";
  if (auto failed = select_version(ctx, args, versions_path, version)) return std::move(*failed);
  const std::int64_t number = version.version_number;

  // 3. Every page of episodes, oldest first.
  std::vector<DatasetEpisode> episodes;
  const std::string episodes_path = fmt::format("{}/{}/episodes", versions_path, number);
  if (auto failed = list_episodes(ctx, args, episodes_path, episodes)) return std::move(*failed);

  // 4. A version that cannot be complete is refused before the disk is touched.
  std::uint64_t missing = 0;
  for (const DatasetEpisode& e : episodes) missing += e.has_missing_recordings.value_or(false) ? 1 : 0;
  if (missing > 0) {
    return cli::Outcome::failure(incomplete_version_message(args.dataset_id, number, missing));
  }

  return download_version(ctx, args, *dataset, version, episodes);
}

}  // namespace datasets::download
