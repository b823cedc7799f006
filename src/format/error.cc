#include "format/error.h"

namespace format {

std::string Error::text() const {
  switch (kind_) {
    case Kind::BadMagic:
      return "magic bytes do not match bag or mcap format";
    case Kind::TruncatedMcap:
      return "truncated mcap file";
    case Kind::UnsupportedCompression:
      return "unsupported rosbag compression: " + payload_;
    case Kind::Message:
    case Kind::Io:
      return payload_;
  }
  return payload_;
}

}  // namespace format
