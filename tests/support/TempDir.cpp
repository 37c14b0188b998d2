/*
 * Makes a uniquely named folder under the system temporary directory and removes it with all its
 * contents on destruction; WriteFile replaces a file's content byte for byte.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lumbra::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumbra-test-XXXXXX").string();
  // mkdtemp fills in XXXXXX in place.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

void WriteFile(const std::string& FileName, const std::string& Content) {
  std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
  f << Content;
}

}  // namespace lumbra::test
