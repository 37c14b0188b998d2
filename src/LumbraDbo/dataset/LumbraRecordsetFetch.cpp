// LumbraRecordsetFetch.cpp — filling the record cache: the readers that
// store one column value in a slot by its type and the storage options,
// opening (one SELECT copied row by row) and closing.
#include <algorithm>
#include <cmath>
#include <new>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/engine/LumbraStmt_p.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

constexpr double kMSecsPerDay = platform::MSecsPerDay;

void Store64(std::uint8_t* p, std::int64_t v) { std::memcpy(p, &v, 8); }
void StoreDouble(std::uint8_t* p, double v) { std::memcpy(p, &v, 8); }
void Store32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void Store16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, 2); }

std::string_view ColumnText(sqlite3_stmt* s, int c) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
  if (!t) return {};
  return std::string_view(t, static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
}

std::string_view ColumnBytes(sqlite3_stmt* s, int c) {
  const void* b = sqlite3_column_blob(s, c);
  const int n = sqlite3_column_bytes(s, c);
  if (!b || n <= 0) return {};
  return std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(n));
}

// A day-based date-time as timestamp milliseconds.
double TimestampFromDateTime(double V) {
  const std::int64_t L = std::llround(V * kMSecsPerDay);
  const std::int64_t D = 693594 + L / 86400000;
  const std::int64_t T = (L < 0 ? -L : L) % 86400000;
  return static_cast<double>(D) * kMSecsPerDay + static_cast<double>(T);
}

// Whether a text holds a number, as SQLite's numeric affinity reads one:
// blanks, a sign, digits with an optional point (or a point and digits), an
// optional exponent, blanks; nothing else.
bool IsNumberText(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  auto blank = [&](std::size_t k) { return k < n && (t[k] == ' ' || (t[k] >= '\t' && t[k] <= '\r')); };
  auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
  while (blank(i)) ++i;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false;
  while (digit(i)) ++i, digits = true;
  if (i < n && t[i] == '.') {
    ++i;
    while (digit(i)) ++i, digits = true;
  }
  if (!digits) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  while (blank(i)) ++i;
  return i == n;
}

// A text or blob value in a numeric field: a number converts as SQLite's
// CAST converts it; anything else is no number, and the slot stays null.
bool IsNumberValue(sqlite3_stmt* s, int c) {
  // A text as UTF-8 whatever the database's encoding; a blob as its bytes.
  const auto* t = sqlite3_column_type(s, c) == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(s, c))
                                                           : static_cast<const char*>(sqlite3_column_blob(s, c));
  return t && IsNumberText(std::string_view(t, static_cast<std::size_t>(sqlite3_column_bytes(s, c))));
}

// The integer of a value for an integer field; false (the slot made null)
// for a text that is no number. A real with a fraction, or beyond the
// 64-bit range, does not fit.
bool IntegerValue(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c, TFieldType Type, std::int64_t& Value) {
  switch (r.FetchColumnType()) {
    case SQLITE_INTEGER:
      Value = sqlite3_value_int64(r.FetchValue());
      return true;
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(r.FetchValue());
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
        r.ValueDoesNotFit(s, c, Type);
      Value = static_cast<std::int64_t>(d);
      return true;
    }
    default:
      if (!IsNumberValue(s, c)) {
        TLumbraRecordset::SetFieldNull(p, true);
        return false;
      }
      Value = sqlite3_column_int64(s, c);
      return true;
  }
}

// ---- Readers: each stores one column value at a slot's value address ----

void ReadInt64(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  std::int64_t v;
  if (IntegerValue(r, p, s, c, ftLargeint, v)) Store64(p, v);
}
void ReadInt32(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  std::int64_t v;
  if (!IntegerValue(r, p, s, c, ftInteger, v)) return;
  if (v < INT32_MIN || v > INT32_MAX) r.ValueDoesNotFit(s, c, ftInteger);
  Store32(p, static_cast<std::int32_t>(v));
}
void ReadSmallint(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  std::int64_t v;
  if (!IntegerValue(r, p, s, c, ftSmallint, v)) return;
  if (v < INT16_MIN || v > INT16_MAX) r.ValueDoesNotFit(s, c, ftSmallint);
  Store32(p, static_cast<std::int32_t>(v));
}
void ReadWord(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  std::int64_t v;
  if (!IntegerValue(r, p, s, c, ftWord, v)) return;
  if (v < 0 || v > UINT16_MAX) r.ValueDoesNotFit(s, c, ftWord);
  Store32(p, static_cast<std::int32_t>(v));
}
void ReadDouble(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  const int type = r.FetchColumnType();
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
    StoreDouble(p, sqlite3_value_double(r.FetchValue()));
    return;
  }
  if (!IsNumberValue(s, c)) {
    TLumbraRecordset::SetFieldNull(p, true);
    return;
  }
  StoreDouble(p, sqlite3_column_double(s, c));
}
void ReadNothing(TLumbraRecordset&, std::uint8_t*, sqlite3_stmt*, int) {}

