// LumbraEngine.cpp — library loading, the connection, statement execution,
// result checking, timing and the transaction statements.
//
// Text: names and SQL arrive as UTF-8. The connection is opened and
// statements are compiled through the UTF-16 entry points, so those texts
// are converted once at the call; sqlite3_exec takes the UTF-8 text as it is.
// Success paths build no strings: CheckResult returns at once on OK and DONE.
#include "LumbraDbo/engine/LumbraEngine.h"

#include <algorithm>
#include <exception>

#include "LumbraApi_v3.h"
#include "LumbraDbo/engine/LumbraStmt_p.h"
#include "LumbraErrorLang.h"
#include "platform/Application.h"
#include "platform/Ascii.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Utf.h"

namespace lumbra {

TLumbraEngine::TLumbraEngine(TLumbraDatabaseError& DatabaseError, const platform::Component* Owner)
    : FDatabaseError(&DatabaseError), FOwner(Owner), FTransaction(std::make_unique<TLumbraTransaction>(this)) {}

TLumbraEngine::~TLumbraEngine() {
  try {
    CloseDatabase();
  } catch (...) {
    // A refused commit cannot leave a destructor, and the connection must
    // not outlive its engine: forget the counted levels (closing rolls back
    // what is still open) and close once more.
    FTransaction->FLevel = 0;
    try {
      CloseDatabase();
    } catch (...) {
      // Still refused (statements left unfinalized by their owner): recorded
      // in the error log; nothing more can be done here.
    }
  }
}

// ---- Library and connection ----

bool TLumbraEngine::LoadSqliteLibrary(const std::string& LibraryFile) {
  const std::string file = LibraryFile.empty() ? std::string(SqliteDefaultLibrary) : LibraryFile;
  if (FLibraryLoaded && file == FLibraryFile) return false;
  if (FLibraryLoaded) FLibraryHandle.Unload();  // another file; LibraryLoadCount is not touched

  FLibraryFile = file;
  if (FLibraryHandle.Load(FLibraryFile)) {
    LoadSqliteEntryPoints(FLibraryHandle);
    return true;
  }
  FDatabaseError->ReportErrorFmt(LumbraMsg(msgLibraryNotFound), {FLibraryFile}, kRaise, nullptr, -1);
  return false;
}

void TLumbraEngine::OpenDatabase(const std::string& FullName, const std::string& LibraryFile) {
  // A library this engine still holds (another connection of the process
  // kept it loaded at the last close) is bound already: this connection is
  // counted all the same and the engine keeps the library, so that every
  // close has its count to take back and the last one unloads.
  const std::string file = LibraryFile.empty() ? std::string(SqliteDefaultLibrary) : LibraryFile;
  if (FLibraryLoaded && file == FLibraryFile)
    ++LibraryLoadCount;
  else
    FLibraryLoaded = LoadSqliteLibrary(LibraryFile);
  const std::u16string name = platform::Utf8ToUtf16(FullName);
  const int r = sqlite3_open16(name.c_str(), &FConnectionHandle);
  if (r == SQLITE_OK) return;

  // SQLite may refuse the file and still hand back a connection, which holds
  // the error text. Take the text, close that connection and undo the open
  // as a close would (LibraryLoadCount, the library), then report.
  const std::string text = ConnectionErrorText();
  if (FConnectionHandle && sqlite3_close(FConnectionHandle) == SQLITE_OK) FConnectionHandle = nullptr;
  if (!FConnectionHandle) {
    --LibraryLoadCount;
    UnloadWhenUnused();
  }
  ReportSqliteFailure(r, text, kRaise);
}

void TLumbraEngine::CloseDatabase() {
  if (FConnectionHandle) {
    FTransaction->CommitAll();
    const int r = CheckResult(sqlite3_close(FConnectionHandle), kRaise);
    if (r == SQLITE_OK || r == SQLITE_DONE) {
      FConnectionHandle = nullptr;
      FFunctions.clear();  // SQLite released them with the connection
      FPreUpdateHook = nullptr;
      FPreUpdateHookData = nullptr;
      --LibraryLoadCount;
    }
  }
  UnloadWhenUnused();
}

void TLumbraEngine::UnloadWhenUnused() {
  if (FLibraryLoaded && LibraryLoadCount == 0) {
    FLibraryHandle.Unload();
    FLibraryLoaded = false;
  }
}

// ---- Result checking ----

std::string TLumbraEngine::ConnectionErrorText() const {
  // sqlite3_errmsg16 answers also for a null connection (out of memory).
  const auto* text = static_cast<const char16_t*>(sqlite3_errmsg16(FConnectionHandle));
  return text ? platform::Utf16ToUtf8(text) : std::string();
}

int TLumbraEngine::ReportResult(int i, TLumbraVerboseLevel VerboseLevel) {
  return ReportSqliteFailure(i, ConnectionErrorText(), VerboseLevel);
}

int TLumbraEngine::ReportSqliteFailure(int i, const std::string& SqliteText, TLumbraVerboseLevel VerboseLevel) {
  FDatabaseError->ReportError(platform::Format("%d: %s", {i, SqliteText}), i, VerboseLevel, FOwner, i, SqliteText);
  return i;
}

void TLumbraEngine::RaiseResult(int i) {
  const std::string text = ConnectionErrorText();
  FDatabaseError->RaiseError(platform::Format("%d: %s", {i, text}), i, FOwner, i, text);
}

bool TLumbraEngine::CheckConnected(TLumbraVerboseLevel VerboseLevel) {
  if (FConnectionHandle) return true;
  // No connection: SQLite is not called (its entry points may not even be
  // bound). Reported like SQLite's own misuse answer.
  FDatabaseError->ReportError(platform::Format(LumbraMsg(msgEngineNotAvailable), {""}), SQLITE_MISUSE, VerboseLevel,
                              FOwner);
  return false;
}

// ---- Statements ----

int TLumbraEngine::ExecSQL(const char* Sql) {
  if (!CheckConnected(kRaise)) return SQLITE_MISUSE;
  return CheckResult(sqlite3_exec(FConnectionHandle, Sql, nullptr, nullptr, nullptr), kRaise);
}

int TLumbraEngine::ExecSQL(const std::string& Sql, const TLumbraExecCallBack&) { return ExecSQL(Sql.c_str()); }

void TLumbraEngine::ExecQuery(const std::string& Sql, TLumbraVerboseLevel VerboseLevel) {
  ExecQueryUTF16(platform::Utf8ToUtf16(Sql), VerboseLevel);
}

void TLumbraEngine::ExecQueryUTF16(const std::u16string& Sql, TLumbraVerboseLevel VerboseLevel) {
  ExecStatements(Sql.c_str(), true, VerboseLevel);
}

void TLumbraEngine::ExecQueryUTF8(const std::string& Sql, TLumbraVerboseLevel VerboseLevel) {
  ExecStatements(Sql.c_str(), false, VerboseLevel);
}

// Prepares and runs the statements of Sql (UTF-16 text when Utf16) one after
// the other, until one is refused or only blanks and comments are left.
void TLumbraEngine::ExecStatements(const void* Sql, bool Utf16, TLumbraVerboseLevel VerboseLevel) {
  if (!CheckConnected(VerboseLevel)) return;
  const void* rest = Sql;
  for (;;) {
    sqlite3_stmt* stmt = nullptr;
    int rc;
    if (Utf16) {
      rc = sqlite3_prepare16_v2(FConnectionHandle, rest, -1, &stmt, &rest);
    } else {
      const char* tail = nullptr;
      rc = sqlite3_prepare_v2(FConnectionHandle, static_cast<const char*>(rest), -1, &stmt, &tail);
      rest = tail;
    }
    CheckResult(rc, VerboseLevel);
    if (!stmt) return;
    StepAndFinalize(stmt, VerboseLevel);
  }
}

TLumbraTextRows TLumbraEngine::QueryRows(const std::string& Sql) {
  TLumbraTextRows rows;
  // The wait cursor, unless it is already shown; put back as it was.
  struct WaitCursor {
    platform::TCursor Saved = platform::Application().Cursor();
    bool Set = Saved != platform::crHourGlass;
    WaitCursor() {
      if (Set) platform::Application().SetCursor(platform::crHourGlass);
    }
    ~WaitCursor() {
      if (Set) platform::Application().SetCursor(Saved);
    }
  } cursor;
  sqlite3_stmt* stmt = nullptr;
  TLumbraStmtFinalizer finalize(stmt, this);
  try {
    PrepareStmt(stmt, Sql, kRaise);
    const int columns = stmt ? sqlite3_column_count(stmt) : 0;
    if (columns == 0) return rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // A schema changed meanwhile makes SQLite prepare the statement again,
      // possibly with other columns.
      if (sqlite3_column_count(stmt) != columns) {
        rc = SQLITE_SCHEMA;
        break;
      }
      std::vector<std::string>& row = rows.emplace_back();
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row.emplace_back(text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)))
                              : std::string());
      }
    }
    if (rc != SQLITE_DONE) RaiseResult(rc);
  } catch (const std::bad_alloc&) {
    throw;  // out of memory is passed on as itself: no query was refused
  } catch (const std::exception& E) {
    int code = -1;
    std::string sqliteText;
    if (const auto* dbe = dynamic_cast<const platform::EDatabaseError*>(&E); dbe && dbe->SqliteCode != 0) {
      code = dbe->SqliteCode;
      sqliteText = dbe->SqliteMessage;
    }
    FDatabaseError->RaiseError(
        platform::Format(LumbraMsg(msgUnableToExecuteQuery), {std::string(LumbraMsg(msgLineBreak)), Sql}), code,
        nullptr, code < 0 ? 0 : code, sqliteText);
  }
  return rows;
}

