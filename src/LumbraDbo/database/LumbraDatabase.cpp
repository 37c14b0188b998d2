// LumbraDatabase.cpp — the database component's lifecycle: creation and
// destruction of its parts, connect and disconnect, the database type, the
// schema refresh, the PRAGMA helpers, the cursor helpers and the version
// information.
#include "LumbraDbo/database/LumbraDatabase.h"

#include <charconv>
#include <limits>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/database/LumbraSQLStmtDefs.h"
#include "LumbraDbo/database/LumbraSettingsTable.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraDatasetIndexDefs.h"
#include "LumbraDbo/dataset/LumbraDatasets.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraIndexDefs.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/schema/LumbraTriggers.h"
#include "LumbraDbo/schema/LumbraViews.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

using platform::LowerAscii;

// The longest full file name SQLite opens: its path buffer holds 512 bytes,
// and the names of the journal and WAL files ("-journal") must fit beside it.
constexpr std::size_t kSqliteMaxFileName = 512 - 8;

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

TLumbraDatabase::TLumbraDatabase(platform::Component* AOwner) : Component(AOwner) {
  FDatabaseError = std::make_unique<TLumbraDatabaseError>(this);
  FEngine = std::make_unique<TLumbraEngine>(*FDatabaseError, this);
  // No translator until the first Database assignment.
  FVersionInfo = std::make_unique<TLumbraDatabaseVersionInfo>(this);
  FOptions = std::make_unique<TLumbraDatabaseOptions>(this);
  FDataTypeOptions = std::make_unique<TLumbraDatabaseDataTypeOptions>(this);
  FTableDefs = std::make_unique<TLumbraTableDefs>(this);
  FQueryDefs = std::make_unique<TLumbraQueryDefs>(this);
  FIndexDefs = std::make_unique<TLumbraDatabaseIndexDefs>(this);
  FViews = std::make_unique<TLumbraViews>(this);
  FTriggers = std::make_unique<TLumbraTriggers>(this);
  FSQLStmtDefs = std::make_unique<TLumbraSQLStmtDefs>(this);
  FDatasets = std::make_unique<TLumbraDatasets>(this);
  FDatabases = std::make_unique<TLumbraDatabasesAttached>(this);
}

TLumbraDatabase::~TLumbraDatabase() {
  // The components this database owns (its datasets) go first, while the
  // engine and the lists they reach back to still exist.
  DestroyComponents();
  try {
    Close();
  } catch (...) {
    // Recorded by the error object; the engine's destructor closes what is
    // still open.
  }
  FTranslator.reset();
  FDatabasesList.clear();
  FDatabases->ClearAndFreeItems();  // detached by Close; what is left goes without a DETACH
  // The other owned parts go in the order of their declaration (see the
  // header): the datasets list, the collections, the engine, the options,
  // the error object last.
}

void TLumbraDatabase::EngineNotAvailable() const {
  // The message keeps its placeholder: there is nothing to fill it with.
  FDatabaseError->RaiseError(LumbraMsg(msgEngineNotAvailable), -1);
}

// ---------------------------------------------------------------------------
// Connect and disconnect

void TLumbraDatabase::SetConnected(bool Value) {
  if (Loading()) {
    FWaitingForConnection = Value;
  } else if (Value && !Connected()) {
    Open();
  } else if (!Value && Connected()) {
    Close();
  }
}

void TLumbraDatabase::Loaded() {
  try {
    Component::Loaded();
    SetConnected(FWaitingForConnection);
    FWaitingForConnection = false;
    RefreshDefinitions();
  } catch (const std::exception& E) {
    platform::Application().ShowException(E);
  }
}

void TLumbraDatabase::DefineProperties(platform::TFiler& Filer) {
  Component::DefineProperties(Filer);
  FDataTypeOptions->DefineProperties(Filer);
}

void TLumbraDatabase::Open() {
  if (Connected()) return;
  if (OnBeforeConnect) OnBeforeConnect(*this);

  // The component's own work on the connection ends with Open, whatever
  // the outcome: from then on the application's changes of the guarded
  // data-type options are refused while connected.
  struct InternalOpenEnd {
    TLumbraDatabaseState& State;
    ~InternalOpenEnd() { State.Exclude(dbsInternalOpen); }
  } internalOpenEnd{FState};

  // The failure that stopped the open travels with the report as its cause
  // (SQLite's code and text, or the message of the error).
  int sqliteCode = 0;
  std::string sqliteMessage, reason;
  try {
    try {
      if (OpenConnection(kRaise)) {
        FConnected = true;
        FOptions->ConnectionOpened();
        FOptions->Apply();
        RefreshDefinitions();
        if (OnAfterConnect) OnAfterConnect(*this);
      }
    } catch (const platform::EDatabaseError& e) {
      sqliteCode = e.SqliteCode;
      sqliteMessage = e.SqliteMessage;
      // The engine's report of SQLite's answer says no more than SQLite's text.
      reason = !e.Reason.empty() ? e.Reason : e.SqliteCode != 0 ? std::string() : std::string(e.what());
      throw;
    } catch (const std::exception& e) {
      reason = e.what();
      throw;
    }
  } catch (...) {
    try {
      Close();
    } catch (...) {
      // Already recorded; the report below is the one the caller gets.
    }
    FDatabaseError->ReportError(LumbraMsg(msgDatabaseOpen), -1, kRaise, nullptr, sqliteCode, sqliteMessage, reason);
  }
}

