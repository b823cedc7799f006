// The `lake-files` commands and the group's factory.
#include "commands/lake_files/commands.h"

#include <cstdint>

#include "records/time_range.h"
#include "records/timestamp.h"

namespace lake_files {

// One table cell for the whole list: {"/x", "/y"} becomes "/x, /y", and no topics give an empty
// cell. The comma makes the CSV output quote the cell.
std::string LakeFile::join_topics(const std::vector<std::string>& topics) { return records::join(topics, ", "); }

// False also covers times that are missing or do not parse, so it does not prove a range valid.
// LakeFileListArgs::run therefore lets parse_time_range refuse bad text first.
bool exceeds_max_range(const std::string& start, const std::string& end) {
  auto from = records::parse_timestamp_value(start, "start");
  auto to = records::parse_timestamp_value(end, "end");
  // Two layers are tested: a failed parse, then a parse that succeeded with no time in it. Both
  // must be ruled out before the dereferences below.
  if (!from || !to || !*from || !*to) return false;
  const auto [a_seconds, a_nanos] = (*from)->instant();
  const auto [b_seconds, b_nanos] = (*to)->instant();
  // Seconds and nanoseconds are subtracted apart because years 1 to 9999 span about 3.2e11
  // seconds, which as nanoseconds would overflow 64 bits.
  std::int64_t seconds = b_seconds - a_seconds;
  std::int64_t nanos = std::int64_t{b_nanos} - std::int64_t{a_nanos};
  // Borrows a second so that nanos is never negative: from 00:00:00.5 to 00:00:00.4 a day later,
  // 86400 s and -100,000,000 ns become 86399 s and 900,000,000 ns, which is within the limit.
  if (nanos < 0) {
    seconds -= 1;
    nanos += 1'000'000'000;
  }
  return seconds > 86400 || (seconds == 86400 && nanos > 0);
}

void LakeFileListArgs::declare(cli::Declare& d) {
  LakeFileListQuery& q = query;
  d.format(format);
  auto device = d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  auto name = d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END",
              "End of an imported recording's time range (ISO 8601); give with --start (required for a device "
              "query without a recording or session)");
  auto recording = d.text("--recording-id", q.recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  auto key = d.text("--recording-key", q.recording_key, "RECORDING_KEY", "Recording key", cli::parse_non_blank);
  d.text("--session-id", q.session_id, "SESSION_ID", "Only files for recordings in the session with this ID",
         cli::parse_id);
  d.text("--session-key", q.session_key, "SESSION_KEY", "Only files for recordings in the session with this key",
         cli::parse_non_blank);
  d.text("--site-id", q.site_id, "SITE_ID", "Self-managed Primary Site ID (required)", cli::parse_id).required();
  d.timestamp("--start", q.start, "START",
              "Start of an imported recording's time range (ISO 8601); give with --end (required for a device "
              "query without a recording or session)");
  d.text("--topic", q.topic, "TOPIC", "Only files for this topic", cli::parse_non_blank);
  // The session options are not selectors: they narrow a query but cannot stand alone.
  d.require_one_of("selector", {device, name, recording, key});
}

std::optional<std::string> LakeFileListArgs::check() const {
  if (query.site_id.empty()) return std::string("the following required argument was not provided: site_id");
  return std::nullopt;
}

cli::Outcome LakeFileListArgs::run(const cli::Context& ctx) const {
  LakeFileListQuery q = query;
  auto range = records::parse_time_range(q.start, q.end);
  if (!range) return cli::refusal(range.error());
  // Testing the start is enough, since parse_time_range yields both times or neither.
  if (!range->first.empty() && exceeds_max_range(q.start, q.end)) {
    return cli::refusal("--start and --end must be at most 24 hours apart");
  }
  // The selector rule guarantees a device, name, recording or key, so a query that gets in here
  // names only a device.
  if (range->first.empty() && q.recording_id.empty() && q.recording_key.empty() && q.session_id.empty() &&
      q.session_key.empty()) {
    return cli::refusal("--start and --end are required when listing by device without a recording or session");
  }
  // The parsed forms replace the typed ones, so 2024-05-01 is sent as 2024-05-01T00:00:00Z.
  q.start = std::move(range->first);
  q.end = std::move(range->second);
  auto r = ctx.client().get<std::vector<LakeFile>>("/v1/lake-files", q);
  if (!r) return cli::failure("Failed to list lake files", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace lake_files

std::unique_ptr<cli::CommandGroup> cli::make_lake_files_group() { return cli::group<lake_files::LakeFileListArgs>(); }
