// The table printer and codec of a bulk edit's result rows, compiled here once.
#include "commands/episodes/edit.h"

QV_RECORD_INSTANTIATE(episodes::edit::EpisodeEditResult);
