// Files a command reads by name: the whole file through the context's file seam, never blocking
// on a FIFO nor reading a device without end, and a JSON file read into a free value.
//
//   d.file_positional("FILE", file, "JSON file with the edits");
//   auto doc = cli::read_json_file(ctx, file, 64 << 20);
//   if (!doc) return cli::Outcome::failure(...doc.error().message...);
//
// The options naming a file (cli::Declare::file, cli::Declare::file_positional) take the value
// as raw bytes: a file name need not be UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"
#include "json/value.h"

namespace cli {

struct Context;

// The whole file; the error is the operating system's text ("No such file or directory (os
// error 2)"). Opens without blocking and takes a regular file only: a FIFO, a device or a link
// to one fails at once ("Invalid argument (os error 22)"), a directory with "Is a directory (os
// error 21)", and a file over `max_bytes` with "File too large (os error 27)".
qv::Result<std::string, std::string> read_file(const Context& ctx, const std::string& path,
                                               std::size_t max_bytes);

struct JsonFileError {
  enum class Kind { io, json } kind;
  // io: read_file's text; json: the JSON reader's text (with its line and column).
  std::string message;
};

// The file read by read_file and parsed as one JSON value (the last of repeated keys kept).
qv::Result<json::Any, JsonFileError> read_json_file(const Context& ctx, const std::string& path,
                                                    std::size_t max_bytes);

}  // namespace cli
