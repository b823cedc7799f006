// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/sites/notify_bucket.h"
#include "commands/sites/records.h"

QV_JSON_INSTANTIATE(sites::Site);
QV_JSON_INSTANTIATE(std::vector<sites::Site>);
QV_JSON_INSTANTIATE_WRITER(sites::CreateSiteRequest);
QV_JSON_INSTANTIATE_WRITER(sites::EditSiteRequest);
QV_JSON_INSTANTIATE_WRITER(sites::BucketNotificationRequest);
QV_JSON_INSTANTIATE(sites::PolicyRevision);