bool TLumbraDatabase::OpenConnection(TLumbraVerboseLevel VerboseLevel) {
  bool engineOpened = false;
  try {
    if (Connected()) return true;
    if (FDatabase.empty()) {
      FDatabaseError->ReportError(LumbraMsg(msgDatabaseNotDefined), -1, VerboseLevel, this);
      return false;
    }
    // A name that is not UTF-8 would reach SQLite with replacement
    // characters, naming another file (which SQLite would create).
    if (!platform::IsValidUtf8(FDatabase)) {
      FDatabaseError->ReportError(LumbraMsg(msgDatabaseFileNameNotUtf8), -1, VerboseLevel, this);
      return false;
    }
    switch (platform::PathKind(FDatabase)) {
      case platform::pkFile:
        break;
      case platform::pkDirectory:
        FDatabaseError->ReportErrorFmt(LumbraMsg(msgDatabaseFileIsDirectory), {FDatabase}, VerboseLevel, this);
        return false;
      case platform::pkNameTooLong:
        FDatabaseError->ReportErrorFmt(LumbraMsg(msgDatabaseFileNameTooLong), {FDatabase}, VerboseLevel, this);
        return false;
      default:
        FDatabaseError->ReportError(LumbraMsg(msgCannotFindDatabase) + LumbraMsg(msgLineBreak) + FDatabase, -1,
                                    VerboseLevel, this);
        return false;
    }
    if (platform::ExpandFileName(LiteralFileName(FDatabase)).size() > kSqliteMaxFileName) {
      FDatabaseError->ReportErrorFmt(LumbraMsg(msgDatabaseFileNameTooLong), {FDatabase}, VerboseLevel, this);
      return false;
    }
    // A Close that failed part-way leaves the database disconnected with
    // the engine's connection still open: close that one first, so that the
    // new open does not lose it.
    if (FEngine->ConnectionHandle()) FEngine->CloseDatabase();
    FEngine->SetQueryTimeOut(FQueryTimeout);
    engineOpened = true;
    FEngine->OpenDatabase(LiteralFileName(FDatabase), FSQLiteLibrary);
    SetFDatabase(std::string(FDatabase));
    FState.Include(dbsInternalOpen);
    return true;
  } catch (...) {
    // The reports above were recorded before they were raised; any other
    // failure (out of memory) is recorded here, so that the caller, who
    // sees only a database still disconnected, can read why.
    try {
      throw;
    } catch (const platform::EDatabaseError&) {
    } catch (const platform::EAbort&) {
    } catch (const std::exception& e) {
      FDatabaseError->ReportError(LumbraMsg(msgDatabaseOpen) + LumbraMsg(msgLineBreak) + e.what(), -1, kRecord, this);
    } catch (...) {
    }
    if (engineOpened) {
      try {
        FEngine->CloseDatabase();
      } catch (...) {
        // Recorded; the engine's destructor tries again.
      }
    }
    return false;
  }
}

void TLumbraDatabase::Close() {
  if (!Connected()) return;
  struct Disconnected {
    TLumbraDatabase& Db;
    ~Disconnected() {
      Db.FConnected = false;
      Db.FState.Exclude(dbsInternalOpen);
    }
  } disconnected{*this};

  if (OnBeforeDisconnect) OnBeforeDisconnect(*this);
  // The settings table first. Its failure does not stop the close: a file
  // that cannot take the write (read-only, full) is noted (after the log
  // lines are cleared, so that the note stays) and the close ends normally;
  // any other failure is passed on once the connection is closed.
  std::string settingsNotSaved;
  int settingsNotSavedCode = 0;
  std::exception_ptr settingsFailure;
  SaveSettingsAtClose(*this, settingsNotSaved, settingsNotSavedCode, settingsFailure);
  FDatasets->Close();
  FDatabases->DetachAll();
  FDatabaseError->ErrorStringList().Clear();  // the error count is kept
  if (!settingsNotSaved.empty())
    FDatabaseError->ReportErrorFmt(LumbraMsg(msgSettingsTableNotSaved), {settingsNotSaved}, kRecord, this,
                                   settingsNotSavedCode);
  FEngine->CloseDatabase();  // commits open transactions first
  if (OnAfterDisconnect) OnAfterDisconnect(*this);
  if (settingsFailure) std::rethrow_exception(settingsFailure);
}

