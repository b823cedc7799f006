// Fuzzes the streaming MCAP reader through read_mcap_inner and through the raw event loop.
#include <algorithm>
#include <cstring>

#include "format/mcap_read.h"
#include "format/mcap_stream.h"
#include "mcap_fuzz_input.h"

namespace {

// Reads the same bytes by two routes. First read_mcap_inner pulls them, from an input that returns
// short reads and from memory; then the loop at the end feeds a McapStreamReader by hand and adds
// up each record's bytes.
class Pieces : public format::InputFile {
 public:
  Pieces(const std::vector<uint8_t>& b, size_t piece) : b_(b), piece_(piece) {}
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override {
    // With 100 bytes asked for, a piece of 13 and 5 left, this gives 5; at the end it gives 0.
    size_t take = std::min({n, piece_, b_.size() - pos_});
    if (take) std::memcpy(dst, b_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  // Held by reference, so the vector must outlive this object.
  const std::vector<uint8_t>& b_;
  size_t piece_;
  size_t pos_ = 0;
};

class Discard : public format::RecordSink {
 public:
  size_t bytes = 0;
  qv::Result<void, format::Error> schema(format::Schema s) override {
    bytes += s.data.size();
    return {};
  }
  qv::Result<void, format::Error> channel(format::Channel c) override {
    bytes += c.topic.size();
    return {};
  }
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    bytes += m.data.size();
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment a) override {
    bytes += a.data.size();
    return {};
  }
  qv::Result<void, format::Error> metadata(std::string n, format::StringMap) override {
    bytes += n.size();
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t piece = 0;
  std::vector<uint8_t> file = fuzzing::fuzz_file(data, size, piece);
  for (bool allow : {false, true}) {
    // A new input for each pass, since the read position never rewinds.
    Pieces in(file, piece);
    Discard sink;
    (void)format::read_mcap_inner(in, sink, allow);
  }
  {
    format::MemoryInput in(file);  // read in place
    Discard sink;
    (void)format::read_mcap_inner(in, sink, false);
  }
  // Every opcode delivered, summary included, each record's bytes touched.
  format::McapStreamReader reader(std::bitset<256>().set());
  size_t pos = 0;
  uint64_t sum = 0;
  for (;;) {
    auto ev = reader.next();
    if (ev.kind == format::McapStreamReader::Event::Kind::NeedMore) {
      // At least 1 byte, so a want of 0 still moves on, and at most one piece: a want of 4096 with
      // a piece of 13 asks for 13. The cap also keeps a huge length in a damaged file from
      // becoming a huge buffer.
      size_t k =
          static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(ev.want, 1), std::min(piece, size_t{65536})));
      auto room = reader.prepare(k);
      size_t take = std::min(k, file.size() - pos);
      if (take) std::memcpy(room.data(), file.data() + pos, take);
      pos += take;
      // Once the file is used up this commits 0 bytes, the only sign of the end the reader gets.
      reader.commit(take);
    } else if (ev.kind == format::McapStreamReader::Event::Kind::Record) {
      for (uint8_t b : ev.body) sum += b;
    } else {
      break;
    }
  }
  // The volatile store keeps the compiler from dropping the sum and the byte reads behind it.
  volatile uint64_t keep = sum;
  (void)keep;
  return 0;
}
