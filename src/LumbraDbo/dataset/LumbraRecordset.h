// TLumbraRecordset: the in-memory row store under a dataset. Opening runs one
// SELECT and copies every row into fixed-size record buffers held in memory
// blocks; texts and blobs live in pools beside them and a record holds only
// their position. The dataset, the write path, filters, indexes, search and
// blob streams address values through the layout below. Without a dataset it
// keeps every value as text.
//
// Record buffer layout (t = rowid columns of the statement, which are the
// last t result columns; the others are the fields, in order):
//   0       1 byte   bookmark flag (0 current, 1 before first, 2 after last, 3 inserted)
//   1       4 bytes  bookmark data area, reserved
//   5       1 byte   record state bits (rsFree, rsReserved, rsUpdated, rsInserted, rsDeleted)
//   6       8*t      one signed 64-bit rowid per source table
//   6+8t    ...      field slots: a flag byte (bit 0 null, bit 1 changed) then the value
// Single-threaded.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LumbraApi_v3Types.h"
#include "LumbraUtils.h"
#include "platform/BlockArena.h"
#include "platform/Exceptions.h"
#include "platform/FieldType.h"
#include "platform/MemoryStream.h"
#include "platform/PodVector.h"
#include "platform/Variant.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseDataTypeOptions;
class TLumbraRecordset;

// Record state bits (the byte at TLumbraRecordset::FRecordStateOffset).
inline constexpr std::uint8_t rsFree = 1;
inline constexpr std::uint8_t rsReserved = 2;
inline constexpr std::uint8_t rsUpdated = 4;
inline constexpr std::uint8_t rsInserted = 8;
inline constexpr std::uint8_t rsDeleted = 16;

// Field flag bits (the byte before each value).
inline constexpr std::uint8_t ffNull = 1;
inline constexpr std::uint8_t ffChanged = 2;
// A blob slot's value that was given as a text (a field's AsString): a
// column without a declared type stores it as TEXT, as SQLite would.
inline constexpr std::uint8_t ffText = 4;

// Stores one result column's value at the slot's value address.
using TLumbraSqliteValueToBuffer = void (*)(TLumbraRecordset& Recordset, std::uint8_t* Buffer,
                                            sqlite3_stmt* PreparedStmt, int ColumnIndex);

struct TLumbraDataReader {
  int BufferSize = 0;  // flag byte + value
  TLumbraSqliteValueToBuffer Load = nullptr;
};

// A stored value that does not fit the field it is read into (a 64-bit
// integer in a 32-bit field, a real with a fraction in an integer field).
// Raised by the fetch, which ends; its message names table, column and value.
class ELumbraValueDoesNotFit : public platform::EConvertError {
 public:
  using platform::EConvertError::EConvertError;
};

// How a field type's value sits in its slot, after the flag byte:
//   kind          value bytes  types
//   skBoolean     2            ftBoolean (16-bit, 0 or 1)
//   skInt32       4            ftSmallint, ftInteger, ftWord, ftDate (day
//                              number), ftTime (ms of the day)
//   skValue64     8            ftFloat, ftCurrency, ftDateTime (timestamp ms)
//                              as doubles; ftBCD (x 10000), ftAutoInc,
//                              ftLargeint as 64-bit integers
//   skAnsiText    4            ftString, ftFixedChar: a position in the 8-bit
//                              text pool
//   skBlob        4            the blob and memo types: a memory stream index
//   skWideText    4            ftWideString and every other type: a position
//                              in the UTF-16 text pool
enum TLumbraSlotKind : std::uint8_t { skBoolean, skInt32, skValue64, skAnsiText, skBlob, skWideText };

// What a slot's value is, one step finer than its kind: the comparators and
// filter tests are chosen by it.
//   vkBoolean   ftBoolean                      vkAnsiText  ftString, ftFixedChar
//   vkInt32     ftSmallint, ftInteger, ftWord, vkMemo      ftMemo, ftFmtMemo
//               ftDate, ftTime                 vkWideMemo  ftWideMemo
//   vkInt64     ftAutoInc, ftLargeint          vkBlob      ftBytes, ftVarBytes,
//   vkFloat     ftFloat, ftCurrency,                       ftBlob, ftGraphic,
//               ftDateTime                                 ftTypedBinary
//   vkScaled    ftBCD (x 10000, 64-bit)        vkWideText  ftWideString
//   vkOther     every other type (kept as wide text)
enum TLumbraValueKind : std::uint8_t {
  vkOther,
  vkBoolean,
  vkInt32,
  vkInt64,
  vkFloat,
  vkScaled,
  vkAnsiText,
  vkMemo,
  vkWideMemo,
  vkBlob,
  vkWideText
};

