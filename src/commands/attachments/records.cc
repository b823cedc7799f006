#include "commands/attachments/records.h"

#include "api/url.h"

namespace attachments {

std::string attachment_path(std::string_view id) { return "/v1/recording-attachments/" + url::encode_path_segment(id); }

}  // namespace attachments

// The table; the JSON codec is compiled in records_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(attachments::Attachment);
