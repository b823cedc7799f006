// The coverage records' codecs and table, compiled once, and the text a tolerance is sent as.
#include "commands/coverage/records.h"

#include "json/digits.h"

namespace coverage {

std::string tolerance_text(double seconds) { return json::positional_text(seconds); }

}  // namespace coverage

QV_RECORD_INSTANTIATE(coverage::Coverage);

QV_JSON_INSTANTIATE(std::vector<coverage::Coverage>);
QV_JSON_INSTANTIATE_WRITER(coverage::CoverageListQuery);
