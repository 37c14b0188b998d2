// TLumbraDataset: choosing the SQL, opening and closing, the record fetch for
// the framework, bookmarks, and field values in and out of the record cache.
#include "LumbraDbo/dataset/LumbraDataset.h"

#include <cmath>
#include <cstring>
#include <new>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDatasetIndexDefs.h"
#include "LumbraDbo/dataset/LumbraDatasets.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraInMemoryIndexes.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraViews.h"
#include "LumbraErrorLang.h"
#include "platform/Application.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/MemoryStream.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

using namespace platform;

namespace {

// Stores Buffer (SetFieldData's form) into the slot Value for the
// fixed-size types; false, with nothing stored, for every other type.
inline bool StoreFixedValue(std::uint8_t* Value, TFieldType Type, const void* Buffer) {
  if (!CopyFixedValue(Value, Buffer, SlotKindOf(Type))) return false;
  TLumbraRecordset::SetFieldNull(Value, false);
  return true;
}

// A date or date-time stored as text must lie in the calendar's years 1 to
// 9999, which the text form can hold; anything else is refused with the
// platform's conversion error before it reaches the record.
[[gnu::noinline]] void CheckTextDate(TFieldType Type, const void* Buffer) {
  if (Type == ftDate) {
    std::int32_t day;
    std::memcpy(&day, Buffer, 4);
    if (day < MinCalendarDayNumber || day > MaxCalendarDayNumber) InvalidDateTime(platform::DayNumberToDateTime(day));
  } else {
    double ms;
    std::memcpy(&ms, Buffer, 8);
    const double day = std::floor(ms / MSecsPerDay);
    if (!(day >= MinCalendarDayNumber && day <= MaxCalendarDayNumber)) InvalidDateTime(TimeStampMSecsToDateTime(ms));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TLumbraDataset::TLumbraDataset(Component* AOwner)
    : TDataSet(AOwner),
      FRecordset(std::make_unique<TLumbraRecordset>(nullptr, this)),
      FSQLSelectStmt(std::make_unique<TLumbraSelectStmt>(this)) {
  SetBookmarkSize(kBufferPositionSize);
  FIndexDefs = std::make_unique<TLumbraDatasetIndexDefs>(this);
  FInMemoryIndexes = std::make_unique<TLumbraInMemoryIndexes>(this);
  CreateFilterSets();
  FMasterLink.OnMasterChange = FMasterLink.OnMasterDisable = [this](TMasterDataLink&) { MasterLinkChanged(); };
  if (auto* db = dynamic_cast<TLumbraDatabase*>(AOwner)) SetFDatabase(db);
}

TLumbraDataset::~TLumbraDataset() {
  try {
    Close();
  } catch (...) {
  }
  try {
    SetFDatabase(nullptr);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Properties

void TLumbraDataset::Report(int Message, TLumbraVerboseLevel Level) const {
  if (FDatabase) {
    FDatabase->DatabaseError().ReportError(LumbraMsg(Message), -1, Level, this);
    return;
  }
  if (Level == kRaiseOnly || Level == kRaise) DatabaseError(LumbraMsg(Message), this);
  if (Level != kRecord) Abort();
}

// True, after the refusal Message was reported, when the dataset is active:
// the setters of what only a closed dataset may change.
bool TLumbraDataset::RefusedWhileActive(int Message) const {
  if (!Active()) return false;
  Report(Message, kRaise);
  return true;
}

void TLumbraDataset::SetFDatabase(TLumbraDatabase* Value) {
  if (Value == FDatabase || RefusedWhileActive(msgDatasetSetDatabase)) return;
  if (FDatabase) {
    if (TLumbraDatasets* list = DatabaseDatasets(FDatabase)) list->Remove(this);
    FDatabase->RemoveFreeNotification(this);
  }
  ReleaseStatement();
  FSQLSelectStmt->SetDatabase(nullptr);
  FDatabase = Value;
  FRecordset = std::make_unique<TLumbraRecordset>(Value, this);
  FSQLSelectStmt->SetDatabase(Value);
  if (Value) {
    if (TLumbraDatasets* list = DatabaseDatasets(Value)) list->Add(this);
    Value->FreeNotification(this);
  }
  FIndexDefs->RefreshFromCache();
}

void TLumbraDataset::Notification(Component* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent != FDatabase || !FDatabase) return;
  // The database is going: what it owned is gone already, so nothing is
  // released through it.
  FDatabase = nullptr;
  FPreparedValid = false;
  for (TLumbraStmtHandle& stmt : FCookieStmts) stmt.Abandon();  // gone with the connection
  FSQLSelectStmt->DropDatabase();
  FRecordset = std::make_unique<TLumbraRecordset>(nullptr, this);
  FIndexDefs->Clear();  // its items were the database's
}

void TLumbraDataset::SetFDatasetName(const std::string& Value) {
  if (!Value.empty() && Value == FDatasetFullName) return;
  FDatasetFullName = Value;
  const std::size_t dot = Value.find('.');
  FDatasetName = dot == std::string::npos ? Value : Value.substr(dot + 1);
  FIndexDefs->RefreshFromCache();
  if (Loading()) {
    InitDatasetSQL();
    return;
  }
  const bool wasActive = Active();
  if (wasActive) Close();
  SetFiltered(false);
  SetFilter(std::string());
  ResetFilterLimits();
  ResetSortAndIndexes();
  SetMasterSource(nullptr);
  InitDatasetSQL();
  SetActive(wasActive);
}

void TLumbraDataset::SetSQL(const StringList& Value) {
  if (Value.Text() == FSQL.Text()) return;
  FSQL = Value;
  SQLChanged();
}

void TLumbraDataset::SetSQLText(const std::string& Value) {
  StringList list;
  list.SetText(Value);
  SetSQL(list);
}

void TLumbraDataset::SQLChanged() {
  if (!FSQLNotify || Loading()) return;
  SetFDatasetName(std::string());
  FSQLChanges.Include(scSelect);
}

bool TLumbraDataset::ReadOnly() const {
  // Worked out each time: a dataset that showed a view, or a SELECT that
  // offered reading only, can write again once its SQL allows it.
  if (FReadOnly) return true;
  if (FDatabase && FDatabase->ReadOnly()) return true;
  if (Active() && (FDatasetType == dtView || FDatasetType == dtUnknown)) return true;
  return FSQLSelectStmt->AvailableOperations() == TLumbraAvailableOperations{aoRead};
}

bool TLumbraDataset::CanModify() const {
  return Active() && FDatasetType != dtView && FDatasetType != dtUnknown && !ReadOnly();
}

std::string TLumbraDataset::ReadOnlyReason() const {
  if (FDatasetType != dtTable || !FDatabase || FSQLSelectStmt->WriteAllowed()) return std::string();
  const TLumbraTableDefs* tables = DatabaseTableDefs(FDatabase);
  const TLumbraTableDef* table = tables ? tables->FindTable(FDatasetFullName) : nullptr;
  if (!table) return std::string();
  // The table options follow the closing parenthesis of the column list.
  const std::string& sql = table->Sql();
  const std::size_t close = sql.rfind(')');
  std::string options;
  for (std::size_t i = close == std::string::npos ? sql.size() : close + 1; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    options += platform::AsciiUpper(c);
  }
  if (options.find("WITHOUTROWID") == std::string::npos) return std::string();
  return Format(LumbraMsg(msgDatasetWithoutRowid), {table->TableName()});
}

void TLumbraDataset::SetFWriteMode(TLumbraWriteMode Value) {
  if (Value == FWriteMode || RefusedWhileActive(msgDatasetSetWriteMode)) return;
  FWriteMode = Value;
}

void TLumbraDataset::Loaded() {
  try {
    InitDatasetSQL();
  } catch (const std::exception& E) {
    Application().ShowException(E);
  }
  try {
    TDataSet::Loaded();
  } catch (const std::exception& E) {
    Application().ShowException(E);
  }
}

// ---------------------------------------------------------------------------
// Choosing the SQL

// The type of the name and the SQL list's text:
//  - a table: "SELECT " and "*" (or the persistent data fields, each quoted)
//    and " FROM " and the table, quoted part by part, and ";";
//  - a stored query, a view, a stored statement: its own SQL text;
//  - no name (dtSQLDirect) or an unknown one (dtUnknown): both names are
//    emptied and the SQL list's own text goes to the statement.
// Nothing is chosen while the database is missing or not connected. The
// dataset is closed meanwhile and opened again when it was open.
void TLumbraDataset::InitDatasetSQL() {
  // The SQL list splits its text at every line break, a carriage return
  // inside a quoted name included: the chosen text is kept as it was, for
  // the statement, as long as the list holds it.
  const auto Choose = [this](const std::string& Text) {
    FSQL.SetText(Text);
    FChosenSQL = Text;
  };
  FDatasetType = dtUnknown;
  FSQLNotify = false;
  const bool wasActive = Active();
  try {
    if (FDatabase && FDatabase->Connected()) {
      if (Active()) Close();
      const TLumbraTableDef* table = nullptr;
      const TLumbraQueryDef* query = nullptr;
      const TLumbraView* view = nullptr;
      std::string stored;
      if (FDatasetName.empty()) {
        FDatasetType = dtSQLDirect;
      } else if (TLumbraTableDefs* tables = DatabaseTableDefs(FDatabase);
                 tables && (table = tables->FindTable(FDatasetFullName))) {
        FDatasetType = dtTable;
      } else if (TLumbraQueryDefs* queries = DatabaseQueryDefs(FDatabase);
                 queries && (query = queries->FindQuery(FDatasetFullName))) {
        FDatasetType = dtQuery;
      } else if (TLumbraViews* views = DatabaseViews(FDatabase); views && (view = views->FindView(FDatasetFullName))) {
        FDatasetType = dtView;
      } else if (DatabaseStoredSQL(FDatabase, FDatasetFullName, stored)) {
        FDatasetType = dtSQLSelect;
      }

      switch (FDatasetType) {
        case dtTable: {
          // Extension point: the index definitions are refreshed here.
          std::string columns;
          for (TField* f : Fields().List()) {
            if (f->FieldKind() != fkData) continue;
            std::string name = f->FieldName();
            FSQLSelectStmt->QuoteNamePart(name);
            columns += (columns.empty() ? "" : ", ") + name;
          }
          if (columns.empty()) columns.push_back('*');
          std::string from = table->TableName();
          FSQLSelectStmt->QuoteNamePart(from);
          if (table->Attached()) {
            std::string alias = table->AttachedDatabase()->AliasName();
            FSQLSelectStmt->QuoteNamePart(alias);
            from = alias + "." + from;
          }
          Choose("SELECT " + columns + " FROM " + from + ";");
          break;
        }
        case dtQuery:
          Choose(query->Sql());
          UpdateParams();
          break;
        case dtView:
          Choose(view->SqlSelectStmt());
          break;
        case dtSQLSelect:
          Choose(stored);
          break;
        case dtSQLDirect:
        case dtUnknown:
          FChosenSQL.clear();
          FDatasetFullName.clear();
          FDatasetName.clear();
          FSQLChanges.Include(scSelect);
          ApplySQLChanges();
          break;
      }
    }
  } catch (...) {
    FSQLNotify = true;
    throw;
  }
  FSQLNotify = true;
  // Opened again only when it was open: while the component is loading, a
  // SetActive(false) here would drop the Active value streamed with it.
  if (wasActive) SetActive(true);
}

// Passes the pending changes to the statement: a new SQL text is given and
// prepared (rowid columns, schema, write statements); the WHERE and ORDER BY
// sections are set back to the statement's own. Each change makes the next
// fetch read the rows again. A database error is reported as "Unable to
// execute SQL query" with the statement's text.
void TLumbraDataset::ApplySQLChanges() {
  if (FSQLChanges.Empty()) return;
  // A sort alone, in direct mode, is done in memory.
  if (FSQLChanges == TLumbraSQLChanges{scOrderBy} && FSortMode == smDirect) return;
  // A new statement takes the SQL sort again. Its keys are read first, so
  // that an unknown field is told as such.
  if (FSQLChanges.Contains(scSelect) && FSorted && FSortMode == smSQL) FSQLChanges.Include(scOrderBy);
  std::string sortTerms;
  const bool orderByReady = FSQLChanges.Contains(scOrderBy) && SortOrderBy(sortTerms);
  try {
    if (FSQLChanges.Contains(scSelect)) {
      std::string text = FSQL.Text();
      if (!FChosenSQL.empty()) {
        StringList chosen;
        chosen.SetText(FChosenSQL);
        if (chosen.Text() == text) text = FChosenSQL;
      }
      TPreparedFor now = PreparedFor(text);
      if (FPreparedValid && FSQLSelectStmt->StmtHandle() && now == FPreparedFor) {
        // The same text on the same schema: the statement as it was
        // prepared, its sections back to what the prepare made of them.
        FSQLSelectStmt->SetSQLSections(static_cast<const TLumbraSQLSections&>(FPreparedSections));
      } else {
        FPreparedValid = false;
        // SQLite notices a schema changed by another connection only when a
        // statement runs: one runs first, so that the prepare sees it.
        if (FDatabase && FDatabase->GetEngine().ConnectionHandle())
          sqlite3_exec(FDatabase->GetEngine().ConnectionHandle(), "SELECT 1 FROM main.sqlite_master LIMIT 1", nullptr,
                       nullptr, nullptr);
        FSQLSelectStmt->SetSQL(text);
        FSQLSelectStmt->Prepare();
        FPreparedFor = std::move(now);
        FPreparedSections = FSQLSelectStmt->SQLSections();
        FPreparedValid = FSQLSelectStmt->AvailableOperations().Contains(aoRead);
      }
      FSQLChanges.Exclude(scSelect);
      FRefetchRows = true;
    }
    if (FSQLChanges.Contains(scWhere)) {
      // The master condition joins the statement's own condition.
      // The filter's SQL part joins it the same way.
      const std::string where = AddWhereCondition(
          AddWhereCondition(FSQLSelectStmt->OriginalSQLSections().GetSectionText("WHERE"), FilterCondition()),
          MasterCondition());
      FSQLSelectStmt->SQLSections().ReplaceSectionText("WHERE", where);
      FSQLChanges.Exclude(scWhere);
      FRefetchRows = true;
    }
    if (orderByReady) {
      const std::string own = FSQLSelectStmt->OriginalSQLSections().GetSectionText("ORDER BY");
      FSQLSelectStmt->SQLSections().ReplaceSectionText("ORDER BY", SortOrderByText(sortTerms, own));
      FSQLChanges.Exclude(scOrderBy);
      FRefetchRows = true;
    }
  } catch (const EDatabaseError& E) {
    const std::string msg =
        Format(LumbraMsg(msgUnableToExecuteQuery), {LumbraMsg(msgLineBreak), FSQLSelectStmt->SQL()});
    // SQLite's answer travels on with the report.
    if (FDatabase) FDatabase->DatabaseError().ReportError(msg, -1, kRaise, this, E.SqliteCode, E.SqliteMessage);
    DatabaseError(msg, this);
  }
}

// ---------------------------------------------------------------------------
// The kept statement

std::int64_t TLumbraDataset::SchemaCookie(int Index) {
  sqlite3* connection = FDatabase ? FDatabase->GetEngine().ConnectionHandle() : nullptr;
  if (!connection) return -1;
  TLumbraStmtHandle& stmt = FCookieStmts[Index];
  if (!stmt && sqlite3_prepare_v2(connection, Index == 0 ? "PRAGMA main.schema_version" : "PRAGMA temp.schema_version",
                                  -1, &stmt.Slot(), nullptr) != SQLITE_OK) {
    stmt = TLumbraStmtHandle();  // finalizes what a failed prepare may leave
    return -1;
  }
  std::int64_t cookie = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) cookie = sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);
  return cookie;
}

void TLumbraDataset::FinalizeCookieStmts() {
  for (TLumbraStmtHandle& stmt : FCookieStmts) stmt = TLumbraStmtHandle();
}

TLumbraDataset::TPreparedFor TLumbraDataset::PreparedFor(const std::string& Sql) {
  TPreparedFor p;
  p.Sql = Sql;
  if (!FDatabase) return p;
  p.MainSchema = SchemaCookie(0);
  p.TempSchema = SchemaCookie(1);
  const TLumbraTableDefs* tables = DatabaseTableDefs(FDatabase);
  p.Tables = tables;
  p.TablesGeneration = tables ? tables->Generation() : -1;
  const TLumbraDatabaseDataTypeOptions& o = FDatabase->DatatypeOptions();
  p.Settings =
      (FReadOnly ? 1u : 0u) | (FDatabase->ReadOnly() ? 2u : 0u) |
      static_cast<std::uint32_t>(FDatabase->Options().QuoteStyle()) << 2 |
      static_cast<std::uint32_t>(o.UnicodeEncoding()) << 6 | static_cast<std::uint32_t>(o.BooleanStorage()) << 10 |
      static_cast<std::uint32_t>(o.DateStorage()) << 12 | static_cast<std::uint32_t>(o.TimeStorage()) << 14 |
      static_cast<std::uint32_t>(o.DateTimeStorage()) << 16 | static_cast<std::uint32_t>(FInsertConflict) << 20;
  return p;
}

void TLumbraDataset::ReleaseStatement() {
  FPreparedValid = false;
  FinalizeCookieStmts();
  if (!Active()) FSQLSelectStmt->UnPrepare();
}

// ---------------------------------------------------------------------------
// Opening and closing

bool TLumbraDataset::CheckOpen(TLumbraVerboseLevel Level) {
  if (Active() || FInInternalOpen) return true;
  if (!FDatabase) DatabaseError(LumbraMsg(msgDatasetOpenMissingDatabase), this);
  if (FDatasetName.empty() && FSQL.Count() == 0) {
    Report(msgDatasetOpenMissingSQL, Level);
    return false;
  }
  if (FDatabaseAutoActivate && !FDatabase->Connected()) FDatabase->Open();
  if (FDatabase->Connected()) return true;
  Report(Designing() ? msgDatasetOpenNotConnected : msgDatasetOpenCreateOrder, Level);
  return false;
}

void TLumbraDataset::InternalOpen() {
  if (!CheckOpen(3)) return;
  struct InOpen {
    bool& Flag;
    explicit InOpen(bool& F) : Flag(F) { Flag = true; }
    ~InOpen() { Flag = false; }
  } inOpen(FInInternalOpen);
  try {
    InternalInitFieldDefs();
    // Only a query can be opened; anything else would end the open quietly.
    if (!FSQLSelectStmt->AvailableOperations().Contains(aoRead)) Report(msgDatasetOpenNotAQuery, kRaise);
    if (DefaultFields()) CreateFields();
    if (FLookUpCache)
      for (TField* f : Fields().List())
        if (f->FieldKind() == fkLookup) f->SetLookupCache(true);
    BindFields(true);
    MarkReadOnlyFields();
    FTextDateTypes = {};
    if (FDatabase) {
      const TLumbraDatabaseDataTypeOptions& options = FDatabase->DatatypeOptions();
      if (options.DateStorage() == asText) FTextDateTypes.Include(ftDate);
      if (options.DateTimeStorage() == dtsText) FTextDateTypes.Include(ftDateTime);
    }
    InitFilterSets();
    // The master is opened and applied before the rows are read, so that the
    // first fetch is already restricted to the master's record.
    OpenMasterLink();
    FetchRows();
  } catch (const EAbort&) {
    throw;
  } catch (const EDatabaseError& E) {
    ReportOpenFailure(E.SqliteCode, E.SqliteMessage, E.Reason.empty() ? std::string(E.what()) : E.Reason);
  } catch (const std::bad_alloc&) {
    ReportOpenFailure(0, std::string(), "Out of memory");
  } catch (const std::exception& E) {
    ReportOpenFailure(0, std::string(), E.what());
  }
}

// "Cannot Open Dataset." keeps its text; the raised error carries why: the
// SQLite code and text of the failure, when SQLite answered, and the message
// of the failure itself (a field type without a field class, a column count
// that does not match, a statement that does not prepare).
void TLumbraDataset::ReportOpenFailure(int SqliteCode, const std::string& SqliteMessage, const std::string& Reason) {
  FRecordset->Close();
  FPreparedValid = false;
  FSQLSelectStmt->ClearAvailableOperations();
  if (FDatabase)
    FDatabase->DatabaseError().ReportError(LumbraMsg(msgDatasetInternalOpen), SqliteCode != 0 ? SqliteCode : -1, kRaise,
                                           this, SqliteCode, SqliteMessage, Reason);
  throw EDatabaseError(platform::ComponentMessage(this, LumbraMsg(msgDatasetInternalOpen)), SqliteCode, SqliteMessage,
                       Reason);
}

// A field of a generated column (or a hidden column of a virtual table), and
// one of a column whose row cannot be told, is shown, never written.
void TLumbraDataset::MarkReadOnlyFields() {
  TLumbraSelectStmtFieldDefs& defs = FSQLSelectStmt->FieldDefs();
  for (TField* f : Fields().List()) {
    if (f->FieldKind() != fkData || f->FieldNo() < 1 || f->FieldNo() > defs.Count()) continue;
    if (defs.Items(f->FieldNo() - 1)->Generated() || defs.Items(f->FieldNo() - 1)->ReadOnly()) f->SetReadOnly(true);
  }
}

bool TLumbraDataset::IsCursorOpen() const {
  return FRecordset->Active() && FSQLSelectStmt->AvailableOperations().Contains(aoRead);
}

// One field definition per visible result column of the statement, named by
// UniqueFieldDefName. The statement's column count (less its rowid columns)
// must equal their number: a column whose table or field the schema does not
// know has no definition.
void TLumbraDataset::InternalInitFieldDefs() {
  CheckOpen(0);
  const bool wasActive = Active();
  const bool chosen = FDatasetType == dtUnknown;
  if (chosen) InitDatasetSQL();
  FieldDefs().Clear();
  // A SELECT of its own was passed to the statement just now, when the SQL
  // was chosen; any other text is passed here.
  if (!chosen || FDatasetType != dtSQLDirect) FSQLChanges.Include(scSelect);
  ApplySQLChanges();
  TLumbraSelectStmtFieldDefs& defs = FSQLSelectStmt->FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TLumbraSelectStmtFieldDef& d = *defs.Items(i);
    TFieldDef& def = FieldDefs().Add(UniqueFieldDefName(d), d.DataType(), d.Size(), d.NotNull() && !d.PrimaryKey());
    def.SetFieldNo(i + 1);
    // A float's declared precision counts decimals, not the significant
    // digits its text would be cut to: a float shows its whole value.
    def.SetPrecision(d.DataType() == ftFloat || d.DataType() == ftCurrency ? 0 : d.Precision());
  }
  if (FSQLSelectStmt->ColumnCount() - FSQLSelectStmt->PrimaryKeyCount() != FieldDefs().Count())
    Report(msgDatasetInitFieldDefs, kRaise);
  // Extension point: the index definitions are refreshed here.
  if (!wasActive) Close();
}

std::string TLumbraDataset::UniqueFieldDefName(const TLumbraSelectStmtFieldDef& FieldDef) {
  std::string name = FieldDef.FieldName();
  FSQLSelectStmt->UnquoteString(name, true);
  if (!FieldDefs().Find(name)) return name;
  const std::string full = FieldDef.FieldFullName();
  if (!FieldDefs().Find(full)) return full;
  for (int n = 1;; ++n) {
    std::string numbered = full + "_" + std::to_string(n);
    if (!FieldDefs().Find(numbered)) return numbered;
  }
}

void TLumbraDataset::OpenCache() {
  FExtraSlotFields.clear();
  for (TField* f : Fields().List())
    if (f->FieldKind() != fkData) FExtraSlotFields.push_back(f);
  FRecordset->SetAppendOnly(FAppendOnly && FWriteMode == wmDirect);
  // The statement's own handle when it holds this very text: no second
  // prepare of the same SELECT.
  const std::string sql = FSQLSelectStmt->SQL();
  sqlite3_stmt* prepared = FSQLSelectStmt->StmtHandle();
  const char* preparedText = prepared ? sqlite3_sql(prepared) : nullptr;
  FRecordset->Open(sql, FSQLSelectStmt->PrimaryKeyCount(), preparedText && sql == preparedText ? prepared : nullptr);
  BindFieldIndexes();
  PrepareIndexes();
  CalculateAllRecords();
  FRefetchRows = false;
}

// Reads the rows when they must be read again (a new statement, a changed
// WHERE or ORDER BY, a refresh). When that fails, the statement goes back to
// its original text without filter and the rows are read once more; an error
// of that second reading, or any other error, closes the dataset and passes.
void TLumbraDataset::FetchRows() {
  struct Fetching {
    bool& Flag;
    bool Was;
    explicit Fetching(bool& F) : Flag(F), Was(F) { Flag = true; }
    ~Fetching() { Flag = Was; }
  } fetching(FFetchingRows);
  try {
    ApplySQLChanges();
    if (!FSQLSelectStmt->AvailableOperations().Contains(aoRead)) return;
    try {
      if (FRefetchRows) OpenCache();
    } catch (const std::bad_alloc&) {
      throw;  // not a filter SQLite refused: nothing to fall back from
    } catch (const std::exception&) {
      FSQLSelectStmt->RestoreOriginalStmt();
      FFilterSQLApplied.clear();
      SetFiltered(false);
      // The original text is prepared again, so that its rowid columns are
      // back in front of the result columns.
      FSQLChanges.Include(scSelect);
      ApplySQLChanges();
      OpenCache();
    }
    // Outside the fallback above: a sort text that names no field is an
    // error of its own, not a reason to read the rows unsorted.
    ApplyInMemorySort();
    SmartRefreshSearches();
  } catch (...) {
    Close();
    throw;
  }
}

void TLumbraDataset::BindFieldIndexes() {
  FCalcFieldsList.clear();
  FLookupFieldsList.clear();
  const int dataSlots = DataSlotCount();
  int extra = 0;
  for (TField* f : Fields().List()) {
    if (f->FieldKind() == fkData) {
      f->SetTag(f->FieldNo() - 1);
      continue;
    }
    f->SetTag(dataSlots + extra++);
    (f->FieldKind() == fkCalculated ? FCalcFieldsList : FLookupFieldsList).push_back(f);
  }
}

void TLumbraDataset::CloseDataset() {
  FLastAppended = nullptr;
  FDatasetType = dtUnknown;
  // Kept for the next open of the same text (see ApplySQLChanges).
  if (!FPreparedValid) FSQLSelectStmt->UnPrepare();
  FInMemoryIndexes->DestroyIndexes();
  FIndexesMade = false;
  DestroyFieldFilters();
  for (TField* f : FLookupFieldsList) f->LookupList().Clear();
  FLookUpResultFields.clear();
  FLocatePendingMove = false;
  FLookupFieldsList.clear();
  FCalcFieldsList.clear();
  FDetailFields.clear();  // the fields may go with the close
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

// ---------------------------------------------------------------------------
// Records for the framework

TGetResult TLumbraDataset::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  switch (GetMode) {
    case gmCurrent:
      FRecordset->Move(0);
      break;
    case gmNext:
      FRecordset->MoveNext();
      break;
    case gmPrior:
      FRecordset->MovePrior();
      break;
  }
  if (FRecordset->MoveState == grOK) {
    SetBufferPosition(Buffer, FRecordset->CurrentRecordIndex());
    // The framework's computation takes the lookup fields along.
    if (FCalcDisplayedRecordsOnly && Active())
      GetCalcFields(Buffer);
    else if (FLookupFieldsDisplayedRecordsOnly)
      ComputeLookupFields(FRecordset->CurrentRecordIndex(), FRecordset->CurrentRecordIndex());
  }
  return FRecordset->MoveState;
}

void TLumbraDataset::InternalSetToRecord(TRecordBuffer Buffer) {
  FRecordset->SetCurrentRecordIndex(BufferPosition(Buffer));
}

void TLumbraDataset::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  SetBufferPosition(Data, BufferPosition(Buffer));
}

