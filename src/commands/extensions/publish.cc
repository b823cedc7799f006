// `extensions publish`: the package checked as the file that is actually sent, then streamed.
#include <fmt/core.h>

#include <memory>
#include <optional>
#include <system_error>

#include "api/upload.h"
#include "base/file_system.h"
#include "base/os_error.h"
#include "commands/extensions/commands.h"
#include "output.h"
#include "cli/message.h"

namespace extensions {
namespace {

constexpr std::string_view kFailed = "Extension upload failed";

// A FIFO or a device reads "… is not a regular file": the package's size is announced first.
cli::Outcome open_failed(const std::string& file, std::error_code ec) {
  return cli::failure_line("{}: failed to open input file: {}", kFailed, qv::file_error_text(file, ec));
}

// The open package, in pieces as asked; a file that is not the size it had when opened fails
// the upload instead of sending something else. (The body is chunked, so nothing below counts.)
class PackageReader final : public api::BodyReader {
 public:
  // `fault` keeps the reader's own failure, which the transfer would report as a failed request.
  PackageReader(std::unique_ptr<qv::File> file, std::uint64_t size, std::shared_ptr<std::optional<api::ApiError>> fault)
      : file_(std::move(file)), size_(size), fault_(std::move(fault)) {}
  qv::Result<std::size_t, api::ApiError> read(char* buf, std::size_t max) override {
    auto got = file_->read(reinterpret_cast<std::uint8_t*>(buf), max);
    if (!got) return failed(api::ApiError::io(got.error()));
    read_ += *got;
    if (read_ > size_ || (*got == 0 && read_ < size_)) {
      return failed(api::ApiError::io_message(
          fmt::format("the file changed size while it was read ({} bytes when opened)", size_)));
    }
    return *got;
  }

 private:
  qv::Err<api::ApiError> failed(api::ApiError e) {
    *fault_ = e;
    return qv::fail(std::move(e));
  }
  std::unique_ptr<qv::File> file_;
  std::uint64_t size_;
  std::uint64_t read_ = 0;
  std::shared_ptr<std::optional<api::ApiError>> fault_;
};

}  // namespace

void ExtensionPublishArgs::declare(cli::Declare& d) { d.file_positional("FILE", file, ""); }

cli::Outcome ExtensionPublishArgs::run(const cli::Context& ctx) const {
  qv::FileSystem& fs = ctx.files();
  // A missing file is named as such even when its extension is wrong too.
  auto status = fs.stat(file);
  if (!status) return open_failed(file, status.error());
  if (!has_package_extension(file)) return cli::refusal("Extension upload failed: file should have a '.zelk' extension");
  const auto too_big = [] { return cli::refusal("Extension upload failed: file size may not exceed 30mb"); };
  if (status->size > kMaxPackageBytes) return too_big();
  // The seam opens without blocking and only a regular file: a FIFO, a directory or a link to
  // /dev/zero fails here instead of stalling or streaming without end.
  auto opened = fs.open_read(file);
  if (!opened) return open_failed(file, opened.error());
  // The limit and the progress total are those of the file that is read, not of the name.
  auto size = (*opened)->size();
  if (!size) return open_failed(file, size.error());
  if (*size > kMaxPackageBytes) return too_big();

  auto read_fault = std::make_shared<std::optional<api::ApiError>>();
  api::Clock& clock = ctx.clock;
  cli::OutputWriter& err = ctx.err;
  auto reader = std::make_unique<api::UploadProgressReader>(
      std::make_unique<PackageReader>(std::move(opened).value(), *size, read_fault), *size,
      api::UploadProgressReader::Sink([&err](std::string_view line) { (void)err.write_all(line); }),
      std::shared_ptr<api::Clock>(&clock, [](api::Clock*) {}));
  api::CancellationToken token = ctx.ctrl_c_token();
  auto published = ctx.client().upload_extension_with_cancellation(std::move(reader), token);
  if (!published) {
    if (published.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
    return cli::failure(kFailed, read_fault->has_value() ? **read_fault : published.error());
  }
  return cli::confirmation("Extension published: {}", published->id);
}

}  // namespace extensions
