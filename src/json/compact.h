// Walks over the compact text of a free value (as the writer gives it: no white space, texts with
// the writer's escapes), without building the value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json::compact {

// How deep the arrays and objects of the text nest (0 for a text that is neither).
int nesting(std::string_view text);

// The members of an array or object text ("[1,[2,3]]" has 2); 1 for any other value, 0 for null.
std::size_t size(std::string_view text);

// The text of the value of member `key` in the object text `text` (the last one, were the key
// repeated); nullopt for no such member or a text that is no object.
std::optional<std::string_view> member(std::string_view text, std::string_view key);

// Sets member `key` of the object text `text` to the compact text `value`, in its place in
// ascending byte order of the keys (replacing the member of that key).
void set_member(std::string& text, std::string_view key, std::string_view value);

// The compact text laid out with two spaces an indent, each member and item on a line of its own
// and ": " after each key; "[]" and "{}" stay as they are.
void append_pretty(std::string& out, std::string_view text);

// Puts the members of the object whose members begin at `starts` in `out` (the first just after
// its "{", the last running to the end of `out`) in ascending byte order of their keys, keeping
// the last of repeated keys.
void order_members(std::string& out, std::span<const std::size_t> starts);

// An object of a compact text to be put in order as order_members would: its members begin at
// starts[first] to starts[first + count - 1], and its "}" stands at `end`.
struct Unordered {
  std::size_t first;
  std::size_t count;
  std::size_t end;
};

// `text` with each of `objects` put in order, in one pass: an object nested in others is copied
// once, not once for each object around it.
std::string with_members_ordered(std::string_view text, std::vector<Unordered> objects,
                                 std::span<const std::size_t> starts);

}  // namespace json::compact
