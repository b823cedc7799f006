/*
 * Turns a serialized protobuf message into JSON with the help of the descriptors its schema
 * carries. On the first use of a schema id, decode_json builds a descriptor pool and finds the
 * root type, and it keeps both in described_ for later messages. It then parses the data into a
 * dynamic message and walks it: message, field_value and the well-known-type methods call one
 * another and pass a depth count along. A failure in the walk travels back as an Unmarshalable,
 * which decode_json turns into its error.
 */
#include "commands/export/protobuf_json.h"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "json/any.h"

namespace export_ {

namespace pb = google::protobuf;
// The walk builds the library's value directly; the result is wrapped once at the end.
using Json = nlohmann::json;

namespace {

// The first of the pool's complaints while it builds the files (the later ones follow from it).
class Collector final : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const pb::Message*, ErrorLocation,
                const std::string& message) override {
    // Keeps the first complaint only; text doubles as the flag that one has been recorded.
    if (!text.empty()) return;
    // The element's name is added only when the message does not contain it already, so it is not
    // printed twice.
    text = element_name.empty() || message.find(element_name) != std::string::npos ? fmt::format("{}: {}", filename, message)
                                                            : fmt::format("{}: {}: {}", filename, element_name, message);
  }
  std::string text;
};

// A failure of the walk; its text follows "failed to marshal message: ".
struct Unmarshalable {
  std::string text;
};

template <typename T>
using Walk = qv::Result<T, Unmarshalable>;

Walk<Json> unmarshalable(std::string text) { return qv::fail(Unmarshalable{std::move(text)}); }

// JSON has no literal for NaN or the infinities, so they become the strings the protobuf mapping
// prescribes. Finite values stay numbers.
Json float_value(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// "", ".500", ".000001", ".000000001": as few groups of three digits as the value needs.
std::string nanos_fraction(std::int32_t nanos) {
  if (nanos == 0) return "";
  // Tried from coarse to fine, because a multiple of 1000000 is a multiple of 1000 as well.
  // 1500000 fails this test and passes the next, giving ".001500". The value must not be negative;
  // the Duration code passes its magnitude.
  if (nanos % 1000000 == 0) return fmt::format(".{:03}", nanos / 1000000);
  if (nanos % 1000 == 0) return fmt::format(".{:06}", nanos / 1000);
  return fmt::format(".{:09}", nanos);
}

// lower_snake path segments to lowerCamel; refuses what would not read back as the same path.
Walk<std::string> camel_path(std::string_view path) {
  std::string out;
  bool upper_next = false;
  for (char c : path) {
    // "fooBar" would come out the same as "foo_bar", and the way back could not tell them apart.
    if (c >= 'A' && c <= 'Z') return qv::fail(Unmarshalable{fmt::format("field mask path {} has upper-case letters", path)});
    if (upper_next) {
      // After an underscore only a lower-case letter can carry the mark of a new word. "foo_bar"
      // becomes "fooBar", while "foo_1" and "foo__bar" would lose an underscore for good and are
      // refused.
      if (c < 'a' || c > 'z') {
        return qv::fail(Unmarshalable{fmt::format("field mask path {} has an underscore not before a letter", path)});
      }
      out.push_back(static_cast<char>(c - 'a' + 'A'));
      upper_next = false;
    } else if (c == '_') {
      upper_next = true;
    } else {
      out.push_back(c);
    }
  }
  // A trailing underscore has no following letter to turn into upper case, so it would vanish
  // without a trace.
  if (upper_next) return qv::fail(Unmarshalable{fmt::format("field mask path {} ends with an underscore", path)});
  return out;
}

}  // namespace

// All that is built from one schema, shared by every message decoded with it. The pool points to
// files and errors, and the factory's prototypes and type point into the pool. The members are
// destroyed in reverse order of declaration, so each one goes before what it refers to; keep that
// order when adding to them.
struct ProtobufDecoder::Described {
  pb::SimpleDescriptorDatabase files;
  Collector errors;  // the pool reports to it whenever it builds a file
  std::unique_ptr<pb::DescriptorPool> pool;
  // Mutable because GetPrototype is not const while the walk's methods are. Messages made by the
  // factory must be gone before it is destroyed.
  mutable pb::DynamicMessageFactory factory;
  const pb::Descriptor* type = nullptr;

