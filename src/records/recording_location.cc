// The object location's codec, compiled once for the recordings and the episode records that hold it.
#include "records/recording_location.h"

QV_JSON_INSTANTIATE(records::RecordingObjectLocation);
QV_JSON_INSTANTIATE(std::optional<records::RecordingObjectLocation>);
