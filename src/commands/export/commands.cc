#include "commands/export/export.h"

#include "runtime.h"

namespace cli {

void ExportArgs::declare(Declare& d) {
  d.text("--compression", compression, "COMPRESSION",
         "MCAP chunk compression: zstd, lz4, or \"\" for none (default: lz4)");
  d.text("--device-id", device_id, "DEVICE_ID", "Device ID", parse_id);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", parse_non_blank);
  d.timestamp("--end", end, "END", "End time (ISO 8601); give with --start");
  Arg episode = d.text("--episode-id", episode_id, "EPISODE_ID", "Episode ID", parse_id);
  d.i32("--episode-version", episode_version, "EPISODE_VERSION",
        "Episode version to export; requires --episode-id (default: latest)")
      .needs(episode);
  d.flag("--include-attachments", include_attachments, "INCLUDE_ATTACHMENTS", "Include MCAP attachments");
  d.text("--key", key, "KEY", "Recording key", parse_non_blank);
  d.path("-o,--output-file", output_file, "OUTPUT_FILE", "Output file");
  d.text("--output-format", output_format, "OUTPUT_FORMAT",
         "Output format: mcap, bag1, or json (default: mcap); json supports only ros1msg and protobuf schemas");
  d.project_id(project_id);
  d.text("--recording-id", recording_id, "RECORDING_ID", "Recording ID", parse_id);
  d.f64("--replay-lookback-seconds", replay_lookback_seconds, "REPLAY_LOOKBACK_SECONDS",
        "Maximum replay lookback in seconds");
  d.text("--replay-policy", replay_policy, "REPLAY_POLICY", "Replay policy");
  d.text("--session-id", session_id, "SESSION_ID", "Session ID", parse_id);
  d.text("--session-key", session_key, "SESSION_KEY", "Session key", parse_non_blank);
  d.timestamp("--start", start, "START", "Start time (ISO 8601); give with --end");
  d.text("--topics", topics, "TOPICS", "Comma-separated topic list");
}

Outcome ExportArgs::run(const Context& ctx) const { return export_::export_data(ctx, *this); }

std::optional<std::string> ExportArgs::debug_preamble(const runtime::Runtime& rt) const {
  return export_::export_debug_request(rt.default_project_id, *this);
}

std::unique_ptr<CommandGroup> make_export_group() { return command<ExportArgs>(); }

}  // namespace cli
