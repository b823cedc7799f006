// The `export` command: its options, the platform's export request built from them, and the
// handler with its ways out (a staged, resumable download to a file, or the bytes to standard
// output as they arrive).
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

namespace cli {

struct ExportArgs {
  static constexpr CommandInfo command{"export", ""};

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

  void declare(Declare& d);
  Outcome run(const Context& ctx) const;
  std::optional<std::string> debug_preamble(const runtime::Runtime& rt) const;
};

// The command, for its row of the registry.
std::unique_ptr<CommandGroup> make_export_group();

}  // namespace cli

namespace export_ {

// The names of a comma-separated list: empty pieces dropped, the others exactly as typed.
std::vector<std::string> topic_list(std::string_view text);

// The export request of the options, or the first failure text.
qv::Result<api::StreamRequest, std::string> stream_request(const cli::ExportArgs& args,
                                                           const std::string& default_project_id);

// "[DEBUG] exporting with request: StreamRequest {...}\n", or nothing when no request can be built.
std::optional<std::string> export_debug_request(const std::string& default_project_id, const cli::ExportArgs& args);

cli::Outcome export_data(const cli::Context& ctx, const cli::ExportArgs& args);

// The JSON lines of `request` into a staged file at `destination`, or to ctx.out as they render
// with a progress line on ctx.err when ctx.out is not a terminal.
qv::Result<void, api::ApiError> export_json_lines(const cli::Context& ctx, const api::StreamRequest& request,
                                                  const std::optional<std::string>& destination,
                                                  const api::CancellationToken& token);

}  // namespace export_
