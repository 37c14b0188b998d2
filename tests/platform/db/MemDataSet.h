// A tiny in-memory dataset for the framework's tests: rows are vectors of
// values, one slot per field (data fields by field number, calculated and
// lookup fields after them, as the component set's record cache numbers
// them). It implements the overridable operations plainly and logs them.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MemoryStream.h"
#include "platform/db/DataSet.h"

namespace lumbra::platform::testing {

using Row = std::vector<Variant>;

// Keeps each record buffer down to a row index and a bookmark flag, reading and writing field
// values directly in Rows, FNew (the row being inserted) or FOld (the snapshot taken at edit).
class MemDataSet : public TDataSet {
 public:
  // A bookmark is the 4-byte row index, the same bytes stored at the start of every record buffer.
  explicit MemDataSet(Component* AOwner = nullptr) : TDataSet(AOwner) { SetBookmarkSize(sizeof(std::int32_t)); }
  // Closes before the TDataSet base is destroyed, so the overridden close steps still run on this
  // object.
  ~MemDataSet() override { Close(); }

  std::vector<Row> Rows;                    // data slots only until open; then every slot
  std::vector<std::string>* Log = nullptr;  // receives the overridable operations called
  bool ReadOnlyData = false;
  bool HasBlobStreams = true;
  int PostFailures = 0;  // InternalPost raises this many times
  // Sees each value SetFieldData receives, in its native form.
  std::function<void(TField*, const void*)> OnSetFieldData;

  // Rows.at throws std::out_of_range for any index outside the rows.
  Row& RowAt(int Index) { return Rows.at(static_cast<std::size_t>(Index)); }
  // Counts only rows the current filter accepts, by running the filter on each row in turn.
  int RecordCount() const override {
    CheckActive();
    int n = 0;
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i) n += const_cast<MemDataSet*>(this)->Accepted(i) ? 1 : 0;
    return n;
  }
  // Returns the 1-based index of the active buffer's row, and -1 while inactive, empty or
  // inserting.
  int RecNo() const override {
    if (!Active() || IsEmpty() || State() == dsInsert) return -1;
    return RowOf(ActiveBuffer()) + 1;
  }
  void SetRecNo(int Value) override {
    CheckBrowseMode();
    DoBeforeScroll();
    // Moves the cursor to the row, then Resync with rmExact reads it through GetRecord in
    // gmCurrent mode.
    FCursor = Value - 1;
    Resync({rmExact});
    DoAfterScroll();
  }
  bool CanModify() const override { return Active() && !ReadOnlyData; }
  // A bookmark is valid only if it is exactly 4 bytes and names an existing row.
  bool BookmarkValid(const TBookmark& Bookmark) override {
    if (Bookmark.size() != sizeof(std::int32_t)) return false;
    std::int32_t row;
    std::memcpy(&row, Bookmark.data(), sizeof row);
    return row >= 0 && row < static_cast<int>(Rows.size());
  }
  void SetFiltered(bool Value) override {
    TDataSet::SetFiltered(Value);
    // The set of accepted rows changes, so an open dataset goes back to its first accepted record.
    if (Active()) First();
  }

  // Finds the value in the slot named by the field's Tag. It returns false when there is no row or
  // the value is null, and when Buffer is null it only reports whether a value exists.
  bool GetFieldData(const TField* Field, void* Buffer) override {
    const Row* row = CurrentRow();
    if (!row) return false;
    const Variant& v = row->at(static_cast<std::size_t>(Field->Tag()));
    if (v.IsNull()) return false;
    if (!Buffer) return true;
    // Unlike SetFieldData, which receives views and spans, this writes owned types into Buffer:
    // std::string, std::u16string and a byte vector.
    switch (Field->DataType()) {
      case ftString:
      case ftFixedChar:
        *static_cast<std::string*>(Buffer) = v.AsString();
        break;
      case ftWideString:
        *static_cast<std::u16string*>(Buffer) = v.AsWideString();
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftDate:
      case ftTime:
        *static_cast<std::int32_t*>(Buffer) = static_cast<std::int32_t>(v.AsInt64());
        break;
      case ftAutoInc:
      case ftLargeint:
      case ftBCD:
        *static_cast<std::int64_t*>(Buffer) = v.AsInt64();
        break;
      case ftBoolean:
        *static_cast<std::int16_t*>(Buffer) = v.AsBoolean() ? -1 : 0;
        break;
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
        *static_cast<double*>(Buffer) = v.AsFloat();
        break;
      case ftBytes:
      case ftVarBytes:
        *static_cast<std::vector<std::uint8_t>*>(Buffer) = v.AsBytes();
        break;
      default:
        // Blob values are never copied here; they are reached through CreateBlobStream.
        break;  // blobs: streams only
    }
    return true;
  }

