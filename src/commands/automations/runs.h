// `automations runs`: the records of the run list and of one run, the body that starts a run, the
// query of the list, and add, list, get, delete. The client starts a run once and never waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/automations/trigger.h"
#include "json/record.h"
#include "records/records.h"

namespace automations::runs {

// What started a run.
struct TriggerSource {
  // First word of the Trigger Source cell, with `id` after it.
  std::string kind;
  std::string id;
  // Carried in JSON only; the table cell does not show it.
  std::string project_id;
  // False adds ` (unavailable)` to the end of the cell.
  bool available = false;

  // The order of fields sets the order of written keys and also how a JSON array is read:
  // `["k","i","p",true]` fills kind, id, project_id and available in turn. Moving a field changes
  // both.
  static constexpr auto json_fields() {
    using S = TriggerSource;
    return json::record<S>("TriggerSource", json::field("kind", &S::kind), json::field("id", &S::id),
                           json::field("projectId", &S::project_id), json::field("available", &S::available));
  }
};

// Counters are unsigned 64-bit, and the reader refuses `-1`, `1.5` and `18446744073709551616`
// instead of rounding or wrapping them. The zero initial values serve usage built in code; an
// empty JSON object is still an error, because its counters are missing.
struct TokenUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;

  // As with the trigger source, an array is read by position, so `[1,2,3,4]` is valid and
  // `[1,2,3]` is one value short.
  static constexpr auto json_fields() {
    using U = TokenUsage;
    return json::record<U>(
        "TokenUsage", json::field("inputTokens", &U::input_tokens), json::field("outputTokens", &U::output_tokens),
        json::field("cacheReadTokens", &U::cache_read_tokens), json::field("cacheWriteTokens", &U::cache_write_tokens));
  }
  // The four counters added, stopping at the largest u64 rather than wrapping.
  std::uint64_t total() const;
};

// The outcome texts both run records hold flat.
struct RunOutcome {
  std::optional<std::string> execution;  // left out of JSON when absent, unlike the others
  std::optional<std::string> result;
  std::optional<std::string> result_summary;
  std::optional<std::string> model;

  // The first field passes no `write_null`, so an absent `execution` drops its key, while the
  // other three print as `null`. Both run records take this part in flat, so the difference shows
  // in the JSON of the list and of a single run.
  static constexpr auto json_fields() {
    using O = RunOutcome;
    return json::record<O>("RunOutcome", json::field("execution", &O::execution),
                           json::field("result", &O::result, json::write_null),
                           json::field("resultSummary", &O::result_summary, json::write_null),
                           json::field("model", &O::model, json::write_null));
  }
};

// The cells both run tables share.
std::string trigger_source_cell(const std::optional<TriggerSource>& source);
std::string total_tokens_cell(const std::optional<TokenUsage>& usage);

// One row of the run list. Times are kept as the server's text and shown unchanged, so nothing
// here orders or checks them. An optional member may be missing or null in the reply; a plain
// string must be present, or the whole list fails to read.
struct AutomationRunSummary {
  std::string id;
  std::string automation_id;
  std::string automation_name;
  std::string status;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> error_message;
  // Nested in memory only; its keys sit beside the run's own in JSON.
  RunOutcome outcome;
  std::optional<std::string> trigger_event_type;
  std::optional<TriggerSource> trigger_source;
  // Written to JSON but given no table column.
  std::optional<trigger::AutomationSchedule> trigger_schedule;
  std::optional<TokenUsage> token_usage;

  // `json::flat` places the outcome's keys between `errorMessage` and `triggerEventType`, so a key
  // added to either record must not clash with the other. Reading takes the keys in whatever order
  // they come, passes over unknown ones such as `actionPrompt`, and refuses a repeated key,
  // including one in the flat part.
  static constexpr auto json_fields() {
    using S = AutomationRunSummary;
    // Keeps the key and prints `null` for an absent optional, so a script finds the same keys
    // whether or not the run has started.
    constexpr unsigned null = json::write_null;
    return json::record<S>(
        "AutomationRunSummary", json::field("id", &S::id), json::field("automationId", &S::automation_id),
        json::field("automationName", &S::automation_name), json::field("status", &S::status),
        json::field("createdAt", &S::created_at), json::field("updatedAt", &S::updated_at),
        json::field("startedAt", &S::started_at, null), json::field("completedAt", &S::completed_at, null),
        json::field("errorMessage", &S::error_message, null), json::flat(&S::outcome),
        json::field("triggerEventType", &S::trigger_event_type, null),
        json::field("triggerSource", &S::trigger_source, null),
        json::field("triggerSchedule", &S::trigger_schedule, null), json::field("tokenUsage", &S::token_usage, null));
  }
  // Sets the order of table and CSV columns. Members of `outcome` need a lambda because a member
  // pointer reaches only the summary's direct members. An absent optional becomes an empty cell.
  // The update time, result summary and schedule have no column and are seen only in JSON.
  static constexpr auto table_columns() {
    using S = AutomationRunSummary;
    using records::col;
    return records::columns<S>(
        col("ID", &S::id), col("Automation ID", &S::automation_id), col("Automation Name", &S::automation_name),
        col("Status", &S::status), col("Execution", [](const S& s) { return s.outcome.execution.value_or(""); }),
        col("Result", [](const S& s) { return s.outcome.result.value_or(""); }),
        col("Trigger Event Type", &S::trigger_event_type),
        col("Trigger Source", [](const S& s) { return trigger_source_cell(s.trigger_source); }),
        col("Created At", &S::created_at), col("Started At", &S::started_at), col("Completed At", &S::completed_at),
        col("Model", [](const S& s) { return s.outcome.model.value_or(""); }),
        col("Total Tokens", [](const S& s) { return total_tokens_cell(s.token_usage); }),
        col("Error Message", &S::error_message));
  }
};

