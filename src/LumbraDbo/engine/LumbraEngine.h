// LumbraEngine.h — TLumbraEngine, the one SQLite connection of a database:
// loads and binds the library, opens and closes the file, runs SQL texts,
// prepares and releases statements, turns SQLite result codes into reports
// of the error object it is given, registers SQL functions and times runs.
// TLumbraTransaction is its transaction object: it sends "Begin;",
// "Commit;" and "Rollback;" and counts the levels it opened.
// Both belong to one TLumbraDatabase; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LumbraApi_v3Types.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "platform/DynLib.h"

namespace lumbra {

class TLumbraTransaction;

// The rows of a short read, every value as text (see QueryRows).
using TLumbraTextRows = std::vector<std::vector<std::string>>;

class TLumbraEngine {
 public:
  // DatabaseError: where every failure is reported (not owned; it outlives
  // the engine). Owner: the component named in those reports (the database;
  // not owned). No library, no connection.
  TLumbraEngine(TLumbraDatabaseError& DatabaseError, const platform::Component* Owner);
  // Closes the connection (committing open levels); never raises.
  ~TLumbraEngine();
  TLumbraEngine(const TLumbraEngine&) = delete;
  TLumbraEngine& operator=(const TLumbraEngine&) = delete;

  // Loads LibraryFile (SqliteDefaultLibrary when empty) and binds it. Returns
  // false without doing anything when this engine already holds that file.
  // A file that cannot be loaded is reported (65214, level 3); a missing
  // entry point raises the binding's general error.
  bool LoadSqliteLibrary(const std::string& LibraryFile);
  // Loads the library, then opens FullName (UTF-8). A refused open is
  // reported at level 3 after the half-open connection was closed again.
  void OpenDatabase(const std::string& FullName, const std::string& LibraryFile);
  // Commits every counted level, closes the connection, and unloads the
  // library when this engine loaded it and no binding is left open.
  void CloseDatabase();

  // Reports every code other than 0 (OK) and 101 (DONE) as "<code>: <SQLite's
  // text>" with the owner as component; returns i when the report returns.
  int CheckResult(int i, TLumbraVerboseLevel VerboseLevel) {
    if (i == 0 || i == 101) return i;
    return ReportResult(i, VerboseLevel);
  }

  // Reports i (a failure code) at kRaise; never returns.
  [[noreturn]] void RaiseResult(int i);

  // Runs a text of one or more statements through sqlite3_exec; any failure
  // is recorded and raised (level 3). CallBackFunc is accepted and not used.
  int ExecSQL(const char* Sql);
  int ExecSQL(const std::string& Sql) { return ExecSQL(Sql.c_str()); }
  int ExecSQL(const std::string& Sql, const TLumbraExecCallBack& CallBackFunc);
  // Prepares, steps and finalizes every statement of Sql in turn. A busy or
  // locked step reported at level 1 is stepped again while fewer than
  // QueryTimeOut() ms have passed since its first busy answer (0: never,
  // negative: without limit). Only OK and DONE count as success.
  void ExecQuery(const std::string& Sql, TLumbraVerboseLevel VerboseLevel);
  void ExecQueryUTF16(const std::u16string& Sql, TLumbraVerboseLevel VerboseLevel);
  void ExecQueryUTF8(const std::string& Sql, TLumbraVerboseLevel VerboseLevel);
  // Runs the one statement Sql and gives its rows, every value as SQLite's
  // UTF-8 text of it (NULL as ""). Serves the short reads of PRAGMA results
  // and of the schema table, so that the schema and the database need no
  // record cache for them. A statement without result columns gives no rows.
  // A failure is recorded and raised ("Unable to execute SQL query" with
  // Sql, carrying SQLite's code and text) after SQLite's own report. Shows
  // the wait cursor meanwhile.
  TLumbraTextRows QueryRows(const std::string& Sql);
  // Finalizes what Stmt holds, then compiles the first statement of sql into
  // it. True on success.
  bool PrepareStmt(sqlite3_stmt*& Stmt, const std::string& sql, TLumbraVerboseLevel VerboseLevel);
  // Finalizes Stmt and sets it to null (also when the finalize is reported
  // and raised). With no open connection Stmt is left as it is. True unless
  // the finalize reported a failure.
  bool UnprepareStmt(sqlite3_stmt*& Stmt);
  // Does nothing: the engine keeps no statements of its own.
  void FinalizePendingStmts() {}

