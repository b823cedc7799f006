// The one symbol the plug-in exports: the factory that the host finds by name in Info.plist.
#include "plugin_factory.h"
#include "standin/core_foundation.h"
#include "uuids.h"

extern "C" __attribute__((visibility("default"))) void* MCAPImporterPluginFactory(CFAllocatorRef, CFUUIDRef typeID) {
  CFStringRef text = CFStringCreateWithCString(nullptr, tarnwick::kFactoryUUIDText, kCFStringEncodingUTF8);
  CFUUIDRef factory = CFUUIDCreateFromString(nullptr, text);
  CFRelease(text);
  void* plugin = tarnwick::PluginFactory::createPlugin(typeID, factory);
  // The instance keeps its own reference; ours goes whether or not one was made.
  CFRelease(factory);
  return plugin;
}
