// The statement model of a dataset's SELECT: the named sections of a statement
// (TLumbraSQLSections), a statement with its original and current text and its
// prepared handle (TLumbraSQLStmt), and the SELECT with the tables and fields
// its result columns come from (TLumbraSelectStmt and its table and field
// definitions). Used by the dataset and the stored statements; the row write
// statements plug into the table definitions. Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LumbraDbo/engine/LumbraStmtHandle.h"
#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraUtils.h"
#include "platform/Set.h"
#include "platform/StringList.h"

struct sqlite3_stmt;

namespace lumbra {

class TLumbraDatabase;
class TLumbraDataset;
class TLumbraRecordset;
class TLumbraSelectStmt;
class TLumbraSelectStmtFieldDefs;
class TLumbraSelectStmtTableDef;
class TLumbraSelectStmtTableDefs;
class TLumbraTableDef;
class TLumbraTableFieldDefs;
struct TLumbraFromSource;

// The kind of a statement. Ordinals are fixed.
enum StmtType : std::uint8_t { stCreate, stCreateTable, stSelect, stInsert, stUpdate, stDelete, stUnknown };

// The kind of SQL, told by its first keyword (after white space, comments and
// opening parentheses), tried in the order of SQLStmtTypeKeywords: "CREATE
// TEMPORARY TABLE" gives stCreate, the other CREATE forms stCreateTable, then
// SELECT, INSERT, UPDATE, DELETE; anything else stUnknown. Words match
// without regard to case and with any white space between them.
StmtType GetStmtType(std::string_view SQL);

enum TLumbraAvailableOperation : std::uint8_t { aoRead, aoInsert, aoUpdate, aoDelete };

// What one post writes: a new row, the changed fields, or the deletion.
enum TLumbraPostType : std::uint8_t { ptInsert, ptUpdate, ptDelete };
using TLumbraAvailableOperations = platform::Set<TLumbraAvailableOperation>;

// Puts the value held in slot RecordFieldIndex of RecordBuffer into parameter
// PreparedStmtFieldNo (1-based) of PreparedStmt. Chosen per field by the row
// write statements.
using TLumbraBufferToSqliteValue = void (*)(TLumbraRecordset& Recordset, const std::uint8_t* RecordBuffer,
                                            std::int32_t RecordFieldIndex, sqlite3_stmt* PreparedStmt,
                                            std::int32_t PreparedStmtFieldNo);

// The sections of a statement: one "name=value" line per section keyword, in
// keyword order; names are found without regard to case. A line's value is
// the section's text beginning with its keyword as written ("WHERE a = 1");
// an absent section has an empty value. Joining the values in line order
// gives the statement back.
class TLumbraSQLSections : public platform::StringList {
 public:
  std::string GetSectionText(const std::string& SectionName) const;
  // An empty Text removes the line.
  void SetSectionText(const std::string& SectionName, const std::string& Text);
  void ClearSectionText(const std::string& SectionName);
  void SetSectionTextFromTokenizer(const std::string& SectionName, const TLumbraSQLTokenizer& Tokenizer);
  // Only when the line exists: it becomes SectionName=NewStmt, NewStmt
  // trimmed of blanks and control characters; the line keeps its place.
  void ReplaceSectionText(const std::string& SectionName, const std::string& NewStmt);
  // Nothing when SQLSections is null; an empty SectionName copies the whole
  // list, else SetSectionText of that name with SQLSections' value.
  void ReplaceSectionTextFromSQLSections(const TLumbraSQLSections* SQLSections, const std::string& SectionName);
  // Cuts Text at its section keywords. A keyword starts a section only
  // outside quotes, comments and parentheses, and only after the section
  // before it in keyword order; any other occurrence (a sub-select, a
  // compound SELECT's later part, a word inside a literal) stays in the text
  // of the section it stands in. Text before the first keyword is dropped; a
  // text in which no keyword starts a section leaves the list empty.
  void SplitSQLStmtIntoSections(const std::string& Text, const std::vector<std::string>& Keywords);
  // A blank and the value of each non-empty line, in line order; every ";"
  // outside quotes and comments removed; one ";" at the end. Empty when every
  // value is.
  std::string GetSQLStmtFromSections() const;
};

// A statement with its original text (as last given) and its current text,
// both with their sections, and its prepared handle.
class TLumbraSQLStmt {
 public:
  explicit TLumbraSQLStmt(TLumbraDatabase* Database);
  virtual ~TLumbraSQLStmt();
  TLumbraSQLStmt(const TLumbraSQLStmt&) = delete;
  TLumbraSQLStmt& operator=(const TLumbraSQLStmt&) = delete;

