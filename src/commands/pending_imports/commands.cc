#include "commands/pending_imports/commands.h"

#include <vector>

#include "cli/refusals.h"
#include "records/timestamp.h"

namespace pending_imports {
namespace {

// The paging and sorting options both lists share, into either query.
template <class Query>
void declare_limit_and_offset(cli::Declare& d, Query& q) {
  d.limit(q.limit);
  d.offset(q.offset, "Number of items to skip before returning the results");
}

template <class Query>
void declare_sorting(cli::Declare& d, Query& q, std::string_view sort_by_help) {
  auto by = d.sort_by(q.sort_by, sort_by_help);
  d.sort_order(q.sort_order, "Sort order for the --sort-by field: asc or desc (default: asc)").needs(by);
}

cli::Outcome list_outcome(const qv::Result<std::vector<PendingImport>, api::ApiError>& r, std::string_view label,
                          const cli::FormatArgs& format, std::int64_t limit) {
  if (!r) return cli::failure(label, r.error());
  return records::format_offset_page(*r, format.format, limit);
}

}  // namespace

void PendingImportListArgs::declare(cli::Declare& d) {
  PendingImportListQuery& q = query;
  d.format(format);
  declare_limit_and_offset(d, q);
  d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--filename", q.filename, "FILENAME", "Exact filename to match", cli::parse_non_blank);
  d.text("--key", q.key, "KEY", "Key", cli::parse_non_blank);
  d.project_id(project_id);
  d.text("--request-id", q.request_id, "REQUEST_ID", "Request ID", cli::parse_id);
  d.flag("--show-completed", q.show_completed, "SHOW_COMPLETED", "Show completed requests");
  d.flag("--show-quarantined", q.show_quarantined, "SHOW_QUARANTINED", "Show quarantined requests");
  d.text("--site-id", q.site_id, "SITE_ID", "Site ID", cli::parse_id);
  d.text("--site-backfill-job-id", q.site_backfill_job_id, "SITE_BACKFILL_JOB_ID",
         "Only imports enqueued by this site backfill job", cli::parse_id);
  declare_sorting(
      d, q, "Field to sort imports by: createdAt, updatedAt, deviceId, deviceName, importId, requestId, or error");
  d.timestamp("--updated-since", q.updated_since, "UPDATED_SINCE", "Only imports updated since this time");
  d.flag("--without-project", without_project, "WITHOUT_PROJECT", "Only imports without a project");
}

cli::Outcome PendingImportListArgs::run(const cli::Context& ctx) const {
  PendingImportListQuery q = query;
  if (without_project) {
    if (!project_id.value_or("").empty()) {
      return cli::refusal("--without-project cannot be combined with a nonempty --project-id");
    }
    q.has_project_id = "false";
  } else {
    q.project_id = cli::project_or_default(project_id, ctx);
  }
  auto since = records::parse_timestamp(q.updated_since, "updated since");
  if (!since) return cli::parse_failure("--updated-since", since.error());
  q.updated_since = std::move(since).value();
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/pending-imports", q),
                      "Failed to list pending imports", format, q.limit);
}

void ImportErrorListArgs::declare(cli::Declare& d) {
  ImportErrorListQuery& q = query;
  d.format(format);
  declare_limit_and_offset(d, q);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--filename-matches", q.filename_matches, "FILENAME_MATCHES", "Pattern to match against the filename",
         cli::parse_non_blank);
  d.text("--error", q.error, "ERROR", "Only import errors whose error message matches this text", cli::parse_non_blank);
  d.project_id(project_id);
  d.text("--site-backfill-job-id", q.site_backfill_job_id, "SITE_BACKFILL_JOB_ID",
         "Only import errors from imports enqueued by this site backfill job", cli::parse_id);
  declare_sorting(d, q, "Field to sort import errors by: createdAt, deviceName, error, requestId, or updatedAt");
}

cli::Outcome ImportErrorListArgs::run(const cli::Context& ctx) const {
  ImportErrorListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/import-errors", q),
                      "Failed to list import errors", format, q.limit);
}

}  // namespace pending_imports
