// The topic record's codecs and table, compiled once, with the group's exchanges.
#include "commands/topics/records.h"

QV_RECORD_INSTANTIATE(topics::Topic);

QV_JSON_INSTANTIATE(std::vector<topics::Topic>);
QV_JSON_INSTANTIATE_WRITER(topics::TopicListQuery);
