// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/recordings/commands.h"
#include "commands/recordings/records.h"

QV_JSON_INSTANTIATE(recordings::TransferResponse);
QV_JSON_INSTANTIATE(std::vector<recordings::Recording>);
QV_JSON_INSTANTIATE_WRITER(recordings::RecordingListQuery);