constexpr TLumbraValueKind ValueKindOf(TFieldType FieldType) {
  switch (FieldType) {
    case ftBoolean:
      return vkBoolean;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftDate:
    case ftTime:
      return vkInt32;
    case ftAutoInc:
    case ftLargeint:
      return vkInt64;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return vkFloat;
    case ftBCD:
      return vkScaled;
    case ftString:
    case ftFixedChar:
      return vkAnsiText;
    case ftMemo:
    case ftFmtMemo:
      return vkMemo;
    case ftWideMemo:
      return vkWideMemo;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
      return vkBlob;
    case ftWideString:
      return vkWideText;
    default:
      return vkOther;
  }
}

constexpr TLumbraSlotKind SlotKindOfValueKind(TLumbraValueKind Kind) {
  switch (Kind) {
    case vkBoolean:
      return skBoolean;
    case vkInt32:
      return skInt32;
    case vkInt64:
    case vkFloat:
    case vkScaled:
      return skValue64;
    case vkAnsiText:
      return skAnsiText;
    case vkMemo:
    case vkWideMemo:
    case vkBlob:
      return skBlob;
    default:
      return skWideText;
  }
}

// The slot kind of every field type, looked up in one load: the write path
// asks for it on every value it stores.
inline constexpr auto kSlotKindTable = [] {
  std::array<TLumbraSlotKind, 256> table{};
  for (int t = 0; t < 256; ++t)
    table[static_cast<std::size_t>(t)] = SlotKindOfValueKind(ValueKindOf(static_cast<TFieldType>(t)));
  return table;
}();

constexpr TLumbraSlotKind SlotKindOf(TFieldType FieldType) { return kSlotKindTable[FieldType]; }

// Bytes of a slot's value after its flag byte.
constexpr int SlotValueSize(TLumbraSlotKind Kind) { return Kind == skBoolean ? 2 : Kind == skValue64 ? 8 : 4; }

// Copies a fixed-size value (the boolean, 32-bit and 64-bit kinds) between a
// slot's value bytes and a buffer of the field's own form; false, with
// nothing copied, for the text and blob kinds.
inline bool CopyFixedValue(void* To, const void* From, TLumbraSlotKind Kind) {
  switch (Kind) {
    case skInt32:
      std::memcpy(To, From, 4);
      return true;
    case skBoolean:
      std::memcpy(To, From, 2);
      return true;
    case skValue64:
      std::memcpy(To, From, 8);
      return true;
    default:
      return false;
  }
}

// Bytes a slot of this type takes in a record: its flag byte and its value.
constexpr int FieldBufferSize(TFieldType FieldType) { return 1 + SlotValueSize(SlotKindOf(FieldType)); }

// A dataset's record buffer, and its bookmark, hold the position of the
// record in the cache's visible list: a 32-bit integer at their start.
inline constexpr int kBufferPositionSize = 4;
inline std::int32_t BufferPosition(const void* Buffer) {
  std::int32_t pos;
  std::memcpy(&pos, Buffer, kBufferPositionSize);
  return pos;
}
inline void SetBufferPosition(void* Buffer, std::int32_t Position) {
  std::memcpy(Buffer, &Position, kBufferPositionSize);
}

// The texts of a record cache, kept back to back in large blocks: adding a
// text costs no allocation of its own, and a position names its address. A
// replaced text is overwritten in place when the new one fits the room the
// place was made with, else it moves to fresh space; space is given back only
// by Clear.
//
// A text's size and room sit just before its bytes, so that a position costs
// one address in the list: for a room under 255 bytes, two bytes (the spare
// room, then the size; the size byte is never 255); for a larger room, ten
// bytes (the room and the size as 32-bit numbers, then two bytes 255). Both
// heads are of even length, so that UTF-16 texts stay aligned.
class TLumbraTextPool {
 public:
  // Align: 1 for 8-bit texts, 2 for UTF-16 texts.
  explicit TLumbraTextPool(std::size_t Align) : FAlign(Align) {}
  TLumbraTextPool(const TLumbraTextPool&) = delete;
  TLumbraTextPool& operator=(const TLumbraTextPool&) = delete;

