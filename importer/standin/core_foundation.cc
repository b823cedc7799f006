/*
 * Implements the reference-counted objects behind a C interface: each is a C++ struct derived from
 * Object and handed out as an opaque pointer. A create function gives the caller one reference,
 * containers retain what they hold until they are cleared or destroyed, and the last CFRelease
 * deletes the object. Constant strings and UUIDs sit in process-wide tables and stay outside the
 * counting. A global total of outstanding references and a per-factory instance count let tests
 * check that everything was given back. Many forms of wrong use end in misuse(), which aborts
 * instead of returning an error.
 */
#include "standin/core_foundation.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "standin/object.h"
#include "standin/standin_testing.h"

namespace standin {

namespace {

// The sum of the references held on all non-constant objects: up by one on construction and on
// each retain, down by one on each release. Zero means that every reference was given back.
std::atomic<CFIndex> g_outstanding{0};
// A one-shot switch: set by StandInFailNextDictionaryCopy() and cleared by the copy that it makes
// fail.
std::atomic<bool> g_fail_next_copy{false};

struct String final : Object {
  String(std::string t, bool is_constant) : Object(kString, is_constant), text(std::move(t)) {
    // Counts the UTF-16 length once, up front. Bytes of the form 10xxxxxx continue a character and
    // are skipped. For "a", U+00E9 and U+1F600 the text has 1 + 2 + 4 = 7 bytes and the length is
    // 1 + 1 + 2 = 4.
    for (unsigned char c : text) {
      if ((c & 0xC0) != 0x80) utf16 += c >= 0xF0 ? 2 : 1;  // four-byte forms are surrogate pairs
    }
  }
  std::string text;
  CFIndex utf16 = 0;
};

struct Number final : Object {
  Number() : Object(kNumber) {}
  bool is_float = false;
  int64_t i = 0;
  double d = 0;
};

struct Array final : Object {
  Array() : Object(kArray) {}
  // Gives back the references that CFArrayCreate() took, one per element.
  ~Array() override {
    for (CFTypeRef v : values) CFRelease(v);
  }
  std::vector<CFTypeRef> values;
};

struct Dictionary final : Object {
  Dictionary() : Object(kDictionary) {}
  ~Dictionary() override { clear(); }
  // Also does the destructor's work. Emptying the list afterwards keeps the same references from
  // being released a second time.
  void clear() {
    for (auto& [k, v] : entries) {
      CFRelease(k);
      CFRelease(v);
    }
    entries.clear();
  }
  // A linear search with CFEqual(), so keys match by value and not by address. Setting and adding
  // both search before they append, which keeps one entry per key.
  std::vector<std::pair<CFTypeRef, CFTypeRef>>::iterator find(CFTypeRef key) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (CFEqual(it->first, key)) return it;
    }
    return entries.end();
  }
  std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // insertion order
};

// Takes over the caller's reference to the text instead of retaining it. The path holds the raw
// bytes, the text their percent-encoded form.
struct Url final : Object {
  Url(std::string p, CFStringRef t) : Object(kUrl), path(std::move(p)), text(t) {}
  ~Url() override { CFRelease(text); }
  std::string path;
  CFStringRef text;
};

struct Uuid final : Object {
  Uuid(const CFUUIDBytes& b, bool is_constant) : Object(kUuid, is_constant), bytes(b) {}
  CFUUIDBytes bytes;
};

String* string_of(CFTypeRef s) { return as<String>(s, kString, "not a string"); }
Dictionary* dictionary_of(CFTypeRef d) { return as<Dictionary>(d, kDictionary, "not a dictionary"); }

// The shared way to make a counted string, and the place where text that is not UTF-8 is turned
// into NULL. The code that walks characters relies on this check.
CFStringRef make_string(std::string text) {
  if (!qv::utf8::valid(text)) return nullptr;
  return reinterpret_cast<CFStringRef>(static_cast<Object*>(new String(std::move(text), false)));
}

// Taking an Object* makes the compiler convert a derived pointer to its base first. CFRetain() and
// the others cast the handle straight back to Object*, so it has to hold the base address.
template <typename T>
T ref(Object* o) {
  return reinterpret_cast<T>(o);
}

// The struct is 16 single bytes with no padding, so comparing memory compares exactly the UUID.
bool same_bytes(const CFUUIDBytes& a, const CFUUIDBytes& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Dashes go in before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 groups. The text also
// serves as the key of the constant table and the instance registry, so equal bytes must always
// give equal text.
std::string uuid_text(const CFUUIDBytes& b) {
  const auto* p = reinterpret_cast<const uint8_t*>(&b);
  std::string out;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02X", p[i]);
    out += hex;
  }
  return out;
}

