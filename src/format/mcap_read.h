// Reading a whole MCAP file into a RecordSink.
#pragma once

#include <cstdint>
#include <span>

#include "format/file.h"
#include "format/mcap_records.h"

namespace format {

// Largest piece asked of the file at once.
inline constexpr size_t kMcapReadPiece = 65536;

// Parses one delivered record and hands it to the sink when it is a data record met before the data
// end record (`summary` false); every other record is dropped once parsed. On failure `from_sink`
// tells a sink error (to be returned unchanged) from a parse error.
qv::Result<void, Error> dispatch_mcap_record(uint8_t opcode, std::span<const uint8_t> body, bool summary,
                                             RecordSink& sink, bool& from_sink);

// Streams `file` from its first byte to its last into `sink`. Returns true when the file ended
// cleanly, false when it ended early and `allow_truncated` is set.
qv::Result<bool, Error> read_mcap_inner(InputFile& file, RecordSink& sink, bool allow_truncated);

}  // namespace format
