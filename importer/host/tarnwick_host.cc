// A test host for the importer bundle: loads it as the indexing service would, drives the factory,
// the interface's reference counting and the import, and prints what happened as one JSON object.
//
//   tarnwick-host [--bundle DIR] [--type UUID] [--uti TEXT | --no-uti] [--no-url] [--no-attributes]
//                 [--set KEY=TEXT]... [--set-number KEY=N]... [--fail-copy] [--repeat N] FILE...
//
// Keys: factory (the factory gave an interface), registered and registeredAtEnd (instances of the
// bundle's factory after the factory call and after the last Release), calls, imports, references
// (outstanding references after each session), log. With --repeat the scalars are the last
// session's; calls, imports and log run on across sessions. Exit status 2 on a usage or load error.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "standin/core_foundation.h"
#include "standin/md_importer.h"
#include "standin/standin_testing.h"

namespace {

using json = nlohmann::ordered_json;

// Serves twice: as the type id the factory is asked for by default, and as the key load looks up
// in CFPlugInTypes. --type changes only the first, so a bundle can be asked for a type it does not
// list.
constexpr const char* kImporterType = "8B08C4BF-415B-11D8-B3F9-0003936726FC";
constexpr const char* kUrlInterface = "13F60F02-3622-4F35-9891-EC10E6CD08F8";
constexpr const char* kIUnknown = "00000000-0000-0000-C000-000000000046";
constexpr const char* kUnknownInterface = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "tarnwick-host: %s\n", message.c_str());
  std::exit(2);
}

// The subset of the XML property-list form that a bundle's Info.plist uses.
struct Plist {
  std::string text;                   // string, integer, true, false
  std::vector<Plist> array;           // array
  std::map<std::string, Plist> dict;  // dict
  // Null for a missing key, and for a value that is not a dict, since its map is empty. The
  // pointer leads into this object and lives no longer than it.
  const Plist* at(const std::string& key) const {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
  }
};

// Recursive reader over one cursor, pos_. open_tag leaves it just past a '>', text_until just past
// a closing tag, and value relies on that to find the next sibling. Malformed input ends the
// program through die.
class PlistReader {
 public:
  explicit PlistReader(std::string xml) : s_(std::move(xml)) {}

  // Skips the XML declaration and the doctype, whose tags start with ? and !. The plist tag is
  // matched by prefix because it may carry attributes such as a version. What follows the root
  // value is not read.
  Plist document() {
    std::string tag = open_tag();
    while (tag.rfind("?", 0) == 0 || tag.rfind("!", 0) == 0) tag = open_tag();
    if (tag.rfind("plist", 0) != 0) die("Info.plist: no plist element");
    Plist v = value(open_tag());
    return v;
  }

 private:
  // The next tag's inside ("dict", "/dict", "true/"), skipping comments and text between tags.
  std::string open_tag() {
    for (;;) {
      size_t lt = s_.find('<', pos_);
      if (lt == std::string::npos) die("Info.plist: unexpected end");
      if (s_.compare(lt, 4, "<!--") == 0) {
        size_t end = s_.find("-->", lt);
        if (end == std::string::npos) die("Info.plist: unclosed comment");
        pos_ = end + 3;
        continue;
      }
      size_t gt = s_.find('>', lt);
      if (gt == std::string::npos) die("Info.plist: unclosed tag");
      pos_ = gt + 1;
      std::string tag = s_.substr(lt + 1, gt - lt - 1);
      return tag;
    }
  }

  std::string text_until(const std::string& close) {
    size_t end = s_.find("</" + close + ">", pos_);
    if (end == std::string::npos) die("Info.plist: unclosed " + close);
    std::string raw = s_.substr(pos_, end - pos_);
    pos_ = end + close.size() + 3;
    std::string out;
    // One pass over the raw text, so decoded output is not decoded again: &amp;lt; becomes &lt;
    // and not a bare less-than sign.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      static const std::pair<const char*, char> entities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool known = false;
      for (auto& [name, c] : entities) {
        if (raw.compare(i, std::strlen(name), name) == 0) {
          out += c;
          // Stops on the entity's semicolon, which the loop's own ++i then passes: for &amp; i
          // moves 4 and then 1.
          i += std::strlen(name) - 1;
          known = true;
          break;
        }
      }
      if (!known) die("Info.plist: unknown entity");
    }
    return out;
  }

  // Expects the opening tag to be consumed already and reads through the matching close, calling
  // itself for nested elements. Tags are compared whole, so one with attributes is refused; the
  // self-closing string, array and dict give an empty value.
  Plist value(const std::string& tag) {
    Plist v;
    if (tag == "string" || tag == "integer" || tag == "real" || tag == "date") {
      v.text = text_until(tag);
    } else if (tag == "string/") {
    } else if (tag == "true/" || tag == "false/") {
      v.text = tag.substr(0, tag.size() - 1);
    } else if (tag == "array") {
      for (std::string t = open_tag(); t != "/array"; t = open_tag()) v.array.push_back(value(t));
    } else if (tag == "dict") {
      for (std::string t = open_tag(); t != "/dict"; t = open_tag()) {
        if (t != "key") die("Info.plist: dict entry without key");
        std::string key = text_until("key");
        v.dict[key] = value(open_tag());
      }
    } else if (tag != "array/" && tag != "dict/") {
      die("Info.plist: unexpected <" + tag + ">");
    }
    return v;
  }

  std::string s_;
  size_t pos_ = 0;
};

