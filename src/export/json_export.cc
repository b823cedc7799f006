#include "export/json_export.h"

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "export/json_batches.h"
#include "export/partials.h"
#include "export/staging.h"
#include "format/file.h"
#include "format/mcap_read.h"

namespace export_ {

namespace {

// The chunks of the download on their way to the reader. The download runs on a thread of its
// own and waits while kQueuedChunks are queued, so the transfer, its copies and the rendering go
// on together while no more than those chunks (each at most about 1 MiB) and the one being read
// are held.
constexpr std::size_t kQueuedChunks = 4;

class ChunkQueue {
 public:
  // Waits while the queue is full; false once the reader stopped taking chunks.
  bool push(std::string chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return chunks_.size() < kQueuedChunks || stopped_; });
    if (stopped_) return false;
    chunks_.push_back(std::move(chunk));
    ready_.notify_one();
    return true;
  }
  // The download ended, cleanly (no error) or not.
  void finish(std::optional<api::ApiError> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    error_ = std::move(error);
    ready_.notify_one();
  }
  // The next chunk; nothing once the download ended (see error()) or the reading was abandoned.
  // `before_wait` runs, unlocked, when none is at hand yet.
  std::optional<std::string> pop(const std::function<void()>& before_wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (chunks_.empty() && !ended_ && !abandoned_ && before_wait) {
      lock.unlock();
      before_wait();
      lock.lock();
    }
    ready_.wait(lock, [this] { return !chunks_.empty() || ended_ || abandoned_; });
    if (abandoned_ || chunks_.empty()) return std::nullopt;
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    room_.notify_one();
    return chunk;
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    room_.notify_one();
  }
  // The output failed: the reader stops waiting for chunks, and the download for room.
  void abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    stopped_ = true;
    room_.notify_one();
    ready_.notify_one();
  }
  bool abandoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
  }
  std::optional<api::ApiError>& error() { return error_; }  // read once the download ended
  // A read chunk's buffer, for the download to fill again: no piece needs fresh memory.
  void give_back(std::string spent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < kQueuedChunks) spare_.push_back(std::move(spent));
  }
  std::string take_spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::string s = std::move(spare_.back());
    spare_.pop_back();
    return s;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::string> chunks_;
  std::vector<std::string> spare_;
  bool ended_ = false;
  bool stopped_ = false;
  bool abandoned_ = false;
  std::optional<api::ApiError> error_;
};

// The queue's far end as the MCAP reader's input: bytes are copied from the chunk at hand straight
// into the reader's buffer. A download failure ends the read; the caller reports it.
class QueueInput final : public format::InputFile {
 public:
  explicit QueueInput(ChunkQueue& queue) : queue_(queue) {}
  // Runs before the read waits for the download.
  std::function<void()> before_wait;

  qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
    while (at_ == chunk_.size()) {
      if (ended_) return std::size_t{0};
      auto next = queue_.pop(before_wait);
      if (!next) {
        ended_ = true;
        // Abandoned for a failed output, which the caller gives; the download's end is of no account.
        if (queue_.abandoned()) return std::size_t{0};
        if (queue_.error()) {
          download_failed_ = true;
          return qv::fail(std::make_error_code(std::errc::io_error));
        }
        return std::size_t{0};
      }
      queue_.give_back(std::move(chunk_));
      chunk_ = std::move(*next);
      at_ = 0;
    }
    n = std::min(n, chunk_.size() - at_);
    std::memcpy(dst, chunk_.data() + at_, n);
    at_ += n;
    return n;
  }
  // The read ended on a failure of the download, which is then the export's failure.
  bool download_failed() const { return download_failed_; }

 private:
  ChunkQueue& queue_;
  std::string chunk_;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool download_failed_ = false;
};

