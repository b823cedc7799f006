// The `export` command: its options, the platform's export request built from them, and the handler with
// its ways out (a staged, resumable download to a file, JSON lines, or the bytes to standard output).
#include "commands/export/commands.h"

#include "api/stream.h"
#include "cli/message.h"
#include "cli/seams.h"
#include "cli/transfer.h"
#include "export/download.h"
#include "export/json_export.h"
#include "export/progress.h"
#include "records/project_fallback.h"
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

namespace export_ {

std::vector<std::string> topic_list(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

qv::Result<api::StreamRequest, std::string> stream_request(const cli::ExportArgs& args,
                                                           const std::string& default_project_id) {
  api::StreamRequest r;
  r.output_format = args.output_format.value_or("");
  if (r.output_format.empty()) r.output_format = "mcap";
  r.recording_id = args.recording_id.value_or("");
  r.recording_key = args.key.value_or("");
  r.episode_id = args.episode_id.value_or("");
  r.episode_version = args.episode_version;
  r.project_id = records::ProjectFallback::or_project(args.project_id, default_project_id);
  r.device_id = args.device_id.value_or("");
  r.device_name = args.device_name.value_or("");
  auto start = request_time(args.start, "start");
  if (!start) return qv::fail(std::move(start).error());
  r.start = *start;
  auto end = request_time(args.end, "end");
  if (!end) return qv::fail(std::move(end).error());
  r.end = *end;
  r.compression_format = args.compression;
  r.include_attachments = args.include_attachments;
  r.replay_policy = args.replay_policy.value_or("");
  r.replay_lookback_seconds = args.replay_lookback_seconds.value_or(0.0);
  if (args.topics) {
    r.topics = topic_list(*args.topics);
    if (r.topics.empty())
      return qv::fail(std::string("--topics must name at least one topic; omit --topics to export all topics"));
  }
  r.session_id = args.session_id.value_or("");
  r.session_key = args.session_key.value_or("");
  if (auto v = r.validate(); !v) return qv::fail(std::move(v).error());
  if (r.start.has_value() != r.end.has_value()) {
    return qv::fail(std::string("both --start and --end must be specified, or neither"));
  }
  return r;
}

std::optional<std::string> export_debug_request(const std::string& default_project_id, const cli::ExportArgs& args) {
  auto request = stream_request(args, default_project_id);
  if (!request) return std::nullopt;
  return "[DEBUG] exporting with request: " + output::terminal_text(request->debug_text()) + "\n";
}

cli::Outcome export_data(const cli::Context& ctx, const cli::ExportArgs& args) {
  auto built = stream_request(args, ctx.default_project_id());
  if (!built) return cli::failure_line("Failed to build request: {}", built.error());
  const api::StreamRequest request = std::move(built).value();
  const std::string& format = request.output_format;
  if (format != "mcap" && format != "bag1" && format != "json") {
    return cli::Outcome::failure("Export failed: invalid format: supply mcap, bag1, or json\n");
  }
  std::optional<std::string> destination = args.output_file;
  if (destination && destination->empty()) destination.reset();
  if (!destination && format != "json" && ctx.out.is_terminal()) {
    return cli::Outcome::failure("Binary output may screw up your terminal. Please redirect to a pipe or file.\n");
  }

  const api::CancellationToken token = ctx.ctrl_c_token();
  qv::Result<void, api::ApiError> done;
  bool file_download = false;
  if (format == "json") {
    done = export_json_lines(ctx, request, destination, token);
  } else if (destination) {
    file_download = true;
    ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
    done = resumable_download(request, ctx.client(), *destination, token, progress, false, ctx.files(),
                              cli::wall_clock(ctx));
  } else {
    // The raw MCAP or bag bytes to standard output as they arrive.
    ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
    auto stream = ctx.client().stream_with_cancellation(request, token);
    done = stream ? cli::drain_to_output(ctx, *stream, &progress) : qv::fail(std::move(stream).error());
  }
  if (!done) {
    if (done.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
    return cli::failure_line("Export failed: {}", done.error().text());
  }
  return cli::Outcome::success({}, file_download ? "\n" : "");
}

qv::Result<void, api::ApiError> export_json_lines(const cli::Context& ctx, const api::StreamRequest& request,
                                                  const std::optional<std::string>& destination,
                                                  const api::CancellationToken& token) {
  if (destination) return staged_json_export(ctx.client(), request, *destination, token, ctx.files());
  // JSON lines on a terminal go without a progress line between them.
  NoopProgress quiet;
  ExportProgress progress = ExportProgress::on_err(ctx, "exporting");
  DownloadProgress& counter = ctx.out.is_terminal() ? static_cast<DownloadProgress&>(quiet) : progress;
  return stream_json_to_stdout(ctx.client(), request, ctx.out, token, counter);
}

}  // namespace export_
