// LumbraTableDefs.cpp — table and field lookups, the table operations that
// write SQL, copying a table from its CREATE statement, and the re-reads.
//
// Names in statements: a name given as text (plain or full) is looked up in
// the collection and written from the found table's parts ("alias"."name"),
// or, when no table has it, written whole as one identifier; a new name is
// always one identifier. Every statement is sent before anything is re-read,
// so a refused statement leaves the collection as it was.
#include "LumbraDbo/schema/LumbraTableDefs.h"

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraDbo/sqltext/LumbraWriteSql.h"
#include "LumbraErrorLang.h"

namespace lumbra {

namespace {

bool IsRowidName(const std::string& Value) {
  return SchemaSameText(Value, "Rowid") || SchemaSameText(Value, "Oid") || SchemaSameText(Value, "_Rowid_");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the word at Pos (ASCII letters) and moves past it and the blanks after it.
std::string_view TakeWord(std::string_view s, std::size_t& Pos) {
  const std::size_t start = Pos;
  while (Pos < s.size() && IsAsciiLetter(s[Pos])) ++Pos;
  const std::string_view w = s.substr(start, Pos - start);
  while (Pos < s.size() && IsBlank(s[Pos])) ++Pos;
  return w;
}

// Reads one name as SQLite accepts it at Pos: quoted in "...", `...` or
// '...' (the quote doubled inside), in [...], or bare. Name receives the name
// without its quotes; false when there is no name.
bool TakeName(std::string_view s, std::size_t& Pos, std::string& Name) {
  Name.clear();
  if (Pos >= s.size()) return false;
  const char open = s[Pos];
  if (open == '"' || open == '`' || open == '\'' || open == '[') {
    const char close = open == '[' ? ']' : open;
    for (std::size_t i = Pos + 1; i < s.size(); ++i) {
      if (s[i] != close) {
        Name += s[i];
      } else if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
        Name += close;
        ++i;
      } else {
        Pos = i + 1;
        return true;
      }
    }
    return false;  // never closed
  }
  const std::size_t start = Pos;
  while (Pos < s.size()) {
    const char c = s[Pos];
    if (IsBlank(c) || c == '(' || c == ')' || c == '.' || c == ',' || c == ';' || c == '"' || c == '\'' || c == '`' ||
        c == '[')
      break;
    ++Pos;
  }
  Name.assign(s.substr(start, Pos - start));
  return Pos > start;
}

// The span [Start, End) of the table's name in a stored CREATE TABLE
// statement ("CREATE [TEMP|TEMPORARY] [VIRTUAL] TABLE [IF NOT EXISTS]
// [schema.]name ..."), when that name equals TableName without regard to case.
bool FindCreatedName(std::string_view Sql, const std::string& TableName, std::size_t& Start, std::size_t& End) {
  std::size_t pos = 0;
  while (pos < Sql.size() && IsBlank(Sql[pos])) ++pos;
  if (!SchemaSameText(TakeWord(Sql, pos), "CREATE")) return false;
  std::string_view word = TakeWord(Sql, pos);
  if (SchemaSameText(word, "TEMP") || SchemaSameText(word, "TEMPORARY")) word = TakeWord(Sql, pos);
  if (SchemaSameText(word, "VIRTUAL")) word = TakeWord(Sql, pos);
  if (!SchemaSameText(word, "TABLE")) return false;
  const std::size_t afterTable = pos;
  const bool ifNotExists = SchemaSameText(TakeWord(Sql, pos), "IF") && SchemaSameText(TakeWord(Sql, pos), "NOT") &&
                           SchemaSameText(TakeWord(Sql, pos), "EXISTS");
  if (!ifNotExists) pos = afterTable;  // a table may well be named if
  std::string name;
  std::size_t start = pos;
  if (!TakeName(Sql, pos, name)) return false;
  std::size_t dot = pos;
  while (dot < Sql.size() && IsBlank(Sql[dot])) ++dot;
  if (dot < Sql.size() && Sql[dot] == '.') {  // schema.name: the name follows the point
    ++dot;
    while (dot < Sql.size() && IsBlank(Sql[dot])) ++dot;
    pos = start = dot;
    if (!TakeName(Sql, pos, name)) return false;
  }
  if (!SchemaSameText(name, TableName)) return false;
  Start = start;
  End = pos;
  return true;
}

bool IsOpeningMark(const TLumbraSQLToken* t, char& Closing) {
  switch (t->TokenType) {
    case ttDoubleQuote:
      Closing = '"';
      return true;
    case ttSingleQuote:
      Closing = '\'';
      return true;
    case ttGraveQuote:
      Closing = '`';
      return true;
    case ttSquareOpen:
      Closing = ']';
      return true;
    default:
      return false;
  }
}

// The other way: the first token equal to TableName, with the quote or
// bracket marks enclosing it, becomes NewName. Used when the statement does
// not read as a plain CREATE TABLE.
std::string ReplaceFirstNameToken(const std::string& Sql, const std::string& TableName, const std::string& NewName) {
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Sql);
  if (!tokenizer.Locate(TableName)) return tokenizer.Text();
  const TLumbraSQLTokens& tokens = tokenizer.Tokens();
  const int i = tokenizer.TokenIndex();
  char closing = '\0';
  if (i > 0 && i + 1 < tokens.Count() && IsOpeningMark(tokens.Items(i - 1), closing) &&
      tokens.Items(i + 1)->Text.size() == 1 && tokens.Items(i + 1)->Text[0] == closing) {
    tokens.Items(i - 1)->Text.clear();
    tokens.Items(i + 1)->Text.clear();
  }
  tokens.Items(i)->Text = NewName;
  return tokenizer.Text();
}

}  // namespace

