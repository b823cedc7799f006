#include "export/json_batches.h"

#include <algorithm>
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
// batches waiting to be written hold at most kInFlightBytes of message data (or one batch).
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr std::size_t kBatchMessages = 512;
constexpr std::size_t kInFlightBytes = 1024 * 1024;
// A worker hands its text over once it reaches kTextPiece, and waits while its batch holds
// kTextHeld of text handed over and not yet written.
constexpr std::size_t kTextPiece = 256 * 1024;
constexpr std::size_t kTextHeld = 1024 * 1024;
// A message this large renders on the reading thread, straight into the output, once everything
// before it is written: it is then neither copied into a batch nor its text into a piece.
constexpr std::size_t kDirectBytes = 16 * 1024 * 1024;

// The front sink only checks messages; it never writes.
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

// Rendered lines: the text and where each line ends in it, so each is written as the sink wrote it.
struct Piece {
  std::string text;
  std::vector<std::size_t> line_ends;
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
    rendering.text.clear();
    rendering.line_ends.clear();
    handed.clear();
    handed_bytes = 0;
    error.reset();
    exception = nullptr;
    done = false;
  }
};

// A worker's sink writes into the text of the batch at hand, and hands it over in pieces.
class TextWriter final : public cli::OutputWriter {
 public:
  explicit TextWriter(BatchedJsonSink::State& state) : state_(state) {}
  Batch* batch = nullptr;
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override;
  qv::Result<void, std::error_code> flush() override { return {}; }

 private:
  BatchedJsonSink::State& state_;
};

}  // namespace

std::size_t json_render_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 3);
}

struct BatchedJsonSink::State {
  cli::OutputWriter& output;
  std::size_t max_in_flight;  // batches

  std::mutex mutex;
  std::condition_variable work_ready;  // a batch was queued, or the workers are to stop
  std::condition_variable batch_done;  // a batch is done or handed a piece over
  std::condition_variable taken;       // the reading thread took pieces, or the workers are to stop
  std::deque<Event> log;               // every schema and channel record; elements never move
  std::deque<Batch*> queued;           // waiting for a worker
  bool stopping = false;

  // Only the reading thread touches these.
  std::deque<std::unique_ptr<Batch>> in_flight;  // in stream order, written from the front
  std::size_t in_flight_bytes = 0;
  std::vector<std::unique_ptr<Batch>> spare;
  std::unique_ptr<Batch> current;
  std::optional<format::Error> failed;  // the first failure written; nothing is written after it
  // The refusals that need no decoding come at once, so a stream that names an unknown channel or
  // an unsupported schema stops where it does, not a few batches later.
  NoWriter no_writer;
  JsonSink front{no_writer};
  std::vector<std::thread> workers;
  // Renders on the reading thread straight into the output: every message when no worker
  // started, else the largest ones. It sees every schema and channel record.
  JsonSink direct{output};
  bool inline_only = false;

  State(cli::OutputWriter& out, std::size_t n, const ThreadStarter& start) : output(out), max_in_flight(n + 1) {
    workers.reserve(n);
    try {
      for (std::size_t i = 0; i < n; ++i) {
        workers.push_back(start ? start([this] { work(); }) : std::thread([this] { work(); }));
      }
    } catch (const std::system_error&) {
      // As many workers as the system gives; none at all is the reading thread's work then.
    }
    inline_only = workers.empty();
  }

