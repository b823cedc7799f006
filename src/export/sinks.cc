/*
 * Takes records one at a time from a reader and checks them, copies them to a writer or merges
 * them into one, and digests attachments and metadata to spot repeats. The merge sinks need
 * prepare() before each partial: it resets what belongs to that partial alone, while what the
 * merged file holds stays. Definitions must arrive before what refers to them, since channels and
 * MCAP messages are renumbered through maps their definitions fill. Bag ids are simply shifted by
 * one offset per partial. A refusal or writer error goes straight back to the caller as the
 * Result.
 */
#include "export/sinks.h"

#include <fmt/core.h>

#include <cstring>
#include <limits>

namespace export_ {

namespace {

using format::Error;
using Status = qv::Result<void, Error>;

// `b` must lie between 1 and 63: 0 or 64 would shift a 64-bit value by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 fed piece by piece, so an attachment's data is hashed where it lies.
class SipHasher13 {
 public:
  // Bytes that do not fill a word wait in tail_ for the next call, so the split into calls does
  // not matter: 3 bytes and then 5 compress the same single word as 8 at once. On return tail_len_
  // is below 8, which finish() relies on.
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
  // Written lowest byte first by shifting, so the digest does not depend on the byte order of the
  // machine.
  void add_u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    add(b, 8);
  }
  // The byte 0xFF never occurs in valid UTF-8, so between such strings it marks a border no text
  // can imitate.
  void add_separator() {
    const std::uint8_t ff = 0xFF;
    add(&ff, 1);
  }

