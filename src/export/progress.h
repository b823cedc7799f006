// The download counters of the export ("exporting: 1234 bytes" on ctx.err) and the writer
// wrapper that counts what passes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "api/cancel.h"
#include "base/result.h"
#include "cli/io.h"
#include "cli/transfer.h"

namespace export_ {

// The byte counter and its line are the kit's (cli/transfer.h).
using DownloadProgress = cli::DownloadProgress;
using NoopProgress = cli::NoopProgress;
using ExportProgress = cli::ProgressLine;

// A writer that passes everything to `inner` and counts each byte `inner` wrote: once it reached
// where `inner` writes, not while `inner` holds it in a buffer.
class ProgressWriter final : public cli::OutputWriter {
 public:
  ProgressWriter(cli::OutputWriter& inner, DownloadProgress& progress) : inner_(inner), written_(inner, progress) {}
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override;
  qv::Result<void, std::error_code> flush() override;
  std::optional<std::uint64_t> delivered() const override { return inner_.delivered(); }

 private:
  cli::OutputWriter& inner_;
  cli::WrittenBytes written_;
};

}  // namespace export_