  ~State() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      queued.clear();
    }
    work_ready.notify_all();
    taken.notify_all();
    for (std::thread& t : workers) t.join();
  }

  // From a worker's writer: the piece at hand goes to the reading thread, and the worker waits
  // while its batch holds too much text not yet written. False once the workers are to stop.
  bool hand_over(Batch& b) {
    std::unique_lock<std::mutex> lock(mutex);
    b.handed_bytes += b.rendering.text.size();
    b.handed.push_back(std::move(b.rendering));
    b.rendering = Piece();
    batch_done.notify_all();
    taken.wait(lock, [this, &b] { return stopping || b.handed_bytes < kTextHeld; });
    return !stopping;
  }

  void work() {
    TextWriter writer(*this);
    JsonSink sink(writer);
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
        earlier.clear();
        for (std::size_t i = applied; i < b->log_begin; ++i) earlier.push_back(&log[i]);
      }
      // A failure of these belongs to the earlier batch that holds them, which reports it.
      for (const Event* e : earlier) (void)apply(sink, *e);
      applied = std::max(applied, b->log_begin);
      writer.batch = b;
      try {
        render(sink, *b, applied);
      } catch (...) {
        // Out of memory, most likely: the reading thread rethrows it where the batch is written.
        b->exception = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        b->done = true;
      }
      batch_done.notify_all();
    }
  }

  void render(JsonSink& sink, Batch& b, std::size_t& applied) {
    for (const Item& item : b.items) {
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
        r = sink.message({item.channel_id, item.sequence, item.log_time, item.publish_time,
                          std::span<const std::uint8_t>(b.data.data() + item.at, item.size)});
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

  Batch& batch() {
    if (!current) {
      if (spare.empty()) {
        current = std::make_unique<Batch>();
      } else {
        current = std::move(spare.back());
        spare.pop_back();
      }
      std::lock_guard<std::mutex> lock(mutex);
      current->reset(log.size());
    }
    return *current;
  }

  qv::Result<void, format::Error> event(Event e) {
    if (auto r = apply(direct, e); !r || inline_only) return r;
    if (auto r = apply(front, e); !r) return r;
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
    return written(false);
  }

  qv::Result<void, format::Error> message(const format::McapMessageView& m) {
    if (failed) return qv::fail(*failed);
    if (inline_only) return direct.message(m);
    // The reader stops here; finish() writes what came before.
    if (auto r = front.check(m); !r) return r;
    if (m.data.size() >= kDirectBytes) {
      submit();
      if (auto w = written(true); !w) return w;
      if (auto r = direct.message(m); !r) {
        failed = r.error();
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
    if (b.data.size() >= kBatchBytes || b.items.size() >= kBatchMessages) submit();
    return written(false);
  }

  void submit() {
    if (!current || inline_only) return;
    Batch* b = current.get();
    in_flight_bytes += b->data.size();
    in_flight.push_back(std::move(current));
    {
      std::lock_guard<std::mutex> lock(mutex);
      queued.push_back(b);
    }
    work_ready.notify_one();
  }

  bool too_far_ahead() const {
    return in_flight.size() > 1 && (in_flight.size() > max_in_flight || in_flight_bytes > kInFlightBytes);
  }

  bool write_piece(const Piece& piece) {
    std::size_t begin = 0;
    for (const std::size_t end : piece.line_ends) {
      if (auto w = output.write_all(std::string_view(piece.text).substr(begin, end - begin)); !w) {
        failed = format::Error::io(w.error());
        return false;
      }
      begin = end;
    }
    return true;
  }

  // Writes the finished batches at the front, and what the front one handed over so far; with
  // `all`, waits for every batch. Waits as well while the batches in flight are too many or too
  // large.
  qv::Result<void, format::Error> written(bool all) {
    while (!failed && !in_flight.empty()) {
      Batch& front = *in_flight.front();
      std::deque<Piece> pieces;
      bool done = false;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (!front.done && front.handed.empty()) {
          if (!all && !too_far_ahead()) break;
          batch_done.wait(lock, [&front] { return front.done || !front.handed.empty(); });
        }
        pieces.swap(front.handed);
        front.handed_bytes = 0;
        done = front.done;
      }
      if (!pieces.empty()) taken.notify_all();
      for (const Piece& p : pieces) {
        if (!write_piece(p)) break;
      }
      if (failed) break;
      if (!done) continue;
      if (front.exception) std::rethrow_exception(front.exception);
      if (!write_piece(front.rendering)) break;
      if (front.error) failed = std::move(front.error);
      in_flight_bytes -= front.data.size();
      spare.push_back(std::move(in_flight.front()));
      in_flight.pop_front();
    }
    if (failed) return qv::fail(*failed);
    return {};
  }
};

qv::Result<void, std::error_code> TextWriter::write_all(std::string_view bytes) {
  batch->rendering.text.append(bytes);
  batch->rendering.line_ends.push_back(batch->rendering.text.size());
  if (batch->rendering.text.size() >= kTextPiece && !state_.hand_over(*batch)) {
    return qv::fail(std::make_error_code(std::errc::operation_canceled));
  }
  return {};
}

BatchedJsonSink::BatchedJsonSink(cli::OutputWriter& output, std::size_t workers, const ThreadStarter& start)
    : state_(std::make_unique<State>(output, std::max<std::size_t>(workers, 1), start)) {}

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

qv::Result<void, format::Error> BatchedJsonSink::finish() {
  if (state_->inline_only) return {};
  if (!state_->failed) state_->submit();
  return state_->written(true);
}

}  // namespace export_
