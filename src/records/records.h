// Printable records and the three entry points that turn them into a command's Outcome.
//
// A printable record is a JSON record (json/record.h) with column titles and cell texts:
//
//   struct Site {
//     std::string id;
//     std::string name;
//     json::Any properties;
//     static constexpr std::string_view HEADERS[] = {"Site ID", "Name", "Properties"};
//     std::vector<std::string> fields() const {
//       return {id, name, records::compact_json(properties)};
//     }
//     static constexpr auto json_fields() {
//       return json::record<Site>("Site", json::field("id", &Site::id),
//                                 json::field("name", &Site::name),
//                                 json::field("properties", &Site::properties, json::defaulted));
//     }
//   };
#pragma once

#include <concepts>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "cli/outcome.h"
#include "json/record.h"
#include "output.h"

namespace records {

template <typename T>
concept Record = requires(const T& record, json::Writer& writer) {
  { std::size(T::HEADERS) } -> std::convertible_to<std::size_t>;
  { std::string_view(*std::begin(T::HEADERS)) };
  { record.fields() } -> std::convertible_to<std::vector<std::string>>;
  json::Codec<T>::write(writer, record);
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

// The JSON envelope of a list, a view over the caller's records: {"data":[...]} and, with a
// present cursor state, "nextCursor" holding the cursor or null.
template <Record T>
struct ListOutput {
  std::span<const T> data;
  NextCursor next_cursor;
};

namespace detail {
// Table or CSV of the given rows.
cli::Outcome render_rows(output::Format format, output::Headers headers, const output::Rows& rows);
// The buffer on success; "failed to render output: {}" and nothing on stdout otherwise.
cli::Outcome finish(std::string out, const output::RenderResult& result);

template <Record T>
cli::Outcome format_list(std::span<const T> records, output::Format format, NextCursor next) {
  if (format == output::Format::json) {
    std::string out;
    auto result = output::render_json(out, ListOutput<T>{records, std::move(next)});
    return finish(std::move(out), result);
  }
  output::Rows rows;
  rows.reserve(records.size());
  for (const T& record : records) rows.push_back(record.fields());
  return render_rows(format, headers_of<T>(), rows);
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
  if (format == output::Format::json) {
    std::string out;
    auto result = output::render_json(out, record);
    return detail::finish(std::move(out), result);
  }
  return detail::render_rows(format, headers_of<T>(), output::Rows{record.fields()});
}

// A free JSON value as cell text; object keys ascending, the empty text if it cannot be written.
std::string compact_json(const json::Any& value);

// For offset-paged lists: a full page may mean more results.
cli::Outcome warn_if_truncated(cli::Outcome outcome, std::int64_t returned, std::int64_t limit);

// For cursor-paged lists: tells the --cursor of the next page.
cli::Outcome warn_if_has_next_cursor(cli::Outcome outcome, const std::optional<std::string>& cursor);

// "1 episode", "0 episodes", "3 episodes".
std::string plural(std::uint64_t count, std::string_view noun);

// The field reader for values the API may send as JSON null: null reads as T's empty value, any
// other value as T itself. It says nothing about a missing key; a record that also accepts one
// adds json::defaulted to the field. Used in place of T and behaves as one:
//   records::NullToDefault<std::string> created_at;
template <class T>
struct NullToDefault;

template <class T>
  requires std::is_class_v<T>
struct NullToDefault<T> : T {
  NullToDefault() = default;
  NullToDefault(T value) : T(std::move(value)) {}  // NOLINT: stands in for T
  using T::T;
  // Read through this wrapper, not as the record T may be.
  static void json_fields() = delete;
};

template <class T>
  requires std::is_arithmetic_v<T>
struct NullToDefault<T> {
  NullToDefault() = default;
  NullToDefault(T v) : value(v) {}  // NOLINT: stands in for T
  operator T() const { return value; }  // NOLINT
  T value{};
};

// The device reference embedded in several records.
struct DeviceSummary {
  std::string name;
  std::string id;

  bool operator==(const DeviceSummary&) const = default;
  static constexpr auto json_fields() {
    return json::record<DeviceSummary>("DeviceSummary", json::field("name", &DeviceSummary::name),
                                       json::field("id", &DeviceSummary::id));
  }
};

}  // namespace records

namespace json {

template <records::Record T>
struct Codec<records::ListOutput<T>> {
  static void write(Writer& w, const records::ListOutput<T>& list) {
    w.begin_object();
    w.key("data");
    w.begin_array();
    for (const T& record : list.data) Codec<T>::write(w, record);
    w.end_array();
    if (list.next_cursor.is_present()) {
      w.key("nextCursor");
      if (const auto& cursor = list.next_cursor.cursor()) {
        w.string(*cursor);
      } else {
        w.null();
      }
    }
    w.end_object();
  }
};

template <class T>
struct Codec<records::NullToDefault<T>> {
  static std::string expecting() { return Codec<T>::expecting(); }
  static qv::Result<void, Error> read(Source& src, records::NullToDefault<T>& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k == Next::Null) {
      out = records::NullToDefault<T>();
      return src.take_null();
    }
    return Codec<T>::read(src, base(out));
  }
  static void write(Writer& w, const records::NullToDefault<T>& v) { Codec<T>::write(w, base(v)); }

 private:
  static T& base(records::NullToDefault<T>& v) {
    if constexpr (std::is_class_v<T>) {
      return v;
    } else {
      return v.value;
    }
  }
  static const T& base(const records::NullToDefault<T>& v) {
    if constexpr (std::is_class_v<T>) {
      return v;
    } else {
      return v.value;
    }
  }
};

}  // namespace json