void TLumbraEngine::StepAndFinalize(sqlite3_stmt* Stmt, TLumbraVerboseLevel VerboseLevel) {
  // A report that raises must not leave the statement behind: an unfinalized
  // statement keeps the connection from closing.
  sqlite3_stmt* owned = Stmt;
  TLumbraStmtFinalizer guard(owned);

  bool busySeen = false;
  std::uint32_t firstBusy = 0;
  for (;;) {
    const int r = CheckResult(sqlite3_step(Stmt), VerboseLevel);
    if (r != SQLITE_BUSY && r != SQLITE_LOCKED) break;
    // Reached only at level 1: the busy answer was recorded and we go on.
    if (FQueryTimeOut < 0) continue;
    const std::uint32_t now = platform::GetTickCount();
    if (!busySeen) {
      busySeen = true;
      firstBusy = now;
    }
    if (static_cast<std::int64_t>(now - firstBusy) >= FQueryTimeOut) break;  // wraps with the tick count
  }

  owned = nullptr;  // finalized here, with its result checked
  CheckResult(sqlite3_finalize(Stmt), VerboseLevel);
}

bool TLumbraEngine::PrepareStmt(sqlite3_stmt*& Stmt, const std::string& sql, TLumbraVerboseLevel VerboseLevel) {
  UnprepareStmt(Stmt);
  if (!CheckConnected(VerboseLevel)) return false;
  const std::u16string text = platform::Utf8ToUtf16(sql);
  const void* tail = nullptr;
  const int r = CheckResult(sqlite3_prepare16_v2(FConnectionHandle, text.c_str(), -1, &Stmt, &tail), VerboseLevel);
  return r == SQLITE_OK || r == SQLITE_DONE;
}

