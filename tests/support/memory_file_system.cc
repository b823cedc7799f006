/*
 * Keeps a file tree in memory, as a map from normalized path to node, so that code using the file
 * interface can run, and be made to fail, without a disk. An operation that can be made to fail
 * asks the fault rules first and locks the map afterwards; the rules take the same mutex, so
 * asking them under the lock would deadlock. Opening a node gives a handle that shares the node's
 * bytes: writes show in the tree at once, and the bytes outlive the removal of the name. Handles
 * refer back to the file system, which must outlive them. The put functions build a tree without
 * asking the rules.
 */
#include "support/memory_file_system.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace qvtest {

namespace {

// The generic category makes these equal to the std::errc values that tests and fault rules use.
std::error_code code(int e) { return std::error_code(e, std::generic_category()); }

// A handle with its own position on bytes shared with the node and with other handles to it.
class MemoryFile final : public qv::File {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string path, std::shared_ptr<std::vector<std::uint8_t>> data, bool writable,
             qv::FileStatus opened)
      : fs_(fs), path_(std::move(path)), data_(std::move(data)), writable_(writable), opened_(opened) {}

  qv::Result<qv::FileStatus, std::error_code> status() override {
    if (closed_) return qv::fail(code(EBADF));
    // The size is the present one; kind, mode, owner and the rest stay as they were at opening.
    qv::FileStatus s = opened_;
    s.size = data_->size();
    return s;
  }

  qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
    auto got = read_at(pos_, dst, n);
    // The position moves only after success. At the end of the data a read gives 0 and stays
    // there.
    if (got) pos_ += *got;
    return got;
  }

  // Shares its position with read(), and leaves it alone when the write fails.
  qv::Result<void, std::error_code> write(const std::uint8_t* src, std::size_t n) override {
    auto r = write_at(pos_, src, n);
    if (r) pos_ += n;
    return r;
  }

  qv::Result<std::size_t, std::error_code> read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
    if (closed_) return qv::fail(code(EBADF));
    if (auto e = fs_.fault(MemoryFileSystem::Op::read, path_)) return qv::fail(*e);
    // Must come before the subtraction below, which would wrap for an offset past the end. With 10
    // bytes held, a read of 5 at offset 8 gives 2, and one at offset 10 gives 0.
    if (offset >= data_->size()) return std::size_t{0};
    std::size_t take = std::min<std::uint64_t>(n, data_->size() - offset);
    if (take > 0) std::memcpy(dst, data_->data() + offset, take);
    return take;
  }

  qv::Result<void, std::error_code> write_at(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override {
    if (closed_ || !writable_) return qv::fail(code(EBADF));
    // The rule is given the end of this write, not the file's size. With a limit of 100, 60 bytes
    // at offset 40 pass and 61 are refused whole, before any byte is stored.
    if (auto e = fs_.fault(MemoryFileSystem::Op::write, path_, offset + n)) return qv::fail(*e);
    // A write past the end fills the gap with zeros: 2 bytes at offset 8 of a 4-byte file make it
    // 10 long, with bytes 4 to 7 zero. A write inside the file never shortens it.
    if (data_->size() < offset + n) data_->resize(offset + n);
    if (n > 0) std::memcpy(data_->data() + offset, src, n);
    return {};
  }

  qv::Result<std::uint64_t, std::error_code> size() override {
    if (closed_) return qv::fail(code(EBADF));
    return static_cast<std::uint64_t>(data_->size());
  }

  // Writes land in the shared bytes directly, so there is nothing to flush and only the handle is
  // checked.
  qv::Result<void, std::error_code> sync() override {
    if (closed_) return qv::fail(code(EBADF));
    return {};
  }

  qv::Result<void, std::error_code> set_mode(std::uint16_t mode) override {
    if (closed_) return qv::fail(code(EBADF));
    if (auto e = fs_.fault(MemoryFileSystem::Op::set_mode, path_)) return qv::fail(*e);
    // The mode belongs to the node, which is found by the path the handle was opened with. This
    // call locks the mutex itself, so it must not be held here.
    fs_.set_mode(path_, mode);
    return {};
  }

  qv::Result<void, std::error_code> truncate(std::uint64_t size) override {
    if (closed_ || !writable_) return qv::fail(code(EBADF));
    if (auto e = fs_.fault(MemoryFileSystem::Op::truncate, path_)) return qv::fail(*e);
    // Drops the tail or adds zeros, and leaves the handle's position where it was.
    data_->resize(size);
    return {};
  }

  qv::Result<void, std::error_code> close() override {
    if (closed_) return qv::fail(code(EBADF));
    // Set before the rule is asked, so a close that is made to fail still ends the handle, and a
    // second close gives EBADF.
    closed_ = true;
    if (auto e = fs_.fault(MemoryFileSystem::Op::close, path_)) return qv::fail(*e);
    return {};
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  bool writable_;
  // Status at opening; status() replaces only its size.
  qv::FileStatus opened_;
  bool closed_ = false;
  std::uint64_t pos_ = 0;
};

// A FIFO's read end: what its writer gives, read once, front to back; with no writer a read
// waits for the interrupt.
class MemoryPipe final : public qv::File {
 public:
  MemoryPipe(MemoryFileSystem& fs, std::string path, std::shared_ptr<std::vector<std::uint8_t>> data, bool writer)
      : fs_(fs), path_(std::move(path)), data_(std::move(data)), writer_(writer) {}

  qv::Result<void, std::error_code> wait_readable(const qv::WaitInterrupt& interrupt) override {
    if (closed_) return qv::fail(code(EBADF));
    // With a writer this returns at once, even when no bytes are left, because the end of input is
    // readable too. `writer_` is fixed at opening, so without one only the interrupt ends the
    // loop.
    while (!writer_) {
      if (interrupt.interrupted()) return qv::fail(code(ECANCELED));
      const std::array<int, 2> wake = interrupt.wake_fds();
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {wake[1], POLLIN, 0}};
      // A wake does not end the wait by itself: the loop goes round and asks interrupted() again.
      // The timeout makes it ask every 200 ms even when no descriptor wakes it.
      if (::poll(fds, 2, 200) > 0) interrupt.drain();
    }
    return {};
  }

  qv::Result<std::size_t, std::error_code> read(std::uint8_t* dst, std::size_t n) override {
    if (closed_) return qv::fail(code(EBADF));
    if (auto e = fs_.fault(MemoryFileSystem::Op::read, path_)) return qv::fail(*e);
    // Without a writer there is neither data nor an end, so this is EAGAIN and not 0.
    if (!writer_) return qv::fail(code(EAGAIN));
    std::size_t take = std::min(n, data_->size());
    if (take > 0) std::memcpy(dst, data_->data(), take);
    // What was read leaves the shared bytes, so a second handle to the same pipe goes on from
    // here. Once they are used up, reads give 0, the end of input.
    data_->erase(data_->begin(), data_->begin() + static_cast<std::ptrdiff_t>(take));
    return take;
  }

  // A pipe has no offsets, hence ESPIPE for any of them.
  qv::Result<std::size_t, std::error_code> read_at(std::uint64_t, std::uint8_t*, std::size_t) override {
    return qv::fail(code(ESPIPE));
  }
  qv::Result<void, std::error_code> write(const std::uint8_t*, std::size_t) override { return qv::fail(code(EBADF)); }
  qv::Result<void, std::error_code> write_at(std::uint64_t, const std::uint8_t*, std::size_t) override {
    return qv::fail(code(EBADF));
  }
  qv::Result<std::uint64_t, std::error_code> size() override {
    if (closed_) return qv::fail(code(EBADF));
    return std::uint64_t{0};
  }
  qv::Result<void, std::error_code> sync() override { return qv::fail(code(EINVAL)); }
  qv::Result<void, std::error_code> close() override {
    if (closed_) return qv::fail(code(EBADF));
    closed_ = true;
    return {};
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  bool writer_;
  bool closed_ = false;
};

// A device, a FIFO with its reader, or a file behind a descriptor, opened for writing: every
// write goes to its end, or fails as the device's writes do.
class MemorySink final : public qv::File {
 public:
  MemorySink(MemoryFileSystem& fs, std::string path, std::shared_ptr<std::vector<std::uint8_t>> data,
             std::optional<std::errc> write_error, bool terminal, qv::FileStatus opened)
      : fs_(fs),
        path_(std::move(path)),
        data_(std::move(data)),
        write_error_(write_error),
        terminal_(terminal),
        opened_(opened) {}

  qv::Result<qv::FileStatus, std::error_code> status() override {
    if (closed_) return qv::fail(code(EBADF));
    // The size in here is also the one at opening; it does not follow the writes.
    return opened_;
  }

  qv::Result<std::size_t, std::error_code> read(std::uint8_t*, std::size_t) override { return qv::fail(code(EBADF)); }
  qv::Result<void, std::error_code> write(const std::uint8_t* src, std::size_t n) override {
    if (closed_) return qv::fail(code(EBADF));
    // An empty write succeeds even on a device whose writes fail.
    if (write_error_ && n > 0) return qv::fail(std::make_error_code(*write_error_));
    // Bytes are only appended, so the size after the write is what the node holds plus `n`,
    // counting what earlier handles wrote.
    if (auto e = fs_.fault(MemoryFileSystem::Op::write, path_, data_->size() + n)) return qv::fail(*e);
    data_->insert(data_->end(), src, src + n);
    return {};
  }
  qv::Result<std::size_t, std::error_code> read_at(std::uint64_t, std::uint8_t*, std::size_t) override {
    return qv::fail(code(ESPIPE));
  }
  qv::Result<void, std::error_code> write_at(std::uint64_t, const std::uint8_t*, std::size_t) override {
    return qv::fail(code(ESPIPE));
  }
  qv::Result<std::uint64_t, std::error_code> size() override { return std::uint64_t{0}; }
  qv::Result<void, std::error_code> sync() override { return qv::fail(code(EINVAL)); }
  qv::Result<void, std::error_code> close() override {
    if (closed_) return qv::fail(code(EBADF));
    closed_ = true;
    if (auto e = fs_.fault(MemoryFileSystem::Op::close, path_)) return qv::fail(*e);
    return {};
  }
  bool is_terminal() const override { return terminal_; }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  std::optional<std::errc> write_error_;
  bool terminal_;
  qv::FileStatus opened_;
  bool closed_ = false;
};

}  // namespace