// Cancels `own` when `outer` is cancelled, until `own` is; so a transfer waiting on `own` can also
// be stopped by cancelling it, which leaves `outer` (the Ctrl-C token) as it was.
class LinkedToken {
 public:
  explicit LinkedToken(const api::CancellationToken& outer)
      : watcher_([this, outer] {
          for (;;) {
            if (own_.is_cancelled()) return;
            if (outer.is_cancelled()) {
              own_.cancel();
              return;
            }
            // Capped, as a wake-up drained by another waiter would otherwise be missed.
            pollfd fds[3] = {
                {own_.wake_fd(), POLLIN, 0}, {outer.wake_fd(), POLLIN, 0}, {outer.interrupt_fd(), POLLIN, 0}};
            if (::poll(fds, outer.interrupt_fd() >= 0 ? 3 : 2, 200) > 0) outer.drain();
          }
        }) {}
  ~LinkedToken() {
    own_.cancel();
    watcher_.join();
  }
  const api::CancellationToken& token() const { return own_; }
  void cancel() const { own_.cancel(); }

 private:
  api::CancellationToken own_;
  std::thread watcher_;
};

// A reading or rendering failure as the export's: the output's wait that Ctrl-C ended is the
// cancelled case, anything else (a write of the output included) a conversion error.
api::ApiError conversion_failure(const format::Error& error) {
  if (error.kind() == format::Error::Kind::Io && error.io_code() == std::errc::operation_canceled) {
    return api::ApiError::cancelled();
  }
  return api::ApiError::other("JSON conversion error: " + error.text());
}

// The output's last bytes: a failed write reads as any other write of the lines.
qv::Result<void, api::ApiError> flush_lines(cli::OutputWriter& out) {
  if (auto f = out.flush(); !f) return qv::fail(conversion_failure(format::Error::io(f.error())));
  return {};
}

// Puts the next piece of the download into the string, false at its end.
using FillChunk = std::function<qv::Result<bool, api::ApiError>(std::string&)>;

qv::Result<void, api::ApiError> render_filled(const FillChunk& fill, cli::OutputWriter& output,
                                              DownloadProgress& progress, const std::function<void()>& stop_download,
                                              JsonWrites writes);

api::StreamRequest as_mcap(const api::StreamRequest& request) {
  api::StreamRequest mcap = request;
  mcap.output_format = "mcap";
  return mcap;
}

qv::Result<void, api::ApiError> render_to_file(const api::QuorvaneClient& client, const api::StreamRequest& request,
                                               const std::filesystem::path& staged,
                                               const std::filesystem::path& destination,
                                               const api::CancellationToken& token, qv::FileSystem& files) {
  auto file = create_export_file(staged, files);
  if (!file) return qv::fail(api::ApiError::io(file.error()));
  const LinkedToken transfer(token);
  auto stream = client.stream_with_cancellation(as_mcap(request), transfer.token());
  if (!stream) return qv::fail(std::move(stream).error());
  cli::FileWriter out(**file);
  NoopProgress quiet;
  auto fill = [&stream](std::string& piece) { return stream->next_chunk(piece); };
  if (auto r = render_filled(
          fill, out, quiet, [&transfer] { transfer.cancel(); }, JsonWrites::Blocks);
      !r)
    return r;
  if (auto f = flush_lines(out); !f) return f;
  if (auto c = (*file)->close(); !c) return qv::fail(api::ApiError::io(c.error()));
  if (auto m = files.rename(staged, destination); !m) return qv::fail(api::ApiError::io(m.error()));
  return {};
}