// ---------------------------------------------------------------------------
// File name and database type

void TLumbraDatabase::SetFDatabase(const std::string& Value) {
  if (Connected() && !Loading())
    FDatabaseError->ReportErrorFmt(LumbraMsg(msgPropertyWhileConnected), {"TLumbraDatabase.SetFDatabase", "Database"},
                                   kRaise);
  FDatabase = Value;
  ApplyDatabaseType(DatabaseTypeFromFileName(FDatabase));
}

TLumbraDatabaseType TLumbraDatabase::DatabaseTypeFromFileName(const std::string& FileName) {
  // The extensions are ASCII; folding only ASCII letters keeps a non-ASCII
  // letter from standing in for one of them.
  const std::string name = LowerAscii(FileName);
  struct Rule {
    const char* Extension;
    TLumbraDatabaseType Type;
  };
  static const Rule kRules[] = {{".kexi", dbtKexi},
                                {".s3db", dbtSqliteAdmin},
                                {".db3", dbtSqliteExpert},
                                {".s3fpc", dbtSqlite4Fpc},
                                {".lb3", dbtLumbra}};
  for (const Rule& r : kRules)
    if (name.find(r.Extension) != std::string::npos) return r.Type;
  return dbtUnknown;
}

void TLumbraDatabase::ApplyDatabaseType(TLumbraDatabaseType Value) {
  FDatabaseType = Value;
  FTranslator = CreateTranslator(Value, this, &FDataTypeOptions->TranslationRules());
  FDataTypeOptions->DefaultTranslationRules().LoadPresetFieldTypes(Value);
  if (!Loading() && Connected()) RefreshDefinitions();
}

// ---------------------------------------------------------------------------
// Schema refresh

void TLumbraDatabase::RefreshDefinitions() {
  // Held when Open runs this refresh; Open removes it at its own end.
  const bool internalOpenHeld = FState.Contains(dbsInternalOpen);
  if (!OpenConnection(kSilentAbort)) return;
  FState.Include(dbsInternalOpen);

  const auto finish = [this, internalOpenHeld] {
    FState.Exclude(dbsRefreshingDefinitions);
    if (!internalOpenHeld) FState.Exclude(dbsInternalOpen);
    CloseAttachedDatabases();
    if (!Connected()) FEngine->CloseDatabase();
  };
  try {
    OpenAttachedDatabases();
    FState.Include(dbsRefreshingDefinitions);
    if (FDataTypeOptions->LoadOptions().Contains(loDefaultProperties)) FDataTypeOptions->SetDefaultPropertiesValues();
    FTableDefs->Refresh();
    FQueryDefs->Refresh();
    FIndexDefs->Refresh();
    FViews->Refresh();
    FTriggers->Refresh();
    FSQLStmtDefs->Refresh();
  } catch (...) {
    try {
      finish();
    } catch (...) {
      // The first error is the one passed on.
    }
    throw;
  }
  finish();
}

void TLumbraDatabase::OpenAttachedDatabases() {
  if (FState.Contains(dbsRefreshingDefinitions)) return;
  FDatabasesList.clear();
  for (int i = 0; i < FDatabases->Count(); ++i) {
    auto db = std::make_unique<TLumbraDatabase>(nullptr);
    // Only read: its close does not write a settings table into the
    // attached file.
    db->DatatypeOptions().SetSaveOptions({});
    db->SetFDatabase(FDatabases->Items(i)->Database());
    db->Open();
    FDatabasesList.push_back(std::move(db));
  }
}

bool TLumbraDatabase::IsSystemTable(const std::string& TableName) const {
  return FTranslator && FTranslator->IsSystemTable(TableName);
}

void TLumbraDatabase::SchemaSetQuoteStyle(TLumbraQuoteStyle Value) {
  if (FOptions) FOptions->SetQuoteStyle(Value);
}

int TLumbraDatabase::SchemaAttachedCount() const { return std::min(FDatabases->Count(), DatabasesListCount()); }

TLumbraDatabaseAttached* TLumbraDatabase::SchemaAttachedEntry(int Index) const { return FDatabases->Items(Index); }

void TLumbraDatabase::SchemaDataTypeConversion(TLumbraTableDef& TableDef, TLumbraTableFieldDef& FieldDef) {
  if (OnDataTypeConversion) OnDataTypeConversion(*this, TableDef, FieldDef);
}

