// `devices property-intervals`: the interval's value cell, its get, list and update, and the codecs
// and table of its records, compiled once.
#include "commands/devices/property_intervals.h"

#include <fmt/core.h>

#include "api/client.h"
#include "api/url.h"
#include "base/result.h"
#include "cli/message.h"
#include "properties/custom_properties.h"
#include "records/time_range.h"

namespace property_intervals {
namespace {

// Reads and rewrites a device's property history over the API. The commands share a shape: declare
// binds flags to fields, then run checks what it can locally, resolves the project, sends its
// request and turns an error into a message naming the device or the interval. Get and list build
// their URLs on intervals_path, while update posts to an action path and may first look up the
// property definitions through typed_value.
constexpr std::string_view kUpdateFailed = "Failed to update property time interval";

// The typed value of an update from its --value texts: the key's entry of the typed properties,
// an array only for a multi-enum key.
qv::Result<json::Any, std::string> typed_value(const api::QuorvaneClient& client, std::string_view key,
                                               const std::vector<std::string>& values) {
  // The lookup takes "key:value" texts, so the key is joined to each value: tags with a and b
  // gives "tags:a" and "tags:b". A key holding a colon is split at that colon instead: k:x with 1
  // becomes "k:x:1", which is read as key k, so the search for k:x below finds nothing.
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const std::string& v : values) texts.push_back(fmt::format("{}:{}", key, v));
  auto typed = custom_properties::properties(client, "device", texts);
  if (!typed) return qv::fail(std::move(typed).error());
  const std::string missing = fmt::format("missing value for {}", key);
  // A successful lookup can still hold no properties, so this must come before the search through
  // them.
  if (!*typed) return qv::fail(missing);
  auto entry = (*typed)->find(std::string(key));
  if (entry == (*typed)->end()) return qv::fail(missing);
  // The type shows in the result: a multi-enum key yields an array even for one value. Counting
  // the texts rather than the distinct values means that an enum given a twice is refused too.
  if (values.size() > 1 && !entry->second.is_array()) {
    return qv::fail(fmt::format("--value can be repeated only for multi-enum properties; {} takes one value", key));
  }
  // The properties are local to this call, so the entry can be moved out instead of copied.
  return std::move(entry->second);
}

}  // namespace

std::string PropertyTimeInterval::value_cell(const json::Any& value) { return records::value_text(value); }

std::string intervals_path(std::string_view device) {
  return "/v1/devices/" + url::encode_path_segment(device) + "/property-time-intervals";
}

void DevicePropertyIntervalGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DEVICE", device, "Device name or ID", cli::parse_non_blank);
  d.positional("INTERVAL_ID", id, "Property time interval ID", cli::parse_id);
  d.project_id(project_id);
}

cli::Outcome DevicePropertyIntervalGetArgs::run(const cli::Context& ctx) const {
  const ProjectQuery query{cli::project_or_default(project_id, ctx)};
  // The interval ID is encoded separately from the device, so "i 1" ends the path as "i%201".
  const std::string path = intervals_path(device) + "/" + url::encode_path_segment(id);
  auto r = ctx.client().get<PropertyTimeInterval>(path, query);
  if (r) return records::format_record(*r, format.format);
  // A 404 can mean that the device, the interval or something else is missing, and the error text
  // decides which is reported.
  const api::ApiError& e = r.error();
  // A bare not-found names no resource: the interval is the nearer guess.
  if (!e.is_bare_not_found() && e.is_not_found_for("device")) {
    return cli::failure_line("Device not found: {}", device);
  }
  // This reports a missing interval as not found, and other errors, such as a missing project,
  // under the general message.
  return cli::failure_for("property time interval", id, "Failed to get property time interval", e);
}

void DevicePropertyIntervalListArgs::declare(cli::Declare& d) {
  ListQuery& q = query;
  d.format(format);
  d.positional("DEVICE", device, "Device name or ID", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END", "Include intervals active before this time (ISO 8601)");
  d.limit(q.limit);
  d.offset(q.offset, "Number of items to skip before returning the results");
  d.project_id(project_id);
  d.text("--query", q.query, "QUERY", "Filter by property key and value, for example 'location:sf model:*'");
  auto by = d.sort_by(q.sort_by, "Field to sort intervals by: id, key, start, or end");
  d.sort_order(q.sort_order).needs(by);
  d.timestamp("--start", q.start, "START", "Include intervals active on or after this time (ISO 8601)");
}

cli::Outcome DevicePropertyIntervalListArgs::run(const cli::Context& ctx) const {
  // run is const and the request needs converted times, so the changes go into a copy.
  ListQuery q = query;
  auto range = records::parse_times(q.start, q.end);
  if (!range) return cli::refusal(range.error());
  q.start = std::move(range->first);
  q.end = std::move(range->second);
  // An explicitly empty --project-id overrides the default project and sends none.
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<PropertyTimeInterval>>(intervals_path(device), q);
  if (!r) return cli::failure_for("device", device, "Failed to list property time intervals", r.error());
  return records::format_offset_page(*r, format.format, q.limit);
}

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
  d.require_one_of("value", {no_value, values});
  no_value.excludes(values);
}

cli::Outcome DevicePropertyIntervalUpdateArgs::run(const cli::Context& ctx) const {
  // Both times are required by declare, so the empty fallbacks merely satisfy the optional type.
  auto range = records::parse_times(start.value_or(""), end.value_or(""));
  if (!range) return cli::refusal(range.error());
  UpdateRequest request;
  // Skipping the lookup for --unset also means that the key isn't checked against the definitions
  // here.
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
  const std::string path = "/v1/actions/devices/" + url::encode_path_segment(device) + "/update-property-time-interval";
  auto r = ctx.client().post_without_response(path, request);
  if (!r) return cli::failure_for("device", device, std::string(kUpdateFailed), r.error());
  // The message reads the request, so a start typed as 2024-01-01 is shown as
  // 2024-01-01T00:00:00Z.
  return cli::confirmation("Property time interval updated: {} from {} to {}", request.key, request.start, request.end);
}

}  // namespace property_intervals

// These four lines mirror the extern lines that close the header; keep the two lists in step. The
// query and the update body get writers alone because they are sent and not read back.
QV_RECORD_INSTANTIATE(property_intervals::PropertyTimeInterval);
QV_JSON_INSTANTIATE(std::vector<property_intervals::PropertyTimeInterval>);
QV_JSON_INSTANTIATE_WRITER(property_intervals::ListQuery);
QV_JSON_INSTANTIATE_WRITER(property_intervals::UpdateRequest);
