// Fuzzes the ROS 1 decoder: arbitrary definitions with arbitrary data, and arbitrary data against
// definitions that cover every built-in type, nested and self-referring types and all array forms.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/ros1_json.h"

namespace {

constexpr std::string_view kDefinitions[] = {
    "Header header\nfloat64[4] q\nfloat64[9] cov\nuint8[] data\nstring[] names\nduration d\n"
    "MSG: std_msgs/Header\nuint32 seq\ntime stamp\nstring frame_id\n",
    "bool b\nint8 i8\nuint8 u8\nbyte by\nchar ch\nint16 i16\nuint16 u16\nint32 i32\nuint32 u32\nint64 i64\n"
    "uint64 u64\nfloat32 f32\nfloat64 f64\nstring s\ntime t\nduration d\nchar[3] c3\nbool[] bs\n",
    "Tree root\nMSG: pkg/Tree\nint8 v\nTree[] kids\nLeaf[2] leaves\nMSG: pkg/Leaf\nstring name\nEmpty e\n"
    "MSG: pkg/Empty\nint32 C=1\n",
    "Empty[] e\nEmpty[3] f\nMSG: pkg/Empty\n# nothing\n",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::span<const uint8_t> rest(data + 1, size - 1);
  if (mode < 128) {
    // The first two bytes of the rest give the length of the definition; the remainder is data.
    if (rest.size() < 2) return 0;
    const size_t n = std::min<size_t>(rest[0] | (size_t{rest[1]} << 8), rest.size() - 2);
    auto decoder = format::Ros1Decoder::create("pkg", rest.subspan(2, n));
    if (decoder) (void)decoder->transcode_json(rest.subspan(2 + n));
    return 0;
  }
  const std::string_view def = kDefinitions[mode % std::size(kDefinitions)];
  format::Ros1DecoderCache cache;
  format::Schema schema{1, "pkg/Fuzz", "ros1msg", {def.begin(), def.end()}};
  format::JsonText out;
  (void)cache.decode_json_into(schema, rest, out);
  return 0;
}
