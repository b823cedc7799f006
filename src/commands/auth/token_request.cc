// One request of the token poll and how its reply reads, and the sign-in with the token it gives.
#include <utility>

#include "api/exchange.h"
#include "commands/auth/login_flow.h"

namespace auth {

// A failure to build, encode, send or decode comes back as an ApiError, which complete_login
// classifies to choose between another poll and giving up.
qv::Result<std::string, api::ApiError> request_token(const api::QuorvaneClient& client, const std::string& device_code,
                                                     const api::CancellationToken& token) {
  auto builder = client.request_with_auth(api::Method::Post, "/v1/auth/token", false);
  if (!builder) return qv::fail(std::move(builder).error());
  auto body = api::encode_json(TokenRequest{client.client_id(), device_code});
  if (!body) return qv::fail(std::move(body).error());
  builder->json_body(std::move(body).value());
  api::OptionalToken optional = token;
  // The lambda moves the request out of `builder`, so it is good for one call; another poll builds
  // its request afresh.
  auto reply = api::with_optional_cancellation(
      optional, [&] { return client.send_signed(std::move(builder).value(), optional, false); });
  if (!reply) return qv::fail(std::move(reply).error());
  // A 401 or 403 becomes a fixed error without its body being read. The poll depends on the 403
  // case, which it takes as "not approved yet"; other statuses keep the server's message, where
  // slow_down can be found.
  switch (reply->status()) {
    case 200: {
      auto decoded =
          api::with_optional_cancellation(optional, [&] { return api::read_reply<TokenResponse>(*reply, optional); });
      if (!decoded) return qv::fail(std::move(decoded).error());
      return std::move(decoded->id_token);
    }
    case 401:
      return qv::fail(api::ApiError::unauthorized());
    case 403:
      return qv::fail(api::ApiError::forbidden());
    default:
      // Under the poll token: Ctrl-C or the deadline also ends a stalled error body.
      return qv::fail(api::error_from_response(std::move(reply).value(), optional));
  }
}

// The step after the poll: posts the ID token that request_token obtained and returns the bearer
// token from the reply.
qv::Result<std::string, api::ApiError> sign_in(const api::QuorvaneClient& client, const std::string& id_token,
                                               const api::CancellationToken& token) {
  auto signed_in =
      client.send_json<SignInResponse>(api::Method::Post, "/v1/signin", SignInRequest{id_token}, token, false);
  if (!signed_in) return qv::fail(std::move(signed_in).error());
  return std::move(signed_in->bearer_token);
}

}  // namespace auth
