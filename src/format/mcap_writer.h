// Writing one MCAP file: chunked, indexed, with a full summary and every CRC.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/file.h"
#include "format/mcap_records.h"

namespace format {

enum class McapCompression { None, Lz4, Zstd };

// A chunk taken as it stands from another file: where its whole record lies there and the index
// entries of its messages, (log time, offset in the uncompressed records) per channel, as its
// message indexes give.
struct McapChunkCopy {
  uint64_t message_start_time = 0;
  uint64_t message_end_time = 0;
  uint64_t uncompressed_size = 0;
  uint64_t compressed_size = 0;
  std::string compression;
  RandomAccessFile* source = nullptr;
  uint64_t offset = 0;  // of the record in `source`
  uint64_t length = 0;  // of the record, opcode and length included
  std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> messages;
};

class McapWriter {
 public:
  // A chunk is closed before the next message once its uncompressed records pass this size.
  static constexpr uint64_t kChunkSize = 1048576;
  // The library text of the header record.
  static const char* library();

  // Writes the magic and the header record at once; the file passes into the writer.
  static qv::Result<McapWriter, Error> create(std::unique_ptr<OutputFile> file,
                                              McapCompression compression = McapCompression::Zstd);

  // Goes on with a file whose first `pos` bytes are already in place (magic and header included),
  // their data section's CRC so far `data_crc`; `file` takes the bytes from `pos` on. The writer
  // knows of the bytes in place only what the adopt_ calls tell it.
  static qv::Result<McapWriter, Error> resume(std::unique_ptr<OutputFile> file, uint64_t pos, uint32_t data_crc,
                                              McapCompression compression);

  McapWriter(McapWriter&&) noexcept;
  McapWriter& operator=(McapWriter&&) noexcept;
  // Finishes the file when finish() was not called (errors ignored), then closes it.
  ~McapWriter();

  qv::Result<void, Error> schema(const Schema& schema);
  qv::Result<void, Error> channel(const Channel& channel);
  qv::Result<void, Error> message(const McapMessageView& message);
  qv::Result<void, Error> attachment(const Attachment& attachment);
  qv::Result<void, Error> metadata(const std::string& name, const StringMap& entries);
  // Closes the open chunk and writes `chunk` after it byte for byte, read from its source a piece
  // at a time, with message indexes of its entries; its channels must be known already (their
  // records inside it are not read). A failed read fails the writer with its I/O error.
  qv::Result<void, Error> copy_chunk(const McapChunkCopy& chunk);
  // Indexes records that lie in place before the resumed position: a chunk (where it and its
  // message indexes are, and the entries of those; its channels must be known already), an
  // attachment, a metadata record.
  qv::Result<void, Error> adopt_chunk(McapChunkIndex index,
                                      const std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>>& messages);
  qv::Result<void, Error> adopt_attachment(McapAttachmentIndex index);
  qv::Result<void, Error> adopt_metadata(McapMetadataIndex index);
  // The file offset of the next byte.
  uint64_t position() const;
  qv::Result<void, Error> finish();

 private:
  struct Impl;
  explicit McapWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace format
