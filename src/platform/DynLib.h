// Loading a shared library by file name, looking up an exported symbol,
// unloading it: the operating system's dynamic loader behind one small class.
#pragma once

#include <string>

namespace lumbra::platform {

class DynLib {
 public:
  DynLib() = default;
  ~DynLib();
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;

  // Loads FileName (a bare name is searched on the loader's path). Returns
  // false and keeps the loader's reason in LastError() when it fails.
  bool Load(const std::string& FileName);
  void Unload();
  bool Loaded() const { return FHandle != nullptr; }
  // The address of Name, or nullptr when the library does not export it.
  void* Symbol(const char* Name) const;
  const std::string& LastError() const { return FLastError; }

 private:
  void* FHandle = nullptr;
  std::string FLastError;
};

}  // namespace lumbra::platform