TBookmarkFlag TLumbraDataset::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(FRecordset->ReadBookmarkFlag(BufferPosition(Buffer)));
}

void TLumbraDataset::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  FRecordset->WriteBookmarkFlag(BufferPosition(Buffer), static_cast<std::uint8_t>(Value));
}

void TLumbraDataset::InternalGotoBookmark(const void* Bookmark) {
  FRecordset->SetCurrentRecordIndex(BufferPosition(Bookmark));
}

bool TLumbraDataset::BookmarkValid(const TBookmark& Bookmark) {
  if (Bookmark.size() != static_cast<std::size_t>(kBufferPositionSize) || !Active()) return false;
  const int pos = BufferPosition(Bookmark.data());
  return pos >= 0 && pos < FRecordset->RecordsCount();
}

int TLumbraDataset::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty())
    return Bookmark1.empty() == Bookmark2.empty() ? 0 : (Bookmark1.empty() ? 1 : -1);
  const int a = BufferPosition(Bookmark1.data()), b = BufferPosition(Bookmark2.data());
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TLumbraDataset::InternalInitRecord(TRecordBuffer Buffer) {
  FLastAppended = nullptr;
  SetBufferPosition(Buffer, FRecordset->NewRecord());
}

// Posting, deleting, editing and cancelling: LumbraDatasetEditing.cpp.

