// LumbraSchemaHost.h — what the schema collections, the type rules, the
// data-type options and the translators ask of the database that owns them:
// its engine and error object, its translator, its other collections, its
// type, the short-lived connections to attached databases, detaching, the
// OnDataTypeConversion event and the datasets' index definitions. Each of
// them holds the host it was created with, so that the schema layer never
// includes the database's header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "LumbraDbo/sqltext/LumbraSqlText.h"

namespace lumbra {

namespace platform {
class Component;
}

class TLumbraDatabase;
class TLumbraDatabaseAttached;
class TLumbraDatabaseDataTypeOptions;
class TLumbraDatabaseError;
class TLumbraDatabaseIndexDefs;
class TLumbraEngine;
class TLumbraViews;
class TLumbraTableDef;
class TLumbraTableDefs;
class TLumbraTableFieldDef;
class TLumbraTranslator;

// The kind of a database file, told from its name (DatabaseTypeFromFileName
// of the database). Ordinals are stored: do not reorder.
enum TLumbraDatabaseType : std::uint8_t {
  dbtLumbra,
  dbtKexi,
  dbtSqliteAdmin,
  dbtSqlite4Fpc,
  dbtSqliteExpert,
  dbtUnknown
};

class TLumbraSchemaHost {
 public:
  // The database itself (for the collections' Database()) and the component
  // their errors name.
  virtual TLumbraDatabase* SchemaDatabase() = 0;
  virtual const platform::Component* SchemaComponent() const = 0;
  // GetEngine and DatabaseError of the database.
  virtual TLumbraEngine& SchemaEngine() const = 0;
  virtual TLumbraDatabaseError& SchemaDatabaseError() const = 0;
  // CheckInactive of the database: true when a design property may change.
  virtual bool SchemaCheckInactive(std::string_view MethodName, std::string_view PropertyName) = 0;
  // Sets the QuoteStyle option of the database.
  virtual void SchemaSetQuoteStyle(TLumbraQuoteStyle Value) = 0;
  // Whether the database's system encoding is UTF-16.
  virtual bool SchemaSystemEncodingUtf16() const = 0;
  virtual TLumbraDatabaseIndexDefs* SchemaIndexDefs() const = 0;
  virtual TLumbraViews* SchemaViews() const = 0;
  // The private connections to the attached databases opened by
  // SchemaOpenAttachedDatabases, with their entries, in list order.
  virtual int SchemaAttachedCount() const = 0;
  virtual TLumbraSchemaHost& SchemaAttachedHost(int Index) const = 0;
  virtual TLumbraDatabaseAttached* SchemaAttachedEntry(int Index) const = 0;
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

// One schema read through Host's translator: the connections to the
// attached databases are opened just before Read and closed just after it
// (also when it raises). Nothing happens without a host or a translator.
void SchemaRead(TLumbraSchemaHost* Host, const std::function<void(TLumbraTranslator&)>& Read);

}  // namespace lumbra
