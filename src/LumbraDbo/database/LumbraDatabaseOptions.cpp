// LumbraDatabaseOptions.cpp — the read-backs, the write rule of each PRAGMA
// option, page size rounding, quote styles and Apply.
#include "LumbraDbo/database/LumbraDatabaseOptions.h"

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace lumbra {

namespace {

// Compared with the low byte of a thrown error's SqliteCode, so an extended code whose low byte is
// 8 counts as read-only too: 264 & 0xFF = 8.
constexpr int kSqliteReadOnly = 8;  // SQLITE_READONLY: the file cannot be written

using platform::UpperAscii;

}  // namespace

TLumbraDatabaseOptions::TLumbraDatabaseOptions(TLumbraDatabase* Database) : FDatabase(Database) {
  // The default set includes amOverwriteDatabaseFileSettings, so Apply runs on a fresh object. It
  // leaves out the journal size limit, the max page count, the page size and the temp directory,
  // which Apply then never sends.
  FApplyMode = {amOverwriteDatabaseFileSettings,
                amAutoVacuum,
                amCacheSize,
                amCaseSensitiveLike,
                amCountChanges,
                amDefaultCacheSize,
                amFullColumnNames,
                amForeignKeys,
                amJournalMode,
                amLockingMode,
                amRecursiveTriggers,
                amSecureDelete,
                amSynchronous,
                amTemporaryStorage};
  // The fields already default to double quotes, but going through SetQuoteStyle keeps the style
  // and its two characters set by one rule.
  SetQuoteStyle(qsDoubleQuote);
}

// With no owner the object counts as disconnected, so every getter returns its stored value and
// every setter only stores.
bool TLumbraDatabaseOptions::Connected() const { return FDatabase && FDatabase->Connected(); }

// ---- Apply ----

void TLumbraDatabaseOptions::Apply() {
  // Taking amOverwriteDatabaseFileSettings out of ApplyMode switches off every other member at
  // once, since nothing below runs.
  if (!Connected() || !FApplyMode.Contains(amOverwriteDatabaseFileSettings)) return;
  const TLumbraApplyModes m = FApplyMode;
  // A file that cannot be written is opened read-only. The options whose
  // write needs the file (the default cache size, the page size and the
  // auto-vacuum mode, stored in the file) are then skipped, and SQLite's
  // read-only answer to any other write (journal_mode WAL...) skips that one
  // too; each skipped write is recorded (level 1), the others are applied,
  // and the file can be read.
  const bool fileReadOnly = !platform::FileWritable(FDatabase->Database());
  const auto skipped = [this](const char* Pragma, int SqliteCode) {
    FDatabase->DatabaseError().ReportErrorFmt(LumbraMsg(msgOptionNotWrittenReadOnly), {Pragma}, kRecord, FDatabase,
                                              SqliteCode);
  };
  // Only a read-only refusal is turned into a recorded skip. Any other SQLite error, or any other
  // exception type, leaves Apply at that option, and the options after it are not sent.
  const auto apply = [&](TLumbraApplyMode Mode, const char* Pragma, auto&& Write) {
    if (!m.Contains(Mode)) return;
    try {
      Write();
    } catch (const platform::EDatabaseError& E) {
      if ((E.SqliteCode & 0xFF) != kSqliteReadOnly) throw;
      skipped(Pragma, E.SqliteCode);
    }
  };
  // Changes the file when the file's value differs from the option's.
  const auto fileSetting = [&](TLumbraApplyMode Mode, const char* Pragma, bool Differs, auto&& Write) {
    // Checked here as well as in apply, so that a read-only file whose mode is off in ApplyMode is
    // not reported as skipped.
    if (!m.Contains(Mode)) return;
    // On a read-only file no write is tried. A report is made only when the file's value differs,
    // so matching settings pass silently.
    if (fileReadOnly) {
      if (Differs) skipped(Pragma, kSqliteReadOnly);
      return;
    }
    apply(Mode, Pragma, Write);
  };
  fileSetting(amAutoVacuum, "auto_vacuum", fileReadOnly && FAutoVacuum != AutoVacuum(),
              [&] { SetAutoVacuum(FAutoVacuum); });
  apply(amCaseSensitiveLike, "case_sensitive_like", [&] { SetCaseSensitiveLike(FCaseSensitiveLike); });
  apply(amCountChanges, "count_changes", [&] { SetCountChanges(FCountChanges); });
  fileSetting(amDefaultCacheSize, "default_cache_size", fileReadOnly && FDefaultCacheSize != DefaultCacheSize(),
              [&] { SetDefaultCacheSize(FDefaultCacheSize); });
  // Sent after the default, which also sets the connection's cache size.
  apply(amCacheSize, "cache_size", [&] { SetCacheSize(FCacheSize); });
  apply(amFullColumnNames, "full_column_names", [&] { SetFullColumnNames(FFullColumnNames); });
  apply(amForeignKeys, "foreign_keys", [&] { SetForeignKeys(FForeignKeys); });
  apply(amJournalMode, "journal_mode", [&] { SetJournalMode(FJournalMode); });
  apply(amJournalSizeLimit, "journal_size_limit", [&] { SetJournalSizeLimit(FJournalSizeLimit); });
  apply(amMaxPageCount, "max_page_count", [&] { SetMaxPageCount(FMaxPageCount); });
  // Compared as given, not rounded. A stored 1000 against a file of 1024 is recorded as skipped,
  // although sending it would round to 1024.
  fileSetting(amPageSize, "page_size", fileReadOnly && FPageSize != PageSize(), [&] { SetPageSize(FPageSize); });
  apply(amRecursiveTriggers, "recursive_triggers", [&] { SetRecursiveTriggers(FRecursiveTriggers); });
  apply(amSecureDelete, "secure_delete", [&] { SetSecureDelete(FSecureDelete); });
  apply(amSynchronous, "synchronous", [&] { SetSynchronous(FSynchronous); });
  apply(amTemporaryStorage, "temp_store", [&] { SetTemporaryStorage(FTemporaryStorage); });
  apply(amTemporaryStorageDir, "temp_store_directory", [&] { SetTemporaryStorageDir(FTemporaryStorageDir); });
  apply(amLockingMode, "locking_mode", [&] { SetLockingMode(FLockingMode); });
}

// ---- Integer options ----

TLumbraAutoVacuumType TLumbraDatabaseOptions::AutoVacuum() const {
  if (!Connected()) return FAutoVacuum;
  // The integer is cast straight to the enum, whose ordinals 0, 1 and 2 match auto_vacuum's
  // values.
  return static_cast<TLumbraAutoVacuumType>(FDatabase->GetPragmaInteger("auto_vacuum"));
}

// Works while disconnected as well: only an owner is needed to pass the setting on to its error
// object.
void TLumbraDatabaseOptions::SetLogErrors(bool Value) {
  FLogErrors = Value;
  if (FDatabase) FDatabase->DatabaseError().SetLogErrors(Value);
}

void TLumbraDatabaseOptions::SetAutoVacuum(TLumbraAutoVacuumType Value) {
  if (Connected() && Value != AutoVacuum()) FDatabase->SetPragmaInteger("auto_vacuum", Value);
  FAutoVacuum = Value;
}

std::int32_t TLumbraDatabaseOptions::CacheSize() const {
  return Connected() ? FDatabase->GetPragmaInteger("cache_size") : FCacheSize;
}

void TLumbraDatabaseOptions::SetCacheSize(std::int32_t Value) {
  if (Connected() && Value != CacheSize()) FDatabase->SetPragmaInteger("cache_size", Value);
  FCacheSize = Value;
}

std::int32_t TLumbraDatabaseOptions::DefaultCacheSize() const {
  return Connected() ? FDatabase->GetPragmaInteger("default_cache_size") : FDefaultCacheSize;
}

void TLumbraDatabaseOptions::SetDefaultCacheSize(std::int32_t Value) {
  if (Connected() && Value != DefaultCacheSize()) FDatabase->SetPragmaInteger("default_cache_size", Value);
  FDefaultCacheSize = Value;
}

std::int32_t TLumbraDatabaseOptions::JournalSizeLimit() const {
  return Connected() ? FDatabase->GetPragmaInteger("journal_size_limit") : FJournalSizeLimit;
}

void TLumbraDatabaseOptions::SetJournalSizeLimit(std::int32_t Value) {
  if (Connected() && Value != JournalSizeLimit()) FDatabase->SetPragmaInteger("journal_size_limit", Value);
  FJournalSizeLimit = Value;
}

std::int32_t TLumbraDatabaseOptions::MaxPageCount() const {
  return Connected() ? FDatabase->GetPragmaInteger("max_page_count") : FMaxPageCount;
}

void TLumbraDatabaseOptions::SetMaxPageCount(std::int32_t Value) {
  if (Connected() && Value != MaxPageCount()) FDatabase->SetPragmaInteger("max_page_count", Value);
  FMaxPageCount = Value;
}

TLumbraPageSize TLumbraDatabaseOptions::PageSize() const {
  if (!Connected()) return FPageSize;
  return static_cast<TLumbraPageSize>(FDatabase->GetPragmaInteger("page_size"));
}

void TLumbraDatabaseOptions::SetPageSize(TLumbraPageSize Value) {
  // A Value of 1000 differs from a connection at 1024, so NormalizedPageSize(1000) = 1024 is sent.
  // A Value of 1024 sends nothing.
  if (Connected() && Value != PageSize()) FDatabase->SetPragmaInteger("page_size", NormalizedPageSize(Value));
  FPageSize = Value;
}

TLumbraSynchronous TLumbraDatabaseOptions::Synchronous() const {
  if (!Connected()) return FSynchronous;
  // Any integer other than 1 or 2, including 0, reads back as syncOff.
  switch (FDatabase->GetPragmaInteger("synchronous")) {
    case 1:
      return syncNormal;
    case 2:
      return syncFull;
    default:
      return syncOff;
  }
}

void TLumbraDatabaseOptions::SetSynchronous(TLumbraSynchronous Value) {
  // The enum is sent as its ordinal: syncNormal goes out as 1.
  if (Connected() && Value != Synchronous()) FDatabase->SetPragmaInteger("synchronous", Value);
  FSynchronous = Value;
}

TLumbraTempStore TLumbraDatabaseOptions::TemporaryStorage() const {
  if (!Connected()) return FTemporaryStorage;
  // Any integer other than 1 or 2 reads back as tsDefault.
  switch (FDatabase->GetPragmaInteger("temp_store")) {
    case 1:
      return tsFile;
    case 2:
      return tsMemory;
    default:
      return tsDefault;
  }
}

void TLumbraDatabaseOptions::SetTemporaryStorage(TLumbraTempStore Value) {
  if (Connected() && Value != TemporaryStorage()) FDatabase->SetPragmaInteger("temp_store", Value);
  FTemporaryStorage = Value;
}

// ---- Boolean options (read back as integers, true when not 0) ----

void TLumbraDatabaseOptions::SetCaseSensitiveLike(bool Value) {
  // Compared with what this connection was last sent, not with a read-back. After
  // ConnectionOpened, writing false sends nothing and writing true sends once.
  if (Connected() && Value != FCaseSensitiveLikeSent) {
    FDatabase->SetPragmaBoolean("case_sensitive_like", Value);
    FCaseSensitiveLikeSent = Value;
  }
  FCaseSensitiveLike = Value;
}

bool TLumbraDatabaseOptions::CountChanges() const {
  // Any nonzero integer counts as true.
  return Connected() ? FDatabase->GetPragmaInteger("count_changes") != 0 : FCountChanges;
}

void TLumbraDatabaseOptions::SetCountChanges(bool Value) {
  if (Connected() && Value != CountChanges()) FDatabase->SetPragmaBoolean("count_changes", Value);
  FCountChanges = Value;
}

bool TLumbraDatabaseOptions::ForeignKeys() const {
  return Connected() ? FDatabase->GetPragmaInteger("foreign_keys") != 0 : FForeignKeys;
}

void TLumbraDatabaseOptions::SetForeignKeys(bool Value) {
  if (Connected() && Value != ForeignKeys()) FDatabase->SetPragmaBoolean("foreign_keys", Value);
  FForeignKeys = Value;
}

bool TLumbraDatabaseOptions::FullColumnNames() const {
  return Connected() ? FDatabase->GetPragmaInteger("full_column_names") != 0 : FFullColumnNames;
}

void TLumbraDatabaseOptions::SetFullColumnNames(bool Value) {
  if (Connected() && Value != FullColumnNames()) {
    FDatabase->SetPragmaBoolean("full_column_names", Value);
    FDatabase->SetPragmaBoolean("short_column_names", !Value);
  }
  FFullColumnNames = Value;
}

bool TLumbraDatabaseOptions::RecursiveTriggers() const {
  return Connected() ? FDatabase->GetPragmaInteger("recursive_triggers") != 0 : FRecursiveTriggers;
}

void TLumbraDatabaseOptions::SetRecursiveTriggers(bool Value) {
  if (Connected() && Value != RecursiveTriggers()) FDatabase->SetPragmaBoolean("recursive_triggers", Value);
  FRecursiveTriggers = Value;
}

bool TLumbraDatabaseOptions::SecureDelete() const {
  return Connected() ? FDatabase->GetPragmaInteger("secure_delete") != 0 : FSecureDelete;
}

void TLumbraDatabaseOptions::SetSecureDelete(bool Value) {
  if (Connected() && Value != SecureDelete()) FDatabase->SetPragmaBoolean("secure_delete", Value);
  FSecureDelete = Value;
}

// ---- Text options ----

TLumbraEncoding TLumbraDatabaseOptions::Encoding() const {
  if (!Connected()) return FEncoding;
  // Compared case-sensitively. Any text other than the first three, including an unexpected one,
  // gives UTF16be.
  const std::string e = FDatabase->GetPragma("encoding");
  if (e == "UTF-8") return UTF8;
  if (e == "UTF-16") return UTF16;
  if (e == "UTF-16le") return UTF16le;
  return UTF16be;
}

// The default branch covers UTF16be and any value outside the four members.
std::string TLumbraDatabaseOptions::GetEncodingAsString(TLumbraEncoding Encoding) {
  switch (Encoding) {
    case UTF8:
      return "UTF-8";
    case UTF16:
      return "UTF-16";
    case UTF16le:
      return "UTF-16le";
    default:
      return "UTF-16be";
  }
}

TLumbraJournalMode TLumbraDatabaseOptions::JournalMode() const {
  if (!Connected()) return FJournalMode;
  // Upper-cased before comparing, so "wal" and "WAL" both give jmWal. Unknown text gives jmDelete.
  const std::string m = UpperAscii(FDatabase->GetPragma("journal_mode"));
  if (m == "TRUNCATE") return jmTruncate;
  if (m == "PERSIST") return jmPersist;
  if (m == "MEMORY") return jmMemory;
  if (m == "OFF") return jmOff;
  if (m == "WAL") return jmWal;
  return jmDelete;
}

void TLumbraDatabaseOptions::SetJournalMode(TLumbraJournalMode Value) {
  // Indexed by the enum's ordinal, so the order must match TLumbraJournalMode: jmWal = 5 gives
  // "WAL".
  static const char* const kWords[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "OFF", "WAL"};
  // The Value <= jmWal check keeps kWords from being indexed past its six words; a larger value is
  // only stored.
  if (Value <= jmWal && Connected() && Value != JournalMode()) FDatabase->SetPragmaText("journal_mode", kWords[Value]);
  FJournalMode = Value;
}

TLumbraLockingMode TLumbraDatabaseOptions::LockingMode() const {
  if (!Connected()) return FLockingMode;
  // Any text but EXCLUSIVE, in any case, reads back as lmNormal.
  return UpperAscii(FDatabase->GetPragma("locking_mode")) == "EXCLUSIVE" ? lmExclusive : lmNormal;
}

void TLumbraDatabaseOptions::SetLockingMode(TLumbraLockingMode Value) {
  if (Connected() && Value != LockingMode())
    FDatabase->SetPragmaText("locking_mode", Value == lmExclusive ? "EXCLUSIVE" : "NORMAL");
  FLockingMode = Value;
}

std::string TLumbraDatabaseOptions::TemporaryStorageDir() const {
  return Connected() ? FDatabase->GetPragma("temp_store_directory") : FTemporaryStorageDir;
}

void TLumbraDatabaseOptions::SetTemporaryStorageDir(const std::string& Value) {
  // The unquoted Value is compared with the text read back, while the quoted literal is what is
  // sent.
  if (Connected() && Value != TemporaryStorageDir())
    FDatabase->SetPragmaText("temp_store_directory", QuoteLiteral(Value));
  FTemporaryStorageDir = Value;
}

// ---- Quote style ----

void TLumbraDatabaseOptions::SetQuoteStyle(TLumbraQuoteStyle Value) {
  FQuoteStyle = Value;
  switch (Value) {
    case qsDoubleQuote:
      FQuoteOpen = FQuoteClose = u'"';
      break;
    case qsBracket:
      FQuoteOpen = u'[';
      FQuoteClose = u']';
      break;
    case qsGraveQuote:
      FQuoteOpen = FQuoteClose = u'`';
      break;
    default:
      // qsNone and any value outside the listed styles give code 0 for both characters.
      FQuoteOpen = FQuoteClose = 0;
      break;
  }
}

}  // namespace lumbra