void TLumbraDataset::ClearCalcFields(TRecordBuffer Buffer) {
  const int pos = BufferPosition(Buffer);
  if (pos < 0 || pos > FRecordset->RecordsCount()) return;
  std::uint8_t* record = FRecordset->Records(pos);
  if (!record) return;
  for (TField* f : FExtraSlotFields)
    FRecordset->ReleaseSlot(FRecordset->FieldValuePtr(record, f->Tag()), f->DataType());
}

int TLumbraDataset::ActiveRecordIndex() const {
  switch (State()) {
    case dsBrowse:
      if (FRecordset->RecordsCount() == 0 || IsEmpty()) return -1;
      return BufferPosition(ActiveBuffer());
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
    case dsBlockRead:
      return BufferPosition(ActiveBuffer());
    case dsCalcFields:
    case dsFilter:
      return CalcBuffer() ? BufferPosition(CalcBuffer()) : FRecordset->CurrentRecordIndex();
    default:
      return -1;
  }
}

int TLumbraDataset::RecordCount() const {
  CheckActive();
  return FRecordset->RecordsCount();
}

int TLumbraDataset::RecNo() const {
  const int index = ActiveRecordIndex();
  return index < 0 ? -1 : index + 1;
}

void TLumbraDataset::SetRecNo(int Value) {
  if (Value == RecNo()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  FRecordset->SetCurrentRecordIndex(Value - 1);
  Resync({rmCenter});
  DoAfterScroll();
}

void TLumbraDataset::Refresh() {
  FRefetchRows = true;
  FLocatePendingMove = false;
  TDataSet::Refresh();
  if (FLocatePendingMove) {
    FLocatePendingMove = false;
    LocateFirst();
  }
}

void TLumbraDataset::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) {
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(FieldNames);
  tokenizer.RemoveTokenTypes({ttSingleQuote, ttDoubleQuote, ttGraveQuote, ttHash, ttSquareOpen, ttSquareClose});
  TDataSet::GetFieldList(List, tokenizer.Text());
}

