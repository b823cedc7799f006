/*
 * Turns the summary of an MCAP file into four lists of names and stores them in the host's
 * dictionary. The host enters through ImporterImportURLData, which rejects null arguments and
 * stops exceptions; import_into_host then has importMCAPAttributes work on a copy of the
 * dictionary and writes the copy back. Opening, reading and converting the names all come before
 * the first key is set, so a failure at any of these steps leaves the copy as it was. Each such
 * failure is logged with its step and reported as false.
 */
#include "import_mcap_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "file_source.h"
#include "format/mcap_summary.h"
#include "standin/file_handle.h"
#include "standin/os_log.h"

namespace tarnwick {

namespace {

os_log_t import_log() {
  // Created on the first call and kept for the life of the process; initialising a local static is
  // thread-safe.
  static const os_log_t log = os_log_create(QV_IMPORTER_BUNDLE_ID, "importMCAPAttributes");
  return log;
}

// Owns one reference to an object.
template <typename T>
class Owned {
 public:
  explicit Owned(T ref = nullptr) : ref_(ref) {}
  // Leaves the source empty, so the reference is released once. Declaring the move constructor
  // also removes copying, which would release the same reference twice.
  Owned(Owned&& o) noexcept : ref_(std::exchange(o.ref_, nullptr)) {}
  Owned& operator=(Owned&&) = delete;
  ~Owned() {
    if (ref_) CFRelease(ref_);
  }
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  T ref_;
};

std::string text_of(CFStringRef s) {
  if (!s) return {};
  // The direct pointer is only a shortcut and may be null for a perfectly good string, so null
  // means converting into a buffer and not failure. The text is copied at once because the pointer
  // belongs to the string.
  if (const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return p;
  // The maximum size does not count the terminating NUL, hence the extra byte. The buffer is
  // usually larger than the text and is trimmed afterwards to the first NUL.
  std::string out(
      static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1, '\0');
  if (!CFStringGetCString(s, out.data(), static_cast<CFIndex>(out.size()), kCFStringEncodingUTF8)) return {};
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string url_text(CFURLRef url) { return text_of(CFURLGetString(url)); }

// A failed step: a short text, and a longer one that names the step.
struct Failure {
  std::string text;
  std::string step;
};

// The short text appears twice in the message, alone and after its step, as in "not a regular
// file" and "opening the file failed: not a regular file".
void log_failure(CFURLRef url, const Failure& f) {
  std::string full = f.step + " failed: " + f.text;
  os_log_with_type(import_log(), OS_LOG_TYPE_ERROR, "failed to import %s: %s (%s", url_text(url).c_str(),
                   f.text.c_str(), full.c_str());
}

// Larger summaries are refused rather than read: an index that big is a damaged or hostile file.
constexpr uint64_t kMaxSummaryBytes = 256ull << 20;

// Opens the file without waiting on it (a named pipe would block an open for reading until a
// writer came) and only when it is a regular file.
Owned<FileHandleRef> open_regular_file(CFURLRef url, Failure& failure) {
  // Set before anything can fail, so each return below only has to fill in the text.
  failure.step = "opening the file";
  char path[PATH_MAX];
  // The call gives no reason for a failure, so a path that does not fit the buffer stands for all
  // of them.
  if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) {
    failure.text = qv::os_error_text(ENAMETOOLONG);
    return Owned<FileHandleRef>();
  }
  // O_NONBLOCK does not change reads of a regular file. O_CLOEXEC keeps the descriptor out of
  // programs the host may start, and O_NOCTTY stops a terminal from becoming the controlling one.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    failure.text = qv::os_error_text(errno);
    return Owned<FileHandleRef>();
  }
  // The type is checked on the open descriptor and not on the path, so the file examined is the
  // file that will be read.
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // The text is taken before close, which may overwrite errno.
    failure.text = stated ? "not a regular file" : qv::os_error_text(errno);
    ::close(fd);
    return Owned<FileHandleRef>();
  }
  Owned<FileHandleRef> handle(FileHandleCreateWithFileDescriptor(fd, true));
  // Once a handle exists it owns the descriptor, and closing it here as well would close it twice.
  if (!handle) ::close(fd);
  return handle;
}

// The names as an array of strings; nothing when one of them is not valid UTF-8.
template <typename Names>
std::optional<Owned<CFArrayRef>> string_array(const Names& names) {
  // Holds the created references until the array has its own. An early return for a bad name
  // releases the strings made so far.
  std::vector<Owned<CFStringRef>> strings;
  std::vector<const void*> values;
  for (const std::string& n : names) {
    CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(n.data()),
                                            static_cast<CFIndex>(n.size()), kCFStringEncodingUTF8, false);
    if (!s) return std::nullopt;
    strings.emplace_back(s);
    values.push_back(s);
  }
  // These callbacks make the array retain each string, so it stays valid when the local references
  // go away.
  return Owned<CFArrayRef>(
      CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks));
}

}  // namespace

const char* attribute_key(SchemaAttributes attribute) {
  switch (attribute) {
    case SchemaAttributes::topics:
      return "dev_quorvane_zantor_mcap_topics";
    case SchemaAttributes::schemas:
      return "dev_quorvane_zantor_mcap_schemas";
    case SchemaAttributes::attachments:
      return "dev_quorvane_zantor_mcap_attachments";
    case SchemaAttributes::metadata:
      return "dev_quorvane_zantor_mcap_metadata";
  }
  // Reached only by a value outside the four enumerators.
  return "";
}

