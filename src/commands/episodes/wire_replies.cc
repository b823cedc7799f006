// The JSON codec of the episode list's reply, compiled here once.
#include "commands/episodes/wire.h"

QV_JSON_INSTANTIATE(episodes::EpisodeListResponse);
