// `extensions publish`: the package checked as the file that is actually sent, then streamed.
#include <fmt/core.h>

#include <string_view>

#include "cli/message.h"
#include "cli/transfer.h"
#include "commands/extensions/commands.h"
#include "commands/extensions/package_file.h"

namespace extensions {
namespace {

constexpr std::string_view kFailed = "Extension upload failed";

// A FIFO or a device reads "… is not a regular file": the package's size is announced first.
cli::Outcome open_failed(std::string_view why) {
  return cli::failure_line("{}: failed to open input file: {}", kFailed, why);
}

}  // namespace

void ExtensionPublishArgs::declare(cli::Declare& d) { d.file_positional("FILE", file, ""); }

cli::Outcome ExtensionPublishArgs::run(const cli::Context& ctx) const {
  // A missing file is named as such even when its extension is wrong too.
  if (auto missing = package_lookup_failure(ctx, file)) return open_failed(*missing);
  if (!has_package_extension(file))
    return cli::refusal("Extension upload failed: file should have a '.zelk' extension");
  // The body is chunked: the kit holds the package to the size it had when opened.
  const cli::UploadRules rules{kMaxPackageBytes, "file size may not exceed 30mb", true};
  bool opened = false;
  auto published = cli::upload_file(ctx, file, rules, [&](auto reader, const api::CancellationToken& token) {
    opened = true;
    return ctx.client().upload_extension_with_cancellation(std::move(reader), token);
  });
  if (!published) {
    const api::ApiError& error = published.error();
    if (error.kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
    if (!opened && error.kind() == api::ApiError::Kind::InvalidInput) {
      return cli::refusal(fmt::format("{}: {}", kFailed, error.text()));
    }
    if (!opened) return open_failed(error.text());
    return cli::failure(kFailed, error);
  }
  return cli::confirmation("Extension published: {}", published->id);
}

}  // namespace extensions
