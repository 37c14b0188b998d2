// What the schema collections, the type rules and the data-type options ask
// of the database that owns them: its translator, its data-type options and
// table definitions, its type, the short-lived connections to attached
// databases, detaching, the OnDataTypeConversion event and the datasets'
// index definitions. SchemaHost() is the one place where a database is asked
// for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseDataTypeOptions;
class TLumbraTableDef;
class TLumbraTableDefs;
class TLumbraTableFieldDef;
class TLumbraTranslator;

// The database type (dbtLumbra, dbtKexi, dbtSqliteAdmin, dbtSqlite4Fpc,
// dbtSqliteExpert, dbtUnknown: ordinals 0 to 5), defined with the database.
enum TLumbraDatabaseType : std::uint8_t;

class TLumbraSchemaHost {
 public:
  // The translator of the database's type; null before the first type.
  virtual TLumbraTranslator* SchemaTranslator() const = 0;
  virtual TLumbraDatabaseDataTypeOptions* SchemaDataTypeOptions() const = 0;
  virtual TLumbraTableDefs* SchemaTableDefs() const = 0;
  virtual TLumbraDatabaseType SchemaDatabaseType() const = 0;
  // OpenAttachedDatabases / CloseAttachedDatabases of the database: both do
  // nothing while a full schema refresh runs.
  virtual void SchemaOpenAttachedDatabases() = 0;
  virtual void SchemaCloseAttachedDatabases() = 0;
  // DetachDatabase: removes and destroys the entry of that alias.
  virtual void SchemaDetachDatabase(const std::string& DatabaseAlias) = 0;
  // Whether OnDataTypeConversion is assigned, and its call.
  virtual bool SchemaHasDataTypeConversion() const = 0;
  virtual void SchemaDataTypeConversion(TLumbraTableDef& TableDef, TLumbraTableFieldDef& FieldDef) = 0;
  // RefreshFromCache of the index definitions of every dataset of the
  // database, in the order of its Datasets list.
  virtual void SchemaRefreshDatasetIndexDefs() = 0;

 protected:
  ~TLumbraSchemaHost() = default;
};

// The host of Database, or null when Database is null or offers none; then
// nothing is read, typed by a translator or detached through it.
TLumbraSchemaHost* SchemaHost(TLumbraDatabase* Database);
TLumbraSchemaHost* SchemaHost(const TLumbraDatabase* Database);

// One schema read through Database's translator: the connections to the
// attached databases are opened just before Read and closed just after it
// (also when it raises). Nothing happens without a host or a translator.
void SchemaRead(TLumbraDatabase* Database, const std::function<void(TLumbraTranslator&)>& Read);

}  // namespace lumbra
