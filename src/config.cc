/*
 * Loads a YAML settings file into a yaml-cpp node tree, answers lookups from it and writes it
 * back. Loading checks encoding, control characters, document count, nesting and duplicate keys
 * before the tree is kept. Lookups ask the environment first and then the tree. Edits build a new
 * mapping in memory and touch no file; save renders the tree, parses its own text again to compare
 * the two, and only then replaces the file by renaming a temporary one. The Kind of a node, worked
 * out from its tag and text, underlies comparison, key lookup and output alike.
 */
#include "config.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "base/os_error.h"
#include "base/utf8.h"

namespace config {
namespace {

constexpr std::string_view kFileName = ".quorvanerc";
constexpr std::string_view kLocateError =
    "cannot locate the config file because HOME (or USERPROFILE on Windows) is not set; pass "
    "--config\n";
// yaml-cpp builds alias cycles and lets aliases fan out without bound: both are refused at load.
constexpr int kMaxDepth = 128;
// Counts visits, not distinct nodes: a ten-node list reached through three aliases adds thirty.
constexpr std::size_t kMaxNodes = 100000;
// A configuration is a few lines; anything near this is not one.
constexpr std::size_t kMaxFileBytes = 16 << 20;

// ---- UTF-8 ----------------------------------------------------------------------------------

std::string display(const std::filesystem::path& p) { return qv::utf8::lossy(p.native()); }

std::string os_text(const std::error_code& ec) { return qv::os_error_text(ec); }

// ---- environment and file system ----------------------------------------------------------

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }
};

// ---- YAML values --------------------------------------------------------------------------

enum class Kind { Null, Bool, Int, Float, String, Tagged, Sequence, Mapping };

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

// An empty text is false, which keeps a lone sign from passing as an integer in resolve_plain.
bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

// Accepts "1.", ".5", "1e5" and "-.inf"; refuses ".", "1e" and a signed ".nan", which is why the
// nan test looks at s rather than t. Plain digits would pass as well, so resolve_plain has to test
// for integers first.
bool is_float_text(std::string_view s) {
  std::string_view t = without_sign(s);
  if (t == ".inf" || t == ".Inf" || t == ".INF") return true;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  std::size_t i = 0, digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::size_t frac = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac;
    if (digits == 0 && frac == 0) return false;
  } else if (digits == 0) {
    return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  // Anything left over, as in "1.2.3", makes the text a string.
  return i == t.size();
}

// The YAML 1.2 core schema's reading of a plain scalar.
Kind resolve_plain(std::string_view s) {
  // These spellings are the whole list: "yes", "no" and "nUll" fall through to String.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Kind::Null;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") return Kind::Bool;
  // A leading zero does not mean octal: "017" is decimal 17 and "0o17" is 15. The prefixed forms
  // take no sign, so "-0x1" ends up as a String.
  if (all_of(without_sign(s), is_digit)) return Kind::Int;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), is_octal)) return Kind::Int;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), is_hex)) return Kind::Int;
  if (is_float_text(s)) return Kind::Float;
  return Kind::String;
}

// yaml-cpp gives "?" to a plain scalar and "!" to a quoted one, while a node built in code has an
// empty tag. Empty and "?" therefore both leave the type to the text.
bool plain_tag(const std::string& tag) { return tag.empty() || tag == "?"; }