  TLumbraDatabase* Database() const { return FDatabase; }
  // Unprepares (on the old database) before taking the new one.
  void SetDatabase(TLumbraDatabase* Value);
  // The database is going away: its connection and statements are gone with
  // it, so the handles are only forgotten.
  void DropDatabase();
  TLumbraAvailableOperations AvailableOperations() const { return FAvailableOperations; }
  sqlite3_stmt* StmtHandle() const { return FStmtHandle; }
  const std::string& StmtName() const { return FStmtName; }
  void SetStmtName(const std::string& Value) { FStmtName = Value; }
  TLumbraSQLSections& SQLSections() { return FSQLSections; }
  void SetSQLSections(const TLumbraSQLSections& Value) { static_cast<platform::StringList&>(FSQLSections) = Value; }
  // The current text: the joined sections when there are any.
  std::string SQL();
  // Original and current text := Value; the kind is told and the sections
  // split again.
  void SetSQL(const std::string& Value);
  const std::string& OriginalSQL() const { return FOriginalSQLText; }
  const TLumbraSQLSections& OriginalSQLSections() const { return FOriginalSQLSections; }
  // The kind of the current text; sets the section keywords (the eight
  // section keywords for stSelect, none otherwise).
  StmtType SQLType();
  TLumbraSQLTokenizer& Tokenizer() { return FTokenizer; }

  // Prepares the current text through the engine (level 3).
  virtual void Prepare();
  // Finalizes the handle when there is one.
  virtual void UnPrepare();
  // S passed through the database options' quote characters (see
  // QuoteSQLName); double quotes without a database.
  void QuoteString(std::string& S) const;
  // S as one identifier with the same characters (see QuoteSQLNamePart).
  void QuoteNamePart(std::string& S) const;
  // With All: every ' " ` [ ] removed; else the options' quote characters.
  void UnquoteString(std::string& S, bool All) const;
  // SQL := OriginalSQL: the edits of the sections are dropped.
  void RestoreOriginalStmt() { SetSQL(FOriginalSQLText); }

 protected:
  TLumbraDatabase* FDatabase;  // not owned
  std::string FOriginalSQLText;
  TLumbraSQLSections FOriginalSQLSections;
  std::string FSQLText;
  TLumbraSQLSections FSQLSections;
  std::vector<std::string> FStmtKeywords;
  TLumbraSQLTokenizer FTokenizer;
  TLumbraAvailableOperations FAvailableOperations;
  TLumbraStmtHandle FStmtHandle;
  std::string FStmtName;
};

// A result field of the SELECT, tied to the schema field it comes from.
class TLumbraSelectStmtFieldDef : public TLumbraGenericFieldDef {
 public:
  explicit TLumbraSelectStmtFieldDef(TLumbraSelectStmtFieldDefs* FieldDefs) : FFieldDefs(FieldDefs) {}

  TLumbraSelectStmtFieldDefs* FieldDefs() const { return FFieldDefs; }
  // Also sets FieldUpdateStmt: the quoted name followed by "= ?, ".
  void SetFieldName(const std::string& Value) override;
  const std::string& FieldUpdateStmt() const { return FFieldUpdateStmt; }
  // The column's name as generated statements write it: one identifier in
  // the database's quote style, a "." inside included.
  std::string QuotedName() const;
  // The owning table definition's TableName, ".", FieldName.
  std::string FieldFullName() const;

  // Puts this field's value from a record into a statement parameter; set by
  // the row write statements (AssignBindValues), null until then.
  TLumbraBufferToSqliteValue BindValue = nullptr;

