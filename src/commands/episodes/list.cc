// episodes list: the cursor-paged read of a project's episodes, from the parsed options.
#include <fmt/core.h>

#include "commands/episodes/commands.h"
#include "commands/episodes/wire.h"
#include "records/records.h"

namespace episodes {

namespace {

// Checks the options of a list, completes a copy of the parsed query and prints the one page it
// fetches, passing on the cursor for the next; a refused option ends the command before the
// request.
constexpr std::size_t kMaxExactRecordingIds = 50;

}  // namespace

cli::Outcome EpisodeListArgs::run(const cli::Context& ctx) const { return list_episodes(ctx, *this); }

cli::Outcome list_episodes(const cli::Context& ctx, const EpisodeListArgs& args) {
  EpisodeListQuery q = args.query;
  auto window = parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  // Counted before the IDs are joined into one string below: 50 pass, 51 are refused.
  if (args.exact_recording_ids.size() > kMaxExactRecordingIds) {
    return cli::refusal(fmt::format("--exact-recording-ids accepts at most {} IDs", kMaxExactRecordingIds));
  }
  // A blank cursor is dropped here, so the request asks for the first page.
  q.cursor = cli::non_empty(q.cursor);
  q.start = std::move(window->first);
  q.end = std::move(window->second);
  q.exact_recording_ids = records::join(args.exact_recording_ids, ",");
  q.include = episode_include(args.include_recordings, args.include_creation_context, args.include_properties);
  q.project_id = cli::project_or_default(args.project_id, ctx);

  auto page = get_episode_page(ctx.client(), q);
  if (!page) return cli::failure("Failed to list episodes", page.error());
  return records::format_cursor_page(page->data.episodes, args.format.format, page->next_cursor);
}

}  // namespace episodes
