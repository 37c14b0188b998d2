// LumbraStmt_p.h — scope guards over prepared statements, for the sources of
// the component set only (it includes the SQLite binding): one that resets a
// statement kept for reuse, one that finalizes a statement compiled for one
// use. Both act whatever ends the scope, and neither raises.
#pragma once

#include "LumbraApi_v3.h"
#include "LumbraDbo/engine/LumbraEngine.h"

namespace lumbra {

// Resets Stmt (kept for the next row) when the scope ends; a null Stmt is
// left alone by SQLite.
class TLumbraStmtReset {
 public:
  explicit TLumbraStmtReset(sqlite3_stmt* Stmt) : FStmt(Stmt) {}
  ~TLumbraStmtReset() { sqlite3_reset(FStmt); }
  TLumbraStmtReset(const TLumbraStmtReset&) = delete;
  TLumbraStmtReset& operator=(const TLumbraStmtReset&) = delete;

 private:
  sqlite3_stmt* FStmt;
};

// Owns the statement that the variable Stmt holds when the scope ends:
// finalizes it and sets the variable to null. Through Engine the finalize is
// checked like UnprepareStmt (a refusal is recorded, not raised); without an
// engine it is SQLite's plain finalize. Setting the variable to null before
// the end hands the statement back to the caller.
class TLumbraStmtFinalizer {
 public:
  explicit TLumbraStmtFinalizer(sqlite3_stmt*& Stmt, TLumbraEngine* Engine = nullptr) : FStmt(Stmt), FEngine(Engine) {}
  ~TLumbraStmtFinalizer() {
    if (!FEngine) {
      if (FStmt) sqlite3_finalize(FStmt);
      FStmt = nullptr;
      return;
    }
    try {
      FEngine->UnprepareStmt(FStmt);
    } catch (...) {
      // Recorded by the error object; a guard never raises.
    }
  }
  TLumbraStmtFinalizer(const TLumbraStmtFinalizer&) = delete;
  TLumbraStmtFinalizer& operator=(const TLumbraStmtFinalizer&) = delete;

 private:
  sqlite3_stmt*& FStmt;
  TLumbraEngine* FEngine;  // not owned; null: plain finalize
};

}  // namespace lumbra