// Process-lifetime constants, one per value.
std::mutex g_constants_mutex;
// The map is allocated once and not destroyed, so constants stay valid even while static objects
// are torn down at exit. Hold g_constants_mutex while using it or the UUID map below.
std::map<std::string, std::unique_ptr<String>>& constant_strings() {
  static auto* m = new std::map<std::string, std::unique_ptr<String>>;
  return *m;
}
std::map<std::string, std::unique_ptr<Uuid>>& constant_uuids() {
  static auto* m = new std::map<std::string, std::unique_ptr<Uuid>>;
  return *m;
}

// Guards the live instance counts, keyed by factory UUID text. A factory whose count falls to zero
// loses its entry.
std::mutex g_registry_mutex;
std::map<std::string, CFIndex>& registry() {
  static auto* m = new std::map<std::string, CFIndex>;
  return *m;
}

}  // namespace

// Constants are left out of the total, as they are never given back and would look like leaks.
Object::Object(TypeId t, bool is_constant) : type(t), constant(is_constant) {
  if (!constant) g_outstanding.fetch_add(1);
}

void misuse(const char* what) {
  std::fprintf(stderr, "platform stand-in: %s\n", what);
  std::abort();
}

}  // namespace standin

using namespace standin;

extern "C" {

// The create functions compare only the addresses of these tables with what they are given; the
// contents are not read.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

// Returns its argument, so that a caller can retain and store in one expression.
CFTypeRef CFRetain(CFTypeRef cf) {
  if (!cf) misuse("CFRetain() called with NULL");
  auto* o = static_cast<Object*>(const_cast<void*>(cf));
  if (!o->constant) {
    o->count.fetch_add(1);
    g_outstanding.fetch_add(1);
  }
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (!cf) misuse("CFRelease() called with NULL");
  auto* o = static_cast<Object*>(const_cast<void*>(cf));
  if (o->constant) return;
  g_outstanding.fetch_sub(1);
  // fetch_sub gives the count before the change, so of several threads releasing at once only the
  // one that sees 1 deletes the object.
  CFIndex before = o->count.fetch_sub(1);
  if (before <= 0) misuse("CFRelease() of an object already freed");
  if (before == 1) delete o;
}

// Constants are not counted and report 2 to the power 40 instead.
CFIndex CFGetRetainCount(CFTypeRef cf) {
  auto* o = static_cast<const Object*>(cf);
  if (!o) misuse("CFGetRetainCount() called with NULL");
  return o->constant ? CFIndex{1} << 40 : o->count.load();
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  if (!cf) misuse("CFGetTypeID() called with NULL");
  return static_cast<const Object*>(cf)->type;
}

// Compares by value, going down into arrays and dictionaries by recursion. The same address is
// equal at once, and objects of different types are unequal.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (!a || !b) misuse("CFEqual() called with NULL");
  if (a == b) return true;
  auto* x = static_cast<const Object*>(a);
  auto* y = static_cast<const Object*>(b);
  if (x->type != y->type) return false;
  switch (x->type) {
    case kString:
      return static_cast<const String*>(x)->text == static_cast<const String*>(y)->text;
    case kNumber: {
      auto* m = static_cast<const Number*>(x);
      auto* n = static_cast<const Number*>(y);
      // If either side is floating, both are compared as doubles, so integer 3 equals 3.0. Two
      // integers are compared as integers, which keeps values above 2 to the power 53 apart where
      // a double would round them together.
      if (m->is_float || n->is_float) {
        double l = m->is_float ? m->d : static_cast<double>(m->i);
        double r = n->is_float ? n->d : static_cast<double>(n->i);
        return l == r;
      }
      return m->i == n->i;
    }
    case kArray: {
      auto& l = static_cast<const Array*>(x)->values;
      auto& r = static_cast<const Array*>(y)->values;
      if (l.size() != r.size()) return false;
      for (size_t i = 0; i < l.size(); ++i) {
        if (!CFEqual(l[i], r[i])) return false;
      }
      return true;
    }
    case kDictionary: {
      auto* l = static_cast<const Dictionary*>(x);
      auto* r = const_cast<Dictionary*>(static_cast<const Dictionary*>(y));
      // With equal sizes and unique keys, finding each left entry on the right is enough.
      // Insertion order does not matter.
      if (l->entries.size() != r->entries.size()) return false;
      for (auto& [k, v] : l->entries) {
        auto it = r->find(k);
        if (it == r->entries.end() || !CFEqual(v, it->second)) return false;
      }
      return true;
    }
    case kUrl:
      return static_cast<const Url*>(x)->path == static_cast<const Url*>(y)->path;
    case kUuid:
      return same_bytes(static_cast<const Uuid*>(x)->bytes, static_cast<const Uuid*>(y)->bytes);
    // Only two different handles get here, since identical pointers were settled above.
    case kFileHandle:
      return false;
  }
  return false;
}

