// import-errors list, and the paging, sorting and output it shares with pending-imports list.
#include <vector>

#include "commands/pending_imports/commands.h"

namespace pending_imports {

// Both options write straight into the fields passed by reference, so what is parsed lands in the
// caller's query with no copying step.
void declare_paging(cli::Declare& d, std::int64_t& limit, std::int64_t& offset) {
  d.limit(limit);
  d.offset(offset, "Number of items to skip before returning the results");
}

// The handle returned for --sort-by is kept so that --sort-order can depend on it: an order says
// nothing without a field to order by.
void declare_sorting(cli::Declare& d, std::string& sort_by, std::string& sort_order, std::string_view sort_by_help) {
  auto by = d.sort_by(sort_by, sort_by_help);
  d.sort_order(sort_order, "Sort order for the --sort-by field: asc or desc (default: asc)").needs(by);
}

cli::Outcome list_outcome(const qv::Result<std::vector<PendingImport>, api::ApiError>& r, std::string_view label,
                          const cli::FormatArgs& format, std::int64_t limit) {
  // The error branch comes first because *r holds a list only on success.
  if (!r) return cli::failure(label, r.error());
  return records::format_offset_page(*r, format.format, limit);
}

void ImportErrorListArgs::declare(cli::Declare& d) {
  // The paging, filter and sort options fill the query directly. The project option goes to the
  // separate project_id member, which run() later settles.
  ImportErrorListQuery& q = query;
  d.format(format);
  declare_paging(d, q.limit, q.offset);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--filename-matches", q.filename_matches, "FILENAME_MATCHES", "Pattern to match against the filename",
         cli::parse_non_blank);
  d.text("--error", q.error, "ERROR", "Only import errors whose error message matches this text", cli::parse_non_blank);
  d.project_id(project_id);
  d.text("--site-backfill-job-id", q.site_backfill_job_id, "SITE_BACKFILL_JOB_ID",
         "Only import errors from imports enqueued by this site backfill job", cli::parse_id);
  declare_sorting(d, q.sort_by, q.sort_order,
                  "Field to sort import errors by: createdAt, deviceName, error, requestId, or updatedAt");
}

cli::Outcome ImportErrorListArgs::run(const cli::Context& ctx) const {
  // run() is const, so the project is filled in on a copy; the parsed query stays as given. The
  // same limit goes to the request and to the page formatter.
  ImportErrorListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/import-errors", q),
                      "Failed to list import errors", format, q.limit);
}

}  // namespace pending_imports
