// DynLib.cpp — the dynamic loader behind DynLib (see DynLib.h).
#include "platform/DynLib.h"

#include <dlfcn.h>

namespace lumbra::platform {

DynLib::~DynLib() { Unload(); }

bool DynLib::Load(const std::string& FileName) {
  // A previous library is closed first, so a failed load leaves none loaded.
  Unload();
  // RTLD_NOW resolves every symbol here, so a missing one fails the load rather than a later call.
  FHandle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* e = dlerror();
    FLastError = e ? e : "unknown error";
    return false;
  }
  FLastError.clear();
  return true;
}

void DynLib::Unload() {
  if (FHandle) {
    dlclose(FHandle);
    // Reset so the destructor or a second Unload does not close it twice.
    FHandle = nullptr;
  }
}

void* DynLib::Symbol(const char* Name) const {
  if (!FHandle) return nullptr;
  return dlsym(FHandle, Name);
}

}  // namespace lumbra::platform
