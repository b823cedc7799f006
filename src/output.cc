#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/spawn.h"
#include "base/utf8.h"
#include "terminal_probe.h"

namespace output {
namespace {

using qv::utf8::is_white_space;
using qv::utf8::trim_white_space;

// Decodes one scalar value at text[i]; invalid bytes decode as U+FFFD of length 1.
struct Decoded {
  std::int32_t cp;
  std::size_t len;
  bool valid;
};

Decoded decode_at(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  std::size_t n = qv::utf8::decode(text, i, cp);
  if (n == 0) return {0xFFFD, 1, false};
  return {static_cast<std::int32_t>(cp), n, true};
}

bool is_bidi_control(std::int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::size_t char_width(std::int32_t cp) {
  int w = utf8proc_charwidth(cp);
  return w > 0 ? static_cast<std::size_t>(w) : 0;
}

// Splits valid UTF-8 at runs of White_Space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (is_white_space(static_cast<char32_t>(d.cp))) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// A decimal unsigned 16-bit number with an optional leading "+", nothing else.
std::optional<std::uint16_t> parse_u16(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<TerminalProbe::SttyOutput> run_stty_size() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  char arg0[] = "stty";
  char arg1[] = "size";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  int rc = qv::spawn_child(&pid, argv, [&](posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_adddup2(actions, pipe_fds[1], 1);
    // Its complaints are captured, never shown: a failing stty only means "width 80".
    posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
  });
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  TerminalProbe::SttyOutput result;
  char buf[256];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      result.stdout_text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const TerminalProbe* g_probe = nullptr;

// ---- table layout ----

bool is_id_header(std::string_view header) {
  return header == "ID" || (header.size() >= 3 && header.substr(header.size() - 3) == " ID");
}

// Cuts a word wider than the column into pieces of at most `width` columns. A character wider
// than the column itself (a double-width one in a column of one) cannot be shown in it: it stands
// alone as blanks, and so do the zero-width marks that combine with it.
void split_long_word(std::string_view word, std::size_t width, std::vector<std::string>& lines, std::string& cur,
                     std::size_t& cur_width) {
  bool blanked = false;  // the last character that takes room was too wide to show
  for (std::size_t i = 0; i < word.size();) {
    auto d = decode_at(word, i);
    const std::string_view piece = word.substr(i, d.len);
    i += d.len;
    std::size_t w = char_width(d.cp);
    if (w == 0 && blanked) continue;
    if (cur_width + w > width && !cur.empty()) {
      lines.push_back(std::move(cur));
      cur.clear();
      cur_width = 0;
    }
    if (w == 0) {
      cur.append(piece);
      continue;
    }
    blanked = w > width;
    if (blanked) {
      cur.append(width, ' ');
      cur_width += width;
    } else {
      cur.append(piece);
      cur_width += w;
    }
  }
}

// Greedy wrap at spaces; spaces at a break are dropped.
std::vector<std::string> wrap_cell(const std::string& text, std::size_t width) {
  if (display_width(text) <= width) return {text};
  std::vector<std::string> lines;
  std::string cur;
  std::size_t cur_width = 0;
  bool open = false;  // the current line has begun
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t space = text.find(' ', pos);
    if (space == std::string::npos) space = text.size();
    std::string_view word(text.data() + pos, space - pos);
    std::size_t w = display_width(word);
    if (open && cur_width + 1 + w <= width) {
      cur += ' ';
      cur.append(word);
      cur_width += 1 + w;
    } else {
      if (open) {
        lines.push_back(std::move(cur));
        cur.clear();
        cur_width = 0;
        open = false;
      }
      if (!(word.empty() && !lines.empty())) {
        open = true;
        if (w <= width) {
          cur.assign(word);
          cur_width = w;
        } else {
          split_long_word(word, width, lines, cur, cur_width);
        }
      }
    }
    pos = space + 1;
  }
  if (open || lines.empty()) lines.push_back(std::move(cur));
  return lines;
}

// Shares what the fixed (ID) columns leave among the others: a column narrower than its fair
// share keeps its width, the rest split what remains evenly.
void arrange_widths(std::vector<std::size_t>& widths, const std::vector<bool>& fixed, std::size_t table_width) {
  const std::size_t n = widths.size();
  std::size_t used = 2 * n + (n - 1);
  std::vector<std::size_t> flex;
  std::size_t flex_total = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (fixed[c]) {
      used += widths[c];
    } else {
      flex.push_back(c);
      flex_total += widths[c];
    }
  }
  std::size_t avail = table_width > used ? table_width - used : 0;
  if (flex_total <= avail) return;
  for (bool changed = true; changed && !flex.empty();) {
    changed = false;
    std::size_t share = avail / flex.size();
    for (auto it = flex.begin(); it != flex.end();) {
      if (widths[*it] <= share) {
        avail -= widths[*it];
        it = flex.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  if (flex.empty()) return;
  std::size_t share = avail / flex.size();
  std::size_t extra = avail % flex.size();
  for (std::size_t k = 0; k < flex.size(); ++k) {
    widths[flex[k]] = std::max<std::size_t>(1, share + (k < extra ? 1 : 0));
  }
}

void write_row(std::string& out, const std::vector<std::vector<std::string>>& cells,
               const std::vector<std::size_t>& widths) {
  std::size_t height = 0;
  for (const auto& c : cells) height = std::max(height, c.size());
  for (std::size_t line = 0; line < height; ++line) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out += ' ';
      out += ' ';
      std::size_t w = 0;
      if (line < cells[c].size()) {
        out += cells[c][line];
        w = display_width(cells[c][line]);
      }
      if (w < widths[c]) out.append(widths[c] - w, ' ');
      out += ' ';
    }
    out += '\n';
  }
}

// The rows of a table held whole.
class HeldRows final : public RowSource {
 public:
  explicit HeldRows(const Rows& rows) : rows_(rows) {}
  std::size_t size() const override { return rows_.size(); }
  const std::vector<std::string>& row(std::size_t i, std::vector<std::string>&) const override { return rows_[i]; }

 private:
  const Rows& rows_;
};

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    std::int32_t cp = d.cp;
    if (!d.valid) {
      out += qv::utf8::kReplacement;
    } else if (cp == '\n' || cp == '\r') {
      out += "\\n";
    } else if (cp == 0) {
      out += "\\0";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || is_bidi_control(cp)) {
      out += fmt::format("\\u{{{:x}}}", cp);
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
}

}  // namespace

std::string escape_terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string shell_word(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._+/=:").find(c) != std::string_view::npos;
  };
  // zsh reads "=word" as a command's path at the start of a word and, with magic_equal_subst, after
  // an "=" or ":"; an "=" with nothing after it, as base64 padding ends, stays as it is.
  auto command_path = [text] {
    if (text.starts_with('=')) return true;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
      if ((text[i] == '=' || text[i] == ':') && text[i + 1] == '=') return true;
    return false;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain) && !command_path()) return std::string(text);
  // Single quotes keep every byte as it is; a quote closes them, is escaped, and opens them again.
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
  word += '\'';
  return word;
}

