// The recording's JSON reader, compiled once; its writer is in recording_writer.cc.
#include "commands/recordings/records.h"

template std::string json::Codec<recordings::Recording>::expecting();
template qv::Result<void, json::Error> json::Codec<recordings::Recording>::read(json::Source&, recordings::Recording&);
template struct json::TextReader<recordings::Recording>;