// ---- fields ----

std::string TLumbraTableFieldDef::FieldFullName() const {
  const TLumbraTableDef* table = FFieldDefs ? FFieldDefs->TableDef() : nullptr;
  return (table ? table->TableName() : std::string()) + "." + FFieldName;
}

void TLumbraTableFieldDefs::Assign(const TLumbraTableFieldDefs& Source) {
  for (int i = 0; i < Source.Count(); ++i) {
    auto field = std::make_unique<TLumbraTableFieldDef>(this);
    field->Assign(*Source.Items(i));
    Add(std::move(field));
  }
}

TLumbraTableFieldDef* TLumbraTableFieldDefs::FindFieldDef(const std::string& Value) const {
  if (IsRowidName(Value)) return Items(0);
  // As SQLite finds a column: an exact name wins, then a name equal with
  // ASCII letters folded ("Äx" never stands for "äx").
  for (const bool exact : {true, false}) {
    for (int i = 0; i < Count(); ++i) {
      TLumbraTableFieldDef* field = Items(i);
      if (exact ? field->FieldName() == Value || field->FieldFullName() == Value
                : SchemaSameName(field->FieldName(), Value) || SchemaSameName(field->FieldFullName(), Value))
        return field;
    }
  }
  return nullptr;
}

TLumbraTableFieldDef* TLumbraTableFieldDefs::FieldDefByName(const std::string& Value) const {
  TLumbraTableFieldDef* field = FindFieldDef(Value);
  if (!field) RaiseSchemaLookupError(LumbraMsg(msgFieldDefsFieldByName), nullptr);
  return field;
}

// ---- one table ----

void TLumbraTableDef::Assign(const TLumbraTableDef& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  TLumbraGenericTableDef::Assign(Source, AttachedDatabase);
  FFieldDefs.Assign(Source.FFieldDefs);
}

void TLumbraTableDef::DeleteTable(bool Silent) {
  if (FTableDefs) FTableDefs->DeleteTableSql(SqlName(), Silent);
}

void TLumbraTableDef::RenameAs(const std::string& NewName) {
  if (FTableDefs) FTableDefs->RenameSql(SqlName(), NewName);
}

void TLumbraTableDef::Reindex() {
  if (FTableDefs) FTableDefs->Exec("REINDEX " + SqlName());
}

void TLumbraTableDef::CopyTable(const std::string& NewTableName, bool TempTable, TLumbraDatabaseAttached*) {
  if (!FTableDefs || !FTableDefs->Database()) return;
  const std::string newName = QuoteIdentifier(NewTableName);
  std::string createSql;
  std::size_t start = 0, end = 0;
  if (FindCreatedName(FSql, FTableName, start, end))
    createSql = FSql.substr(0, start) + newName + FSql.substr(end);
  else
    createSql = ReplaceFirstNameToken(FSql, FTableName, newName);
  if (TempTable) {
    TLumbraSQLTokenizer tokenizer;
    tokenizer.SetText(createSql);
    tokenizer.Replace("CREATE", "CREATE TEMPORARY");
    createSql = tokenizer.Text();
  }
  const std::string insertSql = "INSERT INTO " + newName + " SELECT * FROM " + SqlName() + ";";

  TLumbraEngine& engine = FTableDefs->Host()->SchemaEngine();
  TLumbraTransaction& transaction = engine.Transaction();
  transaction.Start();
  try {
    engine.ExecSQL(createSql);
    engine.ExecSQL(insertSql);
    transaction.Commit();
  } catch (...) {
    // Nothing is copied and nothing is raised.
    transaction.Rollback();
  }
}