// ---------------------------------------------------------------------------
// Record cache client

int TLumbraDataset::DataSlotCount() const { return const_cast<TLumbraDataset*>(this)->FieldDefs().Count(); }

TFieldType TLumbraDataset::DataSlotType(int Index) const {
  return const_cast<TLumbraDataset*>(this)->FieldDefs()[Index].DataType();
}

TFieldType TLumbraDataset::ExtraSlotType(int Index) const {
  return FExtraSlotFields[static_cast<std::size_t>(Index)]->DataType();
}

// The filter pass (FilterRecords): LumbraDatasetFilter.cpp.

// ---------------------------------------------------------------------------
// Field values

// The active record, null when there is none.
std::uint8_t* TLumbraDataset::ActiveRecord() const {
  const int index = ActiveRecordIndex();
  if (index < 0 || index > FRecordset->RecordsCount()) return nullptr;
  return FRecordset->Records(index);
}

bool TLumbraDataset::GetFieldData(const TField* Field, void* Buffer) {
  std::uint8_t* record = ActiveRecord();
  if (!record) return false;
  const std::uint8_t* value = FRecordset->FieldValuePtr(record, Field->Tag());
  if (TLumbraRecordset::IsFieldNull(value)) return false;
  if (!Buffer) return true;
  const TFieldType type = Field->DataType();
  if (CopyFixedValue(Buffer, value, SlotKindOf(type))) return true;
  switch (type) {
    case ftString:
    case ftFixedChar:
      *static_cast<std::string*>(Buffer) = FRecordset->GetAnsiString(value);
      break;
    case ftWideString:
      *static_cast<std::u16string*>(Buffer) = FRecordset->GetWideString(value);
      break;
    case ftBytes:
    case ftVarBytes: {
      *static_cast<std::vector<std::uint8_t>*>(Buffer) = FRecordset->GetMemoryStream(record, Field->Tag())->Bytes();
      break;
    }
    default:
      break;  // blobs travel through blob streams
  }
  return true;
}

