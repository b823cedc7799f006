// An episode's start or end time as the export request carries it.
#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "api/stream.h"
#include "export/download.h"
#include "records/timestamp.h"

namespace datasets::download {

using api::ApiError;

qv::Result<api::OffsetDateTime, ApiError> episode_time(const std::string& text) {
  auto t = records::parse_rfc3339(text);
  if (!t) return qv::fail(ApiError::other(fmt::format("Invalid episode time {}: {}", text, t.error())));
  return export_::offset_date_time(*t);
}

}  // namespace datasets::download
