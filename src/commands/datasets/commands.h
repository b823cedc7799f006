// The `datasets` group: datasets, the episodes of their versions and drafts, commit and discard,
// version history, and the download of a version. Every message goes to standard error; only
// rendered records go to standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/datasets/download/command.h"
#include "commands/datasets/queries.h"
#include "json/record.h"

namespace datasets {

// `datasets episodes list --version`: a version number or the draft.
struct DatasetVersionSelector {
  enum class Kind { Number, Draft };
  Kind kind = Kind::Number;
  std::int64_t number = 0;
  bool operator==(const DatasetVersionSelector&) const = default;
};

struct DatasetAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create a dataset"};
  std::optional<std::string> description;
  std::vector<std::string> episode_id;
  std::optional<std::string> name;
  std::optional<std::string> project_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetCommitArgs {
  static constexpr cli::CommandInfo command{
      "commit", "Commit a dataset's pending changes as a new version",
      "Commit a dataset's pending changes as a new version. The summary reports added, removed, "
      "and changed episodes. A changed episode is present in the new dataset version and the "
      "previous committed dataset version, but uses a different episode version."};
  std::string dataset_id;
  std::optional<std::string> description;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetDeleteArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete a dataset"};
  std::string dataset_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetDiscardArgs {
  static constexpr cli::CommandInfo command{"discard", "Discard a dataset's pending changes"};
  std::string dataset_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetDownloadCommand {
  static constexpr cli::CommandInfo command{"download", "Download a dataset version"};
  download::DatasetDownloadArgs args;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit a dataset's name or description"};
  std::string dataset_id;
  std::optional<std::string> description;
  std::optional<std::string> name;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a dataset"};
  cli::FormatArgs format;
  std::string dataset_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetListArgs : cli::QueryArgs<DatasetListQuery> {
  static constexpr cli::CommandInfo command{"list", "List datasets"};
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// ---- datasets episodes ----

enum class MembershipChange { Add, Update, Remove };

struct DatasetEpisodeMutationArgs {
  std::string dataset_id;
  std::vector<std::string> episode_ids;
};

struct EpisodesPatchResponse;

// The verb of a membership change: the patch's key, and the word of its failure line.
std::string_view change_word(MembershipChange c);
// The PATCH of the draft's members: each id, with the version to select when one is given
// (membership_patch.cc).
qv::Result<EpisodesPatchResponse, api::ApiError> send_membership_patch(const api::QuorvaneClient& client,
                                                                       const std::string& dataset_id,
                                                                       MembershipChange change,
                                                                       const std::vector<std::string>& episode_ids,
                                                                       std::optional<std::int32_t> episode_version);
// Sends one membership patch of the draft and reports its counts.
cli::Outcome patch_dataset_episodes(std::optional<std::int32_t> episode_version, const api::QuorvaneClient& client,
                                    const DatasetEpisodeMutationArgs& args, MembershipChange change);

struct DatasetEpisodeAddArgs {
  static constexpr cli::CommandInfo command{"add", "Add episodes to a dataset as pending changes"};
  DatasetEpisodeMutationArgs ids;
  std::optional<std::int32_t> episode_version;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodeUpdateArgs {
  static constexpr cli::CommandInfo command{"update", "Update episode versions selected in the dataset draft"};
  DatasetEpisodeMutationArgs ids;
  std::optional<std::int32_t> episode_version;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodeListArgs {
  static constexpr cli::CommandInfo command{"list", "List the episodes in a dataset"};
  cli::FormatArgs format;
  std::string dataset_id;
  DatasetEpisodeListQuery query;  // the window, the include list and the cursor are set when run
  bool include_creation_context = false;
  bool include_recordings = false;
  std::optional<std::string> version_text;  // checked by parse_dataset_version
  bool include_properties = false;

  std::optional<DatasetVersionSelector> version() const;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodeRemoveArgs {
  static constexpr cli::CommandInfo command{"remove", "Remove episodes from a dataset as pending changes"};
  DatasetEpisodeMutationArgs ids;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetEpisodesCommand {
  static constexpr cli::CommandInfo command{"episodes", "List, add, or remove the episodes in a dataset"};
  using subcommands = cli::subcommands<DatasetEpisodeAddArgs, DatasetEpisodeUpdateArgs, DatasetEpisodeListArgs,
                                       DatasetEpisodeRemoveArgs>;
};

// ---- datasets versions ----

// "/v1/datasets/{id}/versions/{version}"
std::string version_path(const std::string& dataset_id, std::int64_t version);
// The DATASET_ID and VERSION positionals.
void declare_version(cli::Declare& d, std::string& dataset_id, std::int64_t& version);
// The not-found lines of get and edit, tested in order; none for other errors (version_failures.cc).
std::optional<cli::Outcome> version_not_found_line(const api::ApiError& e, const std::string& id, std::int64_t version);
// The not-found lines of clone and restore, which need a committed version; none for other errors.
std::optional<cli::Outcome> committed_not_found_line(const api::ApiError& e, const std::string& id,
                                                     std::int64_t version);
// The number of the dataset's draft, or the failure that says it has none or could not be looked up.
qv::Result<std::int64_t, cli::Outcome> draft_number(const api::QuorvaneClient& client, const std::string& dataset_id);
// The failure of `datasets episodes list` for a version (`number`) or for the dataset's current members.
cli::Outcome episode_list_failure(const api::ApiError& e, const std::string& id, std::optional<std::int64_t> number);
// The failure of `datasets versions compare`.
cli::Outcome compare_failure(const api::ApiError& e, const std::string& id, std::int64_t base, std::int64_t target);

struct DatasetVersionListArgs {
  static constexpr cli::CommandInfo command{
      "list", "List a dataset's versions",
      "List a dataset's versions. The Changed column counts episodes present in this dataset "
      "version and the previous dataset version that use a different episode version. For a "
      "draft, the comparison is against the newest committed dataset version."};
  cli::FormatArgs format;
  std::string dataset_id;
  VersionListQuery query;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionGetArgs {
  static constexpr cli::CommandInfo command{
      "get", "Get a dataset version",
      "Get a dataset version. The Changed column counts episodes present in this dataset version "
      "and the previous dataset version that use a different episode version. For a draft, the "
      "comparison is against the newest committed dataset version."};
  cli::FormatArgs format;
  std::string dataset_id;
  std::int64_t version = 0;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit a dataset version's description"};
  std::string dataset_id;
  std::int64_t version = 0;
  std::optional<std::string> description;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionCloneArgs {
  static constexpr cli::CommandInfo command{
      "clone", "Create a new dataset from a committed version",
      "Create a new dataset in the same project with the episodes and episode versions of a "
      "committed version. The new dataset is independent of the original. It has a single "
      "committed version, or with --include-history, copies of every version up to and including "
      "the cloned one."};
  std::string dataset_id;
  std::int64_t version = 0;
  std::optional<std::string> description;
  bool include_history = false;
  std::optional<std::string> name;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionCompareArgs {
  static constexpr cli::CommandInfo command{"compare",
                                            "List the episodes added, removed, or changed between two versions"};
  cli::FormatArgs format;
  std::string dataset_id;
  std::int64_t base_version = 0;
  std::int64_t target_version = 0;
  CompareQuery query;  // limit and cursor; the base version and the include list are set when run
  bool include_creation_context = false;
  bool include_recordings = false;
  bool include_properties = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionRestoreArgs {
  static constexpr cli::CommandInfo command{"restore", "Restore a committed version's episodes as pending changes"};
  std::string dataset_id;
  std::int64_t version = 0;
  bool force = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DatasetVersionsCommand {
  static constexpr cli::CommandInfo command{"versions", "List, compare, edit, restore, and clone dataset versions"};
  using subcommands = cli::subcommands<DatasetVersionCloneArgs, DatasetVersionCompareArgs, DatasetVersionEditArgs,
                                       DatasetVersionGetArgs, DatasetVersionListArgs, DatasetVersionRestoreArgs>;
};

}  // namespace datasets

namespace cli {
// "draft", or a decimal signed 64-bit number ("+3" and "003" are 3).
ValueResult<datasets::DatasetVersionSelector> parse_dataset_version(std::string_view raw);
}  // namespace cli

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_datasets_group();

}  // namespace cli

// The queries' default limit is the kit's.
static_assert(datasets::kListLimit == cli::kDefaultListLimit);
