// Creation and design-time settings of Db and Dataset (see AddRecordsComponents.h).
#include "AddRecords/AddRecordsComponents.h"

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"

namespace lumbra::addrecords {

void ApplyDbDesignSettings(TLumbraDatabase& Db) {
  Db.SetFDatabase("");
  Db.SetSQLiteLibrary("");  // the default library file
  Db.SetDatabaseType(dbtUnknown);
  Db.SetQueryTimeout(0);
  Db.SetShowSystemObjects(false);

  TLumbraDatabaseOptions& o = Db.Options();
  o.SetApplyMode({amOverwriteDatabaseFileSettings, amAutoVacuum, amCacheSize, amCaseSensitiveLike, amCountChanges,
                  amDefaultCacheSize, amFullColumnNames, amForeignKeys, amJournalMode, amLockingMode,
                  amRecursiveTriggers, amSecureDelete, amSynchronous, amTemporaryStorage});
  o.SetAutoVacuum(avNone);
  o.SetCacheSize(2000);
  o.SetCaseSensitiveLike(false);
  o.SetCountChanges(false);
  o.SetDefaultCacheSize(2000);
  o.SetEncoding(UTF8);
  o.SetForeignKeys(false);
  o.SetFullColumnNames(false);
  o.SetJournalMode(jmDelete);
  o.SetJournalSizeLimit(-1);
  o.SetLockingMode(lmNormal);
  o.SetLogErrors(false);
  o.SetMaxPageCount(2147483647);
  o.SetPageSize(1024);
  o.SetQuoteStyle(qsDoubleQuote);
  o.SetRecursiveTriggers(false);
  o.SetSecureDelete(false);
  o.SetSynchronous(syncNormal);
  o.SetTemporaryStorage(tsDefault);

  TLumbraDatabaseDataTypeOptions& t = Db.DatatypeOptions();
  t.SetBooleanStorage(asInteger);
  t.SetFDateFormat("YYYY-MM-DD");
  t.SetDateStorage(asInteger);
  t.SetFDateTimeFormat("YYYY-MM-DD hh:mm:ss.zzz");
  t.SetDateTimeStorage(dtsDateTime);
  t.SetDecimalSeparator(u',');
  t.SetDefaultFieldType(ftUnknown);
  t.SetDetectionMode(dmTypeName);
  t.SetLoadOptions({loDefaultProperties, loCustomProperties, loTranslationRules, loCustomFieldDefs});
  t.SetSaveOptions({soCustomProperties, soTranslationRules, soCustomFieldDefs});
  t.SetFUnicodeEncoding(ueUTF8);
  t.SetFTimeFormat("hh:mm:ss");
  t.SetTimeStorage(asInteger);
  // No custom field definitions and no translation rules of its own.
}

void ApplyDatasetDesignSettings(TLumbraDataset& Dataset, TLumbraDatabase& Db) {
  Dataset.SetFDatabase(&Db);
  Dataset.SetFDatasetName("");
  Dataset.SetDatabaseAutoActivate(true);
  Dataset.SetFWriteMode(wmDirect);
  Dataset.SetRecordsCacheCapacity(100);
  Dataset.SetFCalcDisplayedRecordsOnly(false);
  // Extension point (filters, indexes, locate and lookup, master links,
  // parameters): FilterMode fmSQLDirect, FilterRecordLowerLimit 0,
  // FilterRecordUpperLimit 0, Indexed true, Sorted false, LocateSmartRefresh
  // false, LookUpCache false, LookUpDisplayedRecordsOnly false,
  // LookUpSmartRefresh false, MasterSourceAutoActivate true, ParamCheck false
  // are set here as the dataset gains them; each is its default.
}

TAddRecordsComponents CreateAddRecordsComponents(platform::Component& Owner) {
  auto* db = new TLumbraDatabase(&Owner);
  db->SetName("Db");
  auto* dataset = new TLumbraDataset(&Owner);
  dataset->SetName("Dataset");

  db->BeginLoading();
  ApplyDbDesignSettings(*db);
  dataset->BeginLoading();
  ApplyDatasetDesignSettings(*dataset, *db);
  db->Loaded();
  dataset->Loaded();
  return {db, dataset};
}

}  // namespace lumbra::addrecords
