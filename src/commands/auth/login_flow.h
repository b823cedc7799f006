// The steps of the device-code login: its exchanges, the token poll and the browser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/cancel.h"
#include "api/client.h"
#include "base/result.h"
#include "commands/auth/browser.h"
#include "commands/auth/login.h"
#include "json/record.h"

namespace api {

// Reply of POST /v1/auth/device-code.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;

  static constexpr auto json_fields() {
    return json::record<DeviceCodeResponse>(
        "DeviceCodeResponse", json::field("deviceCode", &DeviceCodeResponse::device_code),
        json::field("userCode", &DeviceCodeResponse::user_code, json::defaulted),
        json::field("verificationUri", &DeviceCodeResponse::verification_uri, json::defaulted),
        json::field("verificationUriComplete", &DeviceCodeResponse::verification_uri_complete, json::defaulted),
        json::field("expiresIn", &DeviceCodeResponse::expires_in),
        json::field("interval", &DeviceCodeResponse::interval));
  }
};

}  // namespace api

namespace auth {

struct DeviceCodeRequest {
  std::string client_id;
  static constexpr auto json_fields() {
    return json::record<DeviceCodeRequest>("DeviceCodeRequest", json::field("clientId", &DeviceCodeRequest::client_id));
  }
};

struct TokenRequest {
  std::string client_id;
  std::string device_code;
  static constexpr auto json_fields() {
    return json::record<TokenRequest>("TokenRequest", json::field("clientId", &TokenRequest::client_id),
                                      json::field("deviceCode", &TokenRequest::device_code));
  }
};

struct TokenResponse {
  std::string id_token;
  static constexpr auto json_fields() {
    return json::record<TokenResponse>("TokenResponse", json::field("idToken", &TokenResponse::id_token));
  }
};

struct SignInRequest {
  std::string id_token;
  static constexpr auto json_fields() {
    return json::record<SignInRequest>("SignInRequest", json::field("idToken", &SignInRequest::id_token));
  }
};

struct SignInResponse {
  std::string bearer_token;
  static constexpr auto json_fields() {
    return json::record<SignInResponse>("SignInResponse", json::field("bearerToken", &SignInResponse::bearer_token));
  }
};

// The first phase: the device-code request, the browser and the instructions. A failure is the
// finished outcome of the login (the browser is already stopped).
struct StartedLogin {
  api::DeviceCodeResponse device_code;
  std::unique_ptr<BrowserLauncher> browser;
};
qv::Result<StartedLogin, cli::Outcome> start_login(const api::QuorvaneClient& client, cli::OutputWriter& out,
                                                   const api::CancellationToken& token, const LoginEnvironment& env);

// The login instructions written to standard output in one piece.
std::string login_instructions(const api::DeviceCodeResponse& reply, bool browser_started);

// One token poll: 200 gives the identity token, 401 and 403 their bare cases without reading the
// body, anything else the error of the reply.
qv::Result<std::string, api::ApiError> request_token(const api::QuorvaneClient& client, const std::string& device_code,
                                                     const api::CancellationToken& token);

// Polls until the user approves, the request expires, a poll fails for good or Ctrl-C. The failure is
// the text after "Login failed: " (meaningless when the token was cancelled).
qv::Result<std::string, std::string> complete_login(const api::QuorvaneClient& client,
                                                    const api::DeviceCodeResponse& reply,
                                                    const api::CancellationToken& token, api::Clock& clock,
                                                    api::Sleeper& sleeper);

// The sign-in that trades the identity token for the bearer token.
qv::Result<std::string, api::ApiError> sign_in(const api::QuorvaneClient& client, const std::string& id_token,
                                               const api::CancellationToken& token);

// Starts the browser on the link (only an https link); none when it cannot be started.
std::unique_ptr<BrowserLauncher> open_browser(const std::string& url, const LoginEnvironment& env);
void stop_browser(std::unique_ptr<BrowserLauncher>& browser);

}  // namespace auth

// The codecs of the group's exchanges, compiled once in records_codecs.cc and login_codecs.cc.
QV_JSON_EXTERN(api::DeviceCodeResponse);
QV_JSON_EXTERN(auth::SignInResponse);
QV_JSON_EXTERN(auth::TokenResponse);
QV_JSON_EXTERN_WRITER(auth::DeviceCodeRequest);
QV_JSON_EXTERN_WRITER(auth::SignInRequest);
QV_JSON_EXTERN_WRITER(auth::TokenRequest);