// Quoted scalars are strings whatever they look like. An explicit core tag counts only when the
// text agrees with it: !!int 5 is Int, while !!int abc is Tagged and keeps its tag. !!float 1 is
// promoted to Float, so it later reads as "1.0". Custom tags give Tagged for any node type.
Kind kind_of(const YAML::Node& n) {
  const std::string& tag = n.Tag();
  switch (n.Type()) {
    case YAML::NodeType::Sequence:
      return (plain_tag(tag) || tag == "!" || tag == std::string(kCoreTag) + "seq") ? Kind::Sequence : Kind::Tagged;
    case YAML::NodeType::Map:
      return (plain_tag(tag) || tag == "!" || tag == std::string(kCoreTag) + "map") ? Kind::Mapping : Kind::Tagged;
    case YAML::NodeType::Scalar: {
      if (plain_tag(tag)) return resolve_plain(n.Scalar());
      if (tag == "!") return Kind::String;
      if (tag.rfind(kCoreTag, 0) == 0) {
        std::string_view core = std::string_view(tag).substr(kCoreTag.size());
        if (core == "str") return Kind::String;
        Kind k = resolve_plain(n.Scalar());
        if ((core == "null" && k == Kind::Null) || (core == "bool" && k == Kind::Bool) ||
            (core == "int" && k == Kind::Int) || (core == "float" && (k == Kind::Float || k == Kind::Int)))
          return core == "float" ? Kind::Float : k;
      }
      return Kind::Tagged;
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return plain_tag(tag) || tag == "!" ? Kind::Null : Kind::Tagged;
  }
  return Kind::Tagged;
}

std::string float_text(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v < 0 ? "-.inf" : ".inf";
  std::string s = fmt::format("{}", v);
  // Keeps a whole float recognisable as a float: 3 becomes "3.0", whereas text with an exponent
  // already resolves as Float.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string float_of(std::string_view s) {
  std::string_view t = without_sign(s);
  bool neg = !s.empty() && s[0] == '-';
  if (t == ".inf" || t == ".Inf" || t == ".INF") return neg ? "-.inf" : ".inf";
  if (t == ".nan" || t == ".NaN" || t == ".NAN") return ".nan";
  return float_text(std::strtod(std::string(s).c_str(), nullptr));
}

// Integers in decimal; one too large for 64 bits is read as a float.
std::string number_text(std::string_view s, Kind k) {
  if (k == Kind::Float) return float_of(s);
  std::string_view t = without_sign(s);
  bool neg = !s.empty() && s[0] == '-';
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'o' || t[1] == 'x')) {
    base = t[1] == 'o' ? 8 : 16;
    t.remove_prefix(2);
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  for (char c : t) {
    // Setting bit 0x20 lowers a letter, so 'F' and 'f' both give 15. resolve_plain has already
    // limited the characters to valid digits.
    auto d = static_cast<std::uint64_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    auto b = static_cast<std::uint64_t>(base);
    // Tests before multiplying, as unsigned arithmetic would wrap silently. In base 10 with v at
    // 1844674407370955161, a next digit of 5 passes and reaches the 64-bit maximum, while 6 lowers
    // the quotient to 1844674407370955160 and goes to the float path.
    if (v > (kMax - d) / b) return float_of(s);
    v = v * b + d;
  }
  if (neg) {
    // The negative side reaches one further than the positive signed range, so
    // -9223372036854775808 stays an integer. Negative zero is written as plain "0".
    if (v > (std::uint64_t{1} << 63)) return float_of(s);
    if (v == 0) return "0";
    return "-" + fmt::format("{}", v);
  }
  return fmt::format("{}", static_cast<std::uint64_t>(v));
}

