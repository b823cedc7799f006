// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/topics/records.h"

QV_JSON_INSTANTIATE(std::vector<topics::Topic>);
QV_JSON_INSTANTIATE_WRITER(topics::TopicListQuery);
