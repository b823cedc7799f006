#include "export/json_batches.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "export/json_sink.h"

namespace export_ {

namespace {

// A batch closes at this much message data or this many messages, whichever comes first; the
// batches waiting to be written hold at most kInFlightBytes of message data (or one batch), and
// there are at most kBatchesPerWorker for each worker and one more, so that a worker done with its
// batch finds the next one while the writer waits for the one in front.
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr std::size_t kBatchMessages = 512;
constexpr std::size_t kInFlightBytes = 4 * 1024 * 1024;
constexpr std::size_t kBatchesPerWorker = 2;
// A worker hands its text over once it reaches kTextPiece, and waits while its batch holds
// kTextHeld of text handed over and not yet written; the text of a batch's last message stays in
// the batch, so a worker never waits on a batch it has finished.
constexpr std::size_t kTextPiece = 256 * 1024;
constexpr std::size_t kTextHeld = 1024 * 1024;
// A message this large renders on the reading thread, straight into the output, once everything
// before it is written: it is then neither copied into a batch nor its text into a piece.
constexpr std::size_t kDirectBytes = 16 * 1024 * 1024;
// Written pieces kept for the workers to render into again, so their buffers are not grown anew;
// one whose text grew past kSparePieceBytes (a line of many MiB) is given back instead.
constexpr std::size_t kSparePieces = 8;
constexpr std::size_t kSparePieceBytes = 4 * 1024 * 1024;

// The front sink only checks messages, and the workers' sinks only render: neither writes.
class NoWriter final : public cli::OutputWriter {
 public:
  qv::Result<void, std::error_code> write_all(std::string_view) override { return {}; }
  qv::Result<void, std::error_code> flush() override { return {}; }
};

using Event = std::variant<format::Schema, format::Channel>;

// A record of the stream, in order: a schema or channel (by its place in the event log) or a
// message (its data in the batch's bytes).
struct Item {
  bool is_event = false;
  std::size_t event = 0;
  std::uint16_t channel_id = 0;
  std::uint32_t sequence = 0;
  std::uint64_t log_time = 0;
  std::uint64_t publish_time = 0;
  std::size_t at = 0;
  std::size_t size = 0;
};

// Rendered lines: the text and where each line ends in it, so each can be written as the sink
// wrote it.
struct Piece {
  format::JsonText text;
  std::vector<std::size_t> line_ends;

  void clear() {
    text.clear();
    line_ends.clear();
  }
};

struct Batch {
  std::vector<Item> items;
  std::vector<std::uint8_t> data;
  std::size_t log_begin = 0;  // the events before the batch's own
  Piece rendering;            // the worker's own until done
  // Under the state's mutex: pieces the worker handed over before it was done, in order.
  std::deque<Piece> handed;
  std::size_t handed_bytes = 0;
  std::optional<format::Error> error;
  std::exception_ptr exception;  // thrown while rendering; rethrown on the reading thread
  bool done = false;

  void reset(std::size_t begin) {
    items.clear();
    data.clear();
    log_begin = begin;
    rendering.clear();
    handed.clear();
    handed_bytes = 0;
    error.reset();
    exception = nullptr;
    done = false;
  }
};

}  // namespace

std::size_t json_render_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 3);
}

// Three kinds of threads share the state: the reading thread gathers batches and queues them,
// the workers render them, and the writing thread writes their text in stream order, so the
// reading, the rendering and the writing go on at once.
struct BatchedJsonSink::State {
  cli::OutputWriter& output;
  JsonWrites writes;
  std::size_t max_in_flight;  // batches

  std::mutex mutex;
  std::condition_variable work_ready;  // a batch was queued, or the threads are to stop
  std::condition_variable writable;    // the front batch is done or handed a piece over
  std::condition_variable taken;       // the writer took pieces, or the threads are to stop
  std::condition_variable room;        // a batch was written, or the writing ended on a failure
  std::deque<Event> log;               // every schema and channel record; elements never move
  std::deque<Batch*> queued;           // waiting for a worker
  std::deque<std::unique_ptr<Batch>> in_flight;  // in stream order, written from the front
  std::size_t in_flight_bytes = 0;
  std::vector<std::unique_ptr<Batch>> spare;
  std::vector<Piece> spare_pieces;
  // The first failure in stream order (or what the writing threw); nothing is written after it.
  std::optional<format::Error> failed;
  std::exception_ptr thrown;
  std::atomic<bool> ended{false};  // either is set: the reading thread looks only then
  bool stopping = false;

