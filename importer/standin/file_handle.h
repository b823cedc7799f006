// Stand-in for the platform's file handle: a file opened for reading, positioned by seeks. Handles
// are reference-counted objects; the last release closes the file. Failures give false (or NULL)
// and the operating system's error number through `error` when it is not NULL.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "standin/core_foundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __FileHandle* FileHandleRef;

CF_STANDIN_EXPORT CFTypeID FileHandleGetTypeID(void);
CF_STANDIN_EXPORT FileHandleRef FileHandleCreateForReadingFromURL(CFURLRef url, int* error);
// A handle on a descriptor already open for reading; with `closeOnDealloc` the handle owns it.
CF_STANDIN_EXPORT FileHandleRef FileHandleCreateWithFileDescriptor(int fd, Boolean closeOnDealloc);
CF_STANDIN_EXPORT Boolean FileHandleSeekToEnd(FileHandleRef handle, uint64_t* offset, int* error);
CF_STANDIN_EXPORT Boolean FileHandleSeekToOffset(FileHandleRef handle, uint64_t offset, int* error);
// Reads until `count` bytes or the end of the file; `*got` is the number read (0 at the end).
CF_STANDIN_EXPORT Boolean FileHandleReadUpToCount(FileHandleRef handle, void* buffer, size_t count, size_t* got,
                                                  int* error);
CF_STANDIN_EXPORT Boolean FileHandleClose(FileHandleRef handle, int* error);

#ifdef __cplusplus
}
#endif
