// Automations as the /v1/automations resource exchanges and prints them, and the path of one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace automations {

// The three plain flags are required when reading, while can_set_enabled may be absent and then
// stays out of the output.
struct AutomationPermissions {
  bool can_edit = false;
  bool can_run = false;
  bool can_delete = false;
  std::optional<bool> can_set_enabled;  // written only when the server sent it

  // The order here is the order of the written keys and also the order in which an array form is
  // read: [true,false,true,true] sets edit, run, delete and set-enabled in turn.
  static constexpr auto json_fields() {
    using P = AutomationPermissions;
    return json::record<P>("AutomationPermissions", json::field("canEdit", &P::can_edit),
                           json::field("canRun", &P::can_run), json::field("canDelete", &P::can_delete),
                           json::field("canSetEnabled", &P::can_set_enabled));
  }
};

// One automation as get and edit receive it. AutomationListItem also embeds it, so a change to its
// fields alters the list's JSON as well.
struct Automation {
  std::string id;
  std::string project_id;
  std::string name;
  std::string action_prompt;
  std::optional<std::string> model_selection;  // none: the organization's default model
  bool is_owner = false;
  AutomationPermissions permissions;
  std::string created_at;
  std::string updated_at;

  // Reordering these fields changes the written JSON and the meaning of the array form, which
  // needs all 9 elements. modelSelection may be missing from an object, but write_null makes it
  // appear as null in the output, unlike canSetEnabled, whose key is dropped when empty.
  static constexpr auto json_fields() {
    using A = Automation;
    return json::record<A>("Automation", json::field("id", &A::id), json::field("projectId", &A::project_id),
                           json::field("name", &A::name), json::field("actionPrompt", &A::action_prompt),
                           json::field("modelSelection", &A::model_selection, json::write_null),
                           json::field("isOwner", &A::is_owner), json::field("permissions", &A::permissions),
                           json::field("createdAt", &A::created_at), json::field("updatedAt", &A::updated_at));
  }
  // The column order is separate from the JSON order: Name comes before Project ID here.
  // Permissions are spread over four columns, and an empty can_set_enabled gives an empty cell,
  // not "false".
  static constexpr auto table_columns() {
    using A = Automation;
    using records::bool_cell;
    using records::col;
    return records::columns<A>(
        col("ID", &A::id), col("Name", &A::name), col("Project ID", &A::project_id),
        col("Action Prompt", &A::action_prompt), col("Model Selection", &A::model_selection),
        col("Is Owner", [](const A& a) { return bool_cell(a.is_owner); }),
        col("Can Edit", [](const A& a) { return bool_cell(a.permissions.can_edit); }),
        col("Can Run", [](const A& a) { return bool_cell(a.permissions.can_run); }),
        col("Can Delete", [](const A& a) { return bool_cell(a.permissions.can_delete); }),
        col("Can Set Enabled", [](const A& a) { return bool_cell(a.permissions.can_set_enabled); }),
        col("Created At", &A::created_at), col("Updated At", &A::updated_at));
  }
};

// One entry of the list: the automation's keys stand at the entry's own level.
struct AutomationListItem {
  // Flattened into the entry by json_fields, so its keys are read from and written to the same
  // object as the fields below.
  Automation automation;
  // Required and signed: -3 is accepted, while 2.0 and values beyond the 64-bit range are refused.
  std::int64_t lifetime_run_count = 0;
  std::optional<bool> trigger_enabled;
  std::optional<std::string> last_run_at;
  std::optional<std::string> last_run_status;

  // The flat automation is written first, then the entry's own four keys. A missing
  // lifetimeRunCount is reported before a missing key of the automation. Because of the flat part
  // an entry is read only from an object, not from an array. The three optional fields are written
  // as null when empty, so their keys are present in every written entry.
  static constexpr auto json_fields() {
    using I = AutomationListItem;
    return json::record<I>("AutomationListItem", json::flat(&I::automation),
                           json::field("lifetimeRunCount", &I::lifetime_run_count),
                           json::field("triggerEnabled", &I::trigger_enabled, json::write_null),
                           json::field("lastRunAt", &I::last_run_at, json::write_null),
                           json::field("lastRunStatus", &I::last_run_status, json::write_null));
  }
  // Lambdas reach into the nested automation, since a member pointer of the entry can name only
  // its own fields. The action prompt, ownership and permissions have no column here, though the
  // JSON output still has them.
  static constexpr auto table_columns() {
    using I = AutomationListItem;
    using records::col;
    return records::columns<I>(
        col("ID", [](const I& i) { return i.automation.id; }),
        col("Name", [](const I& i) { return i.automation.name; }),
        col("Project ID", [](const I& i) { return i.automation.project_id; }),
        col("Model Selection", [](const I& i) { return i.automation.model_selection.value_or(""); }),
        col("Trigger Enabled", [](const I& i) { return records::bool_cell(i.trigger_enabled); }),
        col("Lifetime Run Count", [](const I& i) { return std::to_string(i.lifetime_run_count); }),
        col("Last Run At", &I::last_run_at), col("Last Run Status", &I::last_run_status),
        col("Created At", [](const I& i) { return i.automation.created_at; }),
        col("Updated At", [](const I& i) { return i.automation.updated_at; }));
  }
};

