#include "export/progress.h"

namespace export_ {

qv::Result<void, std::error_code> ProgressWriter::write_all(std::string_view bytes) {
  auto r = inner_.write_all(bytes);
  if (r) progress_.advance(bytes.size());
  return r;
}

}  // namespace export_
