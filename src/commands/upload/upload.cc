#include "commands/upload/upload.h"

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

namespace upload {
namespace {

// The reason keeps its line feeds (a server's text may have several lines); nothing else of it
// reaches the terminal raw.
cli::Outcome import_failed(const std::string& file, std::string_view why) {
  return cli::Outcome::failure(
      fmt::format("Failed to import {}: {}\n", cli::terminal_safe(file), output::terminal_text(why)));
}

}  // namespace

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
