// The sinks of the staged export: reindexing copies one partial download into a fresh writer and
// counts its messages; merging appends partial after partial into one writer, renumbering ids so
// partials cannot clash, dropping the messages the next partial delivers again, and writing an
// attachment or metadata record that an earlier partial already wrote only once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/bag_reader.h"
#include "format/bag_writer.h"
#include "format/mcap_records.h"
#include "format/mcap_writer.h"

namespace export_ {

// The schemas and channels one partial defines, by id.
struct McapDefinitions {
  std::map<std::uint16_t, format::Schema> schemas;
  std::map<std::uint16_t, format::Channel> channels;
};

// SipHash-1-3 with both keys 0 over the record's fields, as the merge compares them.
std::uint64_t attachment_digest(const format::Attachment& a);
std::uint64_t metadata_digest(const std::string& name, const format::StringMap& entries);
std::uint64_t siphash13(const std::uint8_t* data, std::size_t n);

// Counts the messages a read delivers and keeps the largest log time; keeps nothing else.
class McapCountSink final : public format::RecordSink {
 public:
  qv::Result<void, format::Error> schema(format::Schema) override { return {}; }
  qv::Result<void, format::Error> channel(format::Channel) override { return {}; }
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    ++message_count;
    last_log_time = std::max(last_log_time, m.log_time);
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
  qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }

  std::uint64_t last_log_time = 0;
  std::uint64_t message_count = 0;
};

// Counts as McapCountSink does and checks the references a writer would: a schema id of 0, a
// schema or channel redefined differently, a channel naming an unknown schema, a message on an
// unknown channel fail with the writer's texts, so an uncut answer is refused as a cut one is.
class McapCheckSink final : public format::RecordSink {
 public:
  McapCheckSink();
  qv::Result<void, format::Error> schema(format::Schema schema) override;
  qv::Result<void, format::Error> channel(format::Channel channel) override;
  qv::Result<void, format::Error> message(const format::McapMessageView& m) override {
    if (!channel_known_[m.channel_id]) [[unlikely]]
      return unknown_channel(m);
    ++message_count;
    last_log_time = std::max(last_log_time, m.log_time);
    return {};
  }
  qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
  qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }

  std::uint64_t last_log_time = 0;
  std::uint64_t message_count = 0;
  const McapDefinitions& definitions() const { return definitions_; }

 private:
  qv::Result<void, format::Error> unknown_channel(const format::McapMessageView& m) const;
  std::vector<bool> channel_known_;
  McapDefinitions definitions_;
};

class McapFileSink final : public format::RecordSink {
 public:
  explicit McapFileSink(format::McapWriter& writer) : writer_(writer) {}
  qv::Result<void, format::Error> schema(format::Schema schema) override;
  qv::Result<void, format::Error> channel(format::Channel channel) override;
  qv::Result<void, format::Error> message(const format::McapMessageView& message) override;
  qv::Result<void, format::Error> attachment(format::Attachment attachment) override;
  qv::Result<void, format::Error> metadata(std::string name, format::StringMap entries) override;

  std::uint64_t last_log_time() const { return last_log_time_; }
  std::uint64_t message_count() const { return message_count_; }
  const McapDefinitions& definitions() const { return definitions_; }

 private:
  format::McapWriter& writer_;
  McapDefinitions definitions_;
  std::uint64_t last_log_time_ = 0;
  std::uint64_t message_count_ = 0;
};

class BagFileSink final : public format::RosbagSink {
 public:
  explicit BagFileSink(format::RosbagWriter& writer) : writer_(writer) {}
  qv::Result<void, format::Error> connection(format::RosbagConnection connection) override;
  qv::Result<void, format::Error> message(format::RosbagMessage message) override;

  std::uint64_t last_time() const { return last_time_; }
  std::uint64_t message_count() const { return message_count_; }
  bool saw_connection() const { return !seen_.empty(); }

 private:
  format::RosbagWriter& writer_;
  std::set<std::uint32_t> seen_;
  std::uint64_t last_time_ = 0;
  std::uint64_t message_count_ = 0;
};

// A schema or channel keeps its id when the merged file has none of that id yet or the same
// record; otherwise it takes the next id above every one in use.
class McapMergeSink final : public format::RecordSink {
 public:
  explicit McapMergeSink(format::McapWriter& writer) : writer_(writer) {}
  // Before each partial that holds messages: later messages than `cutoff` are dropped. With the
  // partial's definitions, tells at once whether all of its ids stay as they are.
  void prepare(std::uint64_t cutoff, const McapDefinitions* definitions = nullptr);
  std::uint64_t cutoff() const { return cutoff_; }
  // True when the partial's definitions were given and every id of them stays as it is: its
  // chunks may then be copied as they stand.
  bool keeps_ids() const { return keeps_ids_; }
  // Writes every definition of the partial the merged file lacks, before a chunk is copied that
  // may use any of them.
  qv::Result<void, format::Error> define_all();
  // Notes an attachment or a metadata record of the partial that already lies in the merged file,
  // so that a later partial's copy of it is dropped.
  void adopt_attachment(const format::Attachment& a) { first_time(attachment_digest(a)); }
  void adopt_metadata(const std::string& name, const format::StringMap& entries) {
    first_time(metadata_digest(name, entries));
  }

  qv::Result<void, format::Error> schema(format::Schema schema) override;
  qv::Result<void, format::Error> channel(format::Channel channel) override;
  qv::Result<void, format::Error> message(const format::McapMessageView& message) override;
  qv::Result<void, format::Error> attachment(format::Attachment attachment) override;
  qv::Result<void, format::Error> metadata(std::string name, format::StringMap entries) override;

 private:
  // Notes the digest for this partial; false when an earlier partial wrote the record already.
  bool first_time(std::uint64_t digest);

  format::McapWriter& writer_;
  std::set<std::uint64_t> earlier_digests_;
  std::set<std::uint64_t> current_digests_;
  std::uint64_t cutoff_ = 0;
  const McapDefinitions* definitions_ = nullptr;
  bool keeps_ids_ = false;
  // The merged file's records by their ids there; the current partial's ids to those.
  std::map<std::uint16_t, format::Schema> schemas_;
  std::map<std::uint16_t, format::Channel> channels_;
  std::map<std::uint16_t, std::uint16_t> schema_ids_;
  std::map<std::uint16_t, std::uint16_t> channel_ids_;
};

class BagMergeSink final : public format::RosbagSink {
 public:
  explicit BagMergeSink(format::RosbagWriter& writer) : writer_(writer) {}
  void prepare(std::uint64_t cutoff);

  qv::Result<void, format::Error> connection(format::RosbagConnection connection) override;
  qv::Result<void, format::Error> message(format::RosbagMessage message) override;

 private:
  format::RosbagWriter& writer_;
  std::set<std::uint32_t> seen_;
  std::uint64_t cutoff_ = 0;
  std::uint32_t offset_ = 0;
  std::uint32_t highest_ = 0;
};

}  // namespace export_
