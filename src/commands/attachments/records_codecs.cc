// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/attachments/records.h"

QV_JSON_INSTANTIATE(attachments::Attachment);
QV_JSON_INSTANTIATE(std::vector<attachments::Attachment>);
QV_JSON_INSTANTIATE_WRITER(attachments::AttachmentListQuery);
