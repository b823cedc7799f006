/*
 * Runs an httplib server on a background thread and answers its requests from a script the test
 * can change meanwhile. A request passes through twice: the pre-routing hook logs its head, then
 * the route handler adds the body to that log entry, picks a reply and sends it whole, in chunks
 * or cut short. The log, the open requests and the script share one mutex, while the delays wait
 * on a second one, so a slow answer does not block the log. Shutdown has to end the delays before
 * it stops the server and joins the thread.
 */
#include "support/fake_platform.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qvtest {

namespace {

// The sizes are compared first because this form of std::equal reads as many characters of `b` as
// `a` has. The casts are needed because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The method, raw target and headers of a request, without its body.
RecordedRequest head_of(const httplib::Request& in) {
  RecordedRequest req;
  req.method = in.method;
  req.target = in.target;
  for (const auto& [k, v] : in.headers) {
    // The server adds these itself; they were not sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    req.headers.emplace_back(k, v);
  }
  return req;
}

}  // namespace

// Without a "?" find gives npos, and substr then returns the whole target.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::query() const {
  // The first "?" splits the target, so "/a?b?c" has the query "b?c".
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // With a repeated header the first one in the list wins.
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::move(body);
  return r;
}

Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  // An empty content type makes `handle` set the body without a Content-Type header.
  r.content_type.clear();
  return r;
}

Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

struct FakePlatform::Impl {
  std::unique_ptr<httplib::Server> owned;
  // Refers into `owned`, so it must stay declared after it: members are initialized in declaration
  // order.
  httplib::Server& server;
  bool tls = false;

  explicit Impl(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::vector<RecordedRequest> log;
  std::map<std::pair<std::string, std::string>, Handler> standing;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> queued;

  std::mutex wait_mutex;
  std::condition_variable wait_cv;
  // Nothing resets this, so once it is set every later `pause` returns false at once.
  bool stopping = false;

  // Sleeps unless the platform is shutting down; false once it is.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> g(wait_mutex);
    // wait_for returns the value of the predicate, true when stopping, hence the negation. A
    // spurious wakeup checks the flag again and sleeps on.
    return !wait_cv.wait_for(g, d, [&] { return stopping; });
  }

  // Requests whose head arrived and whose body is still being read, by their entry in `log`.
  std::map<const httplib::Request*, std::size_t> reading;

  // A request counts once its head has arrived, so that one cut short mid-body still shows.
  void arrived(const httplib::Request& in) {
    RecordedRequest req = head_of(in);
    std::lock_guard<std::mutex> g(mutex);
    log.push_back(std::move(req));
    // Keyed by the address of the request object, which httplib passes to both the hook and the
    // handler. The value is an index because a growing `log` moves its elements.
    reading[&in] = log.size() - 1;
  }

  // The request with its whole body, as logged at its head.
  RecordedRequest completed(const httplib::Request& in) {
    std::lock_guard<std::mutex> g(mutex);
    auto it = reading.find(&in);
    // Both clear functions empty `reading` along with the log, so a request whose head came before
    // a clear and whose body came after it is not found here.
    if (it == reading.end() || it->second >= log.size() || log[it->second].target != in.target) {
      // Logged before a clear: count it again, whole.
      if (it != reading.end()) reading.erase(it);
      RecordedRequest req = head_of(in);
      req.body = in.body;
      log.push_back(req);
      return req;
    }
    log[it->second].body = in.body;
    RecordedRequest req = log[it->second];
    reading.erase(it);
    return req;
  }

  // Queued replies go first, then the standing handler, then 404. With two replies queued and one
  // standing, the third request gets the standing one.
  Reply answer(const RecordedRequest& req) {
    std::unique_lock<std::mutex> g(mutex);
    auto key = std::make_pair(req.method, req.path());
    if (auto q = queued.find(key); q != queued.end() && !q->second.empty()) {
      Reply r = std::move(q->second.front());
      q->second.pop_front();
      return r;
    }
    if (auto s = standing.find(key); s != standing.end()) {
      // The handler is copied and the lock released before the call, so a handler may itself call
      // `on`, `enqueue` or `requests`, which take the same non-recursive mutex.
      Handler h = s->second;
      g.unlock();
      return h(req);
    }
    return Reply::empty(404);
  }

