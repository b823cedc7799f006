/*
 * Stores schemas and channels by id as they arrive, then turns each message into one line of JSON
 * by going from its channel to its schema, whose encoding picks the decoder. `message` and `check`
 * share that lookup in `target_of`, so both refuse for the same reasons. A line is built in a
 * reused buffer and reaches the output in a single write once its data has decoded. A message is
 * refused until both its channel and its schema have been given, but those two may come in either
 * order.
 */
#include "export/json_sink.h"

#include <fmt/core.h>

#include <charconv>

#include "json/record.h"

namespace export_ {

namespace {

format::Error unsupported(const std::string& topic, std::string_view what) {
  return format::Error::message(fmt::format(
      "JSON output supports only ros1msg and protobuf schemas, but topic {} has {}. Use --topics to export only the "
      "other topics.",
      topic, what));
}

}  // namespace

qv::Result<void, format::Error> JsonSink::schema(format::Schema schema) {
  const std::uint16_t id = schema.id;
  schemas_.insert_or_assign(id, std::move(schema));
  return {};
}

qv::Result<void, format::Error> JsonSink::channel(format::Channel channel) {
  const std::uint16_t id = channel.id;
  // Each line of the channel begins alike.
  std::string prefix = "{\"topic\":";
  // The topic is escaped once here, not per message: `/camera` gives
  // `{"topic":"/camera","sequence":`, and `render` goes on with the number.
  json::Writer(prefix).string(channel.topic);
  prefix += ",\"sequence\":";
  prefixes_.insert_or_assign(id, std::move(prefix));
  channels_.insert_or_assign(id, std::move(channel));
  return {};
}

qv::Result<JsonSink::Target, format::Error> JsonSink::target_of(const format::McapMessageView& message) const {
  auto channel = channels_.find(message.channel_id);
  if (channel == channels_.end()) {
    return qv::fail(format::Error::message(fmt::format("unknown MCAP channel: {}", message.channel_id)));
  }
  const std::string& topic = channel->second.topic;
  const std::uint16_t schema_id = channel->second.schema_id;
  // In MCAP, schema id 0 marks a channel without a schema, so it gets its own refusal and not the
  // one for an unknown id.
  if (schema_id == 0) return qv::fail(unsupported(topic, "no schema"));
  auto schema = schemas_.find(schema_id);
  if (schema == schemas_.end()) {
    return qv::fail(format::Error::message(fmt::format("topic {} refers to unknown MCAP schema {}", topic, schema_id)));
  }
  const std::string& encoding = schema->second.encoding;
  if (encoding != "ros1msg" && encoding != "protobuf") {
    return qv::fail(unsupported(topic, fmt::format("schema encoding {}", encoding)));
  }
  return Target{&channel->second, &schema->second};
}

qv::Result<void, format::Error> JsonSink::check(const format::McapMessageView& message) const {
  auto target = target_of(message);
  if (!target) return qv::fail(std::move(target).error());
  return {};
}

qv::Result<void, format::Error> JsonSink::message(const format::McapMessageView& message) {
  line_.clear();
  if (auto r = render(message, line_); !r) return r;
  if (auto w = output_.write_all(line_.view()); !w) return qv::fail(format::Error::io(w.error()));
  return {};
}

qv::Result<void, format::Error> JsonSink::render(const format::McapMessageView& message, format::JsonText& out) {
  auto target = target_of(message);
  if (!target) return qv::fail(std::move(target).error());
  const format::Schema& schema = *target->schema;
  const std::string& topic = target->channel->topic;
  const std::string& encoding = schema.encoding;

  const std::size_t start = out.size();
  // The lookup cannot miss: `channel` stores a prefix with every channel, and `target_of` has just
  // found this one.
  out.append(prefixes_.find(message.channel_id)->second);
  char* p = out.room(24);
  // Even a 64-bit integer takes at most 20 characters, so 24 are enough and the error of
  // `to_chars` needs no test.
  out.advance(std::to_chars(p, p + 24, message.sequence).ptr);
  out.append(",\"log_time\":");
  format::write_json_seconds(message.log_time, out);
  out.append(",\"publish_time\":");
  format::write_json_seconds(message.publish_time, out);
  out.append(",\"data\":");
  qv::Result<void, format::Error> decoded;
  if (encoding == "ros1msg") {
    decoded = ros1_.decode_json_into(schema, message.data, out);
  } else {
    // The protobuf text is written into a string of its own.
    protobuf_text_.clear();
    decoded = protobuf_.write_json(schema, message.data, protobuf_text_);
    if (decoded) out.append(protobuf_text_);
  }
  if (!decoded) {
    // The prefix, the times and perhaps part of the data are already in `out`; cutting back to
    // `start` keeps a failed message from leaving half a line.
    out.truncate(start);
    return qv::fail(format::Error::message(
        fmt::format("failed to convert topic {} ({}) to JSON: {}", topic, encoding, decoded.error().text())));
  }
  out.append("}\n");
  return {};
}

}  // namespace export_
