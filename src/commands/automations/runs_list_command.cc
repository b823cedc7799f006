// `automations runs list` and its request.
#include "commands/automations/runs_commands.h"

#include "cli/message.h"
#include "commands/automations/records.h"

namespace automations::runs {
namespace {

// Lists a project's runs: the options become a query, the query becomes a GET, and the reply is
// printed as a page in the chosen format. `run` settles the project before it builds the query,
// and a failure in either step ends the command before a request is sent. A reply is decoded as a
// whole, so one bad row means that no rows are printed.
constexpr std::string_view kRuns = "/v1/automations/runs";

qv::Result<AutomationRunListResponse, api::ApiError> list_runs(const api::QuorvaneClient& client,
                                                               const RunListQuery& query) {
  return client.get<AutomationRunListResponse>(kRuns, query);
}

}  // namespace

void AutomationRunListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.comma_list("--automation-id", automation_id, "AUTOMATION_ID",
               "Filter to runs of these automations; comma-separated or repeated", cli::parse_id);
  d.timestamp("--created-after", created_after, "CREATED_AFTER",
              "Only include runs created at or after this time (ISO 8601)");
  d.timestamp("--created-before", created_before, "CREATED_BEFORE",
              "Only include runs created at or before this time (ISO 8601)");
  d.limit(limit);
  d.offset(offset, "Number of items to skip before returning the results");
  d.text("--owner-member-id", owner_member_id, "OWNER_MEMBER_ID",
         "Filter to runs of automations owned by this organization member; use me for your own (not available "
         "to organization API keys)",
         cli::parse_id);
  d.project_id(project_id, kAutomationsProjectIdHelp);
  d.sort_by(sort_by, "Field to sort runs by: createdAt (default: createdAt)");
  d.sort_order(sort_order, "Sort order for the --sort-by field: asc or desc (default: desc)");
  d.comma_list("--status", status, "STATUS",
               "Filter to runs with these statuses: pending, running, succeeded, or failed; comma-separated or "
               "repeated",
               cli::parse_non_blank);
}

cli::Outcome AutomationRunListArgs::run(const cli::Context& ctx) const {
  auto project = cli::required_project(project_id, ctx, "listing automation runs");
  // The error already is the outcome to return, so it is moved out as it stands.
  if (!project) return std::move(project).error();
  auto query = RunListQuery::create(*this, std::move(project).value());
  // A time that does not parse ends here, with the parser's own text as the message.
  if (!query) return cli::refusal(query.error());
  auto r = list_runs(ctx.client(), *query);
  if (!r) return cli::failure("Failed to list automation runs", r.error());
  // The limit comes from the query, where the default is filled in; `limit` in this struct may be
  // empty.
  return records::format_offset_page(r->runs, format.format, query->limit);
}

}  // namespace automations::runs