// The list comes wrapped in an object under "automations". That key is required: an empty array is
// a valid empty list, but null or a missing key is an error.
struct AutomationListResponse {
  std::vector<AutomationListItem> automations;

  static constexpr auto json_fields() {
    return json::record<AutomationListResponse>("AutomationListResponse",
                                                json::field("automations", &AutomationListResponse::automations));
  }
};

// The reply of a create: the new automation's (or run's) id.
struct Created {
  std::string id;

  static constexpr auto json_fields() { return json::record<Created>("Created", json::field("id", &Created::id)); }
};

// Written as URL parameters rather than as a body, through the same json_fields description that
// the JSON types use.
struct AutomationListQuery {
  std::string project_id;
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;

  // The limit is written even when it equals the default, but a zero offset is left out: project
  // "p", limit 5 and offset 20 give projectId=p&limit=5&offset=20, and offset 0 would end after
  // the limit.
  static constexpr auto json_fields() {
    using Q = AutomationListQuery;
    return json::record<Q>("AutomationListQuery", json::field("projectId", &Q::project_id),
                           json::field("limit", &Q::limit), json::field("offset", &Q::offset, json::omit_zero));
  }
};

// The first three keys are written even when their strings are empty. An absent model_selection
// drops its key, whereas an Automation without one writes null.
struct CreateAutomationRequest {
  std::string project_id;
  std::string name;
  std::string action_prompt;
  std::optional<std::string> model_selection;

  static constexpr auto json_fields() {
    using R = CreateAutomationRequest;
    return json::record<R>("CreateAutomationRequest", json::field("projectId", &R::project_id),
                           json::field("name", &R::name), json::field("actionPrompt", &R::action_prompt),
                           json::field("modelSelection", &R::model_selection));
  }
};

// The model family of an edit: a new value, or empty for a clear (sent as null). Keeping the
// family is the absence of the whole change.
using ModelSelectionChange = std::optional<std::string>;

// A partial update in which an absent member means "leave as it is", so each field given here
// overwrites the saved one.
struct EditAutomationRequest {
  std::optional<std::string> name;
  std::optional<std::string> action_prompt;
  // Three states: an empty outer optional omits the key, an outer one holding an empty inner one
  // writes null, and one holding "opus" writes "opus".
  std::optional<ModelSelectionChange> model_selection;

  static constexpr auto json_fields() {
    using R = EditAutomationRequest;
    return json::record<R>("EditAutomationRequest", json::field("name", &R::name),
                           json::field("actionPrompt", &R::action_prompt),
                           json::field("modelSelection", &R::model_selection));
  }
  // Looks at the outer optional only, so a request that just clears the model counts as a change
  // and is sent.
  bool empty() const { return !name && !action_prompt && !model_selection; }
};

// The collection: automations are listed from it and added to it.
inline constexpr std::string_view kAutomationsPath = "/v1/automations";

// "/v1/automations/{id}" with the id as one percent-encoded segment.
std::string automation_endpoint(std::string_view automation_id);

}  // namespace automations

QV_RECORD_EXTERN(automations::Automation);
QV_RECORD_EXTERN(automations::AutomationListItem);
QV_JSON_EXTERN(automations::AutomationPermissions);
QV_JSON_EXTERN(automations::AutomationListResponse);
QV_JSON_EXTERN(automations::Created);
QV_JSON_EXTERN(std::vector<automations::AutomationListItem>);
// Requests are sent and not read, so only their writers are declared, unlike the replies above.
QV_JSON_EXTERN_WRITER(automations::AutomationListQuery);
QV_JSON_EXTERN_WRITER(automations::CreateAutomationRequest);
QV_JSON_EXTERN_WRITER(automations::EditAutomationRequest);
