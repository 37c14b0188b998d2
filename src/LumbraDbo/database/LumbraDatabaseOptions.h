// LumbraDatabaseOptions.h — TLumbraDatabaseOptions, the Options property of a
// database: the connection settings sent as PRAGMA statements and the
// component set's own settings (ApplyMode, LogErrors, QuoteStyle). Owned by
// its TLumbraDatabase; read by the error object, the SQL generation and the
// add-records run. Main thread only.
//
// While the database is disconnected an option is only stored. While it is
// connected, reading an option asks SQLite (one PRAGMA query per read) and
// writing it sends the PRAGMA when the connection's value differs; the value
// is stored in every case unless SQLite refused it. Apply pushes the stored
// options onto a connection that was just opened.
#pragma once

#include <cstdint>
#include <string>

#include "LumbraDbo/database/LumbraDatabaseFiles.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "platform/Set.h"

namespace lumbra {

class TLumbraDatabase;

enum TLumbraApplyMode : std::uint8_t {
  amOverwriteDatabaseFileSettings,
  amAutoVacuum,
  amCacheSize,
  amCaseSensitiveLike,
  amCountChanges,
  amDefaultCacheSize,
  amFullColumnNames,
  amForeignKeys,
  amJournalMode,
  amJournalSizeLimit,
  amLockingMode,
  amMaxPageCount,
  amPageSize,
  amRecursiveTriggers,
  amSecureDelete,
  amSynchronous,
  amTemporaryStorage,
  amTemporaryStorageDir
};
using TLumbraApplyModes = platform::Set<TLumbraApplyMode>;

// TLumbraAutoVacuumType, TLumbraEncoding and TLumbraPageSize are with the
// creation of files, in LumbraDatabaseFiles.h.
// jmWal (write-ahead log, SQLite 3.7.0 and later) comes after the five
// rollback-journal modes so that their ordinals stay as they were.
enum TLumbraJournalMode : std::uint8_t { jmDelete, jmTruncate, jmPersist, jmMemory, jmOff, jmWal };
enum TLumbraLockingMode : std::uint8_t { lmNormal, lmExclusive };
enum TLumbraSynchronous : std::uint8_t { syncOff, syncNormal, syncFull };  // sent as 0, 1, 2
enum TLumbraTempStore : std::uint8_t { tsDefault, tsFile, tsMemory };      // sent as 0, 1, 2
// TLumbraQuoteStyle is with the quoting, in LumbraSqlText.h.

class TLumbraDatabaseOptions {
 public:
  // Database: the owner (not owned). The defaults are those listed below.
  explicit TLumbraDatabaseOptions(TLumbraDatabase* Database);
  TLumbraDatabaseOptions(const TLumbraDatabaseOptions&) = delete;
  TLumbraDatabaseOptions& operator=(const TLumbraDatabaseOptions&) = delete;

  TLumbraDatabase* Database() const { return FDatabase; }

  // Writes every option whose member is in ApplyMode with its stored value
  // (so a PRAGMA goes out only where the connection differs), when the
  // database is connected and ApplyMode holds amOverwriteDatabaseFileSettings.
  // A refusal of SQLite raises (level 3).
  void Apply();