// The run's own fields, which a run detail holds flat.
struct AutomationRun {
  std::string id;
  std::string automation_id;
  // Shown in JSON only; the detail table has a column for `run_prompt` but not for this.
  std::string action_prompt;
  std::string run_prompt;
  std::string status;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> error_message;
  RunOutcome outcome;

  // Flattening nests: the outcome is flat in this record, and this record is flat in the detail,
  // so `execution` ends up at the top level of the detail's JSON.
  static constexpr auto json_fields() {
    using R = AutomationRun;
    constexpr unsigned null = json::write_null;
    return json::record<R>("AutomationRun", json::field("id", &R::id), json::field("automationId", &R::automation_id),
                           json::field("actionPrompt", &R::action_prompt), json::field("runPrompt", &R::run_prompt),
                           json::field("status", &R::status), json::field("createdAt", &R::created_at),
                           json::field("updatedAt", &R::updated_at), json::field("startedAt", &R::started_at, null),
                           json::field("completedAt", &R::completed_at, null),
                           json::field("errorMessage", &R::error_message, null), json::flat(&R::outcome));
  }
};

// What `runs get` reads and prints. It holds the full trigger where the summary holds an event
// type and a schedule, so a top-level `triggerEventType` in the reply is passed over.
struct AutomationRunDetail {
  AutomationRun run;
  std::string automation_name;
  std::optional<std::string> final_answer;
  // Null leaves the Trigger Event Type cell empty, since that cell is taken from here.
  std::optional<trigger::AutomationTrigger> trigger;
  std::optional<TriggerSource> trigger_source;
  std::optional<TokenUsage> token_usage;

  // Written output starts with the run's own keys whatever order the reply used. When required
  // keys are missing from both parts, the detail's own is reported first: a reply without `id` and
  // `automationName` fails on `automationName`.
  static constexpr auto json_fields() {
    using D = AutomationRunDetail;
    constexpr unsigned null = json::write_null;
    return json::record<D>(
        "AutomationRunDetail", json::flat(&D::run), json::field("automationName", &D::automation_name),
        json::field("finalAnswer", &D::final_answer, null), json::field("trigger", &D::trigger, null),
        json::field("triggerSource", &D::trigger_source, null), json::field("tokenUsage", &D::token_usage, null));
  }
  // The first fourteen columns repeat the summary's titles and order, and three more follow:
  // Result Summary, Run Prompt and Final Answer. A change to a shared column has to be made in
  // both lists to keep the two outputs alike.
  static constexpr auto table_columns() {
    using D = AutomationRunDetail;
    using records::col;
    return records::columns<D>(
        col("ID", [](const D& d) { return d.run.id; }),
        col("Automation ID", [](const D& d) { return d.run.automation_id; }),
        col("Automation Name", &D::automation_name), col("Status", [](const D& d) { return d.run.status; }),
        col("Execution", [](const D& d) { return d.run.outcome.execution.value_or(""); }),
        col("Result", [](const D& d) { return d.run.outcome.result.value_or(""); }),
        col("Trigger Event Type", [](const D& d) { return d.trigger ? d.trigger->event_type : std::string(); }),
        col("Trigger Source", [](const D& d) { return trigger_source_cell(d.trigger_source); }),
        col("Created At", [](const D& d) { return d.run.created_at; }),
        col("Started At", [](const D& d) { return d.run.started_at.value_or(""); }),
        col("Completed At", [](const D& d) { return d.run.completed_at.value_or(""); }),
        col("Model", [](const D& d) { return d.run.outcome.model.value_or(""); }),
        col("Total Tokens", [](const D& d) { return total_tokens_cell(d.token_usage); }),
        col("Error Message", [](const D& d) { return d.run.error_message.value_or(""); }),
        col("Result Summary", [](const D& d) { return d.run.outcome.result_summary.value_or(""); }),
        col("Run Prompt", [](const D& d) { return d.run.run_prompt; }), col("Final Answer", &D::final_answer));
  }
};

// `{"runs":[]}` is a valid empty list, while `{}` fails because `runs` is required. The record
// holds no total, so the paging hint has only the row count and the limit to go by.
struct AutomationRunListResponse {
  std::vector<AutomationRunSummary> runs;

  static constexpr auto json_fields() {
    return json::record<AutomationRunListResponse>("AutomationRunListResponse",
                                                   json::field("runs", &AutomationRunListResponse::runs));
  }
};