CFTypeID CFStringGetTypeID(void) { return kString; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (!cStr || encoding != kCFStringEncodingUTF8) return nullptr;
  return make_string(cStr);
}

// The length is explicit, so the string may contain NUL characters, where
// CFStringCreateWithCString() stops at the first one.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
  if (encoding != kCFStringEncodingUTF8 || numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  return make_string(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes)));
}

// The same text gives the same pointer on each call. The lock covers both lookup and insertion, so
// two threads can't each make one.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
  std::lock_guard lock(g_constants_mutex);
  auto& m = constant_strings();
  auto it = m.find(cStr);
  if (it == m.end()) {
    if (!qv::utf8::valid(cStr)) misuse("constant string is not UTF-8");
    it = m.emplace(cStr, std::make_unique<String>(cStr, true)).first;
  }
  return ref<CFStringRef>(it->second.get());
}

CFIndex CFStringGetLength(CFStringRef str) { return string_of(str)->utf16; }

// One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two units.
// The closing NUL is not included, so a buffer for CFStringGetCString() needs one byte more.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) { return length * 3; }

// All or nothing: "abc" needs a buffer of 4 for its closing NUL, and a smaller one is left
// untouched.
Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  const std::string& t = string_of(str)->text;
  if (encoding != kCFStringEncodingUTF8 || bufferSize < 0 || t.size() + 1 > static_cast<size_t>(bufferSize)) {
    return false;
  }
  std::memcpy(buffer, t.c_str(), t.size() + 1);
  return true;
}

// The pointer leads into the string object itself, so it is valid only as long as the string is.
const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
  if (encoding != kCFStringEncodingUTF8) return nullptr;
  return string_of(str)->text.c_str();
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8, Boolean, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen) {
  const String* s = string_of(theString);
  // The length is compared with what remains after the location, because adding the two first
  // could overflow.
  if (range.location < 0 || range.length < 0 || range.location > s->utf16 || range.length > s->utf16 - range.location) {
    misuse("CFStringGetBytes() with a range outside the string");
  }
  CFIndex converted = 0, used = 0;
  if (encoding == kCFStringEncodingUTF8) {
    const std::string& t = s->text;
    const CFIndex end = range.location + range.length;
    CFIndex unit = 0;
    // i walks bytes while unit walks UTF-16 positions. Take "a", U+1F600, "b" with location 1 and
    // length 2: "a" is passed over, then the four-byte character is copied, giving 2 units
    // converted and 4 bytes used. With length 1 the pair would be split, so nothing is converted.
    for (size_t i = 0; i < t.size() && unit < end;) {
      const auto lead = static_cast<unsigned char>(t[i]);
      // The lead byte alone gives the length. This holds because the text was checked as UTF-8 on
      // creation and i moves by whole characters.
      const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const CFIndex units = len == 4 ? 2 : 1;
      if (unit >= range.location) {
        if (unit + units > end) break;
        // Characters are copied whole or not at all: three free bytes take nothing of a four-byte
        // character.
        if (buffer && used + static_cast<CFIndex>(len) > maxBufLen) break;
        if (buffer) std::memcpy(buffer + used, t.data() + i, len);
        used += static_cast<CFIndex>(len);
        converted += units;
      } else if (unit + units > range.location) {
        break;  // the range starts inside a surrogate pair
      }
      unit += units;
      i += len;
    }
  }
  if (usedBufLen) *usedBufLen = used;
  return converted;
}

CFTypeID CFNumberGetTypeID(void) { return kNumber; }

