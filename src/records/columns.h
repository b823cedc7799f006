// The column table of a printable record: each column's title beside the cell it shows, so that
// headers and rows come from one list and cannot disagree in count.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/table.h"

namespace records {

// The cell text of a member: text as it is, integers in decimal, booleans as "true" or "false",
// and an absent optional as the empty text.
inline std::string member_text(const std::string& value) { return value; }
inline std::string member_text(bool value) { return value ? "true" : "false"; }
template <std::integral I>
requires(!std::same_as<I, bool>) std::string member_text(I value) { return std::to_string(value); }
template <class V>
std::string member_text(const std::optional<V>& value) {
  return value ? member_text(*value) : std::string();
}

// One column: its title and its cell, a member (`&T::id`) or a callable giving the text.
template <class Cell>
struct Column {
  std::string_view title;
  Cell cell;
};

template <class Cell>
constexpr Column<Cell> col(std::string_view title, Cell cell) {
  return Column<Cell>{title, cell};
}

// A cell of a member record: the member's own cell, read from `record.*member`.
template <class Member, class Cell>
struct Through {
  Member member;
  Cell cell;
};

namespace detail {

template <class T, class Cell>
std::string cell_text(const Cell& cell, const T& record) {
  if constexpr (std::is_member_object_pointer_v<Cell>) {
    return member_text(record.*cell);
  } else {
    return std::string(cell(record));
  }
}

template <class T, class Member, class Cell>
std::string cell_text(const Through<Member, Cell>& through, const T& record) {
  return cell_text(through.cell, record.*through.member);
}

}  // namespace detail

template <class T, class... Cells>
struct Columns {
  static constexpr std::size_t count = sizeof...(Cells);
  std::array<std::string_view, count> titles;
  qv::Table<Cells...> cells;

  std::vector<std::string> row(const T& record) const { return row_at(record, std::index_sequence_for<Cells...>{}); }

 private:
  template <std::size_t... I>
  std::vector<std::string> row_at(const T& record, std::index_sequence<I...>) const {
    return std::vector<std::string>{detail::cell_text(qv::table_get<I>(cells), record)...};
  }
};

template <class T, class... Cells>
constexpr Columns<T, Cells...> columns(Column<Cells>... c) {
  static_assert(sizeof...(Cells) > 0, "a table has at least one column");
  return Columns<T, Cells...>{{c.title...}, qv::make_table(c.cell...)};
}

namespace detail {

template <class T, class M, class... InnerCells, std::size_t... I, class... Cells>
constexpr Columns<T, Through<M T::*, InnerCells>..., Cells...> columns_through(M T::*member,
                                                                               const Columns<M, InnerCells...>& inner,
                                                                               std::index_sequence<I...>,
                                                                               Column<Cells>... own) {
  return Columns<T, Through<M T::*, InnerCells>..., Cells...>{
      {inner.titles[I]..., own.title...},
      qv::make_table(Through<M T::*, InnerCells>{member, qv::table_get<I>(inner.cells)}..., own.cell...)};
}

}  // namespace detail

// The columns of a record that holds another: the held record's columns, titles and cells as it
// declares them, read through the member, then the record's own.
//
//   records::columns_of(&CreatedSiteToken::site_token, records::col("Token", &CreatedSiteToken::token))
template <class T, class M, class... Cells>
constexpr auto columns_of(M T::*member, Column<Cells>... own) {
  constexpr auto inner = M::table_columns();
  return detail::columns_through(member, inner, std::make_index_sequence<inner.count>{}, own...);
}

}  // namespace records