struct Options {
  std::string bundle = TARNWICK_DEFAULT_BUNDLE;
  std::string type = kImporterType;
  std::optional<std::string> uti;  // default: the bundle's
  bool no_uti = false, no_url = false, no_attributes = false, fail_copy = false;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, long long>> numbers;
  int repeat = 1;
  std::vector<std::string> files;
};

// Options may appear before, between or after file names. Repeating a single-valued option keeps
// the last value, while --set and --set-number accumulate in order. No file at all is accepted: a
// session then runs without an import.
Options parse(int argc, char** argv) {
  Options o;
  // Advances the caller's index past the value, so the loop does not read it as an option even if
  // it starts with two dashes.
  auto need = [&](int& i) -> std::string {
    if (i + 1 >= argc) die(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  auto split = [](const std::string& kv) {
    // Only the first '=' splits: a=b=c gives a and b=c, and k= gives an empty value. An empty key
    // is refused.
    size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) die("expected KEY=VALUE: " + kv);
    return std::make_pair(kv.substr(0, eq), kv.substr(eq + 1));
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bundle") {
      o.bundle = need(i);
    } else if (a == "--type") {
      o.type = need(i);
    } else if (a == "--uti") {
      o.uti = need(i);
    } else if (a == "--no-uti") {
      o.no_uti = true;
    } else if (a == "--no-url") {
      o.no_url = true;
    } else if (a == "--no-attributes") {
      o.no_attributes = true;
    } else if (a == "--fail-copy") {
      o.fail_copy = true;
    } else if (a == "--set") {
      o.texts.push_back(split(need(i)));
    } else if (a == "--set-number") {
      auto [k, v] = split(need(i));
      char* end = nullptr;
      long long n = std::strtoll(v.c_str(), &end, 10);
      // Text left over, as in 12x, leaves end on the x. Empty text needs its own test, as end then
      // points at the terminator and looks like success.
      if (v.empty() || *end) die("not a number: " + v);
      o.numbers.emplace_back(k, n);
    } else if (a == "--repeat") {
      std::string v = need(i);
      o.repeat = std::atoi(v.c_str());
      if (o.repeat < 1) die("--repeat needs a positive count");
    } else if (a.rfind("--", 0) == 0) {
      die("unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  if (o.uti && o.no_uti) die("--uti and --no-uti exclude each other");
  return o;
}

// Every byte of the string, NUL characters included (a topic may hold them); the JSON output
// shows a NUL as \u0000.
std::string text_of(CFStringRef s) {
  const CFRange all = {0, CFStringGetLength(s)};
  CFIndex size = 0;
  // With no buffer the first call only reports the byte count; the second fills a string of that
  // size.
  CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size);
  std::string out(static_cast<size_t>(size), '\0');
  CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8*>(out.data()), size, &size);
  out.resize(static_cast<size_t>(size));
  return out;
}

// The caller owns the result and must release it; the same holds for make_uuid.
CFStringRef make_string(const std::string& s) {
  CFStringRef r = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
  if (!r) die("not UTF-8: " + s);
  return r;
}

CFUUIDRef make_uuid(const std::string& text) {
  CFStringRef s = make_string(text);
  CFUUIDRef u = CFUUIDCreateFromString(nullptr, s);
  CFRelease(s);
  if (!u) die("not a UUID: " + text);
  return u;
}

// Converts strings, numbers and arrays, with nested arrays handled by recursion. Any other type
// becomes a text with its type id, so an unexpected attribute still shows in the output.
json to_json(CFTypeRef v) {
  CFTypeID t = CFGetTypeID(v);
  if (t == CFStringGetTypeID()) return text_of(static_cast<CFStringRef>(v));
  if (t == CFNumberGetTypeID()) {
    auto n = static_cast<CFNumberRef>(v);
    // Integers stay out of double, which would round large ones: 9007199254740993 would come out
    // as 9007199254740992.
    if (CFNumberIsFloatType(n)) {
      double d = 0;
      CFNumberGetValue(n, kCFNumberDoubleType, &d);
      return d;
    }
    int64_t i = 0;
    CFNumberGetValue(n, kCFNumberSInt64Type, &i);
    return i;
  }
  if (t == CFArrayGetTypeID()) {
    json a = json::array();
    auto arr = static_cast<CFArrayRef>(v);
    for (CFIndex i = 0; i < CFArrayGetCount(arr); ++i) a.push_back(to_json(CFArrayGetValueAtIndex(arr, i)));
    return a;
  }
  return "<object of type " + std::to_string(t) + ">";
}

json dictionary_json(CFDictionaryRef d) {
  json out = json::object();
  // The callback is a plain function pointer, so the lambda captures nothing and gets the object
  // through ctx. Keys that are not strings share one placeholder name, the last one winning.
  CFDictionaryApplyFunction(
      d,
      [](const void* k, const void* v, void* ctx) {
        auto* o = static_cast<json*>(ctx);
        std::string key = CFGetTypeID(k) == CFStringGetTypeID() ? text_of(static_cast<CFStringRef>(k)) : "<key>";
        (*o)[key] = to_json(v);
      },
      &out);
  return out;
}

json g_log = json::array();

void collect(void*, const char* subsystem, const char* category, os_log_type_t type, const char* message) {
  g_log.push_back(
      {{"subsystem", subsystem}, {"category", category}, {"level", StandInLogLevelName(type)}, {"message", message}});
}

struct Bundle {
  std::string uti;
  std::string factory_uuid;
  void* (*factory)(CFAllocatorRef, CFUUIDRef) = nullptr;
};

// Follows the property list to the entry point: the importer type gives a list of factory UUIDs,
// of which the first is used; that UUID gives a function name; and the name is looked up in the
// executable under Contents/MacOS. A gap anywhere on this path ends the program.
Bundle load(const Options& o) {
  namespace fs = std::filesystem;
  fs::path contents = fs::path(o.bundle) / "Contents";
  std::ifstream in(contents / "Info.plist");
  if (!in) die("cannot read " + (contents / "Info.plist").string());
  std::stringstream ss;
  ss << in.rdbuf();
  Plist info = PlistReader(ss.str()).document();
  auto need = [&](const Plist* p, const char* what) {
    if (!p) die(std::string("Info.plist has no ") + what);
    return p;
  };
  std::string exe = need(info.at("CFBundleExecutable"), "CFBundleExecutable")->text;
  const Plist* types = need(info.at("CFPlugInTypes"), "CFPlugInTypes");
  const Plist* factories = need(types->at(kImporterType), "factory for the importer type");
  if (factories->array.empty()) die("no factory listed for the importer type");
  Bundle b;
  b.factory_uuid = factories->array[0].text;
  const Plist* names = need(info.at("CFPlugInFactories"), "CFPlugInFactories");
  std::string function = need(names->at(b.factory_uuid), "function of the factory")->text;
  const Plist* decls = need(info.at("UTImportedTypeDeclarations"), "UTImportedTypeDeclarations");
  if (decls->array.empty()) die("no imported type declared");
  b.uti = need(decls->array[0].at("UTTypeIdentifier"), "UTTypeIdentifier")->text;

  std::string library = (contents / "MacOS" / exe).string();
  // Never closed: the log objects and constants the plug-in made stay valid to the end.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) die(std::string("cannot load ") + library + ": " + dlerror());
  b.factory = reinterpret_cast<void* (*)(CFAllocatorRef, CFUUIDRef)>(dlsym(handle, function.c_str()));
  if (!b.factory) die("the bundle has no function " + function);
  return b;
}

// One round from factory call to last Release. out is shared by the rounds, so its arrays are
// appended to and its scalars overwritten; held starts at 0 in each.
struct Session {
  const Options& o;
  const Bundle& b;
  json& out;

  void record(const char* call, const char* iid, void* self, const char* outcome, long long result) {
    json c = {{"call", call}, {"iid", iid ? json(iid) : json(nullptr)}};
    c["this"] = self ? json("interface") : json(nullptr);
    c["out"] = outcome;
    c["result"] = result;
    out["calls"].push_back(c);
  }

  int held = 0;  // references the host holds on the interface

  // self is what the method receives, while the table comes from iface, so a null self can be
  // tested without losing the way to the function.
  void query(void* iface, void* self, const char* iid, bool with_out) {
    auto table = *static_cast<MDImporterURLInterfaceStruct**>(iface);
    CFUUIDRef id = make_uuid(iid);
    void* sentinel = &sentinel;  // tells "not written" apart from NULL
    void* got = sentinel;
    HRESULT r = table->QueryInterface(self, CFUUIDGetUUIDBytes(id), with_out ? &got : nullptr);
    CFRelease(id);
    // By COM's rule a successful query adds a reference, which the host now has to give back.
    if (r == S_OK) ++held;
    // with_out is tested first: without an out pointer got still equals the sentinel and would
    // read as untouched.
    const char* outcome = !with_out         ? "none"
                          : got == iface    ? "same"
                          : got == nullptr  ? "null"
                          : got == sentinel ? "untouched"
                                            : "other";
    record("QueryInterface", iid, self, outcome, r);
  }

  void run() {
    CFUUIDRef type = make_uuid(o.type);
    CFUUIDRef factory_id = make_uuid(b.factory_uuid);
    void* iface = b.factory(nullptr, type);
    out["factory"] = iface != nullptr;
    out["registered"] = StandInInstancesForFactory(factory_id);
    if (iface) {
      held = 1;
      auto table = *static_cast<MDImporterURLInterfaceStruct**>(iface);
      query(iface, iface, kUrlInterface, true);
      query(iface, iface, kIUnknown, true);
      query(iface, iface, kUnknownInterface, true);
      query(iface, iface, kUnknownInterface, false);
      query(iface, iface, kUrlInterface, false);
      query(iface, nullptr, kUrlInterface, true);
      record("AddRef", nullptr, iface, "none", table->AddRef(iface));
      ++held;
      record("AddRef", nullptr, nullptr, "none", table->AddRef(nullptr));
      record("Release", nullptr, nullptr, "none", table->Release(nullptr));
      // Gives back all but one reference so that the interface survives for the imports. If just
      // the first two queries succeed, held is 1 + 2 + 1 = 4 and three Releases follow.
      for (; held > 1; --held) record("Release", nullptr, iface, "none", table->Release(iface));
      for (const std::string& f : o.files) import(table, iface, f);
      // Drops the last reference, so neither table nor iface may be used after this line.
      record("Release", nullptr, iface, "none", table->Release(iface));
    }
    out["registeredAtEnd"] = StandInInstancesForFactory(factory_id);
    CFRelease(type);
    CFRelease(factory_id);
    // Taken after the host's own UUIDs are released, so that they are not counted as outstanding.
    out["references"].push_back(StandInOutstandingReferences());
  }

  void import(MDImporterURLInterfaceStruct* table, void* iface, const std::string& file) {
    CFMutableDictionaryRef attrs = nullptr;
    if (!o.no_attributes) {
      attrs = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      for (auto& [k, v] : o.texts) {
        CFStringRef key = make_string(k), value = make_string(v);
        // The dictionary's callbacks retain key and value, so the host's own references can go
        // straight after.
        CFDictionarySetValue(attrs, key, value);
        CFRelease(key);
        CFRelease(value);
      }
      // Numbers go in after texts, so a key given to both options ends up as the number.
      for (auto& [k, n] : o.numbers) {
        CFStringRef key = make_string(k);
        int64_t v = n;
        CFNumberRef value = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
        CFDictionarySetValue(attrs, key, value);
        CFRelease(key);
        CFRelease(value);
      }
    }
    CFStringRef uti = o.no_uti ? nullptr : make_string(o.uti.value_or(b.uti));
    CFURLRef url = nullptr;
    if (!o.no_url) {
      std::string path = std::filesystem::absolute(file).string();
      url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                    static_cast<CFIndex>(path.size()), false);
      if (!url) die("cannot make a URL of " + path);
    }
    if (o.fail_copy) StandInFailNextDictionaryCopy();
    Boolean ok = table->ImporterImportURLData(iface, attrs, uti, url);
    // Built before the releases below because it reads all three objects. The attributes are those
    // after the import: the preset ones together with whatever the importer changed.
    json entry = {{"file", file},
                  {"url", url ? json(text_of(CFURLGetString(url))) : json(nullptr)},
                  {"uti", uti ? json(text_of(uti)) : json(nullptr)},
                  {"result", static_cast<bool>(ok)},
                  {"attributes", attrs ? dictionary_json(attrs) : json(nullptr)}};
    out["imports"].push_back(entry);
    if (attrs) CFRelease(attrs);
    if (uti) CFRelease(uti);
    if (url) CFRelease(url);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  // Installed before the bundle is loaded, so messages logged while the library initializes are
  // collected too.
  StandInSetLogSink(collect, nullptr);
  Bundle b = load(o);
  // The ordered object keeps this key order, and calls and imports stay empty arrays if the
  // factory returns null.
  json out = {{"factory", false},       {"registered", 0},          {"registeredAtEnd", 0},
              {"calls", json::array()}, {"imports", json::array()}, {"references", json::array()}};
  for (int i = 0; i < o.repeat; ++i) Session{o, b, out}.run();
  out["log"] = g_log;
  // A file name that is not UTF-8 is shown with replacement characters; the URL carries its bytes.
  std::printf("%s\n", out.dump(2, ' ', false, json::error_handler_t::replace).c_str());
  return 0;
}