// The type decides how many bytes are read through valuePtr, so it must match the caller's
// variable. Integers are widened to 64 bits and the original width is not kept.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  if (!valuePtr) return nullptr;
  auto* n = new Number;
  switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      n->i = *static_cast<const int32_t*>(valuePtr);
      break;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
      n->i = *static_cast<const int64_t*>(valuePtr);
      break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      n->is_float = true;
      n->d = *static_cast<const double*>(valuePtr);
      break;
    default:
      delete n;
      return nullptr;
  }
  return ref<CFNumberRef>(n);
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  auto* n = as<Number>(number, kNumber, "not a number");
  switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      *static_cast<int32_t*>(valuePtr) = static_cast<int32_t>(n->is_float ? static_cast<int64_t>(n->d) : n->i);
      // The value is stored even when the answer is false, which says that it may have changed.
      // 5000000000 does not fit: its low 32 bits, 705032704, are stored and the result is false. A
      // floating number gives false here even if it is whole.
      return !n->is_float && n->i >= INT32_MIN && n->i <= INT32_MAX;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
      *static_cast<int64_t*>(valuePtr) = n->is_float ? static_cast<int64_t>(n->d) : n->i;
      return !n->is_float;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      *static_cast<double*>(valuePtr) = n->is_float ? n->d : static_cast<double>(n->i);
      return true;
    default:
      return false;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) { return as<Number>(number, kNumber, "not a number")->is_float; }

CFTypeID CFArrayGetTypeID(void) { return kArray; }

// Retains each element, so the caller keeps its own references and still has to release them. A
// count of zero gives an empty array, even with NULL values.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
  if (callBacks != &kCFTypeArrayCallBacks) misuse("CFArrayCreate() supports only kCFTypeArrayCallBacks");
  if (numValues < 0 || (numValues > 0 && !values)) return nullptr;
  auto* a = new Array;
  for (CFIndex i = 0; i < numValues; ++i) {
    if (!values[i]) misuse("CFArrayCreate() given a NULL element");
    a->values.push_back(CFRetain(values[i]));
  }
  return ref<CFArrayRef>(a);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  return static_cast<CFIndex>(as<Array>(array, kArray, "not an array")->values.size());
}

// The element is lent, not retained: a caller that needs it beyond the array's life must retain
// it.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
  auto* a = as<Array>(array, kArray, "not an array");
  if (idx < 0 || static_cast<size_t>(idx) >= a->values.size()) misuse("CFArrayGetValueAtIndex() out of bounds");
  return a->values[static_cast<size_t>(idx)];
}

CFTypeID CFDictionaryGetTypeID(void) { return kDictionary; }

// The capacity is ignored; the dictionary grows as entries are added.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  if (keyCallBacks != &kCFTypeDictionaryKeyCallBacks || valueCallBacks != &kCFTypeDictionaryValueCallBacks) {
    misuse("CFDictionaryCreateMutable() supports only the CFType callbacks");
  }
  return ref<CFMutableDictionaryRef>(new Dictionary);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
  auto* from = dictionary_of(theDict);
  // exchange reads and clears the switch in one step, so exactly one copy fails per request.
  if (g_fail_next_copy.exchange(false)) return nullptr;
  auto* d = new Dictionary;
  // A shallow copy: both dictionaries share the same keys and values, each with its own
  // references.
  for (auto& [k, v] : from->entries) d->entries.emplace_back(CFRetain(k), CFRetain(v));
  return ref<CFMutableDictionaryRef>(d);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  return static_cast<CFIndex>(dictionary_of(theDict)->entries.size());
}

// The value is lent, not retained. NULL can only mean an absent key, as NULL values are refused on
// the way in; CFDictionaryContainsKey() builds on that.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  auto* d = dictionary_of(theDict);
  if (!key) misuse("CFDictionaryGetValue() given a NULL key");
  auto it = d->find(key);
  return it == d->entries.end() ? nullptr : it->second;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
  return CFDictionaryGetValue(theDict, key) != nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  auto* d = dictionary_of(theDict);
  if (!key || !value) misuse("CFDictionarySetValue() given a NULL key or value");
  // Retained before the old value is released: if the same object is set again and the dictionary
  // holds its only reference, releasing first would free it.
  CFRetain(value);
  auto it = d->find(key);
  if (it != d->entries.end()) {
    CFRelease(it->second);
    // The entry keeps its first key object and its place in the order; the equal key passed in is
    // not retained.
    it->second = value;
    return;
  }
  d->entries.emplace_back(CFRetain(key), value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  auto* d = dictionary_of(theDict);
  if (!key || !value) misuse("CFDictionaryAddValue() given a NULL key or value");
  // Returns before anything is retained, so a duplicate leaves both the entry and the counts as
  // they were.
  if (d->find(key) != d->entries.end()) return;
  d->entries.emplace_back(CFRetain(key), CFRetain(value));
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) { dictionary_of(theDict)->clear(); }

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {
  auto entries = dictionary_of(theDict)->entries;  // the applier may not change the dictionary
  for (auto& [k, v] : entries) applier(k, v, context);
}

