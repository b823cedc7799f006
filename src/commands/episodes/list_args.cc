// episodes list's options.
#include "commands/episodes/commands.h"
#include "commands/episodes/wire.h"

namespace episodes {

// Binds the options of the list to two places. Those that map directly to a query field are
// written into the query, while the include flags, the exact recording IDs and the project ID go
// to members of their own, because list_episodes has to combine, count or default them first. The
// time range is only bound here; that both ends are given is checked later.
void EpisodeListArgs::declare(cli::Declare& d) {
  EpisodeListQuery& q = query;
  d.format(format);
  d.timestamp("--end", q.end, "END",
              "End of a time range the episode's window must overlap (ISO 8601); give with --start");
  d.comma_list("--exact-recording-ids", exact_recording_ids, "EXACT_RECORDING_IDS",
               "Filter to episodes whose recordings are exactly these display IDs; comma-separated "
               "(maximum 50)",
               cli::parse_id);
  // Has three states, so no default is shown: left out, the key isn't sent, while
  // --has-missing-recordings=false sends hasMissingRecordings=false.
  d.flag("--has-missing-recordings", q.has_missing_recordings, "HAS_MISSING_RECORDINGS",
         "Filter to episodes with, or without, recordings that are no longer available");
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it")
      .shows_default("false");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode")
      .shows_default("false");
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.project_id(project_id);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Filter to episodes containing this recording display ID",
         cli::parse_id);
  d.sort_by(q.sort_by, "Field to sort episodes by: createdAt, startTime, or endTime (default: createdAt)");
  d.sort_order(q.sort_order);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the episode's window must overlap (ISO 8601); give with --end");
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)")
      .shows_default("false");
  // Unlike a blank cursor, an empty value is not dropped by list_episodes and reaches the platform
  // as propertiesQuery= with nothing after it.
  d.text("--properties-query", q.properties_query, "PROPERTIES_QUERY",
         "Filter by episode custom properties, for example 'weather:rain note:\"night run\"' "
         "(requires API access to episode properties)");
}

}  // namespace episodes
