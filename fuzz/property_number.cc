// Any bytes as the value text of a "number" custom property: an accepted text is finite and is the
// double the C library reads from the same text; its JSON kind agrees with its value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "json/any.h"
#include "properties/custom_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto number = custom_properties::number_value(text);
  if (!number) return 0;
  const nlohmann::json* value = &number->library();
  char* end = nullptr;
  const double expected = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) __builtin_trap();  // accepted more than a decimal number
  if (value->is_number_unsigned()) {
    if (static_cast<double>(value->get<std::uint64_t>()) != expected) __builtin_trap();
  } else if (value->is_number_integer()) {
    if (value->get<std::int64_t>() >= 0 || static_cast<double>(value->get<std::int64_t>()) != expected)
      __builtin_trap();
  } else {
    const double got = value->get<double>();
    if (!std::isfinite(got)) __builtin_trap();
    if (std::memcmp(&got, &expected, sizeof got) != 0) __builtin_trap();  // -0 keeps its sign
  }
  return 0;
}
