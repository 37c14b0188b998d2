// TDataSet: the dataset framework's base. It holds the state machine of a
// dataset (open, browse, edit, insert, ...), its fields and field
// definitions, the navigation and editing calls with their events,
// bookmarks, filters, calculated and lookup fields, and the notifications to
// data sources. A concrete dataset (the component set's dataset, the tests'
// in-memory one) owns its rows and overrides the protected operations.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/MemoryStream.h"
#include "platform/Variant.h"
#include "platform/db/DbCommon.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/Fields.h"

namespace lumbra::platform {

class TDataSource;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& Accept)>;

// Record buffers
// --------------
// The framework keeps two buffers from the dataset's AllocRecordBuffer: the
// active one (the record the fields show) and a spare one that the next
// fetch fills; a successful fetch swaps them, so a failed one leaves the
// active record untouched. The new record of an insert is built in the spare
// buffer too, and a cancelled insert swaps the old record back. The buffers
// hold whatever the dataset puts in them (a position in its record cache is
// enough): the dataset owns the rows. While calculated fields are computed,
// CalcBuffer() is the buffer whose record they belong to.
//
// The cursor
// ----------
// The dataset has a cursor of its own (InternalFirst, GetRecord with
// gmNext...). Before each operation that depends on it, the framework puts it
// on the active record (InternalSetToRecord(ActiveBuffer())); after
// InternalPost, InternalDelete, InternalCancel and InternalRefresh the cursor
// is expected on the record to show next (the posted record, the one after
// the deleted one, ...), which Resync reads again (gmCurrent, else gmNext,
// else gmPrior, else the dataset is empty).
//
// What a concrete dataset implements (pure virtual): InternalOpen,
// InternalClose, IsCursorOpen, GetRecord, InternalFirst, InternalLast,
// InternalSetToRecord, InternalInitRecord, InternalDelete, GetFieldData,
// SetFieldData, GetBookmarkData, GetBookmarkFlag, SetBookmarkFlag,
// InternalGotoBookmark; and InternalPost, whose base only checks required
// fields. Everything else has a working default. A concrete dataset calls
// Close() in its own destructor (the base destructor cannot reach the
// overrides any more).
//
// SetFieldData contract: check the state allows writing, call
// Field->Validate(Buffer), store, then (unless the state is dsCalcFields,
// dsFilter, dsNewValue or dsInternalCalc) DataEvent(deFieldChange, Field).
//
// The write path (Append, one typed setter per field, Post) costs, besides
// the dataset's own work: per setter one virtual accessor call and one
// SetFieldData, the value passed in its native form (no variant, no copy of
// a text); per row a handful of virtual calls (InternalLast,
// InternalInitRecord, SetBookmarkFlag, InternalSetToRecord, InternalPost,
// GetRecord) and data events that return at once when no data source
// listens. Nothing is looked up by name and nothing is allocated.
class TDataSet : public Component {
 public:
  explicit TDataSet(Component* AOwner = nullptr);
  ~TDataSet() override;

  // --- State -------------------------------------------------------------
  TDataSetState State() const { return FState; }
  // Open and not opening.
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  // While loading, the value is kept and applied by Loaded().
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // A data field changed since the edit or insert began.
  bool Modified() const { return FModified; }
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  // No record to show (the new record of an insert counts as one).
  bool IsEmpty() const { return !FHasRecord; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  bool Found() const { return FFound; }
  void Loaded() override;

  // --- Fields ------------------------------------------------------------
  TFieldDefs& FieldDefs() { return *FFieldDefs; }
  TFields& Fields() { return *FFields; }
  int FieldCount() const { return FFields->Count(); }
  TField* FindField(std::string_view FieldName) const { return FFields->FindField(FieldName); }
  TField* FieldByName(std::string_view FieldName) const { return FFields->FieldByName(FieldName); }
  // The fields named in FieldNames (';'-separated, blanks around names
  // ignored), in that order; an unknown name raises EDatabaseError.
  virtual void GetFieldList(std::vector<TField*>& List, const std::string& FieldNames);
  // The value of one named field, or an array of the values of several.
  Variant FieldValues(const std::string& FieldNames);
  // Assigns Values to the fields in field order (Null clears).
  void SetFields(const std::vector<Variant>& Values);
  // The fields were created by this open (none existed before).
  bool DefaultFields() const { return FDefaultFields; }
  // Fills FieldDefs from the cursor (InternalInitFieldDefs).
  void InitFieldDefs() { InternalInitFieldDefs(); }
  // The field class the dataset creates for a type; DefaultFieldClass here.
  virtual TFieldClass GetFieldClass(TFieldType DataType) const { return DefaultFieldClass(DataType); }

  // --- Navigation --------------------------------------------------------
  // Each posts or cancels a pending edit first (CheckBrowseMode) and fires
  // BeforeScroll/AfterScroll around the move.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to Distance records; returns how many it moved. Sets Eof
  // (Bof) when it runs past the last (first) record.
  int MoveBy(int Distance);
  // 1-based number of the active record, -1 when unknown.
  virtual int RecNo() const { return -1; }
  virtual void SetRecNo(int Value) {}
  // Records the dataset holds, -1 when unknown.
  virtual int RecordCount() const { return -1; }
  // Reads the rows again and shows the same record if it is still there.
  virtual void Refresh();
  // Reads the record under the cursor into the active buffer (see "The
  // cursor"); rmExact raises "Record not found" when there is none.
  void Resync(TResyncMode Mode);
  // Leaves edit or insert: posts when a field changed, else cancels.
  void CheckBrowseMode();

  // Bookmarks: GetBookmark is empty when there is no browsable record.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  int BookmarkSize() const { return FBookmarkSize; }
  virtual bool BookmarkValid(const TBookmark& Bookmark) { return false; }
  // Both empty 0; only the first empty 1; only the second -1; else the
  // byte order of the two (overrides compare positions).
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // Find*: navigation that sets Found; FindRecord is the overridable part.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }

  // Searches. KeyValues is one value, or an array with one value per key
  // field. The defaults scan the records through the cursor and need
  // bookmarks: Locate moves to the first match (one BeforeScroll/AfterScroll
  // pair) or stays and returns false; Lookup gives ResultFields' values of
  // the first match (one value or an array; Null when none) and does not
  // move. Texts compare exactly, caselessly (loCaseInsensitive) or as a
  // prefix (loPartialKey); other values by Variant equality.
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields);