CFTypeID CFURLGetTypeID(void) { return kUrl; }

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (!buffer || bufLen <= 0) return nullptr;
  std::string path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
  // The path is later handed out as a C string, which an inner NUL would cut short. The strchr()
  // test below depends on this too, as it would match NUL against the terminator of its list.
  if (path.find('\0') != std::string::npos) return nullptr;
  if (isDirectory && path.back() != '/') path += '/';
  // The text is the path percent-encoded, as a file URL's text always is: a name that is not UTF-8
  // still has one.
  std::string encoded = "file://";
  // Unsigned, so that bytes from 0x80 up give a table index between 0 and 15. A space becomes %20,
  // and the two bytes of U+00E9 become %C3%A9.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~!$&'()*+,;=:@/", c)) {
      encoded += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  CFStringRef text = make_string(encoded);
  if (!text) return nullptr;
  // The new URL takes over the one reference to the text, so it is not released here.
  return ref<CFURLRef>(new Url(std::move(path), text));
}

// Lent from the URL, which keeps the reference; the caller must not release it.
CFStringRef CFURLGetString(CFURLRef url) { return as<Url>(url, kUrl, "not a URL")->text; }

// Gives the raw path bytes with a closing NUL, not the percent-encoded text.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  const std::string& p = as<Url>(url, kUrl, "not a URL")->path;
  if (!buffer || maxBufLen < 0 || p.size() + 1 > static_cast<size_t>(maxBufLen)) return false;
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return true;
}

CFTypeID CFUUIDGetTypeID(void) { return kUuid; }

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr) {
  const std::string& t = string_of(uuidStr)->text;
  if (t.size() != 36) return nullptr;
  uint8_t b[16];
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    // at is the place in the text. Four bytes use 8 digits, so the first dash is at 8; the later
    // groups put the others at 13, 18 and 23. In all, 32 digits and 4 dashes make up the 36
    // characters checked above, so no index runs past the end.
    if (at == 8 || at == 13 || at == 18 || at == 23) {
      if (t[at] != '-') return nullptr;
      ++at;
    }
    int v = 0;
    for (int k = 0; k < 2; ++k, ++at) {
      char c = t[at];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return nullptr;
      // Builds a byte from two digits, high one first: "8B" gives 8 * 16 + 11 = 139. Both letter
      // cases are accepted.
      v = v * 16 + d;
    }
    b[i] = static_cast<uint8_t>(v);
  }
  CFUUIDBytes bytes;
  std::memcpy(&bytes, b, sizeof bytes);
  return CFUUIDCreateFromUUIDBytes(alloc, bytes);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  return ref<CFUUIDRef>(new Uuid(bytes, false));
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                         UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9,
                                         UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14,
                                         UInt8 byte15) {
  CFUUIDBytes b = {byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                   byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
  std::string key = uuid_text(b);
  std::lock_guard lock(g_constants_mutex);
  auto& m = constant_uuids();
  auto it = m.find(key);
  // Equal bytes give the same object each time, unlike CFUUIDCreateFromUUIDBytes(), which makes a
  // new counted one per call.
  if (it == m.end()) it = m.emplace(key, std::make_unique<Uuid>(b, true)).first;
  return ref<CFUUIDRef>(it->second.get());
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) { return as<Uuid>(uuid, kUuid, "not a UUID")->bytes; }

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  return make_string(uuid_text(as<Uuid>(uuid, kUuid, "not a UUID")->bytes));
}

void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID) {
  std::string key = uuid_text(CFUUIDGetUUIDBytes(factoryID));
  std::lock_guard lock(g_registry_mutex);
  // A factory not yet listed starts from zero, so its first instance gives 1.
  ++registry()[key];
}

void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID) {
  std::string key = uuid_text(CFUUIDGetUUIDBytes(factoryID));
  std::lock_guard lock(g_registry_mutex);
  auto it = registry().find(key);
  // Removing more instances than were added stops the process, so the count can't go below zero.
  if (it == registry().end() || it->second == 0) misuse("CFPlugInRemoveInstanceForFactory() without an instance");
  if (--it->second == 0) registry().erase(it);
}

// A snapshot: it says something about leaks only when no other thread is still retaining or
// releasing.
CFIndex StandInOutstandingReferences(void) { return g_outstanding.load(); }

CFIndex StandInInstancesForFactory(CFUUIDRef factoryID) {
  std::string key = uuid_text(CFUUIDGetUUIDBytes(factoryID));
  std::lock_guard lock(g_registry_mutex);
  // Uses find and not the index operator, so that asking about an unknown factory adds no entry.
  auto it = registry().find(key);
  return it == registry().end() ? 0 : it->second;
}

void StandInFailNextDictionaryCopy(void) { g_fail_next_copy = true; }

}  // extern "C"
