// The `datasets episodes list` arguments: their declaration and the version they name.
#include "commands/datasets/commands.h"

namespace datasets {

namespace {

// Validates at parse time but keeps the text: the parsed selector is dropped and version() parses
// the same text again when the command runs.
cli::ValueResult<std::string> check_dataset_version(std::string_view raw) {
  auto v = cli::parse_dataset_version(raw);
  if (!v) return qv::fail(std::move(v).error());
  return std::string(raw);
}

}  // namespace

// nullopt when the option was not given, and also when the text does not parse. The second case
// cannot come from the command line, where check_dataset_version has applied the same parser; it
// matters for arguments filled in directly.
std::optional<DatasetVersionSelector> DatasetEpisodeListArgs::version() const {
  if (!version_text) return std::nullopt;
  auto v = cli::parse_dataset_version(*version_text);
  if (!v) return std::nullopt;
  return *v;
}

void DatasetEpisodeListArgs::declare(cli::Declare& d) {
  DatasetEpisodeListQuery& q = query;
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  // The two ends are declared separately, so the rules for them as a pair are applied in run(),
  // through records::parse_time_range.
  d.timestamp("--end", q.end, "END",
              "End of a time range the episode's window must overlap (ISO 8601); give with --start");
  // Three states: unset applies no filter, true and false each select one side.
  d.flag("--has-missing-recordings", q.has_missing_recordings, "HAS_MISSING_RECORDINGS",
         "Filter to episodes with, or without, recordings that are no longer available");
  // This flag and the other two include flags are not part of the query; run() folds them into its
  // single include string.
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode");
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Filter to episodes containing this recording display ID",
         cli::parse_id);
  d.sort_by(q.sort_by,
            "Field to sort episodes by: addedAt (when the episode joined the dataset), createdAt, "
            "startTime, or endTime (default: addedAt)");
  d.sort_order(q.sort_order);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the episode's window must overlap (ISO 8601); give with --end");
  // Kept as optional text so that leaving the option out stays distinct from naming a version;
  // run() then uses the path without a version number.
  d.text("--version", version_text, "VERSION",
         "Version number to list, or draft to list the draft with its pending changes (default: the "
         "newest committed version, or the draft before the first commit)",
         check_dataset_version);
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
  d.text("--properties-query", q.properties_query, "PROPERTIES_QUERY",
         "Filter by episode custom properties, for example 'weather:rain note:\"night run\"' "
         "(requires API access to episode properties)");
}

}  // namespace datasets