  // Counts of the connection; 0 while no connection is open.
  int GetChangesCount() const;
  int GetTotalChangesCount() const;
  std::int64_t GetLastInsertRowId() const;
  // Whether the connection is in autocommit mode, that is SQLite holds no
  // transaction open on it (whoever began one); true while no connection is
  // open. After a full disk, an I/O error or an interrupt SQLite may have
  // rolled back a transaction by itself: this tells.
  bool GetAutoCommit() const;

  // Registers (or, with no callbacks, removes) the SQL function FuncName for
  // ArgCount arguments (-1: any number). With xDestroy, UserData belongs to
  // the registration from this call on: SQLite calls xDestroy when the
  // function is replaced or removed, when the connection closes, or at once
  // when the registration fails (and so does this engine when no connection
  // is open). A refusal is recorded and raised.
  bool CreateFunction(const std::string& FuncName, std::int8_t ArgCount, std::uint8_t DefaultEncoding, void* UserData,
                      TFuncHandler xFunc, TFuncHandler xStep, TFuncFinalizer xFinal, TFuncDestroy xDestroy = nullptr);
  // The same with C++ callables (a scalar Func, or an aggregate's Step and
  // Final): copies of them are kept until the function is replaced or
  // removed or the connection closes.
  bool CreateFunction(const std::string& FuncName, std::int8_t ArgCount, std::uint8_t DefaultEncoding,
                      TLumbraFunction Func, TLumbraFunction Step, TLumbraFinalFunction Final);
  // The argument counts FuncName (any ASCII case) is registered for on this
  // connection through CreateFunction, in the order they were first
  // registered; emptied when the connection closes.
  std::vector<int> FunctionArgCounts(const std::string& FuncName) const;

  // The application's pre-update hook on the open connection (SQLite's
  // sqlite3_preupdate_hook; a null Hook removes it). Set it here, not on
  // ConnectionHandle() directly: while a dataset writes a row of a table
  // whose key clash deletes rows (ON CONFLICT REPLACE), it sets a hook of its
  // own for that one step, which hands every change on to this one, and then
  // puts this one back; a hook set on the handle directly is not known here
  // and would not be put back. False, with nothing set, without an open
  // connection or when the library has no pre-update hook (see
  // LumbraApi_v3.h). Forgotten when the connection closes.
  bool SetPreUpdateHook(TLumbraPreUpdateHook Hook, void* UserData);
  TLumbraPreUpdateHook PreUpdateHook() const { return FPreUpdateHook; }
  void* PreUpdateHookData() const { return FPreUpdateHookData; }

  void StartChrono();
  // ElapsedTime() := (stop tick - start tick, 32-bit signed) / 1000 seconds.
  void StopChrono();

  sqlite3* ConnectionHandle() const { return FConnectionHandle; }
  double ElapsedTime() const { return FElapsedTime; }
  const std::string& LibraryFile() const { return FLibraryFile; }
  const platform::DynLib& LibraryHandle() const { return FLibraryHandle; }
  bool LibraryLoaded() const { return FLibraryLoaded; }
  std::int32_t StartTime() const { return FStartTime; }
  std::int32_t StopTime() const { return FStopTime; }
  // Copied from the database's QueryTimeout at each connect.
  std::int32_t QueryTimeOut() const { return FQueryTimeOut; }
  void SetQueryTimeOut(std::int32_t Value) { FQueryTimeOut = Value; }
  TLumbraTransaction& Transaction() const { return *FTransaction; }

