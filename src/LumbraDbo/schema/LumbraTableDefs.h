// The schema's tables and their fields: TLumbraTableFieldDef(s),
// TLumbraTableDef and the database's collection TLumbraTableDefs, with the
// name lookups and the table operations that write SQL (create, copy, delete,
// empty, rename, reindex) and their re-reads. The translator fills the
// collection; the dataset, the statement model and the type rules read it.
#pragma once

#include <string>

#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraUtils.h"
#include "platform/StringList.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraTableDef;
class TLumbraTableDefs;
class TLumbraTableFieldDefs;

class TLumbraTableFieldDef : public TLumbraGenericFieldDef {
 public:
  // FieldDefs: the owning list (not owned; may be null).
  explicit TLumbraTableFieldDef(TLumbraTableFieldDefs* FieldDefs) : FFieldDefs(FieldDefs) { FRecordFieldIndex = -1; }

  TLumbraTableFieldDefs* FieldDefs() const { return FFieldDefs; }
  // The owning table's TableName (never its full name), a point, the name.
  std::string FieldFullName() const;

 private:
  TLumbraTableFieldDefs* FFieldDefs;
};

class TLumbraTableFieldDefs : public TLumbraObjectListOf<TLumbraTableFieldDef> {
 public:
  explicit TLumbraTableFieldDefs(TLumbraTableDef* TableDef) : FTableDef(TableDef) {}
  ~TLumbraTableFieldDefs() override { FTableDef = nullptr; }

  TLumbraTableDef* TableDef() const { return FTableDef; }
  void ClearAndFreeItems() { Clear(); }
  // Appends a copy of every field of Source (does not clear first).
  void Assign(const TLumbraTableFieldDefs& Source);

  // "Rowid", "Oid" and "_Rowid_" (any case) give the first field, whatever
  // its name (EListError on an empty list); otherwise the first field whose
  // FieldName or FieldFullName equals Value, else the first one equal to it
  // with ASCII letters folded, as SQLite matches names.
  TLumbraTableFieldDef* FindFieldDef(const std::string& Value) const;
  // As FindFieldDef; raises 65155 (no component) when nothing matches.
  TLumbraTableFieldDef* FieldDefByName(const std::string& Value) const;

 private:
  TLumbraTableDef* FTableDef;  // owner, not owned
};

class TLumbraTableDef : public TLumbraGenericTableDef {
 public:
  // TableDefs: the owning collection (not owned; may be null).
  explicit TLumbraTableDef(TLumbraTableDefs* TableDefs) : FTableDefs(TableDefs), FFieldDefs(this) {}

  TLumbraTableDefs* TableDefs() const { return FTableDefs; }
  TLumbraTableFieldDefs& FieldDefs() { return FFieldDefs; }
  const TLumbraTableFieldDefs& FieldDefs() const { return FFieldDefs; }

  // The generic copy, then the fields (appended).
  void Assign(const TLumbraTableDef& Source, TLumbraDatabaseAttached* AttachedDatabase);

  // Forwarded to the collection for this very table.
  void DeleteTable(bool Silent);
  void RenameAs(const std::string& NewName);
  void Reindex();
  // Creates NewTableName from this table's CREATE statement (as a temporary
  // table when TempTable) and copies every row, in one transaction. Any
  // failure inside it is rolled back and dropped: nothing is copied and
  // nothing is raised. AttachedDatabase is accepted and not used.
  void CopyTable(const std::string& NewTableName, bool TempTable, TLumbraDatabaseAttached* AttachedDatabase);

 private:
  // This table's name as SQL: alias and name when attached.
  std::string SqlName() const { return SchemaSqlName(FAttachedDatabase, FTableName); }

  TLumbraTableDefs* FTableDefs;  // owner, not owned
  TLumbraTableFieldDefs FFieldDefs;
};

class TLumbraTableDefs : public TLumbraSchemaList<TLumbraTableDef, TLumbraTableDefs> {
 public:
  using TLumbraSchemaList::TLumbraSchemaList;

  void AddTableDefs(const TLumbraTableDefs& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    AddItems(Source, AttachedDatabase);
  }

  // The first table whose TableName or TableFullName equals Value, else the
  // first one equal to it with ASCII letters folded (as SQLite matches names:
  // "Äbc" never finds "äbc"); null when none does.
  TLumbraTableDef* FindTable(const std::string& Value) const;
  // As FindTable; raises 65156 (with the database) when there is none.
  TLumbraTableDef* TableByName(const std::string& Value) const;
  // FindTable(TableName), then that table's FindFieldDef(FieldName).
  TLumbraTableFieldDef* FindFieldDef(const std::string& TableName, const std::string& FieldName) const;
  // The first name of TableNames, in its order, whose table has a field
  // FieldName; "" when none has. An empty TableNames is first filled with
  // every table's name in collection order.
  std::string FindFieldTableName(const std::string& FieldName, platform::StringList& TableNames) const;

  // Statements through the database's engine (raising on any SQLite error).
  // Names given as text may be plain or full names; see the source file.
  void CreateTable(const std::string& Sql);
  void CopyTable(const std::string& TableName, const std::string& NewTableName, bool TempTable,
                 TLumbraDatabaseAttached* AttachedDatabase);
  void DeleteTable(const std::string& TableName, bool Silent);
  // DELETE FROM the table; no re-read, no transaction of its own.
  void EmptyTable(const std::string& TableName);
  // Nothing when NewName is empty.
  void RenameAs(const std::string& TableName, const std::string& NewName);
  // REINDEX the table; no re-read.
  void Reindex(const std::string& TableName);

  // The full reload: active rules reset to the presets, the tables read
  // through the translator, the custom field definitions applied. (The
  // settings table, once held, is loaded between the presets and the read.)
  void Refresh();
  // Counts the reloads of the list (Refresh, and the re-reads after a table
  // was created, copied, deleted or renamed): what was taken from the list
  // holds while the count stays.
  int Generation() const { return FGeneration; }

 private:
  friend class TLumbraTableDef;
  // A name given as text, as SQL: from the found table's parts, else whole.
  std::string SqlNameOf(const std::string& TableName) const;
  // Only the reading through the translator (after create, copy, delete, rename).
  void ReRead();
  void DeleteTableSql(const std::string& SqlName, bool Silent);
  void RenameSql(const std::string& SqlName, const std::string& NewName);

  int FGeneration = 0;
};

}  // namespace lumbra