  void SetFieldData(TField* Field, const void* Buffer) override {
    const TDataSetState s = State();
    // The calc, filter, new-value and internal-calc states set values without raising a
    // field-change event.
    const bool computing = s == dsCalcFields || s == dsFilter || s == dsNewValue || s == dsInternalCalc;
    if (s != dsEdit && s != dsInsert && s != dsSetKey && !computing)
      DatabaseError("Dataset not in edit or insert mode", this);
    // In dsCalcFields even a read-only field may be written, so calculated fields can be filled.
    if (Field->ReadOnly() && s != dsCalcFields) DatabaseError("Field '" + Field->FieldName() + "' is read-only", this);
    Row* row = CurrentRow();
    // With no current row the write is dropped without an error.
    if (!row) return;
    // Validate runs before the hook and the store, so a refused value reaches neither.
    Field->Validate(Buffer);
    if (OnSetFieldData) OnSetFieldData(Field, Buffer);
    // A null Buffer clears the slot to a null Variant.
    row->at(static_cast<std::size_t>(Field->Tag())) = Buffer ? ToVariant(Field->DataType(), Buffer) : Variant();
    if (!computing) DataEvent(deFieldChange, Field);
  }

  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

  // Stores Bytes as the blob value of Field in the current record (null when empty).
  void StoreBlob(TField* Field, Row* Target, const std::vector<std::uint8_t>& Bytes) {
    // An empty byte vector is stored as null, so writing nothing leaves the field null.
    Target->at(static_cast<std::size_t>(Field->Tag())) = Bytes.empty() ? Variant() : Variant(Bytes);
    if (auto* blob = dynamic_cast<TBlobField*>(Field)) blob->SetModified(true);
    DataEvent(deFieldChange, Field);
  }
  // Picks the row a read or write goes to, according to the state the dataset is in.
  Row* CurrentRow() {
    switch (State()) {
      case dsCalcFields:
        return RowFor(RowOf(CalcBuffer()));
      case dsFilter:
        return &RowAt(FFilterRow);
      case dsOldValue:
        // Old values come from the snapshot InternalEdit took, and from the active row when there
        // is none.
        return !FOld.empty() ? &FOld : RowFor(RowOf(ActiveBuffer()));
      case dsInactive:
      case dsOpening:
        return nullptr;
      default:
        return IsEmpty() ? nullptr : RowFor(RowOf(ActiveBuffer()));
    }
  }

