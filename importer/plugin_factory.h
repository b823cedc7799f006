// Creates an importer for a requested plug-in type.
#pragma once

#include "standin/core_foundation.h"

namespace tarnwick {

class PluginFactory {
 public:
  // The new instance's interface pointer for the importer type; NULL (and nothing created) for
  // any other type.
  static void* createPlugin(CFUUIDRef type_id, CFUUIDRef factory_uuid);
};

}  // namespace tarnwick