  Walk<Json> message(const pb::Message& m, int depth) const;
  Walk<Json> field_value(const pb::Message& m, const pb::FieldDescriptor* f, int index, int depth) const;
  Walk<Json> well_known(const pb::Message& m, int depth, bool& handled) const;
  Walk<Json> any(const pb::Message& m, int depth) const;
  Walk<Json> struct_value(const pb::Message& m, int depth) const;
  Walk<std::string> map_key(const pb::Message& entry, const pb::FieldDescriptor* key) const;
};

// Renders one value of a field. The index counts only for a repeated field; callers pass 0 for a
// single one. The field must belong to the type of m, as reflection requires.
Walk<Json> ProtobufDecoder::Described::field_value(const pb::Message& m, const pb::FieldDescriptor* f, int index,
                                                        int depth) const {
  const pb::Reflection* r = m.GetReflection();
  const bool rep = f->is_repeated();
  using T = pb::FieldDescriptor;
  switch (f->cpp_type()) {
    case T::CPPTYPE_INT32:
      return Json(static_cast<std::int64_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)));
    case T::CPPTYPE_UINT32:
      return Json(static_cast<std::uint64_t>(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f)));
    case T::CPPTYPE_INT64:
      // 64-bit integers are written as decimal strings, since many JSON readers hold numbers as
      // doubles and lose exactness beyond 2^53. The 32-bit ones above fit and stay numbers.
      return Json(std::to_string(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)));
    case T::CPPTYPE_UINT64:
      return Json(std::to_string(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)));
    case T::CPPTYPE_DOUBLE:
      return float_value(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
    case T::CPPTYPE_FLOAT:
      return float_value(static_cast<double>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f)));
    case T::CPPTYPE_BOOL:
      return Json(rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f));
    case T::CPPTYPE_ENUM: {
      // NullValue exists to stand for JSON's null, so its name and number are never written.
      if (f->enum_type()->full_name() == "google.protobuf.NullValue") return Json(nullptr);
      const int number = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
      // A number the schema has no name for, as from a newer sender, is written as the number
      // instead of failing.
      if (const pb::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(number)) return Json(v->name());
      return Json(static_cast<std::int64_t>(number));
    }
    case T::CPPTYPE_STRING: {
      // Reflection may place the string here and return a reference to it, so scratch has to live
      // as long as s is used.
      std::string scratch;
      const std::string& s = rep ? r->GetRepeatedStringReference(m, f, index, &scratch)
                                 : r->GetStringReference(m, f, &scratch);
      // Strings and bytes share this C++ type. Bytes need not be valid text, so they are written
      // in base64.
      if (f->type() != T::TYPE_BYTES) return Json(s);
      std::string b64;
      qv::base64::append(b64, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
      return Json(std::move(b64));
    }
    case T::CPPTYPE_MESSAGE:
      // The only place in this method where the depth grows: a list or map adds no level of its
      // own, a message inside it does.
      return message(rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f), depth + 1);
  }
  // Reached only when the library reports a type that none of the cases covers.
  return unmarshalable(fmt::format("field {} has an unknown type", f->full_name()));
}

// JSON keys must be strings, but map keys can also be integers or booleans. field_value already
// gives strings for 64-bit keys, booleans become "true" or "false", and 32-bit integers are dumped
// as digits. The depth of 0 has no effect, because a map key is never a message.
Walk<std::string> ProtobufDecoder::Described::map_key(const pb::Message& entry, const pb::FieldDescriptor* key) const {
  auto v = field_value(entry, key, 0, 0);
  if (!v) return qv::fail(std::move(v).error());
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return std::string(v->get<bool>() ? "true" : "false");
  return v->dump();  // an integer
}

