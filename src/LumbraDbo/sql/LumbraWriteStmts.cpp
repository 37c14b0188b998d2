// LumbraWriteStmts.cpp — the row write statements of a dataset's SELECT: the
// INSERT and DELETE of each source table, prepared once per prepare of the
// SELECT; the UPDATE built per post from the changed fields; the binders that
// move a record's values into statement parameters; and Post, which writes
// one record inside the internal transaction.
//
// The append path (one bind per field, one step, one reset) is the
// product's headline: it allocates nothing, looks nothing up by
// name and converts only what the stored form needs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/engine/LumbraStmt_p.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/sql/LumbraSQLStmt.h"
#include "LumbraDbo/sqltext/LumbraConflictClauses.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraDbo/sqltext/LumbraWriteSql.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Utf.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

namespace {

// A failed bind is recorded and raised (level 3).
[[noreturn]] void BindFailed(const TLumbraRecordset& Recordset, int Rc) {
  Recordset.Database()->GetEngine().RaiseResult(Rc);
}

inline void Check(const TLumbraRecordset& Recordset, int Rc) {
  if (Rc != SQLITE_OK) [[unlikely]]
    BindFailed(Recordset, Rc);
}

template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// The day-based date-time of stored timestamp milliseconds (before
// 1899-12-30 the time of day counts away from zero).
using platform::TimeStampMSecsToDateTime;

// Texts: the record's text is already UTF-8, which is what SQLite stores, so
// it is bound as it is. The pool entry lives until the step that follows the
// bind, so SQLite need not copy it.
void BindAnsi(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const std::string_view t = r.GetAnsiString(r.FieldValuePtr(b, f));
  // An empty text has no data of its own; a null pointer would bind NULL.
  Check(r, sqlite3_bind_text(s, n, t.empty() ? "" : t.data(), static_cast<int>(t.size()), SQLITE_STATIC));
}
// In a database that stores its texts in UTF-16, an 8-bit text is handed to
// SQLite in UTF-16: converting it here costs less than SQLite's own
// conversion, which allocates a copy per value. The converted text lives in
// the slot's scratch buffer until the step that follows.
void BindAnsiAsUtf16(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const std::string_view t = r.GetAnsiString(r.FieldValuePtr(b, f));
  std::u16string& wide = r.TextScratch(f);
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so a scratch
  // buffer as long as the text in bytes always holds it; it only grows.
  if (wide.size() < t.size()) wide.resize(t.size());
  char16_t* out = wide.data();
  const auto* const begin = reinterpret_cast<const unsigned char*>(t.data());
  const auto* const end = begin + t.size();
  const auto* p = begin;
  while (p != end) {
    // Runs of ASCII need no decoding: each byte is widened as it is.
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
      out += 16;
      p += 16;
    }
#endif
    if (p == end) break;
    if (*p < 0x80) {
      *out++ = *p++;
      continue;
    }
    std::size_t i = static_cast<std::size_t>(p - begin);
    char32_t cp = platform::DecodeUtf8(t, i);
    p = begin + i;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
  }
  const auto bytes = static_cast<int>((out - wide.data()) * 2);
  Check(r, sqlite3_bind_text16(s, n, wide.data(), bytes, SQLITE_STATIC));
}
void BindWide(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const std::u16string_view t = r.GetWideString(r.FieldValuePtr(b, f));
  Check(r, sqlite3_bind_text16(s, n, t.empty() ? u"" : t.data(), static_cast<int>(t.size() * 2), SQLITE_STATIC));
}
void BindInt32(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_int(s, n, Load<std::int32_t>(r.FieldValuePtr(b, f))));
}
void BindInt64(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_int64(s, n, Load<std::int64_t>(r.FieldValuePtr(b, f))));
}
void BindDouble(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_double(s, n, Load<double>(r.FieldValuePtr(b, f))));
}
void BindBooleanInteger(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_int64(
               s, n, TLumbraDatabaseDataTypeOptions::BooleanToInteger(Load<std::int16_t>(r.FieldValuePtr(b, f)) != 0)));
}
void BindText(TLumbraRecordset& r, sqlite3_stmt* s, std::int32_t n, const std::string& Text) {
  Check(r, sqlite3_bind_text(s, n, Text.data(), static_cast<int>(Text.size()), SQLITE_TRANSIENT));
}
void BindBooleanText(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  BindText(r, s, n, r.DataTypeOptions().BooleanToText(Load<std::int16_t>(r.FieldValuePtr(b, f)) != 0));
}
void BindDateText(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  BindText(r, s, n, r.DataTypeOptions().DateToText(Load<std::int32_t>(r.FieldValuePtr(b, f))));
}
void BindTimeText(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  BindText(r, s, n, r.DataTypeOptions().TimeToText(Load<std::int32_t>(r.FieldValuePtr(b, f))));
}
void BindDateTimeText(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  BindText(r, s, n, r.DataTypeOptions().DateTimeToText(Load<double>(r.FieldValuePtr(b, f))));
}
void BindDateTimeJulian(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_double(s, n,
                               TLumbraDatabaseDataTypeOptions::DateTimeToJulian(
                                   TimeStampMSecsToDateTime(Load<double>(r.FieldValuePtr(b, f))))));
}
void BindDateTimeUnix(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_int64(s, n,
                              TLumbraDatabaseDataTypeOptions::DateTimeToUnix(
                                  TimeStampMSecsToDateTime(Load<double>(r.FieldValuePtr(b, f))))));
}
void BindDateTimeMac(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  Check(r, sqlite3_bind_int64(s, n,
                              TLumbraDatabaseDataTypeOptions::DateTimeToMac(
                                  TimeStampMSecsToDateTime(Load<double>(r.FieldValuePtr(b, f))))));
}
void BindBlob(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const platform::TMemoryStream* stream = r.GetMemoryStream(const_cast<std::uint8_t*>(b), f);
  if (!stream) {
    Check(r, sqlite3_bind_null(s, n));
    return;
  }
  // An empty stream has no data: SQLite binds that as NULL.
  Check(r, sqlite3_bind_blob(s, n, stream->Size() > 0 ? stream->Memory() : nullptr, static_cast<int>(stream->Size()),
                             SQLITE_STATIC));
}

