// `recordings transfer`: the import request of an edge recording and its confirmation.
#include "commands/recordings/commands.h"

#include "cli/message.h"

namespace recordings {

cli::Outcome RecordingTransferArgs::run(const cli::Context& ctx) const {
  return transfer_outcome(id, transfer_recording(ctx.client(), id));
}

cli::Outcome transfer_outcome(const std::string& id, const qv::Result<TransferResponse, api::ApiError>& result) {
  if (!result) return cli::failure_for("recording", id, "Failed to transfer edge recording", result.error());
  // The reply's id and status are the server's: the confirmation keeps them from steering the terminal.
  const std::string& shown = result->id ? *result->id : id;
  if (!result->import_status) return cli::confirmation("Transfer request accepted: {}", shown);
  const std::string& status = *result->import_status;
  std::string_view label = "Recording transfer status";
  if (status == "pending" || status == "importing") label = "Transfer request accepted";
  if (status == "complete") label = "Recording already available at its Primary Site";
  return cli::confirmation("{}: {} (importStatus: {})", label, shown, status);
}

}  // namespace recordings
