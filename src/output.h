// The one renderer of records: borderless terminal tables, CSV and compact JSON, all into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace output {

// Declaration order is the order `--format` lists its values in.
enum class Format { table, json, csv };

using Headers = std::span<const std::string_view>;
using Rows = std::vector<std::vector<std::string>>;

// Rows made one at a time, each as often as asked: a long table or CSV then holds the cells of the
// row in hand rather than every cell at once.
class RowSource {
 public:
  virtual std::size_t size() const = 0;
  // The cells of row `i`: made into `scratch`, or a row held elsewhere.
  virtual const std::vector<std::string>& row(std::size_t i, std::vector<std::string>& scratch) const = 0;

 protected:
  ~RowSource() = default;
};

// Writer failures carry the text that follows "failed to render output: ".
using RenderResult = qv::Result<void, std::string>;

// Makes untrusted text safe for one terminal line: line breaks, controls and bidirectional
// overrides become visible escapes, so a cell can neither move the cursor nor reorder the line.
std::string escape_terminal_text(std::string_view text);

// The text as one word of a shell command line (sh, bash, zsh), for a command the user may paste:
// ASCII letters, digits and -._+/=: stand bare, unless the word starts with = or has = or : then
// = then more (a command's path to zsh); anything else, the empty text and every ~ (a home folder,
// also after = or : to bash) included, goes in single quotes. Not escaped for the terminal.
std::string shell_word(std::string_view text);

// The text as the positional argument that ends a command the user may paste: its shell word,
// after "--" when it begins with "-", so that the command reads it as the argument and not as an
// option. Only other positionals may follow it.
std::string shell_positional(std::string_view text);

// Server text for a message: escaped as a table cell would be, line feeds kept.
std::string terminal_text(std::string_view text);

// Terminal columns the text occupies; invalid UTF-8 bytes count one column each.
std::size_t display_width(std::string_view text);

struct TerminalProbe;  // terminal_probe.h

// COLUMNS first, then `stty size` on a terminal (80 when it gives nothing usable), else none.
std::optional<std::uint16_t> table_width(const TerminalProbe& probe);

// Looks the width up once, then renders as render_table_at.
RenderResult render_table(std::string& out, Headers headers, const Rows& rows, Headers whole = {});
// Without a width nothing wraps; with one, every column but the ID columns and the columns titled
// in `whole` (a secret shown once) may wrap to fit it.
RenderResult render_table_at(std::string& out, Headers headers, const Rows& rows, std::optional<std::uint16_t> width,
                             Headers whole = {});
RenderResult render_table(std::string& out, Headers headers, const RowSource& rows, Headers whole = {});
RenderResult render_table_at(std::string& out, Headers headers, const RowSource& rows,
                             std::optional<std::uint16_t> width, Headers whole = {});

RenderResult render_csv(std::string& out, Headers headers, const Rows& rows);
RenderResult render_csv(std::string& out, Headers headers, const RowSource& rows);

// Compact JSON of any value the JSON writer knows, then one LF. A text that is not valid UTF-8 is
// an error, not output.
template <class T>
RenderResult render_json(std::string& out, const T& value) {
  std::string text;
  json::Writer writer(text);
  json::Codec<T>::write(writer, value);
  if (writer.fault()) return qv::fail(*writer.fault());
  out += text;
  out += '\n';
  return {};
}

}  // namespace output
