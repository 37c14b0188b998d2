// LumbraErrorLang.cpp — the catalogue's texts and the lookup by number.
#include "LumbraErrorLang.h"

#include <algorithm>
#include <array>

namespace lumbra {

namespace {

// The size must equal the number of entries. A missing entry would leave a trailing element with
// Number 0 and an empty text, which breaks the ascending order and so fails the static_assert
// below; an extra entry does not compile. Entries must stay in ascending Number order, the order
// of the constants in LumbraErrorLang.h, because LumbraMsg looks them up by bisection.
constexpr std::array<TLumbraMessage, 63> kMessages{{
    {msgQueryDefsQueryByName, "TLumbraQueryDefs.QueryByName : Requested query not found"},
    {msgViewsViewByName, "TLumbraViews.ViewByName : Requested view not found"},
    {msgTriggersTriggerByName, "TLumbraTriggers.TriggerByName : Requested Trigger not found"},
    {msgFieldDefsFieldByName, "TLumbraFieldDefs.FieldByName : Requested FieldDef not found"},
    {msgTableDefsTableByName, "TLumbraTableDefs.TableByName : Requested TableDef not found"},
    {msgSelectStmtFieldDefByName, "TLumbraSelectStmt.FieldDefs.FieldByName : Requested FieldDefByName not found"},
    {msgSelectStmtsSQLStmtByName, "TLumbraSelectStmts.SQLStmtByName : Requested SQLStmt not found"},
    {msgTranslatorFieldDefs,
     "TLumbraTranslator.GetDatabaseTableFieldDefs : Unable to retrieve fields definitions for table %s ."},
    {msgTranslatorKexiSystemDataset,
     "TLumbraTranslator_Kexi.GetDatabaseTableFieldDefs : Error while opening system dataset : %s"},
    {msgDatasetPost,
     "TLumbraDataset.Post : Error while posting record. The PrimaryKey value is already present in the dataset or an "
     "internal constraint prevents data change..."},
    {msgDatasetDelete, "TLumbraDataset.Delete : Error while deleting record."},
    {msgDatasetInitFieldDefs,
     "TLumbraDataset.InitFieldDefs : Columns count from parsed SQL statement doesn't match SQLite engine columns "
     "count."},
    {msgDatasetMasterCircularReference,
     "TLumbraDataset.SetMasterDataSource : Datasource circular reference not supported"},
    {msgDatasetSetDatasetName,
     "TLumbraDataset.SetFDatasetName : This will clear all defined fields. Do ou want to continue ?"},
    {msgDatasetInternalOpen, "TLumbraDataset.InternalOpen : Cannot Open Dataset."},
    {msgDatasetSetLookUpCache, "TLumbraDataset.SetFLookUpCache : Cannot set LookUpCache while Dataset is active."},
    {msgDatasetSetDataFieldReadOnly, "TLumbraDataset.SetDataField : Cannot set data. This field is readonly."},
    {msgDatasetSetWriteMode, "TLumbraDataset.SetFWriteMode : Cannot set WriteMode while Dataset is active."},
    {msgDatasetParseFilterText, "TLumbraDataset.ParseFilterText : Syntax error found while parsing filter text."},
    {msgDatasetSetLookupDisplayedRecordsOnly,
     "TLumbraDataset.SetFLookupDisplayedRecordsOnly : Cannot set this property while Dataset is active."},
    {msgDatasetSetCalcDisplayedRecordsOnly,
     "TLumbraDataset.SetFCalcDisplayedRecordsOnly : Cannot set this property while Dataset is active."},
    {msgDatasetsDatasetByName, "TLumbraDatasets.DatasetByName : Dataset %s not found."},
    {msgFieldFiltersFilterByFieldName, "TLumbraFieldFilters.FilterByFieldName : Requested filter not found"},
    {msgIndexDefsIndexByName, "TLumbraIndexDefs.IndexByName : Requested index not found"},
    {msgIndexSetIndexName,
     "TLumbraIndex.SetFIndexName : %s is not a valid index name. First character must be like [A..Z, a..z, _ ] and "
     "others like [A..Z, a..z, 0..9, _ ]"},
    {msgDatabaseOpen, "TLumbraDatabase.Open : Unable to open the database."},
    {msgPropertyWhileConnected, "%s : Cannot set the %s property while Database is connected."},
    {msgCannotFindDatabase, "Cannot find Database :"},
    {msgAttachDatabaseTypeMismatch, "TLumbraDatabase.AttachDatabase : Database type mismatch."},
    {msgDataTypeOptionsLoadFromDatabase,
     "TLumbraDatabase.DataTypeOptions.LoadFromDatabase : Error while loading data from database. The "
     "\"Lumbra__DbSettings\" table is corrupted or was created using an old version of this component.  Do you want to "
     "remove the \"Lumbra__DbSettings\" from your database ? (A new table will be created on database closing)."},
    {msgDeleteDatabase, "TLumbraDatabase.DeleteDatabase : Unable to delete the file %s ."},
    {msgDatabasesAttachedDatabaseByName, "TLumbraDatabasesAttached.DatabaseByName : Database %s not found."},
    {msgUnableToExecuteQuery, "Unable to execute SQL query : %s%s"},
    {msgEngineNotAvailable, "Database engine is not available %s"},
    {msgErrorPostingRecord, "Error while posting the record."},
    {msgDatasetSetDatabase, "TLumbraDataset.SetFDatabase : Cannot set Database while Dataset is active."},
    {msgDatasetOpenMissingDatabase, "TLumbraDataset.Open : Missing Database Property"},
    {msgDatasetGetRecordEmpty, "TLumbraDataset.GetRecord, No record found, dataset is empty."},
    {msgDatasetOpenMissingSQL, "TLumbraDataset.Open : Missing DatasetName, or SQL is empty."},
    {msgDatasetOpenNotConnected, "TLumbraDataset.Open : Unable to open Dataset because the Database is not connected"},
    {msgDatasetOpenCreateOrder,
     "TLumbraDataset.Open : Unable to open Dataset because the Database is not connected. Check the components create "
     "order of your form. The database must be created before the datasets"},
    {msgLineBreak, "\r\n"},
    {msgNoError, "No Error"},
    {msgListIndexError, "Error while accessing list item %s"},
    {msgListCapacityError, "List capacity exceeded"},
    {msgListCountError, "List count error"},
    {msgFunctionNotFound, "The function %s was not found in the current installed Sqlite library"},
    {msgLibraryNotFound, "file %s not found in path"},
    {msgDatabaseNotDefined, "TLumbraDatabase.Open : Database property is not defined."},
    {msgDatasetNotEditing, "Dataset not in edit or insert mode"},
    {msgDatabaseFileNameNotUtf8, "TLumbraDatabase.Open : The database file name is not valid UTF-8."},
    {msgDatabaseFileIsDirectory, "TLumbraDatabase.Open : %s is a directory, not a database file."},
    {msgDatabaseFileNameTooLong, "TLumbraDatabase.Open : The database file name is too long : %s"},
    {msgOptionNotWrittenReadOnly,
     "TLumbraDatabaseOptions.Apply : The database file is read-only; PRAGMA %s was not written."},
    {msgDatasetWithoutRowid,
     "TLumbraDataset : The table %s has no rowid (WITHOUT ROWID): its rows can be read, not written."},
    {msgDatasetOpenNotAQuery, "TLumbraDataset.Open : Only a query (SELECT, VALUES or WITH ... SELECT) can be opened."},
    {msgRecordsetValueDoesNotFit,
     "TLumbraRecordset.FetchRecords : The value %s of column %s.%s does not fit its field of type %s."},
    {msgDatasetSortTooManyFields,
     "TLumbraDataset.SortedBy : A sort text holds at most %d fields; this one holds more."},
    {msgDatasetSortNotAColumn,
     "TLumbraDataset.SortedBy : The field %s is not a column of the statement; SQLite cannot sort by it (use the "
     "direct sort mode)."},
    {msgBlobStreamNotBlobField, "TLumbraBlobStream.Create : The field %s is not a blob or memo field."},
    {msgBlobStreamRecordLeft,
     "TLumbraBlobStream.Destroy : The record of the stream is no longer the one being edited; the field %s was not "
     "written."},
    {msgDatasetIndexNoDatabase,
     "TLumbraDatasetIndex : The index %s has no dataset with a database to run its statement on."},
    {msgSettingsTableNotSaved, "TLumbraDatabase.Close : The \"Lumbra__DbSettings\" table was not saved: %s"},
}};

// Checks strict ascent pair by pair at compile time, so a duplicate number fails just like an
// out-of-order one. Example: 65160 followed by 65168 passes, because gaps are allowed; 65168
// followed by 65168 fails.
constexpr bool SortedByNumber() {
  for (std::size_t i = 1; i < kMessages.size(); ++i)
    if (kMessages[i - 1].Number >= kMessages[i].Number) return false;
  return true;
}
// Turns a misordered or duplicated catalogue into a build error instead of lookups that silently
// miss.
static_assert(SortedByNumber(), "the catalogue is looked up by binary search");

}  // namespace

// The span views the constexpr array itself, which has static storage, so it stays valid for the
// whole run and nothing is copied.
std::span<const TLumbraMessage> LumbraMessages() { return kMessages; }

// Returns a reference into function-local statics, so the text stays valid for the rest of the
// program. Both statics are initialised on the first call, and C++ makes that initialisation
// thread-safe.
const std::string& LumbraMsg(int Number) {
  // Built once: callers pass the text on as a std::string (reports, formats).
  static const std::array<std::string, kMessages.size()> texts = [] {
    // texts[i] holds the text of kMessages[i], so the index found by searching kMessages also
    // picks the string here.
    std::array<std::string, kMessages.size()> t;
    // Each string_view is copied into an owned std::string once; after that, lookups copy nothing.
    for (std::size_t i = 0; i < kMessages.size(); ++i) t[i] = std::string(kMessages[i].Text);
    return t;
  }();
  // Returned for an unknown number, so callers always get a valid reference; being static, it
  // outlives the call.
  static const std::string empty;
  // lower_bound finds the first entry whose Number is not below the requested one in about six
  // steps over the 63 entries. Example: 65161 falls in the gap between 65160 and 65168, so the
  // search stops at 65168, the numbers differ and the empty text is returned.
  const auto it = std::lower_bound(kMessages.begin(), kMessages.end(), Number,
                                   [](const TLumbraMessage& m, int n) { return m.Number < n; });
  // Covers both a number above the last entry, which yields end, and one that falls below or
  // between entries.
  if (it == kMessages.end() || it->Number != Number) return empty;
  // The distance from the array start is the entry's index; it is never negative because
  // lower_bound never returns a position before begin.
  return texts[static_cast<std::size_t>(it - kMessages.begin())];
}

}  // namespace lumbra
