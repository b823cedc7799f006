/*
 * Turns serialized protobuf bytes straight into JSON text, without building a message object. The
 * constructor compiles the descriptor and the message types reachable through its fields into
 * plans: field kinds, quoted keys, key order. For each message, `message` runs `scan`, which
 * checks the bytes and records where the values lie, then writes the fields in key order through
 * `value`, which recurses into submessages with the next deeper `Level`. The second pass rereads
 * varints and fixed values without checking bounds, so it depends on the scan having accepted
 * them. Input or types not handled here make `write` return false with `out` restored.
 */
#include "export/protobuf_json_wire.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/base64.h"
#include "base/utf8.h"
#include "export/protobuf_json_text.h"

namespace export_ {

namespace pb = google::protobuf;

namespace {

// Deeper messages are left to the walk, which has its own limit and texts.
constexpr int kMaxDepth = 64;

// One kind per way of decoding and printing a value. Types that share a wire type stay apart
// because the same bytes give different texts: the varint byte 03 is 3 as `kInt32`, -2 as
// `kSInt32` and true as `kBool`.
enum class Kind : std::uint8_t {
  kInt32,
  kSInt32,
  kUInt32,
  kInt64,
  kSInt64,
  kUInt64,
  kBool,
  kEnum,
  kFixed32,
  kSFixed32,
  kFloat,
  kFixed64,
  kSFixed64,
  kDouble,
  kString,
  kBytes,
  kMessage,
  kOther,  // groups: left to the walk
};

// The low three bits of a tag. The group markers are not listed, so `scan` refuses them in its
// default case.
constexpr std::uint8_t kVarint = 0, kFixed64Wire = 1, kLengthWire = 2, kFixed32Wire = 5;

// Holds its names in `dense` or in `sparse`, never in both; `find` tells which by whether `dense`
// is empty. The names are already quoted and escaped, so writing one is a plain append.
struct EnumNames {
  bool null_value = false;  // google.protobuf.NullValue, written as null
  std::int32_t min = 0;
  std::vector<std::string> dense;  // quoted names from `min` on; empty where no value has the number
  std::unordered_map<std::int32_t, std::string> sparse;

  const std::string* find(std::int32_t n) const {
    if (!dense.empty()) {
      // Subtracted in 64 bits, since `n` comes from the input and n - min could overflow 32. With
      // min = -1, the number 0 lands at index 1.
      const std::int64_t i = static_cast<std::int64_t>(n) - min;
      if (i < 0 || i >= static_cast<std::int64_t>(dense.size())) return nullptr;
      const std::string& s = dense[static_cast<std::size_t>(i)];
      // A stored name has at least its two quotes, so an empty string can only mean a gap in the
      // numbering.
      return s.empty() ? nullptr : &s;
    }
    auto found = sparse.find(n);
    return found == sparse.end() ? nullptr : &found->second;
  }
};

struct Plan;

// All that the scan and the writer need to know of a field, so that neither goes back to the
// descriptor.
struct FieldPlan {
  Kind kind = Kind::kOther;
  std::uint8_t wire = kVarint;  // the wire type of one value
  bool repeated = false;
  bool packable = false;
  bool presence = false;   // written whenever it occurs, even with the default value
  // Checked when the field occurs in the input, so a message type with such a field is still
  // written here as long as its data leaves the field out.
  bool decline = false;    // maps, groups, keys shared with another field
  bool open_enum = false;  // numbers without a name are kept, and written as numbers
  // Index into `Level::oneofs`, or -1 when the field belongs to no oneof.
  int oneof = -1;
  std::string key;  // "\"jsonName\":"
  // Points into `Impl::plans`. The plan may still be uncompiled when this is set, and may be the
  // enclosing plan itself for a recursive type.
  const Plan* sub = nullptr;
  const EnumNames* names = nullptr;
};

enum class Special : std::uint8_t { kNone, kTimestamp, kDuration, kWrapper, kDecline };

// The compiled form of one message type. Field indices are positions in `fields`, and `small`,
// `large`, `order` and the per-field vectors of `Level` all use them.
struct Plan {
  Special special = Special::kNone;
  std::vector<FieldPlan> fields;                                    // in descriptor order
  std::vector<int> order;                                           // field indices in key order
  std::vector<std::int16_t> small;                                  // field index by number, -1 for none
  std::vector<std::pair<std::uint32_t, int>> large;                 // (number, index) above `small`, sorted
  std::vector<std::pair<std::uint32_t, std::uint32_t>> extensions;  // [start, end)
  int oneofs = 0;