  // Only the reading thread touches these.
  std::unique_ptr<Batch> current;
  // The refusals that need no decoding come at once, so a stream that names an unknown channel or
  // an unsupported schema stops where it does, not a few batches later.
  NoWriter no_writer;
  JsonSink front{no_writer};
  // Renders on the reading thread straight into the output: every message when the threads did
  // not start, else the largest ones, while nothing else is being written. It sees every schema
  // and channel record.
  JsonSink direct{output};
  bool inline_only = false;

  std::vector<std::thread> workers;
  std::optional<std::thread> writer;
  std::function<void()> stopped_writing;

  State(cli::OutputWriter& out, std::size_t n, const ThreadStarter& start, JsonWrites w, std::function<void()> stopped)
      : output(out), writes(w), max_in_flight(kBatchesPerWorker * n + 1), stopped_writing(std::move(stopped)) {
    auto launch = [&start](std::function<void()> body) { return start ? start(std::move(body)) : std::thread(body); };
    workers.reserve(n);
    try {
      writer.emplace(launch([this] { write_in_order(); }));
      for (std::size_t i = 0; i < n; ++i) workers.push_back(launch([this] { work(); }));
    } catch (const std::system_error&) {
      // As many workers as the system gives; without the writer or any worker, everything is the
      // reading thread's work.
    } catch (...) {
      stop();
      throw;
    }
    inline_only = !writer || workers.empty();
  }

  ~State() { stop(); }

