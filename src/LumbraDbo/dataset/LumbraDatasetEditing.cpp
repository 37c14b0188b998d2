// LumbraDatasetEditing.cpp — the dataset's editing steps: posting a new or
// edited record, deleting, editing and cancelling, through the record cache
// and the row write statements; the postponed write mode's ApplyChanges and
// EmptyTable. Posting a new record is the append path the add-records run
// measures: it does the write and the cache's commit, nothing else per row.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/query/LumbraInMemoryIndexes.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraDbo/sqltext/LumbraWriteSql.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"

namespace lumbra {

using platform::dsEdit;
using platform::dsInsert;

namespace {

// Whether the file holds every pending change of Cache, as ApplyChanges
// writes them (see the statement's PostInFile). A deleted row whose id a new
// row of the same batch took is not looked for: the new row's check (its id
// and values) answers for both.
bool PendingChangesInFile(TLumbraRecordset& Cache, TLumbraSelectStmt& Stmt) {
  const int size = Cache.RecordSize();
  const int rowids = Cache.RowidTablesCount();
  std::vector<std::set<std::int64_t>> newIds(static_cast<std::size_t>(rowids));
  const auto each = [&](auto&& Visit) {
    for (int b = 0; b < Cache.MemoryBlocksCount(); ++b) {
      const std::uint8_t* p = Cache.MemoryBlock(b);
      for (int i = 0; i < Cache.RecordMemoryBlocCapacity(); ++i, p += size)
        if (!TLumbraRecordset::HasRecordState(p, rsFree, true) && !Visit(p)) return false;
    }
    return true;
  };
  each([&](const std::uint8_t* p) {
    if (TLumbraRecordset::HasRecordState(p, rsInserted, true) && TLumbraRecordset::HasRecordState(p, rsDeleted, false))
      for (int t = 0; t < rowids; ++t) newIds[t].insert(TLumbraRecordset::GetRowId(p, t));
    return true;
  });
  return each([&](const std::uint8_t* p) {
    if (TLumbraRecordset::HasRecordState(p, rsDeleted, true)) {  // also a new record deleted again: gone
      for (int t = 0; t < rowids; ++t)
        if (newIds[t].count(TLumbraRecordset::GetRowId(p, t))) return true;
      return Stmt.PostInFile(ptDelete, p);
    }
    if (TLumbraRecordset::HasRecordState(p, rsInserted, true)) return Stmt.PostInFile(ptInsert, p);
    if (TLumbraRecordset::HasRecordState(p, rsUpdated, true)) return Stmt.PostInFile(ptUpdate, p);
    return true;
  });
}

// Appends to Gone the records of Cache, other than Posted, whose rowid of a
// table definition is one of the rows SQLite deleted to resolve a key clash
// while Posted was written (the definitions' ReplacedRowIds). Batch: Posted
// was written by ApplyChanges, whose pass has not yet given the new records
// after Posted (in block order) a row, and whose deleted records still hold
// their rows' ids; otherwise a deleted record holds nothing.
void CollectReplacedRecords(TLumbraRecordset& Cache, TLumbraSelectStmt& Stmt, const std::uint8_t* Posted, bool Batch,
                            std::vector<std::uint8_t*>& Gone) {
  const int rowids = std::min(Cache.RowidTablesCount(), Stmt.TableDefs().Count());
  std::vector<std::vector<std::int64_t>> replaced(static_cast<std::size_t>(rowids));
  bool any = false;
  for (int t = 0; t < rowids; ++t) {
    std::vector<std::int64_t>& ids = replaced[static_cast<std::size_t>(t)];
    ids = Stmt.TableDefs().Items(t)->ReplacedRowIds();
    std::sort(ids.begin(), ids.end());
    any = any || !ids.empty();
  }
  if (!any) return;
  const int size = Cache.RecordSize();
  bool passed = false;  // Posted is behind in block order
  for (int b = 0; b < Cache.MemoryBlocksCount(); ++b) {
    std::uint8_t* p = Cache.MemoryBlock(b);
    for (int i = 0; i < Cache.RecordMemoryBlocCapacity(); ++i, p += size) {
      if (p == Posted) {
        passed = true;
        continue;
      }
      if (TLumbraRecordset::HasRecordState(p, rsFree, true)) continue;
      if (Batch ? passed && TLumbraRecordset::HasRecordState(p, rsInserted, true)
                : TLumbraRecordset::HasRecordState(p, rsDeleted, true))
        continue;
      for (int t = 0; t < rowids; ++t) {
        const std::vector<std::int64_t>& ids = replaced[static_cast<std::size_t>(t)];
        if (std::binary_search(ids.begin(), ids.end(), TLumbraRecordset::GetRowId(p, t))) {
          if (std::find(Gone.begin(), Gone.end(), p) == Gone.end()) Gone.push_back(p);
          break;
        }
      }
    }
  }
}

}  // namespace

void TLumbraDataset::ReportWriteFailure(int Message, const std::exception& E) const {
  int code = FSQLSelectStmt->LastSqliteCode();
  std::string text = FSQLSelectStmt->LastSqliteMessage();
  if (code == 0) {
    if (const auto* dbe = dynamic_cast<const platform::EDatabaseError*>(&E)) {
      code = dbe->SqliteCode;
      text = dbe->SqliteMessage;
    }
  }
  FDatabase->DatabaseError().RaiseError(LumbraMsg(Message), code != 0 ? code : -1, this, code, text);
}

void TLumbraDataset::InternalPost() {
  TDataSet::InternalPost();  // required fields
  const bool direct = FWriteMode == wmDirect;
  try {
    std::uint8_t* record = FRecordset->Records(BufferPosition(ActiveBuffer()));
    if (State() == dsEdit) {
      if (direct) {
        FSQLSelectStmt->Post(ptUpdate, record);
        FRecordset->ClearChangedFlags(record);
      }
      FRecordset->ClearActiveRecordOldValues();
    } else if (State() == dsInsert) {
      if (direct) {
        FSQLSelectStmt->Post(ptInsert, record);
        FLastAppended = record;
      }
      // One-way append: the written row is not kept; its buffer, still free,
      // serves the next new record.
      if (!FRecordset->AppendOnly()) {
        FRecordset->CommitNewRecord();
        if (direct) CopyAutoIncValues(record);
      }
    }
    FInMemoryIndexes->ClearIndexes();
    // Rows SQLite deleted to resolve a key clash of this post (a table
    // declaring ON CONFLICT REPLACE): their records leave the cache as
    // deleted ones would, and the posted record keeps the cursor.
    if (FSQLSelectStmt->ReplacedRowsPending()) [[unlikely]] {
      std::vector<std::uint8_t*> gone;
      CollectReplacedRecords(*FRecordset, *FSQLSelectStmt, record, false, gone);
      FSQLSelectStmt->DiscardReplacedRows();
      if (std::find(gone.begin(), gone.end(), FLastAppended) != gone.end()) FLastAppended = nullptr;
      FRecordset->ForgetRecords(gone);
      FRecordset->GotoRecordBuffer(record);
      if (!FRecordset->AppendOnly()) SetBufferPosition(ActiveBuffer(), FRecordset->CurrentRecordIndex());
    }
  } catch (const platform::EAbort& E) {
    FSQLSelectStmt->DiscardReplacedRows();
    ReportWriteFailure(msgDatasetPost, E);
  } catch (const std::exception& E) {
    FSQLSelectStmt->DiscardReplacedRows();
    ReportWriteFailure(msgDatasetPost, E);
  }
  // The posted record's lookup and calculated fields (nothing to do on the
  // append path, which has neither).
  if (!FRecordset->AppendOnly()) GetCalcFields(ActiveBuffer());
}

bool TLumbraDataset::LastAppendInFile() const {
  return FLastAppended && FSQLSelectStmt->PostInFile(ptInsert, FLastAppended);
}

void TLumbraDataset::CopyAutoIncValues(std::uint8_t* Record) {
  TLumbraSelectStmtFieldDefs& fields = FSQLSelectStmt->AutoIncFieldDefs();
  TLumbraSelectStmtTableDefs& tables = FSQLSelectStmt->TableDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    const TLumbraSelectStmtFieldDef* field = fields.Items(i);
    TLumbraSelectStmtTableDef* table = field->FieldDefs() ? field->FieldDefs()->TableDef() : nullptr;
    if (!table || field->RecordFieldIndex() < 0 || field->RecordFieldIndex() >= FRecordset->FieldsCount()) continue;
    std::uint8_t* value = FRecordset->FieldValuePtr(Record, field->RecordFieldIndex());
    // A value the record gave is what SQLite stored: as the rowid when the
    // field is the table's INTEGER PRIMARY KEY, as itself when it is only
    // the first column of a longer key. Only a null was filled in by SQLite.
    if (!TLumbraRecordset::IsFieldNull(value)) continue;
    // The record's own rowid of that table (its insert stored it there); the
    // table's last insert when the layout holds no rowid for it.
    const int t = tables.IndexOf(table);
    const std::int64_t rowid = t >= 0 && t < FRecordset->RowidTablesCount() ? TLumbraRecordset::GetRowId(Record, t)
                                                                            : table->LastInsertedRowId();
    if (field->IsRowId() == 0) continue;  // not the rowid: SQLite kept the null
    if (SlotKindOf(FRecordset->SlotType(field->RecordFieldIndex())) == skValue64) {
      std::memcpy(value, &rowid, 8);
    } else {
      TLumbraRecordset::SetSlotInt32(value, static_cast<std::int32_t>(rowid));
    }
    TLumbraRecordset::SetFieldNull(value, false);
  }
}

