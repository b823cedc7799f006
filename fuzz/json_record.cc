// Feeds arbitrary bytes to the strict record reader as several record shapes; whatever reads must
// write back as text that reads again to the same text. A free value read from text (held as its
// compact text) must show as the library's value built from the held tree does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/any.h"
#include "json/record.h"

namespace {

// These types give the record codec a spread of shapes: an enum, lists of records, optional and
// defaulted fields, and records flattened into others. The check template reads a shape, writes it
// and reads it again. The entry point does this for four shapes, then parses the same text as a
// held value and as a free one and requires both routes to agree.
enum class State { Pending, Done, Failed };
// The unnamed argument carries no value; its type alone selects this overload.
constexpr auto json_enum_values(State) {
  return std::array{json::EnumValue{State::Pending, "pending"}, json::EnumValue{State::Done, "done"},
                    json::EnumValue{State::Failed, "failed"}};
}

struct Conflict {
  std::string id;
  std::int32_t current_version = 0;
  static constexpr auto json_fields() {
    return json::record<Conflict>("EpisodeConflict", json::field("id", &Conflict::id),
                                  json::field("currentVersion", &Conflict::current_version));
  }
};

struct Recording {
  std::string id;
  std::int64_t size = 0;
  std::uint16_t port = 0;
  double ratio = 0;
  bool ok = false;
  std::optional<std::string> note;
  // The one field here that combines two flags, defaulted and null_as_absent.
  std::string key = "";
  std::vector<Conflict> conflicts;
  std::optional<std::vector<Conflict>> more;
  json::Any metadata;
  State state = State::Pending;
  static constexpr auto json_fields() {
    return json::record<Recording>(
        "Recording", json::field("id", &Recording::id), json::field("size", &Recording::size),
        json::field("port", &Recording::port, json::defaulted),
        json::field("ratio", &Recording::ratio, json::defaulted), json::field("ok", &Recording::ok, json::defaulted),
        json::field("note", &Recording::note),
        json::field("key", &Recording::key, json::defaulted | json::null_as_absent),
        json::field("conflicts", &Recording::conflicts, json::defaulted), json::field("more", &Recording::more),
        json::field("metadata", &Recording::metadata, json::defaulted),
        json::field("state", &Recording::state, json::defaulted));
  }
};

struct Outcome {
  std::optional<std::string> result;
  static constexpr auto json_fields() {
    return json::record<Outcome>("RunOutcome", json::field("result", &Outcome::result));
  }
};

// The flattened member is given no key of its own, unlike id. Change flattens Run in turn, so
// Outcome sits two levels deep.
struct Run {
  std::string id;
  Outcome outcome;
  static constexpr auto json_fields() {
    return json::record<Run>("AutomationRun", json::field("id", &Run::id), json::flat(&Run::outcome));
  }
};

struct Change {
  std::string change;
  Run run;
  std::optional<Conflict> conflict;
  static constexpr auto json_fields() {
    return json::record<Change>("Change", json::field("change", &Change::change), json::flat(&Change::run),
                                json::field("conflict", &Change::conflict));
  }
};

template <class T>
void check(std::string_view text) {
  auto first = json::from_text<T>(text);
  // Input that doesn't fit the shape is fine, but its error message is still built so that code
  // runs too.
  if (!first.ok()) {
    (void)first.error().text();
    return;
  }
  std::string out;
  json::Writer w(out);
  json::Codec<T>::write(w, *first);
  if (w.fault()) std::abort();  // everything read is valid UTF-8
  auto second = json::from_text<T>(out);
  // Compares texts and not values, as the record types define no equality. The first output is the
  // reference, since the input itself may differ in spacing or field order.
  if (!second.ok() || json::to_text(*second) != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check<Recording>(text);
  check<std::vector<Recording>>(text);
  check<Change>(text);
  check<json::Any>(text);
  auto held = json::parse_held(text);
  auto free = json::parse_any(text);
  // Both parsers must accept the same inputs; the last branch also holds them to the same message
  // on rejection.
  if (held.ok() != free.ok()) std::abort();
  if (held.ok()) {
    (void)json::from_held<Recording>(*held);
    (void)json::from_held<Change>(*held);
    const json::Any unfolded = json::to_any(*held);
    // Text, size, blank, empty and equality are each compared, because a value that keeps its
    // compact text could answer one of them differently from a value built as a tree.
    if (json::to_text(*free) != json::to_text(unfolded) || free->size() != unfolded.size() ||
        free->blank() != unfolded.blank() || free->empty() != unfolded.empty() || !(*free == unfolded)) {
      std::abort();
    }
    auto reply = json::from_text<json::Any>(text);
    if (!reply.ok() || json::to_text(*reply) != json::to_text(*free)) std::abort();
    // The opposite direction: turning the free value into a held one must not change its text.
    if (json::to_text(json::to_held_value(*free)) != json::to_text(unfolded)) std::abort();
  } else if (held.error().text() != free.error().text()) {
    std::abort();
  }
  return 0;
}
