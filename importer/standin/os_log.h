// Stand-in for the platform's unified log: a log object per subsystem and category, and messages
// with a level, formatted printf-style. Messages go to the sink (standard error unless a test sets
// another); nothing is written to a file.
#pragma once

#include <stdint.h>

#include "standin/core_foundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_log_s* os_log_t;
typedef uint8_t os_log_type_t;

#define OS_LOG_TYPE_DEFAULT ((os_log_type_t)0x00)
#define OS_LOG_TYPE_INFO ((os_log_type_t)0x01)
#define OS_LOG_TYPE_DEBUG ((os_log_type_t)0x02)
#define OS_LOG_TYPE_ERROR ((os_log_type_t)0x10)
#define OS_LOG_TYPE_FAULT ((os_log_type_t)0x11)

// One object per (subsystem, category) for the life of the process.
CF_STANDIN_EXPORT os_log_t os_log_create(const char* subsystem, const char* category);
CF_STANDIN_EXPORT void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