qv::Result<void, api::ApiError> render_filled(const FillChunk& fill, cli::OutputWriter& output,
                                              DownloadProgress& progress, const std::function<void()>& stop_download,
                                              JsonWrites writes) {
  ChunkQueue queue;
  std::exception_ptr download_threw;
  std::thread download([&] {
    try {
      for (;;) {
        std::string piece = queue.take_spare();
        auto more = fill(piece);
        if (!more) return queue.finish(std::move(more).error());
        if (!*more) return queue.finish(std::nullopt);
        if (!queue.push(std::move(piece))) return;
      }
    } catch (...) {
      // Out of memory, most likely: thrown again on the reading thread once its read ends.
      download_threw = std::current_exception();
      queue.finish(api::ApiError::cancelled());
    }
  });
  // Whatever ends the reading, an exception included, the download is stopped and joined.
  struct Joined {
    ChunkQueue& queue;
    std::thread& download;
    const std::function<void()>& stop_download;
    bool stop = true;
    ~Joined() {
      queue.stop();
      if (stop && stop_download) stop_download();
      download.join();
    }
  } joined{queue, download, stop_download};
  QueueInput input(queue);
  ProgressWriter counted(output, progress);
  // A failed output ends the download at once: the answer may be held open for long.
  BatchedJsonSink sink(counted, json_render_workers(), {}, writes, [&queue, &stop_download] {
    queue.abandon();
    if (stop_download) stop_download();
  });
  input.before_wait = [&sink] { sink.before_input_wait(); };
  auto read = format::read_mcap_inner(input, sink, false);
  // What was read before the end renders and is written first; its failure comes before any
  // later one, as it came first in the stream.
  auto rendered = sink.finish();
  // The download may still be running: after a failed rendering it is stopped, and its own end
  // (or failure) is of no account then.
  joined.stop = !read || !rendered;
  if (!rendered) return qv::fail(conversion_failure(rendered.error()));
  if (input.download_failed()) {
    if (download_threw) std::rethrow_exception(download_threw);
    return qv::fail(std::move(*queue.error()));
  }
  if (!read) return qv::fail(conversion_failure(read.error()));
  return {};
}

}  // namespace

qv::Result<void, api::ApiError> render_mcap_json_stream(const NextChunk& next_chunk, cli::OutputWriter& output,
                                                        DownloadProgress& progress,
                                                        const std::function<void()>& stop_download) {
  auto fill = [&next_chunk](std::string& piece) -> qv::Result<bool, api::ApiError> {
    auto next = next_chunk();
    if (!next) return qv::fail(std::move(next).error());
    if (!*next) return false;
    piece = std::move(**next);
    return true;
  };
  return render_filled(fill, output, progress, stop_download, JsonWrites::Lines);
}

qv::Result<void, api::ApiError> render_mcap_json_stream(api::ResponseStream& stream, cli::OutputWriter& output,
                                                        DownloadProgress& progress,
                                                        const std::function<void()>& stop_download) {
  return render_filled([&stream](std::string& piece) { return stream.next_chunk(piece); }, output, progress,
                       stop_download, JsonWrites::Lines);
}

qv::Result<void, api::ApiError> staged_json_export(const api::QuorvaneClient& client, const api::StreamRequest& request,
                                                   const std::filesystem::path& destination,
                                                   const api::CancellationToken& token, qv::FileSystem& files) {
  auto staging = create_export_staging(destination, files);
  if (!staging) return qv::fail(std::move(staging).error());
  const StagingGuard guard(*staging, files);
  return without_exceptions(
      [&] { return render_to_file(client, request, *staging / "complete", destination, token, files); });
}

qv::Result<void, api::ApiError> stream_json_to_stdout(const api::QuorvaneClient& client,
                                                      const api::StreamRequest& request, cli::OutputWriter& out,
                                                      const api::CancellationToken& token, DownloadProgress& progress) {
  return without_exceptions([&]() -> qv::Result<void, api::ApiError> {
    const LinkedToken transfer(token);
    auto stream = client.stream_with_cancellation(as_mcap(request), transfer.token());
    if (!stream) return qv::fail(std::move(stream).error());
    auto rendered = render_mcap_json_stream(*stream, out, progress, [&transfer] { transfer.cancel(); });
    // What the flush writes is counted too, the lines before a failure included: they are written
    // either way.
    ProgressWriter counted(out, progress);
    auto flushed = flush_lines(counted);
    if (!rendered) return rendered;
    return flushed;
  });
}

}  // namespace export_
