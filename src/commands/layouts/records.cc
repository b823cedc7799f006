// The layout records' codecs and table, compiled once, with the group's exchanges and the path of one layout.
#include "commands/layouts/records.h"

#include "api/url.h"

namespace layouts {

std::string layout_endpoint(std::string_view id) { return "/v1/layouts/" + url::encode_path_segment(id); }

}  // namespace layouts

QV_RECORD_INSTANTIATE(layouts::Layout);

QV_JSON_INSTANTIATE(std::vector<layouts::Layout>);
QV_JSON_INSTANTIATE_WRITER(layouts::CreateLayoutRequest);
QV_JSON_INSTANTIATE_WRITER(layouts::EditLayoutRequest);
QV_JSON_INSTANTIATE_WRITER(layouts::LayoutQuery);
