// import-errors list: uploads whose import failed, offset-paged.
#include <vector>

#include "commands/pending_imports/commands.h"

namespace pending_imports {

void ImportErrorListArgs::declare(cli::Declare& d) {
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
  ImportErrorListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  return list_outcome(ctx.client().get<std::vector<PendingImport>>("/v1/data/import-errors", q),
                      "Failed to list import errors", format, q.limit);
}

}  // namespace pending_imports