  // Stops the threads and waits for them; what is not finished is dropped.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      queued.clear();
    }
    work_ready.notify_all();
    writable.notify_all();
    taken.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
    if (writer) writer->join();
    writer.reset();
  }

  Piece spare_piece() {
    if (spare_pieces.empty()) return Piece();
    Piece p = std::move(spare_pieces.back());
    spare_pieces.pop_back();
    return p;
  }

  // From a worker: the piece at hand goes to the writer, and the worker waits while its batch
  // holds too much text not yet written. False once the threads are to stop.
  bool hand_over(Batch& b) {
    std::unique_lock<std::mutex> lock(mutex);
    b.handed_bytes += b.rendering.text.size();
    b.handed.push_back(std::move(b.rendering));
    b.rendering = spare_piece();
    writable.notify_one();
    taken.wait(lock, [this, &b] { return stopping || b.handed_bytes < kTextHeld; });
    return !stopping;
  }

  // A worker throws nothing: what its work throws (out of memory, most likely) goes with the batch
  // at hand, which the reading thread rethrows once the batch's turn came. Its sink may then have
  // missed a record, so every later batch it takes, later in the stream, fails alike.
  void work() {
    std::optional<JsonSink> sink;
    std::exception_ptr broken;
    try {
      sink.emplace(no_writer);
    } catch (...) {
      broken = std::current_exception();
    }
    std::size_t applied = 0;  // events of the log this worker's sink has seen
    std::vector<const Event*> earlier;
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work_ready.wait(lock, [this] { return stopping || !queued.empty(); });
        if (stopping) return;
        b = queued.front();
        queued.pop_front();
      }
      try {
        if (broken) std::rethrow_exception(broken);
        {
          std::lock_guard<std::mutex> lock(mutex);
          earlier.clear();
          for (std::size_t i = applied; i < b->log_begin; ++i) earlier.push_back(&log[i]);
        }
        // A failure of these belongs to the earlier batch that holds them, which reports it.
        for (const Event* e : earlier) (void)apply(*sink, *e);
        applied = std::max(applied, b->log_begin);
        render(*sink, *b, applied);
      } catch (...) {
        broken = std::current_exception();
        b->exception = broken;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        b->done = true;
      }
      writable.notify_one();
    }
  }

  void render(JsonSink& sink, Batch& b, std::size_t& applied) {
    for (std::size_t i = 0; i < b.items.size(); ++i) {
      const Item& item = b.items[i];
      qv::Result<void, format::Error> r;
      if (item.is_event) {
        const Event* e = nullptr;
        {
          std::lock_guard<std::mutex> lock(mutex);
          e = &log[item.event];
        }
        r = apply(sink, *e);
        applied = item.event + 1;
      } else {
        r = sink.render({item.channel_id, item.sequence, item.log_time, item.publish_time,
                         std::span<const std::uint8_t>(b.data.data() + item.at, item.size)},
                        b.rendering.text);
        if (r) {
          b.rendering.line_ends.push_back(b.rendering.text.size());
          const bool last = i + 1 == b.items.size();
          if (b.rendering.text.size() >= kTextPiece && !last && !hand_over(b)) return;
        }
      }
      if (!r) {
        b.error = std::move(r).error();
        return;
      }
    }
  }

  static qv::Result<void, format::Error> apply(JsonSink& sink, const Event& e) {
    if (const auto* s = std::get_if<format::Schema>(&e)) return sink.schema(*s);
    return sink.channel(std::get<format::Channel>(e));
  }

  qv::Result<void, std::error_code> write_piece(const Piece& piece) {
    const std::string_view text = piece.text.view();
    if (writes == JsonWrites::Blocks) {
      if (text.empty()) return {};
      return output.write_all(text);
    }
    std::size_t begin = 0;
    for (const std::size_t end : piece.line_ends) {
      if (auto w = output.write_all(text.substr(begin, end - begin)); !w) return w;
      begin = end;
    }
    return {};
  }

  // The writing thread: the text of the batch at the front as it comes, then the next batch.
  // It ends at the first failure in stream order, which the reading thread then gives.
  void write_in_order() {
    try {
      std::deque<Piece> pieces;
      for (;;) {
        Batch* b = nullptr;
        bool done = false;
        {
          std::unique_lock<std::mutex> lock(mutex);
          writable.wait(lock, [this] {
            return stopping || (!in_flight.empty() && (in_flight.front()->done || !in_flight.front()->handed.empty()));
          });
          if (stopping) return;
          b = in_flight.front().get();
          pieces.swap(b->handed);
          b->handed_bytes = 0;
          done = b->done;
        }
        taken.notify_all();
        std::optional<format::Error> failure;
        std::exception_ptr exception;
        for (const Piece& p : pieces) {
          if (auto w = write_piece(p); !w) {
            failure = format::Error::io(w.error());
            break;
          }
        }
        if (!failure && done) {
          if (b->exception) {
            exception = b->exception;
          } else if (auto w = write_piece(b->rendering); !w) {
            failure = format::Error::io(w.error());
          } else if (b->error) {
            failure = std::move(b->error);
          }
        }
        // Nothing written is held while this thread waits for more, the download perhaps for
        // the network: a Ctrl-C then keeps every line that was rendered before it.
        if (!failure && !exception) {
          if (auto f = output.flush(); !f) failure = format::Error::io(f.error());
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          for (Piece& p : pieces) {
            if (spare_pieces.size() == kSparePieces) break;
            if (p.text.size() > kSparePieceBytes) continue;
            p.clear();
            spare_pieces.push_back(std::move(p));
          }
          pieces.clear();
          if (failure || exception) {
            failed = std::move(failure);
            thrown = exception;
            ended = true;
          } else if (done) {
            in_flight_bytes -= b->data.size();
            spare.push_back(std::move(in_flight.front()));
            in_flight.pop_front();
          }
        }
        room.notify_all();
        if (ended) {
          if (stopped_writing) stopped_writing();
          return;
        }
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        thrown = std::current_exception();
        ended = true;
      }
      room.notify_all();
      if (stopped_writing) stopped_writing();
    }
  }

  Batch& batch() {
    if (!current) {
      std::lock_guard<std::mutex> lock(mutex);
      if (spare.empty()) {
        current = std::make_unique<Batch>();
      } else {
        current = std::move(spare.back());
        spare.pop_back();
      }
      current->reset(log.size());
    }
    return *current;
  }

  qv::Result<void, format::Error> event(Event e) {
    if (auto r = apply(direct, e); !r || inline_only) return r;
    if (auto r = apply(front, e); !r) return r;
    if (auto f = failure(); !f) return f;
    Batch& b = batch();
    std::size_t at = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(std::move(e));
      at = log.size() - 1;
    }
    Item item;
    item.is_event = true;
    item.event = at;
    b.items.push_back(item);
    return {};
  }

  qv::Result<void, format::Error> message(const format::McapMessageView& m) {
    if (auto f = failure(); !f) return f;
    if (inline_only) return direct.message(m);
    // The reader stops here; finish() writes what came before.
    if (auto r = front.check(m); !r) return r;
    if (m.data.size() >= kDirectBytes) {
      submit();
      if (auto w = written(true); !w) return w;
      // The writing thread has flushed and waits: the output is this thread's until the next batch.
      auto r = direct.message(m);
      if (r) {
        if (auto f = output.flush(); !f) r = qv::fail(format::Error::io(f.error()));
      }
      if (!r) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = r.error();
        ended = true;
        return r;
      }
      return {};
    }
    Batch& b = batch();
    Item item;
    item.channel_id = m.channel_id;
    item.sequence = m.sequence;
    item.log_time = m.log_time;
    item.publish_time = m.publish_time;
    item.at = b.data.size();
    item.size = m.data.size();
    b.data.insert(b.data.end(), m.data.begin(), m.data.end());
    b.items.push_back(item);
    if (b.data.size() >= kBatchBytes || b.items.size() >= kBatchMessages) {
      submit();
      return written(false);
    }
    return {};
  }

  void submit() {
    if (!current || inline_only) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      queued.push_back(current.get());
      in_flight_bytes += current->data.size();
      in_flight.push_back(std::move(current));
    }
    work_ready.notify_one();
  }

  bool too_far_ahead() const {
    return in_flight.size() > 1 && (in_flight.size() > max_in_flight || in_flight_bytes > kInFlightBytes);
  }

  // The failure the writing ended on, if it did; what it threw is thrown again here.
  qv::Result<void, format::Error> failure() {
    if (!ended) return {};
    std::lock_guard<std::mutex> lock(mutex);
    if (thrown) std::rethrow_exception(thrown);
    return qv::fail(*failed);
  }

  // Waits while the batches in flight are too many or too large; with `all`, until every batch
  // is written. Gives the failure the writing ended on.
  qv::Result<void, format::Error> written(bool all) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      room.wait(lock, [this, all] { return ended || (all ? in_flight.empty() : !too_far_ahead()); });
    }
    return failure();
  }
};

