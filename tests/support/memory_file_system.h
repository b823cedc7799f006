// An in-memory qv::FileSystem for tests: directories, files and pipes held in a map, with modes,
// and any operation made to fail on demand with the error code a real file system would give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_system.h"

namespace qvtest {

class MemoryFileSystem final : public qv::FileSystem {
 public:
  enum class Op {
    create_directory,
    create_new,
    open_read,
    open_content,
    rename,
    remove,
    remove_all,
    list,
    stat,
    read,
    write,
    close,
    set_mode,
    open_update,
    truncate
  };

  // "/" and "." exist from the start; relative paths live under ".".
  MemoryFileSystem();

  qv::Result<void, std::error_code> create_directory(const std::filesystem::path& p, std::uint16_t mode) override;
  qv::Result<std::unique_ptr<qv::File>, std::error_code> create_new(const std::filesystem::path& p,
                                                                    std::uint16_t mode) override;
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_read(const std::filesystem::path& p) override;
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_content(const std::filesystem::path& p) override;
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_update(const std::filesystem::path& p) override;
  qv::Result<void, std::error_code> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  qv::Result<void, std::error_code> remove(const std::filesystem::path& p) override;
  qv::Result<void, std::error_code> remove_all(const std::filesystem::path& p) override;
  qv::Result<std::vector<std::string>, std::error_code> list(const std::filesystem::path& dir) override;
  qv::Result<qv::FileStatus, std::error_code> stat(const std::filesystem::path& p) override;
  long process_id() override { return pid_; }

  // Makes `op` fail with `err` on every path whose normalized text contains `name_part` (every
  // path when empty), from the `after`-th matching call on (0: the first). For writes, `after`
  // counts bytes: a write that would take the file past that many bytes fails.
  void fail(Op op, std::string name_part, std::errc err, std::uint64_t after = 0);
  void clear_failures();

  void set_process_id(long pid) { pid_ = pid; }
  // Creates a file (and its missing parent directories) holding `content`.
  void put(const std::filesystem::path& p, std::string content, std::uint16_t mode = 0644);
  // Creates a FIFO (as /dev/stdin or a `<(…)` pipe would be): open_read refuses it as the real
  // file system does; through open_content its writer gives `content` once and goes. Without
  // content no writer ever comes: a read waits until its interrupt ends the wait.
  void put_pipe(const std::filesystem::path& p, std::optional<std::string> content);
  void make_directories(const std::filesystem::path& p, std::uint16_t mode = 0755);
  // The content of a file, absent when there is no file of that name.
  std::optional<std::string> content(const std::filesystem::path& p) const;
  // Every name held (files and directories, "/" and "." excluded), normalized, sorted.
  std::vector<std::string> entries() const;

  struct Node {
    qv::FileKind kind = qv::FileKind::file;
    std::uint16_t mode = 0;
    std::shared_ptr<std::vector<std::uint8_t>> data;
    bool pipe = false;    // a FIFO (kind other): `data` is what its writer has yet to give
    bool writer = false;  // a pipe whose writer comes
  };
  struct Rule {
    Op op;
    std::string name_part;
    std::errc err;
    std::uint64_t after;
    std::uint64_t seen = 0;
  };

  // Used by the open files: sets a held name's permission bits.
  void set_mode(const std::string& key, std::uint16_t mode);
  // Used by the open files: the error for this call, if a rule says so.
  std::optional<std::error_code> fault(Op op, const std::string& path, std::uint64_t size_after = 0);

 private:
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_regular(const std::filesystem::path& p, Op op,
                                                                      bool writable);
  static std::string key(const std::filesystem::path& p);
  static std::string parent_of(const std::string& k);
  std::optional<std::error_code> check_parent(const std::string& k) const;

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::vector<Rule> rules_;
  long pid_ = 4242;
};

}  // namespace qvtest
