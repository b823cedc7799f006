// QuorvaneClient: the one object through which every command talks to the platform. The typed
// methods are all a command needs; building raw requests is in api/exchange.h and the client's
// seams in api/client_options.h, so that this header pulls in neither the HTTP layer nor <chrono>.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/cancel.h"
#include "api/codec.h"
#include "api/error.h"
#include "api/form.h"
#include "api/method.h"
#include "base/result.h"

namespace url {
class Url;
}  // namespace url

namespace api {

class HttpResponse;
struct RequestBuilder;
struct ClientOptions;
struct StreamRequest;
class ResponseStream;
struct UploadRequest;
class UploadProgressReader;
struct ExtensionUploadResponse;

// Query pairs in order; values are already text ("true"/"false", decimal numbers). Any record
// declared for the JSON layer may be given instead (form::pairs_of).
using Query = form::Pairs;

// A query as pairs, or the fault that kept it from being written as pairs.
struct QueryArg {
  Query pairs;
  std::optional<std::string> fault;
};
template <typename Q>
QueryArg query_arg(const Q& q) {
  auto r = form::pairs_of(q);
  if (!r) return QueryArg{{}, std::move(r).error()};
  return QueryArg{std::move(r).value(), std::nullopt};
}

// A paged GET's reply: the decoded record and the next-page cursor.
template <typename T>
struct PagedResponse {
  T data;
  std::optional<std::string> next_cursor;
};

class QuorvaneClient {
 public:
  // The constructor of the client ("new"): checks the base URL and builds both HTTP instances.
  static qv::Result<QuorvaneClient, ApiError> create(std::string_view base_url, std::string client_id,
                                                     std::string bearer_token, std::string user_agent);
  static qv::Result<QuorvaneClient, ApiError> create(std::string_view base_url, std::string client_id,
                                                     std::string bearer_token, std::string user_agent,
                                                     ClientOptions options);

  QuorvaneClient(QuorvaneClient&&) noexcept;
  QuorvaneClient& operator=(QuorvaneClient&&) noexcept;
  ~QuorvaneClient();

  const url::Url& base_url() const;
  const std::string& client_id() const;
  const std::string& user_agent() const;
  bool debug() const;
  void set_debug(bool on);
  // The bearer token of requests built from now on.
  void set_token(std::string token);
  // A client on this one's connections and settings that sends `token` instead: for a command
  // that authenticates with a credential of its own and must leave the user's login untouched.
  QuorvaneClient with_token(std::string token) const;

  // Builds a request to a REST path under the base URL, with the bearer token when `auth`.
  qv::Result<RequestBuilder, ApiError> request_with_auth(Method method, std::string_view path, bool auth) const;
  qv::Result<RequestBuilder, ApiError> request(Method method, std::string_view path) const;
  // A request to a signed link (already checked), never with the bearer token.
  RequestBuilder signed_request(Method method, url::Url link, bool transfer_instance) const;

  // Sends with the GET retry rule and the per-attempt debug line; any status is returned.
  qv::Result<HttpResponse, ApiError> send_logged(RequestBuilder builder, const OptionalToken& token, bool redact) const;
  qv::Result<HttpResponse, ApiError> send_signed(RequestBuilder builder, const OptionalToken& token, bool redact) const;

  // ---- typed request methods ----
  template <typename T, typename Q = Query>
  qv::Result<T, ApiError> get(std::string_view path, const Q& query = {}) const;
  template <typename T, typename Q = Query>
  qv::Result<std::optional<T>, ApiError> get_optional(std::string_view path, const Q& query = {}) const;
  template <typename T, typename Q = Query>
  qv::Result<PagedResponse<T>, ApiError> get_page(std::string_view path, const Q& query = {}) const;
  template <typename T, typename B>
  qv::Result<T, ApiError> post(std::string_view path, const B& body) const;
  template <typename T, typename Q, typename B>
  qv::Result<T, ApiError> post_with_query(std::string_view path, const Q& query, const B& body) const;
  template <typename T, typename B>
  qv::Result<T, ApiError> post_with_cancellation(std::string_view path, const B& body,
                                                 const CancellationToken& token) const;
  template <typename B>
  qv::Result<void, ApiError> post_without_response(std::string_view path, const B& body) const;
  template <typename T, typename Q, typename B>
  qv::Result<T, ApiError> patch(std::string_view path, const Q& query, const B& body) const;
  template <typename T, typename Q, typename B>
  qv::Result<T, ApiError> patch_with_cancellation(std::string_view path, const Q& query, const B& body,
                                                  const CancellationToken& token) const;
  qv::Result<void, ApiError> delete_(std::string_view path) const;
  template <typename Q>
  qv::Result<void, ApiError> delete_with_query(std::string_view path, const Q& query) const;
  template <typename T, typename B>
  qv::Result<T, ApiError> send_json(Method method, std::string_view path, const B& body, const OptionalToken& token,
                                    bool authenticated = true) const;
  template <typename T, typename B>
  qv::Result<T, ApiError> send_json_created(Method method, std::string_view path, const B& body) const;

