// Random-access reading of an MCAP file's summary: footer, summary offsets and summary records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "format/file.h"
#include "format/mcap_records.h"

namespace format {

struct McapSummary {
  McapFooter footer;
  std::vector<Schema> schemas;
  std::vector<Channel> channels;
  std::optional<McapStatistics> statistics;
  std::vector<McapChunkIndex> chunk_indexes;
  std::vector<McapAttachmentIndex> attachment_indexes;
  std::vector<McapMetadataIndex> metadata_indexes;
  std::vector<McapSummaryOffset> summary_offsets;
};

// Checks both magics and the Header record after the first, reads the footer at its fixed place and
// every record of the summary and summary offset sections, and checks a nonzero summary CRC. A file
// without a summary section gives an empty summary. A summary section or header record longer than
// `max_bytes` is refused before any of it is read.
qv::Result<McapSummary, Error> read_mcap_summary(RandomAccessFile& file, uint64_t max_bytes = UINT64_MAX);

}  // namespace format
