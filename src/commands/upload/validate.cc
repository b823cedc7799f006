#include "commands/upload/validate.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/file_system.h"
#include "base/os_error.h"
#include "format/error.h"
#include "format/magic.h"
#include "format/mcap_records.h"
#include "output.h"

namespace upload {

namespace {

// Exactly n bytes at `offset`; fewer is an unexpected end of file.
std::error_code read_exact(qv::File& file, std::uint64_t offset, uint8_t* dst, size_t n) {
  auto got = file.read_at(offset, dst, n);
  if (!got) return got.error();
  if (*got < n) return format::unexpected_eof();
  return {};
}

std::string io_text(const std::error_code& code) { return format::Error::io(code).text(); }

std::string magic_text(const std::error_code& code) { return format::magic_read_error(code).text(); }

}  // namespace

qv::Result<void, std::string> validate(qv::FileSystem& fs, const std::string& path) {
  auto opened = fs.open_read(path);
  if (!opened) {
    // The file is sent with its size announced first: a FIFO or a device is refused in plain
    // words, and a directory fails where reading the magic would.
    const std::error_code e = opened.error();
    if (e == qv::FileErrc::not_regular_file) {
      return qv::fail(qv::file_error_text(output::escape_terminal_text(path), e));
    }
    if (e == std::errc::is_a_directory) return qv::fail(magic_text(e));
    return qv::fail(qv::os_error_text(e));
  }
  qv::File& file = **opened;

  uint8_t head[13];
  if (auto e = read_exact(file, 0, head, 8)) return qv::fail(magic_text(e));
  if (std::memcmp(head, format::kMcapMagic, 8) == 0) {
    auto size = file.size();
    if (!size) return qv::fail(io_text(size.error()));
    uint8_t tail[8];
    if (auto e = read_exact(file, *size - 8, tail, 8)) return qv::fail(io_text(e));
    if (std::memcmp(tail, format::kMcapMagic, 8) == 0) return {};
    return qv::fail(format::Error::truncated_mcap().text());
  }
  if (auto e = read_exact(file, 0, head, 13)) return qv::fail(magic_text(e));
  if (std::memcmp(head, format::kRosbagMagic, 13) == 0) return {};
  return qv::fail(format::Error::bad_magic().text());
}

}  // namespace upload