  // A column whose row cannot be told (the same table appears more than
  // once and the column's instance is not known): it is shown, never written.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  // For an auto-increment field: whether its column is its table's rowid
  // (learnt from SQLite at the first insert that left it null; -1 until then).
  std::int8_t IsRowId() const { return FIsRowId; }
  void SetIsRowId(bool Value) { FIsRowId = Value ? 1 : 0; }

 private:
  TLumbraSelectStmtFieldDefs* FFieldDefs;  // owner list, not owned
  std::string FFieldUpdateStmt;
  bool FReadOnly = false;
  std::int8_t FIsRowId = -1;
};

// Field definitions: a table definition's own list owns its items; the
// statement's FieldDefs and AutoIncFieldDefs (no table) only refer to them.
class TLumbraSelectStmtFieldDefs : public TLumbraObjectListOf<TLumbraSelectStmtFieldDef> {
 public:
  TLumbraSelectStmtFieldDefs(TLumbraSelectStmtTableDef* TableDef, TLumbraSelectStmt* SQLStmt);
  ~TLumbraSelectStmtFieldDefs() override = default;

  TLumbraSelectStmtTableDef* TableDef() const { return FTableDef; }
  TLumbraSelectStmt* SQLStmt() const { return FSQLStmt; }
  // The first definition whose FieldName, else whose FieldFullName, equals
  // Name without regard to case; null when none does.
  TLumbraSelectStmtFieldDef* FindFieldDef(const std::string& Name) const;
  // As FindFieldDef; a database error (65157) when nothing matches.
  TLumbraSelectStmtFieldDef* FieldDefByName(const std::string& Name) const;
  // Appends a copy of every schema field of TableFieldDefs.
  void Assign(const TLumbraTableFieldDefs& TableFieldDefs);

 private:
  TLumbraSelectStmtTableDef* FTableDef;  // owner, or null
  TLumbraSelectStmt* FSQLStmt;           // not owned
};

// A table the result columns come from, with its fields and, once the row
// write statements prepared them, its INSERT, UPDATE and DELETE.
class TLumbraSelectStmtTableDef : public TLumbraGenericTableDef {
 public:
  explicit TLumbraSelectStmtTableDef(TLumbraSelectStmtTableDefs* TableDefs);
  // Releases its write statements.
  ~TLumbraSelectStmtTableDef() override;

  TLumbraSelectStmtTableDefs* TableDefs() const { return FTableDefs; }
  TLumbraAvailableOperations AvailableOperations() const { return FAvailableOperations; }
  TLumbraSelectStmtFieldDefs& FieldDefs() { return FFieldDefs; }
  const TLumbraSelectStmtFieldDefs& FieldDefs() const { return FFieldDefs; }
  void SetCanModify(bool Value) { FCanModify = Value; }
  // False for the definition that only holds read-only columns of a table:
  // it has no rowid column and no write statement.
  bool Writable() const { return FWritable; }
  void SetWritable(bool Value) { FWritable = Value; }
  // The name the write statements find a row by: RowId, or _Rowid_ or Oid
  // when the table has a column of that name.
  const std::string& RowIdName() const { return FRowIdName; }
  void SetRowIdName(const std::string& Value) { FRowIdName = Value; }
  // Finalizes the INSERT and DELETE, empties their texts and the operations.
  void UnprepareSQLStmts();

  // ---- Row write statements ----
  // Builds and prepares the INSERT (every field definition but the generated
  // ones, parameters :val_0, :val_1, ...; DEFAULT VALUES when none is left)
  // and the DELETE by rowid. A statement SQLite refuses
  // leaves the operations gained so far, silently.
  void PrepareInsertDeleteSQLStmts();
  // Each returns whether it ran a statement (false without its operation or,
  // for an update, without a changed field). PostInsert: a failed step ends
  // the post silently (the reason is noted on the statement). PostUpdate:
  // the UPDATE of the changed fields, prepared for this post; a failed step
  // raises SQLite's message. PostDelete: a failed step is logged only.
  bool PostInsert(const std::uint8_t* RecordBuffer);
  bool PostUpdate(std::int64_t RowId, const std::uint8_t* RecordBuffer);
  // After an UPDATE of row OldRowId that gave the table's key the value
  // NewRowId: the rowid the row goes by now. An INTEGER PRIMARY KEY is the
  // rowid, so the row moved when no row is left under OldRowId and one
  // stands under NewRowId; any other key leaves the rowid as it was.
  std::int64_t RowIdAfterUpdate(std::int64_t OldRowId, std::int64_t NewRowId);
  // Learns, for each auto-increment field of this table not known yet that
  // the row RowId was just inserted with null, whether its column is the
  // table's rowid: only then did SQLite store the rowid in it (an INTEGER
  // PRIMARY KEY); any other column kept the null (the first column of a
  // longer key, a key declared DESC). Asked of SQLite once per field, inside
  // the insert's transaction.
  void LearnRowIdColumns(const std::uint8_t* RecordBuffer, std::int64_t RowId);
  bool PostDelete(std::int64_t RowId, const std::uint8_t* RecordBuffer);
  std::int64_t LastInsertedRowId() const { return FLastInsertedRowId; }
  // Whether the file holds this table's part of a post: the row RowId is
  // there with the record's values (an insert: every value it wrote that
  // was not null; an update: the changed values) or gone (a delete). A row
  // of that id alone is not enough: a transaction that also deleted rows
  // can give the new row an id an old one had. False also when the check
  // cannot be read.
  bool PostInFile(TLumbraPostType PostType, std::int64_t RowId, const std::uint8_t* RecordBuffer);
  const std::string& InsertStmtText() const { return FInsertStmtText; }
  const std::string& UpdateStmtText() const { return FUpdateStmtText; }
  const std::string& DeleteStmtText() const { return FDeleteStmtText; }

  // ---- Rows a key clash deleted ----
  // A table whose CREATE text lets a key clash replace rows (ON CONFLICT
  // REPLACE on a UNIQUE or PRIMARY KEY) loses the rows in the way when an
  // INSERT or UPDATE clashes, and SQLite counts none of them. Whether this
  // definition's INSERT and UPDATE are stepped under a watch of the rows
  // SQLite deletes from the table meanwhile, through the connection's
  // pre-update hook (set by the statement's PrepareWriteStmts; cleared by
  // UnprepareSQLStmts).
  bool WatchesInsert() const { return FWatchInsert; }
  bool WatchesUpdate() const { return FWatchUpdate; }
  void SetReplaceWatch(bool Insert, bool Update) {
    FWatchInsert = Insert;
    FWatchUpdate = Update;
  }
  // The rowids of the rows of this table that SQLite deleted during watched
  // steps that succeeded (the row an UPDATE writes excluded), gathered until
  // the statement discards them.
  const std::vector<std::int64_t>& ReplacedRowIds() const { return FReplacedRowIds; }
  void ClearReplacedRowIds() { FReplacedRowIds.clear(); }

 private:
  // Steps Stmt (this definition's INSERT, or its UPDATE of row UpdatedRowId;
  // NoRowId for the INSERT) with the connection's pre-update hook set to a
  // watch of this table, which hands every change on to the application's
  // hook (see TLumbraEngine::SetPreUpdateHook), and puts the application's
  // hook back after. Returns the step's code.
  [[gnu::noinline]] int StepWatched(sqlite3_stmt* Stmt, std::int64_t UpdatedRowId);

  // Binds every field of the record, in list order, as parameters 1, 2, ...
  void BindRecord(TLumbraRecordset& Recordset, const std::uint8_t* RecordBuffer, sqlite3_stmt* Stmt);

