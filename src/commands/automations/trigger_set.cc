// `automations trigger set`: the body it sends and the request that replaces the trigger.
#include "commands/automations/trigger.h"

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/automations/trigger_commands.h"

namespace automations::trigger {

// Turns the parsed flags of the set command into a JSON body, sends it as one PUT and reports the
// trigger that came back. declare binds the flags; run calls create, which can fail on the anchor
// before the client is used, and then set_trigger does the exchange.
qv::Result<SetTriggerRequest, std::string> SetTriggerRequest::create(const AutomationTriggerSetArgs& args) {
  SetTriggerRequest request;
  TriggerConfiguration configuration;
  // The parser refuses one schedule flag without the other, so here both are set or neither is. A
  // caller that fills in just one by hand gets no schedule and no error.
  if (args.schedule_cadence && args.schedule_anchor) {
    auto anchor = schedule_anchor_utc(*args.schedule_anchor);
    if (!anchor) return qv::fail(std::move(anchor).error());
    // The anchor goes out in UTC, so 09:00 at +02:00 is sent as 07:00:00Z, while the cadence is
    // passed on as typed.
    configuration.schedule = AutomationSchedule{*args.schedule_cadence, std::move(anchor).value()};
  }
  configuration.event_type_id = args.event_type_id;
  request.event_type = args.event_type;
  request.enabled = args.enabled;
  // An empty configuration stays unset, so the body has no configuration key instead of an empty
  // object.
  if (!configuration.empty()) request.configuration = std::move(configuration);
  return request;
}

namespace {

// PUT of the trigger; 200 and 201 both mean it was set.
qv::Result<AutomationTrigger, api::ApiError> set_trigger(const api::QuorvaneClient& client,
                                                         std::string_view automation_id,
                                                         const SetTriggerRequest& request) {
  return client.send_json_created<AutomationTrigger>(api::Method::Put, trigger_endpoint(automation_id), request);
}

}  // namespace

void AutomationTriggerSetArgs::declare(cli::Declare& d) {
  // parse_id trims the blanks around an ID, so " a/1 " becomes a/1. parse_non_blank, used below,
  // refuses blank text but keeps outer spaces.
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
  // The dependency is declared in both directions, because one call alone would still let the
  // other flag through by itself.
  anchor.needs(cadence);
  cadence.needs(anchor);
}

cli::Outcome AutomationTriggerSetArgs::run(const cli::Context& ctx) const {
  auto request = SetTriggerRequest::create(*this);
  if (!request) return cli::refusal(request.error());
  auto r = set_trigger(ctx.client(), automation_id, *request);
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to set automation trigger", r.error());
  // The event type and state come from the reply, not from the flags, so the user sees what the
  // server stored.
  return cli::confirmation("Trigger set for automation {}: {} ({})", automation_id, r->event_type,
                           r->enabled ? "enabled" : "disabled");
}

}  // namespace automations::trigger
