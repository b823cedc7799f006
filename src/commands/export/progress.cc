/*
 * Draws a running byte count over itself on one line. ProgressWriter passes bytes to its inner
 * writer and, when that succeeds, advances the counter, which redraws through the sink once 100 ms
 * have gone by. finish closes the line and clears the state; the destructor calls it too, so a
 * second call without new bytes draws nothing.
 */
#include "commands/export/progress.h"

#include <unistd.h>

#include <fmt/format.h>

#include <limits>

namespace export_ {

namespace {

void to_stderr(std::string_view text) { (void)cli::write_fd(STDERR_FILENO, text); }

}  // namespace

ExportProgress::ExportProgress() : ExportProgress("exporting") {}

ExportProgress::ExportProgress(std::string label, Sink sink, std::shared_ptr<api::Clock> clock)
    : label_(std::move(label)),
      sink_(sink ? std::move(sink) : Sink(to_stderr)),
      clock_(clock ? std::move(clock) : api::system_clock()),
      last_draw_(clock_->now()) {}

ExportProgress::~ExportProgress() {
  finish();
}

void ExportProgress::advance(std::uint64_t n) {
  bytes_ = n > std::numeric_limits<std::uint64_t>::max() - bytes_ ? std::numeric_limits<std::uint64_t>::max()
                                                                   : bytes_ + n;
  if (clock_->now() - last_draw_ >= std::chrono::milliseconds(100)) {
    write_line("");
    last_draw_ = clock_->now();
  }
}

void ExportProgress::write_line(std::string_view suffix) {
  std::string line = fmt::format("{}: {} bytes", label_, bytes_);
  const std::size_t previous = longest_;
  longest_ = std::max(longest_, line.size());
  // Blanks cover what a longer earlier line left behind: after one of 25 characters, a line of 20
  // gets 5.
  const std::size_t fill = previous > line.size() ? previous - line.size() : 0;
  sink_(fmt::format("\r{}{:{}}{}", line, "", fill, suffix));
}

void ExportProgress::finish() {
  if (bytes_ == 0 && longest_ == 0) return;
  write_line("\n");
  bytes_ = 0;
  longest_ = 0;
}

qv::Result<void, std::error_code> ProgressWriter::write_all(std::string_view bytes) {
  auto r = inner_.write_all(bytes);
  if (r) progress_.advance(bytes.size());
  return r;
}

}  // namespace export_
