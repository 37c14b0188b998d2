// A private temporary folder for a test, removed with everything in it when
// the object goes.
#pragma once

#include <string>

namespace lumbra::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Path of a file inside the folder.
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Writes Content to FileName, replacing it.
void WriteFile(const std::string& FileName, const std::string& Content);

}  // namespace lumbra::test
