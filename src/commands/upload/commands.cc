// The `upload` command: its options, the request they make, and the run that checks the file and sends it.
#include "commands/upload/commands.h"

#include <fmt/core.h>
#include <string_view>
#include <vector>

#include "api/cancel.h"
#include "base/utf8.h"
#include "cli/context.h"
#include "cli/message.h"
#include "cli/transfer.h"
#include "commands/upload/validate.h"
#include "output.h"
#include "records/project_fallback.h"

namespace cli {

void UploadArgs::declare(Declare& d) {
  d.text("--device-id", device_id, "DEVICE_ID", "Device ID", parse_id);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", parse_non_blank);
  d.text("--key", key, "KEY", "Recording key", parse_non_blank);
  d.project_id(project_id);
  Arg id = d.text("--session-id", session_id, "SESSION_ID", "Session ID", parse_id);
  Arg session = d.text("--session-key", session_key, "SESSION_KEY",
                       "Session key (cannot be combined with --session-id)", parse_non_blank);
  id.excludes(session);
  // Checked after the parse so that a missing file reads the same as the other required arguments.
  file_option = d.file_positional("FILE", file, "").required_after_parse().option();
}

std::optional<std::string> UploadArgs::check() const {
  if (file_option != nullptr && !was_given(file_option)) {
    return std::string("the following required argument was not provided: file");
  }
  return std::nullopt;
}

Outcome UploadArgs::run(const Context& ctx) const { return upload::upload_file(ctx, *this); }

std::unique_ptr<CommandGroup> make_upload_group() { return command<UploadArgs>(); }

}  // namespace cli

namespace upload {

std::string file_name(const std::string& path) {
  // Components as a path walk sees them: empty ones and "." inside the path carry no name.
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty() || parts.back() == "..") return {};
  if (!qv::utf8::valid(parts.back())) return {};
  return std::string(parts.back());
}

api::UploadRequest upload_request(const cli::UploadArgs& args, std::string project_id) {
  api::UploadRequest r;
  r.filename = file_name(args.file);
  r.project_id = std::move(project_id);
  r.key = args.key.value_or("");
  r.device_id = args.device_id.value_or("");
  r.device_name = args.device_name.value_or("");
  r.session_id = args.session_id.value_or("");
  r.session_key = args.session_key.value_or("");
  return r;
}

namespace {

// The reason keeps its line feeds (a server's text may have several lines); nothing else of it
// reaches the terminal raw.
cli::Outcome import_failed(const std::string& file, std::string_view why) {
  return cli::Outcome::failure(
      fmt::format("Failed to import {}: {}\n", cli::terminal_safe(file), output::terminal_text(why)));
}

}  // namespace

cli::Outcome upload_file(const cli::Context& ctx, const cli::UploadArgs& args) {
  std::string project = records::ProjectFallback::or_project(args.project_id, ctx.default_project_id());
  // Nothing is sent for a file that is neither MCAP nor a bag.
  if (auto valid = validate(ctx.files(), args.file); !valid) return import_failed(args.file, valid.error());
  const api::UploadRequest request = upload_request(args, std::move(project));

  auto sent = cli::upload_file(ctx, args.file, std::nullopt, [&](auto reader, const api::CancellationToken& token) {
    return ctx.client().upload_with_cancellation(request, std::move(reader), token);
  });
  if (!sent) {
    if (sent.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
    return import_failed(args.file, sent.error().text());
  }
  return cli::confirmation("Uploaded {} (upload request ID: {})", args.file, *sent);
}

}  // namespace upload
