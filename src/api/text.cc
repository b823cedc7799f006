/*
 * Folds ASCII letters and counts UTF-8 code points; bytes outside A to Z are left alone, whatever
 * the locale.
 */
#include "api/text.h"

#include "base/utf8.h"

namespace api {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::size_t utf8_scalar_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = qv::utf8::decode(s, i, cp);
    // A zero length still moves one byte on and counts as one, so the loop ends for any input.
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

std::string utf8_lossy(std::string_view s) { return qv::utf8::lossy(s); }

}  // namespace api
