#include "json/compact.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "json/record.h"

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
      case '"':
        in_text = true;
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (--depth < 0) return;
        break;
      case ',':
        if (depth == 0) f(k + 1);
        break;
      default:
        break;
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
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u': {
      // The writer spells only control characters so: \u00XX.
      int v = 0;
      for (int d = 0; d < 4; ++d) v = v * 16 + hex_digit(s[k++]);
      return v;
    }
    default:
      return static_cast<unsigned char>(e);  // `"` and `\`
  }
}

// Compares the keys of the members at a[i] and b[j] byte by byte: <0, 0 or >0.
int key_compare(std::string_view a, std::size_t i, std::string_view b, std::size_t j) {
  ++i;  // past the opening quotes
  ++j;
  while (true) {
    const int x = key_byte(a, i);
    const int y = key_byte(b, j);
    if (x != y) return x < y ? -1 : 1;  // the end (-1) first: a key before those it begins
    if (x < 0) return 0;
  }
}

// Whether the key of the member at s[a] comes before that of the member at s[b].
bool key_less(std::string_view s, std::size_t a, std::size_t b) { return key_compare(s, a, s, b) < 0; }

// `key` as the writer spells it before its value: the quoted text and a colon.
std::string written_key(std::string_view key) {
  std::string out;
  Writer(out).key(key);
  return out;
}

// Where each member of the object text starts, offsets in `text`.
std::vector<std::size_t> member_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  each_member(text.substr(1), [&](std::size_t k) { starts.push_back(k + 1); });
  return starts;
}

// The end of member n of an object text: the comma or closing brace after it.
std::size_t member_end(std::string_view text, const std::vector<std::size_t>& starts, std::size_t n) {
  return n + 1 < starts.size() ? starts[n + 1] - 1 : text.size() - 1;
}

void indent(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace

std::size_t size(std::string_view text) {
  if (text.empty() || text == "null") return 0;
  if (text[0] != '[' && text[0] != '{') return 1;
  std::size_t n = 0;
  each_member(text.substr(1), [&](std::size_t) { ++n; });
  return n;
}

std::optional<std::string_view> member(std::string_view text, std::string_view key) {
  if (text.size() < 2 || text[0] != '{') return std::nullopt;
  const std::string want = written_key(key);
  const std::vector<std::size_t> starts = member_starts(text);
  std::optional<std::string_view> found;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    if (text.compare(starts[n], want.size(), want) != 0) continue;
    const std::size_t value = starts[n] + want.size();
    found = text.substr(value, member_end(text, starts, n) - value);
  }
  return found;
}

void set_member(std::string& text, std::string_view key, std::string_view value) {
  std::string written = written_key(key);
  written.append(value);
  const std::vector<std::size_t> starts = member_starts(text);
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const int c = key_compare(text, starts[n], written, 0);
    if (c < 0) continue;
    if (c == 0) {
      text.replace(starts[n], member_end(text, starts, n) - starts[n], written);
    } else {
      written.push_back(',');
      text.insert(starts[n], written);
    }
    return;
  }
  if (!starts.empty()) written.insert(written.begin(), ',');
  text.insert(text.size() - 1, written);
}

void append_pretty(std::string& out, std::string_view text) {
  int level = 0;
  bool in_text = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_text) {
      out.push_back(c);
      if (c == '\\' && k + 1 < text.size()) {
        out.push_back(text[++k]);
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_text = true;
        out.push_back(c);
        break;
      case '[':
      case '{':
        out.push_back(c);
        if (k + 1 < text.size() && (text[k + 1] == ']' || text[k + 1] == '}')) {
          out.push_back(text[++k]);
        } else {
          indent(out, ++level);
        }
        break;
      case ']':
      case '}':
        indent(out, --level);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        indent(out, level);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out.push_back(c);
        break;
    }
  }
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
