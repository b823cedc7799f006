#include "json/compact.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace json::compact {

namespace {

// Calls f(k) for the offset in `body` of each member of the container whose members `body`
// starts with (just after the opening bracket); stops at the container's end.
template <class F>
void each_member(std::string_view body, F f) {
  if (body.empty() || body[0] == ']' || body[0] == '}') return;
  f(std::size_t{0});
  int depth = 0;
  bool in_text = false;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const char c = body[k];
    if (in_text) {
      if (c == '\\') {
        ++k;
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_text = true; break;
      case '[':
      case '{': ++depth; break;
      case ']':
      case '}':
        if (--depth < 0) return;
        break;
      case ',':
        if (depth == 0) f(k + 1);
        break;
      default: break;
    }
  }
}

int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The next byte of the key written at s[k] (inside its quotes), undoing the writer's escapes;
// -1 at the closing quote.
int key_byte(std::string_view s, std::size_t& k) {
  const char c = s[k++];
  if (c == '"') return -1;
  if (c != '\\') return static_cast<unsigned char>(c);
  const char e = s[k++];
  switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
      // The writer spells only control characters so: \u00XX.
      int v = 0;
      for (int d = 0; d < 4; ++d) v = v * 16 + hex_digit(s[k++]);
      return v;
    }
    default: return static_cast<unsigned char>(e);  // `"` and `\`
  }
}

// Whether the key of the member at s[a] comes before that of the member at s[b], byte by byte.
bool key_less(std::string_view s, std::size_t a, std::size_t b) {
  ++a;  // past the opening quotes
  ++b;
  while (true) {
    const int x = key_byte(s, a);
    const int y = key_byte(s, b);
    if (x != y) return x < y;  // the end (-1) first: a key before those it begins
    if (x < 0) return false;
  }
}

}  // namespace

std::size_t size(std::string_view text) {
  if (text.empty() || text == "null") return 0;
  if (text[0] != '[' && text[0] != '{') return 1;
  std::size_t n = 0;
  each_member(text.substr(1), [&](std::size_t) { ++n; });
  return n;
}

void order_members(std::string& out, std::size_t body) {
  std::vector<std::size_t> starts;
  each_member(std::string_view(out).substr(body), [&](std::size_t k) { starts.push_back(k); });
  std::vector<std::size_t> order(starts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::string members = out.substr(body);
  // Stable: repeated keys stay in the order read, and the last of them is kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return key_less(members, starts[i], starts[j]); });
  out.resize(body);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k + 1 < order.size() && !key_less(members, starts[i], starts[order[k + 1]])) continue;
    if (out.size() > body) out.push_back(',');
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : members.size();
    out.append(members, starts[i], end - starts[i]);
  }
}

}  // namespace json::compact