// Writes the short forms where they exist: the core prefix becomes "!!", as in !!int, and a local
// tag keeps its single "!". The markers "?" and "!" are yaml-cpp's own and write nothing; emit
// handles quoting for the latter.
void emit_tag(YAML::Emitter& out, const std::string& tag) {
  if (plain_tag(tag) || tag == "!") return;
  if (tag.rfind(kCoreTag, 0) == 0 && tag.size() > kCoreTag.size()) {
    out << YAML::SecondaryTag(tag.substr(kCoreTag.size()));
  } else if (tag.size() > 1 && tag[0] == '!') {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

// Writes a node ourselves: yaml-cpp's own node output drops the quotes that keep "123" a string
// and writes nothing at all for some nulls.
void emit(YAML::Emitter& out, const YAML::Node& n) {
  emit_tag(out, n.Tag());
  switch (n.Type()) {
    case YAML::NodeType::Sequence:
      out << YAML::BeginSeq;
      for (const auto& item : n) emit(out, item);
      out << YAML::EndSeq;
      return;
    case YAML::NodeType::Map:
      out << YAML::BeginMap;
      for (const auto& kv : n) {
        out << YAML::Key;
        emit(out, kv.first);
        out << YAML::Value;
        emit(out, kv.second);
      }
      out << YAML::EndMap;
      return;
    case YAML::NodeType::Scalar: {
      const std::string& s = n.Scalar();
      // A quoted scalar whose text would read as null, bool or number must stay quoted; a CR
      // survives only as an escape (the writer would leave it raw, and a reader turns a raw CR
      // into a line feed).
      if ((n.Tag() == "!" && resolve_plain(s) != Kind::String) || s.find('\r') != std::string::npos) {
        out << YAML::DoubleQuoted << s;
      } else {
        out << s;
      }
      return;
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      out << YAML::Null;
      return;
  }
}

qv::Result<std::string, std::string> render_node(const YAML::Node& n) {
  YAML::Emitter out;
  // Keeps letters outside ASCII as they are instead of turning them into escapes.
  out.SetOutputCharset(YAML::EmitNonAscii);
  emit(out, n);
  if (!out.good()) return qv::fail(out.GetLastError());
  return std::string(out.c_str(), out.size());
}

std::string scalar_string(const YAML::Node& n, Kind k) {
  switch (k) {
    case Kind::Null:
      return {};
    case Kind::Bool: {
      char c = n.Scalar().empty() ? 'f' : n.Scalar()[0];
      // The first letter is enough, because only the six accepted spellings resolve to Bool.
      return (c == 't' || c == 'T') ? "true" : "false";
    }
    case Kind::Int:
    case Kind::Float:
      return number_text(n.Scalar(), k);
    default:
      return n.Scalar();
  }
}

// The identity of a mapping key, so that equal keys written differently (1 and 0x1) collide.
std::string key_identity(const YAML::Node& n) {
  Kind k = kind_of(n);
  switch (k) {
    case Kind::Null:
      return "n";
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float:
    case Kind::String:
      // The kind is part of the identity: 1 and 0x1 both give "2:1" and collide, while the quoted
      // "1" gives "4:1" and remains a separate key.
      return fmt::format("{}:{}", static_cast<int>(k), scalar_string(n, k));
    default: {
      auto text = render_node(n);
      return "c:" + n.Tag() + ":" + (text.ok() ? *text : std::string());
    }
  }
}

struct Walk {
  std::size_t nodes = 0;
  std::string error;
  YAML::Mark mark;
};

// Refuses what yaml-cpp lets through: repeated mapping keys, alias cycles and alias fan-out.
bool check_node(const YAML::Node& n, int depth, Walk& w) {
  // Counted before descending, so a cycle or a wide fan-out of aliases stops at whichever limit it
  // meets first. The root has depth 0, which allows depth 128 and refuses 129.
  if (++w.nodes > kMaxNodes) {
    w.error = "too many nodes (aliases expand beyond the limit)";
    w.mark = n.Mark();
    return false;
  }
  if (depth > kMaxDepth) {
    w.error = "recursion limit exceeded";
    w.mark = n.Mark();
    return false;
  }
  if (n.IsSequence()) {
    for (const auto& item : n) {
      if (!check_node(item, depth + 1, w)) return false;
    }
  } else if (n.IsMap()) {
    std::set<std::string> seen;
    for (const auto& kv : n) {
      // The key is walked before key_identity renders it: emit has no limits of its own and would
      // not return from a key that contains itself.
      if (!check_node(kv.first, depth + 1, w) || !check_node(kv.second, depth + 1, w)) return false;
      if (!seen.insert(key_identity(kv.first)).second) {
        auto text = render_node(kv.first);
        w.error = fmt::format("duplicate key {}", text.ok() ? *text : std::string("?"));
        w.mark = kv.first.Mark();
        return false;
      }
    }
  }
  return true;
}

std::string mark_text(const YAML::Mark& m, std::string_view msg) {
  if (m.is_null()) return std::string(msg);
  // Marks count from zero and the message from one. A null mark has no position, so the text goes
  // out without one.
  return fmt::format("error at line {}, column {}: {}", m.line + 1, m.column + 1, msg);
}

// The position of the first character that YAML does not allow in a stream.
std::optional<YAML::Mark> first_unprintable(std::string_view text) {
  YAML::Mark m;
  m.line = 0;
  m.column = 0;
  // Advances by whole code points, so the column counts characters, not bytes; a two-byte letter
  // moves it by one. Tab, line feed and carriage return are the only characters below 0x20 that
  // pass.
  for (std::size_t i = 0; i < text.size();) {
    qv::utf8::Decoded d = qv::utf8::next(text, i);
    char32_t c = d.cp;
    bool ok = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
              (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
    if (!ok) return m;
    if (c == 0x0A) {
      ++m.line;
      m.column = 0;
    } else {
      ++m.column;
    }
    i += d.len;
  }
  return std::nullopt;
}

// Receives parser events without building nodes and remembers where the second document starts,
// for the error position.
class DocumentCounter final : public YAML::EventHandler {
 public:
  YAML::Mark second = YAML::Mark::null_mark();
  void OnDocumentStart(const YAML::Mark& mark) override {
    if (++started_ == 2) second = mark;
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}

 private:
  int started_ = 0;
};

bool is_string_key(const YAML::Node& k, std::string_view key) {
  // The kind matters as well as the text: an unquoted 123 or true used as a key is not a string
  // and does not match, but the quoted form does.
  return k.IsScalar() && k.Scalar() == key && kind_of(k) == Kind::String;
}

// The saved credential sits under bearer_token; any value there counts, as the reader takes any.
bool holds_token(const YAML::Node& values) {
  for (const auto& kv : values) {
    if (is_string_key(kv.first, "bearer_token")) return true;
  }
  return false;
}

// Parses one document with the guards yaml-cpp lacks; absent for an empty stream. The error is
// the reader's text with its position.
qv::Result<std::optional<YAML::Node>, std::string> parse_document(const std::string& text) {
  // yaml-cpp takes control characters into scalars, where they cannot be written back.
  if (auto bad = first_unprintable(text)) {
    return qv::fail(mark_text(*bad, "control characters are not allowed"));
  }
  YAML::Node doc;
  try {
    // Count documents first: yaml-cpp's LoadAll never ends on stray flow punctuation (it keeps
    // producing empty documents without consuming the token), so stop at the second one.
    std::istringstream in(text);
    YAML::Parser parser(in);
    DocumentCounter counter;
    int documents = 0;
    while (documents < 2 && parser.HandleNextDocument(counter)) ++documents;
    if (documents > 1) return qv::fail(mark_text(counter.second, "expected a single YAML document"));
    if (documents == 0) return std::optional<YAML::Node>();
    // A second pass over the same text, reached only once exactly one document has been counted.
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return qv::fail(mark_text(e.mark, e.msg));
  }
  Walk walk;
  if (!check_node(doc, 0, walk)) return qv::fail(mark_text(walk.mark, walk.error));
  return std::optional<YAML::Node>(doc);
}

// Whether two values mean the same, however they are written.
bool same_value(const YAML::Node& a, const YAML::Node& b, int depth) {
  if (depth > kMaxDepth) return false;
  Kind k = kind_of(a);
  if (k != kind_of(b)) return false;
  switch (k) {
    case Kind::Null:
      return true;
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float:
    case Kind::String:
      return scalar_string(a, k) == scalar_string(b, k);
    case Kind::Sequence:
    case Kind::Mapping:
    case Kind::Tagged:
      break;
  }
  if (a.Type() != b.Type() || (k == Kind::Tagged && a.Tag() != b.Tag())) return false;
  if (a.IsScalar()) return a.Scalar() == b.Scalar();
  if (a.size() != b.size()) return false;
  if (a.IsSequence()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i], depth + 1)) return false;
    }
    return true;
  }
  if (!a.IsMap()) return true;
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if (!same_value(ia->first, ib->first, depth + 1) || !same_value(ia->second, ib->second, depth + 1)) return false;
  }
  return true;
}

}  // namespace

