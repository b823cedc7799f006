// The group's requests to the platform: a page of recordings, and the transfer of one.
#include "commands/recordings/commands.h"

#include "records/empty_request.h"

namespace recordings {

qv::Result<std::vector<Recording>, api::ApiError> list_recordings(const api::QuorvaneClient& client,
                                                                  const RecordingListQuery& query) {
  return client.get<std::vector<Recording>>("/v1/recordings", query);
}

qv::Result<TransferResponse, api::ApiError> transfer_recording(const api::QuorvaneClient& client,
                                                               const std::string& id) {
  return client.post<TransferResponse>(recording_path(id) + "/import", records::EmptyRequest{});
}

}  // namespace recordings
