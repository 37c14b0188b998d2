// Stored query definitions: TLumbraQueryDef (name, SQL, its field
// definitions and parameters) and the database's collection TLumbraQueryDefs.
// Stored queries are read-only: only the reader of a database type that keeps
// them (Kexi) fills the collection; creating and deleting do nothing.
#pragma once

#include <string>

#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraUtils.h"
#include "platform/db/Fields.h"
#include "platform/db/Params.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseAttached;
class TLumbraQueryDefs;

class TLumbraQueryDef {
 public:
  // QueryDefs: the owning collection (not owned; may be null).
  explicit TLumbraQueryDef(TLumbraQueryDefs* QueryDefs) : FQueryDefs(QueryDefs), FFieldDefs(nullptr) {}
  TLumbraQueryDef(const TLumbraQueryDef&) = delete;
  TLumbraQueryDef& operator=(const TLumbraQueryDef&) = delete;

  TLumbraQueryDefs* QueryDefs() const { return FQueryDefs; }
  bool Attached() const { return FAttachedDatabase != nullptr; }
  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  const std::string& QueryName() const { return FQueryName; }
  std::string QueryFullName() const;
  const std::string& Sql() const { return FSql; }
  // Written by the reader of stored queries (with Fields and Params).
  void SetQueryName(const std::string& Value) { FQueryName = Value; }
  void SetSql(const std::string& Value) { FSql = Value; }
  platform::TFieldDefs& Fields() { return FFieldDefs; }
  const platform::TFieldDefs& Fields() const { return FFieldDefs; }
  platform::TParams& Params() { return FParams; }
  const platform::TParams& Params() const { return FParams; }

  // Sets the attached database; copies name, SQL, field definitions and
  // parameters.
  void Assign(const TLumbraQueryDef& Source, TLumbraDatabaseAttached* AttachedDatabase);
  // Stored queries are read-only: these do nothing.
  void DeleteQuery() {}
  void RenameAs(const std::string& NewName) {}

 private:
  TLumbraQueryDefs* FQueryDefs;                          // owner, not owned
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // not owned
  std::string FQueryName;
  std::string FSql;
  platform::TFieldDefs FFieldDefs;  // owned
  platform::TParams FParams;        // owned
};

class TLumbraQueryDefs : public TLumbraSchemaList<TLumbraQueryDef, TLumbraQueryDefs> {
 public:
  // Host: the owning database (not owned). AttachedDatabase is accepted and
  // ignored: the collection's own attached database is always null.
  explicit TLumbraQueryDefs(TLumbraSchemaHost* Host, TLumbraDatabaseAttached* AttachedDatabase = nullptr)
      : TLumbraSchemaList(Host) {}

  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  void AddQueryDefs(const TLumbraQueryDefs& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    AddItems(Source, AttachedDatabase);
  }

  // Only the full name matches (without regard to case): the plain name of
  // a query of an attached database finds nothing.
  TLumbraQueryDef* FindQuery(const std::string& Value) const;
  // As FindQuery; raises 65152 (with the database) when there is none.
  TLumbraQueryDef* QueryByName(const std::string& Value) const;

  // Stored queries are read-only: these do nothing.
  void CreateQuery(const std::string& Sql) {}
  void DeleteQuery(const std::string& QueryName) {}
  void Refresh();

 private:
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // always null
};

}  // namespace lumbra