// A stored field's new value marks its slot and its record changed and is
// told as a field change.
void TLumbraDataset::StoredFieldChanged(TField* Field, std::uint8_t* Record, std::uint8_t* Value) {
  TLumbraRecordset::SetFieldChanged(Value, true);
  TLumbraRecordset::SetRecordState(Record, rsUpdated, true);
  DataEvent(deFieldChange, Field);
}

// The write path: a value of a stored field for the record being inserted or
// edited, with no OnValidate to ask. Everything else (other states, nulls,
// read-only fields, validation, calculated slots, byte values) takes the
// general path below.
void TLumbraDataset::SetFieldData(TField* Field, const void* Buffer) {
  // Every way out of the fast path is a tail call, so that storing a number
  // saves and restores no registers.
  const TDataSetState state = State();
  if ((state != dsInsert && state != dsEdit) || !Buffer || Field->FieldKind() != fkData || Field->ReadOnly() ||
      Field->OnValidate)
    return SetFieldDataGeneral(Field, Buffer);
  const int index = BufferPosition(ActiveBuffer());
  if (index < 0 || index > FRecordset->RecordsCount()) return SetFieldDataGeneral(Field, Buffer);
  std::uint8_t* record = FRecordset->Records(index);
  if (!record) return SetFieldDataGeneral(Field, Buffer);
  std::uint8_t* value = FRecordset->FieldValuePtr(record, Field->Tag());
  // A date kept as text is checked on the general path: with no call left
  // here, the fast path needs no registers saved.
  if (FTextDateTypes.Contains(Field->DataType())) return SetFieldDataGeneral(Field, Buffer);
  if (!StoreFixedValue(value, Field->DataType(), Buffer)) return SetTextFieldData(Field, Buffer, record, value);
  StoredFieldChanged(Field, record, value);
}

