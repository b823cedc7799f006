// An in-process stand-in for the platform: an HTTP server on 127.0.0.1 (random port) that records
// every request from the moment its head arrives (the body is filled in once it has been read, so
// a request cut off mid-body is still counted) and answers from the test's script.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtest {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // raw request target, query included, exactly as sent
  Headers headers;
  std::string body;

  std::string path() const;                                        // target without the query
  std::string query() const;                                       // text after "?", empty when none
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// One scripted answer.
struct Reply {
  int status = 200;
  Headers headers;
  std::string content_type = "application/json";
  std::string body;
  // Sent one after another with `chunk_delay` between them (chunked transfer encoding), when set.
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunk_delay{0};
  // Wait before answering at all (a slow head).
  std::chrono::milliseconds head_delay{0};
  // Close the connection after `body`/`chunks` without finishing the body: a plain body announces
  // `cut_length` bytes (more than it sends); a chunked one never sends its last chunk.
  bool cut = false;
  std::size_t cut_length = 0;

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body);
  static Reply empty(int status);
  Reply& header(std::string name, std::string value);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakePlatform {
 public:
  // Listening once constructed, on the given port of 127.0.0.1 (0: a free one).
  explicit FakePlatform(int port = 0);
  // The same over TLS with this certificate and key (PEM files); base_url() is then https.
  FakePlatform(const std::string& cert_file, const std::string& key_file);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT"
  std::string base_url() const;

  // The answer to every request of this method and path (the target without its query).
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, Handler handler);
  // One-shot answers, used in order before the standing answer of `on`.
  void enqueue(std::string method, std::string path, Reply reply);
  // Unscripted requests get 404 with an empty body.

  std::vector<RecordedRequest> requests() const;
  std::size_t count(std::string_view method, std::string_view path) const;
  // Forgets the recorded requests and every scripted answer.
  void clear();
  // Forgets the recorded requests only.
  void clear_log();

  // Ends slow answers early (also done on destruction).
  void stop_waits();

  struct Impl;

 private:
  void start(int port);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvtest
