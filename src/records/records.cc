/*
 * Turns records into a command's Outcome, as JSON, CSV or a table. Printer in the header passes
 * records as untyped pointers with a PrintShape, whose functions cast them back, so print_one and
 * print_list serve every record type. JSON goes through print_json, the other formats through
 * render_rows, and both end in finish, which picks success or failure. The paging helpers then add
 * hints to stderr_text, leaving the rendered output as it was.
 */
#include "records/records.h"

#include <algorithm>

#include <fmt/format.h>

#include "json/any.h"

namespace records {
namespace detail {

qv::Outcome finish(std::string out, const output::RenderResult& result) {
  // Nothing half-rendered reaches standard output.
  if (!result.ok()) return qv::Outcome::failure(fmt::format("failed to render output: {}\n", result.error()));
  return qv::Outcome::success(std::move(out));
}

// Whatever is not CSV is drawn as a table here, so print_one and print_list deal with JSON before
// calling. The whole columns matter only to the table.
qv::Outcome render_rows(output::Format format, output::Headers headers, const output::Rows& rows,
                        output::Headers whole) {
  std::string out;
  auto result = format == output::Format::csv ? output::render_csv(out, headers, rows)
                                              : output::render_table(out, headers, rows, whole);
  return finish(std::move(out), result);
}

qv::Outcome render_rows(output::Format format, output::Headers headers, const output::RowSource& rows,
                        output::Headers whole) {
  std::string out;
  auto result = format == output::Format::csv ? output::render_csv(out, headers, rows)
                                              : output::render_table(out, headers, rows, whole);
  return finish(std::move(out), result);
}

namespace {

// A list's rows, each made from its record when asked for: the cells of a long list are never
// held all at once.
class RecordRows final : public output::RowSource {
 public:
  // Keeps a pointer and a reference, not copies, so the records and the shape must outlive this
  // object.
  RecordRows(const void* first, std::size_t count, const PrintShape& shape)
      : first_(static_cast<const unsigned char*>(first)), count_(count), shape_(shape) {}
  std::size_t size() const override { return count_; }
  const std::vector<std::string>& row(std::size_t i, std::vector<std::string>& scratch) const override {
    // Steps by bytes: with records of 64 bytes, row 2 starts 128 bytes after first_. The index is
    // not checked against count_. The returned reference is to the caller's scratch, so the next
    // call with the same scratch overwrites the row.
    scratch = shape_.row(first_ + i * shape_.size);
    return scratch;
  }

 private:
  const unsigned char* first_;
  std::size_t count_;
  const PrintShape& shape_;
};

// Compact JSON and one line feed, or the writer's fault and nothing; `size` is room to start with.
template <class Write>
qv::Outcome print_json(const Write& write, std::size_t size = 0) {
  std::string text;
  text.reserve(size);
  json::Writer writer(text);
  write(writer);
  // A writer fault is passed to finish as a failed result, with the partial text dropped.
  if (writer.fault()) return finish(std::string(), qv::fail(*writer.fault()));
  text += '\n';
  return finish(std::move(text), {});
}

}  // namespace

qv::Outcome print_one(const void* record, output::Format format, const PrintShape& shape) {
  if (format == output::Format::json) {
    return print_json([&](json::Writer& writer) { shape.write(writer, record); });
  }
  return render_rows(format, shape.headers, output::Rows{shape.row(record)}, shape.whole);
}

qv::Outcome print_list(const void* first, std::size_t count, output::Format format, const NextCursor& next,
                       const PrintShape& shape) {
  const auto* bytes = static_cast<const unsigned char*>(first);
  if (format == output::Format::json) {
    // The records are written once to size the text: a long list's text is then neither copied as
    // it grows nor left with room it does not use.
    std::string scratch;
    // An empty list with a null cursor, {"data":[],"nextCursor":null} and its line feed, takes 30
    // bytes.
    std::size_t size = 32;  // the envelope, the commas and the line feed
    for (std::size_t i = 0; i < count; ++i) {
      scratch.clear();
      json::Writer writer(scratch);
      shape.write(writer, bytes + i * shape.size);
      size += scratch.size() + 1;
    }
    if (next.is_present() && next.cursor()) {
      scratch.clear();
      // Measured through the writer because the quotes and any escapes make the cursor longer than
      // its raw text.
      json::Writer(scratch).string(*next.cursor());
      size += scratch.size();
    }
    // Swapping with an empty string gives the buffer back before the full text is allocated;
    // clear() may keep its capacity.
    std::string().swap(scratch);
    return print_json(
        [&](json::Writer& writer) {
          writer.begin_object();
          writer.key("data");
          writer.begin_array();
          for (std::size_t i = 0; i < count; ++i) shape.write(writer, bytes + i * shape.size);
          writer.end_array();
          // Three cases: an omitted state writes no key, a present one without a cursor writes
          // null, and a present one with a cursor writes its text.
          if (next.is_present()) {
            writer.key("nextCursor");
            if (const auto& cursor = next.cursor()) {
              writer.string(*cursor);
            } else {
              writer.null();
            }
          }
          writer.end_object();
        },
        size);
  }
  // The cursor has no place in a table or CSV; format_cursor_page names it on stderr instead.
  return render_rows(format, shape.headers, RecordRows(first, count, shape), shape.whole);
}

}  // namespace detail

std::string compact_json(const json::Any& value) {
  std::string out;
  json::Writer writer(out);
  writer.any(value);
  return writer.fault() ? std::string() : out;
}

// Null gives "", the JSON string "a" gives a without quotes, and the number 5 gives 5.
std::string value_text(const json::Any& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.library().get<std::string>();
  return compact_json(value);
}

qv::Outcome warn_if_truncated(qv::Outcome outcome, std::int64_t returned, std::int64_t limit) {
  // With a limit of 50, 50 results bring the hint and 49 do not. A failed outcome or a limit of
  // zero or less gets none.
  if (outcome.exit_code == 0 && limit > 0 && returned >= 0 && returned >= limit) {
    outcome.stderr_text +=
        fmt::format("Showing the first {} results. More may exist; use --offset to page through them.\n", limit);
  }
  return outcome;
}

std::string rerun_with_cursor(std::string_view lead, std::string_view cursor) {
  // Quoting for the shell comes first, then escaping for the terminal, so the escape covers the
  // quoted word as it will be shown.
  return fmt::format("{}; rerun with --cursor {} to fetch the next page.\n", lead,
                     output::escape_terminal_text(output::shell_word(cursor)));
}

qv::Outcome warn_if_has_next_cursor(qv::Outcome outcome, const std::optional<std::string>& cursor) {
  if (cursor && outcome.exit_code == 0) outcome.stderr_text += rerun_with_cursor("More results exist", *cursor);
  return outcome;
}

// The plural is made by adding "s" alone, so pass a singular noun that takes it.
std::string plural(std::uint64_t count, std::string_view noun) {
  if (count == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", count, noun);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace records

// Pairs with the QV_JSON_EXTERN at the end of records.h.
QV_JSON_INSTANTIATE(records::DeviceSummary);