// The write path's 8-bit texts; any other type takes the general path.
void TLumbraDataset::SetTextFieldData(TField* Field, const void* Buffer, std::uint8_t* Record, std::uint8_t* Value) {
  const TFieldType type = Field->DataType();
  if (type != ftString && type != ftFixedChar) return SetFieldDataGeneral(Field, Buffer);
  FRecordset->SetAnsiString(Value, *static_cast<const std::string_view*>(Buffer));
  StoredFieldChanged(Field, Record, Value);
}

void TLumbraDataset::SetFieldDataGeneral(TField* Field, const void* Buffer) {
  CheckFieldWrite(Field);
  const TDataSetState state = State();
  std::uint8_t* record = ActiveRecord();
  if (!record) return;
  std::uint8_t* value = FRecordset->FieldValuePtr(record, Field->Tag());
  const TFieldType type = Field->DataType();

  if (Buffer) {
    Field->Validate(Buffer);
    if (FTextDateTypes.Contains(type)) CheckTextDate(type, Buffer);
    if (!StoreFixedValue(value, type, Buffer)) {
      switch (type) {
        case ftString:
        case ftFixedChar:
          FRecordset->SetAnsiString(value, *static_cast<const std::string_view*>(Buffer));
          break;
        case ftWideString:
          FRecordset->SetWideString(value, *static_cast<const std::u16string_view*>(Buffer));
          break;
        case ftBytes:
        case ftVarBytes: {
          const auto& bytes = *static_cast<const TByteSpan*>(Buffer);
          if (TLumbraRecordset::IsFieldNull(value)) FRecordset->NewMemoryStream(value);
          TMemoryStream& stream = *FRecordset->GetMemoryStream(record, Field->Tag());
          stream.Clear();
          if (bytes.Size > 0) stream.Write(bytes.Data, static_cast<std::int64_t>(bytes.Size));
          stream.SetPosition(0);
          break;
        }
        default:
          break;  // blobs travel through blob streams
      }
    }
  } else {
    FRecordset->ReleaseSlot(value, type);
  }

  if (Field->FieldKind() == fkData) {
    // Only stored values mark the record: computing a calculated field does
    // not make the row one to write back.
    TLumbraRecordset::SetFieldChanged(value, true);
    TLumbraRecordset::SetRecordState(record, rsUpdated, true);
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue && state != dsInternalCalc)
    DataEvent(deFieldChange, Field);
}

}  // namespace lumbra
