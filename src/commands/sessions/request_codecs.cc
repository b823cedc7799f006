// The JSON writers of the group's requests and queries, compiled here once.
#include "commands/sessions/commands.h"
#include "commands/sessions/records.h"

QV_JSON_INSTANTIATE_WRITER(sessions::CreateSessionRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::PatchSessionRecordingsRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::PatchSessionRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::ProjectQuery);
QV_JSON_INSTANTIATE_WRITER(sessions::SessionListQuery);
