// The JSON codecs of the episode replies, compiled here once.
#include "commands/episodes/wire.h"

QV_JSON_INSTANTIATE(episodes::EpisodeListResponse);
QV_JSON_INSTANTIATE(episodes::CreatedEpisode);
QV_JSON_INSTANTIATE(episodes::CreateEpisodesResponse);