  int Add(const void* Data, std::size_t Bytes);
  void Set(int Position, const void* Data, std::size_t Bytes);
  const char* Data(int Position) const { return FEntries[static_cast<std::size_t>(Position)]; }
  std::size_t Size(int Position) const { return SizeOf(FEntries[static_cast<std::size_t>(Position)]); }
  int Count() const { return static_cast<int>(FEntries.size()); }
  void Clear();

 private:
  static constexpr std::uint8_t kLongHead = 255;
  static constexpr std::size_t kShortHeadSize = 2;
  static constexpr std::size_t kLongHeadSize = 10;
  static std::size_t SizeOf(const char* Text) {
    const auto small = static_cast<std::uint8_t>(Text[-1]);
    if (small != kLongHead) return small;
    std::uint32_t size;
    std::memcpy(&size, Text - 6, 4);
    return size;
  }
  static std::size_t RoomOf(const char* Text);
  static void WriteSize(char* Text, std::size_t Bytes);
  // Room for Bytes with its head; returns the address of the text.
  char* Allocate(std::size_t Bytes);

  std::size_t FAlign;
  platform::TPodVector<char*> FEntries;
  platform::TBlockArena FBlocks;  // the pool's blocks
  char* FNext = nullptr;
  std::size_t FLeft = 0;
  std::size_t FBlockSize = 0;  // of the current block
};

// What the record cache needs of the dataset it serves. The dataset implements
// it; without one the cache keeps every column as a wide text.
class TLumbraRecordsetClient {
 public:
  // Slots: first the field definitions of the result (data slots), in order,
  // then the calculated and lookup fields (extra slots) in field-list order.
  virtual int DataSlotCount() const = 0;
  virtual TFieldType DataSlotType(int Index) const = 0;
  virtual int ExtraSlotCount() const = 0;
  virtual TFieldType ExtraSlotType(int Index) const = 0;
  virtual int RecordsCacheCapacity() const = 0;
  virtual bool DirectPost() const = 0;  // write mode direct
  virtual bool Filtered() const = 0;
  // The filter pass: rebuilds the visible list through the dataset's filters
  // (RebuildRecordsList with an acceptance test).
  virtual void FilterRecords(TLumbraRecordset& Recordset) = 0;
  virtual bool Sorted() const = 0;
  virtual void SortRecords(TLumbraRecordset& Recordset) = 0;
  virtual int ClientActiveRecordIndex() const = 0;

 protected:
  ~TLumbraRecordsetClient() = default;
};

class TLumbraRecordset {
 public:
  explicit TLumbraRecordset(TLumbraDatabase* Database);
  TLumbraRecordset(TLumbraDatabase* Database, TLumbraRecordsetClient* Dataset);
  ~TLumbraRecordset();
  TLumbraRecordset(const TLumbraRecordset&) = delete;
  TLumbraRecordset& operator=(const TLumbraRecordset&) = delete;

  // ---- Opening and closing ----
  // Runs SQL and reads every row. A statement that does not prepare, or a
  // failure while reading (a step error included), closes the cache and
  // reports "Unable to execute SQL query : " with the SQL at level 3. A
  // statement without result columns leaves the cache inactive, quietly.
  // Prepared: a statement of SQL prepared already (it is stepped, then reset,
  // and stays its owner's); null to prepare SQL here.
  void Open(const std::string& SQL, int RowidTablesCount, sqlite3_stmt* Prepared = nullptr);
  void Close();
  bool Active() const { return FActive; }
  // One-way append: Open reads no row, and the dataset does not commit the
  // new records it writes (see TLumbraDataset::AppendOnly). Kept over Close.
  bool AppendOnly() const { return FAppendOnly; }
  void SetAppendOnly(bool Value) { FAppendOnly = Value; }
  void ApplyFilters();
  void ShowAllRecords();

  // ---- Navigation ----
  void GoBeforeFirst() { FCurrentRecordIndex = -1; }
  void GoAfterLast() { FCurrentRecordIndex = FRecordsCount; }
  void Move(int Delta);
  void MovePrior() { Move(-1); }
  void MoveNext() { Move(1); }
  void GotoRecordBuffer(const std::uint8_t* Buffer);
  int ActiveRecordIndex() const;
  int CurrentRecordIndex() const { return FCurrentRecordIndex; }
  void SetCurrentRecordIndex(int Value) { FCurrentRecordIndex = Value; }
  platform::TGetResult MoveState = platform::grOK;