struct CreateRunRequest {
  std::string automation_id;
  std::optional<std::string> run_prompt;  // left out, never null, when not given

  // Neither field passes `write_null`, so a start without a prompt sends just
  // `{"automationId":"a1"}`.
  static constexpr auto json_fields() {
    using R = CreateRunRequest;
    return json::record<R>("CreateRunRequest", json::field("automationId", &R::automation_id),
                           json::field("runPrompt", &R::run_prompt));
  }
};

// Declared ahead because `RunListQuery::create` takes it by reference, while the full type comes
// later with the commands.
struct AutomationRunListArgs;

// The list options in the form the URL needs. An empty string means that filter was not given.
struct RunListQuery {
  std::string project_id;
  std::string automation_id;  // the --automation-id pieces joined with ","
  // Joined like `automation_id` and sent as typed: `Failed` keeps its capital, and names are not
  // checked here.
  std::string status;
  // A bare date becomes midnight UTC, so `2025-01-06` is sent as `2025-01-06T00:00:00Z`. A time
  // with an offset keeps it.
  std::string created_after;  // RFC 3339
  std::string created_before;
  // Sort field and order are passed on as given, without a check against the values the help text
  // names.
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::optional<std::string> owner_member_id;
  std::int64_t limit = cli::kDefaultListLimit;
  std::uint64_t offset = 0;

  // Built with `request_record`, which leaves out empty strings, absent optionals and a zero
  // offset. A list without options therefore sends only `projectId` and `limit`.
  static constexpr auto json_fields() {
    using Q = RunListQuery;
    return json::request_record<Q>(
        "RunListQuery", json::field("projectId", &Q::project_id), json::field("automationId", &Q::automation_id),
        json::field("status", &Q::status), json::field("createdAfter", &Q::created_after),
        json::field("createdBefore", &Q::created_before), json::field("sortBy", &Q::sort_by),
        json::field("sortOrder", &Q::sort_order), json::field("ownerMemberId", &Q::owner_member_id),
        json::field("limit", &Q::limit), json::field("offset", &Q::offset));
  }
  // The query of `runs list` in `project_id`; or the first time that does not read (created-after
  // before created-before).
  static qv::Result<RunListQuery, std::string> create(const AutomationRunListArgs& args, std::string project_id);
};

// "/v1/automations/runs/{id}".
std::string run_endpoint(std::string_view run_id);

struct AutomationRunAddArgs {
  static constexpr cli::CommandInfo command{
      "add", "Start a run of an automation",
      "Start a run of an automation. The run is created pending and executes as the automation's owner, "
      "with the owner's data access and AI usage; follow it with `automations runs get`.\n\nSigned-in "
      "members and personal access tokens must give --run-prompt. Organization API keys must omit it; "
      "their runs use only the automation's saved instructions."};
  std::string automation_id;
  std::optional<std::string> run_prompt;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The arguments of `runs delete`. It takes no output format because it prints a confirmation, not
// a record.
struct AutomationRunIdArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete a run and its chat",
      "Delete one run and its chat. The run no longer appears in run lists. A run that is still in "
      "progress stops."};
  std::string run_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationRunGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a run, including its prompts, result, and final answer"};
  cli::FormatArgs format;
  std::string run_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Holds the options as given. Defaults and the comma joining are applied later, in
// `RunListQuery::create`, so an empty optional here still means the option was absent.
struct AutomationRunListArgs {
  static constexpr cli::CommandInfo command{"list", "List a project's automation runs, newest first by default"};
  cli::FormatArgs format;
  std::vector<std::string> automation_id;
  std::optional<std::string> created_after;
  std::optional<std::string> created_before;
  std::optional<std::int64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::string> owner_member_id;
  std::optional<std::string> project_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::vector<std::string> status;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Groups the four commands under `runs`; delete appears in the list as `AutomationRunIdArgs`.
struct AutomationRunsCommand {
  static constexpr cli::CommandInfo command{"runs", "Start, list, get, and delete automation runs"};
  using subcommands =
      cli::subcommands<AutomationRunAddArgs, AutomationRunIdArgs, AutomationRunGetArgs, AutomationRunListArgs>;
};

}  // namespace automations::runs

// These declarations keep including files from compiling the templates themselves, so a type named
// here needs its matching instantiation in a source file or the program will not link.
QV_RECORD_EXTERN(automations::runs::AutomationRunSummary);
QV_RECORD_EXTERN(automations::runs::AutomationRunDetail);
QV_JSON_EXTERN(automations::runs::TriggerSource);
QV_JSON_EXTERN(automations::runs::TokenUsage);
QV_JSON_EXTERN(automations::runs::AutomationRunListResponse);
QV_JSON_EXTERN(std::vector<automations::runs::AutomationRunSummary>);
// The two request types are written and not read, so only their writers are declared.
QV_JSON_EXTERN_WRITER(automations::runs::CreateRunRequest);
QV_JSON_EXTERN_WRITER(automations::runs::RunListQuery);
