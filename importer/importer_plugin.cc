/*
 * Presents an ImporterPlugin to the host as a C interface: a wrapper whose first part is a table
 * of functions and whose second is the instance. Each entry function finds the instance through
 * fromWrapper and holds a strong reference while it works. Two counts are in play: refCount_
 * follows the host's AddRef and Release, and the strong references decide how long the instance
 * itself lives. When refCount_ reaches zero, release frees the wrapper and table, so the host must
 * not use its pointer after that.
 */
#include "importer_plugin.h"

#include <cinttypes>

#include "import_mcap_attributes.h"
#include "standin/os_log.h"
#include "uuids.h"

namespace tarnwick {

namespace {

os_log_t plugin_log() {
  static const os_log_t log = os_log_create(QV_IMPORTER_BUNDLE_ID, "ImporterPlugin");
  return log;
}

#define PLUGIN_DEBUG(...) os_log_with_type(plugin_log(), OS_LOG_TYPE_DEBUG, __VA_ARGS__)

HRESULT query_interface_entry(void* self, REFIID iid, LPVOID* out) {
  ImporterPlugin::Strong plugin = ImporterPlugin::fromWrapper(self);
  void* found = plugin ? plugin->queryInterface(iid) : nullptr;
  // A failed query stores null through the pointer, so the caller never keeps an old value.
  if (out) *out = found;
  return found ? S_OK : E_NOINTERFACE;
}

// Returns 0 and not the new count; a null interface pointer is ignored.
ULONG add_ref_entry(void* self) {
  if (ImporterPlugin::Strong plugin = ImporterPlugin::fromWrapper(self)) plugin->addRef();
  return 0;
}

ULONG release_entry(void* self) {
  if (ImporterPlugin::Strong plugin = ImporterPlugin::fromWrapper(self)) plugin->release();
  return 0;
}

}  // namespace

ImporterPlugin* ImporterPlugin::allocate(CFUUIDRef factory_uuid) {
  PLUGIN_DEBUG("ImporterPlugin.allocate factory=%s", uuid_text(factory_uuid).c_str());
  auto* wrapper = new InterfaceWrapper{nullptr, nullptr};
  auto* table = new MDImporterURLInterfaceStruct{};
  auto* plugin = new ImporterPlugin(wrapper, factory_uuid);
  table->_reserved = nullptr;
  table->QueryInterface = query_interface_entry;
  table->AddRef = add_ref_entry;
  table->Release = release_entry;
  table->ImporterImportURLData = ImporterImportURLData;
  wrapper->vtable = table;
  wrapper->instance = plugin;
  // This strong reference stands for all of the host's references together and is dropped once,
  // when refCount_ reaches zero.
  plugin->take_strong();
  return plugin;
}

ImporterPlugin::ImporterPlugin(InterfaceWrapper* wrapper, CFUUIDRef factory_uuid)
    : wrapper_(wrapper), refCount_(1), factoryUUID_(static_cast<CFUUIDRef>(CFRetain(factory_uuid))) {
  PLUGIN_DEBUG("ImporterPlugin.init factory=%s", uuid_text(factoryUUID_).c_str());
  CFPlugInAddInstanceForFactory(factoryUUID_);
}

ImporterPlugin::~ImporterPlugin() {
  PLUGIN_DEBUG("ImporterPlugin.deinit factory=%s", uuid_text(factoryUUID_).c_str());
  // Uses the factory id, so it has to come before the id is released.
  CFPlugInRemoveInstanceForFactory(factoryUUID_);
  CFRelease(factoryUUID_);
}

ImporterPlugin::Strong ImporterPlugin::fromWrapper(void* wrapper) {
  if (!wrapper) return Strong();
  ImporterPlugin* plugin = static_cast<InterfaceWrapper*>(wrapper)->instance;
  if (!plugin) return Strong();
  // Taken here and handed to the returned Strong, which gives it up when it goes out of scope.
  plugin->take_strong();
  return Strong(plugin);
}

void* ImporterPlugin::queryInterface(const CFUUIDBytes& iid) {
  if (same_uuid(iid, CFUUIDGetUUIDBytes(url_interface_id())) || same_uuid(iid, CFUUIDGetUUIDBytes(iunknown_id()))) {
    PLUGIN_DEBUG("ImporterPlugin.queryInterface for %s: success", uuid_text(iid).c_str());
    // The returned pointer carries a reference that the caller has to release.
    addRef();
    return wrapper_;
  }
  PLUGIN_DEBUG("ImporterPlugin.queryInterface for %s: unsupported", uuid_text(iid).c_str());
  return nullptr;
}

void ImporterPlugin::addRef() {
  int64_t count = refCount_.load();
  do {
    // A failed exchange reloads count, so this test runs again on the fresh value before each
    // attempt.
    if (count <= 0) return;  // the count never rises from zero
  } while (!refCount_.compare_exchange_weak(count, count + 1));
  PLUGIN_DEBUG("ImporterPlugin.addRef => %" PRId64, count + 1);
}

void ImporterPlugin::release() {
  int64_t count = refCount_.load();
  do {
    if (count <= 0) return;  // the count never falls below zero
  } while (!refCount_.compare_exchange_weak(count, count - 1));
  PLUGIN_DEBUG("ImporterPlugin.release => %" PRId64, count - 1);
  if (count - 1 > 0) return;
  // Only the thread that took the count to zero gets here. The caller's own strong reference keeps
  // the instance alive until its call returns.
  InterfaceWrapper* wrapper = wrapper_;
  MDImporterURLInterfaceStruct* table = wrapper->vtable;
  wrapper->instance = nullptr;
  drop_strong();
  delete table;
  delete wrapper;
}

}  // namespace tarnwick
