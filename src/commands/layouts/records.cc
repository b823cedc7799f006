#include "commands/layouts/records.h"

#include "api/url.h"

namespace layouts {

std::string layout_endpoint(std::string_view id) { return "/v1/layouts/" + url::encode_path_segment(id); }

}  // namespace layouts

QV_RECORD_INSTANTIATE(layouts::Layout);
