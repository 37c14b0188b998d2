// File existence, deletion, size and identity.
#pragma once

#include <cstdint>
#include <string>

namespace lumbra::platform {

bool FileExists(const std::string& FileName);  // a regular file (not a directory)
bool DirectoryExists(const std::string& FileName);
bool DeleteFile(const std::string& FileName);        // false when it could not be deleted
std::int64_t FileSize(const std::string& FileName);  // -1 when it does not exist

// What a name stands for: nothing, a regular file, a directory, something
// else (a device, a FIFO...), or nothing the system can look up because the
// name or one of its parts is too long.
enum TPathKind : std::uint8_t { pkMissing, pkFile, pkDirectory, pkOther, pkNameTooLong };
TPathKind PathKind(const std::string& FileName);
// Whether this process may write the file FileName (its permissions and
// the medium allow it), as an open for writing would find. A file with no
// write permission bit at all counts as read-only also for a process that
// permissions do not stop.
bool FileWritable(const std::string& FileName);
// FileName made absolute against the working folder; links are not followed.
std::string ExpandFileName(const std::string& FileName);
// Whether both names reach one existing file (the same device and inode,
// whatever links, folders or spelling lead there).
bool SameFile(const std::string& A, const std::string& B);

}  // namespace lumbra::platform
