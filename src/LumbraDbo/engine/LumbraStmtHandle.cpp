// LumbraStmtHandle.cpp — finalizing an owned statement through the binding.
#include "LumbraDbo/engine/LumbraStmtHandle.h"

#include "LumbraApi_v3.h"

namespace lumbra {

namespace {
void FinalizeHeld(sqlite3_stmt* Stmt) {
  if (Stmt && sqlite3_finalize) sqlite3_finalize(Stmt);
}
}  // namespace

TLumbraStmtHandle::~TLumbraStmtHandle() { FinalizeHeld(FStmt); }

TLumbraStmtHandle& TLumbraStmtHandle::operator=(TLumbraStmtHandle&& Other) noexcept {
  if (this != &Other) {
    FinalizeHeld(FStmt);
    FStmt = Other.FStmt;
    Other.FStmt = nullptr;
  }
  return *this;
}

}  // namespace lumbra
