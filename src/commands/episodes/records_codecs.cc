// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/episodes/edit.h"
#include "commands/episodes/version.h"

QV_JSON_INSTANTIATE(episodes::edit::EpisodeEditsResponse);
QV_JSON_INSTANTIATE(std::vector<episodes::edit::EpisodeEditResult>);
QV_JSON_INSTANTIATE_WRITER(episodes::edit::EpisodePatch);
QV_JSON_INSTANTIATE_WRITER(episodes::edit::RecordingChanges);
QV_JSON_INSTANTIATE(episodes::EpisodeVersionsResponse);
QV_JSON_INSTANTIATE(std::vector<episodes::EpisodeVersion>);
