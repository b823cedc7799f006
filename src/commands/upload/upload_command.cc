// The `upload` command's subtree: its options, the file positional, and the handler.
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "cli/context.h"
#include "cli/group.h"
#include "commands/upload/commands.h"
#include "commands/upload/upload.h"

namespace cli {
namespace {

// Binds the options directly to the fields of args_, so the group has to stay alive from add_to
// through the parse to run. The order is add_to, parse, finish, run.
class UploadGroup final : public CommandGroup {
 public:
  void add_to(CLI::App& cmd) override {
    add_text_option(cmd, "--device-id", args_.device_id, "DEVICE_ID", "Device ID", parse_id);
    add_text_option(cmd, "--device-name", args_.device_name, "DEVICE_NAME", "Device name", parse_non_blank);
    add_text_option(cmd, "--key", args_.key, "KEY", "Recording key", parse_non_blank);
    // Uses parse_trimmed where the other names use parse_non_blank, because an empty value has a
    // meaning here: it bypasses the default project and must get through the parser.
    marks_project_scope(add_text_option(cmd, "--project-id", args_.project_id, "PROJECT_ID",
                    "Project ID (defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved default_project_id; "
                    "--project-id= bypasses defaults)",
                    parse_trimmed));
    CLI::Option* session_id =
        add_text_option(cmd, "--session-id", args_.session_id, "SESSION_ID", "Session ID", parse_id);
    CLI::Option* session_key = add_text_option(cmd, "--session-key", args_.session_key, "SESSION_KEY",
                                               "Session key (cannot be combined with --session-id)",
                                               parse_non_blank);
    session_id->excludes(session_key);
    session_key->excludes(session_id);
    // Checked in finish() so that a missing file reads the same as the other required arguments.
    file_ = required_after_parse(completes_as_path(add_text_positional(cmd, "FILE", args_.file, "")));
  }

  // Needs add_to to have run, since file_ is null until then, and the parse to be over, since the
  // count is taken from its result.
  std::optional<std::string> finish(const CLI::App&) override {
    if (file_->count() == 0) return std::string("the following required argument was not provided: file");
    return std::nullopt;
  }

  Outcome run(const Context& ctx) override { return upload::upload_file(ctx, args_); }

  ProjectScope project_scope() const override { return {args_.project_id, false, false}; }

 private:
  // Its file_option member stays null in this class; whether FILE was given is read from file_
  // instead.
  UploadArgs args_;
  CLI::Option* file_ = nullptr;
};

}  // namespace

std::unique_ptr<CommandGroup> make_upload_group() { return std::make_unique<UploadGroup>(); }

}  // namespace cli
