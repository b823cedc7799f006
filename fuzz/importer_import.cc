// Fuzzes the importer's import entry with file bytes: a false result leaves the host's dictionary
// as it was, a true one adds exactly the four keys, each an array of strings, and nothing leaks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "import_mcap_attributes.h"
#include "mcap_fuzz_input.h"
#include "standin/standin_testing.h"

namespace {

// Runs one import into a dictionary that already holds an unrelated key and an outdated topics
// value, then checks the dictionary against the returned result. The file lives in a memory
// descriptor shared by all runs, and the importer reaches it by its /proc path. A broken rule
// aborts the process, which the fuzzer reports as a crash.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "importer fuzz: %s\n", what);
    std::abort();
  }
}

// The caller owns the returned string and must release it, or the reference count at the end is
// off.
CFStringRef text(const char* s) { return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Initialised once per process, so later runs reuse the descriptor and the silent log sink.
  static const int fd = [] {
    StandInSetLogSink([](void*, const char*, const char*, os_log_type_t, const char*) {}, nullptr);
    return memfd_create("importer-fuzz", 0);
  }();
  size_t piece = 0;
  std::vector<uint8_t> file = fuzzing::fuzz_file(data, size, piece);
  // Emptying the file first matters when inputs shrink: after 100 bytes, a 40-byte input would
  // otherwise keep 60 old ones.
  check(ftruncate(fd, 0) == 0, "truncate");
  check(pwrite(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()), "write");
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  // Taken before this run creates any object, so the last check covers them all.
  CFIndex baseline = StandInOutstandingReferences();
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                         static_cast<CFIndex>(path.size()), false);
  CFStringRef uti = text(tarnwick::UTType::mcap().identifier.c_str());
  CFStringRef other = text("other"), kept = text("kept");
  CFStringRef topics = text(tarnwick::attribute_key(tarnwick::SchemaAttributes::topics)), stale = text("stale");
  CFMutableDictionaryRef attrs =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(attrs, other, kept);
  CFDictionarySetValue(attrs, topics, stale);

  bool ok = tarnwick::ImporterImportURLData(nullptr, attrs, uti, url);
  // Comparing pointers is enough, since the dictionary retains its values and does not copy them.
  check(CFDictionaryGetValue(attrs, other) == kept, "another key changed");
  if (!ok) {
    check(CFDictionaryGetCount(attrs) == 2, "a failed import changed the keys");
    check(CFDictionaryGetValue(attrs, topics) == stale, "a failed import changed a value");
  } else {
    // The unrelated key plus the four attributes. Topics was there already, so the count goes from
    // 2 to 5, not 6.
    check(CFDictionaryGetCount(attrs) == 5, "a successful import did not add exactly four keys");
    for (tarnwick::SchemaAttributes a : tarnwick::kAllAttributes) {
      CFStringRef key = text(tarnwick::attribute_key(a));
      const void* v = CFDictionaryGetValue(attrs, key);
      CFRelease(key);
      check(v && CFGetTypeID(v) == CFArrayGetTypeID(), "a key is not an array");
      auto list = static_cast<CFArrayRef>(v);
      for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        check(CFGetTypeID(CFArrayGetValueAtIndex(list, i)) == CFStringGetTypeID(), "a list holds a non-string");
      }
    }
  }
  for (CFTypeRef r : {static_cast<CFTypeRef>(attrs), CFTypeRef(url), CFTypeRef(uti), CFTypeRef(other), CFTypeRef(kept),
                      CFTypeRef(topics), CFTypeRef(stale)}) {
    CFRelease(r);
  }
  check(StandInOutstandingReferences() == baseline, "references leaked");
  return 0;
}