Walk<Json> ProtobufDecoder::Described::message(const pb::Message& m, int depth) const {
  // The root message has depth 0, so depth kMaxDepth itself is still accepted and the next one is
  // refused.
  if (depth > kMaxDepth) return unmarshalable(fmt::format("messages nest deeper than {} levels", kMaxDepth));
  bool handled = false;
  // Asked first, since a well-known type has a JSON form that differs from its plain fields. Once
  // handled is set, the result is final even if it is a failure.
  auto special = well_known(m, depth, handled);
  if (handled) return special;

  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  // Exactly the fields the mapping writes: set ones, and those without presence when not default.
  r->ListFields(m, &fields);
  Json out = Json::object();
  for (const pb::FieldDescriptor* f : fields) {
    // Extensions are written under their full name in brackets, which keeps them apart from the
    // message's own fields.
    const std::string key = f->is_extension() ? "[" + f->full_name() + "]" : f->json_name();
    if (f->is_map()) {
      Json map = Json::object();
      const pb::FieldDescriptor* key_field = f->message_type()->map_key();
      const pb::FieldDescriptor* value_field = f->message_type()->map_value();
      // Reflection shows a map as a repeated field of entry messages, each with a key and a value.
      for (int i = 0, n = r->FieldSize(m, f); i < n; ++i) {
        const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
        auto k = map_key(entry, key_field);
        if (!k) return qv::fail(std::move(k).error());
        auto v = field_value(entry, value_field, 0, depth);
        if (!v) return v;
        // Assigning through the key means that, of two entries with equal keys, the later one
        // stays.
        map[*k] = std::move(v).value();
      }
      out[key] = std::move(map);
    } else if (f->is_repeated()) {
      Json list = Json::array();
      for (int i = 0, n = r->FieldSize(m, f); i < n; ++i) {
        auto v = field_value(m, f, i, depth);
        if (!v) return v;
        list.push_back(std::move(v).value());
      }
      out[key] = std::move(list);
    } else {
      auto v = field_value(m, f, 0, depth);
      if (!v) return v;
      out[key] = std::move(v).value();
    }
  }
  return out;
}

// Renders google.protobuf.Value as the bare JSON value it holds: null, number, string, boolean,
// object or list.
Walk<Json> ProtobufDecoder::Described::struct_value(const pb::Message& m, int depth) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* kind = nullptr;
  for (int i = 0; i < d->field_count(); ++i) {
    // The fields of Value form a oneof, so at most one of them is set and the loop cannot find
    // two.
    if (r->HasField(m, d->field(i))) kind = d->field(i);
  }
  // An unset Value is not the same as null, which has its own field, so there is nothing to write
  // for it.
  if (!kind) return unmarshalable("google.protobuf.Value has no kind set");
  if (kind->name() == "number_value") {
    const double v = r->GetDouble(m, kind);
    // float_value would turn these into strings such as "NaN", and reading them back would give a
    // string_value in place of a number.
    if (!std::isfinite(v)) return unmarshalable("google.protobuf.Value cannot hold NaN or an infinity");
    return Json(v);
  }
  return field_value(m, kind, 0, depth);
}

Walk<Json> ProtobufDecoder::Described::any(const pb::Message& m, int depth) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  const std::string url = r->GetString(m, d->FindFieldByName("type_url"));
  const std::string value = r->GetString(m, d->FindFieldByName("value"));
  // An Any with nothing in it is valid and becomes {}. With only a value and no type, the lookup
  // below refuses it.
  if (url.empty() && value.empty()) return Json::object();
  // The type's name is what follows the last slash: "host/foo.Bar" gives "foo.Bar". A URL without
  // a slash is refused on the next line, even if it names a known type.
  const std::string name = url.substr(url.rfind('/') + 1);
  // Looks only in the pool of this schema, so the packed type has to be part of the same
  // descriptor set.
  const pb::Descriptor* inner_type = url.find('/') == std::string::npos ? nullptr : pool->FindMessageTypeByName(name);
  if (!inner_type) return unmarshalable(fmt::format("cannot resolve the Any type {}", url));
  std::unique_ptr<pb::Message> inner(factory.GetPrototype(inner_type)->New());
  if (!inner->ParseFromString(value)) return unmarshalable(fmt::format("the Any value is not a valid {}", name));
  bool handled = false;
  auto special = well_known(*inner, depth + 1, handled);
  Json out;
  // A type with its own JSON form may be a string or a list, where "@type" has no place, so it
  // goes under "value": a packed Duration gives {"@type": ..., "value": "1s"}. The fields of a
  // plain message stand beside "@type".
  if (handled) {
    if (!special) return special;
    out = Json::object();
    out["value"] = std::move(special).value();
  } else {
    auto fields = message(*inner, depth + 1);
    if (!fields) return fields;
    out = std::move(fields).value();
  }
  // The JSON object keeps its keys sorted, so setting this one last does not put it last.
  out["@type"] = url;
  return out;
}

