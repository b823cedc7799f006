// Any bytes: the parser returns a value or a labelled reason, and what it writes reads back as
// the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto written = records::parse_timestamp(text, "start");
  if (!written.ok()) {
    if (written.error().rfind("failed to parse start time: ", 0) != 0) __builtin_trap();
    return 0;
  }
  if (written->empty() != text.empty()) __builtin_trap();
  if (!written->empty()) {
    auto again = records::parse_timestamp(*written, "start");
    if (!again.ok() || *again != *written) __builtin_trap();
  }
  return 0;
}
