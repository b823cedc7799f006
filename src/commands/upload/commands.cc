// The `upload` command's arguments: its options and the file positional.
#include "commands/upload/commands.h"
#include "commands/upload/upload.h"

namespace cli {

void UploadArgs::declare(Declare& d) {
  d.text("--device-id", device_id, "DEVICE_ID", "Device ID", parse_id);
  d.text("--device-name", device_name, "DEVICE_NAME", "Device name", parse_non_blank);
  d.text("--key", key, "KEY", "Recording key", parse_non_blank);
  d.project_id(project_id);
  Arg id = d.text("--session-id", session_id, "SESSION_ID", "Session ID", parse_id);
  Arg session = d.text("--session-key", session_key, "SESSION_KEY",
                       "Session key (cannot be combined with --session-id)", parse_non_blank);
  id.excludes(session);
  // Checked after the parse so that a missing file reads the same as the other required arguments.
  file_option = d.file_positional("FILE", file, "").required_after_parse().option();
}

std::optional<std::string> UploadArgs::check() const {
  if (file_option != nullptr && !was_given(file_option)) {
    return std::string("the following required argument was not provided: file");
  }
  return std::nullopt;
}

Outcome UploadArgs::run(const Context& ctx) const { return upload::upload_file(ctx, *this); }

std::unique_ptr<CommandGroup> make_upload_group() { return command<UploadArgs>(); }

}  // namespace cli
