#include "cli/transfer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "api/clock.h"
#include "api/stream.h"
#include "base/file_system.h"
#include "cli/io.h"
#include "cli/message.h"

namespace cli {

namespace {

// The context's clock for a holder that wants shared ownership: the context outlives it.
std::shared_ptr<api::Clock> borrowed(api::Clock& clock) {
  return std::shared_ptr<api::Clock>(&clock, [](api::Clock*) {});
}

std::int64_t nanoseconds_of(api::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
}

ProgressLine::Sink to_err(const Context& ctx) {
  return [&err = ctx.err](std::string_view text) {
    (void)err.write_all(text);
    (void)err.flush();
  };
}

// A file from the seam in pieces as asked; the file itself is read ahead in larger blocks, so
// small pieces do not cost a system call each. With a `fault`, the file must stay the `size` it
// had when opened, and any failure of its own is kept there.
class SeamFileReader final : public api::BodyReader {
 public:
  SeamFileReader(std::unique_ptr<qv::File> file, std::uint64_t size,
                 std::shared_ptr<std::optional<api::ApiError>> fault)
      : file_(std::move(file)), size_(size), fault_(std::move(fault)) {}

  qv::Result<std::size_t, api::ApiError> read(char* buf, std::size_t max) override {
    if (begin_ == end_) {
      if (!ahead_) ahead_ = std::make_unique<std::uint8_t[]>(kReadAhead);
      auto got = file_->read(ahead_.get(), kReadAhead);
      if (!got) return failed(api::ApiError::io(got.error()));
      read_ += *got;
      if (fault_ && (read_ > size_ || (*got == 0 && read_ < size_))) {
        return failed(api::ApiError::io_message(
            fmt::format("the file changed size while it was read ({} bytes when opened)", size_)));
      }
      begin_ = 0;
      end_ = *got;
    }
    const std::size_t n = std::min(max, end_ - begin_);
    std::memcpy(buf, ahead_.get() + begin_, n);
    begin_ += n;
    return n;
  }

 private:
  qv::Err<api::ApiError> failed(api::ApiError e) {
    if (fault_) *fault_ = e;
    return qv::fail(std::move(e));
  }

