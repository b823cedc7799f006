// The free JSON value together with its library, for code that builds or walks one in depth.
#pragma once

#include <nlohmann/json.hpp>

#include "json/value.h"