std::string shell_positional(std::string_view text) {
  if (text.starts_with('-')) return "-- " + shell_word(text);
  return shell_word(text);
}

std::string terminal_text(std::string_view text) {
  std::string out;
  for (;;) {
    auto nl = text.find('\n');
    out += escape_terminal_text(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    width += d.valid ? char_width(d.cp) : 1;
    i += d.len;
  }
  return width;
}

const TerminalProbe& system_terminal_probe() {
  static const TerminalProbe probe{
      []() -> std::optional<std::string> {
        const char* v = std::getenv("COLUMNS");
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      },
      [] { return isatty(STDOUT_FILENO) == 1; },
      [] { return run_stty_size(); },
  };
  return probe;
}

ScopedTerminalProbe::ScopedTerminalProbe(TerminalProbe probe) : probe_(std::move(probe)), previous_(g_probe) {
  g_probe = &probe_;
}

ScopedTerminalProbe::~ScopedTerminalProbe() { g_probe = previous_; }

std::optional<std::uint16_t> table_width(const TerminalProbe& probe) {
  if (auto columns = probe.columns_env(); columns && qv::utf8::valid(*columns)) {
    auto value = parse_u16(trim_white_space(*columns));
    if (value && *value != 0) return value;
  }
  if (!probe.stdout_is_terminal()) return std::nullopt;
  constexpr std::uint16_t kFallback = 80;
  auto stty = probe.stty_size();
  if (!stty || stty->exit_status != 0 || !qv::utf8::valid(stty->stdout_text)) return kFallback;
  auto words = split_white_space(stty->stdout_text);
  if (words.size() < 2) return kFallback;
  auto value = parse_u16(words[1]);
  if (!value || *value == 0) return kFallback;
  return value;
}

RenderResult render_table(std::string& out, Headers headers, const Rows& rows, Headers whole) {
  return render_table(out, headers, HeldRows(rows), whole);
}

RenderResult render_table(std::string& out, Headers headers, const RowSource& rows, Headers whole) {
  const TerminalProbe& probe = g_probe != nullptr ? *g_probe : system_terminal_probe();
  return render_table_at(out, headers, rows, table_width(probe), whole);
}

RenderResult render_table_at(std::string& out, Headers headers, const Rows& rows, std::optional<std::uint16_t> width,
                             Headers whole) {
  return render_table_at(out, headers, HeldRows(rows), width, whole);
}

RenderResult render_table_at(std::string& out, Headers headers, const RowSource& rows,
                             std::optional<std::uint16_t> width, Headers whole) {
  const std::size_t count = rows.size();
  if (count == 0) {
    out += "No records found\n";
    return {};
  }
  const std::size_t n = headers.size();
  std::vector<std::string> scratch;
  std::vector<std::string> cells(n);  // the escaped cells of the row in hand
  auto escape_row = [&](std::size_t i) {
    const std::vector<std::string>& row = rows.row(i, scratch);
    if (row.size() != n) return false;
    for (std::size_t c = 0; c < n; ++c) {
      cells[c].clear();
      append_escaped(cells[c], row[c]);
    }
    return true;
  };
  std::vector<std::size_t> widths(n, 1);
  for (std::size_t c = 0; c < n; ++c) widths[c] = std::max(widths[c], display_width(headers[c]));
  std::ptrdiff_t beyond_width = 0;  // what the cells' bytes add to their widths
  for (std::size_t i = 0; i < count; ++i) {
    if (!escape_row(i)) return qv::fail(std::string("table row does not match header width"));
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t w = display_width(cells[c]);
      widths[c] = std::max(widths[c], w);
      beyond_width += static_cast<std::ptrdiff_t>(cells[c].size()) - static_cast<std::ptrdiff_t>(w);
    }
  }
  if (width && n > 0) {
    std::vector<bool> fixed(n);
    for (std::size_t c = 0; c < n; ++c) {
      fixed[c] = is_id_header(headers[c]) || std::find(whole.begin(), whole.end(), headers[c]) != whole.end();
    }
    arrange_widths(widths, fixed, *width);
  }
  auto layout = [&](auto cell_text) {
    std::vector<std::vector<std::string>> laid(n);
    for (std::size_t c = 0; c < n; ++c) laid[c] = wrap_cell(cell_text(c), widths[c]);
    return laid;
  };
  auto write_head = [&](std::string& into) {
    write_row(into, layout([&](std::size_t c) { return std::string(headers[c]); }), widths);
    for (std::size_t c = 0; c < n; ++c) {
      if (c > 0) into += '-';
      into.append(widths[c] + 2, '-');
    }
    into += '\n';
  };
  auto write_body_row = [&](std::size_t i, std::string& into) {
    escape_row(i);
    write_row(into, layout([&](std::size_t c) { return cells[c]; }), widths);
  };
  // Sized before it is written, so that a long table is neither copied as it grows nor left with
  // room it does not use. Unwrapped, each row is one line of the columns' widths, two blanks
  // around each cell and one between; wrapped rows are laid out once more to be measured.
  std::string lines;
  write_head(lines);
  std::size_t total = lines.size();
  if (!width) {
    std::size_t line = 3 * n;
    for (std::size_t w : widths) line += w;
    total += static_cast<std::size_t>(static_cast<std::ptrdiff_t>(count * line) + beyond_width);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      lines.clear();
      write_body_row(i, lines);
      total += lines.size();
    }
  }
  std::string().swap(lines);
  out.reserve(out.size() + total);
  write_head(out);
  for (std::size_t i = 0; i < count; ++i) write_body_row(i, out);
  return {};
}