// ---- free functions -------------------------------------------------------------------------

const Environment& process_environment() {
  static const ProcessEnvironment env;
  return env;
}

namespace {

bool counts_as_set(const std::optional<std::string>& v) {
  // A project made only of white space counts as not set, so environment_name goes on to the older
  // variable.
  return v && qv::utf8::valid(*v) && !qv::utf8::trim_white_space(*v).empty();
}

bool non_empty(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace

// Names the variable that supplies a key, or nothing for a key without one. DEFAULT_PROJECT_ID is
// the only older name still read, which matches the words "deprecated" and "ignored" in the
// warnings below.
std::optional<std::string> environment_name(std::string_view key, const Environment& env) {
  if (key == "base_url") {
    if (non_empty(env.get("QUORVANE_BASE_URL"))) return "QUORVANE_BASE_URL";
  } else if (key == "bearer_token") {
    if (non_empty(env.get("QUORVANE_BEARER_TOKEN"))) return "QUORVANE_BEARER_TOKEN";
  } else if (key == "default_project_id") {
    if (counts_as_set(env.get("QUORVANE_DEFAULT_PROJECT_ID"))) return "QUORVANE_DEFAULT_PROJECT_ID";
    if (counts_as_set(env.get("DEFAULT_PROJECT_ID"))) return "DEFAULT_PROJECT_ID";
  }
  return std::nullopt;
}

std::optional<std::string> environment_value(std::string_view key, const Environment& env) {
  auto name = environment_name(key, env);
  if (!name) return std::nullopt;
  auto value = env.get(*name);
  // Text that is not valid UTF-8 counts as absent here, so get_string continues with the file.
  if (!value || value->empty() || !qv::utf8::valid(*value)) return std::nullopt;
  return value;
}

std::string legacy_environment_warnings(const Environment& env) {
  struct Row {
    const char* legacy;
    const char* word;
    const char* replacement;
  };
  static constexpr Row kRows[] = {
      {"BASE_URL", "ignored", "QUORVANE_BASE_URL"},
      {"BEARER_TOKEN", "ignored", "QUORVANE_BEARER_TOKEN"},
      {"DEFAULT_PROJECT_ID", "deprecated", "QUORVANE_DEFAULT_PROJECT_ID"},
  };
  std::string out;
  for (const Row& r : kRows) {
    // Silent once the replacement is set, even if the older variable is still there.
    if (non_empty(env.get(r.legacy)) && !non_empty(env.get(r.replacement))) {
      out += fmt::format("warning: {} is {}; set {} instead\n", r.legacy, r.word, r.replacement);
    }
  }
  return out;
}

std::filesystem::path temporary_path(const std::filesystem::path& target, long pid, int n) {
  std::string name = target.filename().native();
  std::size_t dot = name.rfind('.');
  // A dot at position 0 marks a hidden file, not an extension. With pid 12 and n 0, ".quorvanerc"
  // gives ".quorvanerc.tmp-12-0" and "conf.yaml" gives "conf.tmp-12-0". The directory stays the
  // same, so the final rename does not cross file systems.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::filesystem::path out = target;
  out.replace_filename(fmt::format("{}.tmp-{}-{}", stem, pid, n));
  return out;
}

// ---- Config -------------------------------------------------------------------------------

Config::Config(const Config& other)
    : values_(YAML::Clone(other.values_)),
      file_path_(other.file_path_),
      file_permissions_(other.file_permissions_),
      env_(other.env_),
      fs_(other.fs_) {}

Config& Config::operator=(const Config& other) {
  if (this != &other) {
    // Copying a yaml-cpp node shares its data, so without the clone an edit to one Config could
    // show in the other.
    values_ = YAML::Clone(other.values_);
    file_path_ = other.file_path_;
    file_permissions_ = other.file_permissions_;
    env_ = other.env_;
    fs_ = other.fs_;
  }
  return *this;
}

qv::Result<Config, std::string> Config::load_from_path(const std::optional<std::string>& config_path,
                                                       const Environment& env, FileSystem& fs) {
  // An explicit path wins over both variables, and HOME over USERPROFILE; an empty variable counts
  // as not set. With none of them the Config still works for environment lookups, but path and
  // save report that the file cannot be located.
  if (config_path) return load(std::filesystem::path(*config_path), env, fs);
  for (const char* var : {"HOME", "USERPROFILE"}) {
    auto dir = env.get(var);
    if (dir && !dir->empty()) return load(std::filesystem::path(*dir) / kFileName, env, fs);
  }
  return Config(env, fs);
}

qv::Result<Config, std::string> Config::load(const std::filesystem::path& path, const Environment& env,
                                             FileSystem& fs) {
  Config cfg(env, fs);
  cfg.file_path_ = path;
  auto read_error = [&](const std::string& why) {
    return qv::fail(fmt::format("failed to read config {}: {}\n", display(path), why));
  };
  auto parse_error = [&](const std::string& why) {
    return qv::fail(fmt::format("failed to parse config {}: {}\n", display(path), why));
  };

  auto status = fs.stat(path);
  if (status.ok()) {
    cfg.file_permissions_ = status->mode;
  } else if (status.error() != std::errc::no_such_file_or_directory) {
    return read_error(os_text(status.error()));
  }

  std::string text;
  auto content = fs.read_file(path, kMaxFileBytes);
  if (content.ok()) {
    text = std::move(*content);
  } else if (content.error() != std::errc::no_such_file_or_directory) {
    // Regular files only: `config set` writes the file back by renaming over it.
    return read_error(qv::file_error_text(display(path), content.error()));
  }
  if (!qv::utf8::valid(text)) return read_error("stream did not contain valid UTF-8");
  auto doc = parse_document(text);
  if (!doc.ok()) return parse_error(doc.error());
  if (!*doc) return cfg;
  Kind k = kind_of(**doc);
  // A document holding just a null is treated like an empty file; any other top-level value except
  // a mapping is refused.
  if (k == Kind::Null) return cfg;
  if (k != Kind::Mapping) return parse_error("expected a YAML mapping");
  cfg.values_ = **doc;
  return cfg;
}

qv::Result<std::filesystem::path, std::string> Config::path() const {
  if (!file_path_) return qv::fail(std::string(kLocateError));
  return *file_path_;
}

std::optional<std::string> Config::get_string(std::string_view key) const {
  // The environment overrides the file for the keys that environment_name knows; other keys go
  // straight to the tree.
  if (auto v = environment_value(key, *env_)) return v;
  for (const auto& kv : values_) {
    if (!is_string_key(kv.first, key)) continue;
    const YAML::Node& value = kv.second;
    Kind k = kind_of(value);
    switch (k) {
      case Kind::Null:
      case Kind::Bool:
      case Kind::Int:
      case Kind::Float:
      case Kind::String:
        // A null value gives an empty string, not an absent one, so a key that is present stays
        // distinct from a missing key.
        return scalar_string(value, k);
      default: {
        auto text = render_node(value);
        if (!text.ok()) return std::string();
        // Sequences, mappings and tagged values come back as their YAML text.
        return std::string(qv::utf8::trim_white_space(*text));
      }
    }
  }
  return std::nullopt;
}

// Rebuilds the mapping so that a replaced key keeps its place and its original key node, while a
// new one goes to the end.
void Config::set(std::string_view key, YAML::Node value) {
  YAML::Node out(YAML::NodeType::Map);
  bool replaced = false;
  for (const auto& kv : values_) {
    if (!replaced && is_string_key(kv.first, key)) {
      out.force_insert(kv.first, value);
      replaced = true;
    } else {
      out.force_insert(kv.first, kv.second);
    }
  }
  if (!replaced) {
    YAML::Node k(std::string{key});
    // Marks a key such as "123" or "true" as quoted. Without the tag it would be written plain,
    // read back as a number or bool, and is_string_key would no longer find it.
    if (resolve_plain(key) != Kind::String) k.SetTag("!");
    out.force_insert(k, value);
  }
  values_ = out;
}

void Config::set_string(std::string_view key, std::string_view text) {
  YAML::Node v(std::string{text});
  // The "!" tag makes emit quote text like "123", so it remains a string after the next load.
  // set_integer leaves the tag off for the opposite result.
  v.SetTag("!");
  set(key, v);
}

void Config::set_integer(std::string_view key, std::int64_t number) { set(key, YAML::Node(number)); }

bool Config::remove(std::string_view key) {
  std::vector<std::pair<YAML::Node, YAML::Node>> entries;
  std::optional<std::size_t> at;
  for (const auto& kv : values_) {
    if (!at && is_string_key(kv.first, key)) at = entries.size();
    entries.emplace_back(kv.first, kv.second);
  }
  if (!at) return false;
  // The last entry takes the removed one's place; the others keep their order.
  entries[*at] = entries.back();
  entries.pop_back();
  YAML::Node out(YAML::NodeType::Map);
  for (auto& [k, v] : entries) out.force_insert(k, v);
  values_ = out;
  return true;
}

qv::Result<std::string, std::string> Config::render() const {
  auto text = render_node(values_);
  if (!text.ok()) return qv::fail(fmt::format("failed to write config: {}\n", text.error()));
  std::string s = std::move(*text);
  if (s.empty() || s.back() != '\n') s += '\n';
  // yaml-cpp's writer gets some shapes wrong (tagged keys, for one): never save text that would
  // read back as something else.
  auto back = parse_document(s);
  // The comparison includes kinds, so a string that would read back as a number fails here and
  // never reaches the file.
  if (!back.ok() || !*back || !same_value(**back, values_, 0)) {
    return qv::fail(
        std::string("failed to write config: the configuration cannot be written back as YAML unchanged\n"));
  }
  return s;
}

qv::Result<void, std::string> Config::save() const {
  // Rendered before anything is created on disk, so a tree that cannot be written leaves the old
  // file untouched.
  auto text = render();
  if (!text.ok()) return qv::fail(text.error());
  if (!file_path_) return qv::fail(std::string(kLocateError));
  auto write_error = [](const std::string& why) { return qv::fail(fmt::format("failed to write config: {}\n", why)); };

  // Through a link (a dotfile manager's) to its final target: the target is replaced, the link stays.
  auto target = fs_->final_target(*file_path_);
  if (!target.ok()) return write_error(os_text(target.error()));
  std::filesystem::path tmp;
  std::unique_ptr<qv::File> file;
  long pid = fs_->process_id();
  // Tries up to 100 names and moves on only when a name is taken; any other error, such as a
  // directory without write access, would repeat and ends the save at once.
  for (int n = 0; n < 100 && !file; ++n) {
    tmp = temporary_path(*target, pid, n);
    // Created owner-only, so the file is not open to others in the moment before set_mode.
    auto opened = fs_->create_new(tmp, 0600);
    if (opened.ok()) {
      file = std::move(opened).value();
    } else if (opened.error() != std::errc::file_exists) {
      return write_error(os_text(opened.error()));
    }
  }
  if (!file) return write_error("could not create a temporary file");

  TemporaryGuard guard(*fs_, tmp);
  // Set before the first byte: a file that holds a token is owner-only whatever the old file
  // allowed; any other keeps the old file's mode (a new file is owner-only).
  std::uint16_t mode = 0600;
  if (file_permissions_) {
    // The mask can only take rights away: 0644 becomes 0600 with a token, while 0400 stays 0400.
    // Without a token 0644 is kept as it was.
    mode = holds_token(values_) ? static_cast<std::uint16_t>(*file_permissions_ & 0600) : *file_permissions_;
  }
  auto fail_open = [&](const std::error_code& ec) {
    (void)file->close();
    return write_error(os_text(ec));
  };
  if (auto r = file->set_mode(mode); !r.ok()) return fail_open(r.error());
  if (auto r = file->write(*text); !r.ok()) return fail_open(r.error());
  // Checked like the write, because some file systems report a failed write only on close;
  // renaming after that could replace a good file with a damaged one.
  if (auto r = file->close(); !r.ok()) return write_error(os_text(r.error()));
  if (auto r = fs_->rename(tmp, *target); !r.ok()) return write_error(os_text(r.error()));
  // Comes after the successful rename, when the temporary name no longer exists; on the failure
  // returns above the guard still holds it.
  guard.release();
  return {};
}

}  // namespace config
