// The export request built from the `export` options, and its debug line.
#include "commands/export/export.h"

#include "api/stream.h"
#include "export/download.h"
#include "records/project_fallback.h"

namespace export_ {

// Each pass cuts the text at the first comma and moves past it; with no comma left, substr up to
// npos takes the whole rest and the loop ends. Empty pieces are skipped, so "a,,b," gives a and b,
// while spaces around a name stay part of it. Names are copied, so the list may outlive the text.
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
  // An absent option and an empty one both end up as mcap.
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
    // Text such as "," holds no names. An empty list is what a request without --topics carries,
    // so letting it through would export everything.
    if (r.topics.empty())
      return qv::fail(std::string("--topics must name at least one topic; omit --topics to export all topics"));
  }
  r.session_id = args.session_id.value_or("");
  r.session_key = args.session_key.value_or("");
  if (auto v = r.validate(); !v) return qv::fail(std::move(v).error());
  // Runs after validate, whose error wins when both checks would fail.
  if (r.start.has_value() != r.end.has_value()) {
    return qv::fail(std::string("both --start and --end must be specified, or neither"));
  }
  return r;
}

std::optional<std::string> export_debug_request(const std::string& default_project_id, const cli::ExportArgs& args) {
  auto request = stream_request(args, default_project_id);
  // A request that cannot be built gives no debug line; export_data builds it from the same
  // arguments and reports the reason.
  if (!request) return std::nullopt;
  return "[DEBUG] exporting with request: " + output::terminal_text(request->debug_text()) + "\n";
}

}  // namespace export_
