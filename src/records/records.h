// Printable records and the three entry points that turn them into a command's Outcome.
//
// Declaring a printable record takes three things:
//
//   struct Site {
//     std::string id, name;
//     static constexpr std::string_view HEADERS[] = {"Site ID", "Name"};
//     std::vector<std::string> fields() const { return {id, name}; }
//   };
//   // The JSON form, keys in the record's own order.
//   inline void to_json(nlohmann::ordered_json& j, const Site& s) {
//     j = {{"id", s.id}, {"name", s.name}};
//   }
//
// Free JSON values inside a record (properties, metadata) stay nlohmann::json, whose objects keep
// their keys in ascending byte order; assigning one into the ordered record keeps that order.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "cli/outcome.h"
#include "output.h"

namespace records {

template <typename T>
concept Record = requires(const T& record) {
  { std::size(T::HEADERS) } -> std::convertible_to<std::size_t>;
  { std::string_view(*std::begin(T::HEADERS)) };
  { record.fields() } -> std::convertible_to<std::vector<std::string>>;
  { nlohmann::ordered_json(record) };
};

template <Record T>
const std::vector<std::string_view>& headers_of() {
  static const std::vector<std::string_view> headers(std::begin(T::HEADERS), std::end(T::HEADERS));
  return headers;
}

// The paging state of a list: omitted (offset-paged and unpaged lists) or present, holding the
// next page's cursor or none on the last page.
class NextCursor {
 public:
  NextCursor() = default;
  static NextCursor omitted() { return NextCursor(); }
  static NextCursor present(std::optional<std::string> cursor) {
    NextCursor n;
    n.present_ = true;
    n.cursor_ = std::move(cursor);
    return n;
  }
  bool is_present() const { return present_; }
  const std::optional<std::string>& cursor() const { return cursor_; }

 private:
  bool present_ = false;
  std::optional<std::string> cursor_;
};

// The JSON envelope of a list: {"data":[...]} and, with a present cursor state, "nextCursor".
template <Record T>
struct ListOutput {
  std::span<const T> data;
  NextCursor next_cursor;
};

template <Record T>
void to_json(nlohmann::ordered_json& j, const ListOutput<T>& list) {
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const T& record : list.data) data.push_back(nlohmann::ordered_json(record));
  j = nlohmann::ordered_json::object();
  j["data"] = std::move(data);
  if (list.next_cursor.is_present()) {
    const auto& cursor = list.next_cursor.cursor();
    j["nextCursor"] = cursor ? nlohmann::ordered_json(*cursor) : nlohmann::ordered_json(nullptr);
  }
}

namespace detail {
// Table or CSV of the given rows.
cli::Outcome render_rows(output::Format format, output::Headers headers, const output::Rows& rows);
cli::Outcome render_json_value(const nlohmann::ordered_json& value);

template <Record T>
output::Rows rows_of(std::span<const T> records) {
  output::Rows rows;
  rows.reserve(records.size());
  for (const T& record : records) rows.push_back(record.fields());
  return rows;
}

template <Record T>
cli::Outcome format_list(std::span<const T> records, output::Format format, NextCursor next) {
  if (format == output::Format::json) {
    return render_json_value(nlohmann::ordered_json(ListOutput<T>{records, std::move(next)}));
  }
  return render_rows(format, headers_of<T>(), rows_of(records));
}
}  // namespace detail

// A list without paging state: its JSON envelope has no "nextCursor".
template <Record T>
cli::Outcome format_output(const std::vector<T>& records, output::Format format) {
  return detail::format_list<T>(records, format, NextCursor::omitted());
}

template <Record T>
cli::Outcome format_list_output(const std::vector<T>& records, output::Format format,
                                NextCursor next) {
  return detail::format_list<T>(records, format, std::move(next));
}

// One record: in JSON its own object, not an envelope; in a table or CSV a list of one row.
template <Record T>
cli::Outcome format_record(const T& record, output::Format format) {
  if (format == output::Format::json) return detail::render_json_value(nlohmann::ordered_json(record));
  return detail::render_rows(format, headers_of<T>(), output::Rows{record.fields()});
}

// A free JSON value as cell text; object keys ascending, the empty text if it cannot be written.
std::string compact_json(const nlohmann::json& value);

// For offset-paged lists: a full page may mean more results.
cli::Outcome warn_if_truncated(cli::Outcome outcome, std::int64_t returned, std::int64_t limit);

// For cursor-paged lists: tells the --cursor of the next page.
cli::Outcome warn_if_has_next_cursor(cli::Outcome outcome, const std::optional<std::string>& cursor);

// "1 episode", "0 episodes", "3 episodes".
std::string plural(std::uint64_t count, std::string_view noun);

// Field reader for values the API may send as JSON null: null gives T's empty value, anything
// else goes to the type's own reader. A missing key is the record type's own concern.
template <typename T, typename Json, typename Read>
auto null_to_default(const Json& value, Read&& read) -> decltype(read(value)) {
  if (value.is_null()) return T{};
  return read(value);
}

// The device reference embedded in several records.
struct DeviceSummary {
  std::string name;
  std::string id;

  bool operator==(const DeviceSummary&) const = default;
};

template <typename BasicJson>
void to_json(BasicJson& j, const DeviceSummary& d) {
  j = BasicJson::object();
  j["name"] = d.name;
  j["id"] = d.id;
}

// Reads {"name": text, "id": text} (other keys ignored) or the two-element array form.
// Repeated keys are invisible in a parsed value: the strict reader refuses them before this.
qv::Result<DeviceSummary, std::string> read_device_summary(const nlohmann::ordered_json& value);

}  // namespace records
