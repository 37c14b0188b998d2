// The fault-injecting file layer: a wrapper file object around the default
// layer's, whose methods count and fail the watched calls and hand the rest
// through unchanged.
#include "support/FaultVfs.h"

#include <cstring>
#include <stdexcept>

#include "LumbraApi_v3.h"
#include "platform/DynLib.h"

namespace lumbra::test {

namespace {

// The wrapper's file object: ours first, the real layer's file after it.
struct FaultFile {
  // The first member, so the pointer SQLite hands to every method can be cast to FaultFile. SQLite
  // calls no method, not even xClose, while pMethods is null.
  sqlite3_file Base;  // pMethods: kMethods while the real file is open
  // Decided once at open from the file's name; unwatched files are neither counted nor failed.
  bool Watched;
  // The real layer's file object sits right after this struct in the one block SQLite allocates;
  // that is why Layer.szOsFile is the sum of both sizes.
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// The default layer found when the layer was registered; every call not faulted is forwarded to
// it.
sqlite3_vfs* RealVfs = nullptr;
sqlite3_vfs Layer{};

sqlite3_file* RealOf(sqlite3_file* F) { return reinterpret_cast<FaultFile*>(F)->Real(); }
// Counts the call through Hit only for a watched file. It answers the code to fail with, or 0 to
// go on to the real file.
int Fault(sqlite3_file* F, FaultOp Op) {
  return reinterpret_cast<FaultFile*>(F)->Watched ? FaultVfs::Instance().Hit(Op) : 0;
}

// Forwards only when the real open installed methods.
int xClose(sqlite3_file* F) {
  sqlite3_file* real = RealOf(F);
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
// Reads are never counted or failed.
int xRead(sqlite3_file* F, void* Buf, int Amount, sqlite3_int64 Offset) {
  return RealOf(F)->pMethods->xRead(RealOf(F), Buf, Amount, Offset);
}
// A failed write returns before the real file is touched, so no byte of that call reaches the
// disk.
int xWrite(sqlite3_file* F, const void* Buf, int Amount, sqlite3_int64 Offset) {
  if (const int code = Fault(F, FaultOp::Write)) return code;
  return RealOf(F)->pMethods->xWrite(RealOf(F), Buf, Amount, Offset);
}
int xTruncate(sqlite3_file* F, sqlite3_int64 Size) {
  if (const int code = Fault(F, FaultOp::Truncate)) return code;
  return RealOf(F)->pMethods->xTruncate(RealOf(F), Size);
}
// A watched file is not synced to the disk: the loops test what SQLite and
// the component set do with the answers, and thousands of real syncs would
// only cost time.
int xSync(sqlite3_file* F, int Flags) {
  // Hit's answer is returned as is, so 0 reports the sync as done without any real sync.
  if (reinterpret_cast<FaultFile*>(F)->Watched) return FaultVfs::Instance().Hit(FaultOp::Sync);
  return RealOf(F)->pMethods->xSync(RealOf(F), Flags);
}
// Size queries, unlocks and file controls pass through uncounted; only the four FaultOp kinds are
// counted.
int xFileSize(sqlite3_file* F, sqlite3_int64* Size) { return RealOf(F)->pMethods->xFileSize(RealOf(F), Size); }
int xLock(sqlite3_file* F, int Level) {
  if (const int code = Fault(F, FaultOp::Lock)) return code;
  return RealOf(F)->pMethods->xLock(RealOf(F), Level);
}
int xUnlock(sqlite3_file* F, int Level) { return RealOf(F)->pMethods->xUnlock(RealOf(F), Level); }
int xCheckReservedLock(sqlite3_file* F, int* Out) { return RealOf(F)->pMethods->xCheckReservedLock(RealOf(F), Out); }
int xFileControl(sqlite3_file* F, int Op, void* Arg) { return RealOf(F)->pMethods->xFileControl(RealOf(F), Op, Arg); }
int xSectorSize(sqlite3_file* F) { return RealOf(F)->pMethods->xSectorSize(RealOf(F)); }
int xDeviceCharacteristics(sqlite3_file* F) { return RealOf(F)->pMethods->xDeviceCharacteristics(RealOf(F)); }
int xShmMap(sqlite3_file* F, int Page, int Size, int Extend, void volatile** Out) {
  return RealOf(F)->pMethods->xShmMap(RealOf(F), Page, Size, Extend, Out);
}
// The locks of a write-ahead log are taken in shared memory: a request (not
// a release) counts as a lock call.
int xShmLock(sqlite3_file* F, int Offset, int N, int Flags) {
  // Only SQLITE_SHM_LOCK requests can fail; unlocks always reach the real file.
  if (Flags & SQLITE_SHM_LOCK)
    if (const int code = Fault(F, FaultOp::Lock)) return code;
  return RealOf(F)->pMethods->xShmLock(RealOf(F), Offset, N, Flags);
}
void xShmBarrier(sqlite3_file* F) { RealOf(F)->pMethods->xShmBarrier(RealOf(F)); }
int xShmUnmap(sqlite3_file* F, int Delete) { return RealOf(F)->pMethods->xShmUnmap(RealOf(F), Delete); }
int xFetch(sqlite3_file* F, sqlite3_int64 Offset, int Amount, void** Out) {
  return RealOf(F)->pMethods->xFetch(RealOf(F), Offset, Amount, Out);
}
int xUnfetch(sqlite3_file* F, sqlite3_int64 Offset, void* P) {
  return RealOf(F)->pMethods->xUnfetch(RealOf(F), Offset, P);
}

// The table for a real file of version 3 or above, so that shared memory (needed by a write-ahead
// log) and memory mapping are forwarded.
const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     xTruncate,
                                     xSync,
                                     xFileSize,
                                     xLock,
                                     xUnlock,
                                     xCheckReservedLock,
                                     xFileControl,
                                     xSectorSize,
                                     xDeviceCharacteristics,
                                     xShmMap,
                                     xShmLock,
                                     xShmBarrier,
                                     xShmUnmap,
                                     xFetch,
                                     xUnfetch};
// The same without the shared-memory and mapping methods, for a real file
// whose methods lack them.
const sqlite3_io_methods kMethods1 = {1,
                                      xClose,
                                      xRead,
                                      xWrite,
                                      xTruncate,
                                      xSync,
                                      xFileSize,
                                      xLock,
                                      xUnlock,
                                      xCheckReservedLock,
                                      xFileControl,
                                      xSectorSize,
                                      xDeviceCharacteristics,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};

// Both method pointers are cleared first, so a failed real open leaves SQLite nothing to close.
// Opening is never faulted. The wrapper's table follows the real file's version, so SQLite sees no
// method the real file lacks.
int xOpen(sqlite3_vfs*, sqlite3_filename Name, sqlite3_file* F, int Flags, int* OutFlags) {
  auto* file = reinterpret_cast<FaultFile*>(F);
  file->Base.pMethods = nullptr;
  file->Watched = FaultVfs::Instance().Watched(Name);
  sqlite3_file* real = file->Real();
  real->pMethods = nullptr;
  const int r = RealVfs->xOpen(RealVfs, Name, real, Flags, OutFlags);
  if (real->pMethods) file->Base.pMethods = real->pMethods->iVersion >= 3 ? &kMethods : &kMethods1;
  return r;
}
// Deleting a watched journal skips the directory sync, in the same way xSync skips syncs of
// watched files.
int xDelete(sqlite3_vfs*, const char* Name, int SyncDir) {
  return RealVfs->xDelete(RealVfs, Name, FaultVfs::Instance().Watched(Name) ? 0 : SyncDir);
}
// The remaining layer calls go straight to the real layer.
int xAccess(sqlite3_vfs*, const char* Name, int Flags, int* Out) { return RealVfs->xAccess(RealVfs, Name, Flags, Out); }
int xFullPathname(sqlite3_vfs*, const char* Name, int N, char* Out) {
  return RealVfs->xFullPathname(RealVfs, Name, N, Out);
}
void* xDlOpen(sqlite3_vfs*, const char* Name) { return RealVfs->xDlOpen(RealVfs, Name); }
void xDlError(sqlite3_vfs*, int N, char* Out) { RealVfs->xDlError(RealVfs, N, Out); }
void (*xDlSym(sqlite3_vfs*, void* Handle, const char* Name))(void) { return RealVfs->xDlSym(RealVfs, Handle, Name); }
void xDlClose(sqlite3_vfs*, void* Handle) { RealVfs->xDlClose(RealVfs, Handle); }
int xRandomness(sqlite3_vfs*, int N, char* Out) { return RealVfs->xRandomness(RealVfs, N, Out); }
int xSleep(sqlite3_vfs*, int Micro) { return RealVfs->xSleep(RealVfs, Micro); }
int xCurrentTime(sqlite3_vfs*, double* Out) { return RealVfs->xCurrentTime(RealVfs, Out); }
int xGetLastError(sqlite3_vfs*, int N, char* Out) { return RealVfs->xGetLastError(RealVfs, N, Out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* Out) { return RealVfs->xCurrentTimeInt64(RealVfs, Out); }

// Binds what the layer needs of the binding without counting a load: the
// library stays loaded for the process, so the registration outlives every
// engine's unload.
void BindFileLayerEntryPoints() {
  // Static and never unloaded, so the bound entry points and the registered layer stay valid for
  // the whole process.
  static platform::DynLib library;
  if (library.Loaded()) return;
  if (!library.Load(SqliteDefaultLibrary)) throw std::runtime_error("cannot load " + std::string(SqliteDefaultLibrary));
  // Only the three layer entry points are bound here; the other entry points are left to the
  // engine's own loading.
  for (const TLumbraEntryPoint& e : SqliteEntryPoints) {
    const std::string name = e.Name;
    if (name == "sqlite3_vfs_find" || name == "sqlite3_vfs_register" || name == "sqlite3_vfs_unregister")
      e.Bind(GetEntryPoint(library, e.Name));
  }
}

}  // namespace

// "?" covers a value outside the enumeration.
const char* FaultOpName(FaultOp Op) {
  switch (Op) {
    case FaultOp::Write:
      return "write";
    case FaultOp::Sync:
      return "sync";
    case FaultOp::Truncate:
      return "truncate";
    case FaultOp::Lock:
      return "lock";
  }
  return "?";
}

// The order is fixed: ExpectCovered matches the loop's counts to these kinds by index. A fault
// check compares only the low byte of the code, SQLite's primary code.
const std::array<FaultKind, 5>& FaultKinds() {
  static const std::array<FaultKind, 5> kinds{{
      {FaultOp::Write, SQLITE_IOERR_WRITE, "write/IOERR_WRITE"},
      {FaultOp::Write, SQLITE_FULL, "write/FULL"},
      {FaultOp::Sync, SQLITE_IOERR_FSYNC, "sync/IOERR_FSYNC"},
      {FaultOp::Truncate, SQLITE_IOERR_WRITE, "truncate/IOERR_WRITE"},
      {FaultOp::Lock, SQLITE_BUSY, "lock/BUSY"},
  }};
  return kinds;
}

// Private and run once through Instance. Version 2 is enough because xCurrentTimeInt64 is the
// newest member filled in. Registering with makeDflt 0 leaves the default unchanged until a
// FaultVfsScope makes this layer the default.
FaultVfs::FaultVfs() {
  BindFileLayerEntryPoints();
  RealVfs = lumbra::sqlite3_vfs_find(nullptr);
  if (!RealVfs) throw std::runtime_error("SQLite has no default file layer");
  Layer.iVersion = 2;
  Layer.szOsFile = static_cast<int>(sizeof(FaultFile)) + RealVfs->szOsFile;
  Layer.mxPathname = RealVfs->mxPathname;
  Layer.zName = "lumbra-faults";
  Layer.xOpen = xOpen;
  Layer.xDelete = xDelete;
  Layer.xAccess = xAccess;
  Layer.xFullPathname = xFullPathname;
  Layer.xDlOpen = xDlOpen;
  Layer.xDlError = xDlError;
  Layer.xDlSym = xDlSym;
  Layer.xDlClose = xDlClose;
  Layer.xRandomness = xRandomness;
  Layer.xSleep = xSleep;
  Layer.xCurrentTime = xCurrentTime;
  Layer.xGetLastError = xGetLastError;
  // Forwarded only if the real layer has the method.
  Layer.xCurrentTimeInt64 = RealVfs->iVersion >= 2 ? xCurrentTimeInt64 : nullptr;
  if (lumbra::sqlite3_vfs_register(&Layer, 0) != SQLITE_OK) throw std::runtime_error("cannot register the layer");
}

// The first call binds and registers the layer. If the constructor throws, the static stays
// uninitialised and the next call tries again.
FaultVfs& FaultVfs::Instance() {
  static FaultVfs instance;
  return instance;
}

void FaultVfs::Watch(const std::string& Prefix) { FPrefix = Prefix; }

// Leaves the counters alone, so N counts from the last Reset. RunOnce resets before arming so that
// N starts from the first call of the run.
void FaultVfs::Arm(FaultOp Op, int N, int Code) {
  FArmedOp = Op;
  FArmedAt = N;
  FArmedCode = Code;
}

// Keeps the prefix and the armed failure.
void FaultVfs::Reset() {
  FCounts = {};
  FFired = false;
}

// A prefix match, so a database "x.db" also watches "x.db-journal" and "x.db-wal". A null name,
// used for SQLite's temporary files, and an empty prefix match nothing.
bool FaultVfs::Watched(const char* Name) const {
  return Name && !FPrefix.empty() && std::strncmp(Name, FPrefix.c_str(), FPrefix.size()) == 0;
}

// Every call is counted, armed or not. With Arm(Write, 3, code), writes 1 and 2 go on, write 3
// fails, and writes from 4 on go on again, since the count only passes 3 once.
int FaultVfs::Hit(FaultOp Op) {
  const int n = ++FCounts[static_cast<int>(Op)];
  if (FArmedAt > 0 && Op == FArmedOp && n == FArmedAt) {
    FFired = true;
    return FArmedCode;
  }
  return 0;
}

// Registering with makeDflt 1 makes the layer the default. The old default is kept so the
// destructor can restore it.
FaultVfsScope::FaultVfsScope(const std::string& File) {
  FaultVfs& vfs = FaultVfs::Instance();
  FPrevious = lumbra::sqlite3_vfs_find(nullptr);
  lumbra::sqlite3_vfs_register(&Layer, 1);
  vfs.Watch(File);
  vfs.Disarm();
  vfs.Reset();
}

// The previous default is not restored when it was this layer itself, as in a scope nested inside
// another.
FaultVfsScope::~FaultVfsScope() {
  FaultVfs& vfs = FaultVfs::Instance();
  vfs.Disarm();
  vfs.Watch("");
  if (FPrevious && FPrevious != &Layer) lumbra::sqlite3_vfs_register(FPrevious, 1);
}

}  // namespace lumbra::test
