// The JSON codecs of the group's replies, compiled here once.
#include "commands/sessions/records.h"

QV_JSON_INSTANTIATE(sessions::CreateSessionResponse);
QV_JSON_INSTANTIATE(std::vector<sessions::Session>);