  int find(std::uint32_t number) const {
    if (number < small.size()) return small[number];
    // INT_MIN sorts the probe before any real entry with the same number, so the lower bound lands
    // on that entry if there is one.
    auto it = std::lower_bound(large.begin(), large.end(), std::pair<std::uint32_t, int>(number, INT_MIN));
    return it != large.end() && it->first == number ? it->second : -1;
  }
  bool in_extension_range(std::uint32_t number) const {
    for (const auto& [start, end] : extensions) {
      if (number >= start && number < end) return true;
    }
    return false;
  }
};

// The value bytes of one occurrence: the varint, the fixed bytes or the length-delimited payload.
struct Slot {
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint8_t wire = 0;
};

// What one message's scan found of one field.
struct Seen {
  std::uint32_t count = 0;     // occurrences
  std::uint32_t elements = 0;  // values, of a repeated field
  Slot last;                   // the last occurrence, of a singular field
};

// What one message's scan found of one oneof.
struct SeenOneof {
  int last = -1;           // the member that occurred last
  std::uint8_t count = 0;  // occurrences, capped at 2
  bool message = false;    // whether a message member occurred
};

// What one message's scan found; one per depth, kept from message to message.
struct Level {
  // Indexed like `Plan::fields`, and reset by each scan.
  std::vector<Seen> fields;
  std::vector<SeenOneof> oneofs;
  std::vector<std::pair<int, Slot>> repeats;  // occurrences of repeated fields, in wire order
  // Built, with `grouped`, only when a scan finds more than one repeated occurrence; otherwise
  // both hold leftovers of an earlier message and must not be read.
  std::vector<std::uint32_t> start;           // per field: its first place in `grouped`
  std::vector<Slot> grouped;                  // `repeats` grouped by field, wire order kept
};

// Up to ten bytes; false when truncated or wider than 64 bits.
inline bool read_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) {
  // Fast path for one-byte values. The general loop takes seven bits per byte, lowest first: AC 02
  // gives 44 + (2 << 7) = 300.
  if (p < end && *p < 0x80) {
    v = *p++;
    return true;
  }
  std::uint64_t r = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (p == end) return false;
    const std::uint8_t b = *p++;
    // Nine bytes have filled 63 bits, so the tenth may add just one more. This also refuses a
    // tenth byte with its continuation bit set, which ends the loop here at the latest.
    if (shift == 63 && b > 1) return false;
    r |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) {
      v = r;
      return true;
    }
  }
  return false;
}

// A tag in its shortest form and within 32 bits; anything else goes to the parser.
inline bool read_tag(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& tag) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (p == end) return false;
    const std::uint8_t b = *p++;
    // Four bytes have given 28 bits, so the fifth may carry only the four that are left of 32.
    if (shift == 28 && b > 0x0F) return false;
    r |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if (b < 0x80) {
      // A last byte of zero adds nothing, so the tag was padded: 88 00 would mean the same as 08.
      if (b == 0 && shift > 0) return false;
      tag = r;
      return true;
    }
  }
  return false;
}

// A varint already checked by the scan.
inline std::uint64_t varint_at(const std::uint8_t*& p) {
  // The ten-byte bound is no check against the real end of the data. The scan has already seen
  // this varint end within its slot, so the read stops there.
  std::uint64_t v = 0;
  (void)read_varint(p, p + 10, v);
  return v;
}

// Copied with memcpy because wire data has no alignment; the wire order is little-endian, so
// big-endian hosts swap. The caller must know that four bytes are there.
inline std::uint32_t fixed32_at(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint64_t fixed64_at(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Undoes the zigzag mapping 0, -1, 1, -2 to 0, 1, 2, 3. For v = 3 the shift gives 1, the low bit
// gives a mask of all ones, and their xor is -2; for v = 2 the mask is zero and the result is 1.
// Working unsigned avoids signed overflow.
inline std::int32_t zigzag32(std::uint32_t v) { return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1)); }
inline std::int64_t zigzag64(std::uint64_t v) { return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1)); }

// Skips leading ASCII eight bytes at a time, then byte by byte, and hands over only the rest.
// Every byte skipped is a whole character, so the full check starts on a character boundary.
bool valid_utf8(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::uint8_t* p = begin;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  if (p == end) return true;
  return qv::utf8::valid({reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)});
}

