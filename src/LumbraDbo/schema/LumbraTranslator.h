// TLumbraTranslator: the schema reader of a database type. The collections'
// Refresh and re-read operations call its readers; the type rules call its
// ConvertNativeFieldTypeToFieldType. TLumbraTranslator itself is the generic
// reader (plain SQLite databases and the component set's own); the readers
// of the other database types override its operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseIndexDefs;
class TLumbraFieldTypesTranslationRules;
class TLumbraQueryDefs;
class TLumbraTableDef;
class TLumbraTableDefs;
class TLumbraTableFieldDef;
class TLumbraTriggers;
class TLumbraViews;

class TLumbraTranslator {
 public:
  // Host: the owning database; Rules: its active rule list (neither owned).
  TLumbraTranslator(TLumbraSchemaHost* Host, TLumbraFieldTypesTranslationRules* Rules)
      : FHost(Host), FFieldTypesTranslationRules(Rules) {}
  virtual ~TLumbraTranslator() {
    FHost = nullptr;
    FFieldTypesTranslationRules = nullptr;
  }
  TLumbraTranslator(const TLumbraTranslator&) = delete;
  TLumbraTranslator& operator=(const TLumbraTranslator&) = delete;

  // The owning database, through its host (null without one).
  TLumbraDatabase* Database() const { return FHost ? FHost->SchemaDatabase() : nullptr; }
  TLumbraSchemaHost* Host() const { return FHost; }
  TLumbraFieldTypesTranslationRules* FieldTypesTranslationRules() const { return FFieldTypesTranslationRules; }

  // Each reader empties its collection, then fills it anew: the objects of
  // the main database first, then copies of those of each attached database.
  // Every table of the schema table (and of the temporary one) by name, then
  // sqlite_master itself, each with its fields; then the attached copies.
  virtual void GetDatabaseTableDefs(TLumbraTableDefs& TableDefs);
  // The fields of one table from its table_info. A table without a rowid alias column gets a
  // pseudo field "rowid" (INTEGER, primary key); an INTEGER primary key
  // becomes an auto-increment ftLargeint. No row at all: message 65159 is
  // shown and the table keeps no fields.
  virtual void GetDatabaseTableFieldDefs(TLumbraTableDef& TableDef);
  // Indexes with their unique flags (index_list) and columns (index_info).
  virtual void GetDatabaseIndexDefs(TLumbraDatabaseIndexDefs& IndexDefs);
  // The generic reader knows no stored queries: the list is emptied.
  virtual void GetDatabaseQueryDefs(TLumbraQueryDefs& QueryDefs);
  virtual void GetDatabaseViews(TLumbraViews& Views);
  virtual void GetDatabaseTriggers(TLumbraTriggers& Triggers);
  // "Lumbra__DbSettings", "Lumbra__SQLStmts" and "sqlite_master", any ASCII case.
  virtual bool IsSystemTable(const std::string& TableName) const;
  // Types a field from a type code of the database type. The generic reader
  // knows no such codes and leaves the field's type as it is.
  virtual void ConvertNativeFieldTypeToFieldType(TLumbraTableFieldDef& FieldDef) {}

  // Whether one of the rows of a table_info result is named Rowid, _Rowid_ or
  // oid (any case).
  static bool HasRowidColumn(const TLumbraTextRows& FieldDefsRows);
  // Cuts "name(size)" or "name(size.precision)" of the declared type into the
  // name, the size and the precision, then applies the type's defaults
  // (texts and bytes 50, floats 2 decimals, BCD 4 and 20).
  static void ParseNativeDataType(TLumbraTableFieldDef& FieldDef);

 protected:
  TLumbraSchemaHost* FHost;                                        // the owning database, not owned
  TLumbraFieldTypesTranslationRules* FFieldTypesTranslationRules;  // not owned
};

// The readers of these database types add nothing to the generic one.
class TLumbraTranslator_SqliteAdmin : public TLumbraTranslator {
 public:
  using TLumbraTranslator::TLumbraTranslator;
};

class TLumbraTranslator_SqliteExpert : public TLumbraTranslator {
 public:
  using TLumbraTranslator::TLumbraTranslator;
};

enum TLumbraDatabaseType : std::uint8_t;

// The reader of a database type: the Kexi reader for dbtKexi, the
// SqliteAdmin and SqliteExpert readers for theirs, the generic reader for
// dbtLumbra, dbtSqlite4Fpc and dbtUnknown.
std::unique_ptr<TLumbraTranslator> CreateTranslator(TLumbraDatabaseType DatabaseType, TLumbraSchemaHost* Host,
                                                    TLumbraFieldTypesTranslationRules* Rules);

}  // namespace lumbra
