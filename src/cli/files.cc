#include "cli/files.h"

#include <CLI/CLI.hpp>

#include "base/file_system.h"
#include "base/os_error.h"
#include "cli/args.h"
#include "cli/context.h"
#include "cli/kit.h"

namespace cli {

namespace {

// File names are bytes: nothing to check.
ValueResult<std::string> raw_bytes(std::string_view raw) { return std::string(raw); }

}  // namespace

Arg Declare::file(std::string_view name, std::optional<std::string>& into, std::string_view value_name,
                  std::string_view help) {
  return Arg(add_path_option(app_, std::string(name), into, std::string(value_name), std::string(help)));
}

Arg Declare::file_positional(std::string_view value_name, std::string& into, std::string_view help) {
  return Arg(completes_as_path(
      add_text_positional(app_, std::string(value_name), into, std::string(help), raw_bytes)));
}

qv::Result<std::string, std::string> read_file(const Context& ctx, const std::string& path,
                                               std::size_t max_bytes) {
  auto bytes = ctx.files().read_file(path, max_bytes);
  if (!bytes) return qv::fail(qv::os_error_text(bytes.error()));
  return std::move(bytes).value();
}

qv::Result<json::Any, JsonFileError> read_json_file(const Context& ctx, const std::string& path,
                                                    std::size_t max_bytes) {
  auto bytes = read_file(ctx, path, max_bytes);
  if (!bytes) return qv::fail(JsonFileError{JsonFileError::Kind::io, std::move(bytes).error()});
  auto parsed = json::parse_any(*bytes);
  if (!parsed) return qv::fail(JsonFileError{JsonFileError::Kind::json, parsed.error().text()});
  return std::move(parsed).value();
}

}  // namespace cli
