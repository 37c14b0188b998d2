// File existence, deletion and size.
#pragma once

#include <cstdint>
#include <string>

namespace lumbra::platform {

bool FileExists(const std::string& FileName);        // a regular file (not a directory)
bool DirectoryExists(const std::string& FileName);
bool DeleteFile(const std::string& FileName);        // false when it could not be deleted
std::int64_t FileSize(const std::string& FileName);  // -1 when it does not exist

}  // namespace lumbra::platform