// ---- the collection ----

TLumbraTableDef* TLumbraTableDefs::FindTable(const std::string& Value) const {
  // As SQLite finds a table: an exact name wins, then a name equal with ASCII
  // letters folded, so that the table written is the one SQLite would take.
  for (const bool exact : {true, false}) {
    for (int i = 0; i < Count(); ++i) {
      TLumbraTableDef* table = Items(i);
      if (!table) continue;
      if (exact ? table->TableName() == Value || table->TableFullName() == Value
                : SchemaSameName(table->TableName(), Value) || SchemaSameName(table->TableFullName(), Value))
        return table;
    }
  }
  return nullptr;
}

TLumbraTableDef* TLumbraTableDefs::TableByName(const std::string& Value) const {
  TLumbraTableDef* table = FindTable(Value);
  if (!table) RaiseSchemaLookupError(LumbraMsg(msgTableDefsTableByName), FHost);
  return table;
}

TLumbraTableFieldDef* TLumbraTableDefs::FindFieldDef(const std::string& TableName, const std::string& FieldName) const {
  const TLumbraTableDef* table = FindTable(TableName);
  return table ? table->FieldDefs().FindFieldDef(FieldName) : nullptr;
}

std::string TLumbraTableDefs::FindFieldTableName(const std::string& FieldName, platform::StringList& TableNames) const {
  if (TableNames.Count() == 0) {
    for (int i = 0; i < Count(); ++i)
      if (const TLumbraTableDef* table = Items(i)) TableNames.Add(table->TableName());
  }
  for (int i = 0; i < TableNames.Count(); ++i)
    if (FindFieldDef(TableNames[i], FieldName)) return TableNames[i];
  return std::string();
}

std::string TLumbraTableDefs::SqlNameOf(const std::string& TableName) const {
  const TLumbraTableDef* table = FindTable(TableName);
  return table ? SchemaSqlName(table->AttachedDatabase(), table->TableName()) : QuoteIdentifier(TableName);
}

void TLumbraTableDefs::CreateTable(const std::string& Sql) {
  Exec(Sql);
  ReRead();
}

void TLumbraTableDefs::CopyTable(const std::string& TableName, const std::string& NewTableName, bool TempTable,
                                 TLumbraDatabaseAttached* AttachedDatabase) {
  TableByName(TableName)->CopyTable(NewTableName, TempTable, AttachedDatabase);
  ReRead();
}

void TLumbraTableDefs::DeleteTable(const std::string& TableName, bool Silent) {
  DeleteTableSql(SqlNameOf(TableName), Silent);
}

void TLumbraTableDefs::DeleteTableSql(const std::string& SqlName, bool Silent) {
  Exec(std::string(Silent ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + SqlName + ";");
  ReRead();
}

void TLumbraTableDefs::EmptyTable(const std::string& TableName) { Exec(DeleteAllSql(SqlNameOf(TableName))); }

void TLumbraTableDefs::RenameAs(const std::string& TableName, const std::string& NewName) {
  if (NewName.empty()) return;
  RenameSql(SqlNameOf(TableName), NewName);
}

void TLumbraTableDefs::RenameSql(const std::string& SqlName, const std::string& NewName) {
  if (NewName.empty()) return;
  Exec("ALTER TABLE " + SqlName + " RENAME TO " + QuoteIdentifier(NewName));
  ReRead();
}

void TLumbraTableDefs::Reindex(const std::string& TableName) { Exec("REINDEX " + SqlNameOf(TableName)); }

void TLumbraTableDefs::ReRead() {
  ++FGeneration;
  SchemaRead(FHost, [this](TLumbraTranslator& Translator) { Translator.GetDatabaseTableDefs(*this); });
}

void TLumbraTableDefs::Refresh() {
  ++FGeneration;
  TLumbraSchemaHost* host = FHost;
  TLumbraDatabaseDataTypeOptions* options = host ? host->SchemaDataTypeOptions() : nullptr;
  if (options) {
    options->TranslationRules().LoadDefaultTranslationRules();
    options->LoadFromDatabase({});
  }
  ReRead();
  if (options) options->ApplyCustomFieldDefs(*this);
}

}  // namespace lumbra
