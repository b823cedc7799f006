// The `episodes` command line: one argument type per subcommand, each declaring its options and
// running itself (cli/kit.h); edit-bulk and versions have files of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "commands/episodes/records.h"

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

}  // namespace episodes

namespace episodes::edit {

// The message of a refused single edit; the hint on a version conflict only when a version was
// asked for.
std::string edit_failure(const api::ApiError& error, std::string_view episode_id, bool applies_to_version_given);

}  // namespace episodes::edit

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_episodes_group();

}  // namespace cli
