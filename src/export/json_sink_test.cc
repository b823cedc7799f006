/*
 * Feeds a JsonSink hand-serialized ROS 1 messages and compares its whole output with text put
 * together independently. `Ser` builds the wire bytes, `Image` gives one picture both as bytes and
 * as expected JSON, and `line` wraps the data in the fields around it. Large, small and broken
 * messages alternate through one sink, so anything left in its reused buffers would show up in a
 * later line.
 */
#include "export/json_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/io.h"

namespace export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A nested type is defined after the main one in a ROS 1 definition, behind a line of equal signs
// and its `MSG:` name; both definitions below append this block.
constexpr std::string_view kHeader =
    "================================================================================\n"
    "MSG: std_msgs/Header\nuint32 seq\ntime stamp\nstring frame_id\n";

const std::string kImage = std::string(
                               "Header header\nuint32 height\nuint32 width\nstring encoding\nuint8 is_bigendian\n"
                               "uint32 step\nuint8[] data\n") +
                           std::string(kHeader);

// `FLOAT32 = 7` is a constant, so it takes no bytes in the message and has no key in the JSON;
// only the four fields after it do.
const std::string kCloud =
    std::string(
        "Header header\nuint32 height\nuint32 width\nPointField[] fields\nbool is_bigendian\nuint32 point_step\n"
        "uint32 row_step\nuint8[] data\nbool is_dense\n") +
    std::string(kHeader) +
    "================================================================================\n"
    "MSG: sensor_msgs/PointField\nuint8 FLOAT32 = 7\nstring name\nuint32 offset\nuint8 datatype\nuint32 count\n";

