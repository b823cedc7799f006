// `devices property-intervals`: the value one custom property of a device held over a past range,
// as /v1/devices/{device}/property-time-intervals exchanges and prints it, and its get, list and
// update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "commands/devices/records.h"
#include "json/record.h"
#include "records/records.h"

namespace property_intervals {

// Defines the records that the property interval commands exchange with the API, and the arguments
// of those commands. An interval is read from JSON and shown as JSON or as a table row, with its
// value passed through value_cell for the table. ListQuery and UpdateRequest go the other way,
// from parsed arguments to a query string or a body. The field lists in json_fields fix the names
// and the order in which members are written, so reordering them changes the output.
struct PropertyTimeInterval {
  std::string id;
  std::string device_id;
  std::string key;
  json::Any value;  // null: the property had no value over the range
  std::string start;
  // An absent end and a null one read alike: the field is left out of the JSON and its cell is
  // blank.
  std::optional<std::string> end;

  static constexpr auto json_fields() {
    using P = PropertyTimeInterval;
    // A missing value reads as null and is written back as null, whereas a missing start or id is
    // an error. Members not listed, such as projectId, are ignored. The order also matters on
    // input, since an array is read by position.
    return json::record<P>("PropertyTimeInterval", json::field("id", &P::id), json::field("deviceId", &P::device_id),
                           json::field("key", &P::key), json::field("value", &P::value, json::or_default),
                           json::field("start", &P::start), json::field("end", &P::end));
  }
  static constexpr auto table_columns() {
    using P = PropertyTimeInterval;
    using records::col;
    // Value needs a function because its JSON type varies; the other columns point straight at
    // string members.
    return records::columns<P>(col("ID", &P::id), col("Device ID", &P::device_id), col("Key", &P::key),
                               col("Value", [](const P& p) { return value_cell(p.value); }), col("Start", &P::start),
                               col("End", &P::end));
  }
  // Empty for null, a string without its quotes, anything else as compact JSON.
  static std::string value_cell(const json::Any& value);
};

// The query of one list request, held in the arguments and copied by run. An empty start, end or
// project and an offset of 0 are left out of the URL, while the limit is sent even when it is the
// default.
struct ListQuery {
  std::string end;  // as typed in the parsed arguments, RFC 3339 when sent
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  // Being optional lets an empty filter differ from none: --query "" sends "query=".
  std::optional<std::string> query;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::string start;  // as typed in the parsed arguments, RFC 3339 when sent

  static constexpr auto json_fields() {
    using Q = ListQuery;
    return json::request_record<Q>("ListQuery", json::field("end", &Q::end), json::field("limit", &Q::limit),
                                   json::field("offset", &Q::offset), json::field("projectId", &Q::project_id),
                                   json::field("query", &Q::query), json::field("sortBy", &Q::sort_by),
                                   json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start));
  }
};

using ProjectQuery = devices::ProjectQuery;

// The body of an update. run fills it after the times and the value have passed their checks.
struct UpdateRequest {
  std::string project_id;
  std::string key;
  std::optional<json::Any> value;  // absent: the property had no value
  std::string start;
  std::string end;

  static constexpr auto json_fields() {
    using R = UpdateRequest;
    // An empty project is dropped from the body, and so is an absent value. A value that is an
    // empty string is still written, as "value":"".
    return json::record<R>("UpdateRequest", json::field("projectId", &R::project_id, json::omit_empty),
                           json::field("key", &R::key), json::field("value", &R::value),
                           json::field("start", &R::start), json::field("end", &R::end));
  }
};

// "/v1/devices/{device}/property-time-intervals" with the device as one encoded segment.
std::string intervals_path(std::string_view device);

struct DevicePropertyIntervalGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get one property time interval"};
  cli::FormatArgs format;
  std::string device;
  std::string id;
  // Unset falls back to the default project; set but empty means no project.
  std::optional<std::string> project_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The base supplies the query, format and project_id members that declare binds and run reads.
struct DevicePropertyIntervalListArgs : cli::QueryArgs<ListQuery> {
  static constexpr cli::CommandInfo command{"list", "List the values a device's custom properties held and when"};
  std::string device;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DevicePropertyIntervalUpdateArgs {
  static constexpr cli::CommandInfo command{
      "update", "Record the value a custom property held over a past time range",
      "Record the value a device custom property held over a past time range, or that it had no "
      "value.\n\nExisting intervals that overlap the range are split, trimmed, or removed. To change "
      "a property's current value, use `devices edit --property`."};
  std::string device;
  // Optional in type although declare requires it; the same holds for key and start.
  std::optional<std::string> end;
  std::optional<std::string> key;
  std::optional<std::string> project_id;
  std::optional<std::string> start;
  bool unset = false;
  // Raw texts in the order given. They get their JSON type in run, from the property's definition.
  std::vector<std::string> value;
  // Exactly one of --unset and --value.
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DevicePropertyIntervalsCommand {
  static constexpr cli::CommandInfo command{
      "property-intervals", "List, get, or update the values a device's custom properties held over time"};
  using subcommands =
      cli::subcommands<DevicePropertyIntervalGetArgs, DevicePropertyIntervalListArgs, DevicePropertyIntervalUpdateArgs>;
};

}  // namespace property_intervals

QV_RECORD_EXTERN(property_intervals::PropertyTimeInterval);
QV_JSON_EXTERN(std::vector<property_intervals::PropertyTimeInterval>);
QV_JSON_EXTERN_WRITER(property_intervals::ListQuery);
QV_JSON_EXTERN_WRITER(property_intervals::UpdateRequest);
