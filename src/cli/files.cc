/*
 * Reads files that the user names and turns failures into command outcomes. A command declares its
 * option or positional with Declare, then calls read_file, or read_json_file, which parses what
 * read_file returns. Errors travel as a FileReadError whose kind tells I/O, JSON and Ctrl-C apart,
 * and read_failure makes the command's answer from it.
 */
#include "cli/files.h"

#include <CLI/CLI.hpp>

#include "api/cancel.h"
#include "base/file_system.h"
#include "base/os_error.h"
#include "cli/args.h"
#include "cli/context.h"
#include "cli/kit.h"
#include "cli/message.h"

namespace cli {

namespace {

// File names are bytes: nothing to check.
ValueResult<std::string> raw_bytes(std::string_view raw) { return std::string(raw); }

}  // namespace

CtrlCInterrupt::CtrlCInterrupt(const Context& ctx) : token_(ctx.ctrl_c_token()) {}
bool CtrlCInterrupt::interrupted() const { return token_.is_cancelled(); }
std::array<int, 2> CtrlCInterrupt::wake_fds() const { return {token_.wake_fd(), token_.interrupt_fd()}; }
void CtrlCInterrupt::drain() const { token_.drain(); }

Arg Declare::file(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                  std::string_view help) {
  return Arg(add_path_option(app_, std::string(name), into, std::string(value_name), std::string(help)));
}

Arg Declare::file_positional(std::string_view value_name, std::string& into, std::string_view help) {
  // raw_bytes stands in for a checking parser, so a name that is not UTF-8 gets through.
  return Arg(completes_as_path(add_text_positional(app_, std::string(value_name), into, std::string(help), raw_bytes)));
}

qv::Result<std::string, FileReadError> read_file(const Context& ctx, const std::string& path, std::size_t max_bytes) {
  const CtrlCInterrupt interrupt(ctx);
  auto bytes = ctx.files().read_content(path, max_bytes, interrupt);
  if (!bytes) {
    // Cancellation is picked out before the error becomes text, since afterwards it would look
    // like any other I/O failure.
    if (bytes.error() == std::errc::operation_canceled) {
      return qv::fail(FileReadError{FileReadError::Kind::cancelled, {}});
    }
    return qv::fail(FileReadError{FileReadError::Kind::io, qv::os_error_text(bytes.error())});
  }
  return std::move(bytes).value();
}

qv::Result<json::Any, FileReadError> read_json_file(const Context& ctx, const std::string& path, std::size_t max_bytes,
                                                    int max_nesting) {
  auto bytes = read_file(ctx, path, max_bytes);
  // The error passes on unchanged, so callers can still tell a cancelled read from a failed one.
  if (!bytes) return qv::fail(std::move(bytes).error());
  auto parsed = json::parse_any_as_written(*bytes, max_nesting);
  if (!parsed) return qv::fail(FileReadError{FileReadError::Kind::json, parsed.error().text()});
  return std::move(parsed).value();
}

Outcome read_failure(const std::string& path, const FileReadError& error) {
  // A cancelled read has no message, so it must not reach the line below.
  if (error.kind == FileReadError::Kind::cancelled) return Outcome::cancelled();
  return failure_line("Failed to read {}: {}", path, error.message);
}

}  // namespace cli
