/*
 * Checks the requested type before allocating, so a refused request leaves no instance behind.
 */
#include "plugin_factory.h"

#include "importer_plugin.h"
#include "uuids.h"

namespace tarnwick {

void* PluginFactory::createPlugin(CFUUIDRef type_id, CFUUIDRef factory_uuid) {
  if (!same_uuid(type_id, importer_type_id())) return nullptr;
  return ImporterPlugin::allocate(factory_uuid)->wrapperPtr();
}

}  // namespace tarnwick