  // The INSERT's parameters: each field's slot and binder, in list order,
  // taken when the statement is prepared, so a post looks nothing up.
  struct TInsertBinder {
    std::int32_t RecordFieldIndex;
    TLumbraBufferToSqliteValue BindValue;
  };
  std::vector<TInsertBinder> FInsertBinders;
  // A column the SELECT shows more than once is named once in the INSERT;
  // its other fields stand in when the first one is null.
  struct TInsertAlternate {
    std::int32_t Parameter;  // the column's parameter, 1-based
    TInsertBinder Binder;
  };
  std::vector<TInsertAlternate> FInsertAlternates;
  TLumbraSelectStmtTableDefs* FTableDefs;  // owner list, not owned
  TLumbraStmtHandle FInsertStmt;
  TLumbraStmtHandle FUpdateStmt;
  TLumbraStmtHandle FDeleteStmt;
  std::string FInsertStmtText;
  std::string FUpdateStmtText;
  std::string FDeleteStmtText;
  std::int64_t FLastInsertedRowId = 0;
  TLumbraAvailableOperations FAvailableOperations;
  TLumbraSelectStmtFieldDefs FFieldDefs;  // owned
  bool FWritable = true;
  std::string FRowIdName = "RowId";
  // Auto-increment fields whose column is not known yet to be the rowid.
  std::vector<TLumbraSelectStmtFieldDef*> FRowIdUnknown;
  bool FWatchInsert = false;
  bool FWatchUpdate = false;
  std::vector<std::int64_t> FReplacedRowIds;
  // The deletions one watched step saw: the database name SQLite gave and
  // the rowid (kept from step to step so that a step allocates nothing).
  std::vector<std::pair<const char*, std::int64_t>> FWatchedDeletions;
};

class TLumbraSelectStmtTableDefs : public TLumbraObjectListOf<TLumbraSelectStmtTableDef> {
 public:
  explicit TLumbraSelectStmtTableDefs(TLumbraSelectStmt* SQLStmt) : FSQLStmt(SQLStmt) {}
  ~TLumbraSelectStmtTableDefs() override { Clear(); }

  TLumbraSelectStmt* SQLStmt() const { return FSQLStmt; }
  void ClearAndFreeItems() { Clear(); }
  // The first definition whose TableFullName equals Name without regard to
  // case (locale-aware); null when none does.
  TLumbraSelectStmtTableDef* FindTable(const std::string& Name) const;

 private:
  TLumbraSelectStmt* FSQLStmt;  // owner, not owned
};

// The name of the table definition that holds the result columns without a
// table of the schema (expressions, constants, aggregates, sub-selects).
inline constexpr char RecordsetSchemaTableName[] = "RecordsetSchema";

// A dataset's SELECT: the rowid column of each source table instance put
// after the result columns, and one field definition per visible result
// column.
class TLumbraSelectStmt : public TLumbraSQLStmt {
 public:
  // Dataset: the owner (not owned); the statement works on its database.
  explicit TLumbraSelectStmt(TLumbraDataset* Dataset);
  ~TLumbraSelectStmt() override;

  TLumbraDataset* Dataset() const { return FDataset; }
  TLumbraSelectStmtTableDefs& TableDefs() { return FTableDefs; }
  TLumbraSelectStmtFieldDefs& FieldDefs() { return FFieldDefs; }
  TLumbraSelectStmtFieldDefs& AutoIncFieldDefs() { return FAutoIncFieldDefs; }
  // The rowid columns that end every result row (0 when none were put in).
  int PrimaryKeyCount() const { return FPrimaryKeyCount; }
  const std::string& PrimaryKeyStmt() const { return FPrimaryKeyStmt; }
  // Result columns of the prepared handle (rowid columns included); 0
  // without a handle.
  int ColumnCount() const;
  // False when the statement must offer no write operation: its rows carry
  // no rowid (a table WITHOUT ROWID, a SELECT the rowid columns do not fit),
  // or a result column has no table of the schema it surely comes from.
  bool WriteAllowed() const { return !FWriteBlocked; }
  // The operations are emptied (a dataset whose open failed).
  void ClearAvailableOperations() { FAvailableOperations = {}; }

  // Nothing unless the text is a SELECT: then the rowid columns (unless the
  // dataset is read-only), the schema, and the write statements.
  void Prepare() override;
  // The schema is cleared, then the handle finalized.
  void UnPrepare() override;

  // See the source file for each step.
  void InsertRowIdColumns();
  void BuildSchema();
  void AddTableFieldDef(const std::string& Table, const std::string& Column, int RecordFieldIndex);
  // Index: the result column, which is also its record field index (the
  // rowid columns follow the visible ones).
  void AddRecordsetSchemaFieldDef(int Index);
  // Whether result column RecordFieldIndex is the table's own rowid while
  // no field of the table stands for it: a table with a column named like
  // a rowid (rowid, oid, _rowid_) that is not its INTEGER PRIMARY KEY, whose
  // rowid SQLite names after that column.
  bool IsUnnamedRowid(const TLumbraTableDef& Table, const std::string& Column, int RecordFieldIndex) const;
  // The field of such a column: its 64-bit value shown, never written (it
  // belongs to a definition of the table that writes nothing).
  void AddUnwrittenRowidFieldDef(const TLumbraTableDef& Table, int RecordFieldIndex);
  // The definition of Table that is never written, made on first use.
  TLumbraSelectStmtTableDef* UnwrittenTableDef(const TLumbraTableDef& Table);
  void ClearSchema();

