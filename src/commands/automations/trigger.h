// `automations trigger`: the rule by which the server starts an automation's runs on its own, on an
// event or on a clock schedule; the record it returns, the body that replaces it, and get, set, delete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/automations/commands.h"
#include "json/record.h"
#include "records/records.h"

namespace automations::trigger {

struct AutomationSchedule {
  std::string cadence;
  std::string anchor;  // as the server wrote it; only anchors we send are parsed

  static constexpr auto json_fields() {
    using S = AutomationSchedule;
    return json::record<S>("AutomationSchedule", json::field("cadence", &S::cadence),
                           json::field("anchor", &S::anchor));
  }
};

struct TriggerConfiguration {
  std::optional<AutomationSchedule> schedule;
  std::optional<std::string> event_type_id;

  static constexpr auto json_fields() {
    using C = TriggerConfiguration;
    return json::record<C>("TriggerConfiguration", json::field("schedule", &C::schedule),
                           json::field("eventTypeId", &C::event_type_id));
  }
  bool empty() const { return !schedule && !event_type_id; }
};

struct AutomationTrigger {
  std::string id;
  std::string automation_id;
  std::string event_type;
  bool enabled = false;
  std::int64_t configuration_version = 0;
  TriggerConfiguration configuration;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;

  static constexpr auto json_fields() {
    using T = AutomationTrigger;
    return json::record<T>(
        "AutomationTrigger", json::field("id", &T::id), json::field("automationId", &T::automation_id),
        json::field("eventType", &T::event_type), json::field("enabled", &T::enabled),
        json::field("configurationVersion", &T::configuration_version), json::field("configuration", &T::configuration),
        json::field("createdAt", &T::created_at), json::field("updatedAt", &T::updated_at),
        json::field("deletedAt", &T::deleted_at, json::write_null));
  }
  static constexpr auto table_columns() {
    using T = AutomationTrigger;
    using records::col;
    return records::columns<T>(
        col("ID", &T::id), col("Automation ID", &T::automation_id), col("Event Type", &T::event_type),
        col("Enabled", [](const T& t) { return records::bool_cell(t.enabled); }),
        col("Event Type ID", [](const T& t) { return t.configuration.event_type_id.value_or(""); }),
        col("Schedule", [](const T& t) { return schedule_cell(t.configuration.schedule); }),
        col("Configuration Version", [](const T& t) { return std::to_string(t.configuration_version); }),
        col("Created At", &T::created_at), col("Updated At", &T::updated_at));
  }
  // "{cadence} from {anchor}", empty without a schedule.
  static std::string schedule_cell(const std::optional<AutomationSchedule>& schedule);
};

struct AutomationTriggerSetArgs;

// The body that replaces a trigger: only what was given.
struct SetTriggerRequest {
  std::string event_type;
  std::optional<bool> enabled;
  std::optional<TriggerConfiguration> configuration;  // present only when it holds something

  static constexpr auto json_fields() {
    using R = SetTriggerRequest;
    return json::record<R>("SetTriggerRequest", json::field("eventType", &R::event_type),
                           json::field("enabled", &R::enabled), json::field("configuration", &R::configuration));
  }
  // The request of `trigger set`, the schedule anchor moved to UTC; or the message that stops it.
  static qv::Result<SetTriggerRequest, std::string> create(const AutomationTriggerSetArgs& args);
};

// A typed time as RFC 3339 in UTC: at most nine fraction digits, no trailing zeros, "Z".
qv::Result<std::string, std::string> schedule_anchor_utc(std::string_view text);

// "/v1/automations/{id}/trigger".
std::string trigger_endpoint(std::string_view automation_id);

struct TriggerDeleteCommand : AutomationIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an automation's trigger, so it runs only on demand"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct TriggerGetCommand : AutomationGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an automation's trigger"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationTriggerSetArgs {
  static constexpr cli::CommandInfo command{
      "set", "Replace an automation's trigger",
      "Replace an automation's trigger with a new definition.\n\nA clock.updated trigger runs on a "
      "schedule and requires --schedule-cadence and --schedule-anchor; other event types do not accept "
      "a schedule. --event-type-id applies only to event.created and event.updated triggers."};
  std::string automation_id;
  std::optional<bool> enabled;
  std::string event_type;
  std::optional<std::string> event_type_id;
  std::optional<std::string> schedule_anchor;
  std::optional<std::string> schedule_cadence;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationTriggerCommand {
  static constexpr cli::CommandInfo command{"trigger", "Get, set, or delete the trigger that starts an automation"};
  using subcommands = cli::subcommands<TriggerDeleteCommand, TriggerGetCommand, AutomationTriggerSetArgs>;
};

}  // namespace automations::trigger

QV_RECORD_EXTERN(automations::trigger::AutomationTrigger);
QV_JSON_EXTERN(automations::trigger::AutomationSchedule);
QV_JSON_EXTERN(std::optional<automations::trigger::AutomationSchedule>);
QV_JSON_EXTERN(automations::trigger::TriggerConfiguration);
QV_JSON_EXTERN_WRITER(automations::trigger::SetTriggerRequest);
