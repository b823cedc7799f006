/*
 * Turns the parsed options of two list commands, one for pending imports and one for import
 * errors, into a GET request and its printed page. A declare method binds each option to a field
 * of its argument type, and run later copies those fields into a query, so declaring and parsing
 * have to come first. Both commands keep their common options in one ImportPaging value and decode
 * the reply into the same row type. They end in one helper that formats the rows or reports the
 * API error.
 */
#include "pending_imports/pending_imports.h"

#include <vector>

#include "cli/groups.h"
#include "records/timestamp.h"

namespace pending_imports {
namespace {

// The two options with the same meaning in both commands; the help text for the offset is fixed
// here, so it has to fit either list.
void declare_limit_and_offset(cli::Declare& d, ImportPaging& p) {
  d.limit(p.limit);
  d.offset(p.offset, "Number of items to skip before returning the results");
}

void declare_sorting(cli::Declare& d, ImportPaging& p, std::string_view sort_by_help) {
  // The handle is kept because --sort-order is declared as needing this option, so --sort-by has
  // to be declared first. The help text comes from the caller since the sortable fields differ
  // between the two lists.
  auto by = d.text("--sort-by", p.sort_by, "SORT_BY", sort_by_help, cli::parse_non_blank);
  d.text("--sort-order", p.sort_order, "SORT_ORDER", "Sort order for the --sort-by field: asc or desc (default: asc)",
         cli::parse_non_blank)
      .needs(by);
}

// The label is used only on failure. The limit has to be the one sent in the query, default
// included, and not the raw option, which may be unset.
cli::Outcome list_outcome(const qv::Result<std::vector<PendingImport>, api::ApiError>& r, std::string_view label,
                          const cli::FormatArgs& format, std::int64_t limit) {
  if (!r) return cli::failure(label, r.error());
  return records::format_offset_page(*r, format.format, limit);
}

}  // namespace

void PendingImportListArgs::declare(cli::Declare& d) {
  d.format(format);
  declare_limit_and_offset(d, paging);
  d.text("--device-id", device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--filename", filename, "FILENAME", "Exact filename to match", cli::parse_non_blank);
  d.text("--key", key, "KEY", "Key", cli::parse_non_blank);
  d.project_id(paging.project_id);
  d.text("--request-id", request_id, "REQUEST_ID", "Request ID", cli::parse_id);
  d.flag("--show-completed", show_completed, "SHOW_COMPLETED", "Show completed requests");
  d.flag("--show-quarantined", show_quarantined, "SHOW_QUARANTINED", "Show quarantined requests");
  d.text("--site-id", site_id, "SITE_ID", "Site ID", cli::parse_id);
  d.text("--site-backfill-job-id", paging.site_backfill_job_id, "SITE_BACKFILL_JOB_ID",
         "Only imports enqueued by this site backfill job", cli::parse_id);
  declare_sorting(d, paging,
                  "Field to sort imports by: createdAt, updatedAt, deviceId, deviceName, importId, requestId, or error");
  d.timestamp("--updated-since", updated_since, "UPDATED_SINCE", "Only imports updated since this time");
  d.flag("--without-project", without_project, "WITHOUT_PROJECT", "Only imports without a project");
}

cli::Outcome PendingImportListArgs::run(const cli::Context& ctx) const {
  PendingImportListQuery q;
  // This branch leaves q.project_id untouched and skips project_or_default, so a default project
  // from the context can't narrow a request for imports without a project.
  if (without_project) {
    // Absent and empty are treated alike here: --without-project with --project-id "" goes on,
    // while --without-project with --project-id p1 is refused before a request is made.
    if (!paging.project_id.value_or("").empty()) {
      return cli::refusal("--without-project cannot be combined with a nonempty --project-id");
    }
    q.has_project_id = "false";
  } else {
    q.project_id = cli::project_or_default(paging.project_id, ctx);
  }
  // Parsed ahead of the request so that a bad time ends the command locally with the parser's
  // message. An absent option goes through the same call as empty text.
  auto since = records::parse_timestamp(updated_since.value_or(""), "updated since");
  if (!since) return cli::refusal("Failed to parse value of --updated-since: " + since.error());
  q.device_id = device_id.value_or("");
  q.device_name = device_name.value_or("");
  q.filename = filename.value_or("");
  q.key = key.value_or("");
  // The default is filled in here rather than at declaration, so the option field still tells
  // whether a limit was given.
  q.limit = paging.limit.value_or(cli::kDefaultListLimit);
  q.offset = paging.offset.value_or(0);
  q.request_id = request_id.value_or("");
  q.site_id = site_id.value_or("");
  q.site_backfill_job_id = paging.site_backfill_job_id.value_or("");
  q.sort_by = paging.sort_by.value_or("");
  q.sort_order = paging.sort_order.value_or("");
  q.show_completed = show_completed;
  q.show_quarantined = show_quarantined;
  // The result was checked above, so taking its value is valid here; since is not read again after
  // the move.
  q.updated_since = std::move(since).value();
  // The query's limit is passed on, so the page is formatted with the same number the server was
  // asked for.
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/pending-imports", q),
                      "Failed to list pending imports", format, q.limit);
}

void ImportErrorListArgs::declare(cli::Declare& d) {
  d.format(format);
  declare_limit_and_offset(d, paging);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--filename-matches", filename_matches, "FILENAME_MATCHES", "Pattern to match against the filename",
         cli::parse_non_blank);
  d.text("--error", error, "ERROR", "Only import errors whose error message matches this text", cli::parse_non_blank);
  d.project_id(paging.project_id);
  d.text("--site-backfill-job-id", paging.site_backfill_job_id, "SITE_BACKFILL_JOB_ID",
         "Only import errors from imports enqueued by this site backfill job", cli::parse_id);
  declare_sorting(d, paging, "Field to sort import errors by: createdAt, deviceName, error, requestId, or updatedAt");
}

// Unlike the pending-imports list, this one has no local refusals: each unset option becomes an
// empty text or a default and the request is then sent.
cli::Outcome ImportErrorListArgs::run(const cli::Context& ctx) const {
  ImportErrorListQuery q;
  q.device_name = device_name.value_or("");
  q.error = error.value_or("");
  q.filename_matches = filename_matches.value_or("");
  q.limit = paging.limit.value_or(cli::kDefaultListLimit);
  q.offset = paging.offset.value_or(0);
  // An explicit project and the context's default both go through this call, as in the other list
  // when --without-project is not given.
  q.project_id = cli::project_or_default(paging.project_id, ctx);
  q.site_backfill_job_id = paging.site_backfill_job_id.value_or("");
  q.sort_by = paging.sort_by.value_or("");
  q.sort_order = paging.sort_order.value_or("");
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/import-errors", q),
                      "Failed to list import errors", format, q.limit);
}

}  // namespace pending_imports

// Defined outside the namespace block with a qualified name because the function is declared in
// cli; the argument type is all the group needs to know about the command.
std::unique_ptr<cli::CommandGroup> cli::make_pending_imports_group() {
  return cli::group<pending_imports::PendingImportListArgs>();
}

std::unique_ptr<cli::CommandGroup> cli::make_import_errors_group() {
  return cli::group<pending_imports::ImportErrorListArgs>();
}