void ReadBooleanInteger(TLumbraRecordset&, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store16(p, sqlite3_column_int(s, c) != 0 ? -1 : 0);
}
void ReadBooleanText(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store16(p, r.DataTypeOptions().TextToBoolean(std::string(ColumnText(s, c))) ? -1 : 0);
}
void ReadDateText(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store32(p, r.DataTypeOptions().TextToDate(std::string(ColumnText(s, c))));
}
void ReadTimeText(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store32(p, r.DataTypeOptions().TextToTime(std::string(ColumnText(s, c))));
}
void ReadDateTimeJulian(TLumbraRecordset&, std::uint8_t* p, sqlite3_stmt* s, int c) {
  StoreDouble(p, TimestampFromDateTime(TLumbraDatabaseDataTypeOptions::JulianToDateTime(sqlite3_column_double(s, c))));
}
void ReadDateTimeText(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  StoreDouble(p, r.DataTypeOptions().TextToDateTime(std::string(ColumnText(s, c))));
}
void ReadDateTimeUnix(TLumbraRecordset&, std::uint8_t* p, sqlite3_stmt* s, int c) {
  StoreDouble(p, TimestampFromDateTime(TLumbraDatabaseDataTypeOptions::UnixToDateTime(sqlite3_column_int64(s, c))));
}
void ReadDateTimeMac(TLumbraRecordset&, std::uint8_t* p, sqlite3_stmt* s, int c) {
  StoreDouble(p, TimestampFromDateTime(TLumbraDatabaseDataTypeOptions::MacToDateTime(sqlite3_column_int64(s, c))));
}
void ReadAnsiText(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store32(p, r.AddAnsiString(ColumnText(s, c)));
}
void ReadAnsiRaw(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store32(p, r.AddAnsiString(ColumnBytes(s, c)));
}
void ReadWideText(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  // The length from SQLite: a zero character is part of the value.
  const auto* t = static_cast<const char16_t*>(sqlite3_column_text16(s, c));
  const auto units = static_cast<std::size_t>(sqlite3_column_bytes16(s, c)) / 2;
  Store32(p, r.AddWideString(t ? std::u16string_view(t, units) : std::u16string_view()));
}
void ReadWideRaw(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  Store32(p, r.AddWideString(platform::Utf8ToUtf16(ColumnBytes(s, c))));
}
void ReadBlob(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  const int n = sqlite3_column_bytes(s, c);
  if (n <= 0) {
    TLumbraRecordset::SetFieldNull(p, true);  // a zero-length blob reads as null
    return;
  }
  Store32(p, r.AddMemoryStream(sqlite3_column_blob(s, c), n));
}

// A memo holds UTF-8 (it is written back as UTF-8 text): a text is read as
// such whatever the file's encoding; a blob keeps its bytes. Empty: null.
void ReadMemo(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  if (r.FetchColumnType() == SQLITE_BLOB) return ReadBlob(r, p, s, c);
  const std::string_view t = ColumnText(s, c);
  if (t.empty()) {
    TLumbraRecordset::SetFieldNull(p, true);
    return;
  }
  Store32(p, r.AddMemoryStream(t.data(), static_cast<int>(t.size())));
}

// A wide memo holds UTF-16 code units: a text (or number) is read as such;
// a blob keeps its bytes. Empty: null, as for every blob type.
void ReadWideMemo(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  if (r.FetchColumnType() == SQLITE_BLOB) return ReadBlob(r, p, s, c);
  const void* t = sqlite3_column_text16(s, c);
  const int n = sqlite3_column_bytes16(s, c);
  if (n <= 0) {
    TLumbraRecordset::SetFieldNull(p, true);
    return;
  }
  Store32(p, r.AddMemoryStream(t, n));
}
void ReadWideMemoRaw(TLumbraRecordset& r, std::uint8_t* p, sqlite3_stmt* s, int c) {
  const std::u16string t = platform::Utf8ToUtf16(ColumnBytes(s, c));
  if (t.empty()) {
    TLumbraRecordset::SetFieldNull(p, true);
    return;
  }
  Store32(p, r.AddMemoryStream(t.data(), static_cast<int>(t.size() * 2)));
}

