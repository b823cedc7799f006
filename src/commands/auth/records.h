// The exchanges of the sign-in commands: the device-code login's requests and replies, and the
// reply that `auth info` shows.
#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"

namespace api {

// Reply of POST /v1/auth/device-code.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  // Zero until a reply is decoded, as is interval. Neither is registered with json::defaulted,
  // unlike the user code and the two URIs.
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;

  // Pairs each JSON key with a pointer to the member that holds its value. The two spellings are
  // independent: renaming device_code leaves the exchange as it is, while changing "deviceCode"
  // changes what is looked for in the reply. Being static, the table is had without an object.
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

// Sends back under "deviceCode" the value that DeviceCodeResponse holds under the same key, next
// to the client id that DeviceCodeRequest also carries.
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

// Its "idToken" is the key that TokenResponse is read from, so the two spellings have to stay
// alike.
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

// Reply of GET /v1/me.
struct MeResponse {
  std::string email;
  // This and admin start as false, so a record that nothing has filled in claims neither a
  // verified address nor admin rights.
  bool email_verified = false;
  std::string org_id;
  std::string org_slug;
  bool admin = false;

  static constexpr auto json_fields() {
    return json::record<MeResponse>(
        "MeResponse", json::field("email", &MeResponse::email),
        json::field("emailVerified", &MeResponse::email_verified), json::field("orgId", &MeResponse::org_id),
        json::field("orgSlug", &MeResponse::org_slug), json::field("admin", &MeResponse::admin));
  }
};

}  // namespace auth

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(api::DeviceCodeResponse);
QV_JSON_EXTERN(auth::MeResponse);
QV_JSON_EXTERN(auth::SignInResponse);
QV_JSON_EXTERN(auth::TokenResponse);
// The requests take the writer form here and in records.cc, the replies the full one. A type added
// or moved between the forms has to change in both lists.
QV_JSON_EXTERN_WRITER(auth::DeviceCodeRequest);
QV_JSON_EXTERN_WRITER(auth::SignInRequest);
QV_JSON_EXTERN_WRITER(auth::TokenRequest);
