// TLumbraDataset: the component through which an application sees rows of a
// table, a view, a stored query, a stored statement or a SELECT of its own.
// It chooses and builds its SELECT, hands it to its statement model, makes one
// field definition per visible result column, keeps every row in its record
// cache and exchanges field values between the cache and the framework's
// fields. Used by applications, the add-records run and the stored
// statements. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LumbraDbo/dataset/LumbraDatasets.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/query/LumbraFieldFilters.h"
#include "LumbraDbo/query/LumbraRecordSort.h"
#include "LumbraDbo/sql/LumbraSQLStmt.h"
#include "LumbraDbo/sqltext/LumbraWriteSql.h"
#include "platform/Set.h"
#include "platform/StringList.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatasetIndexDefs;
class TLumbraInMemoryIndexes;

// What the dataset's name denotes. Ordinals are fixed.
enum TLumbraDatasetType : std::uint8_t { dtTable, dtQuery, dtView, dtSQLSelect, dtSQLDirect, dtUnknown };

// Pending changes of the statement: the SQL text (scSelect), the WHERE
// conditions (scWhere), the sort (scOrderBy); the others are kept for the
// rules that name them.
enum TLumbraSQLChange : std::uint8_t { scSelect, scWhere, scGroupBy, scHaving, scOrderBy, scLimit, scRefresh };
using TLumbraSQLChanges = platform::Set<TLumbraSQLChange>;

// Direct: each post or delete is written at once; postponed: later, in one
// batch.
enum TLumbraWriteMode : std::uint8_t { wmDirect, wmPostponed };

// Direct: the rows are sorted in the record cache; SQL: the sort text goes
// into the statement's ORDER BY section and SQLite sorts.
enum TLumbraSortMode : std::uint8_t { smDirect, smSQL };

// Record buffers per memory block of the cache (1 .. 2147483647).
using TLumbraRecordsCacheCapacity = std::int32_t;

// The framework's record buffers of this dataset are 4 bytes: the position,
// in the cache's visible list, of the record the buffer shows (for a record
// being inserted, the position just past the list). A bookmark holds the same
// position.
//
// Field values: a field's Tag is its slot in the cache's records (a data
// field: its field number less one; calculated and lookup fields: the slots
// after the data fields, in field-list order), so GetFieldData and
// SetFieldData reach the value through the slot's precomputed offset in the
// active record, in the native forms of the framework (DbCommon.h), with no
// name lookup and no copy besides a text's own.
class TLumbraDataset : public platform::TDataSet, public TLumbraRecordsetClient, public TLumbraReportingDataset {
 public:
  // Database := AOwner when it is a database.
  explicit TLumbraDataset(platform::Component* AOwner = nullptr);
  // Closes, leaves the database, then frees what it made.
  ~TLumbraDataset() override;

  // ---- Published properties ----
  TLumbraDatabase* Database() const { return FDatabase; }
  // Refused (level 3) while active. Leaves the old database's Datasets list
  // and joins the new one's.
  void SetFDatabase(TLumbraDatabase* Value);
  // The part of the name after its first "."; the name as set is
  // DatasetFullName (an attached database's alias, ".", the name).
  const std::string& DatasetName() const { return FDatasetName; }
  const std::string& DatasetFullName() const { return FDatasetFullName; }
  // Resets filter, sort and master, chooses the SQL from the name and keeps
  // the dataset open or closed as it was.
  void SetFDatasetName(const std::string& Value);
  const platform::StringList& SQL() const { return FSQL; }
  // A different text empties the name and marks the SQL changed.
  void SetSQL(const platform::StringList& Value);
  void SetSQLText(const std::string& Value);
  // True when set, when the database is read-only, when the open dataset
  // shows a view or an unknown name, or when its statement offers reading
  // only.
  bool ReadOnly() const;
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  int RecordsCacheCapacity() const override { return FRecordsCacheCapacity; }
  // Values below 1 are taken as 1.
  void SetRecordsCacheCapacity(TLumbraRecordsCacheCapacity Value) { FRecordsCacheCapacity = Value < 1 ? 1 : Value; }
  bool DatabaseAutoActivate() const { return FDatabaseAutoActivate; }
  void SetDatabaseAutoActivate(bool Value) { FDatabaseAutoActivate = Value; }
  TLumbraWriteMode WriteMode() const { return FWriteMode; }
  // Refused (level 3) while active.
  void SetFWriteMode(TLumbraWriteMode Value);
  // Calculated fields are computed for the records shown only, instead of
  // for every record at each fetch. Refused (level 3) while active.
  bool CalcDisplayedRecordsOnly() const { return FCalcDisplayedRecordsOnly; }
  void SetFCalcDisplayedRecordsOnly(bool Value);
  TLumbraDatasetVersionInfo& VersionInfo() { return FVersionInfo; }
  // One-way append (direct write mode only): opening reads no row, and a
  // posted new record is written and then dropped from the record cache, so
  // that memory stays flat however many rows are appended. The dataset shows
  // no rows. Off by default; taken at the next open.
  bool AppendOnly() const { return FAppendOnly; }
  void SetAppendOnly(bool Value) { FAppendOnly = Value; }
  // How the generated INSERTs have SQLite resolve a clash with a UNIQUE,
  // PRIMARY KEY, NOT NULL or CHECK constraint (LumbraWriteSql.h): icNone
  // (the default) leaves it to the table's declared clauses; icAbort and the
  // other verbs refuse the row whatever the table declares, so that a
  // declared ON CONFLICT REPLACE cannot delete rows the dataset does not
  // know of. Taken at the next open.
  TLumbraInsertConflict InsertConflict() const { return FInsertConflict; }
  void SetInsertConflict(TLumbraInsertConflict Value) { FInsertConflict = Value; }

