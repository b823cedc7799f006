// Test hooks of the stand-in platform layer.
#pragma once

#include <stdint.h>

#include "standin/core_foundation.h"
#include "standin/os_log.h"

#ifdef __cplusplus
extern "C" {
#endif

// References held on objects that are still alive (process-lifetime constants not counted).
CF_STANDIN_EXPORT CFIndex StandInOutstandingReferences(void);
// Live instances registered for the factory.
CF_STANDIN_EXPORT CFIndex StandInInstancesForFactory(CFUUIDRef factoryID);
// Makes the next CFDictionaryCreateMutableCopy fail (give NULL).
CF_STANDIN_EXPORT void StandInFailNextDictionaryCopy(void);
// Bytes read through file handles since the process started.
CF_STANDIN_EXPORT uint64_t StandInFileBytesRead(void);

typedef void (*StandInLogSink)(void* context, const char* subsystem, const char* category, os_log_type_t type,
                               const char* message);
// Sends every later message to `sink` (NULL: standard error again).
CF_STANDIN_EXPORT void StandInSetLogSink(StandInLogSink sink, void* context);
// "debug", "info", "error", "fault" or "default".
CF_STANDIN_EXPORT const char* StandInLogLevelName(os_log_type_t type);

#ifdef __cplusplus
}
#endif