// Gives the kind and, through `wire`, the wire type of a single value. `wire` is set before each
// switch, so a match returns with the right one; a type that matches nowhere, such as a group,
// ends as `kOther`.
Kind kind_of(const pb::FieldDescriptor* f, std::uint8_t& wire) {
  using T = pb::FieldDescriptor;
  wire = kVarint;
  switch (f->type()) {
    case T::TYPE_INT32:
      return Kind::kInt32;
    case T::TYPE_SINT32:
      return Kind::kSInt32;
    case T::TYPE_UINT32:
      return Kind::kUInt32;
    case T::TYPE_INT64:
      return Kind::kInt64;
    case T::TYPE_SINT64:
      return Kind::kSInt64;
    case T::TYPE_UINT64:
      return Kind::kUInt64;
    case T::TYPE_BOOL:
      return Kind::kBool;
    case T::TYPE_ENUM:
      return Kind::kEnum;
    default:
      break;
  }
  wire = kFixed32Wire;
  switch (f->type()) {
    case T::TYPE_FIXED32:
      return Kind::kFixed32;
    case T::TYPE_SFIXED32:
      return Kind::kSFixed32;
    case T::TYPE_FLOAT:
      return Kind::kFloat;
    default:
      break;
  }
  wire = kFixed64Wire;
  switch (f->type()) {
    case T::TYPE_FIXED64:
      return Kind::kFixed64;
    case T::TYPE_SFIXED64:
      return Kind::kSFixed64;
    case T::TYPE_DOUBLE:
      return Kind::kDouble;
    default:
      break;
  }
  wire = kLengthWire;
  switch (f->type()) {
    case T::TYPE_STRING:
      return Kind::kString;
    case T::TYPE_BYTES:
      return Kind::kBytes;
    case T::TYPE_MESSAGE:
      return Kind::kMessage;
    default:
      return Kind::kOther;
  }
}

// Tests one field for the exact shape a well-known type must have. Name, number, type, cardinality
// and lack of presence all count, because the special forms read fields by position and fill in
// zero for an absent one.
bool plain_singular(const pb::FieldDescriptor* f, const char* name, int number, pb::FieldDescriptor::Type type) {
  return f->name() == name && f->number() == number && f->type() == type && !f->is_repeated() && !f->has_presence();
}

// How the walk writes a message of this type: as itself, or as one of the well-known types it
// writes in their own forms (only in the exact shape it expects), or not at all here.
Special special_of(const pb::Descriptor* d) {
  using T = pb::FieldDescriptor;
  const std::string& full = d->full_name();
  // Both the type name and the file path must match, so a type that merely uses the package name
  // from another file is written as an ordinary message.
  if (full.rfind("google.protobuf.", 0) != 0 || d->file()->name().rfind("google/protobuf/", 0) != 0) {
    return Special::kNone;
  }
  // 16 is the length of "google.protobuf.", so this leaves the bare type name.
  const std::string_view type = std::string_view(full).substr(16);
  const bool proto3 = d->file()->syntax() == pb::FileDescriptor::SYNTAX_PROTO3;
  if (type == "Timestamp" || type == "Duration") {
    const bool shaped = proto3 && d->field_count() == 2 && d->oneof_decl_count() == 0 &&
                        plain_singular(d->field(0), "seconds", 1, T::TYPE_INT64) &&
                        plain_singular(d->field(1), "nanos", 2, T::TYPE_INT32);
    if (!shaped) return Special::kDecline;
    return type == "Timestamp" ? Special::kTimestamp : Special::kDuration;
  }
  static constexpr std::pair<std::string_view, T::Type> kWrappers[] = {
      {"DoubleValue", T::TYPE_DOUBLE}, {"FloatValue", T::TYPE_FLOAT},   {"Int64Value", T::TYPE_INT64},
      {"UInt64Value", T::TYPE_UINT64}, {"Int32Value", T::TYPE_INT32},   {"UInt32Value", T::TYPE_UINT32},
      {"BoolValue", T::TYPE_BOOL},     {"StringValue", T::TYPE_STRING}, {"BytesValue", T::TYPE_BYTES}};
  for (const auto& [name, value_type] : kWrappers) {
    if (type != name) continue;
    const bool shaped = proto3 && d->field_count() == 1 && d->oneof_decl_count() == 0 &&
                        plain_singular(d->field(0), "value", 1, value_type);
    return shaped ? Special::kWrapper : Special::kDecline;
  }
  for (std::string_view t : {"FieldMask", "Struct", "Value", "ListValue", "Any"}) {
    if (type == t) return Special::kDecline;
  }
  return Special::kNone;
}

}  // namespace

