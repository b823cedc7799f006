// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/layouts/records.h"

QV_JSON_INSTANTIATE(std::vector<layouts::Layout>);
QV_JSON_INSTANTIATE_WRITER(layouts::CreateLayoutRequest);
QV_JSON_INSTANTIATE_WRITER(layouts::EditLayoutRequest);
QV_JSON_INSTANTIATE_WRITER(layouts::LayoutQuery);
