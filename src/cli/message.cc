/*
 * Escapes outside text for the terminal, one text or a list; the separator between joined texts is
 * left unescaped.
 */
#include "cli/message.h"

#include "output.h"

namespace cli {

std::string terminal_safe(std::string_view text) { return output::escape_terminal_text(text); }

std::string terminal_safe_join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += terminal_safe(texts[i]);
  }
  return out;
}

}  // namespace cli
