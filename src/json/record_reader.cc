// The reading loops of every record, over the field table each record's reader builds: one copy
// of the key matching, the duplicate and missing checks, the array form and the flat parts.
#include <array>
#include <string>
#include <vector>

#include "json/record.h"

namespace json::detail {

namespace {

// Keys met (for duplicates) and values taken (null may count as absent).
struct Seen {
  explicit Seen(std::size_t count) : key(count), value(count) {}
  std::vector<bool> key;
  std::vector<bool> value;
};

// One own field's value with its null rule: null may count as absent (`absent` is then set), give
// the initial value, or be refused even for an optional field; anything else is the field's codec's.
qv::Result<void, Error> read_own(Source& src, const FieldReader& f, void* rec, bool& absent) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k == Next::Null) {
    if (!(f.flags & null_refused)) {
      if (f.flags & null_as_absent) {
        absent = true;
        return src.take_null();
      }
      if (f.flags & null_as_default) return src.take_null();
    } else if (f.optional_expecting != nullptr) {
      return qv::fail(src.invalid_type(f.optional_expecting()));
    }
  }
  return f.read(src, rec);
}

// Whether a flat part reads `key`: only those keys are held for them, the others are skipped as a
// record without flat parts skips them (whatever their values).
bool flat_parts_read(const RecordShape& shape, std::string_view key) {
  for (const FieldReader& f : shape.fields) {
    if (f.flat && f.flat_reads(key)) return true;
  }
  return false;
}

// After the object: first the record's own missing fields, then its flat parts, each in
// declaration order.
qv::Result<void, Error> finish(const RecordShape& shape, void* rec, const Seen& seen, std::string_view rest,
                               bool wide) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    const FieldReader& f = shape.fields[i];
    if (f.flat) continue;
    if (!seen.value[i] && !f.may_be_absent && !(f.flags & write_only)) {
      return qv::fail(Error(missing_field_text(f.name)));
    }
  }
  for (const FieldReader& f : shape.fields) {
    if (!f.flat) continue;
    if (auto r = f.read_flat(rest, wide, rec); !r) return r;
  }
  return {};
}

qv::Result<void, Error> visit_map(Source& src, void* rec, const RecordShape& shape) {
  Seen seen(shape.fields.size());
  // The keys a flat part reads, as the text of one object: a large value costs its size, where a
  // held tree would cost tens of bytes a value.
  std::string rest = "{";
  std::string key;
  while (true) {
    auto more = src.next_key(key);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) break;
    bool matched = false;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      const FieldReader& f = shape.fields[i];
      if (f.flat || (f.flags & write_only) || f.name != key) continue;
      matched = true;
      if (seen.key[i]) return qv::fail(Error(duplicate_field_text(key)));
      seen.key[i] = true;
      if (auto r = src.value_follows(); !r) return r;
      bool absent = false;
      auto r = read_own(src, f, rec, absent);
      seen.value[i] = !absent;
      if (!r) return r;
      break;
    }
    if (matched) continue;
    if (auto c = src.value_follows(); !c) return c;
    if (shape.has_flat && flat_parts_read(shape, key)) {
      if (rest.size() > 1) rest.push_back(',');
      Writer(rest).key(key);
      if (auto r = src.take_text(rest); !r) return r;
      continue;
    }
    if (auto s = src.skip(); !s) return s;
  }
  rest.push_back('}');
  return finish(shape, rec, seen, rest, src.keeps_wide_numbers());
}

std::string expecting(const RecordShape& shape) { return cat({"struct ", shape.name}); }

// "struct X with N elements", N counting the fields an array gives values for.
std::string expecting_elements(const RecordShape& shape) {
  std::size_t n = 0;
  for (const FieldReader& f : shape.fields) {
    if (!f.flat && !(f.flags & write_only)) ++n;
  }
  return cat({expecting(shape), " with ", std::to_string(n), n == 1 ? " element" : " elements"});
}

qv::Result<void, Error> visit_seq(Source& src, void* rec, const RecordShape& shape) {
  std::size_t read = 0;
  bool ended = false;
  for (const FieldReader& f : shape.fields) {
    if (f.flat || (f.flags & write_only)) continue;
    if (!ended) {
      auto more = src.next_element();
      if (!more) return qv::fail(std::move(more).error());
      ended = !*more;
    }
    if (ended) {
      // The length named is the position of the first required field without a value.
      if (f.may_be_absent) {
        ++read;
        continue;
      }
      return qv::fail(Error(cat({"invalid length ", std::to_string(read), ", expected ", expecting_elements(shape)})));
    }
    bool absent = false;
    auto r = read_own(src, f, rec, absent);
    ++read;
    if (!r) return r;
  }
  return {};
}

}  // namespace

qv::Result<void, Error> read_record(Source& src, void* rec, const RecordShape& shape) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k == Next::Object) {
    if (auto r = src.begin_object(); !r) return r;
    if (auto r = visit_map(src, rec, shape); !r) return qv::fail(src.place_in_object(std::move(r).error()));
    return src.end_object();
  }
  if (*k == Next::Array && !shape.has_flat && !shape.objects_only) {
    if (auto r = src.begin_array(); !r) return r;
    if (auto r = visit_seq(src, rec, shape); !r) return qv::fail(src.place_in_array(std::move(r).error()));
    return src.end_array();
  }
  return qv::fail(src.invalid_type(expecting(shape)));
}

bool record_reads(const RecordShape& shape, std::string_view key) {
  for (const FieldReader& f : shape.fields) {
    if (f.flat ? f.flat_reads(key) : !(f.flags & write_only) && f.name == key) return true;
  }
  return false;
}

}  // namespace json::detail
