// Error bodies, Retry-After values and cursor headers come from the server: none may crash the
// readers, and every text stays valid.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/client.h"
#include "api/error.h"
#include "api/exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  for (std::uint16_t status : {403, 404, 409, 500}) {
    api::ApiError e = api::api_error_from_response(status, body);
    std::string text = e.text();
    (void)e.is_not_found_for(body);
    (void)text;
  }
  (void)api::retry_after({{"Retry-After", body}});
  (void)api::pagination_cursor({{"qv-pagination-next-cursor", body}}, api::kPaginationCursorHeader);
  return 0;
}