  static constexpr std::size_t kReadAhead = 64 * 1024;
  std::unique_ptr<qv::File> file_;
  std::uint64_t size_;
  std::uint64_t read_ = 0;
  std::shared_ptr<std::optional<api::ApiError>> fault_;
  std::unique_ptr<std::uint8_t[]> ahead_;
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace

// ---- progress line ----

ProgressLine::ProgressLine(std::string label, Sink sink, std::shared_ptr<api::Clock> clock)
    : label_(std::move(label)),
      sink_(std::move(sink)),
      clock_(clock ? std::move(clock) : api::system_clock()),
      last_draw_ns_(nanoseconds_of(*clock_)) {}

ProgressLine ProgressLine::on_err(const Context& ctx, std::string label) {
  return ProgressLine(std::move(label), to_err(ctx), borrowed(ctx.clock));
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::add_unshown(std::uint64_t n) {
  bytes_ =
      n > std::numeric_limits<std::uint64_t>::max() - bytes_ ? std::numeric_limits<std::uint64_t>::max() : bytes_ + n;
}

void ProgressLine::advance(std::uint64_t n) {
  add_unshown(n);
  if (nanoseconds_of(*clock_) - last_draw_ns_ >= 100'000'000) {
    write_line("");
    last_draw_ns_ = nanoseconds_of(*clock_);
  }
}

void ProgressLine::write_line(std::string_view suffix) {
  std::string line = fmt::format("{}: {} bytes", label_, bytes_);
  const std::size_t previous = longest_;
  longest_ = std::max(longest_, line.size());
  const std::size_t fill = previous > line.size() ? previous - line.size() : 0;
  if (sink_) sink_(fmt::format("\r{}{:{}}{}", line, "", fill, suffix));
}

void ProgressLine::finish() {
  if (bytes_ == 0 && longest_ == 0) return;
  write_line("\n");
  bytes_ = 0;
  longest_ = 0;
}

// ---- upload ----

namespace detail {

qv::Result<std::unique_ptr<api::UploadProgressReader>, api::ApiError> open_upload(
    const Context& ctx, const std::string& path, const UploadRules& rules,
    std::shared_ptr<std::optional<api::ApiError>> fault) {
  const auto over_limit = [&](std::uint64_t size) { return rules.max_bytes && size > *rules.max_bytes; };
  const auto too_large = [&] {
    if (!rules.too_large.empty()) return api::ApiError::invalid_input(rules.too_large);
    return api::ApiError::io(std::error_code(EFBIG, std::generic_category()));
  };
  if (!rules.too_large.empty() && rules.max_bytes) {
    auto status = ctx.files().stat(path);
    if (!status) return qv::fail(api::ApiError::io(status.error()));
    if (over_limit(status->size)) return qv::fail(too_large());
  }
  // Its size is announced before the bytes: a regular file only, refused in plain words.
  auto file = ctx.files().open_read(path);
  if (!file && file.error() == qv::FileErrc::not_regular_file) {
    return qv::fail(api::ApiError::io_message(qv::file_error_text(terminal_safe(path), file.error())));
  }
  if (!file) return qv::fail(api::ApiError::io(file.error()));
  // The limit and the total are those of the file that is read, not of the name.
  auto size = (*file)->size();
  if (!size) return qv::fail(api::ApiError::io(size.error()));
  if (over_limit(*size)) return qv::fail(too_large());
  if (!rules.unannounced_length) fault.reset();
  return std::make_unique<api::UploadProgressReader>(
      std::make_unique<SeamFileReader>(std::move(file).value(), *size, std::move(fault)), *size, to_err(ctx),
      borrowed(ctx.clock));
}

}  // namespace detail

qv::Result<std::unique_ptr<api::UploadProgressReader>, api::ApiError> open_upload(const Context& ctx,
                                                                                  const std::string& path,
                                                                                  const UploadRules& rules) {
  return detail::open_upload(ctx, path, rules, std::make_shared<std::optional<api::ApiError>>());
}

qv::Result<std::unique_ptr<api::UploadProgressReader>, api::ApiError> open_upload(
    const Context& ctx, const std::string& path, std::optional<std::uint64_t> max_bytes) {
  return open_upload(ctx, path, UploadRules{max_bytes, {}, false});
}

// ---- stream drains ----

WrittenBytes::WrittenBytes(const OutputWriter& out, DownloadProgress& progress)
    : out_(out), progress_(progress), seen_(out.delivered().value_or(0)) {}

void WrittenBytes::count(std::size_t taken, bool failed) {
  const std::optional<std::uint64_t> delivered = out_.delivered();
  const std::uint64_t n = !delivered ? taken : *delivered > seen_ ? *delivered - seen_ : 0;
  if (delivered) seen_ = *delivered;
  if (n == 0) return;
  if (failed) {
    progress_.add_unshown(n);
  } else {
    progress_.advance(n);
  }
}

api::ApiError write_failure(const std::error_code& error) {
  if (error == std::errc::operation_canceled) return api::ApiError::cancelled();
  return api::ApiError::io(error);
}

qv::Result<void, api::ApiError> drain_to_output(const Context& ctx, api::ResponseStream& stream,
                                                DownloadProgress* progress) {
  NoopProgress uncounted;
  WrittenBytes written(ctx.out, progress != nullptr ? *progress : uncounted);
  for (;;) {
    auto chunk = stream.next_chunk();
    if (!chunk) {
      // What came before the failure is written and counted all the same.
      (void)ctx.out.flush();
      written.count(0, true);
      return qv::fail(std::move(chunk).error());
    }
    if (!*chunk) break;
    auto w = ctx.out.write_all(**chunk);
    const std::size_t taken = w ? (*chunk)->size() : 0;
    // Flushed before the next chunk is waited for: received bytes are never held meanwhile.
    if (w) w = ctx.out.flush();
    written.count(taken, !w);
    if (!w) return qv::fail(write_failure(w.error()));
  }
  auto f = ctx.out.flush();
  written.count(0, !f);
  if (!f) return qv::fail(write_failure(f.error()));
  return {};
}

}  // namespace cli