// A column declared without a type keeps a value as it was given, as SQLite
// does: a text given to its field (ffText) goes in as TEXT, so that other
// programs read the text and not its bytes as a blob (in a UTF-16 file they
// would read them as other characters). Bytes that are not a text SQLite
// could hold unchanged (invalid UTF-8, a zero byte) stay a blob.
void BindUntypedBlob(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const std::uint8_t* value = r.FieldValuePtr(b, f);
  const platform::TMemoryStream* stream = r.MemoryStreamOf(value);
  if (stream && stream->Size() > 0 && TLumbraRecordset::IsFieldText(value)) {
    const std::string_view text(reinterpret_cast<const char*>(stream->Memory()), static_cast<std::size_t>(stream->Size()));
    if (text.find('\0') == std::string_view::npos && platform::IsValidUtf8(text)) {
      Check(r, sqlite3_bind_text(s, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
      return;
    }
  }
  BindBlob(r, b, f, s, n);
}

// Memos are texts: a memo's stream holds UTF-8 (an 8-bit text), a wide
// memo's UTF-16 code units; SQLite keeps them as TEXT. Empty or null: NULL.
void BindMemo(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const platform::TMemoryStream* stream = r.GetMemoryStream(const_cast<std::uint8_t*>(b), f);
  if (!stream || stream->Size() == 0) {
    Check(r, sqlite3_bind_null(s, n));
    return;
  }
  Check(r, sqlite3_bind_text(s, n, reinterpret_cast<const char*>(stream->Memory()), static_cast<int>(stream->Size()),
                             SQLITE_STATIC));
}
void BindWideMemo(TLumbraRecordset& r, const std::uint8_t* b, std::int32_t f, sqlite3_stmt* s, std::int32_t n) {
  const platform::TMemoryStream* stream = r.GetMemoryStream(const_cast<std::uint8_t*>(b), f);
  const int bytes = stream ? static_cast<int>(stream->Size() & ~std::int64_t{1}) : 0;  // whole code units
  if (bytes == 0) {
    Check(r, sqlite3_bind_null(s, n));
    return;
  }
  Check(r, sqlite3_bind_text16(s, n, stream->Memory(), bytes, SQLITE_STATIC));
}

TLumbraBufferToSqliteValue BinderFor(TFieldType Type, const TLumbraDatabaseDataTypeOptions& o, bool Utf16Database) {
  // The slot kinds whose binder follows from the slot alone.
  switch (SlotKindOf(Type)) {
    case skAnsiText:
      return Utf16Database ? &BindAnsiAsUtf16 : &BindAnsi;
    case skBlob:
      return Type == ftMemo || Type == ftFmtMemo ? &BindMemo : Type == ftWideMemo ? &BindWideMemo : &BindBlob;
    default:
      break;
  }
  switch (Type) {
    case ftWideString:
      return &BindWide;
    case ftSmallint:
    case ftInteger:
    case ftWord:
      return &BindInt32;
    case ftBoolean:
      return o.BooleanStorage() == asInteger ? &BindBooleanInteger : &BindBooleanText;
    case ftFloat:
    case ftCurrency:
      return &BindDouble;
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
      return &BindInt64;
    case ftDate:
      return o.DateStorage() == asInteger ? &BindInt32 : &BindDateText;
    case ftTime:
      return o.TimeStorage() == asInteger ? &BindInt32 : &BindTimeText;
    case ftDateTime:
      switch (o.DateTimeStorage()) {
        case dtsDateTime:
          return &BindDouble;
        case dtsJulian:
          return &BindDateTimeJulian;
        case dtsText:
          return &BindDateTimeText;
        case dtsUnix:
          return &BindDateTimeUnix;
        case dtsMac:
          return &BindDateTimeMac;
      }
      return &BindDouble;
    default:
      return nullptr;  // the parameter keeps NULL
  }
}

// What the pre-update hook watches during one write step of a table
// definition: the rows deleted from its table, and the database the step
// writes its own row to (SQLite names the table alone in the statement, so
// the database is told by the write itself).
struct TReplaceWatch {
  TLumbraEngine* Engine;
  const std::string* Table;
  std::int64_t UpdatedRowId;  // NoRowId for an INSERT
  std::vector<std::pair<const char*, std::int64_t>>* Deletions;
  const char* WrittenDatabase = nullptr;
  bool Lost = false;  // a deletion could not be kept
};

void WatchPreUpdate(void* UserData, sqlite3* Db, int Op, const char* DatabaseName, const char* TableName,
                    long long OldRowId, long long NewRowId) {
  auto& watch = *static_cast<TReplaceWatch*>(UserData);
  // The application's own hook sees every change, as it would without the watch.
  if (const TLumbraPreUpdateHook own = watch.Engine->PreUpdateHook())
    own(watch.Engine->PreUpdateHookData(), Db, Op, DatabaseName, TableName, OldRowId, NewRowId);
  if (!TableName || !DatabaseName || !SchemaSameName(TableName, *watch.Table)) return;
  if (Op == SQLITE_DELETE) {
    if (OldRowId == watch.UpdatedRowId) return;  // the row being written is not lost
    try {
      watch.Deletions->emplace_back(DatabaseName, OldRowId);
    } catch (...) {
      watch.Lost = true;  // nothing may leave a callback of SQLite's
    }
  } else if (!watch.WrittenDatabase && (watch.UpdatedRowId == TLumbraRecordset::NoRowId
                                            ? Op == SQLITE_INSERT
                                            : Op == SQLITE_UPDATE && OldRowId == watch.UpdatedRowId)) {
    watch.WrittenDatabase = DatabaseName;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Table definitions

int TLumbraSelectStmtTableDef::StepWatched(sqlite3_stmt* Stmt, std::int64_t UpdatedRowId) {
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  sqlite3* connection = engine.ConnectionHandle();
  FWatchedDeletions.clear();
  TReplaceWatch watch{&engine, &FTableName, UpdatedRowId, &FWatchedDeletions};
  sqlite3_preupdate_hook(connection, &WatchPreUpdate, &watch);
  const int rc = sqlite3_step(Stmt);
  sqlite3_preupdate_hook(connection, engine.PreUpdateHook(), engine.PreUpdateHookData());
  // A failed step deleted nothing that stays deleted: its statement's
  // changes are undone, and the post that stepped it fails.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK) return rc;
  if (watch.Lost) throw std::bad_alloc();  // the post fails, rather than show rows that are gone
  bool replaced = false;
  for (const auto& [database, rowid] : FWatchedDeletions) {
    if (!watch.WrittenDatabase || std::strcmp(database, watch.WrittenDatabase) != 0) continue;
    FReplacedRowIds.push_back(rowid);
    replaced = true;
  }
  if (replaced) stmt->NoteReplacedRows();
  return rc;
}

void TLumbraSelectStmtTableDef::PrepareInsertDeleteSQLStmts() {
  UnprepareSQLStmts();
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  // The table as one double-quoted identifier: a table of an attached
  // database ("alias.name") names no table here, so its rows are read-only.
  const std::string table = QuoteIdentifier(TableFullName());
  std::vector<std::string> columns;
  FInsertBinders.clear();
  FInsertAlternates.clear();
  FRowIdUnknown.clear();
  for (int k = 0; k < FFieldDefs.Count(); ++k) {
    TLumbraSelectStmtFieldDef* field = FFieldDefs.Items(k);
    if (field->Generated()) continue;  // SQLite computes it
    if (field->AutoInc() && field->IsRowId() < 0) FRowIdUnknown.push_back(field);
    // A column named twice would take the value of its last field, a null
    // one included: a value set in another field of it would be lost.
    const auto same = std::find(columns.begin(), columns.end(), field->QuotedName());
    if (same != columns.end()) {
      FInsertAlternates.push_back(
          {static_cast<std::int32_t>(same - columns.begin()) + 1, {field->RecordFieldIndex(), field->BindValue}});
      continue;
    }
    columns.push_back(field->QuotedName());
    FInsertBinders.push_back({field->RecordFieldIndex(), field->BindValue});
  }
  FInsertStmtText = InsertSql(table, columns, stmt->Dataset() ? stmt->Dataset()->InsertConflict() : icNone);
  FDeleteStmtText = DeleteRowSql(table, FRowIdName);
  try {
    engine.PrepareStmt(FInsertStmt.Slot(), FInsertStmtText, kSilentAbort);
    FAvailableOperations.Include(aoInsert);
    engine.PrepareStmt(FDeleteStmt.Slot(), FDeleteStmtText, kSilentAbort);
    FAvailableOperations.Include(aoDelete);
    FAvailableOperations.Include(aoUpdate);
  } catch (const std::bad_alloc&) {
    throw;  // not refused by SQLite: the table must not pass for read-only
  } catch (...) {
    // A refused statement: the operations gained so far stay.
  }
}

// Binds every parameter of the INSERT, so that no value of the previous row
// can stay bound and the statement needs no clearing between rows.
void TLumbraSelectStmtTableDef::BindRecord(TLumbraRecordset& Recordset, const std::uint8_t* RecordBuffer,
                                           sqlite3_stmt* Stmt) {
  int n = 0;
  for (const auto& b : FInsertBinders) {
    ++n;
    const std::uint8_t* value = Recordset.FieldValuePtr(RecordBuffer, b.RecordFieldIndex);
    if (TLumbraRecordset::IsFieldNull(value) || !b.BindValue) {
      sqlite3_bind_null(Stmt, n);
    } else {
      b.BindValue(Recordset, RecordBuffer, b.RecordFieldIndex, Stmt, n);
    }
  }
  // A column shown twice: the first of its fields that holds a value.
  for (const auto& a : FInsertAlternates) {
    const TInsertBinder& first = FInsertBinders[static_cast<std::size_t>(a.Parameter - 1)];
    const std::uint8_t* value = Recordset.FieldValuePtr(RecordBuffer, a.Binder.RecordFieldIndex);
    if (!a.Binder.BindValue || TLumbraRecordset::IsFieldNull(value)) continue;
    if (first.BindValue &&
        !TLumbraRecordset::IsFieldNull(Recordset.FieldValuePtr(RecordBuffer, first.RecordFieldIndex)))
      continue;
    if (std::any_of(FInsertAlternates.begin(), FInsertAlternates.end(), [&](const TInsertAlternate& Earlier) {
          return &Earlier < &a && Earlier.Parameter == a.Parameter && Earlier.Binder.BindValue &&
                 !TLumbraRecordset::IsFieldNull(Recordset.FieldValuePtr(RecordBuffer, Earlier.Binder.RecordFieldIndex));
        }))
      continue;
    a.Binder.BindValue(Recordset, RecordBuffer, a.Binder.RecordFieldIndex, Stmt, a.Parameter);
  }
}

bool TLumbraSelectStmtTableDef::PostInsert(const std::uint8_t* RecordBuffer) {
  if (!FAvailableOperations.Contains(aoInsert)) return false;
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  TLumbraRecordset& recordset = stmt->Dataset()->Recordset();
  TLumbraStmtReset reset(FInsertStmt);
  BindRecord(recordset, RecordBuffer, FInsertStmt);
  const int rc = FWatchInsert ? StepWatched(FInsertStmt, TLumbraRecordset::NoRowId) : sqlite3_step(FInsertStmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK) {
    // The step's reason is kept for the caller; the failure itself ends the
    // post silently (the dataset reports its own message).
    stmt->NoteSqliteFailure(rc, sqlite3_errmsg(engine.ConnectionHandle()));
    engine.CheckResult(rc, kSilentAbort);
  }
  FLastInsertedRowId = engine.GetLastInsertRowId();
  if (!FRowIdUnknown.empty()) [[unlikely]]
    LearnRowIdColumns(RecordBuffer, FLastInsertedRowId);
  return true;
}

bool TLumbraSelectStmtTableDef::PostUpdate(std::int64_t RowId, const std::uint8_t* RecordBuffer) {
  if (!FAvailableOperations.Contains(aoUpdate)) return false;
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  TLumbraRecordset& recordset = stmt->Dataset()->Recordset();
  std::string set;
  for (int k = 0; k < FFieldDefs.Count(); ++k) {
    const TLumbraSelectStmtFieldDef* field = FFieldDefs.Items(k);
    if (!field->Generated() &&
        TLumbraRecordset::IsFieldChanged(recordset.FieldValuePtr(RecordBuffer, field->RecordFieldIndex())))
      set += field->FieldUpdateStmt();
  }
  if (set.empty()) return false;
  FUpdateStmtText = UpdateSql(QuoteIdentifier(TableFullName()), set, FRowIdName);
  engine.PrepareStmt(FUpdateStmt.Slot(), FUpdateStmtText, kRaise);
  TLumbraStmtFinalizer finalize(FUpdateStmt.Slot());  // prepared for this row only
  int n = 0;
  for (int k = 0; k < FFieldDefs.Count(); ++k) {
    const TLumbraSelectStmtFieldDef* field = FFieldDefs.Items(k);
    const std::uint8_t* value = recordset.FieldValuePtr(RecordBuffer, field->RecordFieldIndex());
    if (field->Generated() || !TLumbraRecordset::IsFieldChanged(value)) continue;
    ++n;
    if (TLumbraRecordset::IsFieldNull(value))
      sqlite3_bind_null(FUpdateStmt, n);
    else if (field->BindValue)
      field->BindValue(recordset, RecordBuffer, field->RecordFieldIndex(), FUpdateStmt, n);
  }
  engine.CheckResult(sqlite3_bind_int64(FUpdateStmt, n + 1, RowId), kRaise);
  const int rc = FWatchUpdate ? StepWatched(FUpdateStmt, RowId) : sqlite3_step(FUpdateStmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK) {
    stmt->NoteSqliteFailure(rc, sqlite3_errmsg(engine.ConnectionHandle()));
    engine.CheckResult(rc, kRaiseOnly);
  }
  return true;
}

bool TLumbraSelectStmtTableDef::PostDelete(std::int64_t RowId, const std::uint8_t*) {
  if (!FAvailableOperations.Contains(aoDelete)) return false;
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  TLumbraStmtReset reset(FDeleteStmt);
  engine.CheckResult(sqlite3_bind_int64(FDeleteStmt, 1, RowId), kRaise);
  const int rc = sqlite3_step(FDeleteStmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK) {
    stmt->NoteSqliteFailure(rc, sqlite3_errmsg(engine.ConnectionHandle()));
    engine.CheckResult(rc, kRecord);  // logged; the post goes on to its changed-rows check
  }
  return true;
}

std::int64_t TLumbraSelectStmtTableDef::RowIdAfterUpdate(std::int64_t OldRowId, std::int64_t NewRowId) {
  if (OldRowId == NewRowId) return OldRowId;
  TLumbraEngine& engine = FTableDefs->SQLStmt()->Database()->GetEngine();
  sqlite3_stmt* check = nullptr;
  TLumbraStmtFinalizer finalize(check);
  engine.PrepareStmt(check, RowCheckSql(QuoteIdentifier(TableFullName()), FRowIdName, {}), kRaise);
  const auto exists = [&](std::int64_t RowId) {
    engine.CheckResult(sqlite3_reset(check), kRaise);
    engine.CheckResult(sqlite3_bind_int64(check, 1, RowId), kRaise);
    const int rc = sqlite3_step(check);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) engine.CheckResult(rc, kRaise);
    return rc == SQLITE_ROW;
  };
  return !exists(OldRowId) && exists(NewRowId) ? NewRowId : OldRowId;
}

void TLumbraSelectStmtTableDef::LearnRowIdColumns(const std::uint8_t* RecordBuffer, std::int64_t RowId) {
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  const TLumbraRecordset& recordset = stmt->Dataset()->Recordset();
  for (std::size_t i = 0; i < FRowIdUnknown.size();) {
    TLumbraSelectStmtFieldDef& field = *FRowIdUnknown[i];
    if (!TLumbraRecordset::IsFieldNull(recordset.FieldValuePtr(RecordBuffer, field.RecordFieldIndex()))) {
      ++i;
      continue;
    }
    sqlite3_stmt* check = nullptr;
    TLumbraStmtFinalizer finalize(check);
    engine.PrepareStmt(check, RowCheckSql(QuoteIdentifier(TableFullName()), FRowIdName, {field.QuotedName()}), kRaise);
    engine.CheckResult(sqlite3_bind_int64(check, 1, RowId), kRaise);
    engine.CheckResult(sqlite3_bind_int64(check, 2, RowId), kRaise);
    const int rc = sqlite3_step(check);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) engine.CheckResult(rc, kRaise);
    field.SetIsRowId(rc == SQLITE_ROW);
    FRowIdUnknown.erase(FRowIdUnknown.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool TLumbraSelectStmtTableDef::PostInFile(TLumbraPostType PostType, std::int64_t RowId,
                                           const std::uint8_t* RecordBuffer) {
  TLumbraSelectStmt* stmt = FTableDefs->SQLStmt();
  TLumbraEngine& engine = stmt->Database()->GetEngine();
  TLumbraRecordset& recordset = stmt->Dataset()->Recordset();
  std::vector<std::string> columns;
  std::vector<const TLumbraSelectStmtFieldDef*> changed;
  for (int k = 0; k < FFieldDefs.Count() && PostType != ptDelete; ++k) {
    const TLumbraSelectStmtFieldDef* field = FFieldDefs.Items(k);
    const std::uint8_t* value = recordset.FieldValuePtr(RecordBuffer, field->RecordFieldIndex());
    // A null written by an insert can come back as a value SQLite gave (the
    // rowid of an INTEGER PRIMARY KEY, a trigger's): only values are checked.
    if (field->Generated() || (PostType == ptUpdate ? !TLumbraRecordset::IsFieldChanged(value)
                                                    : TLumbraRecordset::IsFieldNull(value) || !field->BindValue))
      continue;
    // A column shown twice holds what was written: the first value of an
    // insert, the last of an update.
    const auto same = std::find(columns.begin(), columns.end(), field->QuotedName());
    if (same != columns.end()) {
      if (PostType == ptUpdate) changed[static_cast<std::size_t>(same - columns.begin())] = field;
      continue;
    }
    columns.push_back(field->QuotedName());
    changed.push_back(field);
  }
  sqlite3_stmt* check = nullptr;
  TLumbraStmtFinalizer finalize(check);
  if (!engine.PrepareStmt(check, RowCheckSql(QuoteIdentifier(TableFullName()), FRowIdName, columns), kRecord))
    return false;
  sqlite3_bind_int64(check, 1, RowId);
  int n = 1;
  for (const TLumbraSelectStmtFieldDef* field : changed) {
    ++n;
    const std::uint8_t* value = recordset.FieldValuePtr(RecordBuffer, field->RecordFieldIndex());
    if (TLumbraRecordset::IsFieldNull(value) || !field->BindValue)
      sqlite3_bind_null(check, n);
    else
      field->BindValue(recordset, RecordBuffer, field->RecordFieldIndex(), check, n);
  }
  const int rc = sqlite3_step(check);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
  return (rc == SQLITE_ROW) == (PostType != ptDelete);
}

// ---------------------------------------------------------------------------
// The statement

void TLumbraSelectStmt::AssignBindValues() {
  const TLumbraDatabaseDataTypeOptions& options = FDatabase->DatatypeOptions();
  // Texts are bound in the form the database stores (its encoding is fixed
  // when the file is created), so that SQLite need not convert them.
  const bool utf16 = FDatabase->Connected() && FDatabase->GetPragma("encoding").rfind("UTF-16", 0) == 0;
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    TLumbraSelectStmtFieldDef* field = FFieldDefs.Items(i);
    field->BindValue = field->DataType() == ftBlob && field->NativeDataType().empty()
                           ? &BindUntypedBlob
                           : BinderFor(field->DataType(), options, utf16);
  }
}

void TLumbraSelectStmt::PrepareWriteStmts() {
  FAvailableOperations.Include(aoInsert).Include(aoUpdate).Include(aoDelete);
  for (int i = 0; i < FTableDefs.Count(); ++i) {
    TLumbraSelectStmtTableDef* table = FTableDefs.Items(i);
    if (!table->Writable()) continue;  // read-only columns only: never written
    table->PrepareInsertDeleteSQLStmts();
    // A key clash of this table deletes rows: its writes are watched, so
    // that the records of those rows can leave the cache. Only where a
    // record holds the rowid of this definition, and only with a library
    // that has the pre-update hook (without it such records stay until the
    // next read). An INSERT naming a refusing conflict verb deletes nothing.
    if (sqlite3_preupdate_hook && i < FPrimaryKeyCount && DeclaresReplaceOnKeyConflict(table->Sql()))
      table->SetReplaceWatch(!FDataset || FDataset->InsertConflict() == icNone, true);
    for (TLumbraAvailableOperation op : {aoInsert, aoUpdate, aoDelete})
      if (!table->AvailableOperations().Contains(op)) FAvailableOperations.Exclude(op);
  }
}

void TLumbraSelectStmt::DiscardReplacedRows() {
  for (int i = 0; i < FTableDefs.Count(); ++i) FTableDefs.Items(i)->ClearReplacedRowIds();
  FReplacedRowsPending = false;
}

void TLumbraSelectStmt::NoteSqliteFailure(int Code, const char* Message) {
  FLastSqliteCode = Code;
  FLastSqliteMessage = Message ? Message : "";
}

bool TLumbraSelectStmt::PostInFile(TLumbraPostType PostType, const std::uint8_t* RecordBuffer) {
  const int rowids = FDataset->Recordset().RowidTablesCount();
  bool checked = false;
  for (int i = 0; i < FTableDefs.Count(); ++i) {
    TLumbraSelectStmtTableDef* table = FTableDefs.Items(i);
    if (!table->Writable()) continue;
    std::int64_t rowid;
    if (PostType == ptInsert) {
      if (!table->AvailableOperations().Contains(aoInsert)) continue;
      rowid = i < rowids ? TLumbraRecordset::GetRowId(RecordBuffer, i) : table->LastInsertedRowId();
    } else {
      if (i >= rowids) continue;
      rowid = TLumbraRecordset::GetRowId(RecordBuffer, i);
      if (rowid == TLumbraRecordset::NoRowId) continue;
    }
    if (!table->PostInFile(PostType, rowid, RecordBuffer)) return false;
    checked = true;
  }
  return checked;
}

void TLumbraSelectStmt::NoteMovedRowId(TLumbraSelectStmtTableDef& Table, int Index, const std::uint8_t* RecordBuffer,
                                       std::vector<TMovedRowId>& Moved) {
  TLumbraRecordset& recordset = FDataset->Recordset();
  for (int k = 0; k < FAutoIncFieldDefs.Count(); ++k) {
    const TLumbraSelectStmtFieldDef* field = FAutoIncFieldDefs.Items(k);
    if (!field->FieldDefs() || field->FieldDefs()->TableDef() != &Table || field->RecordFieldIndex() < 0 ||
        field->RecordFieldIndex() >= recordset.FieldsCount())
      continue;
    const std::uint8_t* value = recordset.FieldValuePtr(RecordBuffer, field->RecordFieldIndex());
    if (!TLumbraRecordset::IsFieldChanged(value) || TLumbraRecordset::IsFieldNull(value)) continue;
    std::int64_t key;
    if (SlotKindOf(recordset.SlotType(field->RecordFieldIndex())) == skValue64)
      std::memcpy(&key, value, 8);
    else
      key = [&] {
        std::int32_t v;
        std::memcpy(&v, value, 4);
        return std::int64_t{v};
      }();
    const std::int64_t old = TLumbraRecordset::GetRowId(RecordBuffer, Index);
    const std::int64_t now = Table.RowIdAfterUpdate(old, key);
    if (now != old) Moved.push_back({Index, old, now});
    return;
  }
}

void TLumbraSelectStmt::Post(TLumbraPostType PostType, std::uint8_t* RecordBuffer) {
  TLumbraEngine& engine = FDatabase->GetEngine();
  TLumbraTransaction& transaction = engine.Transaction();
  FLastSqliteCode = 0;
  FLastSqliteMessage.clear();
  const int rowids = FDataset->Recordset().RowidTablesCount();
  // Rows an update gave a new rowid (a changed INTEGER PRIMARY KEY): the
  // record follows its row once the post stands, else keeps the old one.
  std::vector<TMovedRowId> moved;
  transaction.StartInternalTransaction();
  try {
    bool ran = false;
    bool rowless = false;  // a definition had no row of the record to write
    for (int i = 0; i < FTableDefs.Count(); ++i) {
      TLumbraSelectStmtTableDef* table = FTableDefs.Items(i);
      // A row is found again only by its own rowid: a definition without
      // one is not written.
      if (!table->Writable() || (PostType != ptInsert && i >= rowids)) continue;
      if (PostType != ptInsert && TLumbraRecordset::GetRowId(RecordBuffer, i) == TLumbraRecordset::NoRowId) {
        // The record has no row of this table (an outer join's missing
        // side): nothing to delete, and a changed value has no row to go to.
        bool changed = false;
        const TLumbraSelectStmtFieldDefs& fields = table->FieldDefs();
        for (int k = 0; k < fields.Count() && PostType == ptUpdate; ++k)
          changed = changed || TLumbraRecordset::IsFieldChanged(FDataset->Recordset().FieldValuePtr(
                                   RecordBuffer, fields.Items(k)->RecordFieldIndex()));
        if (changed)
          FDatabase->DatabaseError().ReportErrorFmt("%s", {std::string(LumbraMsg(msgErrorPostingRecord))}, kRaise,
                                                    FDatabase, 19);
        rowless = true;
        continue;
      }
      switch (PostType) {
        case ptInsert:
          if (table->PostInsert(RecordBuffer)) {
            ran = true;
            if (i < rowids) TLumbraRecordset::SetRowId(RecordBuffer, i, table->LastInsertedRowId());
          }
          break;
        case ptUpdate:
          if (table->PostUpdate(TLumbraRecordset::GetRowId(RecordBuffer, i), RecordBuffer)) {
            ran = true;
            NoteMovedRowId(*table, i, RecordBuffer, moved);
          }
          break;
        case ptDelete:
          ran = table->PostDelete(TLumbraRecordset::GetRowId(RecordBuffer, i), RecordBuffer) || ran;
          break;
      }
    }
    // A delete of a record that has no row in any of its tables (only the
    // missing side of an outer join) deletes nothing: not a success, or the
    // record would leave the dataset and come back at the next open.
    if (PostType == ptDelete && !ran && rowless)
      FDatabase->DatabaseError().ReportErrorFmt("%s", {std::string(LumbraMsg(msgErrorPostingRecord))}, kRaise,
                                                FDatabase, 19);
    for (const TMovedRowId& m : moved) TLumbraRecordset::SetRowId(RecordBuffer, m.Table, m.New);
    // A post that ran no statement (an edit that changed nothing) has nothing
    // to check: the count would be an earlier statement's.
    if (!ran || engine.GetChangesCount() != 0) {
      try {
        transaction.CommitInternalTransaction();
      } catch (...) {
        // A refused commit keeps the transaction (it is rolled back below);
        // one that ended it may still have put the row in the file, and a
        // post reported as failed would then be written again.
        if (!ran || !transaction.InternalTransaction() || !engine.GetAutoCommit() ||
            !PostInFile(PostType, RecordBuffer))
          throw;
        transaction.RollbackInternalTransaction();  // only counts the ended transaction down
      }
      return;
    }
    std::string msg = std::string(LumbraMsg(msgErrorPostingRecord)) + " : ";
    for (int i = 0; i < FTableDefs.Count(); ++i) {
      const TLumbraSelectStmtTableDef* table = FTableDefs.Items(i);
      const std::string& text = PostType == ptInsert   ? table->InsertStmtText()
                                : PostType == ptUpdate ? table->UpdateStmtText()
                                                       : table->DeleteStmtText();
      msg += "\"" + text + "\" ";
    }
    FDatabase->DatabaseError().ReportErrorFmt("%s", {msg}, kRaise, FDatabase, 19);
  } catch (...) {
    // The row's own transaction ends here, also when its commit was refused
    // (the file is busy): a row reported as failed must not stay pending in
    // SQLite to be committed by whatever comes next. When SQLite has rolled
    // it back itself (a full disk), only the count is put back in step.
    try {
      transaction.RollbackInternalTransaction();
    } catch (...) {
      // The row's own error is the one passed on.
    }
    // A failed post takes no record out of the cache: the rows a clash
    // deleted came back with the rollback, and a moved row is where it was.
    if (FReplacedRowsPending) DiscardReplacedRows();
    for (const TMovedRowId& m : moved) TLumbraRecordset::SetRowId(RecordBuffer, m.Table, m.Old);
    throw;
  }
}

}  // namespace lumbra
