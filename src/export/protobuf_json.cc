/*
 * Turns serialized protobuf messages into JSON, with the types taken from the descriptor set in
 * the schema. `described` builds and keeps one `Described` per schema id: the pool, the message
 * factory and the caches. `write_json` tries three ways, the cheapest first: straight from the
 * wire bytes, then text from a parsed message, then a JSON tree, which handles the rest and words
 * the failures. `decode_json` takes only the tree. The text and the tree must agree, so a change
 * to one mapping needs the same change in the other. The caches change without a lock, so a
 * decoder serves one thread at a time.
 */
#include "export/protobuf_json.h"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "export/protobuf_json_text.h"
#include "export/protobuf_json_wire.h"
#include "json/any.h"
#include "json/record.h"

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
    if (!text.empty()) return;
    // The element is named only when the message does not already contain its name, so it is not
    // given twice.
    text = element_name.empty() || message.find(element_name) != std::string::npos
               ? fmt::format("{}: {}", filename, message)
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

// Serves the walks that yield Json; those that yield a string fail with `Unmarshalable` directly.
Walk<Json> unmarshalable(std::string text) { return qv::fail(Unmarshalable{std::move(text)}); }

// JSON has no numbers for NaN and the infinities, so the protobuf mapping writes them as strings.
Json float_value(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// The text of a Timestamp, nothing when it is out of range.
std::optional<std::string> timestamp_text(std::int64_t seconds, std::int32_t nanos) {
  std::string out;
  if (!pbtext::append_timestamp(out, seconds, nanos)) return std::nullopt;
  return out;
}

// The text of a Duration, nothing when it is out of range.
std::optional<std::string> duration_text(std::int64_t seconds, std::int32_t nanos) {
  std::string out;
  if (!pbtext::append_duration(out, seconds, nanos)) return std::nullopt;
  return out;
}

// lower_snake path segments to lowerCamel; refuses what would not read back as the same path.
Walk<std::string> camel_path(std::string_view path) {
  std::string out;
  bool upper_next = false;
  // `foo_bar.baz` becomes `fooBar.baz`. `fooBar` is refused, as it would read back as `foo_bar`;
  // so are `foo_1` and `foo__bar`, whose underscore is not followed by a lower-case letter and
  // would be lost.
  for (char c : path) {
    if (c >= 'A' && c <= 'Z')
      return qv::fail(Unmarshalable{fmt::format("field mask path {} has upper-case letters", path)});
    if (upper_next) {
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
  if (upper_next) return qv::fail(Unmarshalable{fmt::format("field mask path {} ends with an underscore", path)});
  return out;
}

}  // namespace

// The order of the members matters, because they are destroyed from last to first. The pool points
// at `files` and `errors`, the factory's types at the pool's descriptors, and `scratch` must go
// before the factory that made it. For the same reason an object must not move once its pool
// exists.
struct ProtobufDecoder::Described {
  pb::SimpleDescriptorDatabase files;
  Collector errors;  // the pool reports to it whenever it builds a file
  std::unique_ptr<pb::DescriptorPool> pool;
  // Making a prototype changes the factory, which the const walks need to do, hence `mutable`.
  mutable pb::DynamicMessageFactory factory;
  const pb::Descriptor* type = nullptr;

  // These walks call each other for nested messages, and `depth` rises by one with each level.
  // `index` counts only for repeated fields; for single ones callers pass 0.
  Walk<Json> message(const pb::Message& m, int depth) const;
  Walk<Json> field_value(const pb::Message& m, const pb::FieldDescriptor* f, int index, int depth) const;
  // With `handled` false the returned value means nothing and the caller goes on with the plain
  // mapping; with `handled` true it is the final result, even when it is a failure.
  Walk<Json> well_known(const pb::Message& m, int depth, bool& handled) const;
  Walk<Json> any(const pb::Message& m, int depth) const;
  Walk<Json> struct_value(const pb::Message& m, int depth) const;
  Walk<std::string> map_key(const pb::Message& entry, const pb::FieldDescriptor* key) const;

  // The text straight from the message, as the tree would be written. False for what it leaves to
  // the tree (maps, extensions, the rarer well-known types, repeated keys) and for every failure,
  // which the tree then reports.
  bool write(const pb::Message& m, int depth, std::string& out) const;
  bool write_value(const pb::Message& m, const pb::FieldDescriptor* f, int index, int depth, std::string& out) const;
  bool write_well_known(const pb::Message& m, int depth, std::string& out, bool& handled) const;

  // Per message type: its fields' keys as written ("\"name\":") and their places in key order.
  struct Keys {
    // Both lists are indexed by the field's place in its declaration, `index()`, not by its field
    // number.
    std::vector<std::string> text;
    std::vector<int> rank;
  };
  const Keys& keys_of(const pb::Descriptor* d) const;
  mutable std::unordered_map<const pb::Descriptor*, Keys> keys;
  mutable std::unique_ptr<pb::Message> scratch;  // parsed into message after message
  mutable std::unique_ptr<WireJsonWriter> wire;  // tried first: most messages need no parsing
  // The set fields of the message being written at each depth, kept from message to message.
  mutable std::vector<std::vector<const pb::FieldDescriptor*>> field_lists =
      std::vector<std::vector<const pb::FieldDescriptor*>>(kMaxDepth + 2);
};

const ProtobufDecoder::Described::Keys& ProtobufDecoder::Described::keys_of(const pb::Descriptor* d) const {
  auto found = keys.find(d);
  // The reference stays valid when nested messages add their own entries, since an `unordered_map`
  // never moves its elements; `write` relies on this while it recurses.
  if (found != keys.end()) return found->second;
  Keys k;
  std::vector<int> order(static_cast<std::size_t>(d->field_count()));
  for (int i = 0; i < d->field_count(); ++i) {
    std::string text;
    json::Writer(text).string(d->field(i)->json_name());
    text.push_back(':');
    k.text.push_back(std::move(text));
    order[static_cast<std::size_t>(i)] = i;
  }
  // The order matches the tree, whose objects are sorted by key. Fields with equal names end up
  // next to each other, so `write` finds a repeated key by looking at the neighbour alone.
  std::stable_sort(order.begin(), order.end(),
                   [d](int a, int b) { return d->field(a)->json_name() < d->field(b)->json_name(); });
  k.rank.resize(order.size());
  // Turns the sorted list around, from place to field into field to place. Fields named c, a, b
  // give the order 1, 2, 0 and so the ranks 2, 0, 1.
  for (std::size_t i = 0; i < order.size(); ++i) k.rank[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
  return keys.emplace(d, std::move(k)).first->second;
}

namespace {

using pbtext::append_float;
using pbtext::append_integer;
using pbtext::append_string;

}  // namespace

// The text counterpart of `field_value`: each case has to write what the tree would print for the
// same field.
bool ProtobufDecoder::Described::write_value(const pb::Message& m, const pb::FieldDescriptor* f, int index, int depth,
                                             std::string& out) const {
  const pb::Reflection* r = m.GetReflection();
  const bool rep = f->is_repeated();
  using T = pb::FieldDescriptor;
  switch (f->cpp_type()) {
    case T::CPPTYPE_INT32:
      append_integer(out, rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
      return true;
    case T::CPPTYPE_UINT32:
      append_integer(out, rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
      return true;
    case T::CPPTYPE_INT64:
      // 64-bit integers are quoted, as the protobuf JSON mapping asks, because many readers keep
      // numbers as doubles, which are exact only up to 2^53.
      out.push_back('"');
      append_integer(out, rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
      out.push_back('"');
      return true;
    case T::CPPTYPE_UINT64:
      out.push_back('"');
      append_integer(out, rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
      out.push_back('"');
      return true;
    case T::CPPTYPE_DOUBLE:
      append_float(out, rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
      return true;
    case T::CPPTYPE_FLOAT:
      append_float(out, static_cast<double>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f)));
      return true;
    case T::CPPTYPE_BOOL:
      out += (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false";
      return true;
    case T::CPPTYPE_ENUM: {
      // The only value of this enum stands for JSON null, so neither its name nor its number is
      // written.
      if (f->enum_type()->full_name() == "google.protobuf.NullValue") {
        out += "null";
        return true;
      }
      const int number = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
      // A number without a name, say one added in a newer definition, is written as the bare
      // integer, so the value is not lost.
      if (const pb::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(number)) {
        append_string(out, v->name());
      } else {
        append_integer(out, number);
      }
      return true;
    }
    case T::CPPTYPE_STRING: {
      // The library fills this string only when the field is not stored as a `std::string`; it has
      // to live as long as `s`, which may refer to it.
      std::string scratch_text;
      const std::string& s =
          rep ? r->GetRepeatedStringReference(m, f, index, &scratch_text) : r->GetStringReference(m, f, &scratch_text);
      if (f->type() != T::TYPE_BYTES) {
        append_string(out, s);
        return true;
      }
      // Base64 needs no escapes.
      out.push_back('"');
      qv::base64::append(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
      out.push_back('"');
      return true;
    }
    case T::CPPTYPE_MESSAGE:
      // The limit on nesting is tested at the start of `write`, not here.
      return write(rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f), depth + 1, out);
  }
  // A field type outside the cases goes to the tree, which fails with the field's name.
  return false;
}

// There are three outcomes: false gives up and leaves the message to the tree, true with `handled`
// means the value is written, and true without it means the message is a plain one that `write`
// must do itself.
bool ProtobufDecoder::Described::write_well_known(const pb::Message& m, int depth, std::string& out,
                                                  bool& handled) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const std::string& full = d->full_name();
  handled = false;
  // Both the type's name and its file's path must match, so a type that only borrows the package
  // name is written as a plain message.
  if (full.rfind("google.protobuf.", 0) != 0 || d->file()->name().rfind("google/protobuf/", 0) != 0) return true;
  // 16 is the length of `google.protobuf.`, which the test above has just found at the start.
  const std::string_view type = std::string_view(full).substr(16);
  const pb::Reflection* r = m.GetReflection();
  handled = true;
  if (type == "Timestamp" || type == "Duration") {
    const std::int64_t seconds = r->GetInt64(m, d->FindFieldByName("seconds"));
    const std::int32_t nanos = r->GetInt32(m, d->FindFieldByName("nanos"));
    auto text = type == "Timestamp" ? timestamp_text(seconds, nanos) : duration_text(seconds, nanos);
    if (!text) return false;
    out.push_back('"');
    out += *text;
    out.push_back('"');
    return true;
  }
  static constexpr std::string_view kWrappers[] = {"DoubleValue", "FloatValue",  "Int64Value",
                                                   "UInt64Value", "Int32Value",  "UInt32Value",
                                                   "BoolValue",   "StringValue", "BytesValue"};
  for (std::string_view w : kWrappers) {
    // The value is read directly rather than from the list of set fields, so an `Int32Value`
    // holding 0 is written as `0` and not left out.
    if (type == w) return write_value(m, d->FindFieldByName("value"), 0, depth, out);
  }
  static constexpr std::string_view kLeftToTheTree[] = {"FieldMask", "Struct", "Value", "ListValue", "Any"};
  for (std::string_view t : kLeftToTheTree) {
    if (type == t) return false;
  }
  handled = false;  // Empty and the others are plain messages
  return true;
}

// On false, `out` may already hold part of the message; the nested calls do not clean up, and
// `write_json` cuts the text back once at the end.
bool ProtobufDecoder::Described::write(const pb::Message& m, int depth, std::string& out) const {
  if (depth > kMaxDepth) return false;
  bool handled = false;
  if (!write_well_known(m, depth, out, handled)) return false;
  if (handled) return true;
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*>& fields = field_lists[static_cast<std::size_t>(depth)];
  fields.clear();
  r->ListFields(m, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    // Looked at before the opening brace, so a message with a map or an extension is given up
    // early, before its fields are formatted for nothing.
    if (f->is_extension() || f->is_map()) return false;
  }
  const Keys& k = keys_of(d);
  auto rank = [&k](const pb::FieldDescriptor* f) { return k.rank[static_cast<std::size_t>(f->index())]; };
  std::sort(fields.begin(), fields.end(), [&](const auto* a, const auto* b) { return rank(a) < rank(b); });
  out.push_back('{');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const pb::FieldDescriptor* f = fields[i];
    if (i > 0) {
      // Two fields of one key: the tree keeps the later.
      if (f->json_name() == fields[i - 1]->json_name()) return false;
      out.push_back(',');
    }
    out += k.text[static_cast<std::size_t>(f->index())];
    if (f->is_repeated()) {
      out.push_back('[');
      // An empty repeated field is not among the listed fields, so its key is left out and no `[]`
      // appears.
      for (int j = 0, n = r->FieldSize(m, f); j < n; ++j) {
        if (j > 0) out.push_back(',');
        if (!write_value(m, f, j, depth, out)) return false;
      }
      out.push_back(']');
    } else if (!write_value(m, f, 0, depth, out)) {
      return false;
    }
  }
  out.push_back('}');
  return true;
}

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
      // A string here, as in `write_value`; the cases for 32-bit integers yield numbers.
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
      if (f->enum_type()->full_name() == "google.protobuf.NullValue") return Json(nullptr);
      const int number = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
      if (const pb::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(number)) return Json(v->name());
      return Json(static_cast<std::int64_t>(number));
    }
    case T::CPPTYPE_STRING: {
      // Declared outside the call because `s` may refer to it until the copy or the Base64 text is
      // made.
      std::string scratch;
      const std::string& s =
          rep ? r->GetRepeatedStringReference(m, f, index, &scratch) : r->GetStringReference(m, f, &scratch);
      if (f->type() != T::TYPE_BYTES) return Json(s);
      std::string b64;
      qv::base64::append(b64, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
      return Json(std::move(b64));
    }
    case T::CPPTYPE_MESSAGE:
      return message(rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f), depth + 1);
  }
  return unmarshalable(fmt::format("field {} has an unknown type", f->full_name()));
}

Walk<std::string> ProtobufDecoder::Described::map_key(const pb::Message& entry, const pb::FieldDescriptor* key) const {
  // A map key is an integer, a bool or a string, never a message, so the depth given here has no
  // effect.
  auto v = field_value(entry, key, 0, 0);
  if (!v) return qv::fail(std::move(v).error());
  // Covers 64-bit integers as well as text, as `field_value` already made strings of them; `dump`
  // would add quotes to either.
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return std::string(v->get<bool>() ? "true" : "false");
  return v->dump();  // an integer
}

Walk<Json> ProtobufDecoder::Described::message(const pb::Message& m, int depth) const {
  if (depth > kMaxDepth) return unmarshalable(fmt::format("messages nest deeper than {} levels", kMaxDepth));
  bool handled = false;
  auto special = well_known(m, depth, handled);
  // Returned before the field walk, since a well-known type has its own form: a Timestamp is a
  // string, not an object with seconds and nanos.
  if (handled) return special;

  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  // Exactly the fields the mapping writes: set ones, and those without presence when not default.
  r->ListFields(m, &fields);
  Json out = Json::object();
  for (const pb::FieldDescriptor* f : fields) {
    // An extension's key is its full name in brackets, such as `[pkg.ext]`, which keeps it apart
    // from the ordinary fields.
    const std::string key = f->is_extension() ? "[" + f->full_name() + "]" : f->json_name();
    if (f->is_map()) {
      Json map = Json::object();
      const pb::FieldDescriptor* key_field = f->message_type()->map_key();
      const pb::FieldDescriptor* value_field = f->message_type()->map_value();
      for (int i = 0, n = r->FieldSize(m, f); i < n; ++i) {
        const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
        auto k = map_key(entry, key_field);
        if (!k) return qv::fail(std::move(k).error());
        // `depth` is passed on unchanged because `field_value` adds the level itself when the
        // value is a message; the map and its entries do not count as levels.
        auto v = field_value(entry, value_field, 0, depth);
        if (!v) return v;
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
      // ListFields goes by field number, so of two fields with one key the one with the higher
      // number overwrites the other.
      out[key] = std::move(v).value();
    }
  }
  return out;
}

Walk<Json> ProtobufDecoder::Described::struct_value(const pb::Message& m, int depth) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  const pb::FieldDescriptor* kind = nullptr;
  // The fields of `Value` form one oneof, so at most one is set and the loop need not stop early.
  for (int i = 0; i < d->field_count(); ++i) {
    if (r->HasField(m, d->field(i))) kind = d->field(i);
  }
  if (!kind) return unmarshalable("google.protobuf.Value has no kind set");
  if (kind->name() == "number_value") {
    const double v = r->GetDouble(m, kind);
    // The general mapping would write these as the strings `NaN` or `Infinity`, which would read
    // back as a string value and not as a number, so they are refused.
    if (!std::isfinite(v)) return unmarshalable("google.protobuf.Value cannot hold NaN or an infinity");
    return Json(v);
  }
  // The rest is the usual mapping: null, text and bool come out directly, while a nested Struct or
  // list passes through `message` one level deeper.
  return field_value(m, kind, 0, depth);
}

Walk<Json> ProtobufDecoder::Described::any(const pb::Message& m, int depth) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  const std::string url = r->GetString(m, d->FindFieldByName("type_url"));
  const std::string value = r->GetString(m, d->FindFieldByName("value"));
  // An Any that was never filled in has no type to look up and becomes an empty object without
  // `@type`.
  if (url.empty() && value.empty()) return Json::object();
  const std::string name = url.substr(url.rfind('/') + 1);
  // `host/pkg.Msg` is looked up as `pkg.Msg`, and only among the types of this schema's own pool.
  // A text without a slash is refused even if it is itself a type name.
  const pb::Descriptor* inner_type = url.find('/') == std::string::npos ? nullptr : pool->FindMessageTypeByName(name);
  if (!inner_type) return unmarshalable(fmt::format("cannot resolve the Any type {}", url));
  std::unique_ptr<pb::Message> inner(factory.GetPrototype(inner_type)->New());
  if (!inner->ParseFromString(value)) return unmarshalable(fmt::format("the Any value is not a valid {}", name));
  bool handled = false;
  // Called here directly, not through `message`, to learn whether the content is a well-known
  // type. Those often are not objects, so their form goes under `value` beside `@type`; a plain
  // message's fields stand beside `@type` themselves.
  auto special = well_known(*inner, depth + 1, handled);
  Json out;
  if (handled) {
    if (!special) return special;
    out = Json::object();
    out["value"] = std::move(special).value();
  } else {
    auto fields = message(*inner, depth + 1);
    if (!fields) return fields;
    out = std::move(fields).value();
  }
  // Set last, so a field of the content that happens to have this key cannot replace the type.
  out["@type"] = url;
  return out;
}

Walk<Json> ProtobufDecoder::Described::well_known(const pb::Message& m, int depth, bool& handled) const {
  const pb::Descriptor* d = m.GetDescriptor();
  const std::string& full = d->full_name();
  handled = false;
  // The null returned here only fills the place of a result; `handled` is still false, so callers
  // ignore it.
  if (full.rfind("google.protobuf.", 0) != 0 || d->file()->name().rfind("google/protobuf/", 0) != 0) return Json();
  const std::string_view type = std::string_view(full).substr(16);
  const pb::Reflection* r = m.GetReflection();
  auto field = [&](const char* name) { return d->FindFieldByName(name); };
  handled = true;
  if (type == "Timestamp") {
    const std::int64_t seconds = r->GetInt64(m, field("seconds"));
    const std::int32_t nanos = r->GetInt32(m, field("nanos"));
    auto text = timestamp_text(seconds, nanos);
    if (!text) return unmarshalable(fmt::format("timestamp {}s {}ns is out of range", seconds, nanos));
    return Json(std::move(*text));
  }
  if (type == "Duration") {
    const std::int64_t seconds = r->GetInt64(m, field("seconds"));
    const std::int32_t nanos = r->GetInt32(m, field("nanos"));
    auto text = duration_text(seconds, nanos);
    if (!text) return unmarshalable(fmt::format("duration {}s {}ns is out of range", seconds, nanos));
    return Json(std::move(*text));
  }
  if (type == "FieldMask") {
    std::string joined;
    const pb::FieldDescriptor* paths = field("paths");
    for (int i = 0, n = r->FieldSize(m, paths); i < n; ++i) {
      // The paths `a_b` and `c` give `aB,c`; one path that cannot be converted fails the whole
      // mask.
      auto p = camel_path(r->GetRepeatedString(m, paths, i));
      if (!p) return qv::fail(std::move(p).error());
      if (i) joined.push_back(',');
      joined += *p;
    }
    return Json(std::move(joined));
  }
  if (type == "Struct") {
    Json out = Json::object();
    const pb::FieldDescriptor* fields = field("fields");
    const pb::FieldDescriptor* value_field = fields->message_type()->map_value();
    for (int i = 0, n = r->FieldSize(m, fields); i < n; ++i) {
      const pb::Message& entry = r->GetRepeatedMessage(m, fields, i);
      auto k = map_key(entry, fields->message_type()->map_key());
      if (!k) return qv::fail(std::move(k).error());
      // Each entry holds a `Value`, so this call ends up in `struct_value`. The rising depth is
      // what stops a Struct nested in itself too many times.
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
  static constexpr std::string_view kWrappers[] = {"DoubleValue", "FloatValue",  "Int64Value",
                                                   "UInt64Value", "Int32Value",  "UInt32Value",
                                                   "BoolValue",   "StringValue", "BytesValue"};
  for (std::string_view w : kWrappers) {
    // Mirrors the wrappers in `write_well_known`: the bare value is written, the default included,
    // and the list of names must be the same in both.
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

// A schema is stored only after each step has passed, so one that fails leaves nothing behind and
// is built again, and refused again, at the next call. The pointer returned belongs to
// `described_`.
qv::Result<const ProtobufDecoder::Described*, format::Error> ProtobufDecoder::described(const format::Schema& schema) {
  auto found = described_.find(schema.id);
  if (found == described_.end()) {
    // The library would otherwise write its own complaints about bad descriptors to standard error.
    pb::LogSilencer quiet;
    pb::FileDescriptorSet set;
    if (!set.ParseFromArray(schema.data.data(), static_cast<int>(schema.data.size()))) {
      return qv::fail(build_error("the schema data is not a serialized FileDescriptorSet"));
    }
    auto described = std::make_shared<Described>();
    std::map<std::string, std::string> seen;
    for (const pb::FileDescriptorProto& file : set.file()) {
      std::string bytes = file.SerializeAsString();
      // The same file may be listed more than once, which is harmless if the bytes agree; the
      // database would refuse to add it again, so repeats are skipped. Different bytes under one
      // name leave no way to choose, so they are an error.
      auto [it, fresh] = seen.emplace(file.name(), bytes);
      if (!fresh) {
        if (it->second == bytes) continue;
        return qv::fail(build_error(fmt::format("{} is given twice with different contents", file.name())));
      }
      if (!described->files.Add(file)) return qv::fail(build_error(fmt::format("{} cannot be added", file.name())));
    }
    described->pool = std::make_unique<pb::DescriptorPool>(&described->files, &described->errors);
    // A reference, not a copy: the text is still empty here and is filled while the lookups below
    // build the files.
    const std::string& errors = described->errors.text;
    // Every file is built now, so a set that lacks an import or clashes fails at once.
    for (const auto& [name, bytes] : seen) {
      if (!described->pool->FindFileByName(name)) {
        // The collector may have nothing to tell, so the message then at least names the file.
        return qv::fail(build_error(errors.empty() ? name + ": cannot be built" : errors));
      }
    }
    described->type = described->pool->FindMessageTypeByName(schema.name);
    if (!described->type) return qv::fail(format::Error::message("failed to find descriptor: " + schema.name));
    found = described_.emplace(schema.id, std::move(described)).first;
  }
  return found->second.get();
}

namespace {

qv::Result<void, format::Error> parse_into(const pb::Descriptor* type, pb::Message& message,
                                           std::span<const std::uint8_t> data) {
  // The library takes the length as an `int`, so the size is tested before the cast. Parsing is
  // partial here so that missing required fields, tested next, get a message of their own that
  // lists them, not the one for malformed bytes.
  if (data.size() > static_cast<std::size_t>(INT32_MAX) ||
      !message.ParsePartialFromArray(data.data(), static_cast<int>(data.size()))) {
    return qv::fail(format::Error::message(
        fmt::format("failed to parse message: the bytes are not a valid {}", type->full_name())));
  }
  if (!message.IsInitialized()) {
    return qv::fail(format::Error::message(
        fmt::format("failed to parse message: missing required fields: {}", message.InitializationErrorString())));
  }
  return {};
}

}  // namespace

qv::Result<json::Any, format::Error> ProtobufDecoder::decode_json(const format::Schema& schema,
                                                                  std::span<const std::uint8_t> data) {
  // The library would otherwise write its own complaints (invalid UTF-8, bad descriptors) to
  // standard error; its verdicts come back as the failures below.
  pb::LogSilencer quiet;
  auto found = described(schema);
  if (!found) return qv::fail(std::move(found).error());
  const Described& d = **found;
  // A new message for each call, unlike in `write_json`, which reuses `scratch`.
  std::unique_ptr<pb::Message> message(d.factory.GetPrototype(d.type)->New());
  if (auto p = parse_into(d.type, *message, data); !p) return qv::fail(std::move(p).error());
  auto tree = d.message(*message, 0);
  if (!tree) return qv::fail(format::Error::message("failed to marshal message: " + tree.error().text));
  return json::Any(std::move(tree).value());
}

qv::Result<void, format::Error> ProtobufDecoder::write_json(const format::Schema& schema,
                                                            std::span<const std::uint8_t> data, std::string& out) {
  auto found = described(schema);
  if (!found) return qv::fail(std::move(found).error());
  const Described& d = **found;
  // Made at the first message of the schema and kept beside its descriptors, so later messages do
  // not pay for setting it up.
  if (!d.wire) d.wire = std::make_unique<WireJsonWriter>(d.type);
  if (d.wire->write(data, out)) return {};
  pb::LogSilencer quiet;
  if (!d.scratch) d.scratch.reset(d.factory.GetPrototype(d.type)->New());
  // Parsing clears the reused message first, so nothing of the one before carries over. Bytes that
  // are not a valid message are refused here, before either walk runs.
  if (auto p = parse_into(d.type, *d.scratch, data); !p) return qv::fail(std::move(p).error());
  const std::size_t mark = out.size();
  if (d.write(*d.scratch, 0, out)) return {};
  // Removes what the text walk wrote before it gave up; without this the tree's JSON would follow
  // half an object. Text that the caller had in `out` before the call lies below the mark and
  // stays.
  out.resize(mark);
  // The tree starts again from the message already parsed, so falling back costs a second walk but
  // no second parse. It either succeeds where the text gave up, as for maps, or supplies the
  // reason for the failure.
  auto tree = d.message(*d.scratch, 0);
  if (!tree) return qv::fail(format::Error::message("failed to marshal message: " + tree.error().text));
  json::Writer(out).any(json::Any(std::move(tree).value()));
  return {};
}

}  // namespace export_