  // ---- Records ----
  int NewRecord();
  void CommitNewRecord();
  int AppendRecord();
  void DeleteRecord(int Index);
  // Takes Gone (distinct live records) out of the cache as DeleteRecord
  // takes a record out, without leaving a delete to write: their rows are no
  // longer in the file. The visible list closes up (also past records a
  // filter hides, which go all the same) and the current index stays on its
  // record, or on the one after it when that record went. Each buffer is
  // released: kept for the next new record in direct mode, free otherwise.
  void ForgetRecords(const std::vector<std::uint8_t*>& Gone);
  void SaveActiveRecord();
  void RestoreActiveRecord();
  void ClearActiveRecordOldValues();
  // Copies a record; each text and blob of Dest gets a pool entry of its own.
  void CopyRecord(const std::uint8_t* Source, std::uint8_t* Dest);
  // Releases the texts and streams of Buffer and zero-fills it.
  void ClearRecord(std::uint8_t* Buffer);
  // Gives back what one slot's value (of that field type) holds in the
  // pools, and makes it null.
  void ReleaseSlot(std::uint8_t* Value, TFieldType FieldType);
  std::uint8_t ReadBookmarkFlag(int Index) const { return FRecords[Index][FBookMarkFlagOffset]; }
  void WriteBookmarkFlag(int Index, std::uint8_t Value) { FRecords[Index][FBookMarkFlagOffset] = Value; }
  static bool HasRecordState(const std::uint8_t* Buffer, std::uint8_t Bit, bool Value) {
    return ((Buffer[FRecordStateOffset] & Bit) != 0) == Value;
  }
  static void SetRecordState(std::uint8_t* Buffer, std::uint8_t Bit, bool Value) {
    std::uint8_t& state = Buffer[FRecordStateOffset];
    state = Value ? static_cast<std::uint8_t>(state | Bit) : static_cast<std::uint8_t>(state & ~Bit);
  }
  void SetRecordState(int Index, std::uint8_t Bit, bool Value) { SetRecordState(FRecords[Index], Bit, Value); }
  // State byte 0 and every changed bit cleared.
  void ClearRecordState(std::uint8_t* Buffer);
  // The rowid of a table that has no row in a record (the missing side of an
  // outer join, whose rowid column reads NULL): no row is written through it.
  static constexpr std::int64_t NoRowId = INT64_MIN;
  static std::int64_t GetRowId(const std::uint8_t* Buffer, int TableIndex) {
    std::int64_t v;
    std::memcpy(&v, Buffer + FRowIdsOffset + kRowIdSize * TableIndex, kRowIdSize);
    return v;
  }
  static void SetRowId(std::uint8_t* Buffer, int TableIndex, std::int64_t Value) {
    std::memcpy(Buffer + FRowIdsOffset + kRowIdSize * TableIndex, &Value, kRowIdSize);
  }
  // The visible record at Index (0 .. RecordsCount-1).
  std::uint8_t* Records(int Index) const { return FRecords[Index]; }
  // Rebuilds the visible list: every buffer of every block is visited in
  // block order; each live, not deleted buffer that AcceptRecord accepts (all
  // of them without a test) is appended and loses its reserved bit.
  void RebuildRecordsList(const std::function<bool(const std::uint8_t*)>& AcceptRecord = nullptr);
  // The same with one value test: a record is kept when
  // Test(*this, record + Offset, Value) holds (the filter pass of a single
  // one-expression field filter, with no call per record beyond the test).
  void RebuildRecordsList(bool (*Test)(TLumbraRecordset&, const std::uint8_t*, const void*), int Offset,
                          const void* Value);
  // Adds Buffer at the end of the visible list (used by rebuilding passes).
  void AppendVisible(std::uint8_t* Buffer);
  // The visible list itself, RecordsCount entries, for passes that reorder
  // it in place (the in-memory sort).
  std::uint8_t** VisibleRecords() { return FRecords.data(); }

