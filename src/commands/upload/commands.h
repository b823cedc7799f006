// The `upload` command: checks a recording file's magic, asks the platform for a signed link and
// sends the file to it with a progress line; Ctrl-C ends it with exit code 130 and no message.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/upload.h"
#include "cli/group.h"
#include "cli/kit.h"

namespace cli {

// The command's options; absent when not given.
struct UploadArgs {
  static constexpr CommandInfo command{"upload", ""};

  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> key;
  std::optional<std::string> project_id;  // an explicit empty value bypasses the default project
  std::optional<std::string> session_id;
  std::optional<std::string> session_key;
  std::string file;
  // The FILE positional, whose absence check() reports.
  const CLI::Option* file_option = nullptr;

  void declare(Declare& d);
  std::optional<std::string> check() const;
  Outcome run(const Context& ctx) const;
};

// The command, for its row of the registry.
std::unique_ptr<CommandGroup> make_upload_group();

}  // namespace cli

namespace upload {

// The last component of `path` as text: empty when there is none or it is not valid UTF-8.
std::string file_name(const std::string& path);

// The request for `args` with the project already chosen.
api::UploadRequest upload_request(const cli::UploadArgs& args, std::string project_id);

// Runs the whole command: every message goes to standard error, standard output stays empty.
cli::Outcome upload_file(const cli::Context& ctx, const cli::UploadArgs& args);

}  // namespace upload