// The deques keep their elements in place as they grow, which the raw pointers in the maps, in
// `FieldPlan` and in `root` rely on; vectors would leave them dangling.
struct WireJsonWriter::Impl {
  std::deque<Plan> plans;
  std::deque<EnumNames> enums;
  std::unordered_map<const pb::Descriptor*, Plan*> plan_of;
  std::unordered_map<const pb::EnumDescriptor*, EnumNames*> enums_of;
  const Plan* root = nullptr;
  // One scratch level for each depth from 0 to `kMaxDepth`, hence the extra one. It never grows,
  // so a reference to a level stays valid while deeper messages are written. These buffers are
  // shared by all calls, so one writer can serve one `write` at a time.
  std::vector<Level> levels = std::vector<Level>(kMaxDepth + 1);

  Plan* plan(const pb::Descriptor* d, std::vector<std::pair<const pb::Descriptor*, Plan*>>& todo);
  void compile(const pb::Descriptor* d, Plan& p, std::vector<std::pair<const pb::Descriptor*, Plan*>>& todo);
  const EnumNames* names(const pb::EnumDescriptor* e);

  bool message(const Plan& plan, const std::uint8_t* p, const std::uint8_t* end, int depth, std::string& out);
  bool scan(const Plan& plan, const std::uint8_t* p, const std::uint8_t* end, Level& level);
  bool value(const FieldPlan& f, const std::uint8_t*& p, const std::uint8_t* end, int depth, std::string& out);
};

// Returns the plan of a type, creating and queueing an empty one the first time. It is registered
// before it is compiled, so a type that contains itself finds its own entry and the work ends.
Plan* WireJsonWriter::Impl::plan(const pb::Descriptor* d, std::vector<std::pair<const pb::Descriptor*, Plan*>>& todo) {
  auto found = plan_of.find(d);
  if (found != plan_of.end()) return found->second;
  Plan* p = &plans.emplace_back();
  plan_of.emplace(d, p);
  todo.emplace_back(d, p);
  return p;
}

const EnumNames* WireJsonWriter::Impl::names(const pb::EnumDescriptor* e) {
  auto found = enums_of.find(e);
  if (found != enums_of.end()) return found->second;
  EnumNames& n = enums.emplace_back();
  enums_of.emplace(e, &n);
  n.null_value = e->full_name() == "google.protobuf.NullValue";
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int i = 0; i < e->value_count(); ++i) {
    lo = std::min(lo, e->value(i)->number());
    hi = std::max(hi, e->value(i)->number());
  }
  // The span decides, not the number of values: 0, 1 and 5 make a table of six with gaps at 2 to
  // 4, while 0 and 100000 go to the map. The 64-bit subtraction matters because an enum may span
  // the whole int32 range.
  const bool dense = e->value_count() > 0 && static_cast<std::int64_t>(hi) - lo < 1024;
  if (dense) {
    n.min = lo;
    n.dense.resize(static_cast<std::size_t>(static_cast<std::int64_t>(hi) - lo + 1));
  }
  for (int i = 0; i < e->value_count(); ++i) {
    const int number = e->value(i)->number();
    // Aliases: the name the walk writes is the one the pool finds for the number.
    std::string text;
    pbtext::append_string(text, e->FindValueByNumber(number)->name());
    if (dense) {
      n.dense[static_cast<std::size_t>(static_cast<std::int64_t>(number) - lo)] = std::move(text);
    } else {
      n.sparse.emplace(number, std::move(text));
    }
  }
  return &n;
}