  // ---- Field values (Field = slot index) ----
  std::uint8_t* FieldValuePtr(std::uint8_t* Buffer, int Field) const {
    return Buffer + FInternalFieldsValueOffset[Field];
  }
  const std::uint8_t* FieldValuePtr(const std::uint8_t* Buffer, int Field) const {
    return Buffer + FInternalFieldsValueOffset[Field];
  }
  std::uint8_t* FieldValuePtr(int Index, int Field) const {
    return FRecords[Index] + FInternalFieldsValueOffset[Field];
  }
  static bool IsFieldNull(const std::uint8_t* Value) { return (Value[-1] & ffNull) != 0; }
  static void SetFieldNull(std::uint8_t* Value, bool Null) {
    Value[-1] = Null ? static_cast<std::uint8_t>(Value[-1] | ffNull) : static_cast<std::uint8_t>(Value[-1] & ~ffNull);
  }
  static bool IsFieldChanged(const std::uint8_t* Value) { return (Value[-1] & ffChanged) != 0; }
  static void SetFieldChanged(std::uint8_t* Value, bool Changed) {
    Value[-1] =
        Changed ? static_cast<std::uint8_t>(Value[-1] | ffChanged) : static_cast<std::uint8_t>(Value[-1] & ~ffChanged);
  }
  void ClearChangedFlags(std::uint8_t* Buffer);
  static bool IsFieldText(const std::uint8_t* Value) { return (Value[-1] & ffText) != 0; }
  static void SetFieldText(std::uint8_t* Value, bool Text) {
    Value[-1] = Text ? static_cast<std::uint8_t>(Value[-1] | ffText) : static_cast<std::uint8_t>(Value[-1] & ~ffText);
  }

  static std::int32_t SlotInt32(const std::uint8_t* Value) {
    std::int32_t v;
    std::memcpy(&v, Value, 4);
    return v;
  }
  static void SetSlotInt32(std::uint8_t* Value, std::int32_t v) { std::memcpy(Value, &v, 4); }

  // The pool text of a slot (empty when null); valid until the slot's text
  // is set again or the cache is cleared.
  std::string_view GetAnsiString(const std::uint8_t* Value) const {
    if (IsFieldNull(Value)) return {};
    const int p = SlotInt32(Value);
    return {FAnsiStrings.Data(p), FAnsiStrings.Size(p)};
  }
  void SetAnsiString(std::uint8_t* Value, std::string_view Text);
  void ClearAnsiString(std::uint8_t* Value);
  std::u16string_view GetWideString(const std::uint8_t* Value) const {
    if (IsFieldNull(Value)) return {};
    const int p = SlotInt32(Value);
    return {reinterpret_cast<const char16_t*>(FWideStrings.Data(p)), FWideStrings.Size(p) / 2};
  }
  void SetWideString(std::uint8_t* Value, std::u16string_view Text);
  void ClearWideString(std::uint8_t* Value);
  int NewMemoryStream(std::uint8_t* Value);
  void ClearMemoryStream(std::uint8_t* Value);
  platform::TMemoryStream* GetMemoryStream(std::uint8_t* Buffer, int Field) const;
  // The stream of a blob slot's value; null when the value is null.
  const platform::TMemoryStream* MemoryStreamOf(const std::uint8_t* Value) const {
    return IsFieldNull(Value) ? nullptr : FMemoryStreams[static_cast<std::size_t>(SlotInt32(Value))].get();
  }

  // The value as a variant: null, or by type (dates and times as the
  // platform's day-based date-time).
  platform::Variant GetFieldValue(int Index, int Field, TFieldType FieldType) const;
  // Without a dataset: every slot is a wide text.
  std::string GetFieldAsText(int Index, int Field) const;
  void SetFieldAsText(int Index, int Field, const std::string& Text);

  // ---- Shape ----
  TLumbraDatabase* Database() const { return FDatabase; }
  TLumbraRecordsetClient* Dataset() const { return FDataset; }
  int RecordsCount() const { return FRecordsCount; }
  int FieldsCount() const { return FFieldsCount; }
  int RowidTablesCount() const { return FRowidTablesCount; }
  int RecordSize() const { return FRecordSize; }
  int FieldValueOffset(int Field) const { return FInternalFieldsValueOffset[Field]; }
  TFieldType SlotType(int Field) const { return FSlotTypes[Field]; }
  int MemoryBlocksCount() const { return static_cast<int>(FRecordsMemoryBlocs.size()); }
  std::uint8_t* MemoryBlock(int Index) const { return FRecordsMemoryBlocs[Index]; }
  int RecordMemoryBlocCapacity() const { return FRecordMemoryBlocCapacity; }
  bool RecordsChanged() const { return FRecordsChanged; }
  void SetRecordsChanged(bool Value) { FRecordsChanged = Value; }
  bool DirectPost() const { return FDirectPost; }
  const TLumbraDatabaseDataTypeOptions& DataTypeOptions() const { return *FOptions; }

  // Where a record's fixed part sits: the bookmark flag, the bookmark data,
  // the state bits (rs*), then one rowid per source table; the field slots
  // follow a spare byte after the last rowid (FFieldsValuesOffset).
  static constexpr int FBookMarkFlagOffset = 0;
  static constexpr int FBookMarkDataOffset = 1;
  static constexpr int FRecordStateOffset = 5;
  static constexpr int FRowIdsOffset = 6;
  static constexpr int kRowIdSize = 8;

