// The lake-file record's codecs and table, compiled once, with the group's exchanges.
#include "commands/lake_files/records.h"

QV_RECORD_INSTANTIATE(lake_files::LakeFile);

QV_JSON_INSTANTIATE(std::vector<lake_files::LakeFile>);
QV_JSON_INSTANTIATE_WRITER(lake_files::LakeFileListQuery);
