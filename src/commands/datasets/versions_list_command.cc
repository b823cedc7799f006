// The `datasets versions list` command.
#include "commands/datasets/commands.h"

#include "cli/message.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "records/records.h"

namespace datasets {

using namespace versions;

void DatasetVersionListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.limit(query.limit);
  d.cursor(query.cursor);
  d.sort_order(query.sort_order, "Sort order by version number: asc or desc (default: desc)");
}

cli::Outcome DatasetVersionListArgs::run(const cli::Context& ctx) const {
  // run() is const, so the cursor is cleaned in a copy. An empty cursor would be sent as it is;
  // non_empty turns it into an unset one.
  VersionListQuery q = query;
  q.cursor = cli::non_empty(q.cursor);
  // The page keeps the decoded body in `data` and the cursor beside it; both are needed to print
  // the rows and the way to the next page.
  auto page = ctx.client().get_page<DatasetVersionListResponse>(dataset_endpoint(dataset_id) + "/versions", q);
  if (!page) return cli::failure_for("dataset", dataset_id, "Failed to list dataset versions", page.error());
  return records::format_cursor_page(page->data.versions, format.format, page->next_cursor);
}

}  // namespace datasets
