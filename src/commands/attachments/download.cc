// `attachments download`: an attachment's bytes streamed to standard output.
#include "api/client.h"
#include "api/stream.h"
#include "cli/transfer.h"
#include "commands/attachments/commands.h"

namespace attachments {

void AttachmentDownloadArgs::declare(cli::Declare& d) { d.positional("ATTACHMENT_ID", attachment_id, ""); }

cli::Outcome AttachmentDownloadArgs::run(const cli::Context& ctx) const {
  // Before any token or request: binary bytes must not reach a terminal.
  if (ctx.out.is_terminal()) {
    return cli::refusal("Binary output may screw up your terminal. Please redirect to a pipe or file.");
  }
  api::CancellationToken token = ctx.ctrl_c_token();
  auto stream = ctx.client().attachment_with_cancellation(attachment_id, token);
  auto failed = [](const api::ApiError& e) {
    if (e.kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
    return cli::failure("Failed to fetch attachment", e);
  };
  if (!stream) return failed(stream.error());
  // Written bytes stay written, also when a later chunk fails or Ctrl-C ends the transfer.
  if (auto drained = cli::drain_to_output(ctx, *stream); !drained) return failed(drained.error());
  return cli::Outcome::success();
}

}  // namespace attachments