std::optional<SchemaAttributes> attribute_for_key(std::string_view key) {
  for (SchemaAttributes a : kAllAttributes) {
    if (key == attribute_key(a)) return a;
  }
  return std::nullopt;
}

const UTType& UTType::mcap() {
  static const UTType type{QV_MCAP_CONTENT_TYPE, "public.data"};
  return type;
}

// Imports into a working copy of the host's attributes, written back whole.
static Boolean import_into_host(CFMutableDictionaryRef attributes, CFStringRef contentTypeUTI, CFURLRef url) {
  // The capacity 0 sets no limit, so the copy can take up the four new keys.
  Owned<CFMutableDictionaryRef> working(CFDictionaryCreateMutableCopy(nullptr, 0, attributes));
  if (!working) {
    // Without a working copy there is nothing to write back: the host keeps its entries.
    log_failure(url, {"the attributes could not be copied", "copying the host's attributes"});
    return false;
  }
  bool ok = importMCAPAttributes(working.get(), url, contentTypeUTI);
  // Runs after a failed import too: the copy then still holds the host's entries, and the refill
  // puts them back. An exception leaves before this line, with the host's dictionary untouched.
  CFDictionaryRemoveAllValues(attributes);
  CFDictionaryApplyFunction(
      working.get(),
      [](const void* key, const void* value, void* host) {
        // Adding skips keys that are present, but the dictionary was emptied just before, so every
        // entry is taken.
        CFDictionaryAddValue(static_cast<CFMutableDictionaryRef>(host), key, value);
      },
      attributes);
  return ok;
}

Boolean ImporterImportURLData(void*, CFMutableDictionaryRef attributes, CFStringRef contentTypeUTI, CFURLRef url) {
  // Returns without a log line, unlike a wrong content type.
  if (!contentTypeUTI || !url || !attributes) return false;
  // Nothing may unwind into the host: a failure of any kind is an import that did not happen.
  try {
    return import_into_host(attributes, contentTypeUTI, url);
  } catch (const std::bad_alloc&) {
    // Logging builds strings and may itself run out of memory. A throw from inside a handler is
    // not caught by the handlers beside it, so it needs its own try.
    try {
      log_failure(url, {"out of memory", "importing the file"});
    } catch (...) {
    }
  } catch (...) {
    try {
      log_failure(url, {"unexpected failure", "importing the file"});
    } catch (...) {
    }
  }
  return false;
}

bool importMCAPAttributes(CFMutableDictionaryRef attributes, CFURLRef forFileAt, CFStringRef contentTypeUTI) {
  std::string uti = text_of(contentTypeUTI);
  // An exact, case-sensitive match; a type that merely conforms to public.data is skipped.
  if (uti != UTType::mcap().identifier) {
    os_log_with_type(import_log(), OS_LOG_TYPE_INFO, "skipping importAttributes for url=%s contentTypeUTI=%s",
                     url_text(forFileAt).c_str(), uti.c_str());
    return false;
  }

  Failure open_failure;
  // Declared before the source that reads through it, so it is destroyed after it; FileSource
  // holds no reference of its own.
  Owned<FileHandleRef> handle = open_regular_file(forFileAt, open_failure);
  if (!handle) {
    log_failure(forFileAt, open_failure);
    return false;
  }
  FileSource source(handle.get());
  auto summary = format::read_mcap_summary(source, kMaxSummaryBytes);
  if (!summary) {
    log_failure(forFileAt, {summary.error().text(), "reading the MCAP summary"});
    return false;
  }

  // Sets drop repeats and sort by bytes: channels on /b, /a and /a give /a, /b. The sizes logged
  // at the end are therefore counts of distinct names.
  std::set<std::string> topics, schemas;
  for (const auto& c : summary->channels) topics.insert(c.topic);
  for (const auto& s : summary->schemas) schemas.insert(s.name);
  // Vectors keep summary order and repeats, so two attachments of the same name stay two entries.
  std::vector<std::string> attachments, metadata;
  for (const auto& a : summary->attachment_indexes) attachments.push_back(a.name);
  for (const auto& m : summary->metadata_indexes) metadata.push_back(m.name);

  // Every list is built before the first key is written, so a bad name leaves the dictionary as it was.
  auto topic_list = string_array(topics);
  auto schema_list = string_array(schemas);
  auto attachment_list = string_array(attachments);
  auto metadata_list = string_array(metadata);
  if (!topic_list || !schema_list || !attachment_list || !metadata_list) {
    log_failure(forFileAt, {"a name in the summary is not valid UTF-8", "reading the names of the summary"});
    return false;
  }
  std::pair<SchemaAttributes, CFArrayRef> values[] = {{SchemaAttributes::topics, topic_list->get()},
                                                      {SchemaAttributes::schemas, schema_list->get()},
                                                      {SchemaAttributes::attachments, attachment_list->get()},
                                                      {SchemaAttributes::metadata, metadata_list->get()}};
  for (auto& [attribute, list] : values) {
    Owned<CFStringRef> key(CFStringCreateWithCString(nullptr, attribute_key(attribute), kCFStringEncodingUTF8));
    // Setting replaces an existing value, which is how a stale entry under one of the keys
    // disappears.
    CFDictionarySetValue(attributes, key.get(), list);
  }
  os_log_with_type(import_log(), OS_LOG_TYPE_INFO, "successful import of %s, %ld topics, %ld schemas",
                   url_text(forFileAt).c_str(), static_cast<long>(topics.size()), static_cast<long>(schemas.size()));
  return true;
}

}  // namespace tarnwick
