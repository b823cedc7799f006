// `episodes versions list`: an episode's history, newest first, cursor-paged; and its records compiled once.
#include "commands/episodes/versions.h"

#include "commands/episodes/records.h"

namespace episodes {

// An empty list gives an empty cell; repeated names are not merged.
std::string EpisodeVersion::changed_fields_cell() const { return records::join(changed_fields, ","); }

void EpisodeVersionListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EPISODE_ID", episode_id, "");
  // The options are bound to the query's own fields, so a limit that is not given stays at its
  // default of 50.
  d.limit(query.limit);
  d.cursor(query.cursor);
}

cli::Outcome EpisodeVersionListArgs::run(const cli::Context& ctx) const {
  VersionsQuery q = query;
  // Turns `--cursor ""` into an unset cursor, which the query leaves out, so the first page is
  // asked for.
  q.cursor = cli::non_empty(q.cursor);
  auto page = ctx.client().get_page<EpisodeVersionsResponse>(episode_endpoint(episode_id) + "/versions", q);
  if (!page) {
    // Covers a refused request as well as a reply whose body does not read as a page of versions.
    return cli::failure_for("episode", episode_id, "Failed to list episode versions", page.error());
  }
  // The next cursor comes from the page, beside the decoded body; the response record has no field
  // for it.
  return records::format_cursor_page(page->data.versions, format.format, page->next_cursor);
}

}  // namespace episodes

QV_RECORD_INSTANTIATE(episodes::EpisodeVersion);
QV_JSON_INSTANTIATE(episodes::EpisodeVersionsResponse);
QV_JSON_INSTANTIATE(std::vector<episodes::EpisodeVersion>);
QV_JSON_INSTANTIATE_WRITER(episodes::VersionsQuery);
