// The `export` command: its options, the platform's export request built from them, and the
// handler with its ways out (a staged, resumable download to a regular file, or the bytes as they
// arrive to standard output or straight into a destination that is no regular file).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/group.h"
#include "cli/kit.h"

namespace api {
struct StreamRequest;
}  // namespace api

namespace export_command {

struct ExportArgs {
  static constexpr cli::CommandInfo command{"export", ""};

  std::optional<std::string> compression;  // an explicit empty value means no compression
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> end;
  std::optional<std::string> episode_id;
  std::optional<std::int32_t> episode_version;
  bool include_attachments = false;
  std::optional<std::string> key;
  std::optional<std::string> output_file;
  std::optional<std::string> output_format;
  std::optional<std::string> project_id;  // an explicit empty value bypasses the default project
  std::optional<std::string> recording_id;
  std::optional<double> replay_lookback_seconds;
  std::optional<std::string> replay_policy;
  std::optional<std::string> session_id;
  std::optional<std::string> session_key;
  std::optional<std::string> start;
  std::optional<std::string> topics;

  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
  std::optional<std::string> debug_preamble(const runtime::Runtime& rt) const;
};

// The names of a comma-separated list: empty pieces dropped, the others exactly as typed.
std::vector<std::string> topic_list(std::string_view text);

// The export request of the options, or the first failure text.
qv::Result<api::StreamRequest, std::string> stream_request(const ExportArgs& args,
                                                           const std::string& default_project_id);

// "[DEBUG] exporting with request: StreamRequest {...}\n", or nothing when no request can be built.
std::optional<std::string> export_debug_request(const std::string& default_project_id, const ExportArgs& args);

cli::Outcome export_data(const cli::Context& ctx, const ExportArgs& args);

}  // namespace export_command

namespace cli {

// The command, for its row of the registry.
std::unique_ptr<CommandGroup> make_export_group();

}  // namespace cli