bool TLumbraEngine::UnprepareStmt(sqlite3_stmt*& Stmt) {
  if (!FConnectionHandle || !Stmt) return true;
  sqlite3_stmt* stmt = Stmt;
  Stmt = nullptr;
  const int r = CheckResult(sqlite3_finalize(stmt), kRaise);
  return r == SQLITE_OK || r == SQLITE_DONE;
}

// ---- Counts, functions, timing ----

int TLumbraEngine::GetChangesCount() const { return FConnectionHandle ? sqlite3_changes(FConnectionHandle) : 0; }

int TLumbraEngine::GetTotalChangesCount() const {
  return FConnectionHandle ? sqlite3_total_changes(FConnectionHandle) : 0;
}

std::int64_t TLumbraEngine::GetLastInsertRowId() const {
  return FConnectionHandle ? sqlite3_last_insert_rowid(FConnectionHandle) : 0;
}

bool TLumbraEngine::GetAutoCommit() const {
  return !FConnectionHandle || sqlite3_get_autocommit(FConnectionHandle) != 0;
}

namespace {

// What a function registered with C++ callables hands SQLite as its user
// data; SQLite deletes it through DestroyCallables.
struct TCallables {
  TLumbraFunction Func;
  TLumbraFunction Step;
  TLumbraFinalFunction Final;
};

// An exception must not cross SQLite's C frames: it becomes the call's error.
template <typename Body>
void RunCallable(sqlite3_context* Context, Body&& Run) {
  try {
    Run();
  } catch (const std::exception& e) {
    sqlite3_result_error(Context, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(Context, "unknown error in an SQL function", -1);
  }
}

void CallFunc(sqlite3_context* Context, int NArgs, sqlite3_value** Args) {
  auto* c = static_cast<TCallables*>(sqlite3_user_data(Context));
  RunCallable(Context, [&] { c->Func(Context, NArgs, Args); });
}

void CallStep(sqlite3_context* Context, int NArgs, sqlite3_value** Args) {
  auto* c = static_cast<TCallables*>(sqlite3_user_data(Context));
  RunCallable(Context, [&] { c->Step(Context, NArgs, Args); });
}

void CallFinal(sqlite3_context* Context) {
  auto* c = static_cast<TCallables*>(sqlite3_user_data(Context));
  RunCallable(Context, [&] { c->Final(Context); });
}

void DestroyCallables(void* UserData) { delete static_cast<TCallables*>(UserData); }

}  // namespace

bool TLumbraEngine::CreateFunction(const std::string& FuncName, std::int8_t ArgCount, std::uint8_t DefaultEncoding,
                                   void* UserData, TFuncHandler xFunc, TFuncHandler xStep, TFuncFinalizer xFinal,
                                   TFuncDestroy xDestroy) {
  if (!FConnectionHandle && xDestroy) xDestroy(UserData);  // the registration owned it
  if (!CheckConnected(kRaise)) return false;
  int r;
  if (xDestroy) {
    r = sqlite3_create_function_v2(FConnectionHandle, FuncName.c_str(), ArgCount, DefaultEncoding, UserData, xFunc,
                                   xStep, xFinal, xDestroy);
  } else {
    const std::u16string name = platform::Utf8ToUtf16(FuncName);
    r = sqlite3_create_function16(FConnectionHandle, name.c_str(), ArgCount, DefaultEncoding, UserData, xFunc, xStep,
                                  xFinal);
  }
  r = CheckResult(r, kRaise);
  if (r != SQLITE_OK && r != SQLITE_DONE) return false;
  // SQLite folds the ASCII letters of function names.
  const std::pair<std::string, int> entry{platform::LowerAscii(FuncName), ArgCount};
  const auto it = std::find(FFunctions.begin(), FFunctions.end(), entry);
  const bool registered = xFunc || xStep || xFinal;
  if (registered && it == FFunctions.end()) FFunctions.push_back(entry);
  if (!registered && it != FFunctions.end()) FFunctions.erase(it);
  return true;
}

bool TLumbraEngine::CreateFunction(const std::string& FuncName, std::int8_t ArgCount, std::uint8_t DefaultEncoding,
                                   TLumbraFunction Func, TLumbraFunction Step, TLumbraFinalFunction Final) {
  const bool func = static_cast<bool>(Func), step = static_cast<bool>(Step), fin = static_cast<bool>(Final);
  auto callables = std::make_unique<TCallables>(TCallables{std::move(Func), std::move(Step), std::move(Final)});
  // From here on the callables belong to the registration (see xDestroy).
  return CreateFunction(FuncName, ArgCount, DefaultEncoding, callables.release(), func ? &CallFunc : nullptr,
                        step ? &CallStep : nullptr, fin ? &CallFinal : nullptr, &DestroyCallables);
}

std::vector<int> TLumbraEngine::FunctionArgCounts(const std::string& FuncName) const {
  const std::string name = platform::LowerAscii(FuncName);
  std::vector<int> counts;
  for (const auto& f : FFunctions)
    if (f.first == name) counts.push_back(f.second);
  return counts;
}

bool TLumbraEngine::SetPreUpdateHook(TLumbraPreUpdateHook Hook, void* UserData) {
  if (!FConnectionHandle || !sqlite3_preupdate_hook) return false;
  sqlite3_preupdate_hook(FConnectionHandle, Hook, Hook ? UserData : nullptr);
  FPreUpdateHook = Hook;
  FPreUpdateHookData = Hook ? UserData : nullptr;
  return true;
}

void TLumbraEngine::StartChrono() { FStartTime = static_cast<std::int32_t>(platform::GetTickCount()); }

void TLumbraEngine::StopChrono() {
  FStopTime = static_cast<std::int32_t>(platform::GetTickCount());
  const auto elapsed =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(FStopTime) - static_cast<std::uint32_t>(FStartTime));
  FElapsedTime = elapsed / 1000.0;
}