RenderResult render_csv(std::string& out, Headers headers, const Rows& rows) {
  return render_csv(out, headers, HeldRows(rows));
}

RenderResult render_csv(std::string& out, Headers headers, const RowSource& rows) {
  auto quoted = [](std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; };
  auto field_size = [&](std::string_view field) {
    if (!quoted(field)) return field.size();
    return field.size() + 2 + static_cast<std::size_t>(std::count(field.begin(), field.end(), '"'));
  };
  // A lone empty field would otherwise be an empty line, which reads back as no record.
  auto lone_empty = [](const auto& fields) { return fields.size() == 1 && std::string_view(fields[0]).empty(); };
  auto record_size = [&](const auto& fields) {
    if (lone_empty(fields)) return std::size_t{3};
    std::size_t size = fields.empty() ? 1 : fields.size();  // separators and the line feed
    for (const auto& field : fields) size += field_size(field);
    return size;
  };
  auto write_record = [&](const auto& fields) {
    if (lone_empty(fields)) {
      out += "\"\"\n";
      return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += ',';
      const std::string_view field(fields[i]);
      if (!quoted(field)) {
        out.append(field);
        continue;
      }
      out += '"';
      for (char ch : field) {
        if (ch == '"') out += '"';
        out += ch;
      }
      out += '"';
    }
    out += '\n';
  };
  // Sized first, so that a long text is neither copied as it grows nor left with room it does not use.
  std::vector<std::string> scratch;
  std::size_t total = record_size(headers);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows.row(i, scratch);
    if (row.size() != headers.size()) {
      return qv::fail(fmt::format("CSV error: found record with {} fields, but the previous record has {} fields",
                                  row.size(), headers.size()));
    }
    total += record_size(row);
  }
  out.reserve(out.size() + total);
  write_record(headers);
  for (std::size_t i = 0; i < rows.size(); ++i) write_record(rows.row(i, scratch));
  return {};
}

}  // namespace output
