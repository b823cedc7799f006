// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/extensions/records.h"

QV_JSON_INSTANTIATE(std::vector<extensions::Extension>);
