// LumbraDatabase.h — TLumbraDatabase, the component that stands for one
// SQLite database file: its connect and disconnect sequence, the database
// type that follows the file name, the schema refresh, the PRAGMA helpers the
// options and other parts use, and TLumbraDatabaseVersionInfo. It owns its
// error object, engine, options and data-type options (and, as they arrive,
// the translator and the schema collections). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LumbraApi_v3Types.h"
#include "LumbraDbo/database/LumbraDatabaseFiles.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "platform/Application.h"
#include "platform/Component.h"
#include "platform/Set.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseDataTypeOptions;
class TLumbraDatabaseIndexDefs;
class TLumbraDatasets;
class TLumbraDatabaseOptions;
class TLumbraDatabasesAttached;
class TLumbraEngine;
class TLumbraQueryDefs;
class TLumbraSQLStmtDefs;
class TLumbraTableDef;
class TLumbraTableDefs;
class TLumbraTableFieldDef;
class TLumbraTranslator;
class TLumbraTriggers;
class TLumbraViews;

// The text encoding the component set talks to SQLite in; always sysUTF16.
enum TLumbraSystemEncoding : std::uint8_t { sysANSI, sysUTF8, sysUTF16 };

// dbsInternalOpen: the component's own work on the connection is running
// (Open from the engine's open to its end, a schema refresh); the guarded
// data-type options may then change while connected.
// dbsRefreshingDefinitions: a full schema refresh is running.
enum TLumbraDatabaseStateItem : std::uint8_t { dbsInternalOpen, dbsRefreshingDefinitions };
using TLumbraDatabaseState = platform::Set<TLumbraDatabaseStateItem>;

using TConnectEvent = std::function<void(TLumbraDatabase& Database)>;
// Fired by the field typing of a schema refresh for each field it typed.
using TDataTypeConversion =
    std::function<void(TLumbraDatabase& Database, TLumbraTableDef& TableDef, TLumbraTableFieldDef& FieldDef)>;

// Version numbers of the component set and, while connected, of the schema,
// the user's tag and the SQLite library. Owned by its database. The writes
// that are ignored exist so that every value can be stored with the form.
class TLumbraDatabaseVersionInfo {
 public:
  // Database: the owner (not owned).
  explicit TLumbraDatabaseVersionInfo(TLumbraDatabase* Database);
  TLumbraDatabaseVersionInfo(const TLumbraDatabaseVersionInfo&) = delete;
  TLumbraDatabaseVersionInfo& operator=(const TLumbraDatabaseVersionInfo&) = delete;

  const std::string& Component() const { return FComponent; }  // "0.51"
  void SetComponent(const std::string&) {}
  const std::string& Package() const { return FPackage; }  // "0.51"
  void SetPackage(const std::string&) {}
  // PRAGMA schema_version; -1 when not connected.
  std::int32_t Schema() const;
  void SetSchema(std::int32_t) {}
  // PRAGMA user_version; -1 when not connected. A write is sent while
  // connected and kept in any case.
  std::int32_t UserTag() const;
  void SetUserTag(std::int32_t Value);
  // The library's version text, number and source id while connected;
  // empty, 0 and empty otherwise.
  std::string SqliteLibrary() const;
  void SetSqliteLibrary(const std::string&) {}
  int SqliteLibraryNumber() const;
  void SetSqliteLibraryNumber(int) {}
  std::string SqliteSourceId() const;
  void SetSqliteSourceId(const std::string&) {}

 private:
  std::string FComponent;
  TLumbraDatabase* FDatabase;  // owner, not owned
  std::string FPackage;
  std::int32_t FUserTag = 0;  // the last value written
};

class TLumbraDatabase : public platform::Component, public TLumbraSchemaHost {
 public:
  explicit TLumbraDatabase(platform::Component* AOwner = nullptr);
  // Closes (never raises), then frees the owned parts in the order of their
  // declaration below.
  ~TLumbraDatabase() override;

