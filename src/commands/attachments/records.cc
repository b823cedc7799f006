// The attachment records' codecs and table, compiled once, and the path of one attachment.
#include "commands/attachments/records.h"

#include "api/url.h"

namespace attachments {

std::string attachment_path(std::string_view id) { return "/v1/recording-attachments/" + url::encode_path_segment(id); }

}  // namespace attachments

QV_RECORD_INSTANTIATE(attachments::Attachment);

QV_JSON_INSTANTIATE(std::vector<attachments::Attachment>);
QV_JSON_INSTANTIATE_WRITER(attachments::AttachmentListQuery);