  // ---- streams and uploads (stream.cc, upload.cc) ----
  // POST /v1/data/stream, then the GET of the signed link without the bearer token.
  qv::Result<ResponseStream, ApiError> stream_with_cancellation(const StreamRequest& request,
                                                                const CancellationToken& token) const;
  // GET /v1/recording-attachments/{id}/download.
  qv::Result<ResponseStream, ApiError> attachment_with_cancellation(std::string_view attachment_id,
                                                                    const CancellationToken& token) const;
  // POST /v1/data/upload, then the PUT of the file to the signed link; gives the request id.
  qv::Result<std::string, ApiError> upload_with_cancellation(const UploadRequest& request,
                                                             std::unique_ptr<UploadProgressReader> reader,
                                                             const CancellationToken& token) const;
  // POST /v1/extension-upload with the package streamed as the body.
  qv::Result<ExtensionUploadResponse, ApiError> upload_extension_with_cancellation(
      std::unique_ptr<UploadProgressReader> reader, const CancellationToken& token) const;

  // The common exchange up to an accepted status; the typed methods decode on top of it.
  enum class Accept { Ok, Success, OkOrCreated, OkOrNoContent };
  qv::Result<HttpResponse, ApiError> exchange(Method method, std::string_view path,
                                              const std::optional<QueryArg>& query,
                                              const std::optional<std::string>& json, const OptionalToken& token,
                                              bool authenticated, Accept accept) const;
  // The exchange, then the whole body read under the token, which is checked first: a token
  // cancelled before or during the read gives the cancelled case.
  qv::Result<std::string, ApiError> reply_body(Method method, std::string_view path,
                                               const std::optional<QueryArg>& query,
                                               const std::optional<std::string>& json, const OptionalToken& token,
                                               bool authenticated, Accept accept) const;

  // The same for the typed methods that take no token: an accepted reply's body, or none for
  // 204 No Content (get_optional); the body and the next-page cursor (get_page); nothing
  // (post_without_response, delete_with_query).
  qv::Result<std::optional<std::string>, ApiError> reply_body_or_none(std::string_view path,
                                                                      const QueryArg& query) const;
  qv::Result<PagedResponse<std::string>, ApiError> reply_page(std::string_view path, const QueryArg& query) const;
  qv::Result<void, ApiError> exchange_only(Method method, std::string_view path, const std::optional<QueryArg>& query,
                                           const std::optional<std::string>& json, Accept accept) const;

  struct State;

 private:
  explicit QuorvaneClient(std::unique_ptr<State> s);
  // The JSON body sent with a query (post_with_query, patch_with_cancellation).
  template <typename T, typename Q, typename B>
  qv::Result<T, ApiError> send_json_with_query(Method method, std::string_view path, const Q& query, const B& body,
                                               const OptionalToken& token) const;

