// Unpredictable text for the names of temporary files, drawn here so that <random> stays out of
// the files that only name them.
#include "commands/datasets/download/unpredictable.h"

#include <random>

#include <fmt/core.h>

namespace datasets::download {

std::string unpredictable_hex() {
  std::random_device entropy;
  const unsigned high = entropy();
  const unsigned low = entropy();
  return fmt::format("{:08x}{:08x}", high, low);
}

}  // namespace datasets::download
