// The coverage table, compiled once, and the text a tolerance is sent as.
#include "commands/coverage/records.h"

#include "json/digits.h"

namespace coverage {

std::string tolerance_text(double seconds) { return json::positional_text(seconds); }

}  // namespace coverage

// The table; the JSON codec is compiled in records_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(coverage::Coverage);
