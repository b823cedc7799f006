// `devices property-intervals list`: a device's intervals over a time window, a page at a time.
#include "api/client.h"
#include "commands/devices/property_intervals_commands.h"
#include "records/time_range.h"

namespace property_intervals {

// Collects the flags of one list request and runs it: run copies the parsed query, replaces its
// two times with their converted forms, fills in the project, fetches the page and hands it to the
// formatter. Since run is const, the parsed arguments keep the times as typed.
void DevicePropertyIntervalListArgs::declare(cli::Declare& d) {
  ListQuery& q = query;
  d.format(format);
  d.positional("DEVICE", device, "Device name or ID", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END", "Include intervals active before this time (ISO 8601)");
  d.limit(q.limit);
  d.offset(q.offset, "Number of items to skip before returning the results");
  d.project_id(project_id);
  d.text("--query", q.query, "QUERY", "Filter by property key and value, for example 'location:sf model:*'");
  auto by = d.sort_by(q.sort_by, "Field to sort intervals by: id, key, start, or end");
  d.sort_order(q.sort_order).needs(by);
  d.timestamp("--start", q.start, "START", "Include intervals active on or after this time (ISO 8601)");
}

cli::Outcome DevicePropertyIntervalListArgs::run(const cli::Context& ctx) const {
  ListQuery q = query;
  auto range = records::parse_times(q.start, q.end);
  // An unreadable time ends the command here, before a request is sent.
  if (!range) return cli::refusal(range.error());
  q.start = std::move(range->first);
  q.end = std::move(range->second);
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<PropertyTimeInterval>>(intervals_path(device), q);
  if (!r) return cli::failure_for("device", device, "Failed to list property time intervals", r.error());
  // The limit is passed so that a full page can carry a hint that more rows may exist.
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace property_intervals
