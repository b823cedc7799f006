/*
 * Hands out log objects by subsystem and category, formats messages, and delivers them to the
 * installed sink or to standard error. One mutex covers the table of log objects, the sink with
 * its context, and the delivery itself.
 */
#include "standin/os_log.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "standin/standin_testing.h"

struct os_log_s {
  std::string subsystem;
  std::string category;
};

namespace {

std::mutex g_mutex;  // guards the log objects and the sink, and keeps lines whole
StandInLogSink g_sink = nullptr;
void* g_context = nullptr;

std::map<std::pair<std::string, std::string>, std::unique_ptr<os_log_s>>& logs() {
  // Never freed, so that log pointers already handed out stay valid while static objects are
  // destroyed at exit.
  static auto* m = new std::map<std::pair<std::string, std::string>, std::unique_ptr<os_log_s>>;
  return *m;
}

}  // namespace

extern "C" {

os_log_t os_log_create(const char* subsystem, const char* category) {
  std::lock_guard lock(g_mutex);
  auto key = std::make_pair(std::string(subsystem ? subsystem : ""), std::string(category ? category : ""));
  auto& slot = logs()[key];
  if (!slot) slot = std::make_unique<os_log_s>(os_log_s{key.first, key.second});
  return slot.get();
}

void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the formatting pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // For "hello" `n` is 5: the string holds 5 characters, and the size of 6 passed below lets the
  // terminator land on the string's own. A formatting error gives a negative `n` and an empty
  // message.
  std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, again);
  va_end(again);
  std::lock_guard lock(g_mutex);
  if (g_sink) {
    // Runs with the mutex held, which is not recursive: a sink must not log, create a log object
    // or change the sink.
    g_sink(g_context, log->subsystem.c_str(), log->category.c_str(), type, message.c_str());
  } else {
    std::fprintf(stderr, "%s [%s] %s: %s\n", log->subsystem.c_str(), log->category.c_str(), StandInLogLevelName(type),
                 message.c_str());
  }
}

void StandInSetLogSink(StandInLogSink sink, void* context) {
  std::lock_guard lock(g_mutex);
  g_sink = sink;
  g_context = context;
}

const char* StandInLogLevelName(os_log_type_t type) {
  switch (type) {
    case OS_LOG_TYPE_DEBUG:
      return "debug";
    case OS_LOG_TYPE_INFO:
      return "info";
    case OS_LOG_TYPE_ERROR:
      return "error";
    case OS_LOG_TYPE_FAULT:
      return "fault";
    default:
      return "default";
  }
}

}  // extern "C"