  std::unique_ptr<State> s_;
};

// The whole body of an accepted reply; a token cancelled during the read gives the cancelled case.
qv::Result<std::string, ApiError> read_body(HttpResponse& response, const OptionalToken& token);
// Whether the token exists and is cancelled.
bool is_cancelled(const OptionalToken& token);

// Reads the whole body of an accepted reply and decodes it into T.
template <typename T>
qv::Result<T, ApiError> read_reply(HttpResponse& response, const OptionalToken& token) {
  auto body = read_body(response, token);
  if (!body) return qv::fail(std::move(body).error());
  return decode_reply<T>(*body);
}

// ---- typed method templates ----

// A reply body decoded into T; a token cancelled meanwhile wins over the decoded value.
template <typename T>
qv::Result<T, ApiError> decoded(qv::Result<std::string, ApiError> body, const OptionalToken& token) {
  if (!body) return qv::fail(std::move(body).error());
  auto value = decode_reply<T>(*body);
  if (is_cancelled(token)) return qv::fail(ApiError::cancelled());
  return value;
}

template <typename T, typename Q>
qv::Result<T, ApiError> QuorvaneClient::get(std::string_view path, const Q& query) const {
  const OptionalToken token = CancellationToken();
  return decoded<T>(reply_body(Method::Get, path, query_arg(query), std::nullopt, token, true, Accept::Ok), token);
}

template <typename T, typename Q>
qv::Result<std::optional<T>, ApiError> QuorvaneClient::get_optional(std::string_view path, const Q& query) const {
  auto body = reply_body_or_none(path, query_arg(query));
  if (!body) return qv::fail(std::move(body).error());
  if (!*body) return std::optional<T>{};
  auto v = decode_reply<T>(**body);
  if (!v) return qv::fail(std::move(v).error());
  return std::optional<T>(std::move(v).value());
}

template <typename T, typename Q>
qv::Result<PagedResponse<T>, ApiError> QuorvaneClient::get_page(std::string_view path, const Q& query) const {
  auto page = reply_page(path, query_arg(query));
  if (!page) return qv::fail(std::move(page).error());
  auto v = decode_reply<T>(page->data);
  if (!v) return qv::fail(std::move(v).error());
  return PagedResponse<T>{std::move(v).value(), std::move(page->next_cursor)};
}

template <typename T, typename B>
qv::Result<T, ApiError> QuorvaneClient::post(std::string_view path, const B& body) const {
  return post_with_cancellation<T>(path, body, CancellationToken());
}

template <typename T, typename Q, typename B>
qv::Result<T, ApiError> QuorvaneClient::post_with_query(std::string_view path, const Q& query, const B& body) const {
  return send_json_with_query<T>(Method::Post, path, query, body, std::nullopt);
}

template <typename T, typename B>
qv::Result<T, ApiError> QuorvaneClient::post_with_cancellation(std::string_view path, const B& body,
                                                               const CancellationToken& token) const {
  return send_json<T>(Method::Post, path, body, token, true);
}

template <typename B>
qv::Result<void, ApiError> QuorvaneClient::post_without_response(std::string_view path, const B& body) const {
  auto json = encode_json(body);
  if (!json) return qv::fail(std::move(json).error());
  return exchange_only(Method::Post, path, std::nullopt, std::move(json).value(), Accept::Success);
}

template <typename T, typename Q, typename B>
qv::Result<T, ApiError> QuorvaneClient::patch(std::string_view path, const Q& query, const B& body) const {
  return patch_with_cancellation<T>(path, query, body, CancellationToken());
}

template <typename T, typename Q, typename B>
qv::Result<T, ApiError> QuorvaneClient::patch_with_cancellation(std::string_view path, const Q& query, const B& body,
                                                                const CancellationToken& token) const {
  return send_json_with_query<T>(Method::Patch, path, query, body, token);
}

template <typename Q>
qv::Result<void, ApiError> QuorvaneClient::delete_with_query(std::string_view path, const Q& query) const {
  return exchange_only(Method::Delete, path, query_arg(query), std::nullopt, Accept::Ok);
}

template <typename T, typename B>
qv::Result<T, ApiError> QuorvaneClient::send_json(Method method, std::string_view path, const B& body,
                                                  const OptionalToken& token, bool authenticated) const {
  auto json = encode_json(body);
  if (!json) return qv::fail(std::move(json).error());
  auto reply = reply_body(method, path, std::nullopt, std::move(json).value(), token, authenticated, Accept::Ok);
  return decoded<T>(std::move(reply), token);
}

template <typename T, typename Q, typename B>
qv::Result<T, ApiError> QuorvaneClient::send_json_with_query(Method method, std::string_view path, const Q& query,
                                                             const B& body, const OptionalToken& token) const {
  auto json = encode_json(body);
  if (!json) return qv::fail(std::move(json).error());
  auto reply = reply_body(method, path, query_arg(query), std::move(json).value(), token, true, Accept::Ok);
  return decoded<T>(std::move(reply), token);
}

template <typename T, typename B>
qv::Result<T, ApiError> QuorvaneClient::send_json_created(Method method, std::string_view path, const B& body) const {
  auto json = encode_json(body);
  if (!json) return qv::fail(std::move(json).error());
  auto reply = reply_body(method, path, std::nullopt, std::move(json).value(), std::nullopt, true, Accept::OkOrCreated);
  if (!reply) return qv::fail(std::move(reply).error());
  return decode_reply<T>(*reply);
}

}  // namespace api
