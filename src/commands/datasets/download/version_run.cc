// The second half of a dataset download, once the version and its episodes are known: the
// directory and the manifest of this run beside what an earlier run left, before the episodes.
#include <fmt/core.h>

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/download/directory.h"
#include "commands/datasets/download/download.h"
#include "commands/datasets/download/earlier_run.h"
#include "commands/datasets/download/manifest_entry.h"
#include "commands/datasets/download/names.h"
#include "commands/datasets/download/run.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

using api::ApiError;

cli::Outcome download_version(const cli::Context& ctx, const DatasetDownloadArgs& args, const Dataset& dataset,
                              const versions::DatasetVersion& version, const std::vector<DatasetEpisode>& episodes) {
  qv::FileSystem& fs = ctx.files();
  const std::int64_t number = version.version_number;

  // 5. The directory.
  const std::string default_name = default_directory_name(dataset.name, number);
  const std::string& directory = args.output && !args.output->empty() ? *args.output : default_name;
  if (auto made = create_download_directory(fs, directory); !made) {
    return cli::failure_line("Failed to create {}: {}", directory, ApiError::io(made.error()).text());
  }

  // 6. The manifest of this run and what an earlier run left.
  const std::string prefix = manifest_prefix(directory, default_name);
  const auto topics = topic_list(args.topics);
  Manifest manifest = manifest_head(dataset, version, topics, args.include_attachments, episodes.size());
  const EarlierRun earlier = previously_downloaded(fs, directory, manifest);
  const api::CancellationToken token = ctx.ctrl_c_token();

  // 7. to 10. The episodes, one after another, and the end of the run.
  const EpisodeRun run{ctx, args, topics, episodes, directory, prefix, earlier, token};
  return run_episodes(run, manifest);
}

}  // namespace datasets::download
