// The common part of every stand-in object: its type and its reference count.
#pragma once

#include <atomic>

#include "standin/core_foundation.h"

namespace standin {

enum TypeId : CFTypeID { kString = 7, kNumber, kArray, kDictionary, kUrl, kUuid, kFileHandle };

struct Object {
  explicit Object(TypeId t, bool is_constant = false);
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const TypeId type;
  // Constants live as long as the process; retain and release leave them alone.
  const bool constant;
  std::atomic<CFIndex> count{1};
};

// Stops the process with a message, as the platform does on a misuse such as retaining NULL.
[[noreturn]] void misuse(const char* what);

// The object behind a reference, checked to be of type `t`.
template <typename T>
T* as(CFTypeRef ref, TypeId t, const char* what) {
  if (!ref) misuse(what);
  auto* o = static_cast<Object*>(const_cast<void*>(ref));
  if (o->type != t) misuse(what);
  return static_cast<T*>(o);
}

}  // namespace standin