// Writes the types that have a JSON form of their own. The flag tells the caller whether to use
// the result; when it is false, the returned null means nothing and the message is to be walked
// field by field.
Walk<Json> ProtobufDecoder::Described::well_known(const pb::Message& m, int depth, bool& handled) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const std::string& full = d->full_name();
  handled = false;
  // Both the type's name and its file must match, so a message that merely sits in the
  // google.protobuf package but comes from some other file is treated as a plain one.
  if (full.rfind("google.protobuf.", 0) != 0 || d->file()->name().rfind("google/protobuf/", 0) != 0) return Json();
  // 16 is the length of "google.protobuf.".
  const std::string_view type = std::string_view(full).substr(16);
  const pb::Reflection* r = m.GetReflection();
  auto field = [&](const char* name) { return d->FindFieldByName(name); };
  // Set before the cases so that their failures count as handled too. It is taken back at the end
  // if no type matched.
  handled = true;
  if (type == "Timestamp") {
    const std::int64_t seconds = r->GetInt64(m, field("seconds"));
    const std::int32_t nanos = r->GetInt32(m, field("nanos"));
    // The limits keep the year between 1 and 9999, which fits the four digits written below. Nanos
    // always count forward, even for times before 1970.
    if (seconds < -62135596800 || seconds > 253402300799 || nanos < 0 || nanos > 999999999) {
      return unmarshalable(fmt::format("timestamp {}s {}ns is out of range", seconds, nanos));
    }
    using namespace std::chrono;
    // Rounds down to the day, not towards zero, so the time of day is never negative. For -1
    // second the day is 1969-12-31 and of_day is 86399, which prints as 23:59:59.
    const sys_days day = floor<days>(sys_seconds{std::chrono::seconds(seconds)});
    const year_month_day ymd{day};
    const std::int64_t of_day = seconds - duration_cast<std::chrono::seconds>(day.time_since_epoch()).count();
    return Json(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), of_day / 3600,
                                 of_day / 60 % 60, of_day % 60, nanos_fraction(nanos)));
  }
  if (type == "Duration") {
    const std::int64_t seconds = r->GetInt64(m, field("seconds"));
    const std::int32_t nanos = r->GetInt32(m, field("nanos"));
    // Seconds and nanos must not have opposite signs; a zero in either goes with any sign in the
    // other.
    if (seconds < -315576000000 || seconds > 315576000000 || nanos < -999999999 || nanos > 999999999 ||
        (seconds > 0 && nanos < 0) || (seconds < 0 && nanos > 0)) {
      return unmarshalable(fmt::format("duration {}s {}ns is out of range", seconds, nanos));
    }
    // Either part can carry the sign. With 0 seconds and -500000000 nanos the seconds alone would
    // lose it; the result is "-0.500s".
    const bool negative = seconds < 0 || nanos < 0;
    return Json(fmt::format("{}{}{}s", negative ? "-" : "", seconds < 0 ? -seconds : seconds,
                                 nanos_fraction(nanos < 0 ? -nanos : nanos)));
  }
  if (type == "FieldMask") {
    // The paths become one string joined by commas: "foo_bar" and "baz" give "fooBar,baz". An
    // empty mask gives an empty string.
    std::string joined;
    const pb::FieldDescriptor* paths = field("paths");
    for (int i = 0, n = r->FieldSize(m, paths); i < n; ++i) {
      auto p = camel_path(r->GetRepeatedString(m, paths, i));
      if (!p) return qv::fail(std::move(p).error());
      if (i) joined.push_back(',');
      joined += *p;
    }
    return Json(std::move(joined));
  }
  if (type == "Struct") {
    // The object takes the entries directly, without a "fields" level around them.
    Json out = Json::object();
    const pb::FieldDescriptor* fields = field("fields");
    const pb::FieldDescriptor* value_field = fields->message_type()->map_value();
    for (int i = 0, n = r->FieldSize(m, fields); i < n; ++i) {
      const pb::Message& entry = r->GetRepeatedMessage(m, fields, i);
      auto k = map_key(entry, fields->message_type()->map_key());
      if (!k) return qv::fail(std::move(k).error());
      // Each entry's value is a google.protobuf.Value, so this call comes back through well_known
      // to struct_value, one level deeper.
      auto v = message(entry.GetReflection()->GetMessage(entry, value_field), depth + 1);
      if (!v) return v;
      out[*k] = std::move(v).value();
    }
    return out;
  }
  if (type == "Value") return struct_value(m, depth);
  if (type == "ListValue") {
    Json out = Json::array();
    const pb::FieldDescriptor* values = field("values");
    for (int i = 0, n = r->FieldSize(m, values); i < n; ++i) {
      auto v = message(r->GetRepeatedMessage(m, values, i), depth + 1);
      if (!v) return v;
      out.push_back(std::move(v).value());
    }
    return out;
  }
  if (type == "Any") return any(m, depth);
  static constexpr std::string_view kWrappers[] = {"DoubleValue", "FloatValue",  "Int64Value",  "UInt64Value", "Int32Value",
                                                   "UInt32Value", "BoolValue",   "StringValue", "BytesValue"};
  for (std::string_view w : kWrappers) {
    // A wrapper is written as its bare value, and by the rules of field_value: an Int64Value of 5
    // gives the string "5". A wrapper holding 0 or an empty string still writes it, because the
    // field is read whether or not it is set.
    if (type == w) return field_value(m, field("value"), 0, depth);
  }
  handled = false;  // Empty and the others are plain messages
  return Json();
}

