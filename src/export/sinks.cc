#include "export/sinks.h"

#include <fmt/core.h>

#include <cstring>
#include <limits>

namespace export_ {

namespace {

using format::Error;
using Status = qv::Result<void, Error>;

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 fed piece by piece, so an attachment's data is hashed where it lies.
class SipHasher13 {
 public:
  void add(const std::uint8_t* p, std::size_t n) {
    length_ += n;
    while (n > 0) {
      const std::size_t take = std::min(n, 8 - tail_len_);
      std::memcpy(tail_ + tail_len_, p, take);
      tail_len_ += take;
      p += take;
      n -= take;
      if (tail_len_ == 8) {
        compress(load(tail_, 8));
        tail_len_ = 0;
      }
    }
  }
  void add(std::string_view s) { add(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  void add_u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    add(b, 8);
  }
  void add_separator() {
    const std::uint8_t ff = 0xFF;
    add(&ff, 1);
  }

  std::uint64_t finish() {
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | load(tail_, tail_len_);
    compress(b);
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t load(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }

  // Both keys are 0.
  std::uint64_t v0_ = 0x736f6d6570736575ull;
  std::uint64_t v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull;
  std::uint64_t v3_ = 0x7465646279746573ull;
  std::uint8_t tail_[8] = {};
  std::size_t tail_len_ = 0;
  std::uint64_t length_ = 0;
};

constexpr std::uint64_t kU16Max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

qv::Result<std::uint16_t, Error> renumber16(std::uint16_t id, std::uint16_t offset, const char* what) {
  const std::uint64_t sum = std::uint64_t{id} + offset;
  if (sum > kU16Max) return qv::fail(Error::message(what));
  return static_cast<std::uint16_t>(sum);
}

constexpr const char* kTooManySchemas = "too many MCAP schemas while merging";
constexpr const char* kTooManyChannels = "too many MCAP channels while merging";
constexpr const char* kTooManyConnections = "too many ROS bag connections while merging";

}  // namespace

std::uint64_t siphash13(const std::uint8_t* data, std::size_t n) {
  SipHasher13 h;
  h.add(data, n);
  return h.finish();
}

std::uint64_t attachment_digest(const format::Attachment& a) {
  SipHasher13 h;
  h.add("attachment");
  h.add_separator();
  h.add_u64(a.log_time);
  h.add_u64(a.create_time);
  h.add(a.name);
  h.add_separator();
  h.add(a.media_type);
  h.add_separator();
  h.add_u64(a.data.size());
  h.add(a.data.data(), a.data.size());
  return h.finish();
}

std::uint64_t metadata_digest(const std::string& name, const format::StringMap& entries) {
  SipHasher13 h;
  h.add("metadata");
  h.add_separator();
  h.add(name);
  h.add_separator();
  h.add_u64(entries.size());
  for (const auto& [k, v] : entries) {  // a std::map is in ascending key order
    h.add(k);
    h.add_separator();
    h.add(v);
    h.add_separator();
  }
  return h.finish();
}

// ---- reindexing ----

McapCheckSink::McapCheckSink() : channel_known_(std::size_t{kU16Max} + 1, false) {}

Status McapCheckSink::schema(format::Schema schema) {
  if (schema.id == 0) return qv::fail(Error::message("Schema has an ID of 0"));
  auto [it, added] = schemas_.try_emplace(schema.id, std::move(schema));
  if (!added && !(it->second == schema)) {
    return qv::fail(Error::message(fmt::format("Schema `{}` has multiple records that don't match.", schema.name)));
  }
  return {};
}

Status McapCheckSink::channel(format::Channel channel) {
  if (channel.schema_id != 0 && !schemas_.contains(channel.schema_id)) {
    return qv::fail(
        Error::message(fmt::format("Channel `{}` referenced unknown schema {}", channel.topic, channel.schema_id)));
  }
  const std::uint16_t id = channel.id;
  auto [it, added] = channels_.try_emplace(id, std::move(channel));
  if (!added && !(it->second == channel)) {
    return qv::fail(Error::message(fmt::format("Channel `{}` has multiple records that don't match.", channel.topic)));
  }
  channel_known_[id] = true;
  return {};
}

Status McapCheckSink::unknown_channel(const format::McapMessageView& m) const {
  return qv::fail(Error::message(fmt::format("Message {} referenced unknown channel {}", m.sequence, m.channel_id)));
}


Status McapFileSink::schema(format::Schema s) { return writer_.schema(s); }
Status McapFileSink::channel(format::Channel c) { return writer_.channel(c); }

Status McapFileSink::message(const format::McapMessageView& m) {
  ++message_count_;
  last_log_time_ = std::max(last_log_time_, m.log_time);
  return writer_.message(m);
}

Status McapFileSink::attachment(format::Attachment a) { return writer_.attachment(a); }
Status McapFileSink::metadata(std::string name, format::StringMap entries) {
  return writer_.metadata(name, entries);
}

Status BagFileSink::connection(format::RosbagConnection c) {
  // A bag carries each connection inside its chunks and again in its index section.
  if (!seen_.insert(c.conn).second) return {};
  return writer_.connection(std::move(c));
}

Status BagFileSink::message(format::RosbagMessage m) {
  ++message_count_;
  last_time_ = std::max(last_time_, m.time);
  return writer_.message(std::move(m));
}

// ---- merging ----

void McapMergeSink::prepare(std::uint64_t cutoff) {
  earlier_digests_.merge(current_digests_);
  current_digests_.clear();
  // Schema id 0 means "no schema", so schemas need no gap; channel ids start at 0 and do.
  schema_offset_ = highest_schema_;
  channel_offset_ = highest_channel_ == kU16Max ? static_cast<std::uint16_t>(kU16Max)
                                                : static_cast<std::uint16_t>(highest_channel_ + 1);
  cutoff_ = cutoff;
}

Status McapMergeSink::schema(format::Schema s) {
  auto id = renumber16(s.id, schema_offset_, kTooManySchemas);
  if (!id) return qv::fail(std::move(id).error());
  highest_schema_ = std::max(highest_schema_, *id);
  s.id = *id;
  return writer_.schema(s);
}

Status McapMergeSink::channel(format::Channel c) {
  auto id = renumber16(c.id, channel_offset_, kTooManyChannels);
  if (!id) return qv::fail(std::move(id).error());
  if (c.schema_id != 0) {
    auto schema = renumber16(c.schema_id, schema_offset_, kTooManySchemas);
    if (!schema) return qv::fail(std::move(schema).error());
    c.schema_id = *schema;
  }
  highest_channel_ = std::max(highest_channel_, *id);
  c.id = *id;
  return writer_.channel(c);
}

Status McapMergeSink::message(const format::McapMessageView& m) {
  if (m.log_time > cutoff_) return {};
  auto id = renumber16(m.channel_id, channel_offset_, kTooManyChannels);
  if (!id) return qv::fail(std::move(id).error());
  format::McapMessageView renumbered = m;
  renumbered.channel_id = *id;
  return writer_.message(renumbered);
}

bool McapMergeSink::first_time(std::uint64_t digest) {
  current_digests_.insert(digest);
  return earlier_digests_.count(digest) == 0;
}

Status McapMergeSink::attachment(format::Attachment a) {
  if (!first_time(attachment_digest(a))) return {};
  return writer_.attachment(a);
}

Status McapMergeSink::metadata(std::string name, format::StringMap entries) {
  if (!first_time(metadata_digest(name, entries))) return {};
  return writer_.metadata(name, entries);
}

void BagMergeSink::prepare(std::uint64_t cutoff) {
  seen_.clear();
  offset_ = highest_ == kU32Max ? static_cast<std::uint32_t>(kU32Max) : highest_ + 1;
  cutoff_ = cutoff;
}

Status BagMergeSink::connection(format::RosbagConnection c) {
  if (!seen_.insert(c.conn).second) return {};
  const std::uint64_t id = std::uint64_t{c.conn} + offset_;
  if (id > kU32Max) return qv::fail(Error::message(kTooManyConnections));
  highest_ = std::max(highest_, static_cast<std::uint32_t>(id));
  c.conn = static_cast<std::uint32_t>(id);
  return writer_.connection(std::move(c));
}

Status BagMergeSink::message(format::RosbagMessage m) {
  if (m.time > cutoff_) return {};
  const std::uint64_t id = std::uint64_t{m.conn} + offset_;
  if (id > kU32Max) return qv::fail(Error::message(kTooManyConnections));
  m.conn = static_cast<std::uint32_t>(id);
  return writer_.message(std::move(m));
}

}  // namespace export_
