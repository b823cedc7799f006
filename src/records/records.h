// Printable records and the three entry points that turn them into a command's Outcome.
//
// A printable record is a JSON record (json/record.h) with one column table: each column's title
// beside the cell it shows, so headers and rows come from one list and cannot disagree in count.
// A cell is a text member or a callable from the record to its text:
//
//   struct Site {
//     std::string id;
//     std::string name;
//     json::Any properties;
//     static constexpr auto json_fields() {
//       return json::record<Site>("Site", json::field("id", &Site::id),
//                                 json::field("name", &Site::name),
//                                 json::field("properties", &Site::properties, json::or_default));
//     }
//     static constexpr auto table_columns() {
//       return records::columns<Site>(
//           records::col("Site ID", &Site::id), records::col("Name", &Site::name),
//           records::col("Properties", [](const Site& s) { return records::compact_json(s.properties); }));
//     }
//   };
//
// A record that holds another shows the held record's columns through its member, then its own:
// `records::columns_of(&CreatedSiteToken::site_token, records::col("Token", &CreatedSiteToken::token))`.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/outcome.h"
#include "base/result.h"
#include "json/record.h"
#include "output.h"
#include "records/columns.h"

namespace records {

template <typename T>
concept Record = requires(const T& record, json::Writer& writer) {
  T::table_columns();
  { T::table_columns().row(record) } -> std::same_as<std::vector<std::string>>;
  json::Codec<T>::write(writer, record);
};

template <Record T>
const std::vector<std::string_view>& headers_of() {
  static constexpr auto table = T::table_columns();
  static const std::vector<std::string_view> headers(table.titles.begin(), table.titles.end());
  return headers;
}

// The titles of the columns a record keeps whole in a table besides the ID columns, from its
// optional `static constexpr std::array<std::string_view, N> whole_columns{"Token"};`.
template <Record T>
output::Headers whole_columns_of() {
  if constexpr (requires { T::whole_columns; }) {
    return T::whole_columns;
  } else {
    return {};
  }
}

// The cell texts of one record, in column order.
template <Record T>
std::vector<std::string> row_of(const T& record) {
  static constexpr auto table = T::table_columns();
  return table.row(record);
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

namespace detail {
// Table or CSV of the given rows; the `whole` columns never wrap in a table.
qv::Outcome render_rows(output::Format format, output::Headers headers, const output::Rows& rows,
                        output::Headers whole = {});
qv::Outcome render_rows(output::Format format, output::Headers headers, const output::RowSource& rows,
                        output::Headers whole = {});
// The buffer on success; "failed to render output: {}" and nothing on stdout otherwise.
qv::Outcome finish(std::string out, const output::RenderResult& result);

// What printing needs of a record type, with the record behind a pointer, so that the printing
// itself is compiled once (records.cc) rather than for every record.
struct PrintShape {
  void (*write)(json::Writer& writer, const void* record);
  std::vector<std::string> (*row)(const void* record);
  output::Headers headers;
  output::Headers whole;
  std::size_t size;  // of one record, to step through a list
};
qv::Outcome print_one(const void* record, output::Format format, const PrintShape& shape);
// In JSON the envelope {"data":[...]} and, with a present cursor state, "nextCursor" holding the
// cursor or null.
qv::Outcome print_list(const void* first, std::size_t count, output::Format format, const NextCursor& next,
                       const PrintShape& shape);
}  // namespace detail

// A record's rendering. The members are defined outside the class, so that
// `QV_RECORD_EXTERN(ns::T);` in the record's header and `QV_RECORD_INSTANTIATE(ns::T);` in its
// source file compile them (and the record's JSON codec) once rather than in every command file.
template <Record T>
struct Printer {
  static qv::Outcome one(const T& record, output::Format format);
  static qv::Outcome list(std::span<const T> records, output::Format format, NextCursor next);
  static const detail::PrintShape& shape();
};

#define QV_RECORD_EXTERN(...)  \
  QV_JSON_EXTERN(__VA_ARGS__); \
  extern template struct records::Printer<__VA_ARGS__>
#define QV_RECORD_INSTANTIATE(...)  \
  QV_JSON_INSTANTIATE(__VA_ARGS__); \
  template struct records::Printer<__VA_ARGS__>

template <Record T>
const detail::PrintShape& Printer<T>::shape() {
  static const output::Headers whole = whole_columns_of<T>();
  static const detail::PrintShape shape{
      [](json::Writer& writer, const void* record) { json::Codec<T>::write(writer, *static_cast<const T*>(record)); },
      [](const void* record) { return row_of(*static_cast<const T*>(record)); }, headers_of<T>(), whole, sizeof(T)};
  return shape;
}

template <Record T>
qv::Outcome Printer<T>::one(const T& record, output::Format format) {
  return detail::print_one(&record, format, shape());
}

template <Record T>
qv::Outcome Printer<T>::list(std::span<const T> records, output::Format format, NextCursor next) {
  return detail::print_list(records.data(), records.size(), format, next, shape());
}

// A list without paging state: its JSON envelope has no "nextCursor".
template <Record T>
qv::Outcome format_output(const std::vector<T>& records, output::Format format) {
  return Printer<T>::list(records, format, NextCursor::omitted());
}

template <Record T>
qv::Outcome format_list_output(const std::vector<T>& records, output::Format format, NextCursor next) {
  return Printer<T>::list(records, format, std::move(next));
}

// One record: in JSON its own object, not an envelope; in a table or CSV a list of one row.
template <Record T>
qv::Outcome format_record(const T& record, output::Format format) {
  return Printer<T>::one(record, format);
}

qv::Outcome warn_if_truncated(qv::Outcome outcome, std::int64_t returned, std::int64_t limit);

// An offset-paged list: format_output, then the paging hint when the page is full.
template <Record T>
qv::Outcome format_offset_page(const std::vector<T>& records, output::Format format, std::int64_t limit) {
  return warn_if_truncated(format_output(records, format), static_cast<std::int64_t>(records.size()), limit);
}

// "{lead}; rerun with --cursor {cursor} to fetch the next page.\n". The cursor is one shell word
// (output::shell_word: bare only where no shell would change it), escaped for the terminal.
std::string rerun_with_cursor(std::string_view lead, std::string_view cursor);

// For cursor-paged lists: tells the --cursor of the next page.
qv::Outcome warn_if_has_next_cursor(qv::Outcome outcome, const std::optional<std::string>& cursor);

// A cursor-paged list: its JSON envelope holds "nextCursor" (null on the last page), and a page
// with a cursor ends in the hint that names it.
template <Record T>
qv::Outcome format_cursor_page(const std::vector<T>& records, output::Format format,
                               const std::optional<std::string>& cursor) {
  return warn_if_has_next_cursor(format_list_output(records, format, NextCursor::present(cursor)), cursor);
}

// A free JSON value as cell text; object keys ascending, the empty text if it cannot be written.
std::string compact_json(const json::Any& value);
// The same, but a JSON text as it is and null as the empty text.
std::string value_text(const json::Any& value);

// A boolean cell: "true" or "false", and the empty text for an absent optional.
inline std::string bool_cell(bool value) { return member_text(value); }
inline std::string bool_cell(const std::optional<bool>& value) { return member_text(value); }

// For offset-paged lists: a full page may mean more results.
qv::Outcome warn_if_truncated(qv::Outcome outcome, std::int64_t returned, std::int64_t limit);

// "1 episode", "0 episodes", "3 episodes".
std::string plural(std::uint64_t count, std::string_view noun);

// The texts with `separator` between them ("a,b,c"); empty for none.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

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

// The name a record reads as in messages ("struct CreatedSiteToken"), as a template argument.
template <std::size_t N>
struct RecordName {
  char text[N] = {};
  constexpr RecordName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// The create reply of a token whose secret only that reply holds: the token's keys, flat, and
// beside them its secret (empty when the reply has none).
//
//   using CreatedSiteToken = records::CreatedWithSecret<SiteToken, "CreatedSiteToken">;
template <class Token, RecordName Name>
struct CreatedWithSecret {
  Token record;
  std::string token;

  static constexpr auto json_fields() {
    using C = CreatedWithSecret;
    return json::record<C>(Name.view(), json::flat(&C::record), json::field("token", &C::token, json::or_default));
  }
  static constexpr auto table_columns() {
    using C = CreatedWithSecret;
    return columns_of(&C::record, col("Token", &C::token));
  }
  // A secret shown once is never wrapped, so that it is copied whole.
  static constexpr std::array<std::string_view, 1> whole_columns{"Token"};
};

}  // namespace records

// Held by several printable records; compiled once in records.cc.
QV_JSON_EXTERN(records::DeviceSummary);
