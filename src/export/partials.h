// The partials of a staged export download: what a cut-off partial holds, its reading and
// repair, and the merge of the partials into one file; for the export engine and its tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"
#include "export/download.h"
#include "export/sinks.h"
#include "format/error.h"
#include "format/mcap_writer.h"

namespace export_ {

struct PartialExport {
  std::filesystem::path path;
  std::uint64_t last_log_time = 0;  // largest message log time, ns since the epoch; 0: none
  std::uint64_t message_count = 0;
  // Of an MCAP partial, as its reindex met them: the merge copies its chunks as they stand when
  // none of these needs a new id.
  std::optional<McapDefinitions> definitions;
};

struct ExportInfo {
  std::uint64_t last_log_time = 0;
  std::uint64_t message_count = 0;
  std::optional<McapDefinitions> definitions;
};

struct ReindexResult {
  bool complete = false;  // the partial was already a complete file
  ExportInfo info;
};

// The chunk compression of files this program writes for a request: its --compression, lz4 when
// none was asked for, none for the empty text.
format::McapCompression chunk_compression(const std::optional<std::string>& compression_format);

// A new file (never an existing one), mode 0600.
qv::Result<std::unique_ptr<qv::File>, std::error_code> create_export_file(const std::filesystem::path& path,
                                                                          qv::FileSystem& fs);
// True when the file is longer than 15 bytes and ends with the MCAP magic.
qv::Result<bool, std::error_code> ends_with_mcap_magic(const std::filesystem::path& path, qv::FileSystem& fs);

// Reads a partial ("mcap" or "bag1") for its messages and whether it is complete. A bag partial is
// rewritten in place by the bag writer; an MCAP partial stays byte for byte as it arrived (the
// merge reads it up to where it was cut).
qv::Result<ReindexResult, format::Error> reindex_partial(const std::filesystem::path& path,
                                                         const std::string& output_format, bool ended_cleanly,
                                                         qv::FileSystem& fs);
// Joins the partials that hold messages into `output`, MCAP with `compression`, removing each
// once it is merged. An MCAP merge keeps the opening records of the first such partial where they
// lie when it can (its whole chunks before the cutoff among them): that partial becomes `output`.
qv::Result<void, format::Error> merge_partials(const std::vector<PartialExport>& partials,
                                               const std::filesystem::path& output, const std::string& output_format,
                                               format::McapCompression compression, qv::FileSystem& fs);

}  // namespace export_
