// The quick check of a recording file before it is uploaded.
#pragma once

#include <string>

#include "base/result.h"

namespace qv {
class FileSystem;  // base/file_system.h
}  // namespace qv

namespace upload {

// Accepts a file that begins and ends with the MCAP magic or begins with the ROS 1 bag 2.0 magic;
// reads only those bytes, through `fs`. The failure is the text to show.
qv::Result<void, std::string> validate(qv::FileSystem& fs, const std::string& path);

}  // namespace upload
