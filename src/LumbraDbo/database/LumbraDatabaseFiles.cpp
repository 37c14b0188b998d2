// LumbraDatabaseFiles.cpp — the database's operations on files: attaching
// and detaching other files, creating a new database file of a given type,
// deleting a file, compacting and checking the connected file, and the SQL
// functions registered on the connection.
//
// Names reach SQL only quoted: a file name as a single-quoted literal, an
// alias as a double-quoted identifier, each with its quote doubled inside.
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraTranslatorKexi.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

// SQLite's text representation code that stands for every encoding; a
// function removed with it is removed for all of them.
constexpr std::uint8_t kAnyEncoding = 5;

// Runs Body, then rereads the schema whatever Body did. When Body raised,
// its error is the one passed on (a failing reread is dropped then).
template <typename Body>
void RefreshedAfter(TLumbraDatabase& Database, Body&& Run) {
  try {
    Run();
  } catch (...) {
    try {
      Database.RefreshDefinitions();
    } catch (...) {
      // The first error is the one the caller gets.
    }
    throw;
  }
  Database.RefreshDefinitions();
}

}  // namespace

// ---------------------------------------------------------------------------
// The rules of file names, aliases and creation parameters

std::string LiteralFileName(const std::string& FileName) {
  if (FileName == ":memory:" || platform::LowerAscii(FileName.substr(0, 5)) == "file:") return "./" + FileName;
  return FileName;
}

std::string AttachAliasFromFileName(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of('/');
  std::string alias;
  for (char c : FileName.substr(slash == std::string::npos ? 0 : slash + 1))
    if (c != ' ') alias += c;
  const std::size_t point = alias.find('.');
  return point == std::string::npos ? std::string() : alias.substr(0, point);
}

std::int32_t NormalizedPageSize(TLumbraPageSize PageSize) {
  if (PageSize < 512 || PageSize > 32768) return 512;
  std::int32_t size = 512;
  while (size < PageSize) size *= 2;
  return size;
}

// ---------------------------------------------------------------------------
// Attached databases

bool TLumbraDatabase::AttachDatabase(const std::string& FAttachedDatabase, const std::string& DatabaseAlias) {
  if (DatabaseTypeFromFileName(FAttachedDatabase) != FDatabaseType)
    FDatabaseError->RaiseError(LumbraMsg(msgAttachDatabaseTypeMismatch) + " : " + FAttachedDatabase + ".", -1);
  const std::string alias = DatabaseAlias.empty() ? AttachAliasFromFileName(FAttachedDatabase) : DatabaseAlias;
  RefreshedAfter(*this, [&] {
    GetEngine().ExecSQL("ATTACH DATABASE " + QuoteLiteral(LiteralFileName(FAttachedDatabase)) + " AS " +
                        QuoteIdentifier(alias) + ";");
    auto entry = std::make_unique<TLumbraDatabaseAttached>(FDatabases.get());
    entry->SetDatabase(FAttachedDatabase);
    entry->SetAliasName(alias);
    FDatabases->Add(std::move(entry));
  });
  return true;
}

bool TLumbraDatabase::DetachDatabase(const std::string& DatabaseAlias) {
  RefreshedAfter(*this, [&] {
    TLumbraDatabaseAttached* entry = FDatabases->DatabaseByName(DatabaseAlias);
    // The entry goes also when SQLite refuses the DETACH.
    struct Remove {
      TLumbraDatabasesAttached& List;
      TLumbraDatabaseAttached* Entry;
      ~Remove() {
        const int i = List.IndexOf(Entry);
        if (i >= 0) List.DeleteAndFree(i);
      }
    } remove{*FDatabases, entry};
    GetEngine().ExecSQL("DETACH DATABASE " + QuoteIdentifier(entry->AliasName()) + ";");
  });
  return true;
}

// ---------------------------------------------------------------------------
// Creating, deleting, compacting and checking files

bool TLumbraDatabase::CreateDatabase(const std::string& DbName, TLumbraDatabaseType DbType, TLumbraEncoding DbEncoding,
                                     TLumbraPageSize PageSize, TLumbraAutoVacuumType AutoVacuum) {
  // Only a name that names nothing yet: an existing file is left as it is.
  // A name that is not UTF-8 would reach SQLite as another name.
  if (DbName.empty() || !platform::IsValidUtf8(DbName) || platform::PathKind(DbName) != platform::pkMissing)
    return false;
  // A connection of its own, used only here; this database is not touched.
  TLumbraEngine engine(*FDatabaseError, this);
  engine.OpenDatabase(LiteralFileName(DbName), FSQLiteLibrary);
  try {
    engine.ExecSQL(std::string("PRAGMA encoding = ") +
                   QuoteLiteral(TLumbraDatabaseOptions::GetEncodingAsString(DbEncoding)));
    engine.ExecSQL("PRAGMA page_size = " + std::to_string(NormalizedPageSize(PageSize)));
    engine.ExecSQL("PRAGMA Auto_Vacuum = " + std::to_string(static_cast<int>(AutoVacuum)));
    if (DbType == dbtKexi) {
      for (const char* create : KexiCreateTableStatements()) engine.ExecSQL(create);
      for (const TLumbraKexiDbProperty& p : KexiDbProperties())
        engine.ExecSQL("INSERT INTO \"kexi__db\" (db_property, db_value) VALUES (" + QuoteLiteral(p.Name) + ", " +
                       QuoteLiteral(p.Value) + ");");
    } else {
      // Writes the file's header with the settings above; no table is left.
      engine.ExecSQL("CREATE TABLE Dummy_Table (TextField Text);");
      engine.ExecSQL("DROP TABLE Dummy_Table;");
    }
  } catch (...) {
    try {
      engine.CloseDatabase();
    } catch (...) {
      // The first error is the one passed on; the engine's destructor tries again.
    }
    // The file did not exist before: a half-made one (a header without its
    // settings, some of the Kexi tables) would only block the name for the
    // next try. Removed once SQLite let it go, with a journal left beside it.
    if (!engine.ConnectionHandle()) {
      platform::DeleteFile(DbName);
      platform::DeleteFile(DbName + "-journal");
    }
    throw;
  }
  engine.CloseDatabase();
  return true;
}

