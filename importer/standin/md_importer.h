// Stand-in for the metadata importer interface: the function table that a URL importer hands to
// the indexing host. The host passes the address of a pointer to this table as `thisInterface`.
#pragma once

#include "standin/core_foundation.h"
#include "standin/plug_in_com.h"

typedef struct {
  void* _reserved;
  HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);
  ULONG (*AddRef)(void* thisPointer);
  ULONG (*Release)(void* thisPointer);
  Boolean (*ImporterImportURLData)(void* thisInterface, CFMutableDictionaryRef attributes, CFStringRef contentTypeUTI,
                                   CFURLRef url);
} MDImporterURLInterfaceStruct;
