// The JSON codecs of the group's replies but the device code's, compiled here once.
#include "commands/auth/info.h"
#include "commands/auth/login_flow.h"

QV_JSON_INSTANTIATE(auth::MeResponse);
QV_JSON_INSTANTIATE(auth::SignInResponse);
QV_JSON_INSTANTIATE(auth::TokenResponse);
