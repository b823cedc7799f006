// The JSON lines rendering spread over worker threads. The reader's records are gathered into
// batches of a few hundred KiB of message data; each batch is rendered by a worker with a JsonSink
// of its own, and a writing thread writes the texts in stream order, so the reading thread never
// waits for the disk. A worker hands its text over in pieces and waits while its batch holds a
// few of them unwritten, so the text in flight stays bounded however much text a few bytes of
// message render into. A message of many MiB renders on the reading thread once all before it is
// written, so it is held no more than once. Every worker sees every schema and channel record in
// stream order, so each batch renders exactly as one sink would render it, failures included: the
// lines before a failing message are written, the failure comes back, and nothing after it is
// written.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "base/result.h"
#include "cli/io.h"
#include "format/error.h"
#include "format/mcap_records.h"

namespace export_ {

// Workers for one rendering: the cores beside the reader's and the download's, at most three.
std::size_t json_render_workers();

// Starts a worker; throws std::system_error when the system has no thread to give.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// How the lines reach the output: one write per line, as one JsonSink writes them, or whole lines
// together in blocks of a few hundred KiB, which a file takes without copying them again.
enum class JsonWrites { Lines, Blocks };

class BatchedJsonSink final : public format::RecordSink {
 public:
  // When no worker or no writing thread can start, the messages render on the reading thread, one
  // after the other, and are written there. The writing thread flushes the output before it waits
  // for more, so no line rendered is held back while the download waits; `stopped_writing` is
  // called on it when its writing failed, so that the caller can end the download at once.
  BatchedJsonSink(cli::OutputWriter& output, std::size_t workers, const ThreadStarter& start = {},
                  JsonWrites writes = JsonWrites::Lines, std::function<void()> stopped_writing = {});
  ~BatchedJsonSink() override;  // stops the workers; what is not finished is dropped
  BatchedJsonSink(const BatchedJsonSink&) = delete;
  BatchedJsonSink& operator=(const BatchedJsonSink&) = delete;

  qv::Result<void, format::Error> schema(format::Schema schema) override;
  qv::Result<void, format::Error> channel(format::Channel channel) override;
  // Gathers the message; fails with the first failure of the batches already written, which
  // stops the reader.
  qv::Result<void, format::Error> message(const format::McapMessageView& message) override;
  qv::Result<void, format::Error> attachment(format::Attachment) override { return {}; }
  qv::Result<void, format::Error> metadata(std::string, format::StringMap) override { return {}; }

  // Called by the reading thread before it waits for more input, so that no message received is
  // held while the download waits: the batch gathered so far goes to be rendered and written, or,
  // when this thread writes the lines itself (no threads), they are flushed; a failure comes back
  // from the next call.
  void before_input_wait();

  // Renders and writes everything gathered, in order; the first failure in stream order.
  qv::Result<void, format::Error> finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace export_
