// What a command returns (base/outcome.h), under the kit's name.
#pragma once

#include "base/outcome.h"

namespace cli {

using Outcome = qv::Outcome;

}  // namespace cli
