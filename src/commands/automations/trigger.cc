// `automations trigger` get, set and delete, the body set sends with its anchor in UTC, and the
// trigger's records compiled once.
#include "commands/automations/trigger.h"

#include <chrono>

#include <fmt/core.h>

#include "api/url.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "records/timestamp.h"

namespace automations::trigger {
namespace {

// Any 404 of the trigger's endpoint: the automation is missing or has no trigger.
constexpr std::string_view kNoTrigger = "Automation {} not found, or it has no trigger";

}  // namespace

// Get, set and delete all build their URL here. The id is percent-encoded as one path segment, so
// a slash inside it cannot add a level to the path.
std::string trigger_endpoint(std::string_view automation_id) {
  return "/v1/automations/" + url::encode_path_segment(automation_id) + "/trigger";
}

// Backs the Schedule column of table_columns(). A weekly schedule might read "weekly from
// 2025-01-06T09:00:00Z", with the anchor printed exactly as the record holds it.
std::string AutomationTrigger::schedule_cell(const std::optional<AutomationSchedule>& schedule) {
  return schedule ? fmt::format("{} from {}", schedule->cadence, schedule->anchor) : std::string();
}

// Goes through a count of seconds since the epoch instead of adjusting fields, so a shift across a
// day, month or year needs no special case: 2025-01-01T01:00:00+02:00 becomes
// 2024-12-31T23:00:00Z.
qv::Result<std::string, std::string> schedule_anchor_utc(std::string_view text) {
  auto parsed = records::parse_timestamp_value(text, "schedule anchor");
  if (!parsed) return qv::fail(std::move(parsed).error());
  // The parse result has two layers: an error for text that cannot be read, and an empty optional
  // for text that holds no time. Both must be ruled out before the double dereference below.
  if (!*parsed) return qv::fail(std::string("--schedule-anchor cannot be empty"));
  const records::DateTime& typed = **parsed;
  // The offset is whole seconds, so the fraction stays as typed.
  using namespace std::chrono;
  const sys_seconds instant{seconds{typed.instant().first}};
  // floor rounds towards the past, which matters before 1970: one second before the epoch gives
  // the day 1969-12-31 and a clock of 23:59:59. A truncating cast would give 1970-01-01 and a
  // negative time of day.
  const auto midnight = floor<days>(instant);
  const year_month_day ymd(midnight);
  const hh_mm_ss<seconds> clock(instant - midnight);
  records::DateTime utc;
  // The year stays signed, so one pushed below zero by the offset reaches the formatter as
  // negative and is refused there.
  utc.year = static_cast<int>(ymd.year());
  utc.month = static_cast<unsigned>(ymd.month());
  utc.day = static_cast<unsigned>(ymd.day());
  utc.hour = static_cast<unsigned>(clock.hours().count());
  utc.minute = static_cast<unsigned>(clock.minutes().count());
  utc.second = static_cast<unsigned>(clock.seconds().count());
  utc.nanosecond = typed.nanosecond;
  // A UTC year outside 0000-9999 (either way) cannot be written, so nothing is sent.
  auto written = records::format_rfc3339(utc);
  if (!written) return qv::fail(fmt::format("failed to format schedule anchor time: {}", written.error()));
  return std::move(written).value();
}

qv::Result<SetTriggerRequest, std::string> SetTriggerRequest::create(const AutomationTriggerSetArgs& args) {
  SetTriggerRequest request;
  TriggerConfiguration configuration;
  // With only one of the two flags, no schedule is built and no error is raised here; the pairing
  // relies on the needs() calls in declare().
  if (args.schedule_cadence && args.schedule_anchor) {
    auto anchor = schedule_anchor_utc(*args.schedule_anchor);
    if (!anchor) return qv::fail(std::move(anchor).error());
    configuration.schedule = AutomationSchedule{*args.schedule_cadence, std::move(anchor).value()};
  }
  configuration.event_type_id = args.event_type_id;
  // The event type is copied as typed, and its fit with the schedule or event type id is not
  // checked in this function.
  request.event_type = args.event_type;
  // Stays unset when the flag was not given, which keeps "omitted" distinct from an explicit
  // false.
  request.enabled = args.enabled;
  // Must come after both configuration fields are filled, since empty() looks at the two of them.
  // With neither given, the optional stays unset instead of holding an empty object.
  if (!configuration.empty()) request.configuration = std::move(configuration);
  return request;
}

cli::Outcome TriggerDeleteCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(trigger_endpoint(automation_id));
  if (!r) {
    // Tested before the general failure, so a 404 gets the message that covers both of its
    // possible causes.
    if (cli::is_not_found(r.error())) return cli::failure_line(kNoTrigger, automation_id);
    return cli::failure("Failed to delete automation trigger", r.error());
  }
  return cli::confirmation("Trigger deleted for automation {}", automation_id);
}

