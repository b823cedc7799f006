// Stand-in for the COM-style types of the platform's plug-in interfaces.
#pragma once

#include <stdint.h>

#include "standin/core_foundation.h"

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef void* LPVOID;
typedef CFUUIDBytes REFIID;

#define S_OK ((HRESULT)0x00000000)
#define E_NOINTERFACE ((HRESULT)0x80000004)