  // --- Editing -----------------------------------------------------------
  void Append() { BeginInsertAppend(true); }
  void Insert() { BeginInsertAppend(false); }
  // Editing an empty dataset inserts.
  void Edit();
  void Post();
  void Cancel();
  // Deleting the new record of an insert cancels it; deleting while editing
  // cancels the edit first.
  void Delete();
  void AppendRecord(const std::vector<Variant>& Values);
  void InsertRecord(const std::vector<Variant>& Values);
  // Tells the links to write pending edits into the fields.
  void UpdateRecord();
  virtual bool CanModify() const { return true; }
  // Why the dataset cannot be modified, when it can tell (empty otherwise):
  // carried as the Reason of the error a refused change raises.
  virtual std::string ReadOnlyReason() const { return std::string(); }
  // A stream on a blob field's value of the active record; the caller
  // destroys it. Null: the dataset has no blob streams.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) { return nullptr; }
  // A writing stream (bmWrite) whose content is a text given to a blob
  // field (its AsString): a dataset that tells texts from bytes in such a
  // field overrides it; by default the content is bytes like any other.
  virtual std::unique_ptr<TStream> CreateBlobTextStream(TField* Field) { return CreateBlobStream(Field, bmWrite); }

  // --- Filter ------------------------------------------------------------
  // The base only keeps the values; a dataset that filters overrides the
  // setters. OnFilterRecord is offered each record (see DoFilterRecord).
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& Value) { SetFilterText(Value); }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }

  // --- Data sources ------------------------------------------------------
  // While disabled, data sources hear only state and layout changes;
  // enabling again sends a data-set change. Calls nest.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // Notifies the data sources (see TDataEvent for Info). deFieldChange also
  // marks the record modified, recomputes calculated fields (AutoCalcFields,
  // edit or insert) and fires the field's OnChange. Cheap when no data
  // source listens.
  void DataEvent(TDataEvent Event, std::intptr_t Info = 0) {
    // With no data source listening, every event but a field change is
    // done, and a change of a stored field that computes nothing and has no
    // OnChange only marks the record modified: the write path's case, inline.
    if (FDataSources.empty()) {
      if (Event != deFieldChange) return;
      const TField* field = reinterpret_cast<const TField*>(Info);
      if (FCalcFieldsCount == 0 && field->FieldKind() == fkData && !field->OnChange) {
        FModified = true;
        return;
      }
    }
    NotifyDataEvent(Event, Info);
  }
  void DataEvent(TDataEvent Event, TField* Field) { DataEvent(Event, reinterpret_cast<std::intptr_t>(Field)); }
  // The data source of this dataset's master, if it has one.
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // --- Values (see the native forms in DbCommon.h) -----------------------
  virtual bool GetFieldData(const TField* Field, void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;

  // Asks the dataset to refresh its index definitions.
  virtual void UpdateIndexDefs() {}

  // --- Events ------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  // Raised database errors of InternalPost, InternalEdit, InternalDelete:
  // the handler decides daFail (raise), daAbort (silent abort) or daRetry.
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
  TFilterRecordEvent OnFilterRecord;

 protected:
  // --- The operations a concrete dataset provides ------------------------
  // Opens the cursor: reads the field definitions (InternalInitFieldDefs),
  // creates the fields when DefaultFields() (CreateFields), binds them
  // (BindFields(true)). Runs in state dsOpening.
  virtual void InternalOpen() = 0;
  // Unbinds the fields (BindFields(false)), destroys them when
  // DefaultFields() (DestroyFields) and closes the cursor.
  virtual void InternalClose() = 0;
  // False after InternalOpen means the cursor did not open: the dataset
  // stays closed without an error.
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  virtual void InternalHandleException(const std::exception& E);

  // Buffers. The default allocates GetRecordSize() zeroed bytes.
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer);
  virtual int GetRecordSize() const { return 0; }

  // Fetch: fills Buffer with the record under the cursor (gmCurrent), after
  // it (gmNext) or before it (gmPrior) and moves the cursor there. A dataset
  // that shows calculated fields calls GetCalcFields(Buffer) for a record
  // it fetched. DoCheck: raise instead of returning grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void InternalFirst() = 0;  // cursor before the first record
  virtual void InternalLast() = 0;   // cursor after the last record
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;

  // Bookmarks.
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;  // BookmarkSize() bytes
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void InternalGotoBookmark(const void* Bookmark) = 0;

  // Editing.
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;  // a new, empty record
  virtual void InternalInsert() {}                            // after the new record is made (insert and append)
  virtual void InternalEdit() {}
  // Stores the record being edited or inserted. The base checks required
  // fields; overrides call it first when they want that check.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // Fires OnNewRecord; called in dsInsert after the new record is made.
  virtual void DoOnNewRecord();

  // Calculated fields.
  virtual void ClearCalcFields(TRecordBuffer Buffer) {}
  // Computes the lookup fields, then fires OnCalcFields. Runs in
  // dsCalcFields for CalcBuffer().
  virtual void CalculateFields(TRecordBuffer Buffer);
  virtual void CloseBlob(TField* Field) {}

  // Filter and find.
  virtual void SetFilterText(const std::string& Value) { FFilterText = Value; }
  // Found := a record was reached: forward, First (Restart) or Next; backward,
  // Last or Prior.
  virtual bool FindRecord(bool Restart, bool GoForward);

  // --- Helpers for concrete datasets -------------------------------------
  TRecordBuffer ActiveBuffer() const { return FActiveBuffer; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  void SetState(TDataSetState Value);  // notifies the data sources
  // A momentary state for field access, without notification.
  TDataSetState SetTempState(TDataSetState Value) {
    const TDataSetState old = FState;
    FState = Value;
    return old;
  }
  void RestoreState(TDataSetState Value) { FState = Value; }
  void SetModified(bool Value) { FModified = Value; }
  void SetFound(bool Value) { FFound = Value; }
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
  // Computes the calculated and lookup fields of Buffer's record (when there
  // are any): dsCalcFields, ClearCalcFields, CalculateFields.
  void GetCalcFields(TRecordBuffer Buffer);
  int CalcFieldsCount() const { return FCalcFieldsCount; }
  // One field per definition, owned by this dataset.
  void CreateFields();
  void DestroyFields();
  // Binding checks each data field against its definition (EDatabaseError
  // for a missing one or another type) and sets FieldNo; lookup fields must
  // be complete and fill their lookup list when they cache.
  void BindFields(bool Binding);
  // OnFilterRecord's verdict on the record the dataset has made current
  // (the caller sets dsFilter); true when there is no handler.
  bool DoFilterRecord();
  void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
  void CheckInactive() const;  // "Cannot perform this operation on an open dataset" (opening passes)
  void CheckRequiredFields();
  void DoBeforeScroll() {
    if (BeforeScroll) BeforeScroll(*this);
  }
  void DoAfterScroll() {
    if (AfterScroll) AfterScroll(*this);
  }

 private:
  friend class TField;
  friend class TDataSource;

  void BeginInsertAppend(bool Append);
  void GoToEnd(bool Start);
  void OpenCursor();
  void CloseCursor();
  void UpdateCursorPos();
  bool FetchInto(TGetMode Mode);  // fetch into the spare buffer; swap on success
  void ClearBuffers();
  void CheckCanModify() const;
  void CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent);
  void NotifySources(TDataEvent Event, std::intptr_t Info);
  void NotifyDataEvent(TDataEvent Event, std::intptr_t Info);
  void KeyList(const std::string& KeyFields, const Variant& KeyValues, std::vector<TField*>& Fields,
               std::vector<Variant>& Values);
  bool ScanFor(const std::vector<TField*>& Fields, const std::vector<Variant>& Values, TLocateOptions Options);
  void ReturnTo(const TBookmark& Bookmark, bool Bof, bool Eof);
  static void Fire(const TDataSetNotifyEvent& Event, TDataSet& DataSet) {
    if (Event) Event(DataSet);
  }

  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::unique_ptr<TFields> FFields;
  std::vector<TDataSource*> FDataSources;  // not owned; they register themselves
  TDataSetState FState = dsInactive;
  TRecordBuffer FActiveBuffer = nullptr;
  TRecordBuffer FSpareBuffer = nullptr;
  TRecordBuffer FCalcBuffer = nullptr;
  int FDisableCount = 0;
  int FCalcFieldsCount = 0;  // calculated and lookup fields bound
  int FBookmarkSize = 0;
  bool FHasRecord = false;  // the active buffer holds a record
  bool FHadRecordBeforeInsert = false;
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  bool FFound = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FStreamedActive = false;
  bool FFiltered = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions;
};

}  // namespace lumbra::platform
