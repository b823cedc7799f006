// The codecs of the sign-in commands' exchanges, compiled once.
#include "commands/auth/records.h"

QV_JSON_INSTANTIATE(api::DeviceCodeResponse);
QV_JSON_INSTANTIATE(auth::MeResponse);
QV_JSON_INSTANTIATE(auth::SignInResponse);
QV_JSON_INSTANTIATE(auth::TokenResponse);
QV_JSON_INSTANTIATE_WRITER(auth::DeviceCodeRequest);
QV_JSON_INSTANTIATE_WRITER(auth::SignInRequest);
QV_JSON_INSTANTIATE_WRITER(auth::TokenRequest);