 private:
  int ReportResult(int i, TLumbraVerboseLevel VerboseLevel);
  int ReportSqliteFailure(int i, const std::string& SqliteText, TLumbraVerboseLevel VerboseLevel);
  std::string ConnectionErrorText() const;
  // False (after reporting at VerboseLevel) when no connection is open.
  bool CheckConnected(TLumbraVerboseLevel VerboseLevel);
  // Steps a prepared statement to its end, then finalizes it; finalizes it
  // also when a report raises.
  void StepAndFinalize(sqlite3_stmt* Stmt, TLumbraVerboseLevel VerboseLevel);
  void ExecStatements(const void* Sql, bool Utf16, TLumbraVerboseLevel VerboseLevel);
  // Drops the library after the last binding of this engine is matched.
  void UnloadWhenUnused();

  TLumbraDatabaseError* FDatabaseError;              // not owned; outlives the engine
  const platform::Component* FOwner;                 // named in reports, not owned
  sqlite3* FConnectionHandle = nullptr;              // null while no connection is open
  double FElapsedTime = 0;                           // seconds, set by StopChrono
  std::string FLibraryFile;                          // library file loaded last
  platform::DynLib FLibraryHandle;                   // that library, when loaded
  bool FLibraryLoaded = false;                       // this engine must unload it
  std::int32_t FStartTime = 0;                       // ticks (ms) at StartChrono
  std::int32_t FStopTime = 0;                        // ticks (ms) at StopChrono
  std::int32_t FQueryTimeOut = 0;                    // ms; see ExecQuery
  std::unique_ptr<TLumbraTransaction> FTransaction;  // owned
  // The SQL functions registered on the open connection: folded name and
  // argument count.
  std::vector<std::pair<std::string, int>> FFunctions;
  // The application's pre-update hook on the open connection (see
  // SetPreUpdateHook).
  TLumbraPreUpdateHook FPreUpdateHook = nullptr;
  void* FPreUpdateHookData = nullptr;
};

class TLumbraTransaction {
 public:
  // Owner: the engine whose connection the statements go to (not owned).
  explicit TLumbraTransaction(TLumbraEngine* Owner) : FEngine(Owner) {}
  TLumbraTransaction(const TLumbraTransaction&) = delete;
  TLumbraTransaction& operator=(const TLumbraTransaction&) = delete;

  // Each sends its statement with the engine's ExecSQL, then counts; a
  // refused statement raises and leaves the level as it was. Commit and
  // Rollback send their statement also at level 0. Rollback of a counted
  // level that SQLite has already ended by itself (its own rollback after a
  // full disk, an I/O error or an interrupt) sends nothing and only counts
  // the level down: what it was asked for has happened.
  void Start();
  void Commit();
  void Rollback();
  // While levels are counted: Commit (CommitTransaction true) or Rollback.
  void ResetTransactions(bool CommitTransaction);
  void CommitAll() { ResetTransactions(true); }
  void RollbackAll() { ResetTransactions(false); }

  // The transaction wrapped around writing one row: opened only when no
  // level is counted, and committed or rolled back only when it was opened
  // here. Otherwise the row joins the application's transaction. A refused
  // commit (the file is busy) leaves it pending, so that the caller's
  // rollback still ends it: the row is then not in the file.
  void StartInternalTransaction();
  void CommitInternalTransaction();
  void RollbackInternalTransaction();

  std::int32_t Level() const { return FLevel; }
  TLumbraEngine* Engine() const { return FEngine; }
  bool InternalTransaction() const { return FInternalTransaction; }
  // Whether SQLite holds a transaction open on the engine's connection.
  bool Active() const { return !FEngine->GetAutoCommit(); }

 private:
  friend class TLumbraEngine;  // forgets the levels of a connection it must close

  std::int32_t FLevel = 0;            // "Begin;" sent and not yet matched
  TLumbraEngine* FEngine;             // owner, not owned
  bool FInternalTransaction = false;  // StartInternalTransaction opened one
};

}  // namespace lumbra
