// Writing one MCAP file: chunked, indexed, with a full summary and every CRC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "format/file.h"
#include "format/mcap_records.h"

namespace format {

enum class McapCompression { None, Lz4, Zstd };

class McapWriter {
 public:
  // A chunk is closed before the next message once its uncompressed records pass this size.
  static constexpr uint64_t kChunkSize = 1048576;
  // The library text of the header record.
  static const char* library();

  // Writes the magic and the header record at once; the file passes into the writer.
  static qv::Result<McapWriter, Error> create(std::unique_ptr<OutputFile> file,
                                              McapCompression compression = McapCompression::Zstd);

  McapWriter(McapWriter&&) noexcept;
  McapWriter& operator=(McapWriter&&) noexcept;
  // Finishes the file when finish() was not called (errors ignored), then closes it.
  ~McapWriter();

  qv::Result<void, Error> schema(const Schema& schema);
  qv::Result<void, Error> channel(const Channel& channel);
  qv::Result<void, Error> message(const McapMessageView& message);
  qv::Result<void, Error> attachment(const Attachment& attachment);
  qv::Result<void, Error> metadata(const std::string& name, const StringMap& entries);
  qv::Result<void, Error> finish();

 private:
  struct Impl;
  explicit McapWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace format