  // Write path (row write statements). AssignBindValues gives every field
  // definition its binder; PrepareWriteStmts prepares each table
  // definition's statements and adds the operations all of them offer.
  void AssignBindValues();
  void PrepareWriteStmts();
  // Writes one record of the dataset's record cache (a new row, its changed
  // fields or its deletion) through every table definition, inside the
  // internal transaction; no row changed: "Error while posting the record."
  // with the statement texts (code 19, level 3). Any error rolls back what
  // this post opened and passes on.
  void Post(TLumbraPostType PostType, std::uint8_t* RecordBuffer);
  // Whether a post of RecordBuffer is in the file (every table definition's
  // part, see the table definition's PostInFile), read through the
  // connection. Serves a commit that failed and yet ended the transaction:
  // SQLite can report a failure after the file holds the rows (a kept
  // journal whose final sync failed), and a journal the failure left hot is
  // rolled back by this very read, so the answer is what the file holds.
  bool PostInFile(TLumbraPostType PostType, const std::uint8_t* RecordBuffer);
  // SQLite's code and text of the last failed write step of a post (0 and
  // empty when none failed), for the dataset's report.
  int LastSqliteCode() const { return FLastSqliteCode; }
  const std::string& LastSqliteMessage() const { return FLastSqliteMessage; }
  void NoteSqliteFailure(int Code, const char* Message);
  // Whether posts since the last DiscardReplacedRows gathered rows that a
  // key clash deleted (see the table definitions' ReplacedRowIds): the
  // dataset takes the records of those rows out of its cache, then discards
  // them. A failed post discards them itself.
  bool ReplacedRowsPending() const { return FReplacedRowsPending; }
  void NoteReplacedRows() { FReplacedRowsPending = true; }
  void DiscardReplacedRows();

 private:
  // A record's rowid of one table that its update moved (see Post).
  struct TMovedRowId {
    int Table;
    std::int64_t Old, New;
  };
  // After the UPDATE of table definition Table (at Index) for RecordBuffer:
  // when it changed the table's auto-increment key and the row now goes by
  // that value, notes the move in Moved.
  void NoteMovedRowId(TLumbraSelectStmtTableDef& Table, int Index, const std::uint8_t* RecordBuffer,
                      std::vector<TMovedRowId>& Moved);
  // The schema table a result column's bare table name stands for (see the
  // source file); Ambiguous when same-named tables of several databases
  // cannot be told apart.
  TLumbraTableDef* ResolveSourceTable(const std::string& Table, bool& Ambiguous);
  TLumbraSelectStmtTableDef& RecordsetSchemaTableDef();
  // The schema table a FROM source names, or null (a view, a sub-select, a
  // name that cannot be told apart).
  TLumbraTableDef* SchemaTableOf(const TLumbraFromSource& Source);

  // The table instances whose rowid columns were put in, in their order,
  // and for each result column the instance it comes from (-1: not known).
  struct TRowIdSource {
    TLumbraTableDef* Schema;
    std::string RowIdName;
  };
  std::vector<TRowIdSource> FRowIdSources;
  std::vector<int> FColumnInstances;

  TLumbraDataset* FDataset;  // owner, not owned
  std::string FPrimaryKeyStmt;
  int FPrimaryKeyCount = 0;
  TLumbraSelectStmtTableDefs FTableDefs;         // owned
  TLumbraSelectStmtFieldDefs FFieldDefs;         // refers
  TLumbraSelectStmtFieldDefs FAutoIncFieldDefs;  // refers
  bool FWriteBlocked = false;
  int FLastSqliteCode = 0;
  std::string FLastSqliteMessage;
  bool FReplacedRowsPending = false;
};

}  // namespace lumbra
