// The push-driven MCAP reader: the caller feeds input as the reader asks for it and gets records back
// as soon as their bytes are complete, those inside chunks as they come out of the decompressor.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>

#include "format/mcap_records.h"

namespace format {

class McapStreamReader {
 public:
  struct Event {
    enum class Kind { NeedMore, Record, Records, End, Error };
    Kind kind = Kind::NeedMore;
    uint64_t want = 0;   // NeedMore: bytes wanted (may be far more than one read gives)
    uint8_t opcode = 0;  // Record
    // Record: the body. Records: the bytes of a chunk decompressed so far, from a whole record to
    // deliver on; the caller takes records from the front and says how many bytes with took().
    // Valid until the next call of next().
    std::span<const uint8_t> body;
    bool summary = false;  // Record: met after the data end record
  };

  static constexpr uint64_t kMaxRecordLength = 9223372036854775798ull;  // 2^63 - 10

  // Every record kind of the format the reader does not read itself (chunks, data end and footer
  // are its own): delivered so that each is parsed, as a damaged one ends the read.
  static std::bitset<256> known_records();

  // Opcodes outside `deliver` (and chunks after the data end record) are skipped as their bytes
  // pass, without being held.
  explicit McapStreamReader(std::bitset<256> deliver = known_records());
  ~McapStreamReader();
  McapStreamReader(const McapStreamReader&) = delete;
  McapStreamReader& operator=(const McapStreamReader&) = delete;

  Event next();
  // As next(), but the records of a chunk that are decompressed already come together in one
  // Records event, which spares a call per record.
  Event next_records();
  // After a Records event: the caller took its first n bytes, whole records only: the first one
  // at least and, of the rest, only records it has checked to be whole and of a kind delivered.
  void took(size_t n);
  // The error of the last Error event.
  const McapError& error() const;

  // Room for n more input bytes, straight in the reader's buffer; valid until commit().
  std::span<uint8_t> prepare(size_t n);
  // n bytes of the room were filled; 0 means the input has ended.
  void commit(size_t n);
  // All the input that is left, read in place: it must outlast the reader, and nothing may be
  // prepared or committed after it.
  void read_in_place(std::span<const uint8_t> rest);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace format