void WireJsonWriter::Impl::compile(const pb::Descriptor* d, Plan& p,
                                   std::vector<std::pair<const pb::Descriptor*, Plan*>>& todo) {
  // Timestamps, durations and wrappers go on through the rest of the function too, since `message`
  // scans them by the same field tables before it writes their special form.
  p.special = special_of(d);
  if (p.special == Special::kDecline) return;
  if (d->options().message_set_wire_format()) {
    p.special = Special::kDecline;
    return;
  }
  const int n = d->field_count();
  p.fields.resize(static_cast<std::size_t>(n));
  p.oneofs = d->real_oneof_decl_count();
  std::uint32_t max_small = 0;
  for (int i = 0; i < n; ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    // Required fields are checked after parsing, with texts of the parser's own.
    if (f->is_required()) {
      // Leaves `fields` and the tables half built. That is harmless because `message` tests for
      // `kDecline` before it scans.
      p.special = Special::kDecline;
      return;
    }
    if (static_cast<std::uint32_t>(f->number()) < 256)
      max_small = std::max(max_small, static_cast<std::uint32_t>(f->number()));
  }
  // Sized to the highest field number below 256, so a type whose highest such number is 5 gets six
  // entries. Higher numbers go to `large`.
  p.small.assign(max_small + 1, -1);
  for (int i = 0; i < n; ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    FieldPlan& fp = p.fields[static_cast<std::size_t>(i)];
    fp.kind = kind_of(f, fp.wire);
    fp.repeated = f->is_repeated();
    fp.packable = f->is_packable();
    fp.presence = f->has_presence();
    // Only real oneofs count. The synthetic one behind a proto3 optional field is passed over, and
    // such a field is handled by `presence` instead.
    if (const pb::OneofDescriptor* o = f->real_containing_oneof()) fp.oneof = o->index();
    fp.decline = fp.kind == Kind::kOther || f->is_map() || f->options().lazy() || f->options().unverified_lazy();
    for (int j = 0; j < n && !fp.decline; ++j) {
      if (j != i && d->field(j)->json_name() == f->json_name()) fp.decline = true;  // the walk keeps one of them
    }
    json::Writer(fp.key).string(f->json_name());
    fp.key.push_back(':');
    // Queues the submessage type instead of compiling it here, so deeply nested types cost no
    // recursion.
    if (fp.kind == Kind::kMessage) fp.sub = plan(f->message_type(), todo);
    if (fp.kind == Kind::kEnum) {
      fp.names = names(f->enum_type());
      // Both files must be proto3: the one that declares the field and the one that declares the
      // enum. Otherwise a number without a name makes the scan refuse the message.
      fp.open_enum = f->file()->syntax() == pb::FileDescriptor::SYNTAX_PROTO3 &&
                     f->enum_type()->file()->syntax() == pb::FileDescriptor::SYNTAX_PROTO3;
    }
    const auto number = static_cast<std::uint32_t>(f->number());
    if (number < p.small.size()) {
      p.small[number] = static_cast<std::int16_t>(i);
    } else {
      p.large.emplace_back(number, i);
    }
  }
  // `find` searches this by bisection, so it must be sorted before the first scan.
  std::sort(p.large.begin(), p.large.end());
  p.order.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p.order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(p.order.begin(), p.order.end(),
                   [d](int a, int b) { return d->field(a)->json_name() < d->field(b)->json_name(); });
  for (int i = 0; i < d->extension_range_count(); ++i) {
    const auto* r = d->extension_range(i);
    p.extensions.emplace_back(static_cast<std::uint32_t>(r->start), static_cast<std::uint32_t>(r->end));
  }
}

WireJsonWriter::WireJsonWriter(const pb::Descriptor* type) : impl_(std::make_unique<Impl>()) {
  std::vector<std::pair<const pb::Descriptor*, Plan*>> todo;
  impl_->root = impl_->plan(type, todo);
  while (!todo.empty()) {
    auto [d, p] = todo.back();
    todo.pop_back();
    impl_->compile(d, *p, todo);
  }
}

WireJsonWriter::~WireJsonWriter() = default;

