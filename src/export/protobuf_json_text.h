// The value texts of the protobuf JSON mapping, shared by the reflection walk and the wire writer
// so that both write the same bytes.
#pragma once

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/record.h"

namespace export_::pbtext {

inline void append_integer(std::string& out, auto v) {
  char buf[24];
  out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

inline void append_quoted_integer(std::string& out, auto v) {
  out.push_back('"');
  append_integer(out, v);
  out.push_back('"');
}

inline void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  } else {
    json::append_double(out, v);
  }
}

inline void append_string(std::string& out, std::string_view s) { json::Writer(out).string(s); }

// `width` decimal digits of v, zero-padded (v < 10^width).
inline void append_digits(std::string& out, std::uint32_t v, int width) {
  char buf[10];
  for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = static_cast<char>('0' + v % 10);
  out.append(buf, static_cast<std::size_t>(width));
}

// "", ".500", ".000001", ".000000001": as few groups of three digits as the value needs.
inline void append_nanos_fraction(std::string& out, std::int32_t nanos) {
  if (nanos == 0) return;
  out.push_back('.');
  const auto n = static_cast<std::uint32_t>(nanos);
  if (n % 1000000 == 0) {
    append_digits(out, n / 1000000, 3);
  } else if (n % 1000 == 0) {
    append_digits(out, n / 1000, 6);
  } else {
    append_digits(out, n, 9);
  }
}

// The text of a Timestamp (without quotes); false, with nothing written, when it is out of range.
inline bool append_timestamp(std::string& out, std::int64_t seconds, std::int32_t nanos) {
  if (seconds < -62135596800 || seconds > 253402300799 || nanos < 0 || nanos > 999999999) return false;
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_seconds{std::chrono::seconds(seconds)});
  const year_month_day ymd{day};
  const auto of_day =
      static_cast<std::uint32_t>(seconds - duration_cast<std::chrono::seconds>(day.time_since_epoch()).count());
  append_digits(out, static_cast<std::uint32_t>(static_cast<int>(ymd.year())), 4);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out.push_back('T');
  append_digits(out, of_day / 3600, 2);
  out.push_back(':');
  append_digits(out, of_day / 60 % 60, 2);
  out.push_back(':');
  append_digits(out, of_day % 60, 2);
  append_nanos_fraction(out, nanos);
  out.push_back('Z');
  return true;
}

// The text of a Duration (without quotes); false, with nothing written, when it is out of range.
inline bool append_duration(std::string& out, std::int64_t seconds, std::int32_t nanos) {
  if (seconds < -315576000000 || seconds > 315576000000 || nanos < -999999999 || nanos > 999999999 ||
      (seconds > 0 && nanos < 0) || (seconds < 0 && nanos > 0)) {
    return false;
  }
  if (seconds < 0 || nanos < 0) out.push_back('-');
  append_integer(out, seconds < 0 ? -seconds : seconds);
  append_nanos_fraction(out, nanos < 0 ? -nanos : nanos);
  out.push_back('s');
  return true;
}

}  // namespace export_::pbtext
