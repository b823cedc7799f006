// Reads a large layout data file, sends it and reads a reply that echoes it, in a child process
// limited to eight times the file's size beyond what it held before: free values read from text
// are held as their text, not as a tree of tens of bytes a value. Built without AddressSanitizer,
// which cannot run under such a limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "commands/layouts/commands.h"
#include "commands/layouts/records.h"
#include "json/record.h"
#include "limited_child.h"
#include "output.h"
#include "support/command_harness.h"

namespace {

constexpr std::string_view kBodyStart = R"({"name":"n","permission":"ORG_WRITE","data":)";
// The reply to the add, which the JSON output shows as it came.
constexpr std::string_view kReplyStart =
    R"({"id":"l1","name":"n","createdAt":"c","updatedAt":"u","permission":"ORG_WRITE","data":)";

// {"a":[0,0,…]} of about `size` bytes, written without being held.
std::size_t write_zeros(const std::string& path, std::size_t size) {
  std::ofstream f(path, std::ios::binary);
  const std::string chunk = [] {
    std::string c;
    for (int k = 0; k < (1 << 16); ++k) c += ",0";
    return c;
  }();
  f << R"({"a":[0)";
  std::size_t written = 7;
  while (written + chunk.size() + 2 <= size) {
    f << chunk;
    written += chunk.size();
  }
  f << "]}";
  return written + 2;
}

// Whether `text` is {"a":[0,0,…]} with `zeros` zeros.
bool is_zeros(std::string_view text, std::size_t zeros) {
  if (text.size() != 2 * zeros + 7 || text.substr(0, 7) != R"({"a":[0)" || text.substr(text.size() - 2) != "]}") {
    return false;
  }
  for (std::size_t k = 7; k + 2 < text.size(); k += 2) {
    if (text[k] != ',' || text[k + 1] != '0') return false;
  }
  return true;
}

// What `layouts add --data` holds: the file's data, the request body, the reply that echoes the
// data and the layout read from it; then, as `layouts get --include-data` holds them, that reply,
// the layout and its JSON output. 0 when every byte sent and shown is as the file has it.
int add_and_show(const cli::Context& ctx, const std::string& path, std::size_t zeros) {
  auto data = layouts::read_layout_data(ctx, path);
  if (!data) {
    std::fprintf(stderr, "%s", data.error().stderr_text.c_str());
    return 2;
  }
  std::optional<layouts::CreateLayoutRequest> request(std::in_place);
  request->name = "n";
  request->permission = "ORG_WRITE";
  request->data = std::move(data).value();
  auto body = json::encode(*request);
  if (!body) return 3;
  const std::string_view sent(*body);
  const std::string_view sent_data = sent.substr(kBodyStart.size(), sent.size() - kBodyStart.size() - 2);
  if (sent.substr(0, kBodyStart.size()) != kBodyStart || sent.substr(sent.size() - 2) != "}\n" ||
      !is_zeros(sent_data, zeros)) {
    return 4;
  }
  std::string reply;
  reply.reserve(kReplyStart.size() + sent_data.size() + 1);
  reply.append(kReplyStart).append(sent_data).append("}");
  auto layout = json::from_text<layouts::Layout>(reply);
  if (!layout || !layout->data) return 5;
  request.reset();
  body = std::string();

  std::string shown;
  if (!output::render_json(shown, *layout)) return 6;
  const std::string_view s(shown);
  if (s.substr(0, kReplyStart.size()) != kReplyStart || s.substr(s.size() - 3) != "}}\n" ||
      !is_zeros(s.substr(kReplyStart.size(), s.size() - kReplyStart.size() - 2), zeros)) {
    return 7;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "%zu bytes: peak resident size %ld MiB\n", 2 * zeros + 7, usage.ru_maxrss >> 10);
  return 0;
}

TEST(LayoutDataMemoryLimit, ALargeDataFileIsHeldAsItsText) {
  qvtest::CommandHarness h;
  qvtest::HarnessContext c(h);
  for (std::size_t mib : {48, 64}) {
    const std::string path = h.home.file("data.json");
    const std::size_t size = write_zeros(path, mib << 20);
    const std::size_t zeros = (size - 7) / 2;
    qvtest::run_limited(
        [&] {
          try {
            return add_and_show(c.ctx(), path, zeros);
          } catch (const std::bad_alloc&) {
            return 9;  // over the limit
          }
        },
        8 * static_cast<std::uint64_t>(size));
  }
}

}  // namespace
