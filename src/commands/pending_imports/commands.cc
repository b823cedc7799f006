// pending-imports list: pending and errored imports, offset-paged.
#include "commands/pending_imports/commands.h"

#include <vector>

#include "cli/refusals.h"
#include "records/timestamp.h"

namespace pending_imports {

// Values are stored as the options are parsed; the project and the time need more work, which
// run() does before the request.
void PendingImportListArgs::declare(cli::Declare& d) {
  PendingImportListQuery& q = query;
  d.format(format);
  declare_paging(d, q.limit, q.offset);
  d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--filename", q.filename, "FILENAME", "Exact filename to match", cli::parse_non_blank);
  d.text("--key", q.key, "KEY", "Key", cli::parse_non_blank);
  // Kept outside the query because what is finally sent also depends on the default project and on
  // --without-project.
  d.project_id(project_id);
  d.text("--request-id", q.request_id, "REQUEST_ID", "Request ID", cli::parse_id);
  d.flag("--show-completed", q.show_completed, "SHOW_COMPLETED", "Show completed requests");
  d.flag("--show-quarantined", q.show_quarantined, "SHOW_QUARANTINED", "Show quarantined requests");
  d.text("--site-id", q.site_id, "SITE_ID", "Site ID", cli::parse_id);
  d.text("--site-backfill-job-id", q.site_backfill_job_id, "SITE_BACKFILL_JOB_ID",
         "Only imports enqueued by this site backfill job", cli::parse_id);
  declare_sorting(
      d, q.sort_by, q.sort_order,
      "Field to sort imports by: createdAt, updatedAt, deviceId, deviceName, importId, requestId, or error");
  d.timestamp("--updated-since", q.updated_since, "UPDATED_SINCE", "Only imports updated since this time");
  d.flag("--without-project", without_project, "WITHOUT_PROJECT", "Only imports without a project");
}

cli::Outcome PendingImportListArgs::run(const cli::Context& ctx) const {
  // run() is const, so the project and the time are settled in a copy.
  PendingImportListQuery q = query;
  if (without_project) {
    // Absent and empty are treated alike, so "--project-id=" may stand beside --without-project;
    // only a real id contradicts it.
    if (!project_id.value_or("").empty()) {
      return cli::refusal("--without-project cannot be combined with a nonempty --project-id");
    }
    // This branch does not consult the default project, so a configured one cannot narrow a search
    // for imports that have none.
    q.has_project_id = "false";
  } else {
    // Without --project-id the default project is used when there is one; with neither, projectId
    // is left out.
    q.project_id = cli::project_or_default(project_id, ctx);
  }
  // Checked before the request, so 2024-02-30 is refused locally. Empty text passes and stays
  // empty, which keeps updatedSince out of the query.
  auto since = records::parse_timestamp(q.updated_since, "updated since");
  if (!since) return cli::parse_failure("--updated-since", since.error());
  // The normalized text replaces the typed one: 2024-05-01 is sent as 2024-05-01T00:00:00Z.
  q.updated_since = std::move(since).value();
  // The limit goes along so that a full page can bring the hint to use --offset.
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/pending-imports", q),
                      "Failed to list pending imports", format, q.limit);
}

}  // namespace pending_imports

// A subcommand belongs to the group by being named among these template arguments.
std::unique_ptr<cli::CommandGroup> cli::make_pending_imports_group() {
  return cli::group<pending_imports::PendingImportListArgs>();
}

std::unique_ptr<cli::CommandGroup> cli::make_import_errors_group() {
  return cli::group<pending_imports::ImportErrorListArgs>();
}
