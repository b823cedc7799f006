// `automations list`, and its request.
#include "commands/automations/commands.h"

#include "cli/refusals.h"

namespace automations {

qv::Result<AutomationListResponse, api::ApiError> list_automations(const api::QuorvaneClient& client,
                                                                   const AutomationListQuery& query) {
  return client.get<AutomationListResponse>(kAutomationsPath, query);
}

void AutomationListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.limit(limit);
  d.offset(offset, "Number of items to skip before returning the results", 0);
  d.project_id(project_id, kAutomationsProjectIdHelp);
}

// The project is settled first, and without one the command returns that error and sends no
// request. An absent limit or offset is filled in here, so the query holds plain numbers.
cli::Outcome AutomationListArgs::run(const cli::Context& ctx) const {
  auto project = cli::required_project(project_id, ctx, "listing automations");
  if (!project) return std::move(project).error();
  const AutomationListQuery query{std::move(project).value(), limit.value_or(cli::kDefaultListLimit),
                                  offset.value_or(0)};
  auto r = list_automations(ctx.client(), query);
  if (!r) return cli::failure("Failed to list automations", r.error());
  // Takes the limit that was really sent, default included, rather than the optional option, so
  // that the page is judged against the size that was asked for.
  return records::format_offset_page(r->automations, format.format, query.limit);
}

}  // namespace automations
