// Fuzzes the random-access summary reader.
#include "format/mcap_summary.h"
#include "mcap_fuzz_input.h"

// A refused file is a normal outcome. On success the loops visit each channel and attachment
// index, so entries the reader returned are touched, not just built.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t piece = 0;
  std::vector<uint8_t> file = fuzzing::fuzz_file(data, size, piece);
  format::MemoryInput in(file);
  auto s = format::read_mcap_summary(in);
  if (s.ok()) {
    size_t names = 0;
    for (const auto& c : s->channels) names += c.topic.size();
    for (const auto& a : s->attachment_indexes) names += a.name.size();
    (void)names;
  }
  return 0;
}