TLumbraSqliteValueToBuffer ReaderFor(TFieldType t, const TLumbraDatabaseDataTypeOptions& o) {
  const bool raw = o.UnicodeEncoding() == ueRawText;
  switch (t) {
    case ftString:
    case ftFixedChar:
      return raw ? &ReadAnsiRaw : &ReadAnsiText;
    case ftWideString:
      return raw ? &ReadWideRaw : &ReadWideText;
    case ftWideMemo:
      return raw ? &ReadWideMemoRaw : &ReadWideMemo;
    case ftMemo:
    case ftFmtMemo:
      return raw ? &ReadBlob : &ReadMemo;
    case ftSmallint:
      return &ReadSmallint;
    case ftWord:
      return &ReadWord;
    case ftInteger:
      return &ReadInt32;
    case ftBoolean:
      return o.BooleanStorage() == asInteger ? &ReadBooleanInteger : &ReadBooleanText;
    case ftDate:
      return o.DateStorage() == asInteger ? &ReadInt32 : &ReadDateText;
    case ftTime:
      return o.TimeStorage() == asInteger ? &ReadInt32 : &ReadTimeText;
    case ftDateTime:
      switch (o.DateTimeStorage()) {
        case dtsDateTime:
          return &ReadDouble;
        case dtsJulian:
          return &ReadDateTimeJulian;
        case dtsText:
          return &ReadDateTimeText;
        case dtsUnix:
          return &ReadDateTimeUnix;
        case dtsMac:
          return &ReadDateTimeMac;
      }
      return &ReadDouble;
    case ftFloat:
    case ftCurrency:
      return &ReadDouble;
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
      return &ReadInt64;
    default:
      if (SlotKindOf(t) == skBlob) return &ReadBlob;
      return raw ? &ReadWideRaw : &ReadWideText;
  }
}

}  // namespace

void TLumbraRecordset::ValueDoesNotFit(sqlite3_stmt* Stmt, int Column, TFieldType FieldType) {
  auto text16 = [](const void* t) {
    return t ? platform::Utf16ToUtf8(static_cast<const char16_t*>(t)) : std::string();
  };
  std::string table = text16(sqlite3_column_table_name16(Stmt, Column));
  std::string column = text16(sqlite3_column_origin_name16(Stmt, Column));
  if (column.empty()) column = text16(sqlite3_column_name16(Stmt, Column));
  const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Column));
  const std::string msg =
      platform::Format(LumbraMsg(msgRecordsetValueDoesNotFit),
                       {std::string(value ? value : ""), table, column, FieldTypeToText(FieldType)});
  // Logged like every failure; raised as a conversion error, which no
  // reading step takes for a value that merely did not convert.
  if (FDatabase) FDatabase->DatabaseError().ReportError(msg, -1, kRecord);
  throw ELumbraValueDoesNotFit(msg);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TLumbraRecordset::Open(const std::string& SQL, int RowidTablesCount, sqlite3_stmt* Prepared) {
  Close();
  FActive = true;
  FRowidTablesCount = RowidTablesCount < 0 ? 0 : RowidTablesCount;
  try {
    FetchRecords(SQL, Prepared);
  } catch (const platform::EAbort&) {
    Close();  // no result columns: quietly inactive
  } catch (const ELumbraValueDoesNotFit&) {
    Close();
    throw;  // its own message names the value
  } catch (const std::bad_alloc&) {
    Close();
    throw;  // out of memory, not a query SQLite refused
  } catch (const std::exception& E) {
    Close();
    int code = -1;
    std::string sqliteText;
    if (const auto* dbe = dynamic_cast<const platform::EDatabaseError*>(&E); dbe && dbe->SqliteCode != 0) {
      code = dbe->SqliteCode;
      sqliteText = dbe->SqliteMessage;
    }
    const std::string msg =
        platform::Format(LumbraMsg(msgUnableToExecuteQuery), {std::string(LumbraMsg(msgLineBreak)), SQL});
    FDatabase->DatabaseError().ReportError(msg, code, kRaise, nullptr, code < 0 ? 0 : code, sqliteText);
  }
}

void TLumbraRecordset::Close() {
  if (!FActive) return;
  try {
    ClearCache();
  } catch (...) {
    FActive = false;
    throw;
  }
  FActive = false;
}

