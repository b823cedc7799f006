// Uploads: the counting reader with its progress line, the signed-link upload of a recording and
// the extension package upload. The file itself is opened through the file seam by the kit
// (cli/transfer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/body_reader.h"
#include "api/codec.h"
#include "api/error.h"
#include "base/result.h"
#include "json/record.h"

namespace api {

class Clock;

// Counts the bytes read from the inner reader and writes "\ruploading: N/T bytes (P%)" at most every
// 100 ms, then a final line ending in "\n" once (when the total is reached, at the end of input, or
// when the reader is released).
class UploadProgressReader : public BodyReader {
 public:
  using Sink = std::function<void(std::string_view)>;

  UploadProgressReader(std::unique_ptr<BodyReader> inner, std::uint64_t total, std::optional<Sink> sink,
                       std::shared_ptr<Clock> clock);
  ~UploadProgressReader() override;
  UploadProgressReader(const UploadProgressReader&) = delete;
  UploadProgressReader& operator=(const UploadProgressReader&) = delete;

  qv::Result<std::size_t, ApiError> read(char* buf, std::size_t max) override;
  void report(bool final_line);

  std::uint64_t total() const { return total_; }
  std::uint64_t uploaded() const { return uploaded_; }

 private:
  void finish();

  std::int64_t last_report_ns_ = 0;  // the clock's reading at the last line
  std::unique_ptr<BodyReader> inner_;
  std::uint64_t total_;
  std::uint64_t uploaded_ = 0;
  bool finished_ = false;
  std::optional<Sink> sink_;
  std::shared_ptr<Clock> clock_;
};

// The body of POST /v1/data/upload: `filename` always, the other texts only when not empty.
struct UploadRequest {
  std::string filename;
  std::string project_id;
  std::string key;
  std::string device_id;
  std::string device_name;
  std::string session_id;
  std::string session_key;

  static constexpr auto json_fields() {
    using R = UploadRequest;
    constexpr unsigned e = json::omit_empty;
    return json::record<R>("UploadRequest", json::field("filename", &R::filename),
                           json::field("projectId", &R::project_id, e), json::field("key", &R::key, e),
                           json::field("deviceId", &R::device_id, e), json::field("deviceName", &R::device_name, e),
                           json::field("sessionId", &R::session_id, e), json::field("sessionKey", &R::session_key, e));
  }
};

struct UploadResponse {
  std::string link;
  std::string request_id;
  static constexpr auto json_fields() {
    return json::record<UploadResponse>("UploadResponse", json::field("link", &UploadResponse::link),
                                        json::field("requestId", &UploadResponse::request_id));
  }
};

struct ExtensionUploadResponse {
  std::string id;
  static constexpr auto json_fields() {
    return json::record<ExtensionUploadResponse>("ExtensionUploadResponse",
                                                 json::field("id", &ExtensionUploadResponse::id));
  }
};

}  // namespace api
