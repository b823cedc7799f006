// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/auth/info.h"
#include "commands/auth/login_flow.h"

QV_JSON_INSTANTIATE(auth::MeResponse);
QV_JSON_INSTANTIATE(api::DeviceCodeResponse);
QV_JSON_INSTANTIATE(auth::SignInResponse);
QV_JSON_INSTANTIATE(auth::TokenResponse);
QV_JSON_INSTANTIATE_WRITER(auth::DeviceCodeRequest);
QV_JSON_INSTANTIATE_WRITER(auth::SignInRequest);
QV_JSON_INSTANTIATE_WRITER(auth::TokenRequest);