  // ---- PRAGMA-backed options (default; PRAGMA) ----
  TLumbraAutoVacuumType AutoVacuum() const;  // avNone; auto_vacuum
  void SetAutoVacuum(TLumbraAutoVacuumType Value);
  std::int32_t CacheSize() const;  // 2000; cache_size
  void SetCacheSize(std::int32_t Value);
  // false; case_sensitive_like. SQLite cannot report it: reads give the
  // stored value, and a write is sent when it differs from what this
  // connection was last given (every connection starts with OFF).
  bool CaseSensitiveLike() const { return FCaseSensitiveLike; }
  void SetCaseSensitiveLike(bool Value);
  bool CountChanges() const;  // false; count_changes
  void SetCountChanges(bool Value);
  std::int32_t DefaultCacheSize() const;  // 2000; default_cache_size
  void SetDefaultCacheSize(std::int32_t Value);
  // UTF8; read from the connection. A file's encoding is fixed when it is
  // created, so writes are ignored.
  TLumbraEncoding Encoding() const;
  void SetEncoding(TLumbraEncoding) {}
  bool ForeignKeys() const;  // false; foreign_keys
  void SetForeignKeys(bool Value);
  // false; full_column_names, and short_column_names with the opposite value.
  bool FullColumnNames() const;
  void SetFullColumnNames(bool Value);
  // jmDelete; journal_mode. A value outside the six modes is only stored.
  TLumbraJournalMode JournalMode() const;
  void SetJournalMode(TLumbraJournalMode Value);
  std::int32_t JournalSizeLimit() const;  // -1; journal_size_limit
  void SetJournalSizeLimit(std::int32_t Value);
  TLumbraLockingMode LockingMode() const;  // lmNormal; locking_mode
  void SetLockingMode(TLumbraLockingMode Value);
  std::int32_t MaxPageCount() const;  // 2147483647; max_page_count
  void SetMaxPageCount(std::int32_t Value);
  // 1024; page_size. The value is compared as given and sent rounded up to
  // the next valid size (anything outside 512..32768 is sent as 512); the
  // value as given is stored.
  TLumbraPageSize PageSize() const;
  void SetPageSize(TLumbraPageSize Value);
  bool RecursiveTriggers() const;  // false; recursive_triggers
  void SetRecursiveTriggers(bool Value);
  bool SecureDelete() const;  // false; secure_delete
  void SetSecureDelete(bool Value);
  TLumbraSynchronous Synchronous() const;  // syncNormal; synchronous
  void SetSynchronous(TLumbraSynchronous Value);
  TLumbraTempStore TemporaryStorage() const;  // tsDefault; temp_store
  void SetTemporaryStorage(TLumbraTempStore Value);
  // Empty; temp_store_directory, sent as a quoted SQL text literal.
  std::string TemporaryStorageDir() const;
  void SetTemporaryStorageDir(const std::string& Value);

  // ---- Settings of the component set (only stored) ----
  // Default: every member but amJournalSizeLimit, amMaxPageCount, amPageSize
  // and amTemporaryStorageDir.
  TLumbraApplyModes ApplyMode() const { return FApplyMode; }
  void SetApplyMode(TLumbraApplyModes Value) { FApplyMode = Value; }
  // Keep the error log (TLumbraDatabaseError). Off by default.
  bool LogErrors() const { return FLogErrors; }
  // Also switches the database error object's log on or off.
  void SetLogErrors(bool Value);
  // qsDoubleQuote by default. Sets the quote characters with the style.
  TLumbraQuoteStyle QuoteStyle() const { return FQuoteStyle; }
  void SetQuoteStyle(TLumbraQuoteStyle Value);
  // The characters that open and close a quoted identifier in generated SQL;
  // code 0 for qsNone.
  char16_t QuoteOpen() const { return FQuoteOpen; }
  char16_t QuoteClose() const { return FQuoteClose; }

  // "UTF-8", "UTF-16", "UTF-16le" or "UTF-16be".
  static std::string GetEncodingAsString(TLumbraEncoding Encoding);

 private:
  friend class TLumbraDatabase;  // tells the options about a new connection

  bool Connected() const;
  // The database opened a new connection; SQLite starts it with
  // case_sensitive_like OFF.
  void ConnectionOpened() { FCaseSensitiveLikeSent = false; }

  TLumbraDatabase* FDatabase;  // owner, not owned
  TLumbraApplyModes FApplyMode;
  TLumbraAutoVacuumType FAutoVacuum = avNone;
  std::int32_t FCacheSize = 2000;
  bool FCaseSensitiveLike = false;
  bool FCountChanges = false;
  std::int32_t FDefaultCacheSize = 2000;
  TLumbraEncoding FEncoding = UTF8;
  bool FFullColumnNames = false;
  bool FForeignKeys = false;
  TLumbraJournalMode FJournalMode = jmDelete;
  std::int32_t FJournalSizeLimit = -1;
  TLumbraLockingMode FLockingMode = lmNormal;
  std::int32_t FMaxPageCount = 2147483647;
  TLumbraPageSize FPageSize = 1024;
  bool FRecursiveTriggers = false;
  bool FSecureDelete = false;
  TLumbraSynchronous FSynchronous = syncNormal;
  TLumbraTempStore FTemporaryStorage = tsDefault;
  std::string FTemporaryStorageDir;
  bool FLogErrors = false;
  TLumbraQuoteStyle FQuoteStyle = qsDoubleQuote;
  char16_t FQuoteOpen = u'"';
  char16_t FQuoteClose = u'"';
  bool FCaseSensitiveLikeSent = false;  // what the open connection was last given
};

}  // namespace lumbra