// Checks one message without descending into submessages; each of those gets its own scan when it
// is written. Returning false gives up on the whole conversion, not just the field. On success
// `level` describes every known field that occurred.
bool WireJsonWriter::Impl::scan(const Plan& plan, const std::uint8_t* p, const std::uint8_t* end, Level& level) {
  const std::size_t n = plan.fields.size();
  level.fields.assign(n, Seen{});
  level.oneofs.assign(static_cast<std::size_t>(plan.oneofs), SeenOneof{});
  level.repeats.clear();
  while (p < end) {
    std::uint32_t tag;
    if (!read_tag(p, end, tag)) return false;
    const std::uint32_t number = tag >> 3;
    const auto wire = static_cast<std::uint8_t>(tag & 7);
    if (number == 0) return false;
    // Starts right after the tag. Only the length-delimited case moves the beginning, to step over
    // the length itself.
    Slot s{p, p, wire};
    switch (wire) {
      case kVarint: {
        std::uint64_t ignored;
        if (!read_varint(p, end, ignored)) return false;
        break;
      }
      case kFixed64Wire:
        if (end - p < 8) return false;
        p += 8;
        break;
      case kFixed32Wire:
        if (end - p < 4) return false;
        p += 4;
        break;
      case kLengthWire: {
        std::uint64_t length;
        // The length is compared with the bytes that remain before `p` moves, so a huge value
        // cannot carry the pointer past the end.
        if (!read_varint(p, end, length) || length > static_cast<std::uint64_t>(end - p)) return false;
        s.begin = p;
        p += length;
        break;
      }
      default:
        return false;  // groups, and wire types that do not exist
    }
    s.end = p;
    const int index = plan.find(number);
    if (index < 0) {
      // Unknown fields are dropped by the walk; extensions are not.
      if (plan.in_extension_range(number)) return false;
      continue;
    }
    const FieldPlan& f = plan.fields[static_cast<std::size_t>(index)];
    if (f.decline) return false;
    // A repeated scalar may arrive packed or one by one, whatever its declaration says, and both
    // forms may be mixed in one message. Any other mismatch of wire types is refused.
    const bool packed = f.packable && wire == kLengthWire;
    if (wire != f.wire && !packed) return false;
    std::uint32_t values = 1;
    if (packed) {
      values = 0;
      if (f.wire == kVarint) {
        for (const std::uint8_t* q = s.begin; q < s.end; ++values) {
          std::uint64_t v;
          if (!read_varint(q, s.end, v)) return false;
          // One number without a name in a closed enum is enough to refuse the message, even when
          // the rest of the run is fine.
          if (f.kind == Kind::kEnum && !f.open_enum && !f.names->find(static_cast<std::int32_t>(v))) return false;
        }
      } else {
        const std::size_t width = f.wire == kFixed32Wire ? 4 : 8;
        const auto length = static_cast<std::size_t>(s.end - s.begin);
        // A run of fixed-width values must divide evenly: 12 bytes are three 4-byte values, while
        // 10 bytes are refused.
        if (length % width != 0) return false;
        values = static_cast<std::uint32_t>(length / width);
      }
    } else if (f.kind == Kind::kString) {
      if (!valid_utf8(s.begin, s.end)) return false;
    } else if (f.kind == Kind::kEnum && !f.open_enum) {
      const std::uint8_t* q = s.begin;
      if (!f.names->find(static_cast<std::int32_t>(varint_at(q)))) return false;  // the parser keeps it apart
    }
    Seen& seen = level.fields[static_cast<std::size_t>(index)];
    if (f.repeated) {
      // Elements and occurrences differ for packed data: the run 01 02 03 is one occurrence with
      // three elements, and an empty run is one occurrence with none.
      seen.elements += values;
      level.repeats.emplace_back(index, s);
    } else {
      if (f.kind == Kind::kMessage && seen.count > 0) return false;  // the parser merges the two
      // A later occurrence replaces an earlier one, so the last value of a singular scalar wins.
      seen.last = s;
    }
    ++seen.count;
    if (f.oneof >= 0) {
      SeenOneof& o = level.oneofs[static_cast<std::size_t>(f.oneof)];
      // Members that occurred earlier keep their `Seen` entry; the writer skips them by comparing
      // with this index.
      o.last = index;
      if (o.count < 2) ++o.count;
      o.message = o.message || f.kind == Kind::kMessage;
      // A message member replaced or merged: left to the parser.
      if (o.count > 1 && o.message) return false;
    }
  }
  if (level.repeats.size() > 1) {
    // Grouped by field with each field's occurrences in wire order (a counting sort).
    level.start.assign(n + 1, 0);
    // Counts go one place up so that the running sum gives first places. With three fields and
    // occurrences of fields 2, 0, 2 the counts are 0 1 0 2 and the sums 0 1 1 3: field 0 starts at
    // 0 and field 2 at 1. Placing the slots then moves the start of field 2 to 3, its end.
    for (const auto& [index, slot] : level.repeats) ++level.start[static_cast<std::size_t>(index) + 1];
    for (std::size_t i = 0; i < n; ++i) level.start[i + 1] += level.start[i];
    level.grouped.resize(level.repeats.size());
    for (const auto& [index, slot] : level.repeats)
      level.grouped[level.start[static_cast<std::size_t>(index)]++] = slot;
    // Each start was moved to its field's end: the field's occurrences end there.
  }
  return true;
}

