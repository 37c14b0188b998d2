// Files.cpp — file existence, deletion, size and identity through POSIX
// calls (see Files.h).
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace lumbra::platform {

bool FileExists(const std::string& FileName) {
  struct stat st;
  return !FileName.empty() && stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& FileName) {
  struct stat st;
  return !FileName.empty() && stat(FileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& FileName) { return unlink(FileName.c_str()) == 0; }

std::int64_t FileSize(const std::string& FileName) {
  struct stat st;
  if (stat(FileName.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

TPathKind PathKind(const std::string& FileName) {
  struct stat st;
  if (FileName.empty()) return pkMissing;
  if (stat(FileName.c_str(), &st) != 0) return errno == ENAMETOOLONG ? pkNameTooLong : pkMissing;
  if (S_ISREG(st.st_mode)) return pkFile;
  if (S_ISDIR(st.st_mode)) return pkDirectory;
  return pkOther;
}

bool FileWritable(const std::string& FileName) {
  if (FileName.empty()) return false;
  // A file whose mode lets nobody write it is read-only to every process,
  // also to one (root) that the modes do not stop.
  struct stat st;
  if (stat(FileName.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return faccessat(AT_FDCWD, FileName.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string ExpandFileName(const std::string& FileName) {
  if (!FileName.empty() && FileName[0] == '/') return FileName;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return FileName;
  return std::string(cwd) + "/" + FileName;
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a, b;
  if (A.empty() || B.empty() || stat(A.c_str(), &a) != 0 || stat(B.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace lumbra::platform
