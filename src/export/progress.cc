/*
 * Passes writes and flushes to the inner writer and reports the accepted size and any failure to
 * the counter.
 */
#include "export/progress.h"

namespace export_ {

qv::Result<void, std::error_code> ProgressWriter::write_all(std::string_view bytes) {
  auto r = inner_.write_all(bytes);
  written_.count(r ? bytes.size() : 0, !r);
  return r;
}

qv::Result<void, std::error_code> ProgressWriter::flush() {
  auto r = inner_.flush();
  written_.count(0, !r);
  return r;
}

}  // namespace export_