// Writes one value from `p` and moves `p` past it, which is how the caller steps through a packed
// run. Strings, bytes and messages take everything up to `end`. The 64-bit integers are quoted and
// the 32-bit ones are not.
bool WireJsonWriter::Impl::value(const FieldPlan& f, const std::uint8_t*& p, const std::uint8_t* end, int depth,
                                 std::string& out) {
  switch (f.kind) {
    case Kind::kInt32:
      // A negative int32 travels as a ten-byte varint, and the cast keeps the low 32 bits, which
      // give the number back.
      pbtext::append_integer(out, static_cast<std::int32_t>(varint_at(p)));
      return true;
    case Kind::kSInt32:
      pbtext::append_integer(out, zigzag32(static_cast<std::uint32_t>(varint_at(p))));
      return true;
    case Kind::kUInt32:
      pbtext::append_integer(out, static_cast<std::uint32_t>(varint_at(p)));
      return true;
    case Kind::kInt64:
      pbtext::append_quoted_integer(out, static_cast<std::int64_t>(varint_at(p)));
      return true;
    case Kind::kSInt64:
      pbtext::append_quoted_integer(out, zigzag64(varint_at(p)));
      return true;
    case Kind::kUInt64:
      pbtext::append_quoted_integer(out, varint_at(p));
      return true;
    case Kind::kBool:
      out += varint_at(p) != 0 ? "true" : "false";
      return true;
    case Kind::kEnum: {
      const auto number = static_cast<std::int32_t>(varint_at(p));
      // Tested before the names, so any number of this enum is written as null.
      if (f.names->null_value) {
        out += "null";
      } else if (const std::string* name = f.names->find(number)) {
        out += *name;
      } else {
        pbtext::append_integer(out, number);
      }
      return true;
    }
    case Kind::kFixed32:
      pbtext::append_integer(out, fixed32_at(p));
      p += 4;
      return true;
    case Kind::kSFixed32:
      pbtext::append_integer(out, static_cast<std::int32_t>(fixed32_at(p)));
      p += 4;
      return true;
    case Kind::kFloat:
      pbtext::append_float(out, static_cast<double>(std::bit_cast<float>(fixed32_at(p))));
      p += 4;
      return true;
    case Kind::kFixed64:
      pbtext::append_quoted_integer(out, fixed64_at(p));
      p += 8;
      return true;
    case Kind::kSFixed64:
      pbtext::append_quoted_integer(out, static_cast<std::int64_t>(fixed64_at(p)));
      p += 8;
      return true;
    case Kind::kDouble:
      pbtext::append_float(out, std::bit_cast<double>(fixed64_at(p)));
      p += 8;
      return true;
    case Kind::kString:
      pbtext::append_string(out, {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)});
      p = end;
      return true;
    case Kind::kBytes:
      out.push_back('"');
      qv::base64::append(out, {p, end});
      out.push_back('"');
      p = end;
      return true;
    // `p` is moved to the end first, since the nested call takes its own copy of the range.
    case Kind::kMessage: {
      const std::uint8_t* begin = p;
      p = end;
      return message(*f.sub, begin, end, depth + 1, out);
    }
    case Kind::kOther:
      break;
  }
  return false;
}

namespace {

// The value of a singular field without presence that the walk leaves out: zero bits, or empty.
bool is_default(const FieldPlan& f, const Slot& s) {
  switch (f.wire) {
    case kVarint: {
      const std::uint8_t* q = s.begin;
      const std::uint64_t v = varint_at(q);
      switch (f.kind) {
        case Kind::kInt32:
        case Kind::kSInt32:
        case Kind::kUInt32:
        case Kind::kEnum:
          // Looks at the 32 bits that `value` would print: a varint of 4294967296 prints as 0
          // here, so it counts as the default too.
          return static_cast<std::uint32_t>(v) == 0;
        default:
          return v == 0;
      }
    }
    case kFixed32Wire:
      // Compares bits, not numbers, so a float of -0.0 is not a default and gets written. The
      // 8-byte case does the same for doubles.
      return fixed32_at(s.begin) == 0;
    case kFixed64Wire:
      return fixed64_at(s.begin) == 0;
    default:
      return s.begin == s.end;
  }
}

// Eight bytes cover the widest fixed value, and the first one alone is a complete varint of 0.
constexpr std::uint8_t kZeros[8] = {};

// The slot of a field's default value, for the wrappers and times that are written without it.
Slot default_slot(const FieldPlan& f) {
  switch (f.wire) {
    case kVarint:
      return {kZeros, kZeros + 1, kVarint};
    case kFixed32Wire:
      return {kZeros, kZeros + 4, kFixed32Wire};
    case kFixed64Wire:
      return {kZeros, kZeros + 8, kFixed64Wire};
    default:
      return {kZeros, kZeros, kLengthWire};
  }
}

}  // namespace

