// Indexes: the index columns, TLumbraIndex (also the base of a dataset's
// index definitions), the schema's TLumbraDatabaseIndex and the database's
// collection TLumbraDatabaseIndexDefs with the index operations that write
// SQL (create, delete, rename, reindex) and its refresh.
#pragma once

#include <cstdint>
#include <string>

#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseAttached;
class TLumbraDatabaseIndexDefs;
class TLumbraIndex;

enum TLumbraIndexDirection : std::uint8_t { cidAscending, cidDescending, cidUnknown };

class TLumbraIndexColumn {
 public:
  std::int32_t Position = 0;      // the column's cid in its table
  std::string CollatingSequence;  // never filled by the schema reader
  std::string ColumnName;
  TLumbraIndexDirection Direction = cidAscending;

  void Assign(const TLumbraIndexColumn& Source) {
    Position = Source.Position;
    CollatingSequence = Source.CollatingSequence;
    ColumnName = Source.ColumnName;
    Direction = Source.Direction;
  }
};

class TLumbraIndexColumns : public TLumbraObjectListOf<TLumbraIndexColumn> {
 public:
  explicit TLumbraIndexColumns(TLumbraIndex* Index) : FIndex(Index) {}
  ~TLumbraIndexColumns() override { FIndex = nullptr; }

  TLumbraIndex* Index() const { return FIndex; }
  void ClearAndFreeItems() { Clear(); }
  // Clear, then AddColumns.
  void Assign(const TLumbraIndexColumns& Source);
  // Appends a copy of every column of Source.
  void AddColumns(const TLumbraIndexColumns& Source);
  // The first column whose name equals Value without regard to case, or null.
  TLumbraIndexColumn* FindColumn(const std::string& Value) const;
  // As FindColumn; raises 65182 (no component) when there is none.
  TLumbraIndexColumn* ColumnByName(const std::string& Value) const;

 private:
  TLumbraIndex* FIndex;  // owner, not owned
};

class TLumbraIndex {
 public:
  TLumbraIndex() : FColumns(this) {}
  virtual ~TLumbraIndex() = default;
  TLumbraIndex(const TLumbraIndex&) = delete;
  TLumbraIndex& operator=(const TLumbraIndex&) = delete;

  bool Attached() const { return FAttachedDatabase != nullptr; }
  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  TLumbraIndexColumns& Columns() { return FColumns; }
  const TLumbraIndexColumns& Columns() const { return FColumns; }
  const std::string& IndexName() const { return FIndexName; }
  // Takes Value only when it is an identifier: a letter or "_", then
  // letters, digits or "_". Otherwise raises a general error with message
  // 65183 and keeps the name.
  void SetFIndexName(const std::string& Value);
  // Whether Value is such an identifier.
  static bool IsValidIndexName(const std::string& Value);
  // Sets the name as SQLite reports it, unchecked (by the schema reader).
  void StoreIndexName(const std::string& Value) { FIndexName = Value; }
  // "alias.name" for an index of an attached database, else the name.
  std::string IndexFullName() const;
  const std::string& Sql() const { return FSql; }
  void SetSql(const std::string& Value) { FSql = Value; }  // by the schema reader
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value) { FTableName = Value; }
  bool Unique() const { return FUnique; }
  void SetUnique(bool Value) { FUnique = Value; }
  bool OverwriteIfExists() const { return FOverwriteIfExists; }
  void SetOverwriteIfExists(bool Value) { FOverwriteIfExists = Value; }

  // Sets the attached database; copies table and index name, the overwrite
  // flag, SQL, the unique flag and the columns.
  void Assign(const TLumbraIndex& Source, TLumbraDatabaseAttached* AttachedDatabase);

 protected:
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // not owned; null: main database
  std::string FTableName;
  std::string FIndexName;
  bool FOverwriteIfExists = false;
  TLumbraIndexColumns FColumns;  // owned
  std::string FSql;              // CREATE INDEX as stored; empty for SQLite's own indexes
  bool FUnique = false;
};

class TLumbraDatabaseIndex : public TLumbraIndex {
 public:
  // IndexDefs: the owning collection (not owned; may be null).
  explicit TLumbraDatabaseIndex(TLumbraDatabaseIndexDefs* IndexDefs) : FIndexDefs(IndexDefs) {}

  TLumbraDatabaseIndexDefs* IndexDefs() const { return FIndexDefs; }
  // DROP INDEX / REINDEX of this index. No refresh: the object stays in its
  // collection until the next one.
  void DeleteIndex();
  void Reindex();

 private:
  TLumbraDatabaseIndexDefs* FIndexDefs;  // owner, not owned
};

class TLumbraDatabaseIndexDefs : public TLumbraSchemaList<TLumbraDatabaseIndex, TLumbraDatabaseIndexDefs> {
 public:
  using TLumbraSchemaList::TLumbraSchemaList;

  void AddIndexes(const TLumbraDatabaseIndexDefs& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    AddItems(Source, AttachedDatabase);
  }

  // The first index whose IndexName, then whose IndexFullName, equals Value
  // without regard to case; null when none does.
  TLumbraDatabaseIndex* FindIndex(const std::string& Value) const;
  // As FindIndex; raises 65182 (with the database) when there is none.
  TLumbraDatabaseIndex* IndexByName(const std::string& Value) const;

  // Executes Sql as given, then Refresh.
  void CreateIndex(const std::string& Sql);
  // CREATE [UNIQUE] INDEX built from Index (any index, also a dataset's),
  // then Refresh.
  void CreateIndex(const TLumbraIndex& Index);
  // DROP INDEX, then Refresh.
  void DeleteIndex(const std::string& IndexName);
  // "Reindex Binary": rebuilds every index of the BINARY collation. No refresh.
  void Reindex();
  // Creates the index anew under NewIndexName (validated first, 65183), drops
  // the old one, refreshes. Nothing when NewIndexName is empty.
  void RenameIndex(const std::string& OldIndexName, const std::string& NewIndexName);
  // Reads the indexes through the translator, then refreshes the index
  // definitions of every dataset of the database.
  void Refresh();

 private:
  friend class TLumbraDatabaseIndex;
};

}  // namespace lumbra
