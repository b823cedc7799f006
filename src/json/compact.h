// Walks over the compact text of a free value (as the writer gives it: no white space, texts with
// the writer's escapes), without building the value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json::compact {

// The members of an array or object text ("[1,[2,3]]" has 2); 1 for any other value, 0 for null.
std::size_t size(std::string_view text);

// Puts the members of the object whose text starts at out[body] (just after its "{", running to
// the end of `out`) in ascending byte order of their keys, keeping the last of repeated keys.
void order_members(std::string& out, std::size_t body);

}  // namespace json::compact