  void handle(const httplib::Request& in, httplib::Response& out) {
    Reply r = answer(completed(in));
    if (r.head_delay.count() > 0 && !pause(r.head_delay)) return;
    out.status = r.status;
    for (const auto& [k, v] : r.headers) out.set_header(k, v);
    // A cut without an announced length also goes out chunked, with the body as its single chunk:
    // body "abc" and cut_length 0 sends "abc" and then breaks off. With cut_length 10 the branch
    // further down announces 10 bytes and sends 3.
    if (!r.chunks.empty() || (r.cut && r.cut_length == 0)) {
      // Shared with the provider, which httplib calls after this function has returned and `r` is
      // gone.
      auto chunks = std::make_shared<std::vector<std::string>>(r.chunks);
      if (chunks->empty()) chunks->push_back(r.body);
      auto delay = r.chunk_delay;
      bool cut = r.cut;
      out.set_chunked_content_provider(
          r.content_type.empty() ? "application/octet-stream" : r.content_type,
          [this, chunks, delay, cut, i = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            // No delay before the first chunk, but one before the ending as well: three chunks
            // make three pauses, the last one ahead of the final chunk or the cut.
            if (i > 0 && delay.count() > 0 && !pause(delay)) return false;
            if (i < chunks->size()) {
              const std::string& c = (*chunks)[i++];
              // Empty chunks are skipped, since a zero-length chunk marks the end of a chunked
              // body.
              if (!c.empty() && !sink.write(c.data(), c.size())) return false;
              return true;
            }
            if (cut) return false;  // the last chunk never comes
            sink.done();
            return true;
          });
      return;
    }
    if (r.cut) {
      auto body = std::make_shared<std::string>(r.body);
      out.set_content_provider(r.cut_length, r.content_type.empty() ? "application/octet-stream" : r.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The first call sends the whole body from offset 0; the next one
                                 // comes with the offset at its end and fails.
                                 if (offset < body->size()) {
                                   sink.write(body->data() + offset, body->size() - offset);
                                   return true;
                                 }
                                 return false;  // fewer bytes than announced, then the connection closes
                               });
      return;
    }
    if (r.content_type.empty()) {
      out.body = r.body;
    } else {
      out.set_content(r.body, r.content_type.c_str());
    }
  }
};

FakePlatform::FakePlatform(const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str()))) {
  impl_->tls = true;
  start(0);
}

FakePlatform::FakePlatform(int port) : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>())) {
  start(port);
}

void FakePlatform::start(int port) {
  // Capturing `this` works because the platform can be neither copied nor moved.
  auto h = [this](const httplib::Request& in, httplib::Response& out) { impl_->handle(in, out); };
  // Short keep-alive so that stopping the server does not wait on a client's idle connection.
  impl_->server.set_keep_alive_timeout(1);
  // Runs when a request's head has arrived, before its body is read.
  impl_->server.set_pre_routing_handler([this](const httplib::Request& in, httplib::Response&) {
    impl_->arrived(in);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Matches every path, so unscripted paths also reach `answer` and are logged before their 404.
  const char* any = R"(.*)";
  impl_->server.Get(any, h);
  impl_->server.Post(any, h);
  impl_->server.Put(any, h);
  impl_->server.Patch(any, h);
  impl_->server.Delete(any, h);
  impl_->server.Options(any, h);
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    // Turns a failed bind into -1, the value bind_to_any_port gives on failure, so one check
    // covers both.
    impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // Thrown before the thread starts: a constructor that throws skips the destructor, and
  // destroying a joinable std::thread would terminate the process.
  if (impl_->port < 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePlatform::~FakePlatform() {
  // Must come first, or the join could last as long as the longest scripted delay.
  stop_waits();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakePlatform::port() const { return impl_->port; }

std::string FakePlatform::base_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void FakePlatform::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), Handler([reply](const RecordedRequest&) { return reply; }));
}

void FakePlatform::on(std::string method, std::string path, Handler handler) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // Replaces an earlier answer for the same method and path.
  impl_->standing[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakePlatform::enqueue(std::string method, std::string path, Reply reply) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  impl_->queued[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

std::vector<RecordedRequest> FakePlatform::requests() const {
  std::lock_guard<std::mutex> g(impl_->mutex);
  return impl_->log;
}

std::size_t FakePlatform::count(std::string_view method, std::string_view path) const {
  std::lock_guard<std::mutex> g(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                [&](const auto& r) { return r.method == method && r.path() == path; }));
}

void FakePlatform::clear() {
  std::lock_guard<std::mutex> g(impl_->mutex);
  impl_->log.clear();
  // The indexes in `reading` point into the log, so they have to go with it.
  impl_->reading.clear();
  impl_->queued.clear();
  impl_->standing.clear();
}

void FakePlatform::clear_log() {
  std::lock_guard<std::mutex> g(impl_->mutex);
  impl_->log.clear();
  impl_->reading.clear();
}

void FakePlatform::stop_waits() {
  {
    std::lock_guard<std::mutex> g(impl_->wait_mutex);
    // Set under the mutex so that a `pause` between checking the flag and going to sleep cannot
    // miss the notification.
    impl_->stopping = true;
  }
  impl_->wait_cv.notify_all();
}

}  // namespace qvtest
