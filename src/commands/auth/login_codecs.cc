// The JSON codecs of the device-code reply and of the login's requests, compiled here once.
#include "commands/auth/login_flow.h"

QV_JSON_INSTANTIATE(api::DeviceCodeResponse);
QV_JSON_INSTANTIATE_WRITER(auth::DeviceCodeRequest);
QV_JSON_INSTANTIATE_WRITER(auth::SignInRequest);
QV_JSON_INSTANTIATE_WRITER(auth::TokenRequest);
