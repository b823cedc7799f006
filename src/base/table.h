// A fixed list of values of different types, for the declared field and column tables of
// records. std::tuple would do, but every record header declares such a table and std::tuple's
// constrained constructors made up much of each command file's compile time; this one is a plain
// aggregate.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace qv {

namespace detail {

template <std::size_t I, class T>
struct TableEntry {
  T value;
};

template <class Indices, class... T>
struct TableOf;

template <std::size_t... I, class... T>
struct TableOf<std::index_sequence<I...>, T...> : TableEntry<I, T>... {};

}  // namespace detail

// Built as `qv::Table<A, B>{{a}, {b}}`, or with qv::make_table(a, b).
template <class... T>
struct Table : detail::TableOf<std::index_sequence_for<T...>, T...> {
  static constexpr std::size_t size = sizeof...(T);
};

template <class... T>
constexpr Table<T...> make_table(T... values) {
  return Table<T...>{{{values}...}};
}

// The I-th value (found through the one entry base with that index).
template <std::size_t I, class T>
constexpr const T& table_get(const detail::TableEntry<I, T>& entry) {
  return entry.value;
}

template <std::size_t I, class TableType>
using table_element_t = std::remove_cvref_t<decltype(table_get<I>(std::declval<const TableType&>()))>;

}  // namespace qv
