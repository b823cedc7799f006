/*
 * Implements the listing of coverage ranges: options are declared, parsed into members, then
 * turned by run into one GET whose records are printed in the chosen format. Project and time
 * range are first resolved through the shared recordings scope, and the other filters are copied
 * across as given. A failure in either the scope or the request ends the command before anything
 * is formatted.
 */
#include "coverage/coverage.h"

#include <vector>

#include "cli/groups.h"
#include "json/digits.h"
#include "recordings/scope.h"

namespace coverage {

std::string tolerance_text(double seconds) { return json::positional_text(seconds); }

void CoverageListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--device-id", device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.timestamp("--end", end, "END", "End of coverage time range (ISO 8601)");
  d.flag("--include-edge-recordings", include_edge_recordings, "INCLUDE_EDGE_RECORDINGS", "Include edge recordings");
  d.project_id(project_id);
  d.text("--recording-id", recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  d.text("--recording-key", recording_key, "RECORDING_KEY", "Recording key", cli::parse_non_blank);
  d.text("--session-id", session_id, "SESSION_ID", "Session ID", cli::parse_id);
  d.text("--session-key", session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.timestamp("--start", start, "START", "Start of coverage time range (ISO 8601)");
  d.seconds("--tolerance", tolerance, "TOLERANCE",
            "Minimum gap in seconds between separate coverage ranges; may be fractional");
}

cli::Outcome CoverageListArgs::run(const cli::Context& ctx) const {
  // Must come first: the query takes its project, start and end from this result, not from the raw
  // options.
  auto scope = recordings::list_scope(ctx, project_id, session_key, start, end);
  if (!scope) return std::move(scope).error();
  CoverageListQuery q;
  // An omitted text option becomes an empty string in the query.
  q.device_id = device_id.value_or("");
  q.device_name = device_name.value_or("");
  q.end = std::move(scope->end);
  q.include_edge_recordings = include_edge_recordings;
  q.project_id = std::move(scope->project_id);
  q.recording_id = recording_id.value_or("");
  q.recording_key = recording_key.value_or("");
  q.session_id = session_id.value_or("");
  q.session_key = session_key.value_or("");
  q.start = std::move(scope->start);
  // Tests presence, not value, so an explicit 0 is still set, while an omitted option leaves the
  // query's own default.
  if (tolerance) q.tolerance = tolerance_text(*tolerance);
  auto r = ctx.client().get<std::vector<Coverage>>("/v1/data/coverage", q);
  if (!r) return cli::failure("Failed to list coverage", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace coverage

std::unique_ptr<cli::CommandGroup> cli::make_coverage_group() { return cli::group<coverage::CoverageListArgs>(); }