 protected:
  // Numbers every field's slot through its Tag. A data field uses FieldNo - 1, and each calculated
  // or lookup field gets the next number after the definitions; with 23 definitions, the first
  // calculated field gets slot 23.
  void InternalOpen() override {
    Note("InternalOpen");
    InitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    int next = FieldDefs().Count();
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* f = Fields()[i];
      f->SetTag(f->FieldKind() == fkData ? f->FieldNo() - 1 : next++);
    }
    FSlots = static_cast<std::size_t>(next);
    // Pads every row with null Variants up to the slot count, so rows given with data slots only
    // gain slots for the other fields.
    for (Row& r : Rows) r.resize(FSlots);
    FCursor = -1;
    FOpen = true;
  }
  void InternalClose() override {
    Note("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }
  bool IsCursorOpen() const override { return FOpen; }
  // Bytes 0-3 hold the row index and byte 4 holds the bookmark flag.
  int GetRecordSize() const override { return 8; }  // row index (4 bytes) and the bookmark flag

  // The cursor runs from -1 (before the first row) to the row count (past the last row). gmNext
  // and gmPrior skip rows the filter refuses, and gmCurrent only checks the row the cursor is on.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    const int n = static_cast<int>(Rows.size());
    int i = FCursor;
    if (GetMode == gmCurrent) {
      // A cursor at -1 reports BOF; any other unusable position reports EOF.
      if (i < 0 || i >= n || !Accepted(i)) return i < 0 ? grBOF : grEOF;
    } else if (GetMode == gmNext) {
      do ++i;
      while (i < n && !Accepted(i));
      if (i >= n) {
        // Parks the cursor past the end, so a later gmPrior starts from the last row.
        FCursor = n;
        return grEOF;
      }
    } else {
      do --i;
      while (i >= 0 && !Accepted(i));
      if (i < 0) {
        FCursor = -1;
        return grBOF;
      }
    }
    FCursor = i;
    SetRow(Buffer, i);
    SetBookmarkFlag(Buffer, bfCurrent);
    // Calculated fields are filled only after the buffer holds its row index.
    GetCalcFields(Buffer);
    return grOK;
  }
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int>(Rows.size()); }
  void InternalSetToRecord(TRecordBuffer Buffer) override { FCursor = RowOf(Buffer); }

  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override { std::memcpy(Data, Buffer, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override { return static_cast<TBookmarkFlag>(Buffer[4]); }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override { Buffer[4] = Value; }
  // Copies the 4-byte row index straight into the cursor.
  void InternalGotoBookmark(const void* Bookmark) override { std::memcpy(&FCursor, Bookmark, 4); }

  void InternalInitRecord(TRecordBuffer Buffer) override {
    Note("InternalInitRecord");
    // Remembers the cursor position, clamped to 0..row count, as the place an inserted row will
    // go.
    FInsertAt = std::max(0, std::min(FCursor, static_cast<int>(Rows.size())));
    FNew.assign(FSlots, Variant());
    // Index Rows.size() names no stored row, so RowFor sends reads and writes for this buffer to
    // FNew.
    SetRow(Buffer, static_cast<int>(Rows.size()));  // past the rows, like a record cache's new record
  }
  void InternalInsert() override { Note("InternalInsert"); }
  void InternalEdit() override {
    Note("InternalEdit");
    // The snapshot lets Cancel restore the row and gives dsOldValue reads their values.
    FOld = RowAt(FCursor);
  }
  void InternalPost() override {
    Note("InternalPost");
    // The base class runs first; when PostFailures is positive, one failure is used up and post
    // raises with nothing stored.
    TDataSet::InternalPost();
    if (PostFailures > 0) {
      --PostFailures;
      throw EDatabaseError("post refused");
    }
    if (State() == dsInsert) {
      // A record appended at the end carries bfEOF, so it goes after the last row instead of at
      // FInsertAt.
      const bool append = GetBookmarkFlag(ActiveBuffer()) == bfEOF;
      const int at = append ? static_cast<int>(Rows.size()) : FInsertAt;
      Rows.insert(Rows.begin() + at, FNew);
      FNew.clear();
      FCursor = at;
    }
    FOld.clear();
  }
  void InternalCancel() override {
    Note("InternalCancel");
    // An edit is undone by copying the snapshot back; an insert only drops FNew.
    if (State() == dsEdit) RowAt(FCursor) = FOld;
    FOld.clear();
    FNew.clear();
  }
  void InternalDelete() override {
    Note("InternalDelete");
    // Deletes the row the cursor points at.
    Rows.erase(Rows.begin() + FCursor);
  }
  void InternalRefresh() override {
    Note("InternalRefresh");
    // Re-pads rows, so rows added to Rows while open gain their slots.
    for (Row& r : Rows) r.resize(FSlots);
  }
  // Clears only the slots after the data slots, which are the calculated and lookup values.
  void ClearCalcFields(TRecordBuffer Buffer) override {
    Row* row = RowFor(RowOf(Buffer));
    for (std::size_t i = static_cast<std::size_t>(FieldDefs().Count()); row && i < row->size(); ++i)
      (*row)[i] = Variant();
  }
  void DoOnNewRecord() override {
    Note("DoOnNewRecord");
    TDataSet::DoOnNewRecord();
  }

 private:
  friend class MemBlobStream;
  static int RowOf(TRecordBuffer Buffer) {
    std::int32_t row;
    std::memcpy(&row, Buffer, 4);
    return row;
  }
  static void SetRow(TRecordBuffer Buffer, int Index) {
    const std::int32_t row = Index;
    std::memcpy(Buffer, &row, 4);
  }
  // An index outside Rows means the new record: FNew while inserting, or during calculation while
  // a new row is pending; otherwise no row.
  Row* RowFor(int Index) {
    if (Index >= 0 && Index < static_cast<int>(Rows.size())) return &RowAt(Index);
    return State() == dsInsert || (State() == dsCalcFields && !FNew.empty()) ? &FNew : nullptr;
  }
  // The temporary dsFilter state makes CurrentRow read FFilterRow while the filter runs, and the
  // earlier state is restored afterwards.
  bool Accepted(int Index) {
    if (!Filtered()) return true;
    const TDataSetState old = SetTempState(dsFilter);
    FFilterRow = Index;
    const bool ok = DoFilterRecord();
    RestoreState(old);
    return ok;
  }
  void Note(const char* What) {
    if (Log) Log->push_back(What);
  }
  // Copies the native forms SetFieldData receives into owned values: views become strings, int64
  // becomes long long, a nonzero int16 becomes true, and a byte span becomes a vector. Blob types
  // give null.
  static Variant ToVariant(TFieldType Type, const void* Buffer) {
    switch (Type) {
      case ftString:
      case ftFixedChar:
        return Variant(std::string(*static_cast<const std::string_view*>(Buffer)));
      case ftWideString:
        return Variant(std::u16string(*static_cast<const std::u16string_view*>(Buffer)));
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftDate:
      case ftTime:
        return Variant(*static_cast<const std::int32_t*>(Buffer));
      case ftAutoInc:
      case ftLargeint:
      case ftBCD:
        return Variant(static_cast<long long>(*static_cast<const std::int64_t*>(Buffer)));
      case ftBoolean:
        return Variant(*static_cast<const std::int16_t*>(Buffer) != 0);
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
        return Variant(*static_cast<const double*>(Buffer));
      case ftBytes:
      case ftVarBytes: {
        const auto* span = static_cast<const TByteSpan*>(Buffer);
        return Variant(std::vector<std::uint8_t>(span->Data, span->Data + span->Size));
      }
      default:
        return Variant();
    }
  }

  // -1 means before the first row; the row count means past the last.
  int FCursor = -1;
  int FFilterRow = 0;
  int FInsertAt = 0;
  std::size_t FSlots = 0;
  bool FOpen = false;
  // Holds the record being inserted until InternalPost puts it into Rows.
  Row FNew;
  Row FOld;
};

// Works on a copy of the blob; a written stream stores it back when destroyed.
class MemBlobStream : public TMemoryStream {
 public:
  // A write-mode stream starts empty and already modified, so it stores back even when nothing is
  // written, which clears the blob to null. Other modes copy the stored bytes in and rewind to the
  // start.
  MemBlobStream(MemDataSet& DataSet, TField* Field, Row* Target, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FTarget(Target), FModified(Mode == bmWrite) {
    const Variant& v = Target->at(static_cast<std::size_t>(Field->Tag()));
    if (Mode != bmWrite && !v.IsNull()) {
      const std::vector<std::uint8_t> bytes = v.AsBytes();
      TMemoryStream::Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      SetPosition(0);
    }
  }
  ~MemBlobStream() override {
    // Storing back on destruction means the value changes only once the caller releases the
    // stream.
    if (FModified) FDataSet.StoreBlob(FField, FTarget, Bytes());
  }
  // Any write marks the copy as changed, so a read-mode stream that is written to also stores
  // back.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    FModified = true;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  MemDataSet& FDataSet;
  TField* FField;
  Row* FTarget;
  bool FModified;
};

// Returns nullptr when blob streams are turned off. Modes other than bmRead need edit or insert
// state, and with no current row it hands out an empty stream tied to no row.
inline std::unique_ptr<TStream> MemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (!HasBlobStreams) return nullptr;
  if (Mode != bmRead && State() != dsEdit && State() != dsInsert)
    DatabaseError("Dataset not in edit or insert mode", this);
  Row* row = CurrentRow();
  if (!row) return std::make_unique<TMemoryStream>();
  return std::make_unique<MemBlobStream>(*this, Field, row, Mode);
}

}  // namespace lumbra::platform::testing