// Little-endian pieces of a serialized message.
struct Ser {
  Bytes b;
  template <typename T>
  Ser& put(T v) {
    // The bytes are copied in the host's own order, so they are little-endian only on a
    // little-endian machine.
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
    return *this;
  }
  Ser& str(std::string_view s) {
    // ROS 1 puts a 32-bit length before strings and variable arrays alike, with no terminator: `x`
    // becomes 01 00 00 00 78.
    put(static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Ser& bytes(const Bytes& d) {
    put(static_cast<std::uint32_t>(d.size()));
    b.insert(b.end(), d.begin(), d.end());
    return *this;
  }
  Ser& header(std::uint32_t seq, std::string_view frame) {
    // The stamp is 1700000000 seconds and 5 nanoseconds, which the expected JSON shows as
    // 1700000000.000000005.
    return put(seq).put<std::uint32_t>(1700000000).put<std::uint32_t>(5).str(frame);
  }
};

// The same seed gives the same bytes on each run, since the unsigned arithmetic wraps modulo 2^32.
// The top byte is taken because the low bits of such a generator repeat quickly.
Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

// Three bytes to four characters, one at a time, as a reference for the program's vector encoder.
std::string base64(const Bytes& d) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < d.size(); i += 3) {
    // Missing bytes of the last group count as zero and their characters become `=`. The single
    // byte 0x4D gives v = 0x4D0000, so indexes 19 and 16, and the text `TQ==`.
    const std::uint32_t v = (std::uint32_t{d[i]} << 16) | (i + 1 < d.size() ? std::uint32_t{d[i + 1]} << 8 : 0) |
                            (i + 2 < d.size() ? d[i + 2] : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < d.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < d.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

struct Image {
  std::uint32_t seq, height, width;
  Bytes data;
  Bytes wire() const {
    // The order of these calls is the field order of `kImage`, as the wire format carries no
    // names. The chain ends in a member of the temporary, which is copied into the result before
    // the temporary goes away.
    return Ser()
        .header(seq, "camera")
        .put(height)
        .put(width)
        .str("rgb8")
        .put<std::uint8_t>(0)
        .put(width * 3)
        .bytes(data)
        .b;
  }
  std::string json() const {
    // Keys follow the order of the definition, and the step is three bytes per pixel as in `wire`,
    // so 640 pixels give 1920.
    return "{\"header\":{\"seq\":" + std::to_string(seq) +
           ",\"stamp\":1700000000.000000005,\"frame_id\":\"camera\"},\"height\":" + std::to_string(height) +
           ",\"width\":" + std::to_string(width) +
           ",\"encoding\":\"rgb8\",\"is_bigendian\":0,\"step\":" + std::to_string(width * 3) + ",\"data\":\"" +
           base64(data) + "\"}";
  }
};

// The times are fixed to match what `send` passes below: 2000000001 ns is written as 2.000000001,
// always with nine decimals.
std::string line(std::string_view topic, std::uint32_t sequence, std::string_view data) {
  return "{\"topic\":\"" + std::string(topic) + "\",\"sequence\":" + std::to_string(sequence) +
         ",\"log_time\":2.000000001,\"publish_time\":3.000000000,\"data\":" + std::string(data) + "}\n";
}

// Camera images and point clouds are megabytes of Base64 within one line; each line is whole and
// exact, whatever came before it in the sink's reused buffers, a failure in between included.
TEST(JsonSink, LargeMessagesRenderWholeAmongSmallOnes) {
  cli::StringWriter out;
  JsonSink sink(out);
  ASSERT_TRUE(sink.schema({1, "sensor_msgs/Image", "ros1msg", Bytes(kImage.begin(), kImage.end())}).ok());
  ASSERT_TRUE(sink.schema({2, "sensor_msgs/PointCloud2", "ros1msg", Bytes(kCloud.begin(), kCloud.end())}).ok());
  const std::string small_def = "float64 x\nstring s\n";
  ASSERT_TRUE(sink.schema({3, "pkg/Small", "ros1msg", Bytes(small_def.begin(), small_def.end())}).ok());
  ASSERT_TRUE(sink.channel({1, 1, "/camera", "ros1", {}}).ok());
  ASSERT_TRUE(sink.channel({2, 2, "/points", "ros1", {}}).ok());
  ASSERT_TRUE(sink.channel({3, 3, "/small", "ros1", {}}).ok());

  // 640 x 480 x 3 is 921600 bytes, which makes 1228800 Base64 characters without padding.
  const Image big{1, 480, 640, noise(640 * 480 * 3, 1)};
  const Image tiny{2, 1, 2, noise(6, 2)};
  // 19200 points of 16 bytes and two more make 307202 bytes: 102400 full groups and a rest of two,
  // so the text ends in one `=`.
  const Bytes points = noise(19200 * 16 + 2, 3);  // not a whole number of Base64 groups
  Ser cloud;
  // After the header come height 1, width 19200 and the length 2 of the `fields` array, whose two
  // elements follow.
  cloud.header(9, "lidar").put<std::uint32_t>(1).put<std::uint32_t>(19200).put<std::uint32_t>(2);
  cloud.str("x").put<std::uint32_t>(0).put<std::uint8_t>(7).put<std::uint32_t>(1);
  cloud.str("intensity").put<std::uint32_t>(12).put<std::uint8_t>(7).put<std::uint32_t>(1);
  cloud.put<std::uint8_t>(0).put<std::uint32_t>(16).put<std::uint32_t>(307200).bytes(points).put<std::uint8_t>(1);
  const std::string cloud_json =
      "{\"header\":{\"seq\":9,\"stamp\":1700000000.000000005,\"frame_id\":\"lidar\"},\"height\":1,\"width\":19200,"
      "\"fields\":[{\"name\":\"x\",\"offset\":0,\"datatype\":7,\"count\":1},{\"name\":\"intensity\",\"offset\":12,"
      "\"datatype\":7,\"count\":1}],\"is_bigendian\":false,\"point_step\":16,\"row_step\":307200,\"data\":\"" +
      base64(points) + "\",\"is_dense\":true}";
  const Bytes small = Ser().put(0.25).str("s").b;
  // The length before the pixels still says 921600 while only 921599 bytes follow, so decoding
  // fails at the very end of a large message.
  Bytes cut = big.wire();
  cut.resize(cut.size() - 1);

  std::string expected;
  auto send = [&](std::uint16_t channel, std::uint32_t sequence, const Bytes& data) {
    return sink.message({channel, sequence, 2000000001, 3000000000, data});
  };
  ASSERT_TRUE(send(3, 0, small).ok());
  expected += line("/small", 0, "{\"x\":0.25,\"s\":\"s\"}");
  ASSERT_TRUE(send(1, 1, big.wire()).ok());
  expected += line("/camera", 1, big.json());
  ASSERT_TRUE(send(1, 2, tiny.wire()).ok());
  expected += line("/camera", 2, tiny.json());
  ASSERT_TRUE(send(2, 3, cloud.b).ok());
  expected += line("/points", 3, cloud_json);
  auto failed = send(1, 4, cut);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "failed to convert topic /camera (ros1msg) to JSON: unexpected end of file");
  // A small message and then a large one follow the failure, to show that neither the cut image
  // nor its size lingers in the buffers.
  ASSERT_TRUE(send(3, 5, small).ok());
  expected += line("/small", 5, "{\"x\":0.25,\"s\":\"s\"}");
  ASSERT_TRUE(send(1, 6, big.wire()).ok());
  expected += line("/camera", 6, big.json());

  ASSERT_EQ(out.text.size(), expected.size());
  EXPECT_TRUE(out.text == expected) << "the lines differ";  // not printed: megabytes
}

}  // namespace
}  // namespace export_