void TLumbraRecordset::ClearCache() {
  FRecordsChanged = false;
  FDataReader.clear();
  FActiveRecordOldValues.reset();
  FCurrentRecordIndex = -1;
  FRecords.clear();
  FRecords.shrink_to_fit();
  FRecordsCount = 0;
  FRecycledRecords.clear();
  FRecordsMemoryBlocs.clear();
  FRecordsArena.Clear();
  FRecordsUsedInMemoryBloc = 0;
  FAnsiStrings.Clear();
  FRecycledAnsiStrings.Clear();
  FWideStrings.Clear();
  FRecycledWideStrings.Clear();
  FMemoryStreams.clear();
  FRecycledMemoryStreams.Clear();
  FInternalFieldsValueOffset.clear();
  FSlotTypes.clear();
  FOwningSlots.clear();
  FTextScratch.clear();
}

int TLumbraRecordset::InitRecordLayout() {
  int running = FRowIdsOffset + 1 + kRowIdSize * FRowidTablesCount;
  FFieldsValuesOffset = running;
  FInternalFieldsValueOffset.clear();
  FSlotTypes.clear();
  FOwningSlots.clear();
  auto addSlot = [&](TFieldType t) {
    const TLumbraSlotKind kind = SlotKindOf(t);
    if (kind == skAnsiText || kind == skBlob || kind == skWideText)
      FOwningSlots.push_back(static_cast<int>(FSlotTypes.size()));
    FInternalFieldsValueOffset.push_back(running);
    FSlotTypes.push_back(t);
    running += FieldBufferSize(t);
  };
  if (FDataset) {
    const int n = FDataset->DataSlotCount();
    for (int i = 0; i < n; ++i) addSlot(FDataset->DataSlotType(i));
    const int extra = FDataset->ExtraSlotCount();
    for (int i = 0; i < extra; ++i) addSlot(FDataset->ExtraSlotType(i));
  } else {
    // Without a dataset every column is a text; the API's text is UTF-8, so
    // the values are kept in the 8-bit pool.
    for (int i = 0; i < FDataFieldsCount; ++i) addSlot(ftString);
  }
  FRecordSize = running - 1;
  FTextScratch.assign(FSlotTypes.size(), std::u16string());
  // What a new record starts as: free until committed, every slot null.
  FNewRecordImage.assign(static_cast<std::size_t>(FRecordSize), 0);
  FNewRecordImage[FRecordStateOffset] = rsFree;
  for (const int offset : FInternalFieldsValueOffset) FNewRecordImage[static_cast<std::size_t>(offset - 1)] = ffNull;
  return static_cast<int>(FSlotTypes.size());
}

void TLumbraRecordset::InitDataReaders() {
  FDataReader.assign(static_cast<std::size_t>(FRowidTablesCount + FFieldsCount), TLumbraDataReader{});
  for (int c = 0; c < FRowidTablesCount; ++c) FDataReader[c] = {8, &ReadInt64};
  for (int f = 0; f < FFieldsCount; ++f) {
    const TFieldType t = FSlotTypes[f];
    TLumbraDataReader& r = FDataReader[FRowidTablesCount + f];
    r.BufferSize = FieldBufferSize(t);
    if (f >= FDataFieldsCount)
      r.Load = &ReadNothing;  // calculated and lookup slots
    else if (!FDataset)
      r.Load = &ReadAnsiText;  // every column as text
    else
      r.Load = ReaderFor(t, *FOptions);
  }
}

