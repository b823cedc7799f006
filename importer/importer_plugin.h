// The COM-style interface object that the indexing host holds: an interface table, a wrapper
// whose address is the interface pointer, and the instance with its reference count.
#pragma once

#include <atomic>
#include <cstdint>

#include "standin/md_importer.h"

namespace tarnwick {

class ImporterPlugin;

// The interface pointer: its first word is the table, as COM requires.
struct InterfaceWrapper {
  MDImporterURLInterfaceStruct* vtable;
  ImporterPlugin* instance;
};

class ImporterPlugin {
 public:
  // A strong reference to an instance, held for the length of a call.
  class Strong {
   public:
    explicit Strong(ImporterPlugin* p = nullptr) : p_(p) {}
    Strong(Strong&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Strong& operator=(Strong&&) = delete;
    ~Strong() {
      if (p_) p_->drop_strong();
    }
    ImporterPlugin* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

   private:
    ImporterPlugin* p_;
  };

  // A new instance with count 1, registered with the host; the wrapper holds its only strong
  // reference.
  static ImporterPlugin* allocate(CFUUIDRef factory_uuid);
  static Strong fromWrapper(void* wrapper);

  void* wrapperPtr() const { return wrapper_; }
  // The interface pointer (with the count raised) for the URL interface or IUnknown, else NULL.
  void* queryInterface(const CFUUIDBytes& iid);
  void addRef();
  void release();

  ImporterPlugin(const ImporterPlugin&) = delete;
  ImporterPlugin& operator=(const ImporterPlugin&) = delete;

 private:
  ImporterPlugin(InterfaceWrapper* wrapper, CFUUIDRef factory_uuid);  // init
  ~ImporterPlugin();                                                  // deinit

  void take_strong() { strong_.fetch_add(1); }
  void drop_strong() {
    if (strong_.fetch_sub(1) == 1) delete this;
  }

  InterfaceWrapper* const wrapper_;
  // Atomic, so that AddRef and Release racing on two threads neither lose a count nor free twice.
  std::atomic<int64_t> refCount_;
  CFUUIDRef const factoryUUID_;
  std::atomic<int64_t> strong_{0};
};

}  // namespace tarnwick
