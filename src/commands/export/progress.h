// The byte counter of downloads on standard error ("exporting: 1234 bytes"), rewritten in place at
// most every 100 ms, and the writer wrapper that counts what passes through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "api/cancel.h"
#include "base/result.h"
#include "cli/io.h"

namespace export_ {

// What a renderer reports its progress to.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  virtual void advance(std::uint64_t bytes) = 0;
};

class NoopProgress final : public DownloadProgress {
 public:
  void advance(std::uint64_t) override {}
};

class ExportProgress final : public DownloadProgress {
 public:
  // Where the line goes; write errors are the sink's to drop.
  using Sink = std::function<void(std::string_view)>;

  // Label "exporting", on standard error.
  ExportProgress();
  explicit ExportProgress(std::string label, Sink sink = {}, std::shared_ptr<api::Clock> clock = {});
  static ExportProgress labeled(std::string label) { return ExportProgress(std::move(label)); }

  ExportProgress(const ExportProgress&) = delete;
  ExportProgress& operator=(const ExportProgress&) = delete;
  ExportProgress(ExportProgress&&) = delete;
  ExportProgress& operator=(ExportProgress&&) = delete;
  // Ends the line (see finish).
  ~ExportProgress() override;

  // Adds to the count (saturating) and redraws when 100 ms have passed since the last draw.
  void advance(std::uint64_t bytes) override;
  // Draws the line now, followed by `suffix`.
  void write_line(std::string_view suffix);
  // When anything was counted or drawn: draws the line with a line feed and starts over at 0.
  void finish();

  std::uint64_t bytes() const { return bytes_; }
  // Sets the count without drawing (a caller that knows the true size, or starts over).
  void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

 private:
  std::string label_;
  Sink sink_;
  std::shared_ptr<api::Clock> clock_;
  std::chrono::steady_clock::time_point last_draw_;
  std::uint64_t bytes_ = 0;
  std::size_t longest_ = 0;
};

// A writer that passes everything to `inner` and counts each byte `inner` accepted.
class ProgressWriter final : public cli::OutputWriter {
 public:
  ProgressWriter(cli::OutputWriter& inner, DownloadProgress& progress) : inner_(inner), progress_(progress) {}
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override;
  qv::Result<void, std::error_code> flush() override { return inner_.flush(); }

 private:
  cli::OutputWriter& inner_;
  DownloadProgress& progress_;
};

}  // namespace export_
