// The `attachments` commands: list, get and download (the bytes streamed to standard output), and the factory.
#include "commands/attachments/commands.h"

#include <vector>

#include "api/client.h"
#include "api/stream.h"
#include "cli/transfer.h"

namespace attachments {

void AttachmentGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("ATTACHMENT_ID", attachment_id, "");
}

cli::Outcome AttachmentGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Attachment>(attachment_path(attachment_id));
  if (!r) return cli::failure_for("attachment", attachment_id, "Failed to get attachment", r.error());
  return records::format_record(*r, format.format);
}

void AttachmentListArgs::declare(cli::Declare& d) {
  AttachmentListQuery& q = query;
  d.format(format);
  d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.limit(q.limit);
  d.offset(q.offset, "Number of items to skip before returning the results");
  d.project_id(project_id);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  d.text("--site-id", q.site_id, "SITE_ID", "Primary site ID", cli::parse_id);
  cli::Arg sort_by = d.sort_by(q.sort_by, "Field to sort attachments by: logTime");
  d.sort_order(q.sort_order).needs(sort_by);
}

cli::Outcome AttachmentListArgs::run(const cli::Context& ctx) const {
  AttachmentListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<Attachment>>("/v1/recording-attachments", q);
  if (!r) return cli::failure("Failed to list attachments", r.error());
  return records::format_offset_page(*r, format.format, q.limit);
}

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

std::unique_ptr<cli::CommandGroup> cli::make_attachments_group() {
  using namespace attachments;
  return cli::group<AttachmentDownloadArgs, AttachmentGetArgs, AttachmentListArgs>();
}