void TLumbraRecordset::FetchRecords(const std::string& SQL, sqlite3_stmt* Prepared) {
  TLumbraEngine& engine = FDatabase->GetEngine();
  FOptions = &FDatabase->DatatypeOptions();
  FDatabase->SetWaitCursor();
  struct Cursor {
    TLumbraDatabase* Db;
    ~Cursor() { Db->RestoreCursor(); }
  } cursor{FDatabase};
  // A statement compiled here is finalized at the end; a borrowed one is
  // only reset.
  sqlite3_stmt* owned = nullptr;
  TLumbraStmtFinalizer finalize(owned, &engine);
  TLumbraStmtReset reset(Prepared);
  if (!Prepared) engine.PrepareStmt(owned, SQL, kRaise);
  sqlite3_stmt* const stmt = Prepared ? Prepared : owned;
  FColumnsCount = stmt ? sqlite3_column_count(stmt) : 0;
  if (FColumnsCount == 0) platform::Abort();
  if (FRowidTablesCount > FColumnsCount) FRowidTablesCount = FColumnsCount;
  FDataFieldsCount = FColumnsCount - FRowidTablesCount;
  if (FDataset && FDataset->DataSlotCount() < FDataFieldsCount) FDataFieldsCount = FDataset->DataSlotCount();
  FFieldsCount = InitRecordLayout();
  InitDataReaders();
  if (FDataset) {
    FRecordMemoryBlocCapacity = FDataset->RecordsCacheCapacity() > 0 ? FDataset->RecordsCacheCapacity() : 100;
    FDirectPost = FDataset->DirectPost();
  } else {
    FRecordMemoryBlocCapacity = 100;
    FDirectPost = true;
  }

  const int t = FRowidTablesCount;
  const int dataColumns = FDataFieldsCount;
  const int rowidColumns = FColumnsCount - t;  // the rowid columns end each row
  const TLumbraDataReader* readers = FDataReader.data();
  const int* offsets = FInternalFieldsValueOffset.data();
  int rc = SQLITE_DONE;
  bool first = true;
  while (!FAppendOnly && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {  // one-way append: the layout only
    // A schema changed meanwhile makes SQLite prepare the statement again,
    // possibly with other columns: the layout would no longer match.
    if (first && sqlite3_column_count(stmt) != FColumnsCount) {
      rc = SQLITE_SCHEMA;
      break;
    }
    first = false;
    std::uint8_t* rec = AllocRecord();
    std::memset(rec, 0, static_cast<std::size_t>(FRecordSize));
    for (int c = 0; c < t; ++c) {
      std::int64_t rowid = sqlite3_column_int64(stmt, rowidColumns + c);
      if (rowid == 0 && sqlite3_column_type(stmt, rowidColumns + c) == SQLITE_NULL) rowid = NoRowId;
      Store64(rec + FRowIdsOffset + kRowIdSize * c, rowid);
    }
    for (int f = 0; f < dataColumns; ++f) {
      std::uint8_t* value = rec + offsets[f];
      const int column = f;
      if (readers[t + f].Load == &ReadAnsiText) {
        // An 8-bit text's own read tells a null (no text) from a value, so
        // SQLite is asked for the type only when no text came back.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (!text && sqlite3_column_type(stmt, column) == SQLITE_NULL) {
          value[-1] = ffNull;
          continue;
        }
        try {
          Store32(value, AddAnsiString(text ? std::string_view(text, static_cast<std::size_t>(
                                                                         sqlite3_column_bytes(stmt, column)))
                                            : std::string_view()));
        } catch (const std::bad_alloc&) {
          throw;  // memory ran out: the value is not null, the fetch fails
        } catch (...) {
          value[-1] = ffNull;
        }
        continue;
      }
      // One call on the connection for the value; its type, and a number's
      // value, are then read from it without another (see FetchValue).
      FFetchValue = sqlite3_column_value(stmt, column);
      FFetchColumnType = sqlite3_value_type(FFetchValue);
      if (FFetchColumnType == SQLITE_NULL) {
        value[-1] = ffNull;
        continue;
      }
      try {
        readers[t + f].Load(*this, value, stmt, column);
      } catch (const ELumbraValueDoesNotFit&) {
        throw;  // never shown as another value
      } catch (const std::bad_alloc&) {
        throw;  // memory ran out: the value is not null, the fetch fails
      } catch (...) {
        value[-1] = ffNull;  // a value that does not convert stays null
      }
    }
    for (int f = dataColumns; f < FFieldsCount; ++f) rec[offsets[f] - 1] = ffNull;
    ++FRecordsCount;
  }
  if (rc != SQLITE_DONE) {
    // A failed step must not pass for the end of the result: report it with
    // SQLite's code and text; Open turns it into the query error and closes.
    engine.RaiseResult(rc);
  }
  FActiveRecordOldValues = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FRecordSize));
  for (int f = 0; f < FFieldsCount; ++f) FActiveRecordOldValues[offsets[f] - 1] = ffNull;
  MarkFreeSlots();
  if (FDataset && FDataset->Filtered()) ApplyFilters();
}