ProtobufDecoder::ProtobufDecoder() = default;
ProtobufDecoder::~ProtobufDecoder() = default;
ProtobufDecoder::ProtobufDecoder(ProtobufDecoder&&) noexcept = default;
ProtobufDecoder& ProtobufDecoder::operator=(ProtobufDecoder&&) noexcept = default;

namespace {

format::Error build_error(std::string text) {
  return format::Error::message("failed to build file descriptor set: " + std::move(text));
}

}  // namespace

qv::Result<json::Any, format::Error> ProtobufDecoder::decode_json(const format::Schema& schema,
                                                                   std::span<const std::uint8_t> data) {
  // The library would otherwise write its own complaints (invalid UTF-8, bad descriptors) to
  // standard error; its verdicts come back as the failures below.
  pb::LogSilencer quiet;
  // Looked up by id alone, so a later schema with the same id is decoded with the first one's
  // descriptors. An id must therefore keep one meaning for the decoder's lifetime.
  auto found = described_.find(schema.id);
  if (found == described_.end()) {
    pb::FileDescriptorSet set;
    if (!set.ParseFromArray(schema.data.data(), static_cast<int>(schema.data.size()))) {
      return qv::fail(build_error("the schema data is not a serialized FileDescriptorSet"));
    }
    auto described = std::make_shared<Described>();
    // The bytes of each file by name. An identical repeat is passed over, so it does not reach the
    // database a second time, and a differing one is an error because there is no telling which is
    // meant.
    std::map<std::string, std::string> seen;
    for (const pb::FileDescriptorProto& file : set.file()) {
      std::string bytes = file.SerializeAsString();
      auto [it, fresh] = seen.emplace(file.name(), bytes);
      if (!fresh) {
        if (it->second == bytes) continue;
        return qv::fail(build_error(fmt::format("{} is given twice with different contents", file.name())));
      }
      if (!described->files.Add(file)) return qv::fail(build_error(fmt::format("{} cannot be added", file.name())));
    }
    // Created once all files are in the database, so an import may be listed after the file that
    // needs it. The pool keeps both pointers, which is why the struct stays at one heap address.
    described->pool = std::make_unique<pb::DescriptorPool>(&described->files, &described->errors);
    const std::string& errors = described->errors.text;
    // Every file is built now, so a set that lacks an import or clashes fails at once.
    for (const auto& [name, bytes] : seen) {
      if (!described->pool->FindFileByName(name)) {
        // Prefers the collector's first complaint, which names the cause, and falls back to the
        // file name when there is none.
        return qv::fail(build_error(errors.empty() ? name + ": cannot be built" : errors));
      }
    }
    described->type = described->pool->FindMessageTypeByName(schema.name);
    if (!described->type) return qv::fail(format::Error::message("failed to find descriptor: " + schema.name));
    // Stored only after everything has succeeded, so a bad schema is built and refused anew at
    // each message.
    found = described_.emplace(schema.id, std::move(described)).first;
  }
  const Described& d = *found->second;
  std::unique_ptr<pb::Message> message(d.factory.GetPrototype(d.type)->New());
  // The parser takes its length as an int, so larger data is refused before the cast. The partial
  // parse lets missing required fields through, and the check below can then name them.
  if (data.size() > static_cast<std::size_t>(INT32_MAX) ||
      !message->ParsePartialFromArray(data.data(), static_cast<int>(data.size()))) {
    return qv::fail(format::Error::message(
        fmt::format("failed to parse message: the bytes are not a valid {}", d.type->full_name())));
  }
  if (!message->IsInitialized()) {
    return qv::fail(format::Error::message(
        fmt::format("failed to parse message: missing required fields: {}", message->InitializationErrorString())));
  }
  // The walk starts at the root with depth 0.
  auto tree = d.message(*message, 0);
  if (!tree) return qv::fail(format::Error::message("failed to marshal message: " + tree.error().text));
  return json::Any(std::move(tree).value());
}

}  // namespace export_
