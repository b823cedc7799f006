#include "commands/upload/upload.h"

#include <fmt/core.h>

#include <string_view>

#include "api/cancel.h"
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