void TLumbraDatabase::CloseAttachedDatabases() {
  if (FState.Contains(dbsRefreshingDefinitions)) return;
  FDatabasesList.clear();
}

bool TLumbraDatabase::CheckInactive(std::string_view MethodName, std::string_view PropertyName) {
  if (FState.Contains(dbsInternalOpen) || !Connected()) return true;
  FDatabaseError->ReportErrorFmt(LumbraMsg(msgPropertyWhileConnected), {MethodName, PropertyName}, kRaise);
  return false;
}

// ---------------------------------------------------------------------------
// PRAGMA helpers

std::string TLumbraDatabase::GetPragma(const std::string& Name) {
  if (!Connected()) return std::string();
  // A statement that does not run is reported as a query error (65191).
  const TLumbraTextRows rows = GetEngine().QueryRows("PRAGMA " + Name + ";");
  return rows.empty() ? std::string() : rows[0][0];
}

std::int32_t TLumbraDatabase::GetPragmaInteger(const std::string& Name) {
  const std::string text = GetPragma(Name);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  std::int32_t value = 0;
  const auto res = std::from_chars(first, last, value);
  if (first == last || res.ec != std::errc() || res.ptr != last) return -1;
  return value;
}

void TLumbraDatabase::SetPragmaBoolean(const std::string& Name, bool Value) {
  if (Connected()) FEngine->ExecSQL(platform::Format("PRAGMA %s = %s", {Name, Value ? "ON" : "OFF"}));
}

void TLumbraDatabase::SetPragmaInteger(const std::string& Name, std::int32_t Value) {
  if (Connected()) FEngine->ExecSQL(platform::Format("PRAGMA %s=%d", {Name, Value}));
}

void TLumbraDatabase::SetPragmaText(const std::string& Name, const std::string& Value) {
  if (Connected()) FEngine->ExecSQL(platform::Format("PRAGMA %s=%s", {Name, Value}));
}

// ---------------------------------------------------------------------------
// Screen cursor

void TLumbraDatabase::SetWaitCursor() {
  platform::ApplicationServices& app = platform::Application();
  if (app.Cursor() == platform::crHourGlass) return;
  FSavedScreenCursor = app.Cursor();
  app.SetCursor(platform::crHourGlass);
}

void TLumbraDatabase::RestoreCursor() { platform::Application().SetCursor(FSavedScreenCursor); }

// ---------------------------------------------------------------------------
// Version information

TLumbraDatabaseVersionInfo::TLumbraDatabaseVersionInfo(TLumbraDatabase* Database)
    : FComponent("0.51"), FDatabase(Database), FPackage("0.51") {}

std::int32_t TLumbraDatabaseVersionInfo::Schema() const {
  return FDatabase->Connected() ? FDatabase->GetPragmaInteger("schema_version") : -1;
}

std::int32_t TLumbraDatabaseVersionInfo::UserTag() const {
  return FDatabase->Connected() ? FDatabase->GetPragmaInteger("user_version") : -1;
}

void TLumbraDatabaseVersionInfo::SetUserTag(std::int32_t Value) {
  if (FDatabase->Connected()) FDatabase->SetPragmaInteger("user_version", Value);
  FUserTag = Value;
}

std::string TLumbraDatabaseVersionInfo::SqliteLibrary() const {
  return FDatabase->Connected() ? std::string(sqlite3_libversion()) : std::string();
}

int TLumbraDatabaseVersionInfo::SqliteLibraryNumber() const {
  return FDatabase->Connected() ? sqlite3_libversion_number() : 0;
}

std::string TLumbraDatabaseVersionInfo::SqliteSourceId() const {
  return FDatabase->Connected() ? std::string(sqlite3_sourceid()) : std::string();
}

// ---------------------------------------------------------------------------
// What the statement model and the dataset read of their database

TLumbraTableDefs* DatabaseTableDefs(const TLumbraDatabase* Database) {
  return Database ? &Database->TableDefs() : nullptr;
}

TLumbraViews* DatabaseViews(const TLumbraDatabase* Database) { return Database ? &Database->Views() : nullptr; }

TLumbraQueryDefs* DatabaseQueryDefs(const TLumbraDatabase* Database) {
  return Database ? &Database->QueryDefs() : nullptr;
}

void TLumbraDatabase::SchemaRefreshDatasetIndexDefs() {
  for (int i = 0; i < FDatasets->Count(); ++i) FDatasets->Items(i)->IndexDefs().RefreshFromCache();
}

TLumbraDatasets* DatabaseDatasets(const TLumbraDatabase* Database) {
  return Database ? &Database->Datasets() : nullptr;
}

}  // namespace lumbra