  // A scratch text per slot, for binders that convert a value before SQLite
  // reads it (kept until the slot's next conversion). The list is sized once
  // per layout, so a text handed to SQLite never moves while others are made.
  std::u16string& TextScratch(int Field) { return FTextScratch.at(static_cast<std::size_t>(Field)); }

  // Readers append to the pools during a fetch.
  int AddAnsiString(std::string_view Text) { return FAnsiStrings.Add(Text.data(), Text.size()); }
  int AddWideString(std::u16string_view Text) { return FWideStrings.Add(Text.data(), Text.size() * 2); }
  int AddMemoryStream(const void* Data, int Size);
  // The storage class of the value being read (for the readers).
  int FetchColumnType() const { return FFetchColumnType; }
  // The value being read, as the statement holds it until its next step. Only
  // its type and, for an integer or a real, its number are read from it: that
  // reads the value's own fields (no conversion, no allocation), which the
  // connection's mutex would not make any safer, the statement being stepped
  // and read on this thread alone. Texts and blobs are read through the
  // statement, since reading them may convert the value.
  sqlite3_value* FetchValue() const { return FFetchValue; }
  // Raises ELumbraValueDoesNotFit for column Column of Stmt read as FieldType.
  [[noreturn]] void ValueDoesNotFit(sqlite3_stmt* Stmt, int Column, TFieldType FieldType);

 private:
  void ClearCache();
  void FetchRecords(const std::string& SQL, sqlite3_stmt* Prepared);
  int InitRecordLayout();
  void InitDataReaders();
  std::uint8_t* AllocRecord();
  [[gnu::noinline, gnu::cold]] void AddRecordsBlock();
  [[gnu::noinline, gnu::cold]] void GrowRecords();
  // The visiting loop of both RebuildRecordsList forms (defined where they are).
  template <class Accept>
  void RebuildVisible(const Accept& Accepts);
  void MarkFreeSlots();
  // Gives back the texts and streams of Buffer's slots; the caller overwrites Buffer.
  void ReleaseSlotValues(std::uint8_t* Buffer);

  TLumbraDatabase* FDatabase;
  TLumbraRecordsetClient* FDataset = nullptr;
  const TLumbraDatabaseDataTypeOptions* FOptions = nullptr;  // the database's, taken at open
  std::vector<TLumbraDataReader> FDataReader;
  std::vector<std::uint8_t*> FRecordsMemoryBlocs;  // in FRecordsArena
  platform::TBlockArena FRecordsArena;
  int FRecordsUsedInMemoryBloc = 0;
  int FRecordMemoryBlocCapacity = 100;
  platform::TPodVector<std::uint8_t*>
      FRecords;  // visible records; its size is the capacity, entries past the count are free
  int FRecordsCount = 0;
  std::vector<std::uint8_t*> FRecycledRecords;
  TLumbraTextPool FAnsiStrings{1};
  TLumbraIntegerList FRecycledAnsiStrings;
  TLumbraTextPool FWideStrings{2};
  TLumbraIntegerList FRecycledWideStrings;
  std::vector<std::unique_ptr<platform::TMemoryStream>> FMemoryStreams;
  TLumbraIntegerList FRecycledMemoryStreams;
  int FFieldsValuesOffset = FRowIdsOffset + 1;
  int FColumnsCount = 0;
  int FDataFieldsCount = 0;
  int FFieldsCount = 0;
  int FRowidTablesCount = 0;
  std::vector<int> FInternalFieldsValueOffset;
  std::vector<TFieldType> FSlotTypes;
  // The slots whose value holds a pool text or a stream (every other value
  // lies in the record itself): what releasing a record has to visit.
  std::vector<int> FOwningSlots;
  int FRecordSize = 0;
  bool FRecordsChanged = false;
  bool FActive = false;
  bool FAppendOnly = false;
  std::unique_ptr<std::uint8_t[]> FActiveRecordOldValues;
  int FCurrentRecordIndex = -1;
  bool FDirectPost = true;
  int FFetchColumnType = 0;
  sqlite3_value* FFetchValue = nullptr;
  std::vector<std::u16string> FTextScratch;
  std::vector<std::uint8_t> FNewRecordImage;  // a new record: free, every slot null
};

}  // namespace lumbra
