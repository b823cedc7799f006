// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/lake_files/records.h"

QV_JSON_INSTANTIATE(std::vector<lake_files::LakeFile>);
QV_JSON_INSTANTIATE_WRITER(lake_files::LakeFileListQuery);
