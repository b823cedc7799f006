// Any bytes: an escaped cell is valid UTF-8 without a control or bidirectional character, and a
// table of such cells renders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <utf8proc.h>

#include "output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string escaped = output::escape_terminal_text(text);
  for (std::size_t i = 0; i < escaped.size();) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(escaped.data() + i),
                              static_cast<utf8proc_ssize_t>(escaped.size() - i), &cp);
    // A negative result marks invalid UTF-8; a zero would also keep the loop from advancing.
    if (n <= 0) __builtin_trap();
    // Covers C0, DEL and C1, so a tab, a newline or ESC (0x1B) left in a cell traps.
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                (cp >= 0x2066 && cp <= 0x2069);
    if (control || bidi) __builtin_trap();
    i += static_cast<std::size_t>(n);
  }
  std::string_view headers[] = {"ID", "Name"};
  std::string out;
  // The first byte serves as both text and table width, giving widths 0 to 255.
  std::uint16_t width = size > 0 ? static_cast<std::uint16_t>(data[0]) : 0;
  // The cell gets the raw text, not the escaped copy made above.
  auto r = output::render_table_at(out, headers, {{"id", std::string(text)}}, width);
  if (!r.ok()) __builtin_trap();
  return 0;
}