// ---- Transactions ----

void TLumbraTransaction::Start() {
  FEngine->ExecSQL("Begin;");
  ++FLevel;
}

void TLumbraTransaction::Commit() {
  FEngine->ExecSQL("Commit;");
  --FLevel;
}

void TLumbraTransaction::Rollback() {
  // SQLite rolled back by itself: "Rollback;" would only be refused and keep
  // counting a transaction that no longer exists.
  if (FLevel > 0 && FEngine->GetAutoCommit()) {
    --FLevel;
    return;
  }
  FEngine->ExecSQL("Rollback;");
  --FLevel;
}

void TLumbraTransaction::ResetTransactions(bool CommitTransaction) {
  while (FLevel > 0) {
    if (CommitTransaction)
      Commit();
    else
      Rollback();
  }
}

void TLumbraTransaction::StartInternalTransaction() {
  if (FLevel != 0) return;
  FInternalTransaction = true;
  Start();
}

void TLumbraTransaction::CommitInternalTransaction() {
  if (!FInternalTransaction) return;
  Commit();  // refused: still pending, for the rollback that follows
  FInternalTransaction = false;
}

void TLumbraTransaction::RollbackInternalTransaction() {
  if (!FInternalTransaction) return;
  FInternalTransaction = false;
  Rollback();
}

}  // namespace lumbra
