// episodes versions list: an episode's history, newest first, cursor-paged.
#include "commands/episodes/commands.h"
#include "commands/episodes/version.h"
#include "commands/episodes/wire.h"
#include "records/records.h"

namespace episodes {

void EpisodeVersionListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EPISODE_ID", episode_id, "");
  d.limit(query.limit);
  d.cursor(query.cursor);
}

cli::Outcome EpisodeVersionListArgs::run(const cli::Context& ctx) const { return list_versions(ctx, *this); }

cli::Outcome list_versions(const cli::Context& ctx, const EpisodeVersionListArgs& args) {
  // The arguments are const, so the cursor is adjusted in a copy.
  VersionsQuery q = args.query;
  // An empty --cursor becomes no cursor at all; a set but empty optional would be sent as
  // `cursor=`.
  q.cursor = cli::non_empty(q.cursor);
  // Only the id is encoded, before the suffix is added: "a/b" gives /v1/episodes/a%2Fb/versions.
  auto page = ctx.client().get_page<EpisodeVersionsResponse>(episode_endpoint(args.episode_id) + "/versions", q);
  if (!page) {
    // The kind and id go along so that a not-found message can name the episode.
    return cli::failure_for("episode", args.episode_id, "Failed to list episode versions", page.error());
  }
  return records::format_cursor_page(page->data.versions, args.format.format, page->next_cursor);
}

}  // namespace episodes
