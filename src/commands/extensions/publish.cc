// `extensions publish`: the package checked as the file that is actually sent, then streamed.
#include "commands/extensions/commands.h"

#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "base/file_system.h"
#include "cli/message.h"
#include "cli/transfer.h"

namespace extensions {
namespace {

constexpr std::string_view kFailed = "Extension upload failed";

// A FIFO or a device reads "… is not a regular file": the package's size is announced first.
cli::Outcome open_failed(std::string_view why) {
  return cli::failure_line("{}: failed to open input file: {}", kFailed, why);
}

// Why `path` cannot be looked up through the file seam (its file error text), or nothing when it can.
std::optional<std::string> package_lookup_failure(const cli::Context& ctx, const std::string& path) {
  auto status = ctx.files().stat(path);
  if (!status) return qv::file_error_text(path, status.error());
  return std::nullopt;
}

}  // namespace

bool has_package_extension(std::string_view path) {
  // The last named component: trailing "/" and "." components name nothing, ".." has no extension.
  std::string_view name;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") name = part;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (name.empty() || name == "..") return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "zelk";
}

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