  // ---- Lifecycle ----
  // Connects and reads the schema: OnBeforeConnect, the file checks and the
  // engine's open, the options' Apply, RefreshDefinitions, OnAfterConnect.
  // An empty Database, a missing file or a file SQLite refuses ends quietly
  // disconnected (the reason is in DatabaseError().GetLastError and, with
  // LogErrors, in the log). A failure after the file was opened closes again
  // and raises "TLumbraDatabase.Open : Unable to open the database.".
  // Does nothing while connected.
  void Open();
  // Disconnects: OnBeforeDisconnect, the data-type options saved into the
  // file's settings table, the datasets, the attached databases, the log
  // lines, the engine, OnAfterDisconnect. A file that cannot take the save
  // (read-only, full) is left as it is and the close goes on: the refusal is
  // recorded (65234, level 1) after the log lines were cleared. Any other
  // failure of the save is passed on once the rest of the close has run;
  // an error of a later step stops the sequence and is passed on. The
  // database is disconnected in any case. Does nothing while disconnected.
  void Close();
  // Rereads the whole schema. On a disconnected database whose file exists
  // the engine is opened for the time of the refresh only; with no file to
  // open it returns silently.
  void RefreshDefinitions();
  // The framework's loaded notification: applies the Connected value set
  // while loading, then refreshes. Errors go to the application's error
  // display and are not passed on.
  void Loaded() override;
  // Besides the published properties, the data-type options' rule list and
  // custom field definitions are stored with the component.
  void DefineProperties(platform::TFiler& Filer) override;

