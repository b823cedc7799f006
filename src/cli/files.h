// Files a command reads by name: the whole file through the context's file seam, with a size
// limit, and a JSON file read into a free value.
//
//   d.file_positional("FILE", file, "JSON file with the edits");
//   auto doc = cli::read_json_file(ctx, file, 64 << 20);
//   if (!doc && doc.error().kind != cli::FileReadError::Kind::json) return cli::read_failure(file, doc.error());
//
// These read a file the user names for its content (a policy, layout data, a bulk edit): besides a
// regular file, a FIFO or a device such as /dev/stdin, so that `<(jq …)` and `… | quorvane … /dev/stdin`
// work. Such a file is read to its end, never past `max_bytes`, and a wait for its writer ends at
// Ctrl-C. What the program finds by itself, or must size before sending, reads through the seam's
// regular-only open_read instead (qv::file_error_text words its refusal). Either way, the name of a
// descriptor the program was not started with is no file ("No such file or directory"): such a
// descriptor is one of the program's own (a pipe it waits on), never the caller's.
//
// The options naming a file (cli::Declare::file, cli::Declare::file_positional) take the value
// as raw bytes: a file name need not be UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "api/cancel.h"
#include "base/file_system.h"
#include "base/result.h"
#include "cli/outcome.h"
#include "json/value.h"

namespace cli {

struct Context;

// The context's Ctrl-C token as the file seam's interrupt (a wait for a pipe's writer, or for a
// FIFO's reader). Made before the file is opened: a token sees only the interrupts that come
// after it.
class CtrlCInterrupt final : public qv::WaitInterrupt {
 public:
  explicit CtrlCInterrupt(const Context& ctx);
  bool interrupted() const override;
  std::array<int, 2> wake_fds() const override;
  void drain() const override;

 private:
  const api::CancellationToken token_;
};

struct FileReadError {
  enum class Kind { io, json, cancelled } kind;
  // io: the operating system's text ("No such file or directory (os error 2)", "Is a directory
  // (os error 21)", over the limit "File too large (os error 27)"); json: the JSON reader's text
  // (with its line and column); cancelled (Ctrl-C while waiting for a pipe's writer): empty.
  std::string message;
};

// The whole content of the file (kinds io and cancelled).
qv::Result<std::string, FileReadError> read_file(const Context& ctx, const std::string& path, std::size_t max_bytes);

// The file read by read_file and parsed as one JSON value (the last of repeated keys kept) to be
// passed on as it is: a number beyond a double's range is kept as written, and the value nests at
// most `max_nesting` levels (one less for a value that a reply reads back inside a record of its own).
qv::Result<json::Any, FileReadError> read_json_file(const Context& ctx, const std::string& path, std::size_t max_bytes,
                                                    int max_nesting = json::kMaxNesting);

// What a command answers to a failed read of kind io or cancelled: "Failed to read {path}:
// {message}" (exit 1), or the Ctrl-C outcome (exit 130, nothing printed).
Outcome read_failure(const std::string& path, const FileReadError& error);

}  // namespace cli
