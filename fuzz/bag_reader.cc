// Feeds arbitrary bytes to the tolerant bag reader. The first byte holds flags: bit 0 is
// `assume_complete`; bit 1 puts a valid magic and bag header (indexed when bit 2 is set) in front of
// the rest, so that mutations reach the records instead of dying at the header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/bag_reader.h"

namespace {

struct CountingSink : format::RosbagSink {
  std::size_t bytes = 0;
  qv::Result<void, format::Error> connection(format::RosbagConnection c) override {
    bytes += c.topic.size() + c.type.size() + c.message_definition.size();
    return {};
  }
  qv::Result<void, format::Error> message(format::RosbagMessage m) override {
    bytes += m.data.size();
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool assume_complete = data[0] & 1;
  std::vector<std::uint8_t> bytes;
  if (data[0] & 2) {
    using format::le_u32;
    std::string h = format::bag_header({{"op", "\x03"},
                                        {"index_pos", format::le_u64(data[0] & 4 ? 4117 : 0)},
                                        {"conn_count", le_u32(data[0] >> 3 & 3)},
                                        {"chunk_count", le_u32(data[0] >> 5 & 3)}});
    std::string start = std::string(format::kBagMagic) + le_u32(static_cast<std::uint32_t>(h.size())) + h +
                        le_u32(static_cast<std::uint32_t>(4096 - h.size())) + std::string(4096 - h.size(), ' ');
    bytes.assign(start.begin(), start.end());
  }
  bytes.insert(bytes.end(), data + 1, data + size);
  format::MemoryInput input(bytes);
  CountingSink sink;
  auto r = format::read_rosbag_recover(input, sink, assume_complete);
  if (!r) (void)r.error().text();
  return 0;
}