  // Changes the state, so it gives the hash only once per hasher. The last word holds the up to 7
  // leftover bytes with the low byte of the total length on top: after 17 bytes, two words are
  // already compressed and this one carries byte 17 and 0x11.
  std::uint64_t finish() {
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | load(tail_, tail_len_);
    compress(b);
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // `n` may be at most 8, or the shift would leave the 64-bit range; with 0 the result is 0.
  static std::uint64_t load(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
  }
  // One round per word is the 1 in SipHash-1-3; the three rounds in finish() are the 3.
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  // The first half adds v1 to v0 and v3 to v2, the second crosses the pairs over. Any change to a
  // rotation or to the pairing changes every digest.
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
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

// Both limits are 64 bits wide, so a sum can be compared with them before it is narrowed to an id.
constexpr std::uint64_t kU16Max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The id above every one in use, or the refusal when there is none.
template <typename Record>
qv::Result<std::uint16_t, Error> next_free(const std::map<std::uint16_t, Record>& used, std::uint16_t lowest,
                                           const char* what) {
  // Gaps are not filled: with 1, 2 and 7 in use the answer is 8, and once 65535 is in use there is
  // none, however many lower ids are free.
  if (used.empty()) return lowest;
  if (used.rbegin()->first == kU16Max) return qv::fail(Error::message(what));
  return static_cast<std::uint16_t>(used.rbegin()->first + 1);
}

// Whether a partial's schema or channel keeps its id: no earlier partial gave that id to another.
template <typename Record>
bool keeps_its_id(const std::map<std::uint16_t, Record>& merged, const Record& r) {
  // The comparison covers the whole record, so a channel must already carry the schema id it has
  // in the merged file.
  auto it = merged.find(r.id);
  return it == merged.end() || it->second == r;
}

// The merged file's id of a partial's schema or channel (`ids` maps the partial's ids to the merged
// ones): its own while it keeps it, else the next free one; the record is kept under that id.
template <typename Record>
qv::Result<std::uint16_t, Error> merged_id(const Record& r, std::map<std::uint16_t, std::uint16_t>& ids,
                                           std::map<std::uint16_t, Record>& merged, std::uint16_t lowest,
                                           const char* too_many) {
  // Looked up first, so a definition repeated within a partial gets the same id again. Otherwise a
  // schema 1 renumbered to 3 would, on its second appearance, still clash with the merged schema 1
  // and take 4.
  if (auto known = ids.find(r.id); known != ids.end()) return known->second;
  std::uint16_t id = r.id;
  if (!keeps_its_id(merged, r)) {
    auto next = next_free(merged, lowest, too_many);
    if (!next) return next;
    id = *next;
  }
  ids.emplace(r.id, id);
  // Kept under its new id, so that later partials are compared with what the merged file really
  // holds. If the same record is there already, try_emplace leaves it alone.
  Record kept = r;
  kept.id = id;
  merged.try_emplace(id, std::move(kept));
  return id;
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

// Each string ends in a separator and the data follows its size, so "n", "t" and "nt", "" hash
// differently. The leading word keeps attachments apart from metadata, whose digests share the
// same sets.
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
  // try_emplace moves from its argument only when it inserts, so on a repeat `schema` is still
  // whole for the comparison and the error text.
  auto [it, added] = definitions_.schemas.try_emplace(schema.id, std::move(schema));
  if (!added && !(it->second == schema)) {
    return qv::fail(Error::message(fmt::format("Schema `{}` has multiple records that don't match.", schema.name)));
  }
  return {};
}

Status McapCheckSink::channel(format::Channel channel) {
  // Schema id 0 means a channel without schema, which is why schema() refuses 0 as an id of its
  // own.
  if (channel.schema_id != 0 && !definitions_.schemas.contains(channel.schema_id)) {
    return qv::fail(
        Error::message(fmt::format("Channel `{}` referenced unknown schema {}", channel.topic, channel.schema_id)));
  }
  const std::uint16_t id = channel.id;
  auto [it, added] = definitions_.channels.try_emplace(id, std::move(channel));
  if (!added && !(it->second == channel)) {
    return qv::fail(Error::message(fmt::format("Channel `{}` has multiple records that don't match.", channel.topic)));
  }
  // Set only once the channel is accepted. The vector has an entry for each 16-bit id, so
  // message() can index it without a range check or a map lookup.
  channel_known_[id] = true;
  return {};
}

Status McapCheckSink::unknown_channel(const format::McapMessageView& m) const {
  return qv::fail(Error::message(fmt::format("Message {} referenced unknown channel {}", m.sequence, m.channel_id)));
}

Status McapFileSink::schema(format::Schema s) {
  // The writer goes first: a definition it refuses is not recorded, and `s` is moved from only
  // afterwards.
  if (auto r = writer_.schema(s); !r) return r;
  definitions_.schemas.try_emplace(s.id, std::move(s));
  return {};
}
Status McapFileSink::channel(format::Channel c) {
  if (auto r = writer_.channel(c); !r) return r;
  definitions_.channels.try_emplace(c.id, std::move(c));
  return {};
}

Status McapFileSink::message(const format::McapMessageView& m) {
  ++message_count_;
  // Log times need not ascend, so the largest is kept rather than the last.
  last_log_time_ = std::max(last_log_time_, m.log_time);
  return writer_.message(m);
}

Status McapFileSink::attachment(format::Attachment a) { return writer_.attachment(a); }
Status McapFileSink::metadata(std::string name, format::StringMap entries) { return writer_.metadata(name, entries); }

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

void McapMergeSink::prepare(std::uint64_t cutoff, const McapDefinitions* definitions) {
  // Digests count as earlier only from here on, so equal records within one partial do not
  // suppress each other. set::merge leaves behind those the target already has, hence the clear.
  earlier_digests_.merge(current_digests_);
  current_digests_.clear();
  schema_ids_.clear();
  channel_ids_.clear();
  cutoff_ = cutoff;
  // Only the pointer is kept, so the definitions must live until define_all() has run or the next
  // prepare().
  definitions_ = definitions;
  keeps_ids_ = definitions != nullptr;
  if (!definitions) return;
  // Schemas come first: a channel is compared with its partial's own schema id, which is the
  // merged one only if all schemas keep theirs.
  for (const auto& [id, s] : definitions->schemas) keeps_ids_ = keeps_ids_ && keeps_its_id(schemas_, s);
  for (const auto& [id, c] : definitions->channels) keeps_ids_ = keeps_ids_ && keeps_its_id(channels_, c);
}

Status McapMergeSink::schema(format::Schema s) {
  auto id = merged_id(s, schema_ids_, schemas_, 1, kTooManySchemas);
  if (!id) return qv::fail(std::move(id).error());
  s.id = *id;
  return writer_.schema(s);
}

Status McapMergeSink::channel(format::Channel c) {
  if (c.schema_id != 0) {
    // A partial defines a schema before a channel names it; the reindex checked that.
    auto known = schema_ids_.find(c.schema_id);
    if (known == schema_ids_.end()) {
      return qv::fail(Error::message(fmt::format("Channel `{}` referenced unknown schema {}", c.topic, c.schema_id)));
    }
    c.schema_id = known->second;
  }
  // Runs after the schema id is translated. If schema 1 became 3, channel 0 naming it no longer
  // equals the merged channel 0 on schema 1 and takes a new id too.
  auto id = merged_id(c, channel_ids_, channels_, 0, kTooManyChannels);
  if (!id) return qv::fail(std::move(id).error());
  c.id = *id;
  return writer_.channel(c);
}

// Schemas go before channels, as channel() looks their ids up. Going through both methods also
// fills the id maps that message() uses.
Status McapMergeSink::define_all() {
  if (!definitions_) return {};
  for (const auto& [id, s] : definitions_->schemas) {
    if (auto r = schema(s); !r) return r;
  }
  for (const auto& [id, c] : definitions_->channels) {
    if (auto r = channel(c); !r) return r;
  }
  return {};
}

Status McapMergeSink::message(const format::McapMessageView& m) {
  // A message exactly at the cutoff is kept: with 10, time 10 is written and 11 dropped.
  if (m.log_time > cutoff_) return {};
  auto known = channel_ids_.find(m.channel_id);
  // A channel this partial has not defined goes to the writer under its own id; only a changed id
  // costs a copy of the view.
  if (known == channel_ids_.end() || known->second == m.channel_id) return writer_.message(m);
  format::McapMessageView renumbered = m;
  renumbered.channel_id = known->second;
  return writer_.message(renumbered);
}

// Asks only the earlier partials' digests, so a record repeated within the current one still
// counts as new.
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
  // Connection numbers start afresh in each partial. The first offset is 1, so connection 0
  // becomes 1; the next partial then starts at 2.
  seen_.clear();
  offset_ = highest_ == kU32Max ? static_cast<std::uint32_t>(kU32Max) : highest_ + 1;
  cutoff_ = cutoff;
}

Status BagMergeSink::connection(format::RosbagConnection c) {
  if (!seen_.insert(c.conn).second) return {};
  // Added in 64 bits, so a sum past the 32-bit range is refused instead of wrapping onto an id in
  // use.
  const std::uint64_t id = std::uint64_t{c.conn} + offset_;
  if (id > kU32Max) return qv::fail(Error::message(kTooManyConnections));
  highest_ = std::max(highest_, static_cast<std::uint32_t>(id));
  c.conn = static_cast<std::uint32_t>(id);
  return writer_.connection(std::move(c));
}

Status BagMergeSink::message(format::RosbagMessage m) {
  // Tested before the id, so a dropped message cannot cause a refusal. The same offset as in
  // connection() then leads to the right connection without a lookup.
  if (m.time > cutoff_) return {};
  const std::uint64_t id = std::uint64_t{m.conn} + offset_;
  if (id > kU32Max) return qv::fail(Error::message(kTooManyConnections));
  m.conn = static_cast<std::uint32_t>(id);
  return writer_.message(std::move(m));
}

}  // namespace export_
