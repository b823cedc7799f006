// `devices property-intervals update`: the typed value a property held over a past range.
#include <fmt/core.h>

#include "api/client.h"
#include "api/url.h"
#include "cli/message.h"
#include "commands/devices/property_intervals_commands.h"
#include "records/time_range.h"

namespace property_intervals {
namespace {

// Records the value a property held over a past range with a single POST. declare makes the range
// and key mandatory and forces a choice between --unset and --value; run relies on that when it
// dereferences the key. It converts the times, turns the value texts into typed JSON unless
// --unset was given, then posts and confirms with the times as sent.
constexpr std::string_view kUpdateFailed = "Failed to update property time interval";

}  // namespace

void DevicePropertyIntervalUpdateArgs::declare(cli::Declare& d) {
  d.positional("DEVICE", device, "Device name or ID", cli::parse_non_blank);
  d.timestamp("--end", end, "END", "Exclusive end of the time range (ISO 8601, must be in the past)").required();
  d.text("--key", key, "KEY", "Device custom property key", cli::parse_non_blank).required();
  d.project_id(project_id);
  d.timestamp("--start", start, "START", "Inclusive start of the time range (ISO 8601, must be in the past)")
      .required();
  auto no_value = d.plain_flag("--unset", unset, "Record that the property had no value over the range");
  auto values = d.list("--value", value, "VALUE",
                       "Value the property held over the range; repeat for each value of a multi-enum property");
  // This demands one of the two flags; the exclusion on the next line refuses both together.
  d.require_one_of("value", {no_value, values});
  no_value.excludes(values);
}

cli::Outcome DevicePropertyIntervalUpdateArgs::run(const cli::Context& ctx) const {
  auto range = records::parse_times(start.value_or(""), end.value_or(""));
  if (!range) return cli::refusal(range.error());
  UpdateRequest request;
  // With --unset the request's value stays absent, which is how the body says there was no value.
  if (!unset) {
    auto typed = typed_value(ctx.client(), *key, value);
    if (!typed) {
      return cli::failure_line("{}: {}", kUpdateFailed, typed.error());
    }
    request.value = std::move(typed).value();
  }
  request.project_id = cli::project_or_default(project_id, ctx);
  request.key = *key;
  request.start = std::move(range->first);
  request.end = std::move(range->second);
  // The device is encoded as one segment, so a slash in its name can't split the path.
  const std::string path = "/v1/actions/devices/" + url::encode_path_segment(device) + "/update-property-time-interval";
  auto r = ctx.client().post_without_response(path, request);
  if (!r) return cli::failure_for("device", device, std::string(kUpdateFailed), r.error());
  return cli::confirmation("Property time interval updated: {} from {} to {}", request.key, request.start, request.end);
}

}  // namespace property_intervals
