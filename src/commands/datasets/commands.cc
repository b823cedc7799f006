// The `datasets list` and `datasets get` commands, the download command's options and the version parser.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "base/utf8.h"
#include "cli/message.h"
#include "commands/datasets/records.h"
#include "records/records.h"

namespace datasets {

// ---- datasets list and get ----

void DatasetListArgs::declare(cli::Declare& d) {
  DatasetListQuery& q = query;
  d.format(format);
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.text("--name", q.name, "NAME", "Filter to datasets whose name contains this value, ignoring case",
         cli::parse_non_blank);
  d.project_id(project_id);
  d.sort_by(q.sort_by, "Field to sort datasets by: name, createdAt, updatedAt, or episodeCount (default: createdAt)");
  d.sort_order(q.sort_order);
}

cli::Outcome DatasetListArgs::run(const cli::Context& ctx) const {
  DatasetListQuery q = query;
  q.cursor = cli::non_empty(q.cursor);
  q.project_id = cli::project_or_default(project_id, ctx);
  auto page = ctx.client().get_page<std::vector<Dataset>>("/v1/datasets", q);
  if (!page) return cli::failure("Failed to list datasets", page.error());
  return records::format_cursor_page(page->data, format.format, page->next_cursor);
}

void DatasetGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
}

cli::Outcome DatasetGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Dataset>(dataset_endpoint(dataset_id));
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to get dataset", r.error());
  return records::format_record(*r, format.format);
}

// ---- download ----

void DatasetDownloadCommand::declare(cli::Declare& d) {
  d.positional("DATASET_ID", args.dataset_id, "");
  d.flag("--include-attachments", args.include_attachments, "INCLUDE_ATTACHMENTS", "Include MCAP attachments");
  d.path("-o,--output", args.output, "OUTPUT", "Output directory (default: the dataset name and version)");
  d.text("--topics", args.topics, "TOPICS", "Comma-separated topic list (default: all topics)");
  d.i64("--version", args.version, "VERSION",
        "Version number to download, including uncommitted drafts whose episodes can change "
        "(default: the newest committed version)");
  d.flag("--include-properties", args.include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
}

cli::Outcome DatasetDownloadCommand::run(const cli::Context& ctx) const {
  return download::download_dataset(ctx, args);
}

}  // namespace datasets

namespace cli {

ValueResult<datasets::DatasetVersionSelector> parse_dataset_version(std::string_view raw) {
  using datasets::DatasetVersionSelector;
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  if (raw == "draft") return DatasetVersionSelector{DatasetVersionSelector::Kind::Draft, 0};
  auto n = parse_i64_in(raw, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  if (!n) {
    return qv::fail(ValueError::invalid(fmt::format("expected a version number or draft, got {}", quoted_form(raw))));
  }
  return DatasetVersionSelector{DatasetVersionSelector::Kind::Number, *n};
}

}  // namespace cli
