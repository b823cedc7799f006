#include "records/records.h"

#include <fmt/format.h>

namespace records {
namespace detail {
namespace {

cli::Outcome finish(std::string out, const output::RenderResult& result) {
  // Nothing half-rendered reaches standard output.
  if (!result.ok()) return cli::Outcome::failure(fmt::format("failed to render output: {}\n", result.error()));
  return cli::Outcome::success(std::move(out));
}

}  // namespace

cli::Outcome render_rows(output::Format format, output::Headers headers, const output::Rows& rows) {
  std::string out;
  auto result = format == output::Format::csv ? output::render_csv(out, headers, rows)
                                              : output::render_table(out, headers, rows);
  return finish(std::move(out), result);
}

cli::Outcome render_json_value(const nlohmann::ordered_json& value) {
  std::string out;
  auto result = output::render_json(out, value);
  return finish(std::move(out), result);
}

}  // namespace detail

std::string compact_json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

cli::Outcome warn_if_truncated(cli::Outcome outcome, std::int64_t returned, std::int64_t limit) {
  if (outcome.exit_code == 0 && limit > 0 && returned >= 0 && returned >= limit) {
    outcome.stderr_text += fmt::format(
        "Showing the first {} results. More may exist; use --offset to page through them.\n", limit);
  }
  return outcome;
}

cli::Outcome warn_if_has_next_cursor(cli::Outcome outcome, const std::optional<std::string>& cursor) {
  if (cursor && outcome.exit_code == 0) {
    // The cursor comes from a response header: keep it from steering the terminal.
    outcome.stderr_text += fmt::format(
        "More results exist; rerun with --cursor {} to fetch the next page.\n",
        output::escape_terminal_text(*cursor));
  }
  return outcome;
}

std::string plural(std::uint64_t count, std::string_view noun) {
  if (count == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", count, noun);
}

namespace {

// How a JSON value is named when it is not what a field expects.
std::string unexpected(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case nlohmann::ordered_json::value_t::string:
      return fmt::format("string {}", compact_json(v));
    case nlohmann::ordered_json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

qv::Result<std::string, std::string> read_text(const nlohmann::ordered_json& v) {
  if (!v.is_string()) return qv::fail(fmt::format("invalid type: {}, expected a string", unexpected(v)));
  return v.get<std::string>();
}

}  // namespace

qv::Result<DeviceSummary, std::string> read_device_summary(const nlohmann::ordered_json& value) {
  constexpr std::string_view kExpected = "struct DeviceSummary with 2 elements";
  DeviceSummary d;
  if (value.is_array()) {
    if (value.size() != 2) {
      return qv::fail(fmt::format("invalid length {}, expected {}", value.size(), kExpected));
    }
    auto name = read_text(value[0]);
    if (!name) return qv::fail(name.error());
    auto id = read_text(value[1]);
    if (!id) return qv::fail(id.error());
    return DeviceSummary{std::move(*name), std::move(*id)};
  }
  if (!value.is_object()) {
    return qv::fail(fmt::format("invalid type: {}, expected struct DeviceSummary", unexpected(value)));
  }
  // Fields are read in document order; missing ones are named afterwards in declaration order.
  bool seen_name = false, seen_id = false;
  for (const auto& [key, field] : value.items()) {
    if (key != "name" && key != "id") continue;
    auto text = read_text(field);
    if (!text) return qv::fail(text.error());
    (key == "name" ? d.name : d.id) = std::move(*text);
    (key == "name" ? seen_name : seen_id) = true;
  }
  if (!seen_name) return qv::fail(std::string("missing field `name`"));
  if (!seen_id) return qv::fail(std::string("missing field `id`"));
  return d;
}

}  // namespace records
