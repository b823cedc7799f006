// The `episodes` command line: one argument type per subcommand, each declaring its options and
// running itself (cli/kit.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/episodes/wire.h"

namespace episodes {

struct EpisodeAddArgs {
  static constexpr cli::CommandInfo command{
      "add", "Create an episode, or get the existing one with matching window, recordings, and properties"};
  std::optional<std::string> end;
  std::optional<std::string> event_id;
  std::optional<std::string> project_id;
  std::vector<std::string> recording_id;
  std::optional<std::string> start;
  std::vector<std::string> property;
  std::optional<std::string> metadata;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EpisodeIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an episode"};
  std::string episode_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EpisodeEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit an episode (requires API access to episode properties)"};
  std::string episode_id;
  std::vector<std::string> property;
  std::vector<std::string> remove_property;
  std::optional<std::int32_t> applies_to_version;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::vector<std::string> add_recording_id;
  std::vector<std::string> remove_recording_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EpisodeBulkEditArgs {
  static constexpr cli::CommandInfo command{"edit-bulk", "Apply episode edits atomically from a JSON file"};
  cli::FormatArgs format;
  std::string file;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EpisodeGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an episode"};
  cli::FormatArgs format;
  std::string episode_id;
  bool include_recordings = false;
  bool include_properties = false;
  std::optional<std::int32_t> version;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The filters fill the query straight; `run` sets the window, the joined ids, the include list
// and the project on a copy.
struct EpisodeListArgs : cli::QueryArgs<EpisodeListQuery> {
  static constexpr cli::CommandInfo command{"list", "List episodes"};
  std::vector<std::string> exact_recording_ids;
  bool include_creation_context = false;
  bool include_recordings = false;
  bool include_properties = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EpisodeVersionListArgs {
  static constexpr cli::CommandInfo command{"list", "List episode versions, newest first"};
  cli::FormatArgs format;
  std::string episode_id;
  VersionsQuery query;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EpisodeVersionsCommand {
  static constexpr cli::CommandInfo command{"versions", "Inspect episode version history"};
  using subcommands = cli::subcommands<EpisodeVersionListArgs>;
};

struct EpisodeInput;

// The episode to create from the add options: the window checked, recordings and event copied,
// no properties yet.
qv::Result<EpisodeInput, std::string> episode_input(const EpisodeAddArgs& args);

// The operations behind the subcommands.
cli::Outcome list_episodes(const cli::Context& ctx, const EpisodeListArgs& args);
cli::Outcome add_episode(const cli::Context& ctx, const EpisodeAddArgs& args);
cli::Outcome list_versions(const cli::Context& ctx, const EpisodeVersionListArgs& args);

}  // namespace episodes

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_episodes_group();

}  // namespace cli
