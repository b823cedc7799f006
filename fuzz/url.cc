// Feeds arbitrary bytes to the URL parser, alone and against a base; a parsed special URL must
// serialize to text that parses to the same serialization.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const url::Url base = *url::Url::parse("https://api.example.com/prefix/");
  for (auto r : {url::Url::parse(text), url::Url::parse(text, base)}) {
    if (!r.ok()) {
      (void)url::error_text(r.error());
      continue;
    }
    std::string href = r->href();
    (void)r->origin();
    (void)url::is_loopback_host(*r);
    if (!r->is_special()) continue;
    auto again = url::Url::parse(href);
    if (!again.ok() || again->href() != href) std::abort();
  }
  (void)url::encode_path_segment(text);
  return 0;
}
