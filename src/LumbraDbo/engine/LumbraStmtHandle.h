// LumbraStmtHandle.h — a prepared statement kept as a member: owned by one
// holder, moved never copied, finalized when the holder goes unless it was
// released or abandoned first. Needs no SQLite header.
#pragma once

#include "LumbraApi_v3Types.h"

namespace lumbra {

class TLumbraStmtHandle {
 public:
  TLumbraStmtHandle() = default;
  // Finalizes the statement still held (SQLite's plain finalize, nothing
  // checked or raised); an unloaded library is left alone.
  ~TLumbraStmtHandle();
  TLumbraStmtHandle(TLumbraStmtHandle&& Other) noexcept : FStmt(Other.FStmt) { Other.FStmt = nullptr; }
  TLumbraStmtHandle& operator=(TLumbraStmtHandle&& Other) noexcept;
  TLumbraStmtHandle(const TLumbraStmtHandle&) = delete;
  TLumbraStmtHandle& operator=(const TLumbraStmtHandle&) = delete;

  sqlite3_stmt* Get() const { return FStmt; }
  operator sqlite3_stmt*() const { return FStmt; }
  // The slot itself, for the engine's PrepareStmt/UnprepareStmt, which fill
  // and empty it with their results checked.
  sqlite3_stmt*& Slot() { return FStmt; }
  // Forgets the statement without finalizing it: it went with its connection.
  void Abandon() { FStmt = nullptr; }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

}  // namespace lumbra
