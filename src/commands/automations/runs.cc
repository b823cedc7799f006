// `automations runs` add, list, get and delete, what the run records compute for their cells, the
// list's query, and the run records compiled once.
#include "commands/automations/runs.h"

#include <limits>

#include <fmt/core.h>

#include "api/url.h"
#include "cli/message.h"
#include "commands/automations/commands.h"
#include "output.h"
#include "records/timestamp.h"

namespace automations::runs {
namespace {

// Carries the `automations runs` commands from their arguments to an API call and its printed
// outcome. `declare` binds options to fields, and `run` then reads those fields, calls the client
// and turns a failed reply into a message. The list goes through `RunListQuery::create`, which
// settles times and defaults first, so a bad time sends nothing. The cell functions turn optional
// parts of a record into table text.
constexpr std::string_view kRuns = "/v1/automations/runs";

// An empty list gives an empty string, which stands for a filter that was not given. The pieces a,
// b and c give `a,b,c`.
std::string joined(const std::vector<std::string>& pieces) { return records::join(pieces, ","); }

}  // namespace

std::uint64_t TokenUsage::total() const {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (std::uint64_t n : {input_tokens, output_tokens, cache_read_tokens, cache_write_tokens}) {
    // Compares with the room left, `max - sum`, because `sum + n` may already have wrapped. With
    // sum at max - 1, adding 1 fits and gives max, while adding 2 exceeds the room and is held at
    // max.
    sum = n > max - sum ? max : sum + n;
  }
  return sum;
}

std::string trigger_source_cell(const std::optional<TriggerSource>& source) {
  if (!source) return {};
  // The space after the kind stays even when the ID is empty, so such a source reads `event `. An
  // unavailable schedule t1 reads `schedule t1 (unavailable)`.
  return fmt::format("{} {}{}", source->kind, source->id, source->available ? "" : " (unavailable)");
}

std::string total_tokens_cell(const std::optional<TokenUsage>& usage) {
  // Absent usage gives an empty cell and four zero counters give `0`, which keeps the two cases
  // apart.
  return usage ? std::to_string(usage->total()) : std::string();
}

qv::Result<RunListQuery, std::string> RunListQuery::create(const AutomationRunListArgs& args, std::string project_id) {
  RunListQuery q;
  q.project_id = std::move(project_id);
  q.automation_id = joined(args.automation_id);
  q.status = joined(args.status);
  // A missing option is parsed as empty text, which passes and leaves the field empty.
  // Created-after returns first, so when both times are bad only its error is reported.
  auto after = records::parse_timestamp(args.created_after.value_or(""), "created-after");
  if (!after) return qv::fail(std::move(after).error());
  auto before = records::parse_timestamp(args.created_before.value_or(""), "created-before");
  if (!before) return qv::fail(std::move(before).error());
  q.created_after = std::move(after).value();
  q.created_before = std::move(before).value();
  q.sort_by = args.sort_by;
  q.sort_order = args.sort_order;
  q.owner_member_id = args.owner_member_id;
  // The default limit is stored here so that the request and the paging hint in `run` use the same
  // number.
  q.limit = args.limit.value_or(cli::kDefaultListLimit);
  q.offset = args.offset.value_or(0);
  return q;
}

// The ID is encoded as one path segment: `r/1` gives `/v1/automations/runs/r%2F1` rather than
// another path level.
std::string run_endpoint(std::string_view run_id) { return "/v1/automations/runs/" + url::encode_path_segment(run_id); }

void AutomationRunAddArgs::declare(cli::Declare& d) {
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
  // Which credentials need a prompt is stated in the help text only; the check here is that a
  // given prompt is not blank.
  d.text("--run-prompt", run_prompt, "RUN_PROMPT",
         "Instructions for this run, which may reference recordings or other resources (required for members "
         "and personal access tokens; omit with an organization API key)",
         cli::parse_non_blank);
}

cli::Outcome AutomationRunAddArgs::run(const cli::Context& ctx) const {
  const CreateRunRequest request{automation_id, run_prompt};
  // Sent once: a POST is never retried, so a run is never started twice.
  auto r = ctx.client().send_json_created<Created>(api::Method::Post, kRuns, request);
  // The not-found message names the automation, since that is the ID the user gave and no run
  // exists yet.
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to start automation run", r.error());
  // The ID goes in twice: as plain text, then through `shell_positional`, which quotes it where
  // needed so it stays one word in the command.
  return cli::confirmation("Automation run created: {}\nRun quorvane automations runs get {} to follow its progress.",
                           r->id, output::shell_positional(r->id));
}

void AutomationRunIdArgs::declare(cli::Declare& d) { d.positional("RUN_ID", run_id, "", cli::parse_id); }

cli::Outcome AutomationRunIdArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(run_endpoint(run_id));
  if (!r) return cli::not_found_any("automation run", run_id, "Failed to delete automation run", r.error());
  return cli::confirmation("Automation run deleted: {}", run_id);
}

void AutomationRunGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("RUN_ID", run_id, "", cli::parse_id);
}

cli::Outcome AutomationRunGetArgs::run(const cli::Context& ctx) const {
  // A reply that cannot be decoded also arrives as an error, so `*r` below is a fully read detail.
  auto r = ctx.client().get<AutomationRunDetail>(run_endpoint(run_id));
  if (!r) return cli::not_found_any("automation run", run_id, "Failed to get automation run", r.error());
  return records::format_record(*r, format.format);
}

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
  // The project is settled before the times are parsed, so a missing project is the error reported
  // when both are wrong.
  auto project = cli::required_project(project_id, ctx, "listing automation runs");
  if (!project) return std::move(project).error();
  auto query = RunListQuery::create(*this, std::move(project).value());
  if (!query) return cli::refusal(query.error());
  auto r = ctx.client().get<AutomationRunListResponse>(kRuns, *query);
  if (!r) return cli::failure("Failed to list automation runs", r.error());
  // Passes the query's limit because this struct's own `limit` is empty when the option is not
  // given.
  return records::format_offset_page(r->runs, format.format, query->limit);
}

}  // namespace automations::runs

QV_RECORD_INSTANTIATE(automations::runs::AutomationRunSummary);
QV_RECORD_INSTANTIATE(automations::runs::AutomationRunDetail);
QV_JSON_INSTANTIATE(automations::runs::TriggerSource);
QV_JSON_INSTANTIATE(automations::runs::TokenUsage);
QV_JSON_INSTANTIATE(automations::runs::AutomationRunListResponse);
QV_JSON_INSTANTIATE(std::vector<automations::runs::AutomationRunSummary>);
QV_JSON_INSTANTIATE_WRITER(automations::runs::CreateRunRequest);
QV_JSON_INSTANTIATE_WRITER(automations::runs::RunListQuery);