cli::Outcome TriggerGetCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<AutomationTrigger>(trigger_endpoint(automation_id));
  if (!r) {
    if (cli::is_not_found(r.error())) return cli::failure_line(kNoTrigger, automation_id);
    return cli::failure("Failed to get automation trigger", r.error());
  }
  return records::format_record(*r, format.format);
}

void AutomationTriggerSetArgs::declare(cli::Declare& d) {
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
  d.flag("--enabled", enabled, "ENABLED",
         "Enable or disable the trigger. When omitted, the trigger is enabled, even when it replaces a "
         "disabled trigger; pass --enabled=false to keep it disabled");
  d.text("--event-type", event_type, "EVENT_TYPE",
         "Event that starts a run: recording.created, recording.imported, session.created, event.created, "
         "event.updated, or clock.updated (a schedule)",
         cli::parse_non_blank)
      .required();
  d.text("--event-type-id", event_type_id, "EVENT_TYPE_ID",
         "Start runs only for events of this event type (event.created and event.updated only)", cli::parse_id);
  cli::Arg anchor = d.text("--schedule-anchor", schedule_anchor, "SCHEDULE_ANCHOR",
                           "UTC time at a whole hour when the schedule starts (ISO 8601); its calendar fields "
                           "set the recurrence, and monthly anchors use days 1-28",
                           cli::parse_non_blank);
  cli::Arg cadence =
      d.text("--schedule-cadence", schedule_cadence, "SCHEDULE_CADENCE",
             "How often a clock.updated trigger runs: hourly, daily, weekly, or monthly", cli::parse_non_blank);
  // Declared in both directions, because each call covers one flag only: anchor without cadence,
  // then cadence without anchor.
  anchor.needs(cadence);
  cadence.needs(anchor);
}

cli::Outcome AutomationTriggerSetArgs::run(const cli::Context& ctx) const {
  // The anchor is converted before any request goes out, so a bad one ends the command with the
  // existing trigger untouched.
  auto request = SetTriggerRequest::create(*this);
  if (!request) return cli::refusal(request.error());
  // PUT of the trigger; 200 and 201 both mean it was set.
  auto r =
      ctx.client().send_json_created<AutomationTrigger>(api::Method::Put, trigger_endpoint(automation_id), *request);
  // Unlike get and delete, a 404 here is reported as a missing automation only, because setting a
  // trigger where none exists is a normal use of this call.
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to set automation trigger", r.error());
  // Event type and state come from the server's reply, not from the arguments, so the line shows
  // the resulting state even when --enabled was omitted.
  return cli::confirmation("Trigger set for automation {}: {} ({})", automation_id, r->event_type,
                           r->enabled ? "enabled" : "disabled");
}

}  // namespace automations::trigger

QV_RECORD_INSTANTIATE(automations::trigger::AutomationTrigger);
QV_JSON_INSTANTIATE(automations::trigger::AutomationSchedule);
QV_JSON_INSTANTIATE(std::optional<automations::trigger::AutomationSchedule>);
QV_JSON_INSTANTIATE(automations::trigger::TriggerConfiguration);
// Writer only: this type is sent as a request body and is not read back, as the reply is parsed
// into AutomationTrigger.
QV_JSON_INSTANTIATE_WRITER(automations::trigger::SetTriggerRequest);