  // ---- Master/detail and parameters (LumbraDatasetMaster.cpp) ----
  // The master's data source; none drops the link and empties MasterFields.
  // A source whose dataset is this one or follows it through master sources
  // is refused (level 3) and nothing changes.
  platform::TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(platform::TDataSource* Value);
  // Pairs "master field=detail field" separated by ";" (a final ";" is
  // optional): "Id=CustomerId;Region=Region". The detail shows the rows
  // whose detail fields equal the master's current values.
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::string& Value);
  // Opening the detail opens its master first.
  bool MasterSourceAutoActivate() const { return FMasterAutoActivate; }
  void SetMasterSourceAutoActivate(bool Value) { FMasterAutoActivate = Value; }
  // Params is rebuilt from the SQL when a stored query is chosen.
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  // Held for the application; never bound to the dataset's statement.
  platform::TParams& Params() { return FParams; }
  const platform::TParams& Params() const { return FParams; }
  // Takes the values of Value's same-named parameters.
  void SetParams(const platform::TParams& Value) { FParams.AssignValues(Value); }
  int ParamCount() const { return FParams.Count(); }
  // Params := one ftString input parameter per SQL parameter of the SQL
  // list's text, named as written (":id", "@name", "?1"), keeping the values
  // of same-named parameters. Only with ParamCheck (or in design mode), not
  // while stored properties are read, and only on a connected database.
  void UpdateParams();
  platform::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  // Adds the stored property "ParamData" (the parameter collection).
  void DefineProperties(platform::TFiler& Filer) override;

  // ---- Sorting and in-memory indexes (LumbraDatasetSort.cpp) ----
  // The sort text: field names separated by commas, each optionally followed
  // by ASC or DESC ("Name DESC, Age", "[Last Name]"); null values come first
  // in either direction. Applied after every fetch or refresh while Sorted is
  // on. An unknown name raises the field-not-found error and changes nothing.
  bool Sorted() const override { return FSorted; }
  // True on an open dataset sorts it (smDirect: in memory, keeping the
  // current record; smSQL: a re-query).
  void SetSorted(bool Value);
  const std::string& SortedBy() const { return FSortedBy; }
  // An empty text turns Sorted off. While sorted and open, a new text sorts
  // again (smDirect: in memory only, nothing is sent to SQLite).
  void SetSortedBy(const std::string& Value);
  TLumbraSortMode SortMode() const { return FSortMode; }
  // smSQL also computes calculated fields for the records shown only.
  void SetSortMode(TLumbraSortMode Value);
  // Sorts once by SortedBy, leaving Sorted as it was.
  void Sort();
  // The keys last read from SortedBy.
  const TLumbraInMemoryIndexInfos& SortedFields() const { return FSortedFields; }
  // Whether the filters may narrow their scans through the indexes.
  bool Indexed() const { return FInMemoryIndexed; }
  void SetIndexed(bool Value) { FInMemoryIndexed = Value; }
  // Field names separated by ";": the fields whose indexes are kept. An
  // empty text turns Indexed off; on an open dataset the named indexes are
  // built.
  const std::string& IndexedBy() const { return FInMemoryIndexedBy; }
  void SetIndexedBy(const std::string& Value);
  // Builds every index named in IndexedBy once, whatever Indexed says.
  void Index();
  // One index per field, at the field's Tag (made at each open).
  TLumbraInMemoryIndexes& Indexes() const { return *FInMemoryIndexes; }

  // ---- Filters (LumbraDatasetFilter.cpp) ----
  // Filter (the framework's text property): by FilterMode, its SQL part
  // joins the WHERE section in parentheses, with AND, while Filtered is on;
  // its direct part (LumbraFieldFilters.h) is tested in memory. A SQL part
  // whose parentheses do not balance, or that holds a ";", a comment or an
  // open quote, is refused with the syntax error and nothing changes.
  // FilterOptions: foCaseInsensitive gives loCaseInsensitive, the lack of
  // foNoPartialCompare gives loPartialKey, in all four filter sets.
  TLumbraFilterMode FilterMode() const { return FFilterMode; }
  void SetFilterMode(TLumbraFilterMode Value) { FFilterMode = Value; }
  // Only the records at positions Lower .. Upper - 1 of the unfiltered view
  // are offered to the filter (0: no bound; negative values count as 0).
  int FilterRecordLowerLimit() const { return FFilterRecordLowerLimit; }
  void SetFilterRecordLowerLimit(int Value);
  int FilterRecordUpperLimit() const { return FFilterRecordUpperLimit; }
  void SetFilterRecordUpperLimit(int Value);
  TLumbraFilterChanges FilterChanges() const { return FFilterChanges; }
  TLumbraFieldFilters& Filters() const { return *FFieldFilters; }
  TLumbraFieldFilters& LocateFilters() const { return *FLocateFieldFilters; }
  TLumbraFieldFilters& LookupFilters() const { return *FLookupKeyFieldFilters; }
  // The key filter of lookup fields: at most one result.
  TLumbraFieldFilters& LookupFieldsKeyFilters() const { return *FLookupFieldsKeyFieldFilters; }
  void SetFiltered(bool Value) override;
  void SetFilterOptions(platform::TFilterOptions Value) override;

  // ---- Blob streams and index definitions (LumbraDatasetBlobs.cpp) ----
  // A TLumbraBlobStream on Field's value in the active record (see
  // LumbraBlobStream.h); the caller destroys it, before it leaves the record.
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field, platform::TBlobStreamMode Mode) override;
  // A writing stream whose content is stored as a text's (ffText).
  std::unique_ptr<platform::TStream> CreateBlobTextStream(platform::TField* Field) override;
  // Raises, as a field write does, when Field cannot take a value now: the
  // dataset is not in edit or insert mode (65216), or the field is read-only
  // (65175).
  void CheckFieldWrite(const platform::TField* Field) const;
  // The database's indexes of the dataset's table (DatasetName), refilled at
  // every index refresh of the database and when the name or the database
  // changes.
  TLumbraDatasetIndexDefs& IndexDefs() const { return *FIndexDefs; }
  void UpdateIndexDefs() override;

  // ---- Locate and lookup (LumbraDatasetLocate.cpp) ----
  // Both search the visible records in memory, never through SQL; a scan is
  // narrowed through an in-memory index when its one condition is an
  // equality or a range on an indexed field and loPartialKey is off.
  // Locate moves to the first record whose key fields (";"-separated) equal
  // KeyValues (one value, or an array with one per key field): texts
  // ignoring case with loCaseInsensitive, containing the key with
  // loPartialKey; Null finds null values. Nothing found: false, and the
  // cursor stays. Every match is kept for LocateNext and its siblings.
  bool Locate(const std::string& KeyFields, const platform::Variant& KeyValues,
              platform::TLocateOptions Options) override;
  // The same with a condition in the filter-text grammar ("Age > 18; Name =
  // J*"); a malformed text raises the filter's syntax error.
  bool Locate(const std::string& LocateStmt, platform::TLocateOptions Options);
  // Moves over the matches of the last locate; a failed move leaves the
  // cursor where it is (LocateNext past the last match fails, LocatePrior
  // on the first stays there and succeeds).
  bool LocateFirst();
  bool LocateNext();
  bool LocatePrior();
  bool LocateLast();
  // With LocateSmartRefresh on: the last locate runs again on the current
  // rows and moves to its first match (after every fetch or refresh).
  void RefreshLocate();
  bool LocateSmartRefresh() const { return FLocateSmartRefresh; }
  void SetLocateSmartRefresh(bool Value) { FLocateSmartRefresh = Value; }
  platform::TGetResult LocateMoveState() const { return FLocateFieldFilters->MoveState(); }
  platform::TGetResult LookupMoveState() const { return FLookupKeyFieldFilters->MoveState(); }
  // The values of ResultFields (";"-separated) in the first record whose
  // key fields equal KeyValues: one value for one result field, an array
  // (0 .. n - 1) for several; Null when no record matches. The cursor does
  // not move.
  platform::Variant Lookup(const std::string& KeyFields, const platform::Variant& KeyValues,
                           const std::string& ResultFields) override;
  // The same, keeping up to LookUpResultMaxRecordCount matches (0: all) to
  // step through with LookupNext and its siblings.
  platform::Variant LookupEx(const std::string& KeyFields, const platform::Variant& KeyValues,
                             const std::string& ResultFields, int LookUpResultMaxRecordCount);
  // The same with a condition in the filter-text grammar. An empty text
  // forgets the last lookup and gives Null.
  platform::Variant LookupEx(const std::string& LookupStmt, const std::string& ResultFields,
                             int LookUpResultMaxRecordCount);
  // Move over the lookup's matches; LookupResult takes the result values of
  // the record reached, or Null when the move fails.
  bool LookupFirst(platform::Variant& LookupResult);
  bool LookupNext(platform::Variant& LookupResult);
  bool LookupPrior(platform::Variant& LookupResult);
  bool LookUpLast(platform::Variant& LookupResult);
  // Lookup fields keep the lookup dataset's pairs (the framework's lookup
  // cache). Refused (level 3) while active.
  bool LookUpCache() const { return FLookUpCache; }
  void SetFLookUpCache(bool Value);
  // Lookup fields are computed for the records shown only, instead of for
  // every record at each fetch. Refused (level 3) while active; false (as
  // for CalcDisplayedRecordsOnly) puts SortMode back to smDirect.
  bool LookUpDisplayedRecordsOnly() const { return FLookupFieldsDisplayedRecordsOnly; }
  void SetFLookupDisplayedRecordsOnly(bool Value);
  // With LookUpSmartRefresh on: the last lookup's scan runs again after
  // every fetch or refresh (the current result is not read again).
  bool LookUpSmartRefresh() const { return FLookUpSmartRefresh; }
  void SetLookUpSmartRefresh(bool Value) { FLookUpSmartRefresh = Value; }

  // ---- Public ----
  // Postponed mode: writes every pending insert, update and delete of the
  // cache in one transaction. Only after the commit do the records lose
  // their marks (and new records take their rowids and auto-increment
  // values); a failure rolls back, keeps every pending change and raises.
  // Nothing in direct mode.
  void ApplyChanges();
  // Whether the file holds the row of the new record posted last in direct
  // mode (its rowid and the values written), read through the connection:
  // for a caller whose own commit failed and yet ended the transaction (see
  // the statement's PostInFile). False when no new record was posted since
  // the last Append or the open.
  bool LastAppendInFile() const;
  // A table dataset: "DELETE FROM" the table, then Refresh. Nothing for
  // other kinds of dataset.
  void EmptyTable();
  TLumbraDatasetType DatasetType() const { return FDatasetType; }
  TLumbraSelectStmt& SQLSelectStmt() const { return *FSQLSelectStmt; }
  // The statement stays prepared (with its write statements and field
  // definitions) from one open to the next of the same text on the same
  // schema; this releases it. The datasets list calls it before the
  // database's connection closes.
  void ReleaseStatement();
  TLumbraRecordset& Recordset() const { return *FRecordset; }
  // The position behind the active record by the framework's state; -1 when
  // there is none.
  int ActiveRecordIndex() const;

  // ---- Framework overrides ----
  void Loaded() override;
  bool CanModify() const override;
  // A table without rowid (WITHOUT ROWID) says so: its rows are read-only.
  std::string ReadOnlyReason() const override;
  int RecordCount() const override;
  int RecNo() const override;
  void SetRecNo(int Value) override;
  void Refresh() override;
  bool BookmarkValid(const platform::TBookmark& Bookmark) override;
  int CompareBookmarks(const platform::TBookmark& Bookmark1, const platform::TBookmark& Bookmark2) override;
  // Quotes, hashes and square brackets in FieldNames are ignored.
  void GetFieldList(std::vector<platform::TField*>& List, const std::string& FieldNames) override;
  bool GetFieldData(const platform::TField* Field, void* Buffer) override;
  void SetFieldData(platform::TField* Field, const void* Buffer) override;

  // ---- TLumbraReportingDataset ----
  std::string ReportDatasetName() const override { return FDatasetName; }

  // ---- TLumbraRecordsetClient ----
  int DataSlotCount() const override;
  TFieldType DataSlotType(int Index) const override;
  int ExtraSlotCount() const override { return static_cast<int>(FExtraSlotFields.size()); }
  TFieldType ExtraSlotType(int Index) const override;
  bool DirectPost() const override { return FWriteMode == wmDirect; }
  bool Filtered() const override { return TDataSet::Filtered(); }
  // The filter pass (see LumbraDatasetFilter.cpp): the visible list keeps
  // the records that the limits offer and the filters and OnFilterRecord
  // accept.
  void FilterRecords(TLumbraRecordset& Recordset) override;
  // The visible list sorted by SortedBy (smDirect); the index of the first
  // key's field gives its order when current, and takes it otherwise.
  void SortRecords(TLumbraRecordset& Recordset) override;
  int ClientActiveRecordIndex() const override { return ActiveRecordIndex(); }

 protected:
  // ---- Framework overrides ----
  void InternalOpen() override;
  void InternalClose() override { CloseDataset(); }
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  int GetRecordSize() const override { return 4; }
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) override;
  void InternalFirst() override { FRecordset->GoBeforeFirst(); }
  void InternalLast() override { FRecordset->GoAfterLast(); }
  void InternalSetToRecord(platform::TRecordBuffer Buffer) override;
  void GetBookmarkData(platform::TRecordBuffer Buffer, void* Data) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer Buffer, platform::TBookmarkFlag Value) override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalInitRecord(platform::TRecordBuffer Buffer) override;
  // Editing steps (LumbraDatasetEditing.cpp): the new record, post, delete,
  // edit and cancel, through the record cache and the row write statements.
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override { FetchRows(); }
  void ClearCalcFields(platform::TRecordBuffer Buffer) override;
  // FillDetailFields, then OnNewRecord.
  void DoOnNewRecord() override;
  void Notification(platform::Component* AComponent, platform::TOperation Operation) override;
  void SetFilterText(const std::string& Value) override;
  // Plain navigation (the filter is applied to the visible list already):
  // forward First or Next, backward Last or Prior; Found when the move
  // reached a record.
  bool FindRecord(bool Restart, bool GoForward) override;
  // The lookup fields of the buffer's record, then OnCalcFields.
  void CalculateFields(platform::TRecordBuffer Buffer) override;

  // ---- The dataset's own steps ----
  // Tells the type from the name and sets the SQL list (see the source).
  void InitDatasetSQL();
  // Passes the pending changes to the statement.
  void ApplySQLChanges();
  // Whether the dataset can open now; failures reported at Level.
  bool CheckOpen(TLumbraVerboseLevel Level);
  // Reads the rows into the cache when they must be read again.
  void FetchRows();
  // Every field's Tag: its slot in the cache's records.
  void BindFieldIndexes();
  void CloseDataset();
  std::string UniqueFieldDefName(const TLumbraSelectStmtFieldDef& FieldDef);
  void SQLChanged();

  // ---- Master/detail (LumbraDatasetMaster.cpp) ----
  // Reads MasterFields into the detail field list and the link's master
  // field names, then re-queries.
  void ApplyMasterFields();
  // A new record's detail fields take the master's current values.
  void FillDetailFields();
  // Re-reads the rows and shows the first one, when open.
  void RefreshIfActive();
  // The master's condition for the WHERE section, "(...)"; empty when the
  // link gives none.
  std::string MasterCondition() const;
  // Opens the master when asked and applies the master fields, before the
  // first fetch of an open (the rows are read once, already restricted).
  void OpenMasterLink();
  // Where (a WHERE section, possibly empty) with Condition ("(...)") added:
  // "WHERE (own condition) AND Condition".
  static std::string AddWhereCondition(const std::string& Where, const std::string& Condition);

 private:
  // SetFieldData for everything but the write path's typed values.
  [[gnu::noinline]] void SetFieldDataGeneral(platform::TField* Field, const void* Buffer);
  [[gnu::noinline]] void SetTextFieldData(platform::TField* Field, const void* Buffer, std::uint8_t* Record,
                                          std::uint8_t* Value);
  inline void StoredFieldChanged(platform::TField* Field, std::uint8_t* Record, std::uint8_t* Value);
  void MasterLinkChanged();
  void ReadParamData(platform::TReader& Reader) { FParams.ReadData(Reader); }
  void WriteParamData(platform::TWriter& Writer) const { FParams.WriteData(Writer); }
  // After a direct insert: the auto-increment fields of the record receive
  // the rowid their table's INSERT produced.
  void CopyAutoIncValues(std::uint8_t* Record);
  // Reports Message (65168, 65169) at level 3 with SQLite's reason of the
  // failed write, when there was one, as the raised error's extra data.
  [[noreturn]] void ReportWriteFailure(int Message, const std::exception& E) const;
  // Closes the cache and raises "Cannot Open Dataset." (level 3) with the
  // cause of the failed open as the raised error's extra data.
  [[noreturn]] void ReportOpenFailure(int SqliteCode, const std::string& SqliteMessage, const std::string& Reason);
  // Sorting and indexes (LumbraDatasetSort.cpp).
  // After each fetch: the rows sorted in memory when Sorted (smDirect).
  void ApplyInMemorySort();
  // An open dataset sorted again by the current settings.
  void Resort();
  // The keys of the sort text as ORDER BY terms in smSQL mode while sorted
  // (empty otherwise); false while the fields are not made yet.
  bool SortOrderBy(std::string& Terms);
  // The ORDER BY section: the sort's terms first, then the statement's own
  // (Own, a section text beginning with its keyword) as the tie-breaker.
  static std::string SortOrderByText(const std::string& Terms, const std::string& Own);
  // After the record cache (re)read its rows: the indexes made for the
  // open's fields, or emptied (their records are gone).
  void PrepareIndexes();
  void ResetSortAndIndexes();
  void MarkReadOnlyFields();
  // Filters (LumbraDatasetFilter.cpp).
  void CreateFilterSets();
  // At open, before the first fetch: the field filters of the four sets,
  // then the filter text.
  void InitFilterSets();
  void DestroyFieldFilters();
  // Splits Filter by FilterMode and takes what changed.
  void ApplyFilterText();
  void Refilter();
  void FiltersChanged();
  // The SQL part for the WHERE section, "(...)", while it applies.
  std::string FilterCondition();
  void ResetFilterLimits();
  void Report(int Message, TLumbraVerboseLevel Level) const;
  bool RefusedWhileActive(int Message) const;
  void OpenCache();
  void CalculateAllRecords();
  // Locate and lookup (LumbraDatasetLocate.cpp).
  bool LocateScan();
  bool MoveToLocateResult(bool Moved);
  bool MoveOverLocateResults(bool (TLumbraFieldFilters::*Move)());
  platform::Variant LookupScan(const std::string& ResultFields, int MaxCount);
  bool LookupResultOf(bool Moved, platform::Variant& LookupResult);
  // After each fetch: the locate and the lookup run again when their smart
  // refresh is on.
  void SmartRefreshSearches();
  // The lookup fields of the visible records A .. B (B may be the new
  // record's position, one past the list).
  void ComputeLookupFields(int A, int B);
  void ComputeLookupField(platform::TField* Field, int A, int B);
  void StoreLookupValue(platform::TField* Field, int Position, const TLumbraRecordset& Source, int SourcePosition,
                        platform::TField* ResultField);
  // Value into the lookup field's slot of the record at Position, converted
  // as a field assignment would (null when the field cannot take it).
  void StoreLookupVariant(platform::TField* Field, int Position, const platform::Variant& Value);
  // OnCalcFields for the visible records A .. B.
  void ComputeCalcFields(int A, int B);

  // What the kept statement was prepared for: the text, the schema (its
  // cookies in main and temp, the table list and its reloads) and the
  // settings that shape the statement model (read-only, quoting, storage).
  struct TPreparedFor {
    std::string Sql;
    std::int64_t MainSchema = -1;
    std::int64_t TempSchema = -1;
    const void* Tables = nullptr;
    int TablesGeneration = -1;
    std::uint32_t Settings = 0;
    bool operator==(const TPreparedFor&) const = default;
  };
  TPreparedFor PreparedFor(const std::string& Sql);
  std::int64_t SchemaCookie(int Index);
  void FinalizeCookieStmts();
  std::uint8_t* ActiveRecord() const;

  // Owned parts first, so that they go after everything that uses them; the
  // record cache goes last.
  std::unique_ptr<TLumbraRecordset> FRecordset;
  std::string FDatasetName;
  std::string FDatasetFullName;
  TLumbraDatasetType FDatasetType = dtUnknown;
  TLumbraDatabase* FDatabase = nullptr;            // not owned
  std::vector<platform::TField*> FCalcFieldsList;  // refers
  bool FCalcDisplayedRecordsOnly = false;
  std::vector<platform::TField*> FLookupFieldsList;  // refers
  std::vector<platform::TField*> FExtraSlotFields;   // calculated and lookup fields, in field-list order
  TLumbraRecordsCacheCapacity FRecordsCacheCapacity = 100;
  bool FReadOnly = false;
  platform::StringList FSQL;
  std::string FChosenSQL;  // the text InitDatasetSQL gave FSQL, line breaks as they were
  bool FSQLNotify = true;  // SQLChanged runs on a change of FSQL
  std::unique_ptr<TLumbraSelectStmt> FSQLSelectStmt;
  std::uint8_t* FLastAppended = nullptr;  // the new record posted last, until the next Append or close
  TLumbraSQLChanges FSQLChanges;
  bool FRefetchRows = false;
  TLumbraWriteMode FWriteMode = wmDirect;
  bool FAppendOnly = false;
  TLumbraInsertConflict FInsertConflict = icNone;
  bool FInInternalOpen = false;
  bool FDatabaseAutoActivate = true;
  // The date types the database stores as text: their values must fit the
  // calendar (worked out at each open).
  platform::Set<TFieldType> FTextDateTypes;
  TLumbraDatasetVersionInfo FVersionInfo;
  platform::TMasterDataLink FMasterLink{this};  // owned; its source is MasterSource
  std::string FMasterFields;
  std::vector<platform::TField*> FDetailFields;  // refers; null where a pair names no field
  bool FMasterAutoActivate = true;
  bool FApplyingMasterFields = false;  // the link's own notifications wait for ApplyMasterFields
  bool FParamCheck = false;
  platform::TParams FParams;
  bool FPreparedValid = false;  // FPreparedFor describes the prepared statement
  TPreparedFor FPreparedFor;
  platform::StringList FPreparedSections;  // the statement's sections right after its prepare
  TLumbraStmtHandle FCookieStmts[2];       // PRAGMA main/temp.schema_version, kept
  bool FSorted = false;
  std::string FSortedBy;
  TLumbraInMemoryIndexInfos FSortedFields;
  TLumbraSortMode FSortMode = smDirect;
  bool FInMemoryIndexed = true;
  std::string FInMemoryIndexedBy;
  std::unique_ptr<TLumbraInMemoryIndexes> FInMemoryIndexes;  // owned
  bool FIndexesMade = false;                                 // for the fields of this open
  std::unique_ptr<TLumbraDatasetIndexDefs> FIndexDefs;       // owned; refers to the database's indexes
  TLumbraFilterMode FFilterMode = fmSQLDirect;
  TLumbraFilterChanges FFilterChanges;
  std::string FFilterSQLStmt;
  std::string FPreviousFilterSQLStmt;
  std::string FFilterSQLApplied;  // the SQL part the WHERE section holds
  bool FApplyingFilterText = false;
  bool FFetchingRows = false;
  std::unique_ptr<TLumbraFieldFilters> FFieldFilters;  // owned
  std::string FFilterDirectStmt;
  std::string FPreviousFilterDirectStmt;
  int FFilterRecordLowerLimit = 0;
  int FFilterRecordUpperLimit = 0;
  std::unique_ptr<TLumbraFieldFilters> FLocateFieldFilters;
  std::unique_ptr<TLumbraFieldFilters> FLookupKeyFieldFilters;
  bool FLocateSmartRefresh = false;
  bool FLocatePendingMove = false;  // a smart refresh inside a fetch moves once the refresh is done
  bool FLookupFieldsDisplayedRecordsOnly = false;
  bool FLookUpCache = false;
  std::vector<platform::TField*> FLookUpResultFields;  // refers
  bool FLookUpSmartRefresh = false;
  std::unique_ptr<TLumbraFieldFilters> FLookupFieldsKeyFieldFilters;
};

}  // namespace lumbra