  // ---- Published properties ----
  bool Connected() const { return FEngine && FConnected; }
  // While loading, only remembered (applied by Loaded).
  void SetConnected(bool Value);
  // The database file (UTF-8 path).
  const std::string& Database() const { return FDatabase; }
  // Refused (65185, raised) while connected, except while loading. Sets the
  // database type from the name (ApplyDatabaseType).
  void SetFDatabase(const std::string& Value);
  // Stored as given; the translator follows the type only through the
  // Database setter.
  TLumbraDatabaseType DatabaseType() const { return FDatabaseType; }
  void SetDatabaseType(TLumbraDatabaseType Value) { FDatabaseType = Value; }
  TLumbraDatabaseDataTypeOptions& DatatypeOptions() const { return *FDataTypeOptions; }
  TLumbraDatabaseOptions& Options() const { return *FOptions; }
  // Copied into the engine at each connect.
  std::int32_t QueryTimeout() const { return FQueryTimeout; }
  void SetQueryTimeout(std::int32_t Value) { FQueryTimeout = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool ShowSystemObjects() const { return FShowSysObjects; }
  void SetShowSystemObjects(bool Value) { FShowSysObjects = Value; }
  // The library file the engine loads (the default library when empty);
  // takes effect at the next connect.
  const std::string& SQLiteLibrary() const { return FSQLiteLibrary; }
  void SetSQLiteLibrary(const std::string& Value) { FSQLiteLibrary = Value; }
  TLumbraDatabaseVersionInfo& VersionInfo() const { return *FVersionInfo; }

  TConnectEvent OnAfterConnect;
  TConnectEvent OnAfterDisconnect;
  TConnectEvent OnBeforeConnect;
  TConnectEvent OnBeforeDisconnect;
  TDataTypeConversion OnDataTypeConversion;

  // ---- Public read access ----
  TLumbraDatabaseError& DatabaseError() const { return *FDatabaseError; }
  // The connection; always there from construction to destruction.
  TLumbraEngine& GetEngine() const {
    if (!FEngine) [[unlikely]]
      EngineNotAvailable();
    return *FEngine;
  }
  TLumbraSystemEncoding SystemEncoding() const { return FSystemEncoding; }
  TLumbraDatabaseState State() const { return FState; }
  // The schema, as read at the last refresh. A refresh destroys and
  // recreates every item: references to items do not survive it.
  TLumbraTableDefs& TableDefs() const { return *FTableDefs; }
  TLumbraDatabaseIndexDefs& IndexDefs() const { return *FIndexDefs; }
  TLumbraQueryDefs& QueryDefs() const { return *FQueryDefs; }
  TLumbraViews& Views() const { return *FViews; }
  TLumbraTriggers& Triggers() const { return *FTriggers; }
  // The attached databases (alias and file).
  TLumbraDatabasesAttached& Databases() const { return *FDatabases; }
  // The schema reader of the current type; null before the first Database
  // assignment.
  TLumbraTranslator* Translator() const { return FTranslator.get(); }
  // Whether the table belongs to the database type's own machinery (asks the
  // translator; false without one).
  bool IsSystemTable(const std::string& TableName) const;
  // ---- Database files, attachments and SQL functions ----
  // Attaches the file FAttachedDatabase under DatabaseAlias (derived from
  // the file name when empty, see AttachAliasFromFileName) and lists it in
  // Databases. A file of another database type is refused (65187) before
  // anything is sent. The schema is reread in any case once the ATTACH was
  // tried; a refused ATTACH is raised and lists nothing.
  bool AttachDatabase(const std::string& FAttachedDatabase, const std::string& DatabaseAlias);
  // Detaches the attached database of that alias (65190 for an unknown
  // alias): "DETACH DATABASE" is sent and the entry removed, also when SQLite
  // refuses; the schema is reread in any case.
  bool DetachDatabase(const std::string& DatabaseAlias);
  // Creates the database file DbName of type DbType through a connection of
  // its own: encoding, page size (normalised) and auto-vacuum, then the Kexi
  // system tables or a table made and dropped again, so that the file holds
  // its header. False, with nothing done, when DbName names anything that
  // exists (or nothing at all). This database is not touched.
  bool CreateDatabase(const std::string& DbName, TLumbraDatabaseType DbType, TLumbraEncoding DbEncoding,
                      TLumbraPageSize PageSize, TLumbraAutoVacuumType AutoVacuum);
  // Deletes the file DbName: false when there is none; 65189 (raised) when it
  // cannot be deleted, and when it is this database's connected file, one of
  // its attached files or any other file SQLite holds on the connection
  // (under whatever name): those are left as they are.
  bool DeleteDatabase(const std::string& DbName);
  // Runs VACUUM on the connection and returns how many bytes the file shrank
  // by (raises when not connected).
  std::int64_t Compact();
  // Fills MsgList with the lines of "Pragma integrity_check(MaxErrorCount)"
  // (the one line "ok" for a sound file); nothing when not connected.
  void CheckIntegrity(platform::StringList& MsgList, std::int32_t MaxErrorCount);
  // Registers an SQL function on the connection: a scalar one (Func), or an
  // aggregate (FuncStep and FuncFinal). ArgCount is SQLite's (-1: any
  // number); DefaultEncoding its text representation code. UserData is given
  // back by sqlite3_user_data and stays the caller's, unless a UserDataDestroy
  // is given: the registration then owns it and calls that when the function
  // is replaced or deleted or the connection closes. False when not connected.
  bool CreateFunction(const std::string& FuncName, std::int8_t ArgCount, TFuncHandler Func, void* UserData,
                      std::uint8_t DefaultEncoding, TFuncDestroy UserDataDestroy = nullptr);
  bool CreateAggFunction(const std::string& FuncName, std::int8_t ArgCount, TFuncHandler FuncStep,
                         TFuncFinalizer FuncFinal, void* UserData, std::uint8_t DefaultEncoding,
                         TFuncDestroy UserDataDestroy = nullptr);
  // The same with C++ callables, kept (with what they capture) until the
  // function is replaced or deleted or the connection closes. An exception
  // thrown by one is the SQL error of the call. DefaultEncoding 1 is UTF-8.
  bool CreateFunction(const std::string& FuncName, std::int8_t ArgCount, TLumbraFunction Func,
                      std::uint8_t DefaultEncoding = 1);
  bool CreateAggFunction(const std::string& FuncName, std::int8_t ArgCount, TLumbraFunction FuncStep,
                         TLumbraFinalFunction FuncFinal, std::uint8_t DefaultEncoding = 1);
  // Removes the function FuncName, for every argument count it was
  // registered with here and for "any number"; false when not connected.
  bool DeleteFunction(const std::string& FuncName);
  // The datasets that use this database (they join and leave it themselves).
  TLumbraDatasets& Datasets() const { return *FDatasets; }
  // The named statements stored in the file's "Lumbra__SQLStmts" table.
  TLumbraSQLStmtDefs& SQLStmtDefs() const { return *FSQLStmtDefs; }

  // ---- Operations for the other parts of the component set ----
  // Opens the engine on Database unless connected. Never raises: any error
  // (reported at VerboseLevel: 65215 for an empty name, 65186 for a missing
  // file, or the engine's) gives false with nothing left open. True after a
  // successful open, with dbsInternalOpen included.
  bool OpenConnection(TLumbraVerboseLevel VerboseLevel);
  // True while dbsInternalOpen is held or the database is disconnected;
  // otherwise reports 65185 with MethodName and PropertyName (raised).
  bool CheckInactive(std::string_view MethodName, std::string_view PropertyName);
  void ApplyDatabaseType(TLumbraDatabaseType Value);
  // Case-insensitive test, in this order, for ".kexi", ".s3db", ".db3",
  // ".s3fpc", ".lb3" anywhere in the name; dbtUnknown when none occurs.
  static TLumbraDatabaseType DatabaseTypeFromFileName(const std::string& FileName);
  // Short-lived connections to the attached databases for schema reads; a
  // full refresh keeps those it opened until its end.
  void OpenAttachedDatabases();
  void CloseAttachedDatabases();
  int DatabasesListCount() const { return static_cast<int>(FDatabasesList.size()); }
  TLumbraDatabase* DatabasesList(int Index) const { return FDatabasesList.at(static_cast<std::size_t>(Index)).get(); }

  // The first column of the first row of "PRAGMA <Name>;" as text; empty when
  // disconnected or when there is no row. A statement that does not run
  // reports 65191 (level 3).
  std::string GetPragma(const std::string& Name);
  // GetPragma as a 32-bit integer; -1 when the text is no such number.
  std::int32_t GetPragmaInteger(const std::string& Name);
  // Only while connected: "PRAGMA <Name> = ON|OFF", "PRAGMA <Name>=<Value>"
  // and "PRAGMA <Name>=<Value>" (Value as given: a fixed word or an SQL
  // literal), through the engine's ExecSQL (a refusal raises).
  void SetPragmaBoolean(const std::string& Name, bool Value);
  void SetPragmaInteger(const std::string& Name, std::int32_t Value);
  void SetPragmaText(const std::string& Name, const std::string& Value);

  // Shows the hourglass, remembering the cursor shown before (unless the
  // hourglass is already shown); RestoreCursor shows the remembered one.
  void SetWaitCursor();
  void RestoreCursor();

 private:
  [[noreturn]] void EngineNotAvailable() const;

  // What the schema collections and the type rules ask of their database.
  TLumbraDatabase* SchemaDatabase() override { return this; }
  const platform::Component* SchemaComponent() const override { return this; }
  TLumbraEngine& SchemaEngine() const override { return GetEngine(); }
  TLumbraDatabaseError& SchemaDatabaseError() const override { return *FDatabaseError; }
  bool SchemaCheckInactive(std::string_view MethodName, std::string_view PropertyName) override {
    return CheckInactive(MethodName, PropertyName);
  }
  void SchemaSetQuoteStyle(TLumbraQuoteStyle Value) override;
  bool SchemaSystemEncodingUtf16() const override { return FSystemEncoding == sysUTF16; }
  TLumbraDatabaseIndexDefs* SchemaIndexDefs() const override { return FIndexDefs.get(); }
  TLumbraViews* SchemaViews() const override { return FViews.get(); }
  int SchemaAttachedCount() const override;
  TLumbraSchemaHost& SchemaAttachedHost(int Index) const override { return *DatabasesList(Index); }
  TLumbraDatabaseAttached* SchemaAttachedEntry(int Index) const override;
  TLumbraTranslator* SchemaTranslator() const override { return FTranslator.get(); }
  TLumbraDatabaseDataTypeOptions* SchemaDataTypeOptions() const override { return FDataTypeOptions.get(); }
  TLumbraTableDefs* SchemaTableDefs() const override { return FTableDefs.get(); }
  TLumbraDatabaseType SchemaDatabaseType() const override { return FDatabaseType; }
  void SchemaOpenAttachedDatabases() override { OpenAttachedDatabases(); }
  void SchemaCloseAttachedDatabases() override { CloseAttachedDatabases(); }
  void SchemaDetachDatabase(const std::string& DatabaseAlias) override { DetachDatabase(DatabaseAlias); }
  bool SchemaHasDataTypeConversion() const override { return static_cast<bool>(OnDataTypeConversion); }
  void SchemaDataTypeConversion(TLumbraTableDef& TableDef, TLumbraTableFieldDef& FieldDef) override;
  // Refills the index definitions of every dataset of the Datasets list.
  void SchemaRefreshDatasetIndexDefs() override;

  bool FConnected = false;
  bool FWaitingForConnection = false;  // Connected set while loading
  std::string FDatabase;
  TLumbraSystemEncoding FSystemEncoding = sysUTF16;
  TLumbraDatabaseType FDatabaseType = dbtUnknown;
  std::int32_t FQueryTimeout = 0;
  bool FReadOnly = false;
  bool FShowSysObjects = false;
  TLumbraDatabaseState FState;
  std::string FSQLiteLibrary;
  platform::TCursor FSavedScreenCursor = platform::crDefault;

  // The owned parts, declared in the reverse of the order they must go
  // (members are destroyed last declared first). The error object goes last:
  // every other part may report to it. The options and the engine go after
  // the collections: closing the connection may still report a refused
  // commit or close, and that report reads the options. The translator and
  // the attached connections go first.
  std::unique_ptr<TLumbraDatabaseError> FDatabaseError;
  std::unique_ptr<TLumbraDatabaseOptions> FOptions;
  std::unique_ptr<TLumbraEngine> FEngine;
  std::unique_ptr<TLumbraDatabaseVersionInfo> FVersionInfo;
  std::unique_ptr<TLumbraDatabaseDataTypeOptions> FDataTypeOptions;
  std::unique_ptr<TLumbraTableDefs> FTableDefs;
  std::unique_ptr<TLumbraQueryDefs> FQueryDefs;
  std::unique_ptr<TLumbraDatabaseIndexDefs> FIndexDefs;
  std::unique_ptr<TLumbraViews> FViews;
  std::unique_ptr<TLumbraTriggers> FTriggers;
  std::unique_ptr<TLumbraSQLStmtDefs> FSQLStmtDefs;
  std::unique_ptr<TLumbraDatasets> FDatasets;  // owned list; the datasets are not owned
  std::unique_ptr<TLumbraDatabasesAttached> FDatabases;
  std::vector<std::unique_ptr<TLumbraDatabase>> FDatabasesList;  // short-lived attached connections
  std::unique_ptr<TLumbraTranslator> FTranslator;                // none until the first Database assignment
};

// What the statement model and the dataset read of their database, in one
// place; each accepts a null database and then gives null (false).
TLumbraTableDefs* DatabaseTableDefs(const TLumbraDatabase* Database);
TLumbraViews* DatabaseViews(const TLumbraDatabase* Database);
TLumbraQueryDefs* DatabaseQueryDefs(const TLumbraDatabase* Database);
// The text of the stored statement named Name (full name or name, without
// regard to case); false when there is none.
bool DatabaseStoredSQL(const TLumbraDatabase* Database, const std::string& Name, std::string& SQL);
TLumbraDatasets* DatabaseDatasets(const TLumbraDatabase* Database);

}  // namespace lumbra
