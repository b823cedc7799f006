// episodes edit-bulk: the file read and checked, then one PATCH of the whole document.
#include "cli/files.h"
#include "commands/episodes/commands.h"
#include "commands/episodes/edit.h"
#include "records/records.h"

namespace episodes {

void EpisodeBulkEditArgs::declare(cli::Declare& d) {
  d.format(format);
  d.file_positional("FILE", file, "JSON file with an episodes array of edits (1-2000 unique IDs)");
}

cli::Outcome EpisodeBulkEditArgs::run(const cli::Context& ctx) const { return edit::edit_episodes(ctx, *this); }

namespace edit {

cli::Outcome edit_episodes(const cli::Context& ctx, const EpisodeBulkEditArgs& args) {
  // 2000 edits with their properties fit many times over.
  constexpr std::size_t kMaxFileBytes = 64 << 20;
  // The file may be a pipe whose wait takes over Ctrl-C: the request then answers to it too.
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto bytes = cli::read_file(ctx, args.file, kMaxFileBytes);
  if (!bytes) return cli::read_failure(args.file, bytes.error());
  auto document = bulk_edits(*bytes);
  if (!document) return cli::refusal(document.error());
  auto results =
      ctx.client().patch_with_cancellation<EpisodeEditsResponse>("/v1/episodes", api::Query{}, *document, token);
  if (!results && results.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!results) return cli::Outcome::failure(bulk_edit_failure(results.error()));
  return records::format_output(results->episodes, args.format.format);
}

}  // namespace edit
}  // namespace episodes
