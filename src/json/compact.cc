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

int nesting(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_text = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_text) {
      if (c == '\\') {
        ++k;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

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

namespace {

// The order members are written in: ascending keys, and of repeated keys only the last (the sort
// is stable, so repeats stay in the order read). Members are given by where they begin in `text`.
std::vector<std::size_t> member_order(std::string_view text, std::span<const std::size_t> starts) {
  std::vector<std::size_t> order(starts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return key_less(text, starts[i], starts[j]); });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size() && !key_less(text, starts[order[k]], starts[order[k + 1]])) continue;
    order[kept++] = order[k];
  }
  order.resize(kept);
  return order;
}

// Appends text[lo, hi) to `out` with the objects of `objects` (sorted by where they begin) that
// begin inside it put in order. `lo` is where a member or the whole text begins, so no object
// begins right there.
void append_ordered(std::string& out, std::string_view text, std::size_t lo, std::size_t hi,
                    const std::vector<Unordered>& objects, std::span<const std::size_t> starts) {
  auto begins = [&](const Unordered& o) { return starts[o.first]; };
  // The first object, from `from` on, that begins after `at`.
  auto first_after = [&](std::size_t at, std::size_t from) {
    return static_cast<std::size_t>(std::partition_point(objects.begin() + static_cast<std::ptrdiff_t>(from),
                                                         objects.end(),
                                                         [&](const Unordered& o) { return begins(o) <= at; }) -
                                    objects.begin());
  };
  std::size_t pos = lo;
  for (std::size_t k = first_after(lo, 0); k < objects.size() && begins(objects[k]) < hi;) {
    const Unordered& o = objects[k];
    out.append(text, pos, begins(o) - pos);
    const std::span<const std::size_t> members = starts.subspan(o.first, o.count);
    bool comma = false;
    for (std::size_t i : member_order(text, members)) {
      if (comma) out.push_back(',');
      comma = true;
      append_ordered(out, text, members[i], i + 1 < members.size() ? members[i + 1] - 1 : o.end, objects, starts);
    }
    pos = o.end;
    k = first_after(pos, k + 1);  // past the objects nested in this one
  }
  out.append(text, pos, hi - pos);
}

}  // namespace

void order_members(std::string& out, std::span<const std::size_t> starts) {
  if (starts.empty()) return;
  const std::size_t body = starts[0];
  const std::string members = out.substr(body);
  std::vector<std::size_t> local(starts.begin(), starts.end());
  for (std::size_t& k : local) k -= body;
  const std::vector<std::size_t> order = member_order(members, local);
  out.resize(body);
  for (std::size_t i : order) {
    if (out.size() > body) out.push_back(',');
    const std::size_t end = i + 1 < local.size() ? local[i + 1] - 1 : members.size();
    out.append(members, local[i], end - local[i]);
  }
}

std::string with_members_ordered(std::string_view text, std::vector<Unordered> objects,
                                 std::span<const std::size_t> starts) {
  std::sort(objects.begin(), objects.end(),
            [&](const Unordered& a, const Unordered& b) { return starts[a.first] < starts[b.first]; });
  std::string out;
  out.reserve(text.size());
  append_ordered(out, text, 0, text.size(), objects, starts);
  return out;
}

}  // namespace json::compact
