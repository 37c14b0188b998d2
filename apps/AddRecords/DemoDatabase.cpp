// The demo database (see DemoDatabase.h).
#include "AddRecords/DemoDatabase.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "platform/Exceptions.h"

namespace lumbra::addrecords {

namespace {

[[noreturn]] void Refuse(const std::string& FileName, const std::string& Why) {
  throw platform::Exception(FileName + ": " + Why);
}

// Whether the name is there as anything at all (a dangling link included);
// when it is, it must be a regular file itself.
bool ExistingRegularFile(const std::string& FileName) {
  struct stat st {};
  if (lstat(FileName.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    Refuse(FileName, std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) Refuse(FileName, "exists and is not a regular file");
  return true;
}

// The temporary file this call made: removed only while it is still that file.
struct TOwnFile {
  std::string Name;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Made = false;

  void Remove() {
    if (!Made) return;
    Made = false;
    struct stat st {};
    if (lstat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == Device && st.st_ino == Inode)
      unlink(Name.c_str());
  }
  ~TOwnFile() { Remove(); }
};

// Moves Temp to FileName unless FileName exists. True when moved, false when
// FileName was there already.
bool MoveIntoPlace(const std::string& Temp, const std::string& FileName) {
  if (renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, FileName.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Refuse(FileName, std::strerror(errno));
  // A file system without a non-replacing rename: a new hard link never
  // replaces anything either; the temporary name then goes.
  if (link(Temp.c_str(), FileName.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  Refuse(FileName, std::strerror(errno));
}

}  // namespace

std::string DemoTableSql(const std::string& TableName) {
  return "CREATE TABLE " + QuoteIdentifier(TableName) +
         " (id INTEGER PRIMARY KEY, name STRING, qty INTEGER, price FLOAT, small SMALLINT, flag BOOLEAN,"
         " created DATETIME);";
}

bool CreateDemoDatabase(const std::string& FileName, const std::string& TableName) {
  if (ExistingRegularFile(FileName)) return false;

  TOwnFile temp;
  for (int attempt = 0; !temp.Made; ++attempt) {
    temp.Name = FileName + ".creating-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(temp.Name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      Refuse(FileName, std::string("cannot create a file beside it: ") + std::strerror(errno));
    }
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    temp.Device = st.st_dev;
    temp.Inode = st.st_ino;
    temp.Made = true;
  }

  {
    TLumbraDatabase maker;  // its engine alone: an empty file opens as a new database
    try {
      maker.GetEngine().OpenDatabase(temp.Name, "");
      maker.GetEngine().ExecSQL(DemoTableSql(TableName));
      maker.GetEngine().CloseDatabase();
    } catch (...) {
      try {
        maker.GetEngine().CloseDatabase();
      } catch (...) {
      }
      throw;  // the temporary file goes with temp
    }
  }
  const bool moved = MoveIntoPlace(temp.Name, FileName);
  if (moved && access(temp.Name.c_str(), F_OK) != 0) temp.Made = false;  // renamed: nothing left to remove
  if (!moved) ExistingRegularFile(FileName);  // made meanwhile by someone else: it must be a regular file too
  return moved;
}

}  // namespace lumbra::addrecords
