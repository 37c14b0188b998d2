// A file layer for SQLite that fails chosen file operations: it wraps the
// default one, becomes the default while a test holds it (so the component
// set opens its files through it with their names taken as they are), counts
// the write, sync, truncate and lock calls (shared-memory locks of a
// write-ahead log included) on the files of one database and
// fails the N-th call of one kind with a chosen SQLite code. Used by the
// fault loops of the write paths (FaultLoop.h).
#pragma once

#include <array>
#include <string>

struct sqlite3_vfs;

namespace lumbra::test {

enum class FaultOp { Write, Sync, Truncate, Lock };
inline constexpr std::array<FaultOp, 4> kFaultOps{FaultOp::Write, FaultOp::Sync, FaultOp::Truncate, FaultOp::Lock};
const char* FaultOpName(FaultOp Op);

// One failure kind of the loops: which call fails and with which code.
struct FaultKind {
  FaultOp Op;
  int Code;  // an SQLite result code, extended codes allowed
  const char* Name;
};
// The kinds the loops go through: a write failing with an I/O error and with
// a full disk, a failed sync, a failed truncation, a lock refused as busy.
const std::array<FaultKind, 5>& FaultKinds();

// The layer, registered once per process as "lumbra-faults" and made the
// default while a FaultVfsScope lives. Main thread only.
class FaultVfs {
 public:
  // Binds the three file-layer entry points from the default SQLite library
  // (keeping it loaded for the process) and registers the layer. Idempotent.
  static FaultVfs& Instance();

  // Counts and faults only calls on files whose name begins with Prefix (a
  // database file: its journals share the prefix). Empty: none.
  void Watch(const std::string& Prefix);
  // Fails the N-th call (1-based, counted from the last Reset) of Op with
  // Code, once; 0 disarms.
  void Arm(FaultOp Op, int N, int Code);
  void Disarm() { FArmedAt = 0; }
  // Zeroes the counters and the fired mark; keeps Watch and Arm.
  void Reset();
  int Count(FaultOp Op) const { return FCounts[static_cast<int>(Op)]; }
  // Whether the armed failure was given since the last Reset.
  bool Fired() const { return FFired; }

  // Called by the layer's methods: counts a call of Op and answers the code
  // it must fail with (0: go on).
  int Hit(FaultOp Op);
  bool Watched(const char* Name) const;

 private:
  FaultVfs();
  std::string FPrefix;
  std::array<int, 4> FCounts{};
  FaultOp FArmedOp = FaultOp::Write;
  int FArmedAt = 0;
  int FArmedCode = 0;
  bool FFired = false;
};

// Makes the layer SQLite's default for its lifetime (restoring the previous
// default after), watching File; counters reset, nothing armed.
class FaultVfsScope {
 public:
  explicit FaultVfsScope(const std::string& File);
  ~FaultVfsScope();
  FaultVfsScope(const FaultVfsScope&) = delete;
  FaultVfsScope& operator=(const FaultVfsScope&) = delete;
  FaultVfs& Vfs() { return FaultVfs::Instance(); }

 private:
  sqlite3_vfs* FPrevious;
};

}  // namespace lumbra::test
