// The `datasets versions compare` command: the episodes added, removed or changed between two versions.
#include "commands/datasets/commands.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "records/episode_include.h"
#include "records/records.h"

namespace datasets {

using namespace versions;

// Both version numbers are positionals, so their order matters: the base comes first and the
// target second.
void DatasetVersionCompareArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.positional("BASE_VERSION", base_version, "Version to compare from").refuses_hyphen_values();
  d.positional("TARGET_VERSION", target_version, "Version to compare to").refuses_hyphen_values();
  d.cursor(query.cursor, "Cursor from a previous compare, to fetch the next page");
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode");
  d.limit(query.limit, "Maximum number of changes to return (1-2000, default: 50)");
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
}

// Fetches one page of changes, prints it as a list, then adds the totals and any cursor hint to
// the error stream text.
cli::Outcome DatasetVersionCompareArgs::run(const cli::Context& ctx) const {
  const std::int64_t base = base_version;
  const std::int64_t target = target_version;
  // The method is const, so the parsed query is copied before the base version, cursor and
  // includes are filled in.
  CompareQuery q = query;
  q.version = base;
  q.cursor = cli::non_empty(q.cursor);
  q.include = records::episode_include(include_recordings, include_creation_context, include_properties);
  // The target goes in the path and the base in the query: comparing 2 with 5 asks for
  // versions/5/compare with version 2.
  auto r = get_changeset(ctx.client(), version_path(dataset_id, target) + "/compare", q);
  if (!r) return compare_failure(r.error(), dataset_id, base, target);
  std::optional<std::string> next;
  // A cursor counts only if it is non-empty and the page has changes, so an empty page never
  // invites another run.
  if (r->next_cursor && !r->next_cursor->empty() && !r->changes.empty()) next = r->next_cursor;
  cli::Outcome out = records::format_list_output(r->changes, format.format, records::NextCursor::present(next));
  // If formatting failed, its outcome is returned without a summary.
  if (out.exit_code != 0) return out;
  out.stderr_text += compare_summary(r->added_count, r->removed_count, r->changed_count, next);
  return out;
}

}  // namespace datasets