bool WireJsonWriter::Impl::message(const Plan& plan, const std::uint8_t* p, const std::uint8_t* end, int depth,
                                   std::string& out) {
  // The depth test must come before the level is looked up, as `levels` ends at `kMaxDepth`.
  if (depth > kMaxDepth || plan.special == Special::kDecline) return false;
  Level& level = levels[static_cast<std::size_t>(depth)];
  if (!scan(plan, p, end, level)) return false;
  // The recorded value of a field, or zero or empty when it did not occur. Indexing by position is
  // sound for the special forms because `special_of` has checked their fields.
  auto singular = [&](std::size_t i) {
    return level.fields[i].count > 0 ? level.fields[i].last : default_slot(plan.fields[i]);
  };
  switch (plan.special) {
    case Special::kTimestamp:
    case Special::kDuration: {
      // An empty Timestamp reads zero for both fields and comes out as "1970-01-01T00:00:00Z".
      Slot s = singular(0), n = singular(1);
      const auto seconds = static_cast<std::int64_t>(varint_at(s.begin));
      const auto nanos = static_cast<std::int32_t>(varint_at(n.begin));
      out.push_back('"');
      const bool ok = plan.special == Special::kTimestamp ? pbtext::append_timestamp(out, seconds, nanos)
                                                          : pbtext::append_duration(out, seconds, nanos);
      // Written even when the time is out of range; the stray quotes go when `write` cuts `out`
      // back.
      out.push_back('"');
      return ok;
    }
    case Special::kWrapper: {
      Slot s = singular(0);
      // A wrapper is written as its bare value, so an empty Int64Value gives "0" in quotes and an
      // empty BoolValue gives false.
      return value(plan.fields[0], s.begin, s.end, depth, out);
    }
    default:
      break;
  }
  out.push_back('{');
  bool first = true;
  for (const int index : plan.order) {
    const auto i = static_cast<std::size_t>(index);
    const FieldPlan& f = plan.fields[i];
    const Seen& seen = level.fields[i];
    if (f.repeated) {
      // Elements, not occurrences, decide here, so a field that came only as empty packed runs is
      // left out instead of written as [].
      if (seen.elements == 0) continue;
    } else if (f.oneof >= 0) {
      // Shows just the member that occurred last, even with a default value. `last` is -1 when
      // none occurred, which matches no index.
      if (level.oneofs[static_cast<std::size_t>(f.oneof)].last != index) continue;
    } else if (seen.count == 0 || (!f.presence && is_default(f, seen.last))) {
      continue;
    }
    if (!first) out.push_back(',');
    first = false;
    out += f.key;
    if (!f.repeated) {
      const Slot& s = seen.last;
      const std::uint8_t* q = s.begin;
      if (!value(f, q, s.end, depth, out)) return false;
      continue;
    }
    out.push_back('[');
    const Slot* from;
    const Slot* to;
    // A single occurrence was not grouped, and it must belong to this field, since this field has
    // elements.
    if (level.repeats.size() == 1) {
      from = &level.repeats[0].second;
      to = from + 1;
    } else {
      // `start` holds each field's end after the grouping.
      to = level.grouped.data() + level.start[i];
      // Steps back by occurrences, because a packed run takes one slot however many values it
      // holds.
      from = to - seen.count;
    }
    bool first_value = true;
    for (const Slot* s = from; s < to; ++s) {
      const std::uint8_t* q = s->begin;
      const bool packed = f.packable && s->wire == kLengthWire;
      // Runs once for an unpacked value, even an empty string or message, which still has to
      // appear in the array. A packed run repeats until `value` has moved `q` to the end.
      do {
        if (q == s->end && packed) break;  // an empty packed run
        if (!first_value) out.push_back(',');
        first_value = false;
        if (!value(f, q, s->end, depth, out)) return false;
      } while (packed && q < s->end);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return true;
}

// Appends to `out` and keeps what was there. Empty input is valid and gives {} for an ordinary
// message type.
bool WireJsonWriter::write(std::span<const std::uint8_t> data, std::string& out) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  // `message` writes as it goes and may fail deep inside, so the old length is kept to cut off
  // partial output.
  const std::size_t mark = out.size();
  if (impl_->message(*impl_->root, data.data(), data.data() + data.size(), 0, out)) return true;
  out.resize(mark);
  return false;
}

}  // namespace export_
