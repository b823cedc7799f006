// Text quoted the way diagnostics show a value: in double quotes, with backslash escapes for the
// quote, the backslash, tab, CR, LF and NUL, and \u{hex} for every character that would not show
// as itself (controls, format and private-use characters, unassigned code points, line and
// paragraph separators, spaces other than U+0020) or would join the quote (combining marks).
#pragma once

#include <string>
#include <string_view>

namespace qv::utf8 {

enum class IllFormed {
  hex_bytes,    // each ill-formed byte as \x{hex} (raw arguments)
  replacement,  // each ill-formed byte as \u{fffd} (text already read as UTF-8)
};

std::string debug_quoted(std::string_view text, IllFormed ill_formed);

// Whether debug_quoted shows `cp` as \u{hex}.
bool debug_escaped(char32_t cp);

}  // namespace qv::utf8
