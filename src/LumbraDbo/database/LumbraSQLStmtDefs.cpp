// LumbraSQLStmtDefs.cpp — the stored SQL statements: lookups, the copy
// operations, the refresh and the three writes through a dataset on the
// stored table (see LumbraSQLStmtDefs.h).
#include "LumbraDbo/database/LumbraSQLStmtDefs.h"

#include <memory>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

namespace {

constexpr const char* kStmtsTable = "Lumbra__SQLStmts";
constexpr const char* kCreateStmtsTable =
    "CREATE TABLE IF NOT EXISTS \"Lumbra__SQLStmts\" (\"Name\" TEXT(100) NOT NULL UNIQUE, \"Statement\" CLOB);";

// Moves Dataset to the first row whose "Name" equals Name without regard to
// case (by the user's collation); false, the cursor left, when none does.
bool LocateName(TLumbraDataset& Dataset, const std::string& Name) {
  return Dataset.Locate("Name", platform::Variant(Name), {platform::loCaseInsensitive});
}

}  // namespace

// ---------------------------------------------------------------------------
// A statement

std::string TLumbraSQLStmtDef::SQLStmtFullName() const { return SchemaFullName(FAttachedDatabase, FSQLStmtName); }

void TLumbraSQLStmtDef::Assign(const TLumbraSQLStmtDef& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  FAttachedDatabase = AttachedDatabase;
  FSQLStmtName = Source.FSQLStmtName;
  FSQLText = Source.FSQLText;
}

void TLumbraSQLStmtDef::DeleteSQLStmt() {
  if (FSQLStmtDefs) FSQLStmtDefs->DeleteSQLStmt(SQLStmtFullName());
}

// ---------------------------------------------------------------------------
// The collection

TLumbraSQLStmtDefs::TLumbraSQLStmtDefs(TLumbraDatabase* Database) : TLumbraSchemaList(Database) {}

TLumbraSQLStmtDef* TLumbraSQLStmtDefs::FindSQLStmt(const std::string& Value) const {
  return FindNamed<&TLumbraSQLStmtDef::SQLStmtName, &TLumbraSQLStmtDef::SQLStmtFullName>(Value);
}

TLumbraSQLStmtDef* TLumbraSQLStmtDefs::SQLStmtByName(const std::string& Value) const {
  return FoundOrRaise(FindSQLStmt(Value), msgSelectStmtsSQLStmtByName);
}

void TLumbraSQLStmtDefs::Refresh() {
  ClearAndFreeItems();
  if (!Database()) return;
  // Only the main database's own table: statements stored in attached
  // databases are not read.
  const TLumbraTableDef* table = Database()->TableDefs().FindTable(kStmtsTable);
  if (!table || table->Attached()) return;
  const TLumbraTextRows rows = Database()->GetEngine().QueryRows("SELECT * FROM \"Lumbra__SQLStmts\"");
  for (const auto& row : rows) {
    auto stmt = std::make_unique<TLumbraSQLStmtDef>(this);
    if (row.size() > 0) stmt->SetSQLStmtName(row[0]);
    if (row.size() > 1) stmt->SetSQL(row[1]);
    Add(std::move(stmt));
  }
}

void TLumbraSQLStmtDefs::WriteStoredRow(const std::string& Name,
                                        const std::function<void(TLumbraDataset&, bool Found)>& Step) {
  if (!Database()) return;
  TLumbraDatabase& db = *Database();
  const bool wasConnected = db.Connected();
  const bool wasReadOnly = db.ReadOnly();
  std::unique_ptr<TLumbraDataset> dataset;
  const auto restore = [&] {
    dataset.reset();  // a row still being edited is dropped with it
    db.SetReadOnly(wasReadOnly);
    if (!wasConnected) db.SetConnected(false);
  };
  try {
    db.SetReadOnly(false);
    db.Open();
    if (db.Connected()) {
      TLumbraTableDefs& tables = db.TableDefs();
      TLumbraTableDef* table = tables.FindTable(kStmtsTable);
      if (!table) {
        tables.CreateTable(kCreateStmtsTable);
        table = tables.FindTable(kStmtsTable);
      }
      // The name and the text are read and written as whole UTF-8 texts
      // whatever the rules make of the declared types (the text as an 8-bit
      // string field: the value a memo field writes, without a blob stream).
      if (table && table->FieldDefs().Count() >= 2) {
        table->FieldDefs().Items(0)->SetDataType(ftString);
        table->FieldDefs().Items(1)->SetDataType(ftString);
      }
      dataset = std::make_unique<TLumbraDataset>(nullptr);
      dataset->SetFDatabase(&db);
      dataset->SetFDatasetName(kStmtsTable);
      dataset->SetReadOnly(false);
      dataset->Open();
      Step(*dataset, LocateName(*dataset, Name));
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // The first error is the one passed on.
    }
    throw;
  }
  restore();
}

void TLumbraSQLStmtDefs::CreateSQLStmt(const std::string& SQLStmtName, const platform::StringList& SQLStmt) {
  const std::string text = SQLStmt.Text();
  WriteStoredRow(SQLStmtName, [&](TLumbraDataset& Dataset, bool Found) {
    TLumbraSQLStmtDef* stmt = nullptr;
    if (Found) {
      Dataset.Edit();
      stmt = SQLStmtByName(SQLStmtName);  // a row the list does not hold raises here, before anything is written
    } else {
      Dataset.Append();
    }
    Dataset.FieldByName("Name")->SetAsString(SQLStmtName);
    Dataset.FieldByName("Statement")->SetAsString(text);
    Dataset.Post();
    // The list follows the table once the row is written.
    if (stmt) {
      stmt->SetSQL(text);
    } else {
      auto added = std::make_unique<TLumbraSQLStmtDef>(this);
      added->SetSQLStmtName(SQLStmtName);
      added->SetSQL(text);
      Add(std::move(added));
    }
  });
}

void TLumbraSQLStmtDefs::RenameSQLStmt(const std::string& OldName, const std::string& NewName) {
  WriteStoredRow(OldName, [&](TLumbraDataset& Dataset, bool Found) {
    if (!Found) return;
    Dataset.Edit();
    TLumbraSQLStmtDef* stmt = SQLStmtByName(OldName);
    Dataset.FieldByName("Name")->SetAsString(NewName);
    Dataset.Post();
    stmt->SetSQLStmtName(NewName);
  });
}

void TLumbraSQLStmtDefs::DeleteSQLStmt(const std::string& SQLStmtName) {
  WriteStoredRow(SQLStmtName, [&](TLumbraDataset& Dataset, bool Found) {
    if (!Found) return;
    TLumbraSQLStmtDef* stmt = SQLStmtByName(SQLStmtName);
    Dataset.Delete();
    DeleteAndFree(IndexOf(stmt));
  });
}

// ---------------------------------------------------------------------------
// What the dataset reads of its database

bool DatabaseStoredSQL(const TLumbraDatabase* Database, const std::string& Name, std::string& SQL) {
  const TLumbraSQLStmtDef* stmt = Database ? Database->SQLStmtDefs().FindSQLStmt(Name) : nullptr;
  if (!stmt) return false;
  SQL = stmt->SQL();
  return true;
}

}  // namespace lumbra
