#include "base/debug_quote.h"

#include <cstdint>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/utf8.h"

namespace qv::utf8 {

bool debug_escaped(char32_t cp) {
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  // The plain space is in ZS too, so it has to be let through by name.
  const bool hidden = cat == UTF8PROC_CATEGORY_CC || cat == UTF8PROC_CATEGORY_CF || cat == UTF8PROC_CATEGORY_CS ||
                      cat == UTF8PROC_CATEGORY_CO || cat == UTF8PROC_CATEGORY_CN || cat == UTF8PROC_CATEGORY_ZL ||
                      cat == UTF8PROC_CATEGORY_ZP || (cat == UTF8PROC_CATEGORY_ZS && cp != ' ');
  const bool combining = cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
  return hidden || combining;
}

std::string debug_quoted(std::string_view text, IllFormed ill_formed) {
  std::string out = "\"";
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = decode(text, i, cp);
    if (n == 0) {
      if (ill_formed == IllFormed::hex_bytes) {
        // The cast keeps a byte such as 0xFF from being formatted as a negative number where char
        // is signed; doubled braces print as single ones.
        out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(text[i]));
      } else {
        out += "\\u{fffd}";
      }
      // Moves on by a single byte, so a cut-off sequence such as E2 82 gives two escapes.
      ++i;
      continue;
    }
    switch (cp) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (debug_escaped(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace qv::utf8
