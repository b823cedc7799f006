// `coverage list` and the group's factory.
#include "commands/coverage/commands.h"

#include <vector>

#include "cli/list_scope.h"

namespace coverage {

// Implements the coverage list command. declare binds most flags directly to the query's fields
// and the rest to the command itself. run then takes a scoped query of its own, adds the tolerance
// as text, fetches the ranges and prints them in the chosen format. A failure to settle the scope
// returns before any request is made.
void CoverageListArgs::declare(cli::Declare& d) {
  CoverageListQuery& q = query;
  d.format(format);
  d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END", "End of coverage time range (ISO 8601)");
  d.flag("--include-edge-recordings", q.include_edge_recordings, "INCLUDE_EDGE_RECORDINGS", "Include edge recordings");
  d.project_id(project_id);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  d.text("--recording-key", q.recording_key, "RECORDING_KEY", "Recording key", cli::parse_non_blank);
  d.text("--session-id", q.session_id, "SESSION_ID", "Session ID", cli::parse_id);
  d.text("--session-key", q.session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.timestamp("--start", q.start, "START", "Start of coverage time range (ISO 8601)");
  d.seconds("--tolerance", tolerance, "TOLERANCE",
            "Minimum gap in seconds between separate coverage ranges; may be fractional");
}

cli::Outcome CoverageListArgs::run(const cli::Context& ctx) const {
  auto q = cli::scoped_query(ctx, project_id, query);
  if (!q) return std::move(q).error();
  // The number is sent as plain digits without an exponent, so 1e23 becomes 1 followed by 23
  // zeros. Without the flag the field stays unset and the URL has no tolerance.
  if (tolerance) q->tolerance = tolerance_text(*tolerance);
  auto r = ctx.client().get<std::vector<Coverage>>("/v1/data/coverage", *q);
  if (!r) return cli::failure("Failed to list coverage", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace coverage

std::unique_ptr<cli::CommandGroup> cli::make_coverage_group() { return cli::group<coverage::CoverageListArgs>(); }
