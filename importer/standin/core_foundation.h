// Stand-in for the platform's reference-counted object library, as far as the importer plug-in and
// its test host need it: strings, numbers, arrays, mutable dictionaries, file URLs, UUIDs and the
// plug-in instance registry. Same C names and calling conventions; our own implementation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CF_STANDIN_EXPORT __attribute__((visibility("default")))

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;
typedef uint32_t CFStringEncoding;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFURL* CFURLRef;
typedef const struct __CFUUID* CFUUIDRef;

#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)

// Objects.
CF_STANDIN_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_STANDIN_EXPORT void CFRelease(CFTypeRef cf);
CF_STANDIN_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_STANDIN_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_STANDIN_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);

// Strings: UTF-8 only; creation from bytes that are not valid UTF-8 gives NULL.
CF_STANDIN_EXPORT CFTypeID CFStringGetTypeID(void);
CF_STANDIN_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                        CFStringEncoding encoding);
CF_STANDIN_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                                      CFStringEncoding encoding, Boolean isExternalRepresentation);
// A string that lives as long as the process: retain and release do nothing.
CF_STANDIN_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")
// Length in UTF-16 code units.
CF_STANDIN_EXPORT CFIndex CFStringGetLength(CFStringRef str);
CF_STANDIN_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_STANDIN_EXPORT Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                                             CFStringEncoding encoding);
CF_STANDIN_EXPORT const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);
// The characters of `range` (in UTF-16 code units) as UTF-8 bytes, NUL characters included, into
// `buffer` (NULL: only counted) up to `maxBufLen` bytes, their count in `usedBufLen`. Gives the
// characters converted: fewer when the buffer is full or the range would split a surrogate pair;
// 0 for another encoding. A range outside the string stops the process.
CF_STANDIN_EXPORT CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                                           UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                                           CFIndex maxBufLen, CFIndex* usedBufLen);

// Numbers.
typedef enum {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat64Type = 6,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberDoubleType = 13,
} CFNumberType;
CF_STANDIN_EXPORT CFTypeID CFNumberGetTypeID(void);
CF_STANDIN_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void* valuePtr);
CF_STANDIN_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
CF_STANDIN_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);

// Arrays and dictionaries. Only the object-retaining callbacks exist; a NULL element, key or value
// stops the process, as retaining NULL would.
typedef struct {
  CFIndex version;
} CFArrayCallBacks;
typedef struct {
  CFIndex version;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
} CFDictionaryValueCallBacks;
CF_STANDIN_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;
CF_STANDIN_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
CF_STANDIN_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CF_STANDIN_EXPORT CFTypeID CFArrayGetTypeID(void);
CF_STANDIN_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                                           const CFArrayCallBacks* callBacks);
CF_STANDIN_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
CF_STANDIN_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx);

typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);
CF_STANDIN_EXPORT CFTypeID CFDictionaryGetTypeID(void);
CF_STANDIN_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                                                   const CFDictionaryValueCallBacks* valueCallBacks);
// NULL when the copy cannot be made.
CF_STANDIN_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                                       CFDictionaryRef theDict);
CF_STANDIN_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
CF_STANDIN_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
CF_STANDIN_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key);
CF_STANDIN_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
// Adds the entry only when the key is absent.
CF_STANDIN_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
CF_STANDIN_EXPORT void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict);
// Entries in insertion order.
CF_STANDIN_EXPORT void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier,
                                                 void* context);

// File URLs: the text is "file://" followed by the path, percent-encoded outside the URL path characters.
CF_STANDIN_EXPORT CFTypeID CFURLGetTypeID(void);
CF_STANDIN_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                                   CFIndex bufLen, Boolean isDirectory);
CF_STANDIN_EXPORT CFStringRef CFURLGetString(CFURLRef url);
CF_STANDIN_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                                           CFIndex maxBufLen);

// UUIDs.
typedef struct {
  UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
  UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
} CFUUIDBytes;
CF_STANDIN_EXPORT CFTypeID CFUUIDGetTypeID(void);
// NULL unless the text is the 8-4-4-4-12 hexadecimal form.
CF_STANDIN_EXPORT CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr);
CF_STANDIN_EXPORT CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
// One object per value for the life of the process (not to be released).
CF_STANDIN_EXPORT CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef alloc, UInt8 byte0, UInt8 byte1, UInt8 byte2,
                                                           UInt8 byte3, UInt8 byte4, UInt8 byte5, UInt8 byte6,
                                                           UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10,
                                                           UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14,
                                                           UInt8 byte15);
CF_STANDIN_EXPORT CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
// The upper-case 8-4-4-4-12 form.
CF_STANDIN_EXPORT CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);

// The plug-in host's registry of live instances, counted per factory UUID.
CF_STANDIN_EXPORT void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID);
CF_STANDIN_EXPORT void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID);

#ifdef __cplusplus
}
#endif
