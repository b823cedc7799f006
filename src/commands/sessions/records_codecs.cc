// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/sessions/commands.h"
#include "commands/sessions/records.h"

QV_JSON_INSTANTIATE(sessions::CreateSessionResponse);
QV_JSON_INSTANTIATE(std::vector<sessions::Session>);
QV_JSON_INSTANTIATE_WRITER(sessions::CreateSessionRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::PatchSessionRecordingsRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::PatchSessionRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::ProjectQuery);
QV_JSON_INSTANTIATE_WRITER(sessions::SessionListQuery);
