// The `datasets` group: datasets, the episodes of their versions and drafts (episodes.h), commit
// and discard, version history (versions.h), and the download of a version (download/). Every
// message goes to standard error; only rendered records go to standard output.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/datasets/records.h"

namespace datasets {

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

}  // namespace datasets

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_datasets_group();

}  // namespace cli