void TLumbraDataset::InternalDelete() {
  try {
    const int pos = BufferPosition(ActiveBuffer());
    if (FWriteMode == wmDirect) FSQLSelectStmt->Post(ptDelete, FRecordset->Records(pos));
    FRecordset->DeleteRecord(pos);
    FInMemoryIndexes->ClearIndexes();
  } catch (const std::exception& E) {
    ReportWriteFailure(msgDatasetDelete, E);
  }
}

void TLumbraDataset::InternalEdit() {
  TDataSet::InternalEdit();
  FRecordset->SaveActiveRecord();
}

void TLumbraDataset::InternalCancel() {
  TDataSet::InternalCancel();
  if (State() == dsEdit) {
    FRecordset->RestoreActiveRecord();
    FRecordset->ClearActiveRecordOldValues();
  }
  // A cancelled insert needs nothing: its buffer stays free and unseen.
}

void TLumbraDataset::ApplyChanges() {
  if (FWriteMode != wmPostponed || !Active() || !FDatabase) return;
  CheckBrowseMode();
  TLumbraTransaction& transaction = FDatabase->GetEngine().Transaction();
  TLumbraRecordset& cache = *FRecordset;
  const int rowids = cache.RowidTablesCount();
  const int size = cache.RecordSize();

  // Inserting gives a record new rowids; kept to put back if the batch fails.
  struct Inserted {
    std::uint8_t* Record;
    std::vector<std::int64_t> RowIds;
  };
  std::vector<Inserted> inserted;
  // So does an update of an INTEGER PRIMARY KEY (the row's rowid): the
  // rowids of the updated records, for the same reason.
  std::vector<Inserted> updated;
  // The records whose rows SQLite deleted to resolve a key clash of a write
  // of the batch (a table declaring ON CONFLICT REPLACE): told after each
  // write, while the rowids still name the rows they named then; they leave
  // the cache once the batch is in the file.
  std::vector<std::uint8_t*> gone;
  const auto noteReplaced = [&](const std::uint8_t* Posted) {
    if (!FSQLSelectStmt->ReplacedRowsPending()) return;
    CollectReplacedRecords(cache, *FSQLSelectStmt, Posted, true, gone);
    FSQLSelectStmt->DiscardReplacedRows();
  };
  transaction.Start();
  try {
    for (int b = 0; b < cache.MemoryBlocksCount(); ++b) {
      std::uint8_t* p = cache.MemoryBlock(b);
      for (int i = 0; i < cache.RecordMemoryBlocCapacity(); ++i, p += size) {
        if (TLumbraRecordset::HasRecordState(p, rsFree, true)) continue;
        if (TLumbraRecordset::HasRecordState(p, rsInserted, true)) {
          Inserted entry{p, {}};
          for (int t = 0; t < rowids; ++t) entry.RowIds.push_back(TLumbraRecordset::GetRowId(p, t));
          inserted.push_back(std::move(entry));
          FSQLSelectStmt->Post(ptInsert, p);
          noteReplaced(p);
        } else if (TLumbraRecordset::HasRecordState(p, rsUpdated, true)) {
          Inserted entry{p, {}};
          for (int t = 0; t < rowids; ++t) entry.RowIds.push_back(TLumbraRecordset::GetRowId(p, t));
          updated.push_back(std::move(entry));
          FSQLSelectStmt->Post(ptUpdate, p);
          noteReplaced(p);
        }
        // A record to delete whose row a clash of the batch deleted already
        // has nothing left to delete.
        if (TLumbraRecordset::HasRecordState(p, rsDeleted, true) &&
            (gone.empty() || std::find(gone.begin(), gone.end(), p) == gone.end()))
          FSQLSelectStmt->Post(ptDelete, p);
      }
    }
    try {
      transaction.Commit();
    } catch (...) {
      // A refused commit keeps the transaction, rolled back below. One that
      // ended it may still have put every change in the file (SQLite reports
      // a failed final sync of a journal it keeps after the rows are
      // written): they are then written, not pending, or applying them again
      // would insert the new rows twice.
      if (transaction.Active() || !PendingChangesInFile(cache, *FSQLSelectStmt)) throw;
      transaction.Rollback();  // only counts the ended transaction down
    }
  } catch (...) {
    FSQLSelectStmt->DiscardReplacedRows();  // nothing of the batch stays in the file
    try {
      transaction.Rollback();
    } catch (...) {
      // The first error is the one passed on.
    }
    for (const std::vector<Inserted>* written : {&inserted, &updated})
      for (const Inserted& entry : *written)
        for (int t = 0; t < rowids; ++t) TLumbraRecordset::SetRowId(entry.Record, t, entry.RowIds[t]);
    // Nothing was written and every change is still pending: say so.
    try {
      throw;
    } catch (const std::exception& E) {
      ReportWriteFailure(msgDatasetPost, E);
    }
  }

  // Written: the records lose their marks. A deleted record's buffer is
  // released and stays free, so that no rebuild shows it again.
  for (const Inserted& entry : inserted) CopyAutoIncValues(entry.Record);
  if (!gone.empty()) {
    // As after a delete: the cursor stays on its record, or moves to the
    // next one when its record went.
    std::uint8_t* active = ActiveRecord();
    FRecordset->SetCurrentRecordIndex(ActiveRecordIndex());
    const bool activeGone = std::find(gone.begin(), gone.end(), active) != gone.end();
    cache.ForgetRecords(gone);
    if (!activeGone) cache.GotoRecordBuffer(active);
    FInMemoryIndexes->ClearIndexes();
    Resync({});
  }
  for (int b = 0; b < cache.MemoryBlocksCount(); ++b) {
    std::uint8_t* p = cache.MemoryBlock(b);
    for (int i = 0; i < cache.RecordMemoryBlocCapacity(); ++i, p += size) {
      if (TLumbraRecordset::HasRecordState(p, rsFree, true)) continue;
      if (TLumbraRecordset::HasRecordState(p, rsDeleted, true)) {
        cache.ClearRecord(p);
        p[TLumbraRecordset::FRecordStateOffset] = rsFree;
      } else {
        cache.ClearRecordState(p);
      }
    }
  }
}

void TLumbraDataset::EmptyTable() {
  if (FDatasetType != dtTable || !FDatabase) return;
  // The schema's own statement, on the table this dataset's SELECT reads (the
  // one the same lookup found when the name was set).
  if (TLumbraTableDefs* tables = DatabaseTableDefs(FDatabase)) tables->EmptyTable(FDatasetFullName);
  if (Active()) Refresh();
}

}  // namespace lumbra
