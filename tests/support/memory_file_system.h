// An in-memory qv::FileSystem for tests: directories, files, pipes, devices and symbolic links
// held in a map, with modes and owners, and any operation made to fail on demand with the error
// code a real file system would give. Links are followed at the last name only (stat, the opens),
// as the callers resolve the folders on the way themselves, and with no protection for sticky
// folders (as on a machine that has it off), which the callers apply themselves.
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
    truncate,
    read_link,
    open_write,
    open_descriptor,
    link_status
  };

  // The user every node belongs to unless set_owner says otherwise, and whom the fake acts as
  // unless set_user_id says otherwise.
  static constexpr std::uint32_t kUser = 1000;

  // "/" and "." exist from the start; relative paths live under ".", which is no folder under "/":
  // the fake has no current directory to tell (current_directory refuses).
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
  qv::Result<qv::FileStatus, std::error_code> link_status(const std::filesystem::path& p) override;
  std::uint32_t user_id() override { return user_; }
  long process_id() override { return pid_; }
  // The link's target and its owner, from the one node at the name.
  qv::Result<qv::SymbolicLink, std::error_code> read_link(const std::filesystem::path& p) override;
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_write(const std::filesystem::path& p, bool append,
                                                                    const qv::WaitInterrupt& interrupt) override;
  // Opens what is held at /proc/{process id}/fd/{fd} (a device, or a file appended to), EBADF when
  // nothing and EISDIR for a folder; as hold_descriptor says, ENOENT for the program's own and
  // EBADF for one read only.
  qv::Result<std::unique_ptr<qv::File>, std::error_code> open_descriptor(int fd) override;

  // Makes `op` fail with `err` on every path whose normalized text contains `name_part` (every
  // path when empty), from the `after`-th matching call on (0: the first). For writes, `after`
  // counts bytes: a write that would take the file past that many bytes fails.
  void fail(Op op, std::string name_part, std::errc err, std::uint64_t after = 0);
  void clear_failures();

  void set_process_id(long pid) { pid_ = pid; }
  void set_user_id(std::uint32_t uid) { user_ = uid; }
  // Gives the name itself (a link not followed) to another owner, as lchown does.
  void set_owner(const std::filesystem::path& p, std::uint32_t uid);
  // How the program holds descriptor `fd` (a name at /proc/{process id}/fd/{fd}): by default as
  // one it was started with, open for writing.
  enum class Held { started_writable, started_read_only, own };
  void hold_descriptor(int fd, Held how);
  // Creates a file (and its missing parent directories) holding `content`.
  void put(const std::filesystem::path& p, std::string content, std::uint16_t mode = 0644);
  // Creates a FIFO (as /dev/stdin or a `<(…)` pipe would be): open_read refuses it as the real
  // file system does; through open_content its writer gives `content` once and goes. Without
  // content no writer ever comes: a read waits until its interrupt ends the wait.
  void put_pipe(const std::filesystem::path& p, std::optional<std::string> content);
  // Makes the missing directories with `mode` (01777 for a sticky folder anyone may write).
  void make_directories(const std::filesystem::path& p, std::uint16_t mode = 0755);
  // A symbolic link holding `target` (its parent directories made).
  void put_link(const std::filesystem::path& p, std::string target);
  // A device (or a terminal): what is written lands in received(), or fails with `write_error`
  // (ENOSPC for a device of the /dev/full kind).
  struct Device {
    std::optional<std::errc> write_error;
    bool terminal = false;
  };
  void put_device(const std::filesystem::path& p, Device device);
  // A FIFO to write into: with a reader what is written lands in received(); without one, an open
  // for writing waits until its interrupt ends the wait.
  void put_fifo(const std::filesystem::path& p, bool reader);
  // What was written into a device or a FIFO (a file's content for a file); absent when nothing
  // of that name can be written.
  std::optional<std::string> received(const std::filesystem::path& p) const;
  // The target of the link at `p`, absent when `p` is no link.
  std::optional<std::string> link(const std::filesystem::path& p) const;
  // The content of a file, absent when there is no file of that name.
  std::optional<std::string> content(const std::filesystem::path& p) const;
  // Every name held (files and directories, "/" and "." excluded), normalized, sorted.
  std::vector<std::string> entries() const;

  struct Node {
    qv::FileKind kind = qv::FileKind::file;
    std::uint16_t mode = 0;  // with the sticky bit (01000) of a folder
    std::shared_ptr<std::vector<std::uint8_t>> data;
    bool pipe = false;                               // a FIFO (kind other): `data` is what its writer has yet to give
    bool writer = false;                             // a pipe whose writer comes
    bool reader = false;                             // a pipe whose reader has come
    std::optional<std::string> link = std::nullopt;  // a symbolic link (kind other) and what it holds
    std::optional<std::errc> write_error = std::nullopt;  // a device whose writes fail
    bool terminal = false;
    std::uint32_t owner = kUser;
    std::uint64_t id = fresh_id();  // the node's number: a node put anew at a name gets a new one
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
  // `k` with the links at its last name followed (ELOOP past 40); the mutex held.
  qv::Result<std::string, std::error_code> follow(std::string k) const;
  static std::uint64_t fresh_id();
  static qv::FileStatus status_of(const Node& n);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::vector<Rule> rules_;
  std::map<int, Held> held_;
  long pid_ = 4242;
  std::uint32_t user_ = kUser;
};

}  // namespace qvtest