std::uint8_t* TLumbraRecordset::AllocRecord() {
  // A new block and a longer list are rare: out of line, so that the common
  // case saves no registers.
  if (FRecordsMemoryBlocs.empty() || FRecordsUsedInMemoryBloc >= FRecordMemoryBlocCapacity) [[unlikely]]
    AddRecordsBlock();
  if (FRecordsCount >= static_cast<int>(FRecords.size())) [[unlikely]]
    GrowRecords();
  std::uint8_t* rec = FRecordsMemoryBlocs.back() +
                      static_cast<std::size_t>(FRecordsUsedInMemoryBloc) * static_cast<std::size_t>(FRecordSize);
  FRecords[FRecordsCount] = rec;
  ++FRecordsUsedInMemoryBloc;
  return rec;
}

void TLumbraRecordset::AddRecordsBlock() {
  // Not cleared: each buffer is written whole when it is handed out. The
  // ones not handed out yet are marked free, so that rebuilding the visible
  // list never takes them for records.
  FRecordsMemoryBlocs.push_back(static_cast<std::uint8_t*>(FRecordsArena.Allocate(
      static_cast<std::size_t>(FRecordMemoryBlocCapacity) * static_cast<std::size_t>(FRecordSize))));
  FRecordsUsedInMemoryBloc = 0;
  MarkFreeSlots();
}

void TLumbraRecordset::GrowRecords() {
  const int capacity = static_cast<int>(FRecords.size());
  const int delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
  FRecords.resize_zeroed(static_cast<std::size_t>(capacity + delta));  // new entries null
}

void TLumbraRecordset::AppendVisible(std::uint8_t* Buffer) {
  if (FRecordsCount >= static_cast<int>(FRecords.size())) GrowRecords();
  FRecords[FRecordsCount++] = Buffer;
}

void TLumbraRecordset::MarkFreeSlots() {
  if (FRecordsMemoryBlocs.empty()) return;
  std::uint8_t* block = FRecordsMemoryBlocs.back();
  for (int i = FRecordsUsedInMemoryBloc; i < FRecordMemoryBlocCapacity; ++i)
    block[static_cast<std::size_t>(i) * FRecordSize + FRecordStateOffset] = rsFree;
}

void TLumbraRecordset::ApplyFilters() {
  if (FDataset)
    FDataset->FilterRecords(*this);
  else
    RebuildRecordsList();
}

template <class Accept>
void TLumbraRecordset::RebuildVisible(const Accept& Accepts) {
  // The list keeps its pages and its size (its capacity), made at least one
  // entry per buffer of the blocks first: every visited buffer is written at
  // the next place and counted only when accepted, so that the pass takes no
  // branch on the test's answer (half of them would be mispredicted on
  // unordered values). A pass that gave the pages back, or cleared them,
  // would fault them in or fill them again.
  const std::size_t buffers = FRecordsMemoryBlocs.size() * static_cast<std::size_t>(FRecordMemoryBlocCapacity);
  if (FRecords.size() < buffers) FRecords.resize(buffers, nullptr);
  std::uint8_t** list = FRecords.data();
  int count = 0;
  for (const auto& block : FRecordsMemoryBlocs) {
    std::uint8_t* p = block;
    for (int i = 0; i < FRecordMemoryBlocCapacity; ++i, p += FRecordSize) {
      const std::uint8_t state = p[FRecordStateOffset];
      if ((state & (rsFree | rsDeleted)) != 0) continue;
      const bool keep = Accepts(p);
      p[FRecordStateOffset] = keep ? static_cast<std::uint8_t>(state & ~rsReserved) : state;
      list[count] = p;
      count += keep ? 1 : 0;
    }
  }
  FRecordsCount = count;
}

void TLumbraRecordset::RebuildRecordsList(const std::function<bool(const std::uint8_t*)>& AcceptRecord) {
  if (AcceptRecord)
    RebuildVisible(AcceptRecord);
  else
    RebuildVisible([](const std::uint8_t*) { return true; });
}

void TLumbraRecordset::RebuildRecordsList(bool (*Test)(TLumbraRecordset&, const std::uint8_t*, const void*), int Offset,
                                          const void* Value) {
  RebuildVisible(
      [this, Test, Offset, Value](const std::uint8_t* Record) { return Test(*this, Record + Offset, Value); });
}

void TLumbraRecordset::ShowAllRecords() {
  if (FDatabase) FDatabase->SetWaitCursor();
  std::uint8_t* current = nullptr;
  const int active = ActiveRecordIndex();
  if (FRecordsCount > 0 && active >= 0 && active < FRecordsCount) current = FRecords[active];
  RebuildRecordsList();
  if (FDataset && FDataset->Sorted()) FDataset->SortRecords(*this);
  GotoRecordBuffer(current);
  if (FDatabase) FDatabase->RestoreCursor();
}

}  // namespace lumbra