BatchedJsonSink::BatchedJsonSink(cli::OutputWriter& output, std::size_t workers, const ThreadStarter& start,
                                 JsonWrites writes, std::function<void()> stopped_writing)
    : state_(std::make_unique<State>(output, std::max<std::size_t>(workers, 1), start, writes,
                                     std::move(stopped_writing))) {}

BatchedJsonSink::~BatchedJsonSink() = default;

qv::Result<void, format::Error> BatchedJsonSink::schema(format::Schema schema) {
  return state_->event(std::move(schema));
}

qv::Result<void, format::Error> BatchedJsonSink::channel(format::Channel channel) {
  return state_->event(std::move(channel));
}

qv::Result<void, format::Error> BatchedJsonSink::message(const format::McapMessageView& message) {
  return state_->message(message);
}

void BatchedJsonSink::before_input_wait() {
  State& s = *state_;
  if (s.ended) return;
  if (!s.inline_only) {
    // The batch gathered so far renders now; the writing thread flushes what it writes.
    s.submit();
    return;
  }
  if (auto f = s.output.flush(); !f) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failed = format::Error::io(f.error());
    s.ended = true;
  }
}

qv::Result<void, format::Error> BatchedJsonSink::finish() {
  if (auto f = state_->failure(); !f) return f;
  if (state_->inline_only) return {};
  state_->submit();
  return state_->written(true);
}

}  // namespace export_