bool TLumbraDatabase::DeleteDatabase(const std::string& DbName) {
  if (!platform::FileExists(DbName)) return false;
  // The connected file and the attached ones are still being written:
  // unlinking one would lose every later write. SQLite lists every file it
  // holds on the connection, also one attached other than through
  // AttachDatabase or still held after a refused DETACH.
  bool inUse = Connected() && platform::SameFile(DbName, FDatabase);
  for (int i = 0; !inUse && i < FDatabases->Count(); ++i)
    inUse = platform::SameFile(DbName, FDatabases->Items(i)->Database());
  if (!inUse && Connected())
    for (const auto& row : GetEngine().QueryRows("PRAGMA database_list;"))
      if (row.size() > 2 && platform::SameFile(DbName, row[2])) inUse = true;
  if (inUse || !platform::DeleteFile(DbName))
    FDatabaseError->ReportErrorFmt(LumbraMsg(msgDeleteDatabase), {DbName}, kRaise);
  return true;
}

std::int64_t TLumbraDatabase::Compact() {
  // The sizes are read by name: opening the file here and closing it again
  // would drop the locks SQLite holds on it (POSIX locks belong to the
  // process, and any close of the file releases them).
  const std::int64_t before = platform::FileSize(FDatabase);
  // With a write-ahead log the rebuilt pages are still in the log: they
  // reach the file, and the file its new size, at the checkpoint. The mode
  // is read first: a read refused after the rebuild would report a failure
  // for a file already compacted.
  const bool wal = Connected() && platform::LowerAscii(GetPragma("journal_mode")) == "wal";
  GetEngine().ExecSQL("Vacuum");  // raises when not connected
  if (wal) GetEngine().ExecSQL("PRAGMA wal_checkpoint(TRUNCATE);");
  const std::int64_t after = platform::FileSize(FDatabase);
  return before >= 0 && after >= 0 ? before - after : 0;
}

void TLumbraDatabase::CheckIntegrity(platform::StringList& MsgList, std::int32_t MaxErrorCount) {
  if (!Connected()) return;
  // A statement that does not run is reported as a query error (65191).
  const TLumbraTextRows rows = GetEngine().QueryRows("Pragma integrity_check(" + std::to_string(MaxErrorCount) + ")");
  MsgList.Clear();
  for (const auto& row : rows) MsgList.Add(row.empty() ? std::string() : row[0]);
}

// ---------------------------------------------------------------------------
// SQL functions

bool TLumbraDatabase::CreateFunction(const std::string& FuncName, std::int8_t ArgCount, TFuncHandler Func,
                                     void* UserData, std::uint8_t DefaultEncoding, TFuncDestroy UserDataDestroy) {
  if (!Connected()) {
    if (UserDataDestroy) UserDataDestroy(UserData);  // handed over with the call
    return false;
  }
  return GetEngine().CreateFunction(FuncName, ArgCount, DefaultEncoding, UserData, Func, nullptr, nullptr,
                                    UserDataDestroy);
}

bool TLumbraDatabase::CreateAggFunction(const std::string& FuncName, std::int8_t ArgCount, TFuncHandler FuncStep,
                                        TFuncFinalizer FuncFinal, void* UserData, std::uint8_t DefaultEncoding,
                                        TFuncDestroy UserDataDestroy) {
  if (!Connected()) {
    if (UserDataDestroy) UserDataDestroy(UserData);
    return false;
  }
  return GetEngine().CreateFunction(FuncName, ArgCount, DefaultEncoding, UserData, nullptr, FuncStep, FuncFinal,
                                    UserDataDestroy);
}

bool TLumbraDatabase::CreateFunction(const std::string& FuncName, std::int8_t ArgCount, TLumbraFunction Func,
                                     std::uint8_t DefaultEncoding) {
  if (!Connected()) return false;
  return GetEngine().CreateFunction(FuncName, ArgCount, DefaultEncoding, std::move(Func), nullptr, nullptr);
}

bool TLumbraDatabase::CreateAggFunction(const std::string& FuncName, std::int8_t ArgCount, TLumbraFunction FuncStep,
                                        TLumbraFinalFunction FuncFinal, std::uint8_t DefaultEncoding) {
  if (!Connected()) return false;
  return GetEngine().CreateFunction(FuncName, ArgCount, DefaultEncoding, nullptr, std::move(FuncStep),
                                    std::move(FuncFinal));
}

bool TLumbraDatabase::DeleteFunction(const std::string& FuncName) {
  if (!Connected()) return false;
  TLumbraEngine& engine = GetEngine();
  // SQLite keeps one function per argument count: removing the one for
  // "any number" leaves those registered for a given count callable.
  for (int count : engine.FunctionArgCounts(FuncName))
    if (count != -1)
      engine.CreateFunction(FuncName, static_cast<std::int8_t>(count), kAnyEncoding, nullptr, nullptr, nullptr,
                            nullptr);
  return engine.CreateFunction(FuncName, -1, kAnyEncoding, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lumbra