// The two roots, one for absolute and one for relative paths; "a" and "/a" are different nodes.
// Walks up through parents end at one of them, so both must exist.
MemoryFileSystem::MemoryFileSystem() {
  nodes_["/"] = Node{qv::FileKind::directory, 0755, nullptr};
  nodes_["."] = Node{qv::FileKind::directory, 0755, nullptr};
}

// The one spelling under which a node is stored: "a/./b/../c/" becomes "a/c", and an empty path
// ".". A ".." is resolved in the text alone, without looking at links.
std::string MemoryFileSystem::key(const std::filesystem::path& p) {
  std::string k = p.lexically_normal().string();
  while (k.size() > 1 && k.back() == '/') k.pop_back();
  if (k.empty()) k = ".";
  return k;
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". Each root is its own parent.
std::string MemoryFileSystem::parent_of(const std::string& k) {
  auto slash = k.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return k.substr(0, slash);
}

// The caller holds the mutex. A link in the parent's place is not followed and gives ENOTDIR,
// since its kind is not directory.
std::optional<std::error_code> MemoryFileSystem::check_parent(const std::string& k) const {
  auto it = nodes_.find(parent_of(k));
  if (it == nodes_.end()) return code(ENOENT);
  if (it->second.kind != qv::FileKind::directory) return code(ENOTDIR);
  return std::nullopt;
}

// Asks the rules in the order they were added; the first that fires gives the error. Locks the
// mutex, so callers must not hold it.
std::optional<std::error_code> MemoryFileSystem::fault(Op op, const std::string& path, std::uint64_t size_after) {
  std::lock_guard<std::mutex> g(mutex_);
  for (Rule& r : rules_) {
    if (r.op != op || path.find(r.name_part) == std::string::npos) continue;
    if (op == Op::write) {
      // For writes `after` is a size: the largest end a write may reach. Such a rule counts no
      // calls.
      if (size_after > r.after) return std::make_error_code(r.err);
      continue;
    }
    // For other operations `after` is the number of matching calls let through. With 2, the calls
    // that find `seen` at 0 and 1 pass, and the third and later ones fail.
    if (r.seen++ >= r.after) return std::make_error_code(r.err);
  }
  return std::nullopt;
}

void MemoryFileSystem::fail(Op op, std::string name_part, std::errc err, std::uint64_t after) {
  std::lock_guard<std::mutex> g(mutex_);
  rules_.push_back(Rule{op, std::move(name_part), err, after});
}

// The call counts go with the rules, so a rule added again starts from zero.
void MemoryFileSystem::clear_failures() {
  std::lock_guard<std::mutex> g(mutex_);
  rules_.clear();
}

qv::Result<void, std::error_code> MemoryFileSystem::create_directory(const std::filesystem::path& p,
                                                                     std::uint16_t mode) {
  const std::string k = key(p);
  if (auto e = fault(Op::create_directory, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  if (nodes_.count(k)) return qv::fail(code(EEXIST));
  if (auto e = check_parent(k)) return qv::fail(*e);
  // Only the permission bits are kept, so a directory made through this call is never sticky.
  nodes_[k] = Node{qv::FileKind::directory, static_cast<std::uint16_t>(mode & 0777), nullptr};
  return {};
}

qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::create_new(const std::filesystem::path& p,
                                                                                    std::uint16_t mode) {
  const std::string k = key(p);
  if (auto e = fault(Op::create_new, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  // A link at this name counts as existing, even when its target is missing, because it is not
  // followed.
  if (nodes_.count(k)) return qv::fail(code(EEXIST));
  if (auto e = check_parent(k)) return qv::fail(*e);
  auto data = std::make_shared<std::vector<std::uint8_t>>();
  // The node and the new handle hold the same vector, so what is written through the handle is
  // found in the tree.
  const Node& made = nodes_[k] = Node{qv::FileKind::file, static_cast<std::uint16_t>(mode & 0777), data};
  return std::unique_ptr<qv::File>(std::make_unique<MemoryFile>(*this, k, data, true, status_of(made)));
}

// Shared by the two opens that accept regular files only; `op` selects the fault rules that apply.
qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::open_regular(const std::filesystem::path& p,
                                                                                      Op op, bool writable) {
  const std::string named = key(p);
  // This rule sees the name as the caller gave it. The handle gets the name after links are
  // followed, so rules for its reads and writes must match the target's name.
  if (auto e = fault(op, named)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto followed = follow(named);
  if (!followed) return qv::fail(followed.error());
  const std::string k = *followed;
  auto it = nodes_.find(k);
  if (it == nodes_.end()) return qv::fail(code(ENOENT));
  if (it->second.kind == qv::FileKind::directory) return qv::fail(code(EISDIR));
  if (it->second.kind != qv::FileKind::file) return qv::fail(qv::make_error_code(qv::FileErrc::not_regular_file));
  return std::unique_ptr<qv::File>(
      std::make_unique<MemoryFile>(*this, k, it->second.data, writable, status_of(it->second)));
}

qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::open_read(const std::filesystem::path& p) {
  return open_regular(p, Op::open_read, false);
}

// Opens an existing file to be changed in place; nothing is created or cut off.
qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::open_update(const std::filesystem::path& p) {
  return open_regular(p, Op::open_update, true);
}

// Unlike open_read, this also takes pipes and devices; only directories are refused by kind.
qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::open_content(const std::filesystem::path& p) {
  const std::string named = key(p);
  if (auto e = fault(Op::open_content, named)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto followed = follow(named);
  if (!followed) return qv::fail(followed.error());
  const std::string k = *followed;
  auto it = nodes_.find(k);
  if (it == nodes_.end()) return qv::fail(code(ENOENT));
  const Node& n = it->second;
  if (n.kind == qv::FileKind::directory) return qv::fail(code(EISDIR));
  if (n.pipe) return std::unique_ptr<qv::File>(std::make_unique<MemoryPipe>(*this, k, n.data, n.writer));
  // Regular files and devices alike: reading a device gives the bytes its node holds.
  return std::unique_ptr<qv::File>(std::make_unique<MemoryFile>(*this, k, n.data, false, status_of(n)));
}

qv::Result<void, std::error_code> MemoryFileSystem::rename(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) {
  const std::string a = key(from), b = key(to);
  // The rule is matched against "from -> to", so it can name either side or both.
  if (auto e = fault(Op::rename, a + " -> " + b)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(a);
  if (it == nodes_.end()) return qv::fail(code(ENOENT));
  if (auto e = check_parent(b)) return qv::fail(*e);
  // Renaming to the same name changes nothing, but only after the source was found to exist.
  if (a == b) return {};
  if (auto target = nodes_.find(b); target != nodes_.end()) {
    if (target->second.kind == qv::FileKind::directory && it->second.kind != qv::FileKind::directory)
      return qv::fail(code(EISDIR));
    if (target->second.kind != qv::FileKind::directory && it->second.kind == qv::FileKind::directory)
      return qv::fail(code(ENOTDIR));
  }
  // A directory moves with everything under it.
  std::vector<std::pair<std::string, Node>> moved;
  // The slash keeps siblings out: moving "a" takes "a/b" along but leaves "ab".
  const std::string prefix = a == "/" ? a : a + "/";
  for (auto n = nodes_.begin(); n != nodes_.end();) {
    if (n->first == a || n->first.compare(0, prefix.size(), prefix) == 0) {
      // The part after the old name is kept: with "a" moved to "x", "a/b" becomes "x" + "/b".
      // Nodes are collected first and stored after the loop, so it never meets a name it has just
      // made.
      moved.emplace_back(b + n->first.substr(a.size()), n->second);
      n = nodes_.erase(n);
    } else {
      ++n;
    }
  }
  // Takes the place of a file already at the target; handles open on that file keep its old bytes.
  for (auto& [k, node] : moved) nodes_[k] = std::move(node);
  return {};
}

qv::Result<void, std::error_code> MemoryFileSystem::remove(const std::filesystem::path& p) {
  const std::string k = key(p);
  if (auto e = fault(Op::remove, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(k);
  if (it == nodes_.end()) return qv::fail(code(ENOENT));
  if (it->second.kind == qv::FileKind::directory) {
    auto next = std::next(it);
    if (next != nodes_.end() && next->first.compare(0, k.size() + 1, k + "/") == 0) return qv::fail(code(ENOTEMPTY));
  }
  // Only the name goes. Open handles still hold the bytes, and for a link the target stays.
  nodes_.erase(it);
  return {};
}

// A missing path is a success here, unlike in remove(). The rule is asked once for the whole tree,
// so a failure leaves it untouched.
qv::Result<void, std::error_code> MemoryFileSystem::remove_all(const std::filesystem::path& p) {
  const std::string k = key(p);
  if (auto e = fault(Op::remove_all, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  const std::string prefix = k + "/";
  for (auto n = nodes_.begin(); n != nodes_.end();) {
    if (n->first == k || n->first.compare(0, prefix.size(), prefix) == 0) {
      n = nodes_.erase(n);
    } else {
      ++n;
    }
  }
  return {};
}

qv::Result<std::vector<std::string>, std::error_code> MemoryFileSystem::list(const std::filesystem::path& dir) {
  const std::string k = key(dir);
  if (auto e = fault(Op::list, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(k);
  if (it == nodes_.end()) return qv::fail(code(ENOENT));
  if (it->second.kind != qv::FileKind::directory) return qv::fail(code(ENOTDIR));
  std::vector<std::string> names;
  for (const auto& [name, node] : nodes_) {
    // The roots are their own parents, so without this check a root would list itself.
    if (name == "/" || name == "." || name == k) continue;
    // Direct children only. For a name without a slash, rfind gives npos, and npos + 1 is 0, so
    // the whole name is taken.
    if (parent_of(name) == k) names.push_back(name.substr(name.rfind('/') + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

qv::Result<qv::FileStatus, std::error_code> MemoryFileSystem::stat(const std::filesystem::path& p) {
  const std::string named = key(p);
  if (auto e = fault(Op::stat, named)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto followed = follow(named);
  if (!followed) return qv::fail(followed.error());
  auto it = nodes_.find(*followed);
  // A link whose target is missing ends here, as follow() returns the target's name without
  // requiring a node.
  if (it == nodes_.end()) return qv::fail(code(ENOENT));
  qv::FileStatus s = status_of(it->second);
  s.link = false;
  return s;
}

qv::Result<qv::FileStatus, std::error_code> MemoryFileSystem::link_status(const std::filesystem::path& p) {
  const std::string k = key(p);
  if (auto e = fault(Op::link_status, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(k);
  if (it == nodes_.end()) {
    // Tells a missing name from a wrong parent: "f/x" gives ENOTDIR when "f" is a regular file,
    // and ENOENT when "f" is a directory without "x".
    if (auto e = check_parent(k)) return qv::fail(*e);
    return qv::fail(code(ENOENT));
  }
  return status_of(it->second);
}

// The sticky bit is reported apart from the mode. Only regular files have a size; other kinds
// report 0 even when they hold bytes.
qv::FileStatus MemoryFileSystem::status_of(const Node& n) {
  qv::FileStatus s;
  s.kind = n.kind;
  s.mode = static_cast<std::uint16_t>(n.mode & 0777);
  s.sticky = (n.mode & 01000) != 0;
  s.link = n.link.has_value();
  s.size = n.kind == qv::FileKind::file && n.data ? n.data->size() : 0;
  s.owner = n.owner;
  s.device = 1;
  s.node = n.id;
  return s;
}

// One counter for all instances, so ids from two file systems in the same process never collide;
// the first is 1.
std::uint64_t MemoryFileSystem::fresh_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// The caller holds the mutex. Only a link at the full name is followed, not one in the middle of a
// path. A name without a node is returned as it is, for the caller to report.
qv::Result<std::string, std::error_code> MemoryFileSystem::follow(std::string k) const {
  for (int links = 0;; ++links) {
    auto it = nodes_.find(k);
    if (it == nodes_.end() || !it->second.link) return k;
    // The 40th link is still followed and a 41st gives ELOOP, which also ends a circle of links.
    if (links == 40) return qv::fail(code(ELOOP));
    const std::filesystem::path target(*it->second.link);
    // A relative target starts at the link's own directory: "../f" in the link "a/l" leads to "f".
    k = key(target.is_absolute() ? target : std::filesystem::path(parent_of(k)) / target);
  }
}

qv::Result<qv::SymbolicLink, std::error_code> MemoryFileSystem::read_link(const std::filesystem::path& p) {
  const std::string k = key(p);
  if (auto e = fault(Op::read_link, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(k);
  if (it == nodes_.end()) {
    if (auto e = check_parent(k)) return qv::fail(*e);
    return qv::fail(code(ENOENT));
  }
  if (!it->second.link) return qv::fail(code(EINVAL));
  return qv::SymbolicLink{std::filesystem::path(*it->second.link), it->second.owner};
}

qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::open_write(
    const std::filesystem::path& p, bool append, const qv::WaitInterrupt& interrupt) {
  // Every write here goes to the end; `append` only says whether a link at the last name is followed.
  const std::string named = key(p);
  if (auto e = fault(Op::open_write, named)) return qv::fail(*e);
  // Each pass looks the name up again, so a test thread can give the FIFO a reader, or remove it,
  // while this one waits.
  for (;;) {
    {
      // Held for the lookup only; waiting with the mutex locked would keep other threads from
      // changing the node.
      std::lock_guard<std::mutex> g(mutex_);
      auto followed = append ? follow(named) : qv::Result<std::string, std::error_code>(named);
      if (!followed) return qv::fail(followed.error());
      auto it = nodes_.find(*followed);
      if (it == nodes_.end()) return qv::fail(code(ENOENT));
      const Node& n = it->second;
      // Reached only without `append`, since follow() never returns the name of a link.
      if (n.link) return qv::fail(code(ELOOP));
      if (n.kind == qv::FileKind::directory) return qv::fail(code(EISDIR));
      if (!n.pipe || n.reader) {
        if (!n.data) return qv::fail(code(ENXIO));
        return std::unique_ptr<qv::File>(
            std::make_unique<MemorySink>(*this, *followed, n.data, n.write_error, n.terminal, status_of(n)));
      }
    }
    // A FIFO without a reader: wait as the real one does, until the interrupt ends it.
    if (interrupt.interrupted()) return qv::fail(code(ECANCELED));
    const std::array<int, 2> wake = interrupt.wake_fds();
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {wake[1], POLLIN, 0}};
    // The short timeout serves the lookup as well: a new reader does not wake the descriptors, so
    // it is noticed within about 50 ms.
    if (::poll(fds, 2, 50) > 0) interrupt.drain();
  }
}

qv::Result<std::unique_ptr<qv::File>, std::error_code> MemoryFileSystem::open_descriptor(int fd) {
  const std::string k = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
  if (auto e = fault(Op::open_descriptor, k)) return qv::fail(*e);
  std::lock_guard<std::mutex> g(mutex_);
  const auto held = held_.find(fd);
  // A descriptor that no test has described counts as writable from the start.
  const Held how = held == held_.end() ? Held::started_writable : held->second;
  if (how == Held::own) return qv::fail(code(ENOENT));
  auto it = nodes_.find(k);
  // Checked before the next line, so a directory gives EISDIR even when its descriptor is
  // read-only.
  if (it != nodes_.end() && it->second.kind == qv::FileKind::directory) return qv::fail(code(EISDIR));
  // A name without a node and a node without bytes, such as a link, give the same error as a
  // read-only descriptor.
  if (how == Held::started_read_only || it == nodes_.end() || !it->second.data) return qv::fail(code(EBADF));
  const Node& n = it->second;
  return std::unique_ptr<qv::File>(
      std::make_unique<MemorySink>(*this, k, n.data, n.write_error, n.terminal, status_of(n)));
}

void MemoryFileSystem::set_owner(const std::filesystem::path& p, std::uint32_t uid) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(key(p));
  // A missing path is ignored. Links are not followed, so this sets the owner of the link itself.
  if (it != nodes_.end()) it->second.owner = uid;
}

void MemoryFileSystem::hold_descriptor(int fd, Held how) {
  std::lock_guard<std::mutex> g(mutex_);
  held_[fd] = how;
}

void MemoryFileSystem::put_link(const std::filesystem::path& p, std::string target) {
  const std::string k = key(p);
  // Takes the mutex itself, so it has to run before the lock below.
  make_directories(parent_of(k));
  std::lock_guard<std::mutex> g(mutex_);
  Node n{qv::FileKind::other, 0777, nullptr};
  // Kept as text and not checked, so the target may be missing, relative, or the link itself.
  n.link = std::move(target);
  nodes_[k] = std::move(n);
}

void MemoryFileSystem::put_device(const std::filesystem::path& p, Device device) {
  const std::string k = key(p);
  make_directories(parent_of(k));
  std::lock_guard<std::mutex> g(mutex_);
  // Starts empty and gathers what is written, for received() to return.
  Node n{qv::FileKind::other, 0666, std::make_shared<std::vector<std::uint8_t>>()};
  n.write_error = device.write_error;
  n.terminal = device.terminal;
  nodes_[k] = std::move(n);
}

// Without a reader, open_write() waits. Calling this again with one replaces the node, and the
// waiting open then goes through.
void MemoryFileSystem::put_fifo(const std::filesystem::path& p, bool reader) {
  const std::string k = key(p);
  make_directories(parent_of(k));
  std::lock_guard<std::mutex> g(mutex_);
  Node n{qv::FileKind::other, 0600, std::make_shared<std::vector<std::uint8_t>>()};
  n.pipe = true;
  n.reader = reader;
  nodes_[k] = std::move(n);
}

std::optional<std::string> MemoryFileSystem::received(const std::filesystem::path& p) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(key(p));
  // Takes any node that holds bytes, regular files included; directories and links give nothing.
  if (it == nodes_.end() || !it->second.data) return std::nullopt;
  return std::string(it->second.data->begin(), it->second.data->end());
}

// A missing path and a node that is not a link both give nullopt.
std::optional<std::string> MemoryFileSystem::link(const std::filesystem::path& p) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(key(p));
  if (it == nodes_.end()) return std::nullopt;
  return it->second.link;
}

void MemoryFileSystem::put(const std::filesystem::path& p, std::string content, std::uint16_t mode) {
  const std::string k = key(p);
  make_directories(parent_of(k));
  std::lock_guard<std::mutex> g(mutex_);
  auto data = std::make_shared<std::vector<std::uint8_t>>(content.begin(), content.end());
  // A new node with new bytes: handles opened on an earlier one keep the old content. The mode is
  // stored whole, so 01000 makes the file sticky.
  nodes_[k] = Node{qv::FileKind::file, mode, std::move(data)};
}

// `key` must already be normalized, as a handle's path is. A missing node is ignored, and a sticky
// bit is cleared.
void MemoryFileSystem::set_mode(const std::string& key, std::uint16_t mode) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(key);
  if (it != nodes_.end()) it->second.mode = static_cast<std::uint16_t>(mode & 0777);
}

void MemoryFileSystem::put_pipe(const std::filesystem::path& p, std::optional<std::string> content) {
  const std::string k = key(p);
  make_directories(parent_of(k));
  std::lock_guard<std::mutex> g(mutex_);
  const std::string bytes = content.value_or("");
  auto data = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  // No content means no writer, so reads wait; empty content means a writer that gave nothing, so
  // the first read finds the end.
  nodes_[k] = Node{qv::FileKind::other, 0600, std::move(data), true, content.has_value()};
}

void MemoryFileSystem::make_directories(const std::filesystem::path& p, std::uint16_t mode) {
  const std::string k = key(p);
  std::lock_guard<std::mutex> g(mutex_);
  // Walks up until a node exists, at the latest a root: for "/a/b" in an empty tree it makes
  // "/a/b", then "/a". Directories already there keep their mode.
  for (std::string d = k; !nodes_.count(d); d = parent_of(d)) {
    nodes_[d] = Node{qv::FileKind::directory, mode, nullptr};
  }
}

std::optional<std::string> MemoryFileSystem::content(const std::filesystem::path& p) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(key(p));
  // Regular files only; for devices and FIFOs use received().
  if (it == nodes_.end() || it->second.kind != qv::FileKind::file) return std::nullopt;
  return std::string(it->second.data->begin(), it->second.data->end());
}

std::vector<std::string> MemoryFileSystem::entries() const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> out;
  for (const auto& [k, node] : nodes_) {
    // Leaves out the two roots the constructor makes, so an untouched tree gives an empty list.
    if (k != "/" && k != ".") out.push_back(k);
  }
  return out;
}

}  // namespace qvtest
